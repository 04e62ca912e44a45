// The matte step of the advanced keyer, per pixel: classification, the opacity search
// (a pixel is modelled as a x U + (1 - a) x K), combination with the channel opacities,
// unmixing, the two opacity rules and the diagnostic colours.
#pragma once

#include <cmath>
#include <cstdint>

#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/keyMath.h"

enum class MatteClass { CropOrKey, DarkGrey, PlainScreen, Searched };

struct MatteResult {
    double a;
    double ur, ug, ub;
    MatteClass kind;
    uint8_t fixed = 0;  // kFixedCropOrKey or kFixedPlainScreen when untouched by the rules
};

// 1 - P / K below the key, (P - K) / (255 - K) above it. A key channel of exactly 255
// is only reached by P = 255, the pixel matching the key there: opacity 0.
inline double channelOpacity(double p, double k) {
    if (p < k) return 1.0 - p / k;
    if (k == 255.0) return 0.0;
    return (p - k) / (255.0 - k);
}

// Whether the unmixed colour of the search no longer looks like screen.
inline bool stopsVariantR(double ur, double ug, double ub, double tol, bool blue) {
    if (ug < 5.0 && ur < 5.0) return true;
    if (ug < ((ur - 40.0) + tol) - 100.0) return true;
    const double e = blue ? -40.0 : 20.0;
    if (ug < ((e + ub) + tol) - 100.0) return true;
    return !blue && ub < ur && ug <= ((ur - ub) * 50.0) / (200.0 - tol) + ub;
}

inline bool stopsVariantB(double ur, double ug, double ub, double tol, bool blue) {
    if (ug < 5.0 && ub < 5.0) return true;
    if (ug < ((ur - 40.0) + tol) - 100.0) return true;
    const double e = blue ? -40.0 : 0.0;
    if (ug < ((e + ub) + tol) - 100.0) return true;
    return !blue && ur < ub && ug <= ((ub - ur) * 50.0) / (200.0 - tol) + ur;
}

// Steps a down from its start until the unmixed colour stops looking like screen or a
// falls to 0 or below; returns the last a tried (or the one below 0).
inline double searchOpacity(double a, double step, const Rgb& cc, const Rgb& k, double tol, bool blue,
                            bool variantR) {
    for (;;) {
        const double b = 1.0 - a;
        const double ur = clamp255((cc.r - k.r * b) / a);
        const double ug = clamp255((cc.g - b * k.g) / a);
        const double ub = clamp255((cc.b - b * k.b) / a);
        const bool stops =
            variantR ? stopsVariantR(ur, ug, ub, tol, blue) : stopsVariantB(ur, ug, ub, tol, blue);
        if (stops) break;
        a = a - step;
        if (a <= 0.0) break;
    }
    return a;
}

// a shifted by the opacity bias when strictly between 0.01 and 1.
inline double biasedOpacity(double a, int alphaBias) {
    if (a > 0.01 && a < 1.0) a = ((a - 0.5) + 0.5) + (static_cast<double>(alphaBias) - 100.0) / 100.0;
    return a;
}

inline double clampUnit(double a) {
    if (a < 0.0) return 0.0;
    if (a > 1.0) return 1.0;
    return a;
}

// The measures of the classification: the distance to the key colour, the screen
// measure Q and the distance from grey along the key channel. Branch-free, so that the
// row passes compute them for whole rows at once.
struct MatteMeasures {
    double dist, q, c0;
};

// The measures with dist and c0 before their square roots. Only comparisons read dist
// and c0, and where those compare with a whole number a comparison of the square can
// stand in for them.
struct SquaredMeasures {
    double distSquared, q, c0Squared;
};

