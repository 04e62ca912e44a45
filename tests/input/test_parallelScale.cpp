// Slice-threaded scaling: pictures of awkward sizes and pixel formats, placed by every
// zoom and shift into working frames with and without scaling, come out byte for byte
// as with one thread; the thread count follows the cores and the picture's size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
}

#include "input/myMovie.h"
#include "input/parallelScale.h"
#include "tests/input/movieTestSupport.h"

using namespace vexatest;
using movietest::MovieTest;

namespace {

class ParallelScale : public MovieTest {
protected:
    void TearDown() override {
        input::testing::setScaleThreads(0);
        av_cpu_force_count(0);
        MovieTest::TearDown();
    }
};

constexpr FillColor kFill{0xFF, 0x50, 0x8C, 0x2D};

struct Placing {
    int zoom, shiftX, shiftY;
};
constexpr Placing kPlacings[] = {{0, 0, 0},     {50, 0, 0},    {-100, 0, 0},   {0, 25, 0},  {0, 0, 25},
                                 {0, -30, -20}, {50, 50, -50}, {-50, -50, 50}, {0, 150, 0}, {10, 1, 3}};

struct Placed {
    std::vector<uint8_t> pixels;
    int rows = 0;  // of the placed rectangle
};

// Every placing of the movie's first picture, read with the given scaler threads.
std::vector<Placed> placedFrames(const std::string& file, int w, int h, int threads) {
    input::testing::setScaleThreads(threads);
    std::vector<Placed> frames;
    myMovie m;
    EXPECT_EQ(m.openMovie(file.c_str(), w, h, "fg"), 0);
    if (m.rgbBuffer == nullptr) return frames;
    for (const Placing& p : kPlacings) {
        EXPECT_GE(m.resetToStart(), 0);
        EXPECT_EQ(m.getNextFrame(p.zoom, p.shiftX, p.shiftY, kFill), 0);
        EXPECT_EQ(m.swsThreads, threads);
        const size_t bytes = size_t(m.workingW) * m.workingH * 4;
        frames.push_back({{m.rgbBuffer, m.rgbBuffer + bytes}, m.placement.dst.h});
    }
    return frames;
}

struct SourceCase {
    const char* file;
    const char* options;  // after a 333 x 187 testsrc2 input
};

TEST_F(ParallelScale, ThreadedPlacementsEqualOneThreadByteForByte) {
    const SourceCase sources[] = {
        {"yuv420.mkv", "-pix_fmt yuv420p -c:v ffv1"},
        {"yuv420-709.mkv", "-pix_fmt yuv420p -colorspace bt709 -color_range tv -c:v ffv1"},
        {"yuvj422.avi", "-pix_fmt yuvj422p -c:v mjpeg"},
        {"yuv444.mkv", "-pix_fmt yuv444p -c:v ffv1"},
        {"rgb.png", "-pix_fmt rgb24"},
        {"pal8.png", "-pix_fmt pal8"},
    };
    struct Size {
        int w, h;
    };
    // The picture's own size (no scaling for the plain placing), larger, smaller, tiny.
    const Size sizes[] = {{0, 0}, {401, 263}, {129, 71}, {9, 7}};
    for (const SourceCase& s : sources) {
        ffmpeg("-f lavfi -i testsrc2=size=334x188:rate=25 -vf crop=333:187:0:0:exact=1 -frames:v 1 " +
               std::string(s.options) + " " + s.file);
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(s.file) + " into " + std::to_string(size.w) + "x" +
                         std::to_string(size.h));
            const auto single = placedFrames(s.file, size.w, size.h, 1);
            for (int threads : {2, 5}) {
                const auto threaded = placedFrames(s.file, size.w, size.h, threads);
                ASSERT_EQ(threaded.size(), single.size());
                for (size_t i = 0; i < single.size(); ++i) {
                    // A whole picture squeezed into one row: libswscale reads memory it
                    // never set there and differs from run to run even on one thread.
                    if (single[i].rows == 1) continue;
                    EXPECT_TRUE(threaded[i].pixels == single[i].pixels)
                        << threads << " threads, placing " << kPlacings[i].zoom << "/" << kPlacings[i].shiftX
                        << "/" << kPlacings[i].shiftY;
                }
            }
        }
    }
}

// A whole movie read on several threads gives every picture as one thread does.
TEST_F(ParallelScale, EveryPictureOfAMovieEqualsOneThread) {
    ffmpeg(
        "-f lavfi -i testsrc2=size=642x362:rate=25 -vf crop=641:361:0:0:exact=1 -frames:v 6 "
        "-pix_fmt yuv420p -c:v ffv1 movie.mkv");
    auto readAll = [](int threads) {
        input::testing::setScaleThreads(threads);
        myMovie m;
        EXPECT_EQ(m.openMovie("movie.mkv", 720, 405, "fg"), 0);
        std::vector<uint8_t> all;
        while (m.getNextFrame(0, 0, 0, kFill) == 0) {
            EXPECT_EQ(m.swsThreads, threads);
            all.insert(all.end(), m.rgbBuffer, m.rgbBuffer + size_t(m.workingW) * m.workingH * 4);
        }
        return all;
    };
    const auto single = readAll(1);
    EXPECT_EQ(single.size(), size_t(720) * 405 * 4 * 6);
    EXPECT_TRUE(readAll(4) == single);
}

TEST_F(ParallelScale, ThreadsFollowTheCoresAndTheSize) {
    struct Case {
        int cores, srcW, srcH, dstW, dstH, threads;
    };
    const Case cases[] = {{1, 1920, 1080, 1920, 1080, 1},   {8, 1920, 1080, 1920, 1080, 8},
                          {64, 1920, 1080, 1920, 1080, 16}, {8, 200, 200, 200, 200, 1},
                          {8, 1920, 1080, 40, 40, 2},       {8, 40, 40, 1920, 1080, 8},
                          {8, 1920, 1080, 1920, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.dstW) + "x" +
                     std::to_string(c.dstH));
        av_cpu_force_count(c.cores);
        EXPECT_EQ(scaleThreadCount(c.srcW, c.srcH, c.dstW, c.dstH), c.threads);
    }
}

// The threads live with the movie's scaling context: a one-core machine gets none.
TEST_F(ParallelScale, OneCoreScalesOnTheCallingThread) {
    av_cpu_force_count(1);
    ffmpeg("-f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 1 -pix_fmt yuv420p -c:v ffv1 a.mkv");
    myMovie m;
    ASSERT_EQ(m.openMovie("a.mkv", 0, 0, "fg"), 0);
    ASSERT_EQ(m.getNextFrame(0, 0, 0, kFill), 0);
    EXPECT_EQ(m.swsThreads, 1);
    m.closeMovie();
    EXPECT_EQ(m.pSwsCtx, nullptr);
    EXPECT_EQ(m.swsThreads, 1);
}

}  // namespace
