// Stage A of the advanced keyer for one row, as passes over the row's planes: the key
// colour, the prepared foreground and background and the matte step's measures run
// over whole rows (vectorised, in an AVX2 and a portable build), then the matte step's
// data-dependent rest runs per pixel into the ring row. Every pass applies the same
// per-pixel functions as the single-pixel path, so the bytes do not change.
#include <cstdint>

#include "keying/KernelPath.h"
#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/advancedKeyRows.h"
#include "keying/colorPreparation.h"
#include "keying/lanesAvx2.h"
#include "keying/matteStep.h"

namespace {

struct StageARowInput {
    const double *gridR, *gridG, *gridB;
    const int32_t* cells;
    const double* fractions;
    GridPosition py;
    bool keyColour;           // false when the planes already hold this row position's key colour
    StageAMeasures measures;  // None with colorOnly, which needs no matte
    int keyFrom, keyTo;       // the columns that need the key colour and the measures
    const uint8_t* fg;
    const uint8_t* bg;
};

// The kernels' bodies; inlined into both builds below. Plain pointers and copies of
// the settings they read, so that the vectoriser sees no aliasing.
// Columns of one grid cell are contiguous: the corner values are the same along a run.
[[gnu::always_inline]] inline void keyColourPass(const StageARowInput& in, const KeyFrameConstants& c,
                                                 double* __restrict kr, double* __restrict kg,
                                                 double* __restrict kb) {
    const int32_t* __restrict cells = in.cells;
    const double* __restrict fractions = in.fractions;
    const double fy = in.py.f;
    const int last = in.keyTo;
    int x = in.keyFrom;
    while (x < last) {
        const int cell = cells[x];
        int end = x + 1;
        while (end < last && cells[end] == cell) ++end;
        const int i = in.py.i * 20 + cell;
        const GridCorners r0 = gridCorners(in.gridR, i), g0 = gridCorners(in.gridG, i),
                          b0 = gridCorners(in.gridB, i);
        for (int j = x; j < end; ++j) {
            const Rgb k = keyColorAt(r0, g0, b0, fractions[j], fy, c);
            kr[j] = k.r;
            kg[j] = k.g;
            kb[j] = k.b;
        }
        x = end;
    }
}

// The corrected bytes of a row through the table, then the colour balance of the row.
[[gnu::always_inline]] inline void correctedPlanes(const uint8_t* __restrict px,
                                                   const double* __restrict table, int width, double shiftV,
                                                   double shiftU, double* __restrict r, double* __restrict g,
                                                   double* __restrict b) {
    for (int x = 0; x < width; ++x) {
        r[x] = table[px[x * 4 + 1]];
        g[x] = table[px[x * 4 + 2]];
        b[x] = table[px[x * 4 + 3]];
    }
    for (int x = 0; x < width; ++x) {
        const Rgb p = colorBalance(r[x], g[x], b[x], shiftV, shiftU);
        r[x] = clamp255(p.r);
        g[x] = clamp255(p.g);
        b[x] = clamp255(p.b);
    }
}

// On a blue screen the key channel and the other channel are the pixel's own B and G.
[[gnu::always_inline]] inline void ownBlueScreenPlanes(const uint8_t* __restrict px, int width,
                                                       double* __restrict g, double* __restrict b) {
    for (int x = 0; x < width; ++x) {
        g[x] = px[x * 4 + 3];
        b[x] = px[x * 4 + 2];
    }
}

#ifdef VEXA_LANES_AVX2
// As prepareForeground (foreground) or prepareBackground for columns 0 ... width - 1, four
// pixels at a time: the table's values loaded one by one (faster here than a gather),
// then the colour balance and the clamps in lanes.
[[gnu::target("avx2")]] void preparedPlanesAvx2(const uint8_t* px, const KeyFrameConstants& c,
                                                bool foreground, double* r, double* g, double* b) {
    using namespace lanes;
    const double* table = foreground ? c.fgCorrected : c.bgCorrected;
    // A table that gives every byte itself is read as the bytes.
    const bool bytes = foreground ? c.fgCorrectedIsByte : c.bgCorrectedIsByte;
    const V sv = splat(foreground ? c.fgShiftV : c.bgShiftV),
            su = splat(foreground ? c.fgShiftU : c.bgShiftU);
    const bool blueScreen = c.blueScreen;
    const int width = c.width;
    const int quads = width / 4 * 4;
    for (int x = 0; x < quads; x += 4) {
        const uint8_t* p = px + x * 4;
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        RgbLanes corrected;
        if (bytes) {
            corrected = {byteLanes(pixels, 1), byteLanes(pixels, 2), byteLanes(pixels, 3)};
        } else {
            corrected = {_mm256_setr_pd(table[p[1]], table[p[5]], table[p[9]], table[p[13]]),
                         _mm256_setr_pd(table[p[2]], table[p[6]], table[p[10]], table[p[14]]),
                         _mm256_setr_pd(table[p[3]], table[p[7]], table[p[11]], table[p[15]])};
        }
        const RgbLanes balanced = colorBalanceV(corrected.r, corrected.g, corrected.b, sv, su);
        V outR = clamp255v(balanced.r), outG = clamp255v(balanced.g), outB = clamp255v(balanced.b);
        if (blueScreen) {
            outG = byteLanes(pixels, 3);
            outB = byteLanes(pixels, 2);
        }
        if (foreground) {
            outB = pick(gt(outB, splat(255.0)), splat(255.0), outB);
            outG = pick(eq(outG, _mm256_setzero_pd()), splat(1.0), outG);
        }
        _mm256_storeu_pd(r + x, outR);
        _mm256_storeu_pd(g + x, outG);
        _mm256_storeu_pd(b + x, outB);
    }
    for (int x = quads; x < width; ++x) {
        const uint8_t* p = px + x * 4;
        const Rgb q = foreground ? prepareForeground(p, c) : prepareBackground(p, c);
        r[x] = q.r;
        g[x] = q.g;
        b[x] = q.b;
    }
}
#endif

// As prepareForeground and prepareBackground, a row at a time.
template <bool kAvx2>
[[gnu::always_inline]] inline void colourPasses(const StageARowInput& in, const KeyFrameConstants& c,
                                                int width, const StageAPlanes& planes) {
#ifdef VEXA_LANES_AVX2
    if constexpr (kAvx2) {
        preparedPlanesAvx2(in.fg, c, true, planes.pr, planes.pg, planes.pb);
        preparedPlanesAvx2(in.bg, c, false, planes.br, planes.bg, planes.bb);
        return;
    }
#endif
    double* __restrict pr = planes.pr;
    double* __restrict pg = planes.pg;
    double* __restrict pb = planes.pb;
    correctedPlanes(in.fg, c.fgCorrected, width, c.fgShiftV, c.fgShiftU, pr, pg, pb);
    if (c.blueScreen) ownBlueScreenPlanes(in.fg, width, pg, pb);
    for (int x = 0; x < width; ++x) {
        const double b = pb[x], g = pg[x];
        pb[x] = b > 255.0 ? 255.0 : b;
        pg[x] = g == 0.0 ? 1.0 : g;  // the matte step divides by it
    }
    correctedPlanes(in.bg, c.bgCorrected, width, c.bgShiftV, c.bgShiftU, planes.br, planes.bg, planes.bb);
    if (c.blueScreen) ownBlueScreenPlanes(in.bg, width, planes.bg, planes.bb);
}

template <bool kRoots>
[[gnu::always_inline]] inline void measurePass(int from, int to, const double* __restrict kr,
                                               const double* __restrict kg, const double* __restrict kb,
                                               const double* __restrict pr, const double* __restrict pg,
                                               const double* __restrict pb, double* __restrict dist,
                                               double* __restrict q, double* __restrict c0) {
    for (int x = from; x < to; ++x) {
        const SquaredMeasures m = squaredMatteMeasures(Rgb{pr[x], pg[x], pb[x]}, Rgb{kr[x], kg[x], kb[x]});
        if (kRoots) {
            const MatteMeasures rooted = rootedMeasures(m);
            dist[x] = rooted.dist;
            c0[x] = rooted.c0;
        } else {
            dist[x] = m.distSquared;
            c0[x] = m.c0Squared;
        }
        q[x] = m.q;
    }
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN

inline lanes::V sq(lanes::V v) { return lanes::mul(v, v); }

// Q of squaredMatteMeasures, lane by lane, in the same order.
inline lanes::V exactScreenMeasure(lanes::V pr, lanes::V pg, lanes::V pb, lanes::V kr, lanes::V kg,
                                   lanes::V kb) {
    using namespace lanes;
    const V dr = divisor(kr), dg = divisor(kg), db = divisor(kb);
    V t = dvd(pg, dg);
    const V s1 =
        _mm256_sqrt_pd(add(sq(sub(pb, mul(t, kb))), add(sq(sub(pr, mul(t, kr))), sq(sub(pg, mul(kg, t))))));
    t = dvd(pr, dr);
    const V s2 =
        _mm256_sqrt_pd(add(sq(sub(pb, mul(t, kb))), add(sq(sub(pg, mul(t, kg))), sq(sub(pr, mul(kr, t))))));
    t = dvd(pb, db);
    const V s3 =
        _mm256_sqrt_pd(add(add(sq(sub(pr, mul(t, kr))), sq(sub(pg, mul(t, kg)))), sq(sub(pb, mul(kb, t)))));
    const V d = add(dvd(mul(s3, kb), dg), add(dvd(mul(kr, s2), dg), s1));
    const V excess = sub(pg, pick(gt(pr, pb), pr, pb));
    return sub(d, dvd(mul(excess, d), splat(255.0)));
}

// The measures with dist and c0 squared for columns from ... to - 1. Only the screen
// test of the matte step reads Q (Q < 2 x screenClearLevel); where a bound shows that
// test to hold for all four pixels of a quad, Q is stored as 0, which passes it alike,
// and elsewhere it is computed exactly.
//
// The bound. For a key colour K of channels in [1, 1024] and a prepared pixel P in
// [0, 255] (Pg >= 1), the scaled distances are Kg s1 = |Kg P - Pg K| = sqrt(X^2 + Y^2),
// Kr s2 = sqrt(Y^2 + Z^2) and Kb s3 = sqrt(Z^2 + X^2), with X = Kg Pb - Pg Kb,
// Y = Kg Pr - Pg Kr and Z = Kr Pb - Pr Kb. So Kg D is the sum of those three roots, at
// most sqrt(6 (X^2 + Y^2 + Z^2)) (Cauchy-Schwarz), and Q = D L / 255 with
// L = 255 - m >= 0 (m = Pg - max(Pr, Pb) <= 255). Hence
//     6 (X^2 + Y^2 + Z^2) L^2 < (T x 255 x Kg)^2   implies   Q < T.
// Rounding: in that range every term of the exact computation is below 2^31 and every
// difference's error below 2^-21, so the computed Q is within 10^-5 of the real one;
// the bound's own terms are products of at most four factors below 2^18, which moves
// its verdict by less than 10^-6 in Q. T = 2 x screenClearLevel - 0.001 leaves a
// margin of a hundred times that, so a quad that passes has every computed Q below
// 2 x screenClearLevel.
void squaredMeasuresAvx2(int from, int to, double screenLimit, const StageAPlanes& planes) {
    using namespace lanes;
    const double bound = screenLimit - 0.001;
    const bool boundUsable = bound > 0.0;
    const V low = splat(1.0), high = splat(1024.0), rhsScale = splat(bound * 255.0),
            zero = _mm256_setzero_pd();
    int x = from;
    for (; x + 4 <= to; x += 4) {
        const V pr = _mm256_loadu_pd(planes.pr + x), pg = _mm256_loadu_pd(planes.pg + x),
                pb = _mm256_loadu_pd(planes.pb + x);
        const V kr = _mm256_loadu_pd(planes.kr + x), kg = _mm256_loadu_pd(planes.kg + x),
                kb = _mm256_loadu_pd(planes.kb + x);
        _mm256_storeu_pd(planes.dist + x, add(sq(sub(pb, kb)), add(sq(sub(pg, kg)), sq(sub(pr, kr)))));
        _mm256_storeu_pd(planes.c0 + x, add(sq(sub(pg, pb)), sq(sub(pr, pg))));
        bool screen = false;
        if (boundUsable) {
            const V inRange = both(both(both(ge(kr, low), le(kr, high)), both(ge(kg, low), le(kg, high))),
                                   both(ge(kb, low), le(kb, high)));
            const V bx = sub(mul(kg, pb), mul(pg, kb)), by = sub(mul(kg, pr), mul(pg, kr)),
                    bz = sub(mul(kr, pb), mul(pr, kb));
            const V level = add(sub(splat(255.0), pg), pick(gt(pr, pb), pr, pb));  // 255 - m
            const V lhs = mul(mul(splat(6.0), add(add(sq(bx), sq(by)), sq(bz))), sq(level));
            screen = all(both(inRange, lt(lhs, sq(mul(rhsScale, kg)))));
        }
        _mm256_storeu_pd(planes.q + x, screen ? zero : exactScreenMeasure(pr, pg, pb, kr, kg, kb));
    }
    for (; x < to; ++x) {
        const SquaredMeasures m = squaredMatteMeasures(Rgb{planes.pr[x], planes.pg[x], planes.pb[x]},
                                                       Rgb{planes.kr[x], planes.kg[x], planes.kb[x]});
        planes.dist[x] = m.distSquared;
        planes.q[x] = m.q;
        planes.c0[x] = m.c0Squared;
    }
}

VEXA_AVX2_FUNCTIONS_END
#endif

template <bool kAvx2>
[[gnu::always_inline]] inline void stageAPassesBody(const StageARowInput& in, const KeyFrameConstants& c,
                                                    const StageAPlanes& planes) {
    const int width = c.width;
    if (in.keyColour) keyColourPass(in, c, planes.kr, planes.kg, planes.kb);
    colourPasses<kAvx2>(in, c, width, planes);
    if (in.measures == StageAMeasures::Roots) {
        measurePass<true>(in.keyFrom, in.keyTo, planes.kr, planes.kg, planes.kb, planes.pr, planes.pg,
                          planes.pb, planes.dist, planes.q, planes.c0);
    } else if (in.measures == StageAMeasures::Squares) {
#ifdef VEXA_LANES_AVX2
        if constexpr (kAvx2) {
            squaredMeasuresAvx2(in.keyFrom, in.keyTo, 2.0 * c.screenClearLevel, planes);
            return;
        }
#endif
        measurePass<false>(in.keyFrom, in.keyTo, planes.kr, planes.kg, planes.kb, planes.pr, planes.pg,
                           planes.pb, planes.dist, planes.q, planes.c0);
    }
}

[[gnu::target("avx2")]] void stageAPassesAvx2(const StageARowInput& in, const KeyFrameConstants& c,
                                              const StageAPlanes& planes) {
    stageAPassesBody<true>(in, c, planes);
}

void stageAPassesPortable(const StageARowInput& in, const KeyFrameConstants& c, const StageAPlanes& planes) {
    stageAPassesBody<false>(in, c, planes);
}

}  // namespace

StageAPlanes stageARow(const KeyState& s, const KeyFrameConstants& c, KeyWorkspace& ws, int y,
                       const uint8_t* fg, StageAMeasures measures, bool skipCrop) {
    const size_t stride = static_cast<size_t>(c.width) * 4;
    const GridPosition py = gridPosition(y, c.height);
    const StageAPlanes planes = ws.stageAPlanes();
    // The crop margins' pixels are all of the crop class, whatever their key colour and
    // measures (x < left, W - x < right, y < top or H - y < bottom).
    int keyFrom = 0, keyTo = c.width;
    if (skipCrop) {
        if (y < c.top || c.height - y < c.bottom) {
            keyTo = 0;
        } else {
            keyFrom = static_cast<int>(c.left < 0 ? 0 : (c.left > c.width ? c.width : c.left));
            const int64_t end = int64_t{c.width} - c.right + 1;  // past the last kept column
            keyTo = static_cast<int>(end < keyFrom ? keyFrom : (end > c.width ? c.width : end));
        }
    }
    StageARowInput in{s.keyGridR,
                      s.keyGridG,
                      s.keyGridB,
                      ws.columnCells.data(),
                      ws.columnFractions.data(),
                      py,
                      !(ws.keyRowCell == py.i && ws.keyRowFraction == py.f),
                      c.colorOnly ? StageAMeasures::None : measures,
                      keyFrom,
                      keyTo,
                      fg,
                      s.bgPixels + y * stride};
    if (kernelPath() == KernelPath::Avx2)
        stageAPassesAvx2(in, c, planes);
    else
        stageAPassesPortable(in, c, planes);
    // A row whose margins hold no key colour leaves the next row of its grid position to
    // make its own; the kept columns are the same in every row that keys any.
    ws.keyRowCell = keyTo > keyFrom ? py.i : -1;
    ws.keyRowFraction = py.f;
    return planes;
}

void prepareRow(const KeyState& s, const KeyFrameConstants& c, KeyWorkspace& ws, int y, const uint8_t* fg,
                RingPixel* row) {
    // The diagnostic view shows every pixel against its key colour, the crop too.
    const StageAPlanes planes = stageARow(s, c, ws, y, fg, StageAMeasures::Roots, false);
    for (int x = 0; x < c.width; ++x) {
        const Rgb p{planes.pr[x], planes.pg[x], planes.pb[x]};
        RingPixel& px = row[x];
        px.pg = p.g;
        px.greenDominant = greenDominant(p);
        px.br = planes.br[x];
        px.bg = planes.bg[x];
        px.bb = planes.bb[x];
        if (c.colorOnly) {
            px.a = 255.0;
            px.ur = p.r;
            px.ug = p.g;
            px.ub = p.b;
            px.fixed = kFixedNone;
        } else {
            const Rgb k{planes.kr[x], planes.kg[x], planes.kb[x]};
            const MatteResult m =
                matteStepMeasured(p, k, MatteMeasures{planes.dist[x], planes.q[x], planes.c0[x]}, x, y, c);
            px.a = m.a;
            px.ur = m.ur;
            px.ug = m.ug;
            px.ub = m.ub;
            px.fixed = m.fixed;
        }
    }
}
