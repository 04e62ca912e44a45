// Decoding the first picture of an input into an ARGB32 frame of a given size, placed by
// zoom and shifts the way the library's frame read places it, for --still.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
struct Placement {
    Rect src;  // inside the native picture
    Rect dst;  // inside the working frame
};

// Where a W x H picture lands in an FW x FH working frame for a zoom and two shifts
// (percent), clamped so that both rectangles are at least 8 x 1.
Placement placePicture(int W, int H, int FW, int FH, int zoom, int shiftX, int shiftY);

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
