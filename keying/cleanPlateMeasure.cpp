// The clean plate's measurement: the cells' tallies, the robust surface and the
// steadying from frame to frame.
#include "keying/cleanPlateMeasure.h"

#include <algorithm>
#include <cmath>

namespace {

// The screen colour a job assumes before it has seen any screen, in key space.
constexpr float kStartR = 80.0f, kStartK = 140.0f, kStartO = 45.0f;
// A cell's screen pixels: a key difference of at least this share of the screen's.
constexpr double kScreenShare = 0.55;
// Blend of a frame's plate into the plate before: cells seen this frame, cells filled in.
constexpr float kSeenBlend = 0.5f, kFilledBlend = 0.2f;
// The range of brightness, against the surface, of a cell still taken for screen.
constexpr double kDarkest = 0.78, kBrightest = 1.35;

constexpr int kTerms = 6;  // 1, u, v, u^2, uv, v^2

struct CellColour {
    double r = 0, k = 0, o = 0;
    double weight = 0;  // 0: no screen measured in the cell
};

void basis(double u, double v, double* t) {
    t[0] = 1.0;
    t[1] = u;
    t[2] = v;
    t[3] = u * u;
    t[4] = u * v;
    t[5] = v * v;
}

// Solves the n x n system a x = b in place (Gaussian elimination, partial pivoting);
// false when it is singular.
bool solve(double a[kTerms][kTerms], double b[3][kTerms], int n, double x[3][kTerms]) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        if (std::fabs(a[pivot][col]) < 1e-12) return false;
        if (pivot != col) {
            for (int j = 0; j < n; ++j) std::swap(a[col][j], a[pivot][j]);
            for (int c = 0; c < 3; ++c) std::swap(b[c][col], b[c][pivot]);
        }
        for (int row = col + 1; row < n; ++row) {
            const double f = a[row][col] / a[col][col];
            for (int j = col; j < n; ++j) a[row][j] -= f * a[col][j];
            for (int c = 0; c < 3; ++c) b[c][row] -= f * b[c][col];
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int row = n - 1; row >= 0; --row) {
            double s = b[c][row];
            for (int j = row + 1; j < n; ++j) s -= a[row][j] * x[c][j];
            x[c][row] = s / a[row][row];
        }
    }
    return true;
}

// The weighted least-squares surface of the accepted cells, with as many terms as they
// support; fit[c] receives the surface at every cell centre.
void fitSurface(const std::vector<CellColour>& colours, const std::vector<uint8_t>& accepted,
                const std::vector<double>& us, const std::vector<double>& vs, std::vector<double> fit[3]) {
    const size_t cells = colours.size();
    int used = 0;
    for (size_t i = 0; i < cells; ++i) used += accepted[i];
    const int n = used >= 12 ? 6 : (used >= 4 ? 3 : 1);
    double a[kTerms][kTerms] = {}, b[3][kTerms] = {}, x[3][kTerms] = {};
    for (size_t i = 0; i < cells; ++i) {
        if (!accepted[i]) continue;
        double t[kTerms];
        basis(us[i], vs[i], t);
        const double w = colours[i].weight;
        for (int p = 0; p < n; ++p) {
            for (int q = 0; q < n; ++q) a[p][q] += w * t[p] * t[q];
            b[0][p] += w * t[p] * colours[i].r;
            b[1][p] += w * t[p] * colours[i].k;
            b[2][p] += w * t[p] * colours[i].o;
        }
    }
    // A touch of ridge keeps a fit over cells on one line from blowing up.
    for (int p = 1; p < n; ++p) a[p][p] += 1e-6 * a[0][0];
    if (!solve(a, b, n, x)) {
        // Not enough spread for the surface: the mean colour.
        double s[3] = {}, w = 0;
        for (size_t i = 0; i < cells; ++i) {
            if (!accepted[i]) continue;
            s[0] += colours[i].weight * colours[i].r;
            s[1] += colours[i].weight * colours[i].k;
            s[2] += colours[i].weight * colours[i].o;
            w += colours[i].weight;
        }
        for (int c = 0; c < 3; ++c) {
            for (int p = 0; p < kTerms; ++p) x[c][p] = 0;
            x[c][0] = w > 0 ? s[c] / w : 0;
        }
    }
    for (int c = 0; c < 3; ++c) {
        fit[c].assign(cells, 0.0);
        for (size_t i = 0; i < cells; ++i) {
            double t[kTerms];
            basis(us[i], vs[i], t);
            double v = 0;
            for (int p = 0; p < n; ++p) v += x[c][p] * t[p];
            fit[c][i] = v;
        }
    }
}

// The weighted median of values (weights > 0).
double weightedMedian(std::vector<std::pair<double, double>>& valueWeight) {
    if (valueWeight.empty()) return 0.0;
    std::sort(valueWeight.begin(), valueWeight.end());
    double total = 0;
    for (const auto& p : valueWeight) total += p.second;
    double run = 0;
    for (const auto& p : valueWeight) {
        run += p.second;
        if (run >= 0.5 * total) return p.first;
    }
    return valueWeight.back().first;
}


}  // namespace

