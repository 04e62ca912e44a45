// The clean-plate keyer's steadying of the foreground from frame to frame: a sensor's
// grain is new in every frame while a still subject, the screen behind it and a still
// edge are not. Where a pixel's colour has moved less than the grain moves it since the
// frame before, it is blended with that frame's steadied colour (a recursive temporal
// filter), so the grain, and the flicker it brings into the opacity and the colour,
// settles; where it moved more (motion, a cut) the new colour stands.
#pragma once

#include <cstdint>

// Steadies an ARGB32 row in place against previousRow (the frame before's steadied
// row), which then receives the row's steadied pixels. The row's alpha bytes are kept.
void steadyRow(uint8_t* fgRow, uint8_t* previousRow, int width);
