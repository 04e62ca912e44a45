// The colour lines of the clean-plate keyer: a pixel of a subject colour F at opacity a
// over the plate P is P + a (F - P), on the line from P towards F. The key lead's measure
// of a depends on F (a tint with no lead at all reads as opaque at half cover), but a
// region of pixels on one line (a translucent pane, a feathered edge and the subject
// behind it, a strand) holds the line's far end, its most opaque pixels: each pixel's
// opacity is at most its distance along the line against that far end's.
#pragma once

#include <cstdint>
#include <vector>

#include "keying/cleanPlateRows.h"

// What a block (kBlockSide square) of the opacity plane says of its colour line, from
// its pixels of some opacity: the line's direction and how far along it the block's
// farthest pixels stand.
struct LineBlock {
    float u[3] = {0, 0, 0};  // unit direction of pixel - plate, key space
    float far = 0.0f;        // mean distance along u of the block's farthest pixels
    bool coherent = false;   // its pixels lie on one line
    bool full = false;       // and most of the block's pixels do
    // Its pixels lie on one line only within the grain's allowance (a faint tint over a
    // blue screen, whose line is short against the grain): a line in a veil's region only.
    bool loose = false;
    // Its pixels' squared distances across the line and along it, summed, and how many
    // they are (0: the block has no line to hold; holdLines decides whether it holds).
    float across = 0, along = 0;
    int32_t linePixels = 0;
    int32_t some = 0;    // its pixels of some opacity, whether or not they hold a line
    int32_t firm = 0;    // its pixels that read as nearly opaque before the lines
    int32_t pixels = 0;  // all its pixels (fewer at the frame's right and bottom edges)
};

// Tallies block row by into blocks[by * bw + bx]. plate holds the plate's rows of the
// block row, each as its three planes of width floats (3 * width floats a row).
void tallyLineBlockRow(const CleanPlateConstants& c, const uint8_t* fg, const float* alpha, int by,
                       const float* plate, LineBlock* blocks);

// The allowance for the frame's grain across a line (levels, root mean square a pixel),
// from how far its blocks of one colour lie from their lines; scratch is any vector.
float lineGrainOf(const std::vector<LineBlock>& blocks, std::vector<float>& scratch);
// Which blocks hold their lines (coherent), and on a blue screen which hold them only
// within the grain's allowance for a faint tint (loose), with lineGrain across a line.
void holdLines(std::vector<LineBlock>& blocks, bool blueScreen, float lineGrain);

// What joinLineBlocks works in, kept from frame to frame so that a frame allocates
// nothing: the regions of one join.
struct LineRegions {
    struct Member {
        float far;  // the block's far end
        int block;
    };
    std::vector<int> parent, nextFree, groupStart;
    std::vector<float> farEnd;  // by root
    std::vector<uint8_t> veil;  // by root: the region is a veil
    std::vector<Member> members;
};
struct LineJoin {
    LineRegions strict, loose;  // of the coherent blocks; of those and the loose ones
};

// Each coherent block's line after joining neighbours on the same line: its own
// direction, and the joined region's far end, the farthest that enough of its blocks
// come near (far 0: no limit). A region that is a veil over the screen (a translucent
// pane whose cover rises across it, with nothing denser of its tint in sight) has its
// far end taken for partial cover: its far end lies farther out. On a blue screen a veil
// is only one whose far end reads as nearly opaque (a tint that reads too clear, a
// violet pane, is no veil). A blue screen's lines are tighter, and a faint tint's blocks
// are only loose: there, in a frame with loose blocks, the regions of the coherent and
// the loose blocks are tried as well, and every block of such a veil takes its far end;
// the other loose blocks have no line.
void joinLineBlocks(const std::vector<LineBlock>& blocks, int bw, int bh, bool blueScreen, LineJoin& join,
                    std::vector<LineBlock>& lines);

// The lines a block's pixels are tried on: its own, then its four neighbours' (a block
// astride two colours has no line of its own, and its pixels of either colour lie on
// their neighbour's), those of areas of one colour first.
struct LineCandidates {
    const LineBlock* line[5];
    bool raises[5];  // an area of one colour on a line that brightens a channel
    int count = 0;
};
// The candidates of every block of block row by (lines: every block's, as
// joinLineBlocks gives them) into row[0 ... bw - 1].
void lineCandidatesOfBlockRow(const CleanPlateConstants& c, const std::vector<LineBlock>& lines, int by,
                              LineCandidates* row);

// Limits the opacities of a row (fgRow, the plate's row pr, pk, po) by the lines of its
// blocks, blockRow being its block row's candidates.
void limitByLines(const CleanPlateConstants& c, const uint8_t* fgRow, const float* pr, const float* pk,
                  const float* po, const LineCandidates* blockRow, float* alpha);

// Steadies each block's far end with the frame before's where the block is on the same
// line as it was in previous, the frame before's lines (a region's far end comes from one
// block and would jump with it).
void steadyLines(const std::vector<LineBlock>& previous, std::vector<LineBlock>& lines);
