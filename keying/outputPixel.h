// Writing an advanced-keyer output pixel from three key-space doubles, and the plain
// compositing of a refined pixel over its background.
#pragma once

#include <cstdint>

#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/keyMath.h"
#include "keying/refineStep.h"

// Values above 255 scale the other two down (G first, then R, then B, each test seeing
// the previous one's result); below 0 becomes 0; truncation; the blue-screen exchange
// is undone. Byte 0 (alpha) is not touched.
inline void writeOutputPixel(double r, double g, double b, bool blueScreen, uint8_t* px) {
    if (g > 255.0) {
        const double f = 255.0 / g;
        r = r * f;
        b = b * f;
        g = 255.0;
    }
    if (r > 255.0) {
        const double f = 255.0 / r;
        g = g * f;
        b = b * f;
        r = 255.0;
    }
    if (b > 255.0) {
        const double f = 255.0 / b;
        g = g * f;
        r = r * f;
        b = 255.0;
    }
    px[1] = truncToByte(r);
    px[2] = truncToByte(blueScreen ? b : g);
    px[3] = truncToByte(blueScreen ? g : b);
}

// The unmixed colour corrected once more (without the colour balance), laid over the
// background with the pixel's opacity, plus the edge light.
inline void compositePixel(const RingPixel& px, const KeyFrameConstants& c, uint8_t* out) {
    const double a = px.a;
    double r, g, b;
    if (px.fixed != kFixedNone) {
        // A fixed matte's colour was refined and corrected once for the frame.
        const KeyFrameConstants::FixedRefinement& f = c.fixedRefined[px.fixed - 1][px.greenDominant ? 1 : 0];
        r = f.r;
        g = f.g;
        b = f.b;
    } else {
        r = clamp255(correctValue(px.ur, c.fgOffset, c.fgGain));
        g = clamp255(correctValue(px.ug, c.fgOffset, c.fgGain));
        b = clamp255(correctValue(px.ub, c.fgOffset, c.fgGain));
    }
    double outR = a * r + (1.0 - a) * px.br;
    double outG = px.bg * (1.0 - a) + a * g;
    double outB = (1.0 - a) * px.bb + a * b;
    if (a > 0.2 && a < 0.9) {
        const double e = edgeLight(a, px.br, px.bg, px.bb, c.blueScreen);
        outR = outR + e;
        outG = outG + e;
        outB = outB + e;
    }
    writeOutputPixel(outR, outG, outB, c.blueScreen, out);
}
