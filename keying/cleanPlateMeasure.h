// The clean plate: a smooth picture of the screen's own colour across the frame, for the
// clean-plate keyer. The frame is cut into cells; each cell's screen pixels give its
// screen colour; a low-order surface fitted to the cells with far-off cells rejected
// (a translucent veil over a dark subject, a screen-coloured patch) and the cells'
// smoothed departures from it give the plate, filled in under the subject and blended
// with the plate of the frames before so that it stays steady.
// Colours are in key space: (R, key channel, other channel), the key channel being G on
// a green screen and B on a blue one.
#pragma once

#include <cstdint>
#include <vector>

// How the frame is cut: cells of about the same size, cell cx holding the columns
// cx * width / nx ... (cx + 1) * width / nx - 1, and likewise for rows.
struct PlateCells {
    int nx = 1, ny = 1;
    int width = 0, height = 0;
    int x0(int cx) const { return static_cast<int>(static_cast<int64_t>(cx) * width / nx); }
    int y0(int cy) const { return static_cast<int>(static_cast<int64_t>(cy) * height / ny); }
    // Centre of a cell in pixel coordinates.
    double centreX(int cx) const { return 0.5 * (x0(cx) + x0(cx + 1)) - 0.5; }
    double centreY(int cy) const { return 0.5 * (y0(cy) + y0(cy + 1)) - 0.5; }
};

PlateCells plateCellsFor(int width, int height);

// What one cell's pixels say of the screen. Whole numbers, so that the cells' tallies
// do not depend on how the frame was split between threads.
inline constexpr int kScreenBins = 32;  // bins of the key difference K - max(R, O), 8 wide
struct CellTally {
    int32_t sampled = 0;
    int32_t count[kScreenBins] = {};
    int64_t sumR[kScreenBins] = {}, sumK[kScreenBins] = {}, sumO[kScreenBins] = {};
};

// Tallies the cell rows cy0 ... cy1 - 1 of an ARGB32 frame (every other pixel row)
// into tallies[cy * nx + cx].
void tallyPlateCells(const uint8_t* fg, const PlateCells& cells, bool blueScreen, int cy0, int cy1,
                     CellTally* tallies);

// The plate at the cell centres, carried from frame to frame within a job.
struct CleanPlate {
    PlateCells cells;
    std::vector<float> r, k, o;  // nx * ny each
    float screenDifference = 0;  // the screen's typical K - max(R, O)
    bool valid = false;
};

// Measures this frame's plate from the tallies and blends it into plate (which starts a
// job invalid and then holds the plate of the frames before).
void fitCleanPlate(const std::vector<CellTally>& tallies, const PlateCells& cells, CleanPlate& plate);
