// Turns rgb24 frames into the yuv420p frames the library's writer would hand its encoder,
// with each pixel's own luma or with the fitted luma, so that a peer's composite or the
// true composite can be written the way the library writes ours (like_for_like.sh).
// Usage: write_like_library own|fitted WIDTH HEIGHT < rgb24 frames > yuv420p frames
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/quicktime/ArgbToYuv.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "own") != 0 && std::strcmp(argv[1], "fitted") != 0)) {
        std::fprintf(stderr, "usage: write_like_library own|fitted WIDTH HEIGHT < rgb24 > yuv420p\n");
        return 2;
    }
    const argbyuv::Luma luma = std::strcmp(argv[1], "fitted") == 0 ? argbyuv::Luma::Fitted : argbyuv::Luma::Own;
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "write_like_library: %s x %s is no picture size\n", argv[2], argv[3]);
        return 2;
    }
    const size_t pixels = size_t(width) * height;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<uint8_t> rgb(pixels * 3), argb(pixels * 4), yuv(pixels + 2 * size_t(cw) * ch);
    const argbyuv::Planes planes{{yuv.data(), yuv.data() + pixels, yuv.data() + pixels + size_t(cw) * ch},
                                 {width, cw, cw}};
    while (std::fread(rgb.data(), 1, rgb.size(), stdin) == rgb.size()) {
        for (size_t i = 0; i < pixels; ++i) {
            argb[4 * i] = 255;
            std::memcpy(&argb[4 * i + 1], &rgb[3 * i], 3);
        }
        argbyuv::convertRows(argb.data(), ptrdiff_t(width) * 4, width, height, argbyuv::Layout::Yuv420, planes, 0,
                             height, argbyuv::machineBuild(), luma);
        if (std::fwrite(yuv.data(), 1, yuv.size(), stdout) != yuv.size()) {
            std::fprintf(stderr, "write_like_library: cannot write the frames\n");
            return 1;
        }
    }
    return 0;
}
