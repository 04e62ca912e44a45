// The advanced keying path of a job: key state refreshed from the settings, frame
// analysis when due, then the advanced keyer, in place over the background.
#pragma once

#include <cstdint>

#include "Vexa_Toolbox.h"
#include "keying/KeyState.h"

class myMovie;

// Buffer form: fg is keyed in place over bg, both width x height ARGB32.
void keyFrame(uint8_t* fg, const uint8_t* bg, int width, int height, const KeySettings& settings,
              int64_t frameNumber);
void keyFrame(myMovie& foreground, const KeySettings& settings, const myMovie& background,
              int64_t frameNumber);

// Frame analysis and advanced keyer on the key state (fgPixels, bgPixels, outPixels set).
void analyseFrame(KeyState& state);
void advancedKey(KeyState& state);