inline SquaredMeasures squaredMatteMeasures(const Rgb& p, const Rgb& k) {
    const double kr = keyDivisor(k.r), kg = keyDivisor(k.g), kb = keyDivisor(k.b);
    const double distSquared =
        (p.b - k.b) * (p.b - k.b) + ((p.g - k.g) * (p.g - k.g) + (p.r - k.r) * (p.r - k.r));
    double t = p.g / kg;
    const double s1 = std::sqrt((p.b - t * k.b) * (p.b - t * k.b) +
                                ((p.r - t * k.r) * (p.r - t * k.r) + (p.g - k.g * t) * (p.g - k.g * t)));
    t = p.r / kr;
    const double s2 = std::sqrt((p.b - t * k.b) * (p.b - t * k.b) +
                                ((p.g - t * k.g) * (p.g - t * k.g) + (p.r - k.r * t) * (p.r - k.r * t)));
    t = p.b / kb;
    const double s3 = std::sqrt(((p.r - t * k.r) * (p.r - t * k.r) + (p.g - t * k.g) * (p.g - t * k.g)) +
                                (p.b - k.b * t) * (p.b - k.b * t));
    const double d = (s3 * k.b) / kg + ((k.r * s2) / kg + s1);
    const double excess = p.g - (p.r > p.b ? p.r : p.b);
    const double q = d - (excess * d) / 255.0;
    const double c0Squared = (p.g - p.b) * (p.g - p.b) + (p.r - p.g) * (p.r - p.g);
    return {distSquared, q, c0Squared};
}

inline MatteMeasures rootedMeasures(const SquaredMeasures& s) {
    return {std::sqrt(s.distSquared), s.q, std::sqrt(s.c0Squared)};
}

inline MatteMeasures matteMeasures(const Rgb& p, const Rgb& k) {
    return rootedMeasures(squaredMatteMeasures(p, k));
}

