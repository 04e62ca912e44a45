// Background and overlay looping: neither input ever ends a job. A background or
// overlay that runs out starts again from its beginning; a still background or overlay
// (an input that ended after its one picture) keeps that picture, read once per job.
// An input whose picture cannot be scaled into its place is the one fault that stops
// the job: every later read would fail the same way.
#pragma once

#include <cstdint>

#include "job/liveSettings.h"

class myMovie;

// The result of a read below when the input's picture cannot be scaled (myMovie's -8).
inline constexpr int kInputNotScalable = -8;

// One job frame's background read with the placement words of that read. bgFrameNumber
// counts the frames taken since the last rewind; it is 1 while a still image is held.
// 0, or kInputNotScalable.
int readBackgroundFrame(myMovie& background, PlacementWords placement, int64_t& bgFrameNumber);

// What the overlay's reads know of it between frames.
struct OverlayLoop {
    int64_t picturesSinceRewind = 0;
    bool still = false;  // ended after one picture: that picture stays, nothing is read again
};

// One job frame's overlay read (zoom and shifts 0). 0, or kInputNotScalable.
int readOverlayFrame(myMovie& overlay, OverlayLoop& loop);
