// Which YUV matrix and range a decoded picture is converted to ARGB with: the ones its
// stream declares, else BT.709 for HD sizes and BT.601 below (the cameras' conventions).
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

struct ColourDetails {
    int matrix = SWS_CS_DEFAULT;  // an SWS_CS_* value
    int fullRange = -1;           // 1 full, 0 limited, -1 the scaler's own default
    bool operator==(const ColourDetails&) const = default;
};

// From a decoded picture's declared colour space and range, its format and size.
ColourDetails chooseColourDetails(const AVFrame* picture);
// The same from the declared values as ints (values outside the enums' take the
// defaults).
ColourDetails chooseColourDetails(int space, int range, AVPixelFormat format, int width, int height);

// Sets the source matrix and range on a context made for a YUV source; returns the
// scaler's result (negative when it refused them). RGB sources are left as they are.
int applyColourDetails(SwsContext* context, AVPixelFormat format, const ColourDetails& details);
