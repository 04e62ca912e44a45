// Helpers of the end-to-end job tests: records with neutral settings, and a movie's
// decoded pictures and facts read back with the ffmpeg and ffprobe commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vexa_Toolbox.h"

namespace vexatest {

// Neutral corrections, the advanced key's usual levels, an analysis every frame.
KeySettings neutralSettings();

// A job record for fg over bg at the foreground's own size, 25/1, debug log on. The
// record points into the strings it is given: keep them alive.
CompositeJob jobFor(const std::string& fg, const std::string& bg, const char16_t* overlay = u"");

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // R, G, B per pixel
    double mean(int channel) const;
    double mean(int channel, int x0, int y0, int x1, int y1) const;  // [x0, x1) x [y0, y1)
};

// Every picture of a movie as RGB.
std::vector<Picture> decodePictures(const std::string& movie);

// One value of ffprobe for a stream: entry such as "nb_read_frames", selecting e.g. "v:0".
std::string probeStream(const std::string& movie, const std::string& select, const std::string& entry,
                        bool countFrames = false);

// Average PSNR (all planes) of two movies' pictures, as ffmpeg's psnr filter reports it.
double psnr(const std::string& a, const std::string& b);

}  // namespace vexatest
