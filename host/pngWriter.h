// Writing a picture as a PNG file with FFmpeg's PNG encoder.
#pragma once

#include <cstdint>
#include <string>

// Byte order of the four bytes of one input pixel.
enum class PixelOrder { ARGB, BGRA };

// Writes width x height pixels (rows stride bytes apart) as an 8-bit RGBA PNG. With
// opaque set, every alpha is written as 255. False with a reason.
bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, int stride,
              PixelOrder order, bool opaque, std::string& error);
