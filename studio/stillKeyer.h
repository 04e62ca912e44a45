// The tuning view's picture without Qt: picture N of each input decoded and placed as a
// job places it (the decodes are kept while only the key settings change), keyed with
// vexaKeyStill and the overlay laid on top, as the job makes its frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vexa_Toolbox.h"
#include "host/firstPicture.h"

enum class ViewMode { Composite, Matte, Foreground };

struct StillRequest {
    std::string foreground, background, overlay;  // overlay "" = none
    int64_t frame = 0;                            // picture of the foreground, from 0
    int64_t backgroundFrames = 0, overlayFrames = 0;  // their lengths; 0 = unknown (no looping)
    int width = 0, height = 0;                    // the job's working size
    KeySettings settings{};
    int32_t keyer = VEXA_KEYER_ADVANCED;
    ViewMode view = ViewMode::Composite;
};

class StillKeyer {
public:
    // Fills argb (width * height pixels, bytes A, R, G, B); false with a reason.
    bool render(const StillRequest& request, std::vector<uint8_t>& argb, std::string& error);

private:
    struct Decoded {
        std::string path;
        int64_t frame = -1;
        int width = 0, height = 0, zoom = 0, shiftX = 0, shiftY = 0;
        const uint8_t* fill = nullptr;
        FirstPicture picture;
    };
    // The decode that matches, from the one kept or decoded afresh.
    static const FirstPicture* picture(Decoded& kept, const std::string& path, int64_t frame, int width, int height,
                                       int zoom, int shiftX, int shiftY, const uint8_t* fill, std::string& error);

    Decoded foreground_, background_, overlay_;
};
