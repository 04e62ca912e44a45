// The clean-plate keyer's frame: the plate measured when due, the clip levels from the
// frame's own opacity measures over the screen, then every row keyed. Each pass splits
// the frame between the key workers; their tallies are whole numbers or are made within
// a block, so the sums and the bytes do not depend on the split.
#include "keying/cleanPlateKey.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "input/myMovie.h"
#include "keying/KeyWorkers.h"
#include "keying/chromaFootprint.h"
#include "keying/cleanPlateGuide.h"
#include "keying/cleanPlateLines.h"
#include "keying/cleanPlateMeasure.h"
#include "keying/cleanPlateRows.h"
#include "keying/cleanPlateSteady.h"
#include "toolbox/debugLog.h"

namespace {

// A stripe is worth a worker from about this many pixels on.
constexpr int64_t kMinPixelsPerStripe = 16384;

// The frame's statistics: the opacity measure of every fourth row, in bins of 1/1024
// over -0.5 ... 0.5 (the screen's side of the measure).
constexpr int kMeasureBins = 1024;
constexpr int kMeasureRowStep = 4;
using MeasureHistogram = std::array<int32_t, kMeasureBins>;
struct ScreenHistograms {
    MeasureHistogram lead{}, bound{};
};

// Clip levels: the screen's noise cleared (median + kLowSpreads robust deviations), an
// opaque subject reached kHighMargin below a pixel with no screen lead at all, so that
// olive, teal and green-grey subjects stay opaque (measured on the tuning plates: a
// margin of 0.25 gave 1.5 to 3 dB more on opaque pixels than 0.08, for about 1 dB less
// at the edges; 4.5 spreads rather than 3 flicker a little less on the screen).
constexpr float kLowSpreads = 4.5f, kHighSpreads = 2.0f, kHighMargin = 0.25f;
constexpr float kUnmixFloor = 0.8f;
constexpr float kLevelsBlend = 0.3f;  // steadying of the levels from frame to frame

// The median and the robust spread (1.4826 x the median absolute deviation) of the
// histogram; false when it holds too few measures to say.
bool histogramLevels(const MeasureHistogram& h, float& median, float& spread) {
    int64_t total = 0;
    for (int32_t v : h) total += v;
    if (total < 16) return false;
    auto valueOf = [](double bin) { return static_cast<float>((bin + 0.5) / kMeasureBins - 0.5); };
    int64_t run = 0;
    int mid = 0;
    for (; mid < kMeasureBins; ++mid) {
        run += h[static_cast<size_t>(mid)];
        if (2 * run >= total) break;
    }
    // Deviations from the median bin, counted outwards until half the measures are in.
    run = h[static_cast<size_t>(mid)];
    int d = 0;
    while (2 * run < total && d < kMeasureBins) {
        ++d;
        if (mid - d >= 0) run += h[static_cast<size_t>(mid - d)];
        if (mid + d < kMeasureBins) run += h[static_cast<size_t>(mid + d)];
    }
    median = valueOf(mid);
    spread = 1.4826f * static_cast<float>(d) / kMeasureBins;
    return true;
}

// A measure's median and spread over the screen, steadied from frame to frame.
struct ScreenLevels {
    float median = 0.0f, spread = 0.03f;
    bool known = false;
    void update(const MeasureHistogram& h) {
        float m = 0.0f, d = 0.0f;
        if (!histogramLevels(h, m, d)) return;
        if (known) {
            median += kLevelsBlend * (m - median);
            spread += kLevelsBlend * (d - spread);
        } else {
            median = m;
            spread = d;
            known = true;
        }
    }
};

struct PlateKeyState {
    CleanPlate plate;
    int width = 0, height = 0;
    bool blueScreen = false;
    ScreenLevels lead, bound;
    std::vector<CellTally> tallies;
    std::vector<ScreenHistograms> histograms;  // one per stripe
    std::vector<std::vector<float>> scratch;   // one per stripe: the plate row, measures, opacities
    std::vector<float> spreadAcross, spread;   // a blue screen's opacities spread across, then down
    std::vector<float> alpha, guided;          // the frame's opacities; the luma guide's refitted blocks
    std::vector<uint8_t> refitted;             // by block: refitted by the guide
    std::vector<OpacityBlock> blocks, guidedBlocks;  // the opacities' tallies before and after the guide
    std::vector<uint8_t> inside;
    InsideSearch insideSearch;
    LineJoin lineJoin;
    std::vector<LineBlock> lineBlocks, lines, previousLines;
    std::vector<float> grainScratch;  // the blocks' distances from their lines, for the grain
    std::vector<std::vector<LineCandidates>> candidates;  // one per stripe: a block row's
    std::vector<uint8_t> previous;  // the frame before's steadied foreground
    std::vector<uint8_t> still;     // by pixel: its colour stood still since the frame before
    std::vector<float> previousAlpha;  // the frame before's steadied opacities
    bool hasPrevious = false;
};

// One per thread that keys: a job and a host's preview may key at once on two threads,
// each carrying its own plate from frame to frame.
PlateKeyState& plateKeyState() {
    static thread_local PlateKeyState state;
    return state;
}

// Brightness and contrast (the advanced keyer's correctValue: around 126, gain a whole
// percent) then the colour balance (its colorBalance), as one affine change in key space.
PlateColourChange colourChange(int32_t brightness, int32_t contrast, int32_t colorShift, bool blueScreen) {
    PlateColourChange t;
    if (brightness == 100 && contrast == 100 && colorShift == 100) return t;
    t.identity = false;
    const double offset = static_cast<double>(int64_t{brightness} - 100);
    const double gain = static_cast<double>((int64_t{brightness} - 100) / 4 + contrast) / 100.0;
    const double shift = (offset - 126.0) * gain + 126.0;  // correctValue(v) = gain * v + shift
    double m[3][3] = {{gain, 0, 0}, {0, gain, 0}, {0, 0, gain}};
    double c[3] = {shift, shift, shift};
    if (colorShift != 100) {
        // colorBalance: Y, V and U of the colour, the shifts added to V and U, back to RGB.
        const double shiftV = static_cast<double>(int64_t{colorShift} - 100) / 3.0, shiftU = -0.5 * shiftV;
        const double toYvu[3][3] = {{0.299, 0.587, 0.114}, {0.615, -0.515, -0.1}, {-0.147, -0.289, 0.437}};
        const double toRgb[3][3] = {{1.0, 1.14, 0.0}, {1.0, -0.581, -0.394}, {1.0, 0.0, 2.028}};
        double balance[3][3], offsetRgb[3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                balance[i][j] = 0;
                for (int n = 0; n < 3; ++n) balance[i][j] += toRgb[i][n] * toYvu[n][j];
            }
            offsetRgb[i] = toRgb[i][1] * shiftV + toRgb[i][2] * shiftU;
        }
        double bm[3][3], bc[3];
        for (int i = 0; i < 3; ++i) {
            bc[i] = offsetRgb[i];
            for (int j = 0; j < 3; ++j) {
                bm[i][j] = balance[i][j] * gain;
                bc[i] += balance[i][j] * shift;
            }
        }
        for (int i = 0; i < 3; ++i) {
            c[i] = bc[i];
            for (int j = 0; j < 3; ++j) m[i][j] = bm[i][j];
        }
    }
    // Key space: (R, K, O) is (R, B, G) on a blue screen.
    const int at[3] = {0, blueScreen ? 2 : 1, blueScreen ? 1 : 2};
    for (int i = 0; i < 3; ++i) {
        t.t[i] = static_cast<float>(c[at[i]]);
        for (int j = 0; j < 3; ++j) t.m[i][j] = static_cast<float>(m[at[i]][at[j]]);
    }
    return t;
}

