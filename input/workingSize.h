// The two rules that choose a movie's working size: a job's (requested size, or the
// native size with its pixel aspect applied) and the preview's (fitted into a panel).
#pragma once

#include <cstdint>

struct FrameSize {
    int w = 0, h = 0;
    bool operator==(const FrameSize&) const = default;
};

// openMovie: (0, 0) asks for the native size stretched by the sample aspect ratio
// sarNum:sarDen; any other request is used exactly.
FrameSize jobWorkingSize(int W, int H, int sarNum, int sarDen, int requestedW, int requestedH);

// openMovieForImage: the picture fitted into the panel keeping its proportions (the
// aspect ratio applied only when neither term is 1); panel (0, 0) gives the native size.
FrameSize imageWorkingSize(int W, int H, int sarNum, int sarDen, int panelW, int panelH);

// openMovieForImage's display size: the native size stretched by the aspect ratio when
// a panel is given, else the native size.
FrameSize imageDisplaySize(int W, int H, int sarNum, int sarDen, int panelW, int panelH);

// The working frame's byte count (4 bytes a pixel), or -1 when the size is not usable:
// a side of 0 or less, or more bytes than an int holds.
int64_t workingFrameBytes(FrameSize size);
