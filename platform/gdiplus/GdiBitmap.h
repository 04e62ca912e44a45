// The GDI bitmap behind HBITMAP: a picture of its own, 4 bytes per pixel in memory
// order B, G, R, A, rows top to bottom. It belongs to whoever holds the handle.
#pragma once

#include <cstdint>
#include <vector>

#include "Vexa_Toolbox.h"

struct VexaBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // 4 * width
    std::vector<uint8_t> pixels;
};

// A copy of width x height pixels from memory rows of sourceStride bytes; 0 when the
// size is not positive or memory runs out.
HBITMAP createGdiBitmap(int32_t width, int32_t height, const uint8_t* source, int32_t sourceStride);
void deleteGdiBitmap(HBITMAP bitmap);