CleanPlateConstants frameConstants(const KeySettings& k, const CleanPlate& plate, int width, int height) {
    CleanPlateConstants c;
    c.width = width;
    c.height = height;
    c.blueScreen = k.blueScreen != 0;
    c.showMatte = k.showMatte != 0;
    c.colorOnly = k.colorOnly != 0;
    c.left = (static_cast<int64_t>(k.cropLeft) * width) / 100;
    c.right = (static_cast<int64_t>(k.cropRight) * width) / 100;
    c.top = (static_cast<int64_t>(k.cropTop) * height) / 100;
    c.bottom = (static_cast<int64_t>(k.cropBottom) * height) / 100;
    // spillLevel 0 leaves the spill, 25 (the host's default) and above limits the key
    // channel to max(R, O) fully, in between in proportion.
    c.spill = static_cast<float>(std::clamp(static_cast<double>(k.spillLevel) / 25.0, 0.0, 1.0));
    c.screenFloor = std::max(8.0f, 0.25f * plate.screenDifference);
    if (c.blueScreen) std::swap(c.lumaK, c.lumaO);
    c.fgChange = colourChange(k.fgBrightness, k.fgContrast, k.fgColorShift, c.blueScreen);
    c.bgChange = colourChange(k.bgBrightness, k.bgContrast, k.bgColorShift, c.blueScreen);
    placePlateColumns(plate.cells, c);
    return c;
}

}  // namespace

