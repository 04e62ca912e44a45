// The advanced key of one row after stage A (no diagnostic view, not colour only): the
// matte step and the refinement of every pixel, then its compositing (the plain key)
// or its ring pixel (fine smoothing follows). The portable build runs the per-pixel
// functions themselves. The AVX2 build runs four pixels at a time and applies, in
// every lane, the same operations in the same order as those functions, with selects
// in the place of their branches and the opacity search stepping each lane until it
// stops; the last pixels of a row (fewer than four) take the per-pixel path.
#include <cstdint>

#include "keying/KernelPath.h"
#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/advancedKeyRows.h"
#include "keying/colorPreparation.h"
#include "keying/lanesAvx2.h"
#include "keying/matteStep.h"
#include "keying/outputLanes.h"
#include "keying/outputPixel.h"
#include "keying/refineStep.h"

namespace {

// The matte step of pixel x of the row as a ring pixel, ready for the refinement; the
// planes hold dist and c0 squared or as they are.
RingPixel mattePixel(const KeyFrameConstants& c, const StageAPlanes& planes, int x, int y, bool squared) {
    const Rgb p{planes.pr[x], planes.pg[x], planes.pb[x]};
    const Rgb k{planes.kr[x], planes.kg[x], planes.kb[x]};
    const MatteMeasures measures =
        squared ? rootedMeasures(SquaredMeasures{planes.dist[x], planes.q[x], planes.c0[x]})
                : MatteMeasures{planes.dist[x], planes.q[x], planes.c0[x]};
    const MatteResult m = matteStepMeasured(p, k, measures, x, y, c);
    RingPixel px{m.a, m.ur, m.ug, m.ub, planes.br[x], planes.bg[x], planes.bb[x], p.g, greenDominant(p)};
    px.fixed = m.fixed;
    return px;
}

void ringPixels(const KeyFrameConstants& c, const StageAPlanes& planes, int y, int x0, int x1, bool squared,
                RingPixel* row) {
    for (int x = x0; x < x1; ++x) {
        row[x] = mattePixel(c, planes, x, y, squared);
        refinePixel(row[x], c);
    }
}

void keyPixels(const KeyFrameConstants& c, const StageAPlanes& planes, int y, int x0, int x1, bool squared,
               uint8_t* outRow) {
    for (int x = x0; x < x1; ++x) {
        RingPixel px = mattePixel(c, planes, x, y, squared);
        refinePixel(px, c);
        compositePixel(px, c, outRow + x * 4);
    }
}

#ifdef VEXA_LANES_AVX2
// Every function from here to the end of the region is built for AVX2.
VEXA_AVX2_FUNCTIONS_BEGIN

using namespace lanes;

inline V correctValueV(V v, double offset, double gain) {
    return add(dvd(mul(sub(add(v, splat(offset)), splat(126.0)), splat(gain)), splat(100.0)), splat(126.0));
}
// The "no longer screen" rule of the matte step and the refinement.
inline V clearsScreen(V ur, V ug, V ub, V a, double sc) {
    const V fifty = splat(50.0), scv = splat(sc);
    return both(both(lt(sub(add(ur, fifty), scv), ug), lt(sub(add(ub, fifty), scv), ug)), lt(a, splat(0.8)));
}
// One pixel's matte, refinement and composite state, four lanes of each.
struct Lanes {
    V a, ur, ug, ub;
    V fixedCrop, fixedPlain;  // the fixed classes, as lane masks
};

// The fixed refinements of the two classes by green dominance, as lanes.
struct FixedLanes {
    V use;  // lanes that take the table
    V a, ur, ug, ub, r, g, b;
};

// channelOpacity, lane by lane.
inline V channelOpacityV(V p, V k) {
    const V one = splat(1.0), top = splat(255.0);
    return pick(lt(p, k), sub(one, dvd(p, k)),
                pick(eq(k, top), _mm256_setzero_pd(), dvd(sub(p, k), sub(top, k))));
}

// stopsVariantR (lead R, trail B, e 20) and stopsVariantB (lead B, trail R, e 0), lane
// by lane; e is -40 on a blue screen.
inline V stopsLanes(V ur, V ug, V ub, V lead, V trail, double e, double tol, bool blue) {
    const V tolv = splat(tol), hundred = splat(100.0), five = splat(5.0);
    const V nearBlack = both(lt(ug, five), lt(lead, five));
    const V belowR = lt(ug, sub(add(sub(ur, splat(40.0)), tolv), hundred));
    const V belowB = lt(ug, sub(add(add(splat(blue ? -40.0 : e), ub), tolv), hundred));
    const V stops = either(nearBlack, either(belowR, belowB));
    if (blue) return stops;
    return either(stops,
                  both(lt(trail, lead),
                       le(ug, add(dvd(mul(sub(lead, trail), splat(50.0)), splat(200.0 - tol)), trail))));
}

// searchOpacity from start in steps of stepSize for the lanes in active, every lane
// stepping until it stops or its opacity falls to 0 or below; the others keep start.
inline V searchOpacityV(V active, V variantR, const RgbLanes& cc, const RgbLanes& k, double tol, bool blue,
                        V start, double stepSize) {
    const V one = splat(1.0), step = splat(stepSize), zero = _mm256_setzero_pd();
    V a = start;
    while (any(active)) {
        const V b = sub(one, a);
        const V ur = clamp255v(dvd(sub(cc.r, mul(k.r, b)), a));
        const V ug = clamp255v(dvd(sub(cc.g, mul(b, k.g)), a));
        const V ub = clamp255v(dvd(sub(cc.b, mul(b, k.b)), a));
        const V stops = pick(variantR, stopsLanes(ur, ug, ub, ur, ub, 20.0, tol, blue),
                             stopsLanes(ur, ug, ub, ub, ur, 0.0, tol, blue));
        const V moving = butNot(active, stops);
        a = pick(moving, sub(a, step), a);
        active = butNot(moving, le(a, zero));
    }
    return a;
}

// a > floor ? a : floor.
inline V atLeast(V a, V floor) { return pick(gt(a, floor), a, floor); }

// clampUnit: below 0 is 0, above 1 is 1, tested in that order.
inline V clampUnitV(V a) {
    const V low = pick(lt(a, _mm256_setzero_pd()), _mm256_setzero_pd(), a);
    return pick(gt(low, splat(1.0)), splat(1.0), low);
}

// All three channels raised by -dd where dd is below 0.
inline void raiseBy(RgbLanes& v, V dd) {
    const V below = lt(dd, _mm256_setzero_pd());
    v.r = pick(below, sub(v.r, dd), v.r);
    v.g = pick(below, sub(v.g, dd), v.g);
    v.b = pick(below, sub(v.b, dd), v.b);
}

// The opacity that the matte step stores for the searched lanes in search (coarse, then
// fine with fineAlpha), with cc raised where the mix with the key needs it; the other
// lanes keep 1 and cc.
inline V searchedOpacity(const KeyFrameConstants& c, V search, V variantR, const RgbLanes& p,
                         const RgbLanes& k, RgbLanes& cc) {
    const V one = splat(1.0), zero = _mm256_setzero_pd();
    const V aR = channelOpacityV(p.r, k.r), aG = channelOpacityV(p.g, k.g), aB = channelOpacityV(p.b, k.b);
    V searched = searchOpacityV(search, variantR, p, k, c.keyTolerance, c.blueScreen, one, 0.1);
    if (c.fineAlpha) {
        // The fine pass resumes one coarse step above the coarse result.
        const V resumed =
            pick(_mm256_cmp_pd(searched, one, _CMP_NEQ_UQ), add(searched, splat(0.1)), searched);
        searched = searchOpacityV(both(search, gt(resumed, zero)), variantR, p, k, c.keyTolerance,
                                  c.blueScreen, resumed, 0.005);
    }
    V onR = atLeast(atLeast(searched, aR), aG);
    onR = pick(lt(k.b, p.b), atLeast(onR, aB), onR);
    const V storedR = clampUnitV(onR);
    V onB = atLeast(atLeast(searched, aB), aG);
    onB = pick(lt(k.r, p.r), atLeast(onB, aR), onB);
    const V floorB = splat(0.001);
    const V storedB = pick(lt(onB, floorB), floorB, pick(gt(onB, one), one, onB));
    const V a = pick(variantR, onR, onB);
    // Raise the copy so that the mix with the key colour stays possible.
    const V b = sub(one, a);
    RgbLanes raised = p;
    raiseBy(raised, sub(raised.r, mul(b, k.r)));
    raiseBy(raised, sub(raised.g, mul(b, k.g)));
    raiseBy(raised, sub(raised.b, mul(b, k.b)));
    cc.r = pick(search, raised.r, cc.r);
    cc.g = pick(search, raised.g, cc.g);
    cc.b = pick(search, raised.b, cc.b);
    return pick(search, pick(variantR, storedR, storedB), one);
}

// Whether the rounded root of v may fall on either side of the whole number t >= 0:
// below (t - 1)^2 it is below t and above (t + 1)^2 above it (rounding keeps the
// order of roots), so that there v compares with t^2 as its root does with t.
inline V nearRootOf(V v, double t) {
    const double low = t >= 1.0 ? (t - 1.0) * (t - 1.0) : -1.0;
    return both(ge(v, splat(low)), le(v, splat((t + 1.0) * (t + 1.0))));
}

// The lanes of columns xs whose pixels are of the crop or key colour class in a row
// that is not cropped: dist below 4, given squared (the rounded root of a double below
// 16 is below 4, and of 16 or more 4 or more), or a column in a crop margin.
inline V keyOrCropColumns(const KeyFrameConstants& c, V xs, V distSquared) {
    return either(lt(distSquared, splat(16.0)),
                  either(lt(xs, splat(static_cast<double>(c.left))),
                         lt(sub(splat(c.width), xs), splat(static_cast<double>(c.right)))));
}

// matteStepMeasured, four lanes at a time; *search gets the lanes that took the search.
[[gnu::always_inline]] inline Lanes matteLanes(const KeyFrameConstants& c, const StageAPlanes& planes, int x,
                                               int y, V* search) {
    const V pr = _mm256_loadu_pd(planes.pr + x), pg = _mm256_loadu_pd(planes.pg + x),
            pb = _mm256_loadu_pd(planes.pb + x);
    const V kr = _mm256_loadu_pd(planes.kr + x), kg = _mm256_loadu_pd(planes.kg + x),
            kb = _mm256_loadu_pd(planes.kb + x);
    // dist and c0 come squared.
    const V toKey = _mm256_loadu_pd(planes.dist + x), q = _mm256_loadu_pd(planes.q + x),
            fromGrey = _mm256_loadu_pd(planes.c0 + x);
    const V zero = _mm256_setzero_pd(), one = splat(1.0);
    const double sc = c.screenClearLevel, dk = c.darkThreshold;

    const V xs = _mm256_set_pd(x + 3, x + 2, x + 1, x);
    const V left = splat(static_cast<double>(c.left));
    const bool rowCropped = y < c.top || c.height - y < c.bottom;
    const V crop = either(allLanes(rowCropped), keyOrCropColumns(c, xs, toKey));
    V c0AtMost20, c0Above;
    const double darkLimit = 2.0 * dk;
    if (darkLimit < 0.0 || any(either(nearRootOf(fromGrey, 20.0), nearRootOf(fromGrey, darkLimit)))) {
        const V c0 = _mm256_sqrt_pd(fromGrey);
        c0AtMost20 = le(c0, splat(20.0));
        c0Above = gt(c0, splat(darkLimit));
    } else {
        c0AtMost20 = le(fromGrey, splat(400.0));
        c0Above = gt(fromGrey, splat(darkLimit * darkLimit));
    }
    const V dark = butNot(both(allLanes(dk > 5.0), both(c0AtMost20, lt(pg, splat(50.0)))), crop);
    const V plain = butNot(both(lt(q, splat(2.0 * sc)), c0Above), either(crop, dark));
    const V searched = butNot(butNot(butNot(allLanes(true), crop), dark), plain);
    const V g40 = add(pg, splat(40.0));
    const V plainlySubject = pick(ge(pr, pb), gt(pr, g40), gt(pb, g40));
    *search = butNot(searched, plainlySubject);

    // A searched pixel: its opacity (1 when plainly subject, else from the search and
    // the channel opacities), then the unmix against the key.
    V sr = zero, sg = zero, sb = zero, stored = one;
    if (any(searched)) {
        RgbLanes cc{pr, pg, pb};
        if (any(*search))
            stored = searchedOpacity(c, *search, ge(pr, pb), RgbLanes{pr, pg, pb}, RgbLanes{kr, kg, kb}, cc);
        const V rest = sub(one, stored);
        sr = dvd(sub(cc.r, mul(kr, rest)), stored);
        sg = dvd(sub(cc.g, mul(rest, kg)), stored);
        sb = dvd(sub(cc.b, mul(rest, kb)), stored);
        sr = pick(lt(sr, zero), zero, sr);
        sg = pick(lt(sg, zero), zero, sg);
        sb = pick(lt(sb, zero), zero, sb);
        const V s = dvd(add(pg, pr), add(sr, sg));
        const V scale = lt(s, one);
        sr = pick(scale, mul(sr, s), sr);
        sg = pick(scale, mul(sg, s), sg);
        sb = pick(scale, mul(sb, s), sb);
        // Nothing is left of a pixel of opacity 0.
        const V none = eq(stored, zero);
        sr = pick(none, zero, sr);
        sg = pick(none, zero, sg);
        sb = pick(none, zero, sb);
    }

    Lanes m;
    m.a = pick(plain, zero, stored);
    m.ur = pick(plain, splat(100.0), sr);
    m.ug = pick(plain, splat(255.0), sg);
    m.ub = pick(plain, zero, sb);
    if (any(dark)) {
        // A dark grey pixel keeps its colour but loses its green above the other channels.
        const V other = pick(gt(pr, pb), pr, pb);
        const V darkG = pick(lt(other, pg), other, pg);
        m.a = pick(dark, splat(255.0), m.a);
        m.ur = pick(dark, pr, m.ur);
        m.ug = pick(dark, darkG, m.ug);
        m.ub = pick(dark, pb, m.ub);
    }
    if (any(crop)) {
        m.a = pick(crop, zero, m.a);
        m.ur = pick(crop, splat(255.0), m.ur);
        m.ug = pick(crop, zero, m.ug);
        m.ub = pick(crop, zero, m.ub);
    }

    // Rules for every class.
    m.a = pick(clearsScreen(m.ur, m.ug, m.ub, m.a, sc), zero, m.a);
    const V ten = splat(10.0);
    const V shaded = butNot(butNot(butNot(both(ge(xs, left), lt(add(add(m.ur, m.ug), m.ub), splat(2.0 * dk))),
                                          gt(m.ur, add(m.ug, ten))),
                                   gt(m.ub, add(m.ug, ten))),
                            ge(pg, kg));
    m.fixedCrop = butNot(crop, shaded);
    m.fixedPlain = butNot(plain, shaded);
    if (!any(shaded)) return m;
    const V redSide = le(pb, pr);
    const V greenShade = sub(one, dvd(pg, divisor(kg)));
    const V shadeR = mul(add(greenShade, sub(one, dvd(pr, divisor(kr)))), splat(0.5));
    const V shadeB = mul(add(greenShade, sub(one, dvd(pb, divisor(kb)))), splat(0.5));
    const V shade = pick(redSide, shadeR, shadeB);
    const V shadedG = pick(redSide, pick(lt(m.ur, m.ug), m.ur, m.ug), pick(lt(m.ub, m.ug), m.ub, m.ug));
    m.a = pick(shaded, pick(gt(m.a, shade), m.a, shade), m.a);
    m.ug = pick(shaded, shadedG, m.ug);
    return m;
}

using FixedRefinement = KeyFrameConstants::FixedRefinement;

// One field of the fixed refinements, by class (crop or key where fixedCrop, else plain
// screen) and green dominance.
inline V fixedField(const FixedRefinement (&t)[2][2], double FixedRefinement::*field, V fixedCrop,
                    V dominant) {
    return pick(fixedCrop, pick(dominant, splat(t[0][1].*field), splat(t[0][0].*field)),
                pick(dominant, splat(t[1][1].*field), splat(t[1][0].*field)));
}

[[gnu::always_inline]] inline FixedLanes fixedLanes(const KeyFrameConstants& c, V fixedCrop, V fixedPlain,
                                                    V dominant) {
    using F = FixedRefinement;
    const F(&t)[2][2] = c.fixedRefined;
    FixedLanes f;
    const V cropValid = pick(dominant, allLanes(t[0][1].valid), allLanes(t[0][0].valid));
    const V plainValid = pick(dominant, allLanes(t[1][1].valid), allLanes(t[1][0].valid));
    f.use = either(both(fixedCrop, cropValid), both(fixedPlain, plainValid));
    if (!any(f.use)) {
        // No lane reads the fields.
        f.a = f.ur = f.ug = f.ub = f.r = f.g = f.b = _mm256_setzero_pd();
        return f;
    }
    if (any(fixedCrop)) {
        f.a = fixedField(t, &F::a, fixedCrop, dominant);
        f.ur = fixedField(t, &F::ur, fixedCrop, dominant);
        f.ug = fixedField(t, &F::ug, fixedCrop, dominant);
        f.ub = fixedField(t, &F::ub, fixedCrop, dominant);
        f.r = fixedField(t, &F::r, fixedCrop, dominant);
        f.g = fixedField(t, &F::g, fixedCrop, dominant);
        f.b = fixedField(t, &F::b, fixedCrop, dominant);
        return f;
    }
    // Every lane the table serves is plain screen.
    auto plainField = [&](double F::*field) {
        return pick(dominant, splat(t[1][1].*field), splat(t[1][0].*field));
    };
    f.a = plainField(&F::a);
    f.ur = plainField(&F::ur);
    f.ug = plainField(&F::ug);
    f.ub = plainField(&F::ub);
    f.r = plainField(&F::r);
    f.g = plainField(&F::g);
    f.b = plainField(&F::b);
    return f;
}

// refineSteps, lane by lane (the colorOnly tests are false on this path).
inline void refineLanes(const KeyFrameConstants& c, V pg, V dominant, Lanes& m) {
    V ur = m.ur, ug = m.ug, ub = m.ub, a = m.a;
    const V gb = sub(ug, ub), rb = sub(ur, ub), gr = sub(ug, ur);
    const V chroma = _mm256_sqrt_pd(add(add(mul(gb, gb), mul(rb, rb)), mul(gr, gr)));
    const V sat = dvd(mul(chroma, splat(255.0)), ug);
    const double sp = c.spillLevel;
    const double sp10 = 10.0 * sp;
    const V two000 = splat(2000.0);
    const V on1 = both(lt(sat, splat(sp10)), dominant);
    if (any(on1)) {
        const V on = on1;
        const V mx = pick(gt(ug, ub), ug, ub);
        const V w = sub(splat(sp10), sat);
        const V t = mul(dvd(w, two000), mx);
        const V weight = sub(two000, w);
        V r1 = pick(lt(mx, ur), add(dvd(mul(weight, ur), two000), t), ur);
        V g1 = add(dvd(mul(weight, ug), two000), t);
        V b1 = add(dvd(mul(weight, ub), two000), t);
        const V t2 = mul(splat(sp10 / 2000.0), mx);
        const V keep = splat(2000.0 - sp10);
        r1 = add(dvd(mul(keep, r1), two000), t2);
        g1 = add(dvd(mul(keep, g1), two000), t2);
        b1 = add(dvd(mul(keep, b1), two000), t2);
        ur = pick(on, r1, ur);
        ug = pick(on, g1, ug);
        ub = pick(on, b1, ub);
    }
    const V on2 = lt(sat, splat(sp));
    if (any(on2)) {
        const V on = on2;
        V mx = pick(gt(ur, ug), ur, ug);
        mx = pick(gt(ub, mx), ub, mx);
        const V spv = splat(sp);
        const V rest = mul(sub(spv, sat), mx);
        ur = pick(on, add(dvd(mul(ur, sat), spv), dvd(rest, spv)), ur);
        ug = pick(on, add(dvd(mul(ug, sat), spv), dvd(rest, spv)), ug);
        ub = pick(on, add(dvd(mul(ub, sat), spv), dvd(rest, spv)), ub);
    }
    const V ten = splat(10.0);
    const V shadow = both(both(lt(add(add(ur, ug), ub), splat(2.0 * c.darkThreshold)), le(ur, add(ug, ten))),
                          le(ub, add(ug, ten)));
    if (any(shadow)) {
        const V magnitude = _mm256_andnot_pd(splat(-0.0), sub(splat(c.keyColorG), pg));
        V shadowA = dvd(mul(magnitude, splat(1.25)), splat(keyDivisor(c.keyColorG)));
        shadowA = pick(gt(shadowA, splat(1.0)), splat(1.0), shadowA);
        a = pick(shadow, shadowA, a);
    }
    const V biased = both(gt(a, splat(0.01)), lt(a, splat(1.0)));
    const double shift = (static_cast<double>(c.alphaBias) - 100.0) / 100.0;
    a = pick(biased, add(add(sub(a, splat(0.5)), splat(0.5)), splat(shift)), a);
    a = clampUnitV(a);
    a = pick(clearsScreen(ur, ug, ub, a, c.screenClearLevel), _mm256_setzero_pd(), a);
    m.a = a;
    m.ur = ur;
    m.ug = ug;
    m.ub = ub;
}

// compositePixel and writeOutputPixel for four pixels at out.
[[gnu::always_inline]] inline void compositeLanes(const KeyFrameConstants& c, const Lanes& m,
                                                  const FixedLanes& f, V br, V bgp, V bb, uint8_t* out) {
    const V a = m.a;
    V r = f.r, g = f.g, b = f.b;
    if (!all(f.use)) {
        r = pick(f.use, f.r, clamp255v(correctValueV(m.ur, c.fgOffset, c.fgGain)));
        g = pick(f.use, f.g, clamp255v(correctValueV(m.ug, c.fgOffset, c.fgGain)));
        b = pick(f.use, f.b, clamp255v(correctValueV(m.ub, c.fgOffset, c.fgGain)));
    }
    layOverLanes(a, r, g, b, br, bgp, bb, c.blueScreen, out);
}

// The matte step and the refinement of four pixels at x.
struct RefinedLanes {
    Lanes m;
    FixedLanes f;  // f.use: the lanes refined (and, plain, composited) from the frame's table
    V dominant;    // the green dominance of the prepared colour
};

[[gnu::always_inline]] inline RefinedLanes refinedLanes(const KeyFrameConstants& c,
                                                        const StageAPlanes& planes, int x, int y) {
    RefinedLanes r;
    V search;
    r.m = matteLanes(c, planes, x, y, &search);
    const V pr = _mm256_loadu_pd(planes.pr + x), pg = _mm256_loadu_pd(planes.pg + x),
            pb = _mm256_loadu_pd(planes.pb + x);
    const V five = splat(5.0);
    r.dominant = both(lt(sub(pb, five), pg), lt(sub(pr, five), pg));
    r.f = fixedLanes(c, r.m.fixedCrop, r.m.fixedPlain, r.dominant);
    if (!all(r.f.use)) refineLanes(c, pg, r.dominant, r.m);
    r.m.a = pick(r.f.use, r.f.a, r.m.a);
    r.m.ur = pick(r.f.use, r.f.ur, r.m.ur);
    r.m.ug = pick(r.f.use, r.f.ug, r.m.ug);
    r.m.ub = pick(r.f.use, r.f.ub, r.m.ub);
    return r;
}

// Where the frame's table refines both fixed classes to opacity 0 (whatever the green
// dominance), a pixel of either class shows its background as it stands: a x R is 0 and
// (1 - a) x b is b. The quads whose every pixel is certainly of those classes, by tests
// that need no roots, are written so; all others go the whole way.
struct ScreenQuads {
    bool on;
    bool rowCropped;
    bool cropClear, plainClear;  // the class's refinement is opacity 0 for either dominance
    double screenLimit;          // 2 x screenClearLevel
    double aboveGrey;            // c0^2 above it: c0 > 2 x darkThreshold (-1: always)
    double notDark;              // c0^2 above it: not dark grey (-1: never dark)
};

ScreenQuads screenQuads(const KeyFrameConstants& c, int y) {
    using F = FixedRefinement;
    const F(&t)[2][2] = c.fixedRefined;
    auto clear = [](const F& f) { return f.valid && f.a == 0.0; };
    ScreenQuads q{};
    q.cropClear = clear(t[0][0]) && clear(t[0][1]);
    // A plain screen pixel's colours sum to 355: the shadow rule needs more than that
    // below twice the dark threshold.
    q.plainClear = clear(t[1][0]) && clear(t[1][1]) && !(355.0 < 2.0 * c.darkThreshold);
    q.rowCropped = y < c.top || c.height - y < c.bottom;
    q.on = q.rowCropped ? q.cropClear : (q.cropClear || q.plainClear);
    q.screenLimit = 2.0 * c.screenClearLevel;
    const double darkLimit = 2.0 * c.darkThreshold;
    // Rounding keeps the order of roots: a square above (t + 1)^2 has a root above t.
    q.aboveGrey = darkLimit < 0.0 ? -1.0 : (darkLimit + 1.0) * (darkLimit + 1.0);
    q.notDark = c.darkThreshold > 5 ? 441.0 : -1.0;
    return q;
}

// Whether every pixel of the quad at x is certainly of a fixed class whose refinement
// the table clears (ScreenQuads); *cropLanes gets the lanes of the crop or key colour
// class, as bits.
inline bool clearQuad(const KeyFrameConstants& c, const ScreenQuads& sq, const StageAPlanes& planes, int x,
                      int* cropLanes) {
    *cropLanes = 0xF;
    if (sq.rowCropped) return sq.cropClear;
    const V crop =
        keyOrCropColumns(c, _mm256_set_pd(x + 3, x + 2, x + 1, x), _mm256_loadu_pd(planes.dist + x));
    V clear = sq.cropClear ? crop : _mm256_setzero_pd();
    if (sq.plainClear) {
        const V fromGrey = _mm256_loadu_pd(planes.c0 + x);
        const V notDark =
            either(gt(fromGrey, splat(sq.notDark)), ge(_mm256_loadu_pd(planes.pg + x), splat(50.0)));
        const V plain = both(both(lt(_mm256_loadu_pd(planes.q + x), splat(sq.screenLimit)), notDark),
                             gt(fromGrey, splat(sq.aboveGrey)));
        clear = either(clear, butNot(plain, crop));
    }
    *cropLanes = _mm256_movemask_pd(crop);
    return all(clear);
}

void keyPixelsAvx2(const KeyFrameConstants& c, const StageAPlanes& planes, int y, uint8_t* outRow) {
    const int quads = c.width / 4 * 4;
    const ScreenQuads screen = screenQuads(c, y);
    int cropLanes;
    for (int x = 0; x < quads; x += 4) {
        if (screen.on && clearQuad(c, screen, planes, x, &cropLanes)) {
            writeOutputLanes(_mm256_loadu_pd(planes.br + x), _mm256_loadu_pd(planes.bg + x),
                             _mm256_loadu_pd(planes.bb + x), c.blueScreen, outRow + x * 4);
            continue;
        }
        const RefinedLanes r = refinedLanes(c, planes, x, y);
        compositeLanes(c, r.m, r.f, _mm256_loadu_pd(planes.br + x), _mm256_loadu_pd(planes.bg + x),
                       _mm256_loadu_pd(planes.bb + x), outRow + x * 4);
    }
    keyPixels(c, planes, y, quads, c.width, true, outRow);
}

void ringPixelsAvx2(const KeyFrameConstants& c, const StageAPlanes& planes, int y, RingPixel* row) {
    const int quads = c.width / 4 * 4;
    const ScreenQuads screen = screenQuads(c, y);
    alignas(32) double a[4], ur[4], ug[4], ub[4];
    int cropLanes;
    for (int x = 0; x < quads; x += 4) {
        if (screen.on && clearQuad(c, screen, planes, x, &cropLanes)) {
            // Every pixel takes its class's refinement from the table.
            for (int i = 0; i < 4; ++i) {
                const int j = x + i;
                const bool crop = (cropLanes >> i & 1) != 0;
                const bool dominant = greenDominant(Rgb{planes.pr[j], planes.pg[j], planes.pb[j]});
                const FixedRefinement& f = c.fixedRefined[crop ? 0 : 1][dominant ? 1 : 0];
                RingPixel& px = row[j];
                px = {f.a,          f.ur,         f.ug,         f.ub,    planes.br[j],
                      planes.bg[j], planes.bb[j], planes.pg[j], dominant};
                px.fixed = crop ? kFixedCropOrKey : kFixedPlainScreen;
            }
            continue;
        }
        const RefinedLanes r = refinedLanes(c, planes, x, y);
        _mm256_store_pd(a, r.m.a);
        _mm256_store_pd(ur, r.m.ur);
        _mm256_store_pd(ug, r.m.ug);
        _mm256_store_pd(ub, r.m.ub);
        const int dominant = _mm256_movemask_pd(r.dominant), table = _mm256_movemask_pd(r.f.use),
                  crop = _mm256_movemask_pd(r.m.fixedCrop);
        for (int i = 0; i < 4; ++i) {
            RingPixel& px = row[x + i];
            px = {a[i],
                  ur[i],
                  ug[i],
                  ub[i],
                  planes.br[x + i],
                  planes.bg[x + i],
                  planes.bb[x + i],
                  planes.pg[x + i],
                  (dominant >> i & 1) != 0};
            px.fixed = (table >> i & 1) == 0 ? kFixedNone
                                             : ((crop >> i & 1) != 0 ? kFixedCropOrKey : kFixedPlainScreen);
        }
    }
    ringPixels(c, planes, y, quads, c.width, true, row);
}

VEXA_AVX2_FUNCTIONS_END
#endif

}  // namespace

void plainKeyRow(const KeyFrameConstants& c, const StageAPlanes& planes, int y, uint8_t* outRow) {
#ifdef VEXA_LANES_AVX2
    if (kernelPath() == KernelPath::Avx2) {
        keyPixelsAvx2(c, planes, y, outRow);
        return;
    }
#endif
    keyPixels(c, planes, y, 0, c.width, false, outRow);
}

void refinedRingRow(const KeyFrameConstants& c, const StageAPlanes& planes, int y, RingPixel* row) {
#ifdef VEXA_LANES_AVX2
    if (kernelPath() == KernelPath::Avx2) {
        ringPixelsAvx2(c, planes, y, row);
        return;
    }
#endif
    ringPixels(c, planes, y, 0, c.width, false, row);
}

StageAMeasures matteRowsMeasures() {
#ifdef VEXA_LANES_AVX2
    if (kernelPath() == KernelPath::Avx2) return StageAMeasures::Squares;
#endif
    // The per-pixel path takes the roots from stage A's vectorised pass.
    return StageAMeasures::Roots;
}
