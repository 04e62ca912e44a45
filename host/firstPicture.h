// Decoding the first picture of an input into an ARGB32 frame of a given size, placed by
// zoom and shifts the way the library's frame read places it, for --still.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/placement.h"  // the frame read's own placement, compiled into the host

struct FirstPicture {
    int width = 0, height = 0;  // the working size
    std::vector<uint8_t> argb;  // width * height pixels, bytes A, R, G, B
};

// The size a job works at for this movie when no panel size is given: the native size
// with one side stretched by the pixel aspect ratio. False with a reason.
bool ownWorkingSize(const std::string& path, int& width, int& height, std::string& error);

// Decodes the first picture of path and places it in a width x height frame filled
// with fill (bytes A, R, G, B). False with a reason.
bool decodeFirstPicture(const std::string& path, int width, int height, int zoom, int shiftX, int shiftY,
                        const uint8_t fill[4], FirstPicture& picture, std::string& error);

// The same for picture index (counted from 0 by the movie's own frame rate; a still
// image has only picture 0, and past the end the last picture is taken).
bool decodePicture(const std::string& path, int64_t index, int width, int height, int zoom, int shiftX,
                   int shiftY, const uint8_t fill[4], FirstPicture& picture, std::string& error);
