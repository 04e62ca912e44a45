// The first composite frame of a job, made as the job makes it: the foreground read with
// its placement over the job's starting fill (the screen colour), the background with its
// placement over mid-grey, the overlay unplaced over mid-grey; key, then overlay blend.
#include "stillComposite.h"

#include "Vexa_Toolbox.h"

namespace {

// A job's first foreground fill: its starting screen colour, green or (blue screen) blue.
constexpr uint8_t kGreenFill[4] = {0xFF, 0x50, 0x8C, 0x2D};
constexpr uint8_t kBlueFill[4] = {0xFF, 0x50, 0x2D, 0x8C};

}  // namespace

const uint8_t kDefaultFill[4] = {0xFF, 0x80, 0x80, 0x80};

const uint8_t* foregroundFill(bool blueScreen) { return blueScreen ? kBlueFill : kGreenFill; }

void blendOverlay(uint8_t* fg, const uint8_t* overlay, size_t pixels) {
    for (size_t k = 0; k < pixels; ++k, fg += 4, overlay += 4) {
        const double alpha = overlay[0] / 255.0;
        const double beta = 1.0 - alpha;
        for (int c = 1; c < 4; ++c)
            fg[c] = static_cast<uint8_t>(static_cast<int>(fg[c] * beta + overlay[c] * alpha));
    }
}

bool composeStill(const HostOptions& options, const std::vector<std::string>& inputs, int width, int height,
                  FirstPicture& composite, int& failedInput, std::string& error) {
    const KeySettings& s = options.settings;
    FirstPicture background, overlay;
    failedInput = 0;
    if (!decodeFirstPicture(inputs[0], width, height, s.fgScale, s.fgShiftX, s.fgShiftY,
                            foregroundFill(s.blueScreen != 0), composite, error))
        return false;
    failedInput = 1;
    if (!decodeFirstPicture(inputs[1], width, height, s.bgScale, s.bgShiftX, s.bgShiftY, kDefaultFill,
                            background, error))
        return false;
    if (inputs.size() > 2) {
        failedInput = 2;
        if (!decodeFirstPicture(inputs[2], width, height, 0, 0, 0, kDefaultFill, overlay, error))
            return false;
    }
    failedInput = -1;
    VexaJobOptions keyer;
    vexaInitJobOptions(&keyer);
    keyer.keyer = options.keyer;
    if (vexaKeyStill(composite.argb.data(), background.argb.data(), width, height, &s, options.useSimpleKey, 1,
                     &keyer) != 0) {
        error = vexaLastError();
        if (error.empty()) error = "the library refused the pictures";
        return false;
    }
    if (inputs.size() > 2)
        blendOverlay(composite.argb.data(), overlay.argb.data(), static_cast<size_t>(width) * height);
    return true;
}