void cleanPlateKey(uint8_t* fg, const uint8_t* bg, int width, int height, const KeySettings& settings,
                   int64_t frameNumber) {
    if (width <= 0 || height <= 0) return;
    if (fg == nullptr || bg == nullptr) {
        debugLog("*** cleanPlateKey: no picture to key");
        return;
    }
    // One copy per frame: the host may change its record while the frame is keyed.
    const KeySettings k = settings;
    PlateKeyState& s = plateKeyState();
    const bool blue = k.blueScreen != 0;
    if (frameNumber <= 1 || width != s.width || height != s.height || blue != s.blueScreen) {
        s.plate = CleanPlate{};
        s.lead = ScreenLevels{};
        s.bound = ScreenLevels{};
        s.width = width;
        s.height = height;
        s.blueScreen = blue;
        s.hasPrevious = false;
        s.previousLines.clear();
    }
    // The foreground steadied against the frame before, then kept for the next: in a pass
    // of its own on a frame that measures the plate, which reads the steadied frame,
    // else row by row in the pass of the frame's statistics below.
    const int64_t interval = k.analysisInterval < 1 ? 1 : k.analysisInterval;
    const bool due = !s.plate.valid || (static_cast<__int128>(frameNumber) - 1) % interval == 0;
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    auto steadyRows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            steadyRow(fg + at, s.previous.data() + at, s.still.data() + at / 4, width);
        }
    };
    bool steadyWithStatistics = false;
    const bool steadyOpacity = s.hasPrevious;
    if (!s.hasPrevious) {
        s.previous.assign(fg, fg + frameBytes);
        s.still.resize(frameBytes / 4);
        s.hasPrevious = true;
    } else if (due) {
        forEachStripe(width, height, kMinPixelsPerStripe,
                      [&](int y0, int y1, int, KeyWorkspace&) { steadyRows(y0, y1); });
    } else {
        steadyWithStatistics = true;
    }
    if (due) {
        const PlateCells cells = plateCellsFor(width, height);
        s.tallies.assign(static_cast<size_t>(cells.nx) * cells.ny, CellTally{});
        const int64_t cellRowPixels = static_cast<int64_t>(width) * std::max(1, height / cells.ny);
        forEachStripe(static_cast<int>(std::min<int64_t>(cellRowPixels, INT32_MAX)), cells.ny, kMinPixelsPerStripe,
                      [&](int cy0, int cy1, int, KeyWorkspace&) {
                          tallyPlateCells(fg, cells, blue, cy0, cy1, s.tallies.data());
                      });
        fitCleanPlate(s.tallies, cells, s.plate);
    }

    CleanPlateConstants c = frameConstants(k, s.plate, width, height);
    KeyWorkers* workers = currentKeyWorkers();
    const int bw = (width + kBlockSide - 1) / kBlockSide, bh = (height + kBlockSide - 1) / kBlockSide;
    const int stripes = workers == nullptr ? 1 : workers->stripesFor(width, height, kMinPixelsPerStripe);
    const int blockStripes =
        workers == nullptr ? 1 : workers->stripesFor(width * kBlockSide, bh, kMinPixelsPerStripe);
    const int scratchStripes = std::max(stripes, blockStripes);
    if (static_cast<int>(s.scratch.size()) < scratchStripes) s.scratch.resize(static_cast<size_t>(scratchStripes));
    // Per stripe: a plate row and two measure rows, the plate rows of a block row, or a
    // row's end (finishPlateRow's seven rows).
    for (int i = 0; i < scratchStripes; ++i)
        s.scratch[static_cast<size_t>(i)].resize(static_cast<size_t>(width) * std::max(7, 3 * kBlockSide));
    if (static_cast<int>(s.candidates.size()) < blockStripes) s.candidates.resize(static_cast<size_t>(blockStripes));
    for (int i = 0; i < blockStripes; ++i) s.candidates[static_cast<size_t>(i)].resize(static_cast<size_t>(bw));
    s.histograms.assign(static_cast<size_t>(stripes), ScreenHistograms{});
    const size_t w = static_cast<size_t>(width);
    const size_t stride = w * 4;

    // The clip levels from the screen's side of the measures in the kept columns: the
    // pixels whose key lead is at least half the plate's.
    const int64_t first = std::clamp<int64_t>(c.left, 0, width);
    const int64_t end = std::clamp<int64_t>(int64_t{width} - c.right + 1, first, width);
    forEachStripe(width, height, kMinPixelsPerStripe, [&](int y0, int y1, int stripe, KeyWorkspace&) {
        float* plane = s.scratch[static_cast<size_t>(stripe)].data();
        ScreenHistograms& h = s.histograms[static_cast<size_t>(stripe)];
        for (int y = y0; y < y1; ++y) {
            if (steadyWithStatistics) steadyRows(y, y + 1);
            if (y % kMeasureRowStep != 0 || y < c.top || height - y < c.bottom) continue;
            plateRow(s.plate, c, y, plane, plane + w, plane + 2 * w);
            const float* m = plane + 3 * w;
            const float* bound = plane + 4 * w;
            measureRow(c, fg + y * stride, plane, plane + w, plane + 2 * w, plane + 3 * w, plane + 4 * w);
            for (int64_t x = first; x < end; ++x) {
                const float v = (m[x] + 0.5f) * kMeasureBins;
                if (!(v >= 0.0f && v < static_cast<float>(kMeasureBins))) continue;
                ++h.lead[static_cast<size_t>(v)];
                const float u = (bound[x] + 0.5f) * kMeasureBins;
                if (u >= 0.0f && u < static_cast<float>(kMeasureBins)) ++h.bound[static_cast<size_t>(u)];
            }
        }
    });
    ScreenHistograms all{};
    for (int i = 0; i < stripes; ++i) {
        const ScreenHistograms& h = s.histograms[static_cast<size_t>(i)];
        for (size_t b = 0; b < kMeasureBins; ++b) {
            all.lead[b] += h.lead[b];
            all.bound[b] += h.bound[b];
        }
    }
    s.lead.update(all.lead);
    s.bound.update(all.bound);
    const float low = s.lead.median + kLowSpreads * s.lead.spread;
    const float high = std::max(low + 0.2f, 1.0f - kHighMargin - kHighSpreads * s.lead.spread);
    const float boundLow = s.bound.median + kLowSpreads * s.bound.spread;
    const float boundHigh = std::max(boundLow + 0.2f, 1.0f - kHighSpreads * s.bound.spread);
    // keyTolerance is the matte's gain (100 = as measured), alphaBias shifts it (100 = none).
    const float tolerance = static_cast<float>(k.keyTolerance) / 100.0f;
    c.low = low;
    c.gain = tolerance / (high - low);
    c.boundLow = boundLow;
    c.boundGain = tolerance / (boundHigh - boundLow);
    c.bias = static_cast<float>(int64_t{k.alphaBias} - 100) / 100.0f;
    // A spilled subject pixel's colour is unmixed at its own measure down to 0.8 (on the
    // tuning plates 0.75 gave 0.05 dB more overall at 720p but lost opaque pixels at 1080p,
    // 0.7 and 0.5 lost more of them).
    c.unmixFloor = kUnmixFloor;

    // The opacities, then the blocks inside the subject, then the refinement and the
    // composite: each pass reads what the one before wrote for the whole frame.
    const size_t pixels = w * static_cast<size_t>(height);
    s.alpha.resize(pixels);
    // The opacities and each block's colour line, by block rows, so that a block row's
    // line tallies follow its opacities over the same plate rows.
    s.lineBlocks.resize(static_cast<size_t>(bw) * bh);
    forEachStripe(width * kBlockSide, bh, kMinPixelsPerStripe, [&](int by0, int by1, int stripe, KeyWorkspace&) {
        float* plane = s.scratch[static_cast<size_t>(stripe)].data();
        for (int by = by0; by < by1; ++by) {
            const int y0 = by * kBlockSide, y1 = std::min(y0 + kBlockSide, height);
            for (int y = y0; y < y1; ++y) {
                float* p = plane + static_cast<size_t>(y - y0) * 3 * w;
                plateRow(s.plate, c, y, p, p + w, p + 2 * w);
                opacityRow(c, y, fg + y * stride, p, p + w, p + 2 * w, s.alpha.data() + y * w);
            }
            tallyLineBlockRow(c, fg, s.alpha.data(), by, plane, s.lineBlocks.data());
        }
    });
    // The opacities limited by the colour lines of their regions.
    holdLines(s.lineBlocks, c.blueScreen, lineGrainOf(s.lineBlocks, s.grainScratch));
    joinLineBlocks(s.lineBlocks, bw, bh, c.blueScreen, s.lineJoin, s.lines);
    steadyLines(s.previousLines, s.lines);
    // By block rows, so that each block row's tallies follow its limited opacities.
    s.blocks.resize(static_cast<size_t>(bw) * bh);
    forEachStripe(width * kBlockSide, bh, kMinPixelsPerStripe, [&](int by0, int by1, int stripe, KeyWorkspace&) {
        float* plane = s.scratch[static_cast<size_t>(stripe)].data();
        LineCandidates* candidates = s.candidates[static_cast<size_t>(stripe)].data();
        for (int y = by0 * kBlockSide; y < std::min(by1 * kBlockSide, height); ++y) {
            if (y % kBlockSide == 0) lineCandidatesOfBlockRow(c, s.lines, y / kBlockSide, candidates);
            // The plate only under the blocks with lines to try.
            PlateCellRow cells;
            plateCellRow(s.plate, y, cells);
            for (int bx = 0; bx < bw;) {
                if (candidates[bx].count == 0) {
                    ++bx;
                    continue;
                }
                int end = bx + 1;
                while (end < bw && candidates[end].count != 0) ++end;
                plateColumns(c, cells, bx * kBlockSide, std::min(end * kBlockSide, width), plane, plane + w,
                             plane + 2 * w);
                bx = end;
            }
            limitByLines(c, fg + y * stride, plane, plane + w, plane + 2 * w, candidates, s.alpha.data() + y * w);
        }
        tallyOpacityBlocks(s.alpha.data(), width, height, by0, by1, s.blocks.data());
    });
    // The next frame steadies its lines with these; joinLineBlocks overwrites every line.
    s.previousLines.swap(s.lines);
    // Refitted to the luma near edges.
    s.guided.resize(pixels);
    s.refitted.resize(static_cast<size_t>(bw) * bh);
    s.guidedBlocks.resize(static_cast<size_t>(bw) * bh);
    forEachStripe(width * kBlockSide, bh, kMinPixelsPerStripe, [&](int by0, int by1, int, KeyWorkspace&) {
        guideOpacityByLuma(fg, width, height, s.alpha.data(), s.blocks.data(), s.guided.data(), s.refitted.data(),
                           s.guidedBlocks.data(), by0, by1);
    });
    // Only the blocks near edges change: they are taken into the opacities in a pass of
    // their own, as the guide reads the opacities around each block; then each block row's
    // opacities are steadied from frame to frame where the colour stood still (the first
    // frame's are kept as they are, for the next).
    if (!steadyOpacity) s.previousAlpha.resize(pixels);
    forEachStripe(width * kBlockSide, bh, kMinPixelsPerStripe, [&](int by0, int by1, int, KeyWorkspace&) {
        takeRefittedBlocks(width, height, s.guided.data(), s.refitted.data(), s.alpha.data(), by0, by1);
        const size_t at = static_cast<size_t>(by0) * kBlockSide * w;
        const size_t count = static_cast<size_t>(std::min(by1 * kBlockSide, height)) * w - at;
        if (steadyOpacity) {
            steadyOpacities(s.alpha.data() + at, s.previousAlpha.data() + at, s.still.data() + at, count);
        } else {
            std::copy_n(s.alpha.data() + at, count, s.previousAlpha.data() + at);
        }
    });
    findInsideBlocks(s.guidedBlocks, bw, bh, fg, width, height, s.insideSearch, s.inside);
    auto alphaRow = [&](const std::vector<float>& plane, int y) {
        return plane.data() + static_cast<size_t>(std::clamp(y, 0, height - 1)) * w;
    };
    // A blue screen's chroma is unmixed at the opacities spread over its footprint (for a
    // footprint across only, each row's spread is taken down as its own, kSpreadTaps times).
    const ChromaFootprint footprint = currentChromaFootprint();
    c.spreadChroma = c.blueScreen && !c.showMatte && !c.colorOnly && footprint != ChromaFootprint::Pixel;
    const bool spreadDown = footprint == ChromaFootprint::AcrossAndDown;
    if (c.spreadChroma) {
        s.spreadAcross.resize(pixels);
        s.spread.resize(pixels);
        forEachStripe(width, height, kMinPixelsPerStripe, [&](int y0, int y1, int, KeyWorkspace&) {
            for (int y = y0; y < y1; ++y)
                spreadOpacityAcross(alphaRow(s.alpha, y), width,
                                    s.spreadAcross.data() + static_cast<size_t>(y) * w);
        });
        forEachStripe(width, height, kMinPixelsPerStripe, [&](int y0, int y1, int, KeyWorkspace&) {
            for (int y = y0; y < y1; ++y) {
                const float* rows[kSpreadTaps];
                for (int i = 0; i < kSpreadTaps; ++i)
                    rows[i] = alphaRow(s.spreadAcross, spreadDown ? y + i - kSpreadTaps / 2 : y);
                spreadOpacityDown(rows, width, s.spread.data() + static_cast<size_t>(y) * w);
            }
        });
    }
    forEachStripe(width, height, kMinPixelsPerStripe, [&](int y0, int y1, int stripe, KeyWorkspace&) {
        float* plane = s.scratch[static_cast<size_t>(stripe)].data();
        for (int y = y0; y < y1; ++y)
            finishPlateRow(s.plate, c, y, fg + y * stride, bg + y * stride, alphaRow(s.alpha, y - 1),
                           alphaRow(s.alpha, y), alphaRow(s.alpha, y + 1),
                           s.inside.data() + static_cast<size_t>(y / kBlockSide) * bw,
                           c.spreadChroma ? s.spread.data() + static_cast<size_t>(y) * w : nullptr, plane);
    });
}

void cleanPlateKey(myMovie& foreground, const KeySettings& settings, const myMovie& background,
                   int64_t frameNumber) {
    cleanPlateKey(foreground.rgbBuffer, background.rgbBuffer, foreground.workingW, foreground.workingH, settings,
                  frameNumber);
}
