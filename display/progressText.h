// The progress line of the preview and the percentage it shows.
#pragma once

#include <cstdint>
#include <string>

// "Percent Finished: P% ( F / T )" when totalFrames is not 0, else "Current Frame: F";
// at most 99 UTF-16 units, as the painter's buffer of 100 holds.
std::u16string progressText(int percent, int64_t frameNumber, int64_t totalFrames);

// trunc(frameNumber / totalFrames * 100) in floating point (so 2 of 3 is 66), 0 when
// totalFrames is 0; held to the range of int.
int progressPercent(int64_t frameNumber, int64_t totalFrames);
