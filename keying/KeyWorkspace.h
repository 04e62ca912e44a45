// The advanced keyer's and the analysis's working memory: the five-row ring of per-pixel
// planes and the per-frame tables. One workspace per thread, sized by the largest frame
// seen, so that a frame of an unchanged size allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One pixel of a ring row: opacity, foreground planes (the prepared colour, then the
// unmixed one), background planes, the prepared key channel, and whether the prepared
// colour is green-dominant (the gate of the strong spill suppression). Key space.
struct RingPixel {
    double a;
    double ur, ug, ub;
    double br, bg, bb;
    double pg;
    bool greenDominant;
    // A matte of a class whose colour and opacity are the same for every pixel
    // (kFixedNone, kFixedCropOrKey, kFixedPlainScreen): refined once per frame.
    uint8_t fixed = 0;
};

inline constexpr uint8_t kFixedNone = 0, kFixedCropOrKey = 1, kFixedPlainScreen = 2;

// Position between cell centres of the 20 x 20 key grid along one axis.
struct GridPosition {
    int i;
    double f;
};

// Stage A of one row as planes of doubles (key colour, prepared foreground and
// background, the matte step's measures), so that its passes run over plain arrays.
struct StageAPlanes {
    double *kr, *kg, *kb;
    double *pr, *pg, *pb;
    double *br, *bg, *bb;
    double *dist, *q, *c0;
};
inline constexpr int kStageAPlanes = 12;

inline constexpr int kRingRows = 5;
inline constexpr int kSmoothingColumnDoubles = 6;

// One stripe's share of the frame analysis: histograms, sums and the grid cells' sums,
// all whole numbers so that the stripes add up to the whole frame's values exactly.
struct AnalysisTallies {
    int32_t hueBins[512] = {};
    int32_t satBins[256] = {};
    int64_t keySum = 0;
    int64_t samples = 0;
    int64_t gridR[400] = {}, gridG[400] = {}, gridB[400] = {};
    int32_t gridCount[400] = {};
};

struct KeyWorkspace {
    std::vector<RingPixel> ring;          // kRingRows x width
    std::vector<double> ringOpacity;      // kRingRows x width: the ring rows' refined opacities
    std::vector<int32_t> columnCells;     // grid cell of every column
    std::vector<double> columnFractions;  // and its position between two cell centres
    std::vector<double> stageA;           // kStageAPlanes x width
    std::vector<double>
        columnSums;  // fine smoothing: per column weight, three colour sums, made; shared opacities
    std::vector<uint8_t> marginRows;      // foreground rows next to a stripe, as read
    std::vector<uint32_t> analysisCache;  // the analysis's per-pixel candidate word
    AnalysisTallies tallies;
    int width = 0;
    int columnsWidth = 0;  // the width the grid positions of columns are for
    // The grid row position the key colour planes hold, or cell -1: rows at the same
    // position (the clamped ones at the top and bottom) share one key colour row. Valid
    // within one call only, as the grid and settings may change between frames.
    int keyRowCell = -1;
    double keyRowFraction = 0.0;

    // Room for rows of frameWidth pixels and ringRows ring rows: 0 for the plain key, 1
    // for rows keyed one at a time through the ring, kRingRows (with the smoothing's
    // scratch) for the fine key.
    void prepareKeyer(int frameWidth, int ringRows);
    void prepareMargins(size_t stride);
    void prepareAnalysis(size_t pixels);
    StageAPlanes stageAPlanes() {
        double* p = stageA.data();
        const size_t w = static_cast<size_t>(width);
        return {p,         p + w,     p + 2 * w, p + 3 * w, p + 4 * w,  p + 5 * w,
                p + 6 * w, p + 7 * w, p + 8 * w, p + 9 * w, p + 10 * w, p + 11 * w};
    }
    RingPixel* ringRow(int y) { return ring.data() + static_cast<size_t>(y % kRingRows) * width; }
    const RingPixel* ringRow(int y) const { return ring.data() + static_cast<size_t>(y % kRingRows) * width; }
    double* ringOpacityRow(int y) { return ringOpacity.data() + static_cast<size_t>(y % kRingRows) * width; }
};

// The calling thread's workspace.
KeyWorkspace& keyWorkspace();
