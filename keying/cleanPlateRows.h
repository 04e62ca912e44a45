// The clean-plate keyer's per-frame constants and its row functions: the plate row
// between the cell centres, the opacity measure of a row for the frame's statistics, and
// the keyed row (opacity, unmixing against the plate, spill, corrections, composite).
// Single precision, in an AVX2 and a portable build that give the same bytes (IEEE add,
// subtract, multiply, divide, min and max only, no fused operations).
#pragma once

#include <cstdint>
#include <utility>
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
    // The row's end unmixes the chroma at the spread opacities it is given (a blue screen
    // whose chroma reaches beyond its pixel).
    bool spreadChroma = false;
    // Crop margins in pixels, as the advanced keyer counts them: a pixel is cropped when
    // x < left, width - x < right, y < top or height - y < bottom.
    int64_t left = 0, right = 0, top = 0, bottom = 0;
    // Opacity = clamp((measure - low) * gain + bias, 0, 1).
    float low = 0.0f, gain = 1.0f, bias = 0.0f;
    // And at least clamp((bound - boundLow) * boundGain + bias, 0, 1).
    float boundLow = 0.0f, boundGain = 1.0f;
    float lumaR = 0.2126f, lumaK = 0.7152f, lumaO = 0.0722f;  // BT.709 luma weights, key space
    float spill = 1.0f;  // share of the key channel's excess over max(R, O) taken out
    float screenFloor = 8.0f;  // the smallest screen key difference divided by
    float unmixFloor = 0.8f;   // the least opacity a pixel's colour is unmixed at
    PlateColourChange fgChange, bgChange;
    // Column positions between the cell centres: the plate row is the cell row values at
    // segment s for columns segmentStart[s] ... segmentStart[s + 1] - 1, weighted by
    // columnFraction.
    std::vector<int> segmentStart;  // nx + 1 entries
    std::vector<float> columnFraction;
};

// Lays the column positions of cells into c.
void placePlateColumns(const PlateCells& cells, CleanPlateConstants& c);

// The plate's cell values along row y (between the cell rows around it), which its
// columns are laid from.
struct PlateCellRow {
    float r[65], k[65], o[65];  // nx + 1 of each, the last repeated
    int nx = 0;
};
void plateCellRow(const CleanPlate& plate, int y, PlateCellRow& row);
// The plate's values at columns x0 ... x1 - 1 of a row (three planes of c.width floats).
void plateColumns(const CleanPlateConstants& c, const PlateCellRow& row, int x0, int x1, float* r, float* k,
                  float* o);
// The plate's values along row y (three planes of c.width floats).
void plateRow(const CleanPlate& plate, const CleanPlateConstants& c, int y, float* r, float* k, float* o);

// The opacity measures of a row before the clip levels, whose screen statistics set
// them: from the key lead (0 on the screen, 1 on an opaque subject) into measure, and
// the least opacity a subject colour keeping the subject's brightness at 0 or above
// allows into bound. (The clipped opacity's bound also keeps the subject's other two
// channels at full scale or below; its levels are this bound's.)
void measureRow(const CleanPlateConstants& c, const uint8_t* fgRow, const float* pr, const float* pk,
                const float* po, float* measure, float* bound);

// The clipped opacity of row y (0 in the crop margins).
void opacityRow(const CleanPlateConstants& c, int y, const uint8_t* fgRow, const float* pr, const float* pk,
                const float* po, float* alpha);

// The end of row y: its opacities (own, between the rows above and below, which are
// own itself at the frame's edge) refined at the edges (each limited to the largest of
// its eight neighbours' and choked where one of them is clear), the subject's inside
// (inside: the row's block flags, 1 for a block inside) made opaque but for its clear
// pixels, and fgRow composited in place over bgRow (fg's alpha bytes kept): the subject
// unmixed from the plate, its key channel's lead over max(R, O) reduced by c.spill in
// proportion to the screen's share of the pixel (none inside, where the unmixing has
// already restored an opaque colour and a colour near the screen's keeps its tint).
// With c.showMatte the refined opacity as grey, with c.colorOnly the foreground only
// changed. Blocks wholly clear are the background as it is and blocks inside with no
// clear pixel the foreground, as the composite gives them. scratch: 7 * c.width floats.
void finishPlateRow(const CleanPlate& plate, const CleanPlateConstants& c, int y, uint8_t* fgRow,
                    const uint8_t* bgRow, const float* above, const float* own, const float* below,
                    const uint8_t* inside, const float* spread, float* scratch);

// Blocks of the opacity plane (kBlockSide square) that the screen (blocks a quarter clear)
// does not reach through blocks mostly partial: the subject's inside, opaque whatever
// its colour (a desaturated screen-coloured patch, the seams between colours), but for
// its clear pixels (a speckle).
inline constexpr int kBlockSide = 8;

// The opacities spread over the footprint of a pixel's chroma: a 4:2:0 picture's chroma,
// subsampled, coded and brought back up, mixes a pixel's colour with that of its
// neighbours several pixels away, so a thin strand's chroma is mostly the screen's
// around it, in the share the spread opacity gives. A separable tent of kSpreadTaps
// taps: across a row into out (the weighted sums, not yet divided), then down the
// kSpreadTaps rows around a row (the rows beyond the frame's edge repeat its first or
// last) into the spread opacities.
inline constexpr int kSpreadTaps = 9;
void spreadOpacityAcross(const float* alpha, int width, float* out);
void spreadOpacityDown(const float* const* rows, int width, float* out);
struct OpacityBlock {
    int32_t clear = 0, opaque = 0, pixels = 0;
};
void tallyOpacityBlocks(const float* alpha, int width, int height, int by0, int by1, OpacityBlock* blocks);
// The tally of one block: columns x0 ... x1 - 1 of rows y0 ... y1 - 1.
OpacityBlock tallyOpacityBlock(const float* alpha, int width, int x0, int x1, int y0, int y1);
// inside[b] = 1 for the blocks inside the subject with every neighbour inside as well.
// An even region of partial blocks walled off, whose colour an even partial block that
// the screen reaches has too within a few blocks, is reached as well: something
// translucent over a hole through the subject, as beside it (fg: the frame's pixels,
// width x height). The search works in an InsideSearch, kept from frame to frame.
struct InsideBlockColour {
    float r = 0, g = 0, b = 0;
    bool even = false;
};
struct InsideSearch {
    std::vector<uint8_t> reached, nearReached;
    std::vector<int32_t> todo;
    std::vector<std::pair<int32_t, InsideBlockColour>> evenWalled, evenReached;  // blocks and colours
};
void findInsideBlocks(const std::vector<OpacityBlock>& blocks, int bw, int bh, const uint8_t* fg, int width,
                      int height, InsideSearch& search, std::vector<uint8_t>& inside);
