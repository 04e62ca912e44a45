// The refinement step of the advanced keyer, per pixel (spill suppression, darkness,
// opacity bias, clamping, clearing), and the edge light that soft edges take from a
// bright background.
#pragma once

#include <cmath>

#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/keyMath.h"
#include "keying/matteStep.h"

// The refinement of px; returns whether it read the pixel's prepared key channel (the
// shadow opacity), the one input beyond the matte and the green dominance.
inline bool refineSteps(RingPixel& px, const KeyFrameConstants& c) {
    double ur = px.ur, ug = px.ug, ub = px.ub, a = px.a;
    const double chroma = std::sqrt(((ug - ub) * (ug - ub) + (ur - ub) * (ur - ub)) + (ug - ur) * (ug - ur));
    // An unmixed G of 0 gives an infinite or undefined saturation; both spill steps then
    // stay off, as their tests are false.
    const double sat = (chroma * 255.0) / ug;
    const double sp = c.spillLevel;
    const double sp10 = 10.0 * sp;
    if (sat < sp10 && !c.colorOnly && px.greenDominant) {
        const double m = ug > ub ? ug : ub;
        const double w = sp10 - sat;
        const double t = (w / 2000.0) * m;
        if (m < ur) ur = ((2000.0 - w) * ur) / 2000.0 + t;
        ug = ((2000.0 - w) * ug) / 2000.0 + t;
        ub = ((2000.0 - w) * ub) / 2000.0 + t;
        const double t2 = (sp10 / 2000.0) * m;
        const double keep = 2000.0 - sp10;
        ur = (keep * ur) / 2000.0 + t2;
        ug = (keep * ug) / 2000.0 + t2;
        ub = (keep * ub) / 2000.0 + t2;
    }
    if (sat < sp && !c.colorOnly) {
        double m = ur > ug ? ur : ug;
        if (ub > m) m = ub;
        ur = (ur * sat) / sp + ((sp - sat) * m) / sp;
        ug = (ug * sat) / sp + ((sp - sat) * m) / sp;
        ub = (ub * sat) / sp + ((sp - sat) * m) / sp;
    }
    const double dk = c.darkThreshold;
    const bool shadow = (ur + ug) + ub < 2.0 * dk && ur <= ug + 10.0 && ub <= ug + 10.0;
    if (shadow) {
        // A shadow on the screen: opacity by how far the key channel lies below the
        // screen's mean brightness.
        a = (std::fabs(c.keyColorG - px.pg) * 1.25) / keyDivisor(c.keyColorG);
        if (a > 1.0) a = 1.0;
    }
    a = clampUnit(biasedOpacity(a, c.alphaBias));
    const double sc = c.screenClearLevel;
    if ((ur + 50.0) - sc < ug && (ub + 50.0) - sc < ug && a < 0.8) a = 0.0;
    px.a = a;
    px.ur = ur;
    px.ug = ug;
    px.ub = ub;
    return shadow;
}

inline void refinePixel(RingPixel& px, const KeyFrameConstants& c) {
    const KeyFrameConstants::FixedRefinement* f =
        px.fixed == kFixedNone ? nullptr : &c.fixedRefined[px.fixed - 1][px.greenDominant ? 1 : 0];
    if (f != nullptr && f->valid) {
        px.a = f->a;
        px.ur = f->ur;
        px.ug = f->ug;
        px.ub = f->ub;
        return;
    }
    px.fixed = kFixedNone;
    refineSteps(px, c);
}

// The amount added to each composite channel of a pixel with 0.2 < a < 0.9 over the
// background planes (br, bgPlane, bbPlane), key space.
inline double edgeLight(double a, double br, double bgPlane, double bbPlane, bool blueScreen) {
    const double w1 = blueScreen ? 0.587 : 0.114;
    const double w2 = blueScreen ? 0.114 : 0.587;
    const double yb = (bbPlane * w1 + bgPlane * w2) + br * 0.299;
    int d = static_cast<int>(130.0 - yb);
    if (d > 0) d = 0;
    if (d < -130) d = -130;
    const double light = 130 + d;
    const double q = a / (a * 0.75 + (light * (a * 0.25)) / 125.0);
    return (1.0 - a) * ((q - 1.0) * 100.0);
}
