// Stage A of the advanced keyer, per pixel: the local key colour from the key grid, the
// corrected foreground and background colours, and the blue-screen exchange into key
// space (the key channel in the G place).
#pragma once

#include <cstdint>

#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/keyMath.h"

// (p x 20) / size - 0.5 in double, limited to 0 ... 18: between the centres of the cells.
inline GridPosition gridPosition(int p, int size) {
    double c = static_cast<double>(static_cast<int64_t>(p) * 20) / size - 0.5;
    if (c < 0.0) c = 0.0;
    if (c > 18.0) c = 18.0;
    const int i = static_cast<int>(c);
    return {i, c - i};
}

// The four grid values around a position: cells i, i + 1, i + 20 and i + 21 of a plane.
struct GridCorners {
    double v00, v01, v10, v11;
};

inline GridCorners gridCorners(const double* plane, int i) {
    return {plane[i], plane[i + 1], plane[i + 20], plane[i + 21]};
}

// Bilinear value between four grid values, summed in the order ((a + b) + c) + d.
inline double interpolateCorners(const GridCorners& v, double fx, double fy) {
    return ((v.v00 * (1.0 - fx)) * (1.0 - fy) + (v.v01 * fx) * (1.0 - fy)) + (v.v10 * (1.0 - fx)) * fy +
           (v.v11 * fx) * fy;
}

// Bilinear value of one grid plane at grid position (px, py).
inline double interpolateGrid(const double* plane, GridPosition px, GridPosition py) {
    return interpolateCorners(gridCorners(plane, py.i * 20 + px.i), px.f, py.f);
}

// The local key colour K from the grid values around the pixel: level, correction and
// colour balance, none of them clamped.
inline Rgb keyColorAt(const GridCorners& r0, const GridCorners& g0, const GridCorners& b0, double fx,
                      double fy, const KeyFrameConstants& c) {
    const double level = c.keyColorLevel;
    const double r = correctValue((interpolateCorners(r0, fx, fy) * level) / 100.0, c.fgOffset, c.fgGain);
    const double g = correctValue((interpolateCorners(g0, fx, fy) * level) / 100.0, c.fgOffset, c.fgGain);
    const double b = correctValue((interpolateCorners(b0, fx, fy) * level) / 100.0, c.fgOffset, c.fgGain);
    Rgb k = colorBalance(r, g, b, c.fgShiftV, c.fgShiftU);
    // Computed whether it is taken or not, so that the rows vectorise.
    const double raised = k.r + (k.b - k.r) * 0.5;
    if (k.r < k.b) k.r = raised;
    return k;
}

// The local key colour K at grid position (px, py). The grid is used as stored, on a
// blue screen too.
inline Rgb localKeyColor(const double* gridR, const double* gridG, const double* gridB, GridPosition px,
                         GridPosition py, const KeyFrameConstants& c) {
    const int i = py.i * 20 + px.i;
    return keyColorAt(gridCorners(gridR, i), gridCorners(gridG, i), gridCorners(gridB, i), px.f, py.f, c);
}

// The prepared foreground pixel P from its A, R, G, B bytes. On a blue screen the key
// channel and the other channel are the pixel's own B and G bytes, uncorrected.
inline Rgb prepareForeground(const uint8_t* px, const KeyFrameConstants& c) {
    Rgb p = colorBalance(c.fgCorrected[px[1]], c.fgCorrected[px[2]], c.fgCorrected[px[3]], c.fgShiftV,
                         c.fgShiftU);
    p.r = clamp255(p.r);
    p.g = clamp255(p.g);
    p.b = clamp255(p.b);
    if (c.blueScreen) {
        p.g = px[3];
        p.b = px[2];
    }
    if (p.b > 255.0) p.b = 255.0;
    if (p.g == 0.0) p.g = 1.0;  // the matte step divides by it
    return p;
}

// The background planes of a pixel; on a blue screen G and B are its own B and G bytes.
inline Rgb prepareBackground(const uint8_t* px, const KeyFrameConstants& c) {
    Rgb b = colorBalance(c.bgCorrected[px[1]], c.bgCorrected[px[2]], c.bgCorrected[px[3]], c.bgShiftV,
                         c.bgShiftU);
    b.r = clamp255(b.r);
    b.g = clamp255(b.g);
    b.b = clamp255(b.b);
    if (c.blueScreen) {
        b.g = px[3];
        b.b = px[2];
    }
    return b;
}

// The gate of the strong spill suppression, on the pixel's own prepared colour.
inline bool greenDominant(const Rgb& p) { return p.b - 5.0 < p.g && p.r - 5.0 < p.g; }
