// The clean-plate matte keyer, a keyer of this port beside the specified ones: it
// measures the screen by itself as a smooth clean plate (keying/cleanPlateMeasure.h),
// takes each pixel's opacity from how far it stands from the plate in the screen's own
// direction with clip levels from the frame's own statistics, unmixes the subject's
// colour from the plate, limits the key channel to the larger of the other two, and lays
// the result over the background. Threaded output is the same bytes as one thread's.
#pragma once

#include <cstdint>

#include "Vexa_Toolbox.h"

class myMovie;

// Keys fg in place over bg (both width x height ARGB32, alpha bytes of fg kept).
// frameNumber counts from 1 within a job: frame 1 (or a change of size or screen colour)
// starts the keyer afresh, later frames carry the plate of the frames before; the plate
// is measured again on frames 1, 1 + k, 1 + 2k, ... (k = analysisInterval).
void cleanPlateKey(uint8_t* fg, const uint8_t* bg, int width, int height, const KeySettings& settings,
                   int64_t frameNumber);
void cleanPlateKey(myMovie& foreground, const KeySettings& settings, const myMovie& background,
                   int64_t frameNumber);

// One picture keyed with its own workers, as vexaKeyPicture keys one; 0, or -1 for a
// null pointer or a size below 1.
int keyPlatePicture(uint8_t* fg, const uint8_t* bg, int32_t width, int32_t height, const KeySettings* settings,
                    int64_t frameNumber);
