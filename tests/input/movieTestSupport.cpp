/*
 * Makes small videos and stills through the ffmpeg command, patches codec tags inside finished
 * files, and reads frames and pixels back from a myMovie. The fixture keeps the debug log on for
 * the length of a test, so that tests can check the lines the reader writes.
 */
#include "tests/input/movieTestSupport.h"

#include <fstream>
#include <sstream>

#include "toolbox/debugLog.h"

namespace movietest {

void MovieTest::SetUp() { setDebugSwitch(true); }

void MovieTest::TearDown() {
    closeDebugFile();
    setDebugSwitch(false);
}

void makeVideo(const std::string& name, int w, int h, int frames, const std::string& options,
               const std::string& extraInputs) {
    vexatest::ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                     ":rate=25 " + extraInputs + " -frames:v " + std::to_string(frames) + " " + options +
                     " " + name);
}

void makeGradientStill(const std::string& name, int w, int h) {
    vexatest::ffmpeg("-f lavfi -i color=black:size=" + std::to_string(w) + "x" + std::to_string(h) +
                     " -vf format=rgb24,geq=r='X*255/(W-1)':g='Y*255/(H-1)':b=128 -frames:v 1 " + name);
}

void replaceTag(const std::string& name, const char* from, const char* to) {
    std::string data = vexatest::readFile(name);
    int replaced = 0;
    // Both tags are read as exactly 4 bytes, and the search goes on behind the replaced one.
    for (size_t at = data.find(from, 0, 4); at != std::string::npos; at = data.find(from, at + 4, 4)) {
        data.replace(at, 4, to, 4);
        ++replaced;
    }
    ASSERT_GT(replaced, 0) << from << " not in " << name;
    std::ofstream(name, std::ios::binary) << data;
}

Pixel pixelAt(const myMovie& movie, int x, int y) {
    // Rows follow each other without padding, 4 bytes a pixel: at width 160, pixel (2, 1) starts
    // at byte 648.
    const uint8_t* p = movie.rgbBuffer + (static_cast<size_t>(y) * movie.workingW + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

ReadTotals readToEnd(myMovie& movie, int maxFrames) {
    ReadTotals totals;
    // Allows one call more than maxFrames, so a movie of exactly that length still reports its
    // end.
    for (int i = 0; i <= maxFrames; ++i) {
        int64_t pts = 0;
        AVRational timeBase{0, 1};
        const int result = movie.getNextFrame(pts, timeBase, 0, 0, 0, defaultFillColor);
        // Counted before the result is checked, since the call that ends the movie can still bring
        // sound.
        totals.soundBytes += movie.audioBufUsed;
        if (result != 0) {
            totals.lastResult = result;
            break;
        }
        ++totals.frames;
        totals.pts.push_back(pts);
    }
    return totals;
}

}  // namespace movietest
