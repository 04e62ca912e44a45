// The fine smoothing of a row (fineAlpha) and the direct writing of the last two rows.
#include <cmath>
#include <limits>

#include "keying/advancedKeyRows.h"
#include "keying/keyMath.h"
#include "keying/outputPixel.h"
#include "keying/refineStep.h"

namespace {
constexpr double kWeight[kRingRows] = {10.0, 20.0, 50.0, 20.0, 10.0};
}

namespace {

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
    col[5] = 1.0;
}

}  // namespace

void smoothRow(const KeyFrameConstants& c, const RingPixel* const window[kRingRows],
               const double* const opacity[kRingRows], double* sums, uint8_t* outRow) {
    const int width = c.width;
    // Per column: the opacity all its window rows share (the centre row's, where no row
    // differs from it), or NaN; the sums are made only for the columns that a smoothed
    // pixel reads (col[5] marks them).
    // A row outside the frame is compared as the centre row itself: equal to it unless
    // the centre is NaN, when the column shares nothing anyway.
    const double* rows[kRingRows];
    for (int i = 0; i < kRingRows; ++i) rows[i] = opacity[i] != nullptr ? opacity[i] : opacity[2];
    const double *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
    for (int j = 0; j < width; ++j) {
        double* col = sums + static_cast<size_t>(j) * kSmoothingColumnDoubles;
        const double centre = r2[j];
        const bool same = (centre == centre) & (r0[j] == centre) & (r1[j] == centre) & (r3[j] == centre) &
                          (r4[j] == centre);
        col[4] = same ? centre : std::numeric_limits<double>::quiet_NaN();
        col[5] = 0.0;
    }
    const RingPixel* centre = window[2];
    for (int x = 0; x < width; ++x) {
        const RingPixel& p = centre[x];
        const double a0 = p.a;
        // Columns outside the frame contribute nothing; the window stays centred.
        const int j0 = x - 2 < 0 ? 0 : x - 2;
        const int j1 = x + 2 >= width ? width - 1 : x + 2;
        bool plain = a0 > 0.95;
        if (!plain) {
            // A window of one opacity has a spread of exactly 0.
            bool uniform = true;
            for (int j = j0; j <= j1; ++j)
                uniform = uniform & (sums[static_cast<size_t>(j) * kSmoothingColumnDoubles + 4] == a0);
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
                double* col = sums + static_cast<size_t>(j) * kSmoothingColumnDoubles;
                if (col[5] == 0.0) sumColumn(window, j, col);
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
