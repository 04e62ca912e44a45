// Placeholder until the first-frame preview exists: every movie fails to open.
#include "job/getFirstFrameFFmpeg.h"

#include "toolbox/debugLog.h"

HBITMAP getFirstFrameFFmpeg(const char*, int, int, FirstFrameInfo& info, int, int, int) {
    debugLog("*** ERROR: %d - on return from myMovie::openMovieForImage()", -2);
    info.errorCode = -2;
    return nullptr;
}
