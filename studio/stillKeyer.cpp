// The tuning view's picture, made as a job makes its frame N: the inputs' pictures
// through the still's decode and placement, the key, the overlay blend.
#include "stillKeyer.h"

#include "host/stillComposite.h"
#include "libraryLock.h"

namespace {

// A shorter background or overlay loops in the job.
int64_t loopedFrame(int64_t frame, int64_t length) { return length > 0 ? frame % length : frame; }

}  // namespace

const FirstPicture* StillKeyer::picture(Decoded& kept, const std::string& path, int64_t frame, int width,
                                        int height, int zoom, int shiftX, int shiftY, const uint8_t* fill,
                                        std::string& error) {
    // fill is compared by address, not by content, so the caller must pass the same array again to
    // get a match. The returned pointer refers to the slot itself, whose picture changes at the
    // next decode into it.
    if (kept.path == path && kept.frame == frame && kept.width == width && kept.height == height &&
        kept.zoom == zoom && kept.shiftX == shiftX && kept.shiftY == shiftY && kept.fill == fill)
        return &kept.picture;
    // Cleared first because decodePicture writes into the kept picture: after a failure the slot
    // must not pass for its old path. The new key is stored only on success.
    kept.path.clear();
    if (!decodePicture(path, frame, width, height, zoom, shiftX, shiftY, fill, kept.picture, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    kept.path = path;
    kept.frame = frame;
    kept.width = width;
    kept.height = height;
    kept.zoom = zoom;
    kept.shiftX = shiftX;
    kept.shiftY = shiftY;
    kept.fill = fill;
    return &kept.picture;
}

// Fetches the placed inputs, keys the foreground over the background, then blends the overlay. On
// false, argb may already hold the foreground without the key.
bool StillKeyer::render(const StillRequest& r, std::vector<uint8_t>& argb, std::string& error) {
    if (r.width < 1 || r.height < 1) {
        error = "no working size";
        return false;
    }
    const KeySettings& s = r.settings;
    const FirstPicture* fg = picture(foreground_, r.foreground, r.frame, r.width, r.height, s.fgScale, s.fgShiftX,
                                     s.fgShiftY, foregroundFill(s.blueScreen != 0), error);
    if (fg == nullptr) return false;
    // A copy, since the key and the blend work on argb and the kept decode must stay as decoded
    // for the next settings.
    argb = fg->argb;
    // Leaves before the other inputs are touched, so this view needs no background.
    if (r.view == ViewMode::Foreground) return true;

    // With a background of 50 pictures, frame 130 takes its picture 30.
    const FirstPicture* bg = picture(background_, r.background, loopedFrame(r.frame, r.backgroundFrames), r.width,
                                     r.height, s.bgScale, s.bgShiftX, s.bgShiftY, kDefaultFill, error);
    if (bg == nullptr) return false;
    const FirstPicture* overlay = nullptr;
    if (!r.overlay.empty()) {
        overlay = picture(overlay_, r.overlay, loopedFrame(r.frame, r.overlayFrames), r.width, r.height, 0, 0, 0,
                          kDefaultFill, error);
        if (overlay == nullptr) return false;
    }
    // A copy of the settings, as the view decides showMatte, whatever the request's own flag says.
    KeySettings keyed = s;
    keyed.showMatte = r.view == ViewMode::Matte;
    keyed.cancel = 0;
    VexaJobOptions options;
    vexaInitJobOptions(&options);
    options.keyer = r.keyer;
    {
        std::lock_guard<std::mutex> hold(libraryLock());
        // Frame 1: the picture's own screen colour is measured, whatever its number.
        if (vexaKeyStill(argb.data(), bg->argb.data(), r.width, r.height, &keyed, r.keyer == VEXA_KEYER_SIMPLE, 1,
                         &options) != 0) {
            // Read and copied under the same lock, before another holder can cause a new error
            // text.
            error = vexaLastError();
            if (error.empty()) error = "the key failed";
            return false;
        }
    }
    // The matte view is left without the overlay. The width is widened to size_t so that the
    // product is not formed as an int.
    if (overlay != nullptr && r.view == ViewMode::Composite)
        blendOverlay(argb.data(), overlay->argb.data(), static_cast<size_t>(r.width) * r.height);
    return true;
}
