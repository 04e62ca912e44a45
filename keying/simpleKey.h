// The hard key with crop margins, and the overlay blend by the overlay's alpha.
#pragma once

#include <cstdint>

#include "Vexa_Toolbox.h"

class myMovie;

void simpleKey(uint8_t* fg, const uint8_t* bg, int width, int height, const KeySettings& settings);
void simpleKey(myMovie& foreground, const KeySettings& settings, const myMovie& background);

void blendOverlay(uint8_t* fg, const uint8_t* overlay, int width, int height);
void blendOverlay(myMovie& foreground, const myMovie& overlay);
