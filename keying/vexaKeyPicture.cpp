// The host-facing export that keys one picture exactly as a job keys its frames.
#include "Vexa_Toolbox.h"
#include "keying/KeyWorkers.h"
#include "keying/keyFrame.h"
#include "keying/simpleKey.h"
#include "toolbox/debugLog.h"

extern "C" VEXA_API int vexaKeyPicture(uint8_t* fg, const uint8_t* bg, int32_t width, int32_t height,
                                       const KeySettings* settings, int32_t useSimpleKey,
                                       int64_t frameNumber) {
    if (fg == nullptr || bg == nullptr || settings == nullptr) {
        debugLog("*** vexaKeyPicture: null picture or settings");
        return -1;
    }
    if (width < 1 || height < 1) {
        debugLog("*** vexaKeyPicture: picture size %d x %d below 1", width, height);
        return -1;
    }
    // Workers for this one picture, joined before the call returns.
    KeyWorkers workers;
    if (useSimpleKey != 0) {
        simpleKey(fg, bg, width, height, *settings);
    } else {
        keyFrame(fg, bg, width, height, *settings, frameNumber);
    }
    return 0;
}
