// Placement of a decoded picture in the working frame (zoom and shift rules, clamping).
#include "input/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Every value is kept as a 64-bit integer and every truncation saturates, so that
// absurd percentages (or a division by a zero width) cannot overflow; the final clamp
// brings the rectangles back into their pictures.
constexpr int64_t kLimit = int64_t{1} << 40;

// Casting a double outside the int64_t range is undefined, so NaN and values at or past the limit
// are caught before the cast. With an empty picture 0/0 becomes 0, and a nonzero value over 0
// becomes plus or minus kLimit.
int64_t trunc64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(kLimit)) return kLimit;
    if (v <= -static_cast<double>(kLimit)) return -kLimit;
    return static_cast<int64_t>(v);  // cuts toward zero
}

int64_t limit(int64_t v) { return std::clamp(v, -kLimit, kLimit); }

struct Rect64 {
    int64_t x, y, w, h;
};

// The source window narrows about the picture's centre and the shift slides it. Where it passes an
// edge, the part outside is cut off and the destination gives up the same share. Positive sx
// slides the window left, so the picture moves right; positive sy slides it down, so the picture
// moves up. d must arrive as the whole frame, because uncut sides are not written here.
void magnify(Rect64& s, Rect64& d, int64_t W, int64_t H, int64_t FW, int64_t FH, double z, double sx,
             double sy) {
    // Zoom 100 gives S = 3: of a picture 720 wide the middle 240 columns remain, starting at 240.
    const double S = 1.0 + 2.0 * z;
    s.w = trunc64(W / S);
    s.h = trunc64(H / S);
    s.x = (W - s.w) / 2;
    s.y = (H - s.h) / 2;
    if (sx > 0) {
        const int64_t k = trunc64(sx * (s.x + s.w));
        if (s.x - k >= 0) {
            // Truncated after the subtraction, so the result can be one less than s.x - k: 240 -
            // 120.5 gives 119, not 120.
            s.x = trunc64(s.x - sx * (s.x + s.w));
        } else {
            // With the window 240 wide at 240 and sx = 0.75, k is 360 and o is 120, so r = 0.5:
            // 120 columns from 0 fill the right half of the frame. r needs the width before the
            // cut.
            const int64_t o = k - s.x;
            const double r = static_cast<double>(o) / s.w;
            s.w = limit(s.w - o);
            s.x = 0;
            d.x = trunc64(r * FW);
            d.w = trunc64(FW * (1.0 - r));
        }
    } else if (sx < 0) {
        s.x = limit(s.x + trunc64(-sx * ((W - s.w) * 0.5 + s.w)));
        if (s.x + s.w > W) {
            const int64_t w = W - s.x;
            // Divides by the uncut s.w, so it has to come before s.w is replaced.
            d.w = trunc64(static_cast<double>(FW) * w / s.w);
            s.w = w;
        }
    }
    if (sy > 0) {
        s.y = limit(s.y + trunc64(sy * ((H - s.h) * 0.5 + s.h)));
        if (s.y + s.h > H) {
            const int64_t h = H - s.y;
            d.h = trunc64(static_cast<double>(FH) * h / s.h);
            s.h = h;
        }
    } else if (sy < 0) {
        const int64_t k = trunc64(sy * (s.y + s.h));
        if (s.y + k >= 0) {
            s.y = trunc64(s.y + sy * (s.y + s.h));
        } else {
            const int64_t o = -(s.y + k);
            const double r = static_cast<double>(o) / s.h;
            s.h = limit(s.h - o);
            s.y = 0;
            d.y = trunc64(r * FH);
            d.h = trunc64(FH * (1.0 - r));
        }
    }
}

