// The clean-plate keyer's per-frame constants and its row functions: the plate row
// between the cell centres, the opacity measure of a row for the frame's statistics, and
// the keyed row (opacity, unmixing against the plate, spill, corrections, composite).
// Single precision, in an AVX2 and a portable build that give the same bytes (IEEE add,
// subtract, multiply, divide, min and max only, no fused operations).
#pragma once

#include <cstdint>
#include <vector>

#include "keying/cleanPlateMeasure.h"

// An affine colour change in key space, out = m * in + t, from a brightness, contrast
// and colour balance setting (identity when they are neutral).
struct PlateColourChange {
    bool identity = true;
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float t[3] = {0, 0, 0};
};

struct CleanPlateConstants {
    int width = 0, height = 0;
    bool blueScreen = false, showMatte = false, colorOnly = false;
    // Crop margins in pixels, as the advanced keyer counts them: a pixel is cropped when
    // x < left, width - x < right, y < top or height - y < bottom.
    int64_t left = 0, right = 0, top = 0, bottom = 0;
    // Opacity = clamp((measure - low) * gain + bias, 0, 1).
    float low = 0.0f, gain = 1.0f, bias = 0.0f;
    float spill = 1.0f;  // share of the key channel's excess over max(R, O) taken out
    float screenFloor = 8.0f;  // the smallest screen key difference divided by
    PlateColourChange fgChange, bgChange;
    // Column positions between the cell centres: the plate row is the cell row values at
    // segment s for columns segmentStart[s] ... segmentStart[s + 1] - 1, weighted by
    // columnFraction.
    std::vector<int> segmentStart;  // nx + 1 entries
    std::vector<float> columnFraction;
};

// Lays the column positions of cells into c.
void placePlateColumns(const PlateCells& cells, CleanPlateConstants& c);

// The plate's values along row y (three planes of c.width floats).
void plateRow(const CleanPlate& plate, const CleanPlateConstants& c, int y, float* r, float* k, float* o);

// The opacity measure (0 on the screen, 1 on an opaque subject, before the clip
// levels) of row y into measure.
void measureRow(const CleanPlateConstants& c, const uint8_t* fgRow, const float* pr, const float* pk,
                const float* po, float* measure);

// Keys row y in place: fgRow becomes the composite over bgRow (its alpha bytes kept).
void keyPlateRow(const CleanPlateConstants& c, int y, uint8_t* fgRow, const uint8_t* bgRow, const float* pr,
                 const float* pk, const float* po);
