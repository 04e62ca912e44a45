// What a written movie holds, read back with libavformat for the closing summary.
#pragma once

#include <cstdint>
#include <string>

struct MovieSummary {
    int64_t frames = 0;
    double seconds = 0;
};

// Frames of the first video stream (the stated count, or counted packets) and its
// duration. False with a reason when the file cannot be read.
bool summarizeMovie(const std::string& path, MovieSummary& summary, std::string& error);
