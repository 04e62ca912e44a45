// The host-facing export that keys one picture exactly as a job keys its frames, and
// the same for the clean-plate keyer (the extended API's still).
#include "Vexa_Toolbox.h"
#include "keying/KeyWorkers.h"
#include "keying/cleanPlateKey.h"
#include "keying/keyFrame.h"
#include "keying/simpleKey.h"
#include "toolbox/debugLog.h"

namespace {

bool pictureAccepted(const char* caller, const uint8_t* fg, const uint8_t* bg, int32_t width, int32_t height,
                     const KeySettings* settings) {
    if (fg == nullptr || bg == nullptr || settings == nullptr) {
        debugLog("*** %s: null picture or settings", caller);
        return false;
    }
    if (width < 1 || height < 1) {
        debugLog("*** %s: picture size %d x %d below 1", caller, width, height);
        return false;
    }
    return true;
}

}  // namespace

extern "C" VEXA_API int vexaKeyPicture(uint8_t* fg, const uint8_t* bg, int32_t width, int32_t height,
                                       const KeySettings* settings, int32_t useSimpleKey,
                                       int64_t frameNumber) {
    clearLastFailure();
    if (!pictureAccepted("vexaKeyPicture", fg, bg, width, height, settings)) return -1;
    // Workers for this one picture, joined before the call returns.
    KeyWorkers workers;
    if (useSimpleKey != 0) {
        simpleKey(fg, bg, width, height, *settings);
    } else {
        keyFrame(fg, bg, width, height, *settings, frameNumber);
    }
    return 0;
}

int keyPlatePicture(uint8_t* fg, const uint8_t* bg, int32_t width, int32_t height, const KeySettings* settings,
                    int64_t frameNumber) {
    if (!pictureAccepted("vexaKeyStill", fg, bg, width, height, settings)) return -1;
    KeyWorkers workers;
    cleanPlateKey(fg, bg, width, height, *settings, frameNumber);
    return 0;
}