PlateCells plateCellsFor(int width, int height) {
    PlateCells c;
    c.width = width;
    c.height = height;
    const int longer = std::max(width, height);
    const int side = std::max(8, longer / 32);
    c.nx = std::clamp((width + side / 2) / side, 1, 64);
    c.ny = std::clamp((height + side / 2) / side, 1, 64);
    return c;
}

void tallyPlateCells(const uint8_t* fg, const PlateCells& cells, bool blueScreen, int cy0, int cy1,
                     CellTally* tallies) {
    const int keyAt = blueScreen ? 3 : 2, otherAt = blueScreen ? 2 : 3;
    const size_t stride = static_cast<size_t>(cells.width) * 4;
    for (int cy = cy0; cy < cy1; ++cy) {
        CellTally* rowTallies = tallies + static_cast<size_t>(cy) * cells.nx;
        for (int cx = 0; cx < cells.nx; ++cx) rowTallies[cx] = CellTally{};
        // Every other row (by its number in the frame) is plenty for a cell's colour.
        int y = cells.y0(cy);
        y += y & 1;
        for (; y < cells.y0(cy + 1); y += 2) {
            const uint8_t* row = fg + static_cast<size_t>(y) * stride;
            for (int cx = 0; cx < cells.nx; ++cx) {
                CellTally& t = rowTallies[cx];
                const int end = cells.x0(cx + 1);
                t.sampled += end - cells.x0(cx);
                for (int x = cells.x0(cx); x < end; ++x) {
                    const uint8_t* px = row + static_cast<size_t>(x) * 4;
                    const int r = px[1], k = px[keyAt], o = px[otherAt];
                    const int d = k - std::max(r, o);
                    if (d <= 0) continue;
                    const int bin = d >> 3;
                    ++t.count[bin];
                    t.sumR[bin] += r;
                    t.sumK[bin] += k;
                    t.sumO[bin] += o;
                }
            }
        }
    }
}

