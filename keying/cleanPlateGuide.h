// The luma guide of the clean-plate keyer: a movie's colour is stored at half the luma's
// resolution (4:2:0), so an opacity measured from the colour is spread over two pixels
// where a strand covers one. The luma is whole: near an edge, the opacity is refitted to
// it, locally as an affine function of the luma (a guided filter), which gives a strand
// its opacity back where its luma says it is and keeps an edge where the luma steps.
#pragma once

#include <cstdint>

#include "keying/cleanPlateRows.h"

// Writes the guided opacities of the block rows by0 ... by1 - 1 (kBlockSide square) of
// alpha into out (both width x height), and their tallies into outBlocks; blocks with no
// edge near them (every block around them wholly clear or wholly opaque by their
// tallies, blocks) are copied.
void guideOpacityByLuma(const uint8_t* fg, int width, int height, const float* alpha, const OpacityBlock* blocks,
                        float* out, OpacityBlock* outBlocks, int by0, int by1);
