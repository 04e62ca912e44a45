// The clean-plate keyer's steadying of the foreground from frame to frame: a sensor's
// grain is new in every frame while a still subject, the screen behind it and a still
// edge are not. Where a pixel's colour has moved less than the grain moves it since the
// frame before, it is blended with that frame's steadied colour (a recursive temporal
// filter), so the grain, and the flicker it brings into the opacity and the colour,
// settles; where it moved more (motion, a cut) the new colour stands.
#pragma once

#include <cstddef>
#include <cstdint>

// Steadies an ARGB32 row in place against previousRow (the frame before's steadied
// row), which then receives the row's steadied pixels. The row's alpha bytes are kept.
// stillRow[x] is set to 1 where the pixel moved no more than the grain, else 0.
void steadyRow(uint8_t* fgRow, uint8_t* previousRow, uint8_t* stillRow, int width);

// The opacities steadied in turn: where the pixel's colour stood still, a partial opacity
// (0 and 1 are kept as they are) is blended with the frame before's steadied one by
// kOpacityHold, which cuts the flicker that the colour's last level of noise brings into
// a soft matte (an olive or translucent area, a still edge). previous then holds them.
// Single precision (a subtraction, a multiply and an addition, in that order) in every
// build.
inline constexpr float kOpacityHold = 0.75f;
void steadyOpacities(float* alpha, float* previous, const uint8_t* still, size_t count);