// The matte step for the prepared pixel p and local key colour k at (x, y), given the
// pixel's measures. The result's opacity is 255 for a dark grey pixel (opaque once the
// refinement clamps it).
inline MatteResult matteStepMeasured(const Rgb& p, const Rgb& k, const MatteMeasures& measures, int x, int y,
                                     const KeyFrameConstants& c) {
    const double kr = keyDivisor(k.r), kg = keyDivisor(k.g), kb = keyDivisor(k.b);
    const double sc = c.screenClearLevel;
    const double dk = c.darkThreshold;
    MatteResult m{255.0, p.r, p.g, p.b, MatteClass::Searched};

    // Q and c are read only where the classification reaches them.
    const double q = measures.q, c0 = measures.c0;
    const bool cropOrKey =
        measures.dist < 4.0 || x < c.left || c.width - x < c.right || y < c.top || c.height - y < c.bottom;
    if (cropOrKey) {
        m = {0.0, 255.0, 0.0, 0.0, MatteClass::CropOrKey};
    } else if (c0 <= 20.0 && dk > 5.0 && p.g < 50.0) {
        // Green is taken out of dark, nearly grey pixels; the opacity stays.
        const double other = p.r > p.b ? p.r : p.b;
        if (other < p.g) m.ug = other;
        m.kind = MatteClass::DarkGrey;
    } else if (q < 2.0 * sc && c0 > 2.0 * dk) {
        m = {0.0, 100.0, 255.0, 0.0, MatteClass::PlainScreen};
    } else {
        const bool variantR = p.r >= p.b;
        const bool plainlySubject = variantR ? p.r > p.g + 40.0 : p.b > p.g + 40.0;
        Rgb cc = p;
        double stored = 1.0;
        if (!plainlySubject) {
            const double aR = channelOpacity(p.r, k.r);
            const double aG = channelOpacity(p.g, k.g);
            const double aB = channelOpacity(p.b, k.b);
            const double tol = c.keyTolerance;
            double a = searchOpacity(1.0, 0.1, cc, k, tol, c.blueScreen, variantR);
            if (c.fineAlpha) {
                // The fine pass resumes one coarse step above the coarse result.
                if (a != 1.0) a = a + 0.1;
                if (a > 0.0) a = searchOpacity(a, 0.005, cc, k, tol, c.blueScreen, variantR);
            }
            if (variantR) {
                a = a > aR ? a : aR;
                a = a > aG ? a : aG;
                if (k.b < p.b) a = a > aB ? a : aB;
                stored = clampUnit(a);
            } else {
                a = a > aB ? a : aB;
                a = a > aG ? a : aG;
                if (k.r < p.r) a = a > aR ? a : aR;
                stored = a < 0.001 ? 0.001 : (a > 1.0 ? 1.0 : a);
            }
            // Raise the copy so that the mix with the key colour stays possible.
            const double b = 1.0 - a;
            double dd = cc.r - b * k.r;
            if (dd < 0.0) cc = {cc.r - dd, cc.g - dd, cc.b - dd};
            dd = cc.g - b * k.g;
            if (dd < 0.0) cc = {cc.r - dd, cc.g - dd, cc.b - dd};
            dd = cc.b - b * k.b;
            if (dd < 0.0) cc = {cc.r - dd, cc.g - dd, cc.b - dd};
        }
        m.a = stored;
        if (stored == 0.0) {
            m.ur = m.ug = m.ub = 0.0;
        } else {
            const double rest = 1.0 - stored;
            double ur = (cc.r - k.r * rest) / stored;
            double ug = (cc.g - rest * k.g) / stored;
            double ub = (cc.b - rest * k.b) / stored;
            if (ur < 0.0) ur = 0.0;
            if (ug < 0.0) ug = 0.0;
            if (ub < 0.0) ub = 0.0;
            // Never brighter in R + G than the pixel itself.
            const double s = (p.g + p.r) / (ur + ug);
            if (s < 1.0) {
                ur = ur * s;
                ug = ug * s;
                ub = ub * s;
            }
            m.ur = ur;
            m.ug = ug;
            m.ub = ub;
        }
    }

    // Rules for every class.
    if ((m.ur + 50.0) - sc < m.ug && (m.ub + 50.0) - sc < m.ug && m.a < 0.8) m.a = 0.0;
    bool shaded = false;
    if (x >= c.left && (m.ur + m.ug) + m.ub < 2.0 * dk && !(m.ur > m.ug + 10.0) && !(m.ub > m.ug + 10.0) &&
        !(p.g >= k.g)) {
        // A dark pixel darker than the screen keeps an opacity that grows with how much
        // darker it is, and loses its green cast.
        shaded = true;
        if (p.b <= p.r) {
            const double shade = ((1.0 - p.g / kg) + (1.0 - p.r / kr)) * 0.5;
            m.a = m.a > shade ? m.a : shade;
            if (m.ur < m.ug) m.ug = m.ur;
        } else {
            const double shade = ((1.0 - p.g / kg) + (1.0 - p.b / kb)) * 0.5;
            m.a = m.a > shade ? m.a : shade;
            if (m.ub < m.ug) m.ug = m.ub;
        }
    }

    if (c.showMatte && m.kind != MatteClass::DarkGrey) {
        const bool belowKey = p.g <= k.g;
        const double screenG = belowKey ? 150.0 : 255.0;
        const double screenRB = belowKey ? 50.0 : 100.0;
        if (m.kind != MatteClass::Searched || m.a <= 0.05) {
            m.ur = screenRB;
            m.ug = screenG;
            m.ub = screenRB;
        } else if (m.a >= 0.95) {
            m.ur = 40.0;
            m.ug = 40.0;
            m.ub = 200.0;
        } else {
            const double shown = clampUnit(biasedOpacity(m.a, c.alphaBias));
            const double grey = 200.0 * shown;
            m.ur = grey;
            m.ug = grey;
            m.ub = grey;
            if (p.b > p.r) {
                m.ub = grey + 55.0 * shown;
            } else {
                m.ur = grey + 55.0 * shown;
            }
        }
        m.a = 1.0;
    } else if (!shaded && !c.showMatte) {
        if (m.kind == MatteClass::CropOrKey) m.fixed = kFixedCropOrKey;
        if (m.kind == MatteClass::PlainScreen) m.fixed = kFixedPlainScreen;
    }
    return m;
}

inline MatteResult matteStep(const Rgb& p, const Rgb& k, int x, int y, const KeyFrameConstants& c) {
    return matteStepMeasured(p, k, matteMeasures(p, k), x, y, c);
}
