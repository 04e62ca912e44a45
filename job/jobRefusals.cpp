#include "job/jobRefusals.h"

#include "input/inputLimits.h"
#include "input/myMovie.h"
#include "toolbox/debugLog.h"

bool refusePanelSize(const CompositeJob& job) {
    const FrameSize panel{job.panelWidth, job.panelHeight};
    if ((panel.w == 0 && panel.h == 0) || workingSizeWithinLimits(panel)) return false;
    if (panel.w > 0 && panel.h > 0) {
        debugLog(
            "*** The working size %d x %d is above the limit of %d pixels a side and %lld pixels in all; "
            "nothing is opened",
            panel.w, panel.h, kMaxWorkingSide, static_cast<long long>(kMaxWorkingPixels));
        return true;
    }
    return false;  // 0 or negative sides: the opens refuse them with their own lines
}

void logNotScalable(const myMovie& movie, const char* role, const char* path) {
    const PictureRect& s = movie.placement.src;
    const PictureRect& d = movie.placement.dst;
    debugLog(
        "*** The %s '%s' cannot be scaled: its %d x %d pixels do not go into %d x %d of the %d x %d "
        "working frame; the job stops",
        role, path, s.w, s.h, d.w, d.h, movie.workingW, movie.workingH);
}

void logWriterNotSetUp(int status, int width, int height) {
    debugLog("*** The movie writer cannot be set up for %d x %d frames (status %d); nothing is written",
             width, height, status);
}