void fitCleanPlate(const std::vector<CellTally>& tallies, const PlateCells& cells, CleanPlate& plate) {
    const size_t n = static_cast<size_t>(cells.nx) * cells.ny;
    const bool carried = plate.valid && plate.cells.nx == cells.nx && plate.cells.ny == cells.ny &&
                         plate.cells.width == cells.width && plate.cells.height == cells.height;

    // The screen's key difference: the most common one of the frame, among the clearly
    // keyed (24 and above).
    int64_t global[kScreenBins] = {};
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < kScreenBins; ++b) global[b] += tallies[i].count[b];
    int mode = -1;
    int64_t best = 0;
    for (int b = 3; b < kScreenBins; ++b) {
        const int64_t c = global[b - 1] + global[b] + (b + 1 < kScreenBins ? global[b + 1] : 0);
        if (c > best) {
            best = c;
            mode = b;
        }
    }
    if (mode < 0) {
        // No screen in this frame: the plate of the frames before stays, or the start.
        if (!carried) {
            plate.cells = cells;
            plate.r.assign(n, kStartR);
            plate.k.assign(n, kStartK);
            plate.o.assign(n, kStartO);
            plate.screenDifference = kStartK - kStartR;
            plate.valid = true;
        }
        return;
    }
    double weighted = 0, counted = 0;
    for (int b = mode - 1; b <= mode + 1 && b < kScreenBins; ++b) {
        weighted += static_cast<double>(global[b]) * (b * 8 + 4);
        counted += static_cast<double>(global[b]);
    }
    const double screenDifference = weighted / counted;
    const int firstBin = static_cast<int>(kScreenShare * screenDifference) >> 3;

    // Every cell's screen colour: the pixels around its own most common key difference.
    std::vector<CellColour> colours(n);
    std::vector<double> us(n), vs(n);
    for (int cy = 0; cy < cells.ny; ++cy) {
        for (int cx = 0; cx < cells.nx; ++cx) {
            const size_t i = static_cast<size_t>(cy) * cells.nx + cx;
            us[i] = cells.width > 1 ? 2.0 * cells.centreX(cx) / (cells.width - 1) - 1.0 : 0.0;
            vs[i] = cells.height > 1 ? 2.0 * cells.centreY(cy) / (cells.height - 1) - 1.0 : 0.0;
            const CellTally& t = tallies[i];
            int64_t screen = 0;
            int cellMode = firstBin;
            for (int b = firstBin; b < kScreenBins; ++b) {
                screen += t.count[b];
                if (t.count[b] > t.count[cellMode]) cellMode = b;
            }
            if (screen < 3 || screen * 10 < t.sampled) continue;
            int64_t sr = 0, sk = 0, so = 0, c = 0;
            for (int b = std::max(firstBin, cellMode - 2); b <= cellMode + 2 && b < kScreenBins; ++b) {
                sr += t.sumR[b];
                sk += t.sumK[b];
                so += t.sumO[b];
                c += t.count[b];
            }
            CellColour& cc = colours[i];
            cc.r = static_cast<double>(sr) / c;
            cc.k = static_cast<double>(sk) / c;
            cc.o = static_cast<double>(so) / c;
            cc.weight = static_cast<double>(c);
        }
    }

    // The surface, refitted with the cells far off it left out.
    std::vector<uint8_t> measured(n), accepted(n);
    size_t measuredCount = 0;
    for (size_t i = 0; i < n; ++i) {
        measured[i] = accepted[i] = colours[i].weight > 0 ? 1 : 0;
        measuredCount += measured[i];
    }
    if (measuredCount == 0) {
        if (!carried) {
            plate.cells = cells;
            plate.r.assign(n, kStartR);
            plate.k.assign(n, kStartK);
            plate.o.assign(n, kStartO);
            plate.screenDifference = static_cast<float>(screenDifference);
            plate.valid = true;
        }
        return;
    }
    // The surface, refitted with the cells far off it left out. Light varies over a
    // screen by a factor (a gradient, a hot or a dark spot of a fifth or so); a veil over
    // a dark subject darkens it by its whole opacity, a tinted one turns its hue.
    std::vector<double> fit[3];
    auto brightness = [&](size_t i) {
        const double ff = fit[0][i] * fit[0][i] + fit[1][i] * fit[1][i] + fit[2][i] * fit[2][i];
        const double cf = colours[i].r * fit[0][i] + colours[i].k * fit[1][i] + colours[i].o * fit[2][i];
        return ff > 0 ? cf / ff : 0.0;
    };
    auto hueOff = [&](size_t i, double b) {
        return std::fabs(colours[i].r - b * fit[0][i]) + std::fabs(colours[i].k - b * fit[1][i]) +
               std::fabs(colours[i].o - b * fit[2][i]);
    };
    for (int round = 0; round < 4; ++round) {
        fitSurface(colours, accepted, us, vs, fit);
        std::vector<std::pair<double, double>> offs;
        for (size_t i = 0; i < n; ++i)
            if (accepted[i]) offs.emplace_back(hueOff(i, brightness(i)), colours[i].weight);
        const double limit = std::max(3.0 * weightedMedian(offs), 8.0);
        for (size_t i = 0; i < n; ++i) {
            if (!measured[i]) continue;
            const double b = brightness(i);
            accepted[i] = b >= kDarkest && b <= kBrightest && hueOff(i, b) <= limit;
        }
    }

    // The accepted cells' departures from the surface (a hot spot), smoothed and spread
    // into the cells around them.
    std::vector<double> resid[3];
    for (int c = 0; c < 3; ++c) {
        resid[c].assign(n, 0.0);
        for (size_t i = 0; i < n; ++i) {
            if (!accepted[i]) continue;
            const double v = c == 0 ? colours[i].r : (c == 1 ? colours[i].k : colours[i].o);
            resid[c][i] = v - fit[c][i];
        }
    }
    const std::vector<uint8_t>& agrees = accepted;
    std::vector<float> frame[3];
    std::vector<uint8_t> seen(n, 0);
    for (int c = 0; c < 3; ++c) frame[c].assign(n, 0.0f);
    for (int cy = 0; cy < cells.ny; ++cy) {
        for (int cx = 0; cx < cells.nx; ++cx) {
            const size_t i = static_cast<size_t>(cy) * cells.nx + cx;
            double sum[3] = {}, w = 0;
            for (int ny = std::max(0, cy - 2); ny <= std::min(cells.ny - 1, cy + 2); ++ny) {
                for (int nx = std::max(0, cx - 2); nx <= std::min(cells.nx - 1, cx + 2); ++nx) {
                    const size_t j = static_cast<size_t>(ny) * cells.nx + nx;
                    if (!agrees[j]) continue;
                    const double d2 = double(nx - cx) * (nx - cx) + double(ny - cy) * (ny - cy);
                    const double g = std::exp(-0.5 * d2);
                    for (int c = 0; c < 3; ++c) sum[c] += g * resid[c][j];
                    w += g;
                }
            }
            // Far from any agreeing cell the surface alone.
            const double fade = w / (w + 0.25);
            for (int c = 0; c < 3; ++c) {
                const double v = fit[c][i] + (w > 0 ? fade * sum[c] / w : 0.0);
                frame[c][i] = static_cast<float>(std::clamp(v, 0.0, 255.0));
            }
            seen[i] = agrees[i];
        }
    }

    if (!carried) {
        plate.cells = cells;
        plate.r = frame[0];
        plate.k = frame[1];
        plate.o = frame[2];
        plate.screenDifference = static_cast<float>(screenDifference);
        plate.valid = true;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const float beta = seen[i] ? kSeenBlend : kFilledBlend;
        plate.r[i] += beta * (frame[0][i] - plate.r[i]);
        plate.k[i] += beta * (frame[1][i] - plate.k[i]);
        plate.o[i] += beta * (frame[2][i] - plate.o[i]);
    }
    plate.screenDifference += kSeenBlend * (static_cast<float>(screenDifference) - plate.screenDifference);
}
