// Small arithmetic shared by the keyers: clamping, the brightness/contrast correction,
// the colour-balance transform, the hue formula and the truncating byte conversion.
// The order and grouping of every operation is part of the result.
#pragma once

#include <cstdint>

struct Rgb {
    double r, g, b;
};

// Both tests always run (the second on the first's result, the same value), so that
// the row passes can vectorise it.
inline double clamp255(double v) {
    const double low = v < 0.0 ? 0.0 : v;
    return low > 255.0 ? 255.0 : low;
}

// Brightness and contrast around the pivot 126 (not 128); offset and gain are whole numbers.
inline double correctValue(double v, double offset, double gain) {
    return (((v + offset) - 126.0) * gain) / 100.0 + 126.0;
}

// YUV round trip with the colour shifts added to V and U; the three-decimal
// coefficients are the ones the results depend on.
inline Rgb colorBalance(double r, double g, double b, double shiftV, double shiftU) {
    const double y = (g * 0.587 + r * 0.299) + 0.114 * b;
    const double v = ((r * 0.615 - g * 0.515) - b * 0.1) + shiftV;
    const double u = (b * 0.437 - (g * 0.289 + r * 0.147)) + shiftU;
    return {y + 1.14 * v, (y - 0.394 * u) - v * 0.581, y + 2.028 * u};
}

// HSV hue in degrees with k in the place of green and o in the place of blue, for a
// colour whose max - min is above 0. The 180 terms cancel but stay: the hue is
// truncated to whole degrees by the analysis, and this form fixes the roundings.
inline double hueDegrees(double r, double k, double o) {
    const double mx = r > k ? (r > o ? r : o) : (k > o ? k : o);
    const double mn = r < k ? (r < o ? r : o) : (k < o ? k : o);
    const double delta = mx - mn;
    const double tR = ((mx - r) * 60.0) / delta + 180.0;
    const double tK = ((mx - k) * 60.0) / delta + 180.0;
    const double tO = ((mx - o) * 60.0) / delta + 180.0;
    double h;
    if (mx == r) {
        h = tO - tK;
    } else if (mx == k) {
        h = (tR + 120.0) - tO;
    } else {
        h = (tK + 240.0) - tR;
    }
    if (h < 0.0) h += 360.0;
    if (h >= 360.0) h -= 360.0;
    return h;
}

// Truncation toward zero into a byte. Callers bring values in 0 ... 255; anything else
// (including a NaN) is limited first so that the conversion is always defined.
inline uint8_t truncToByte(double v) {
    if (!(v >= 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(static_cast<int>(v));
}

// A key channel of exactly 0 is divided as 1, as the analysis raises a measured one.
// Written as a sum (k + 0 is k for every other k) so that the compiler sees one
// division, not a division on one branch only, and can vectorise the rows.
inline double keyDivisor(double k) { return k + (k == 0.0 ? 1.0 : 0.0); }
