// The luma guide of the clean-plate keyer: a movie's colour is stored at half the luma's
// resolution (4:2:0), so an opacity measured from the colour is spread over two pixels
// where a strand covers one. The luma is whole: near an edge, the opacity is refitted to
// it, locally as an affine function of the luma (a guided filter), which gives a strand
// its opacity back where its luma says it is and keeps an edge where the luma steps.
#pragma once

#include <cstdint>

#include "keying/cleanPlateRows.h"

// Writes the guided opacities of the blocks (kBlockSide square) of block rows by0 ...
// by1 - 1 of alpha that have an edge near them into out (both width x height), marks
// them in refitted (one flag a block) and writes every block's tally into outBlocks. A
// block with no edge near it (every block around it wholly clear or wholly opaque by
// their tallies, blocks, or the opacities around it all within a few hundredths of one
// another) keeps its opacities: its place in out is left as it was.
void guideOpacityByLuma(const uint8_t* fg, int width, int height, const float* alpha, const OpacityBlock* blocks,
                        float* out, uint8_t* refitted, OpacityBlock* outBlocks, int by0, int by1);

// Copies the refitted blocks of block rows by0 ... by1 - 1 from guided into alpha.
void takeRefittedBlocks(int width, int height, const float* guided, const uint8_t* refitted, float* alpha, int by0,
                        int by1);
