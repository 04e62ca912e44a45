// The fine smoothing of a row (fineAlpha) and the direct writing of the last two rows.
#include <cmath>
#include <limits>

#include "keying/KernelPath.h"
#include "keying/advancedKeyRows.h"
#include "keying/keyMath.h"
#include "keying/outputLanes.h"
#include "keying/outputPixel.h"
#include "keying/refineStep.h"

namespace {
constexpr double kWeight[kRingRows] = {10.0, 20.0, 50.0, 20.0, 10.0};
}

namespace {

// The scratch of a row: per column a record of the weight, the three weighted colour
// sums and whether they are made yet; then, per column, the opacity all its window rows
// share, or NaN.
constexpr int kColumnRecord = kSmoothingColumnDoubles - 1;

// Per column, over the window's rows top to bottom: the weight and the weighted
// composite. Opaque samples weigh up to six times transparent ones.
void sumColumn(const RingPixel* const window[kRingRows], int j, double* col) {
    double w = 0.0, sr = 0.0, sg = 0.0, sb = 0.0;
    for (int i = 0; i < kRingRows; ++i) {
        if (window[i] == nullptr) continue;
        const RingPixel& s = window[i][j];
        const double wij = (5.0 * s.a + 1.0) * kWeight[i];
        w = w + wij;
        sr = sr + wij * (s.a * s.ur + (1.0 - s.a) * s.br);
        sg = sg + wij * (s.a * s.ug + (1.0 - s.a) * s.bg);
        sb = sb + wij * (s.a * s.ub + (1.0 - s.a) * s.bb);
    }
    col[0] = w;
    col[1] = sr;
    col[2] = sg;
    col[3] = sb;
    col[4] = 1.0;
}

// The output pixel x of the row.
void smoothPixel(const KeyFrameConstants& c, const RingPixel* const window[kRingRows],
                 const double* const opacity[kRingRows], double* sums, const double* shared, int x,
                 uint8_t* outRow) {
    const int width = c.width;
    const RingPixel& p = window[2][x];
    const double a0 = p.a;
    // Columns outside the frame contribute nothing; the window stays centred.
    const int j0 = x - 2 < 0 ? 0 : x - 2;
    const int j1 = x + 2 >= width ? width - 1 : x + 2;
    bool plain = a0 > 0.95;
    if (!plain) {
        // A window of one opacity has a spread of exactly 0.
        bool uniform = true;
        for (int j = j0; j <= j1; ++j) uniform = uniform & (shared[j] == a0);
        if (uniform) {
            plain = true;
        } else {
            double spread = 0.0;
            for (int j = j0; j <= j1; ++j) {
                double dj = 0.0;
                for (int i = 0; i < kRingRows; ++i) {
                    if (opacity[i] != nullptr) dj = dj + std::fabs(opacity[i][j] - a0);
                }
                spread = spread + dj;
            }
            plain = (spread / 5.0) * 5.0 < 0.1;
        }
    }
    double r, g, b;
    if (plain) {
        r = a0 * p.ur + (1.0 - a0) * p.br;
        g = a0 * p.ug + (1.0 - a0) * p.bg;
        b = a0 * p.ub + (1.0 - a0) * p.bb;
    } else {
        double w = 0.0, sr = 0.0, sg = 0.0, sb = 0.0;
        for (int j = j0; j <= j1; ++j) {
            const double k = kWeight[j - x + 2];
            double* col = sums + static_cast<size_t>(j) * kColumnRecord;
            if (col[4] == 0.0) sumColumn(window, j, col);
            w = w + k * col[0];
            sr = sr + k * col[1];
            sg = sg + k * col[2];
            sb = sb + k * col[3];
        }
        const double weight = w / 130.0;
        r = (sr / 130.0) / weight;
        g = (sg / 130.0) / weight;
        b = (sb / 130.0) / weight;
    }
    if (a0 > 0.2 && a0 < 0.9) {
        const double e = edgeLight(a0, p.br, p.bg, p.bb, c.blueScreen);
        r = r + e;
        g = g + e;
        b = b + e;
    }
    writeOutputPixel(r, g, b, c.blueScreen, outRow + x * 4);
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN
using namespace lanes;

// Pixels x ... x + 3 (their windows inside the frame) when all four are plain: opaque,
// or of one opacity over their window. False, with nothing written, otherwise.
bool plainQuadAvx2(const KeyFrameConstants& c, const RingPixel* centre, const double* centreOpacity,
                   const double* shared, int x, uint8_t* outRow) {
    const V a0 = _mm256_loadu_pd(centreOpacity + x);
    V uniform = eq(_mm256_loadu_pd(shared + x - 2), a0);
    for (int k = -1; k <= 2; ++k) uniform = both(uniform, eq(_mm256_loadu_pd(shared + x + k), a0));
    if (!all(either(gt(a0, splat(0.95)), uniform))) return false;
    const RingPixel* p = centre + x;
    auto field = [p](double RingPixel::*f) { return _mm256_setr_pd(p[0].*f, p[1].*f, p[2].*f, p[3].*f); };
    const V br = field(&RingPixel::br), bgp = field(&RingPixel::bg), bb = field(&RingPixel::bb);
    layOverLanes(a0, field(&RingPixel::ur), field(&RingPixel::ug), field(&RingPixel::ub), br, bgp, bb,
                 c.blueScreen, outRow + x * 4);
    return true;
}

VEXA_AVX2_FUNCTIONS_END
#endif

}  // namespace

void smoothRow(const KeyFrameConstants& c, const RingPixel* const window[kRingRows],
               const double* const opacity[kRingRows], double* sums, uint8_t* outRow) {
    const int width = c.width;
    double* shared = sums + static_cast<size_t>(width) * kColumnRecord;
    // Per column: the opacity all its window rows share (the centre row's, where no row
    // differs from it), or NaN; the sums are made only for the columns that a smoothed
    // pixel reads (col[4] marks them).
    // A row outside the frame is compared as the centre row itself: equal to it unless
    // the centre is NaN, when the column shares nothing anyway.
    const double* rows[kRingRows];
    for (int i = 0; i < kRingRows; ++i) rows[i] = opacity[i] != nullptr ? opacity[i] : opacity[2];
    const double *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
    for (int j = 0; j < width; ++j) {
        const double centre = r2[j];
        const bool same = (centre == centre) & (r0[j] == centre) & (r1[j] == centre) & (r3[j] == centre) &
                          (r4[j] == centre);
        shared[j] = same ? centre : std::numeric_limits<double>::quiet_NaN();
        sums[static_cast<size_t>(j) * kColumnRecord + 4] = 0.0;
    }
#ifdef VEXA_LANES_AVX2
    // Four pixels at a time where their windows lie inside the frame and all are plain.
    if (kernelPath() == KernelPath::Avx2) {
        int x = 0;
        while (x < width) {
            if (x >= 2 && x + 6 <= width && plainQuadAvx2(c, window[2], opacity[2], shared, x, outRow)) {
                x += 4;
            } else {
                smoothPixel(c, window, opacity, sums, shared, x, outRow);
                ++x;
            }
        }
        return;
    }
#endif
    for (int x = 0; x < width; ++x) smoothPixel(c, window, opacity, sums, shared, x, outRow);
}

void writeLastRow(const KeyFrameConstants& c, const RingPixel* row, const uint8_t* fgRow,
                  const uint8_t* bgRow, uint8_t* outRow) {
    for (int x = 0; x < c.width; ++x) {
        const RingPixel& p = row[x];
        uint8_t* out = outRow + x * 4;
        const double a = p.a;
        if (a > 0.99) {
            out[1] = fgRow[x * 4 + 1];
            out[2] = fgRow[x * 4 + 2];
            out[3] = fgRow[x * 4 + 3];
        } else if (a < 0.01) {
            out[1] = bgRow[x * 4 + 1];
            out[2] = bgRow[x * 4 + 2];
            out[3] = bgRow[x * 4 + 3];
        } else {
            // Limited to 0 ... 255 rather than letting the byte wrap.
            const uint8_t r = truncToByte(clamp255(a * p.ur + (1.0 - a) * p.br));
            const uint8_t g = truncToByte(clamp255(a * p.ug + (1.0 - a) * p.bg));
            const uint8_t b = truncToByte(clamp255(a * p.ub + (1.0 - a) * p.bb));
            out[1] = r;
            out[2] = c.blueScreen ? b : g;
            out[3] = c.blueScreen ? g : b;
        }
    }
}
