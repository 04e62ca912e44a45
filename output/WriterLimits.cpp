// What the writer can take, checked before a job writes anything: a frame rate whose
// time scale and frame duration the movie's 32-bit time fields hold, and encoder
// settings that name a known rate factor and preset.
#include <climits>
#include <cstdint>

#include "output/OutMovieQT.h"
#include "toolbox/debugLog.h"

namespace {
// The media's time scale, and each frame's duration in it, before the video media's
// finer scale is applied: the constructor's time-scale rule, in 64 bits.
void timeScaleRule(int fpsNum, int fpsDen, int64_t* timeScale, int64_t* frameDuration) {
    const bool widen = unsigned(fpsDen) < 10u;
    *timeScale = int64_t(fpsNum) * (widen ? 10 : 1);
    *frameDuration = int64_t(fpsDen) * (widen ? 10 : 1);
}
}  // namespace

int64_t videoMediaFrameDuration(int timeScale, int frameDuration) {
    return int64_t(frameDuration) * videoMediaScaleFactor(timeScale);
}

bool writerAccepts(int fpsNum, int fpsDen, const WriterSettings& settings) {
    if (settings.crf < 0 || settings.crf > 51) {
        debugLog("*** Encoder constant rate factor %d is outside 1 to 51 (0: the normal quality)",
                 settings.crf);
        return false;
    }
    if (!settings.preset.empty() && !qt::encoderPresetKnown(settings.preset.c_str())) {
        debugLog(
            "*** Unknown encoder preset \"%s\" (ultrafast, superfast, veryfast, faster, fast, medium, slow, "
            "slower, veryslow or placebo)",
            settings.preset.c_str());
        return false;
    }
    if (fpsNum <= 0 || fpsDen <= 0) {
        debugLog("*** Frame rate %d/%d is not a frame rate", fpsNum, fpsDen);
        return false;
    }
    int64_t timeScale = 0, frameDuration = 0;
    timeScaleRule(fpsNum, fpsDen, &timeScale, &frameDuration);
    if (timeScale > INT32_MAX) {
        debugLog(
            "*** Frame rate %d/%d cannot be written: its time scale of %lld units per second is above the "
            "%d that the movie's 32-bit time scale holds",
            fpsNum, fpsDen, static_cast<long long>(timeScale), INT32_MAX);
        return false;
    }
    const int64_t mediaFrame = videoMediaFrameDuration(int(timeScale), int(frameDuration));
    if (mediaFrame > kLongestVideoFrame) {
        const int64_t mediaScale = timeScale * videoMediaScaleFactor(int(timeScale));
        debugLog(
            "*** Frame rate %d/%d cannot be written: a frame would last %.6g s, and the movie's time fields "
            "(composition offsets span up to %d frames and readers take them only below 2^28 units) hold "
            "frames of at most %.6g s at that rate",
            fpsNum, fpsDen, double(fpsDen) / fpsNum, kMostFramesOfDelay,
            double(kLongestVideoFrame) / double(mediaScale));
        return false;
    }
    return true;
}