// Here the destination shrinks about the frame's centre and is shifted, and the source loses the
// share that leaves the frame. Shift signs move the picture the same way as in magnify.
void shrink(Rect64& s, Rect64& d, int64_t W, int64_t H, int64_t FW, int64_t FH, double z, double sx,
            double sy) {
    const double S = 1.0 + 0.9 * z;
    d.w = trunc64(FW * S);
    d.h = trunc64(FH * S);
    d.x = (FW - d.w) / 2;
    d.y = (FH - d.h) / 2;
    // The uncut sizes are kept as divisors for the visible share, since d.w and d.h are shortened
    // below.
    const int64_t dw0 = d.w;
    const int64_t dh0 = d.h;
    if (sx > 0) {
        d.x = limit(d.x + trunc64(sx * ((FW - d.w) * 0.5 + d.w)));
        // A picture 400 wide at 300 in a frame of 1000, with sx = 0.5, moves to 650 and keeps 350
        // columns; the source then keeps its left 350/400.
        if (FW - d.x <= d.w) d.w = FW - d.x;
        if (d.x + d.w == FW) s.w = trunc64(static_cast<double>(d.w) / dw0 * W);
    } else if (sx < 0) {
        // x may be negative, and that overhang is taken off d.w. The source drops the same share
        // from its left, so s.x moves as well.
        const int64_t x = d.x - trunc64(-sx * ((FW - d.w) * 0.5 + d.w));
        d.x = std::max<int64_t>(x, 0);
        d.w = limit(d.w + std::min<int64_t>(x, 0));
        const double r = static_cast<double>(d.w) / dw0;
        s.w = trunc64(r * W);
        s.x = trunc64(W * (1.0 - r));
    }
    if (sy > 0) {
        const int64_t y = d.y - trunc64(sy * ((FH - d.h) * 0.5 + d.h));
        d.y = std::max<int64_t>(y, 0);
        d.h = limit(d.h + std::min<int64_t>(y, 0));
        const double r = static_cast<double>(d.h) / dh0;
        s.h = trunc64(r * H);
        s.y = trunc64(H * (1.0 - r));
    } else if (sy < 0) {
        d.y = limit(d.y + trunc64(-sy * ((FH - d.h) * 0.5 + d.h)));
        if (FH - d.y <= d.h) d.h = FH - d.y;
        if (d.y + d.h == FH) s.h = trunc64(static_cast<double>(d.h) / dh0 * H);
    }
}

void noZoom(Rect64& s, Rect64& d, int64_t W, int64_t H, int64_t FW, int64_t FH, double sx, double sy) {
    if (sx > 0) {
        d.x = trunc64(FW * sx);
        d.w = FW - d.x;
        s.w = trunc64(W * (1.0 - sx));
    } else if (sx < 0) {
        s.x = trunc64(-W * sx);
        s.w = W - s.x;
        d.w = trunc64(FW * (1.0 + sx));
    }
    if (sy > 0) {
        s.y = trunc64(H * sy);
        s.h = H - s.y;
        d.h = trunc64(FH * (1.0 - sy));
    } else if (sy < 0) {
        d.y = trunc64(-FH * sy);
        d.h = FH - d.y;
        s.h = trunc64(H * (1.0 + sy));
    }
}

// The minimum size first, then the start moved back so that the rectangle ends inside;
// where the picture itself is smaller than the minimum the rectangle is the whole side.
void clampSide(int64_t& start, int64_t& length, int64_t minimum, int64_t size) {
    if (length < minimum) length = minimum;
    if (start + length > size) start = size - length;
    length = std::min(length, size);
    // The length is at most size by now, so the upper bound is not below 0, as std::clamp
    // requires.
    start = std::clamp<int64_t>(start, 0, size - length);
}

}  // namespace

// Negative sizes count as 0. The helpers may leave empty, negative or overhanging rectangles, so
// clampSide must run on all four sides before the casts to int, which then fit.
Placement placePicture(int W, int H, int FW, int FH, int zoom, int shiftX, int shiftY) {
    const int64_t w = std::max(W, 0), h = std::max(H, 0), fw = std::max(FW, 0), fh = std::max(FH, 0);
    Rect64 s{0, 0, w, h};
    Rect64 d{0, 0, fw, fh};
    const double z = zoom / 100.0;
    const double sx = shiftX / 100.0;
    const double sy = shiftY / 100.0;
    if (zoom > 0) {
        magnify(s, d, w, h, fw, fh, z, sx, sy);
    } else if (zoom < 0) {
        shrink(s, d, w, h, fw, fh, z, sx, sy);
    } else {
        noZoom(s, d, w, h, fw, fh, sx, sy);
    }
    clampSide(s.x, s.w, 8, w);
    clampSide(s.y, s.h, 1, h);
    clampSide(d.x, d.w, 8, fw);
    clampSide(d.y, d.h, 1, fh);
    Placement p;
    p.src = {static_cast<int>(s.x), static_cast<int>(s.y), static_cast<int>(s.w), static_cast<int>(s.h)};
    p.dst = {static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.w), static_cast<int>(d.h)};
    return p;
}
