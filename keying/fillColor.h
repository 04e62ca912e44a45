// The foreground fill colour of a job's next frame read: the measured screen colour as a
// true colour, or the starting screen colour while nothing has been measured.
#pragma once

#include <cstdint>

#include "keying/KeyState.h"

// argbOut receives A, R, G, B. With the simple key nothing is measured: the starting
// green (A 255, R 80, G 140, B 45) or, on a blue screen, its blue (R 80, G 45, B 140).
void foregroundFillColor(const KeyState& state, bool simpleKey, bool blueScreen, uint8_t argbOut[4]);
