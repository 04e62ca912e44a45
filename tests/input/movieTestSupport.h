// Shared pieces of the movie-input tests: a fixture with the debug log on in a fresh
// directory, media made with ffmpeg, and readers of the working frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/myMovie.h"
#include "tests/support/testSupport.h"

namespace movietest {

class MovieTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    vexatest::ScopedWorkDir dir;
};

// testsrc2 pictures of the size, frames at 25 per second, through the given encoder
// options, into name. Extra inputs (sound) can be given before the options.
void makeVideo(const std::string& name, int w, int h, int frames,
               const std::string& options = "-c:v libx264 -preset ultrafast",
               const std::string& extraInputs = "");

// A still picture whose red grows with x and green with y (blue 128): any placement
// can be checked by the source point each working pixel shows.
void makeGradientStill(const std::string& name, int w, int h);

// Replaces every occurrence of one 4-byte tag in a file, to make containers whose
// codec the build cannot decode.
void replaceTag(const std::string& name, const char* from, const char* to);

struct Pixel {
    int a, r, g, b;
};
Pixel pixelAt(const myMovie& movie, int x, int y);

struct ReadTotals {
    int frames = 0;
    int64_t soundBytes = 0;
    std::vector<int64_t> pts;
    int lastResult = 0;
};
// Reads until the first non-zero result.
ReadTotals readToEnd(myMovie& movie, int maxFrames = 100000);

}  // namespace movietest
