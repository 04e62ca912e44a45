// Placeholder until the job loop exists: every job fails as an unopenable one does.
#include "job/readVideosFFmpeg.h"

#include "toolbox/debugLog.h"

const char* readVideosFFmpeg(const CompositeJob&, const KeySettings&) {
    debugLog("Early exit from: readVideosFFmpeg(), failure opening movie(s).");
    return kEmptyResult;
}
