// Background and overlay looping: neither input ever ends a job. A background or
// overlay that runs out starts again from its beginning; a still background stays.
#pragma once

#include <cstdint>

#include "job/liveSettings.h"

class myMovie;

// One job frame's background read with the placement words of that read. bgFrameNumber
// counts the frames taken since the last rewind; it is 1 while a still image is held.
void readBackgroundFrame(myMovie& background, PlacementWords placement, int64_t& bgFrameNumber);

// One job frame's overlay read (zoom and shifts 0).
void readOverlayFrame(myMovie& overlay);
