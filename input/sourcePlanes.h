// Where the source rectangle starts in each plane of a decoded picture, from the pixel
// format's chroma subsampling and bytes per pixel, so that every plane starts at the
// same picture point.
#pragma once

#include <cstddef>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SourceStart {
    int x = 0, y = 0;               // the start, moved left/up onto a chroma sample
    std::ptrdiff_t offset[4] = {};  // bytes from each plane's data pointer
};

// srcX, srcY inside the picture; linesize as in the decoded frame. Planes that hold no
// picture samples (a palette) get offset 0.
SourceStart sourceStart(AVPixelFormat format, int srcX, int srcY, const int linesize[4]);
