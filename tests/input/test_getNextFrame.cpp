// Frame reading: pictures placed on the working frame by zoom and shift over the fill
// colour, one scaling context per placement, pts of each picture, the last pictures of
// reordered video, streams that change size or pixel format, tiny pictures, colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "input/myMovie.h"
#include "input/placement.h"
#include "tests/input/movieTestSupport.h"

using namespace vexatest;
using movietest::MovieTest;
using movietest::pixelAt;

namespace {

class GetNextFrame : public MovieTest {};

// Fields are in the order alpha, red, green, blue. Its blue of 0x2D is far from the gradient
// still's 128, so a fill pixel inside the picture cannot pass for picture content.
constexpr FillColor kGreen{0xFF, 0x50, 0x8C, 0x2D};

struct PixelCase {
    const char* name;
    int zoom, shiftX, shiftY;
};

// Each working pixel inside the destination shows the source point that the
// rectangles map it to (the still's red is its x, its green its y); every pixel outside
// shows the fill colour exactly.
TEST_F(GetNextFrame, PicturesArePlacedByZoomAndShift) {
    // W and H are the size of the still, FW and FH that of the working frame; the proportions
    // differ, so swapped axes show up.
    constexpr int W = 200, H = 100, FW = 160, FH = 120;
    movietest::makeGradientStill("gradient.png", W, H);
    const PixelCase cases[] = {{"stretch", 0, 0, 0},
                               {"middle half", 50, 0, 0},
                               {"tenth", -100, 0, 0},
                               {"right quarter", 0, 25, 0},
                               {"up quarter", 0, 0, 25},
                               {"left and down", 0, -30, -20},
                               {"magnify shifted", 50, 50, -50},
                               {"shrink shifted", -50, -50, 50},
                               {"shift beyond", 0, 150, 0}};
    // One movie serves all cases. The still holds a single picture, so each case has to go back to
    // the start before it reads.
    myMovie m;
    ASSERT_EQ(m.openMovie("gradient.png", FW, FH, "fg"), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(m.resetToStart(), 0);
        ASSERT_EQ(m.getNextFrame(c.zoom, c.shiftX, c.shiftY, kGreen), 0);
        // The expected rectangles come from placePicture itself: this test proves that the pixels
        // agree with the rectangles, not that the rectangles are the right ones.
        const Placement p = placePicture(W, H, FW, FH, c.zoom, c.shiftX, c.shiftY);
        const PictureRect& s = p.src;
        const PictureRect& d = p.dst;
        // Counts the pixels compared with the gradient, so a case whose picture lies wholly off
        // the frame, or is all margin, fails instead of passing unchecked.
        int checked = 0;
        for (int y = 0; y < FH; ++y) {
            for (int x = 0; x < FW; ++x) {
                const auto px = pixelAt(m, x, y);
                const bool inside = x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h;
                if (!inside) {
                    ASSERT_TRUE(px.a == 0xFF && px.r == 0x50 && px.g == 0x8C && px.b == 0x2D)
                        << x << "," << y;
                    continue;
                }
                ASSERT_EQ(px.a, 255);
                // Away from the rectangle's edges, where the bicubic filter meets the border.
                if (x < d.x + 3 || x >= d.x + d.w - 3 || y < d.y + 3 || y >= d.y + d.h - 3) continue;
                // Maps pixel centres, hence the halves. With s.w 200, d.w 160 and both offsets 0,
                // x = 79 gives 79.5 * 200 / 160 - 0.5 = 98.875, and a red near 98.875 * 255 / 199
                // = 126.7.
                const double sx = s.x + (x - d.x + 0.5) * s.w / d.w - 0.5;
                const double sy = s.y + (y - d.y + 0.5) * s.h / d.h - 0.5;
                ASSERT_NEAR(px.r, sx * 255 / (W - 1), 3.0) << x << "," << y;
                ASSERT_NEAR(px.g, sy * 255 / (H - 1), 3.0) << x << "," << y;
                ASSERT_NEAR(px.b, 128, 2.0);
                ++checked;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

// Six frames for six reads with three different placements: the repeated reads must reuse the
// context, and each change of shift must make one new one.
TEST_F(GetNextFrame, OneScalingContextPerPlacement) {
    movietest::makeVideo("a.mp4", 64, 48, 6);
    myMovie m;
    ASSERT_EQ(m.openMovie("a.mp4", 32, 32, "fg"), 0);
    ASSERT_EQ(m.getNextFrame(10, 0, 0, kGreen), 0);
    const SwsContext* first = m.pSwsCtx;
    ASSERT_EQ(m.getNextFrame(10, 0, 0, kGreen), 0);
    ASSERT_EQ(m.getNextFrame(10, 0, 0, kGreen), 0);
    // An equal pointer alone could be a new context at a freed address, so the log lines are
    // counted as well.
    EXPECT_EQ(m.pSwsCtx, first);
    // Zoom 10 takes 53 x 40 of the 64 x 48 picture, centred: (64 - 53) / 2 = 5 and (48 - 40) / 2 =
    // 4.
    EXPECT_EQ(countLines(debugLines(), "New Context: srcW: 53, srcH: 40, dstW: 32, dstH: 32"), 1);
    EXPECT_EQ(countLines(debugLines(), "             srcX: 5, srcY: 4, dstX: 0, dstY: 0"), 1);
    EXPECT_EQ(countLines(debugLines(), "SRC: W: 64, H: 48,   W2: 53, H2: 40,   X: 5, Y: 4"), 1);
    EXPECT_EQ(countLines(debugLines(), "DST: W: 32, H: 32,   W2: 32, H2: 32,   X: 0, Y: 0"), 1);
    ASSERT_EQ(m.getNextFrame(10, 1, 0, kGreen), 0);
    ASSERT_EQ(m.getNextFrame(10, 1, 2, kGreen), 0);
    ASSERT_EQ(m.getNextFrame(10, 1, 2, kGreen), 0);
    EXPECT_EQ(m.lastZoom, 10);
    EXPECT_EQ(m.lastShiftX, 1);
    EXPECT_EQ(m.lastShiftY, 2);
    const auto lines = debugLines();
    int contexts = 0;
    for (const auto& l : lines) contexts += l.rfind("New Context:", 0) == 0;
    // One for shift 0,0, one for 1,0 and one for 1,2.
    EXPECT_EQ(contexts, 3);
}

// Gives the pts of each video frame as ffprobe lists them, one per line. Frames without one,
// printed as N/A, become AV_NOPTS_VALUE, so the list compares directly with the values
// getNextFrame hands out.
std::vector<int64_t> ffprobeFramePts(const std::string& file) {
    std::istringstream out(
        capture("ffprobe -v error -select_streams v:0 -show_entries frame=pts -of csv=p=0 " + file));
    std::vector<int64_t> pts;
    std::string line;
    while (std::getline(out, line)) {
        if (line.empty()) continue;
        pts.push_back(line.rfind("N/A", 0) == 0 ? AV_NOPTS_VALUE : std::stoll(line));
    }
    return pts;
}

// Reordered pictures held by the decoder (B-frames, frame threads) are drained at the
// end, one per call, and every picture has the pts of its own packet.
TEST_F(GetNextFrame, EveryPictureComesOutWithItsPts) {
    // The two containers store timestamps, while raw.h264 is a bare stream without a container to
    // hold any.
    for (const char* file : {"bframes.mp4", "bframes.mkv", "raw.h264"}) {
        SCOPED_TRACE(file);
        movietest::makeVideo(file, 64, 48, 30, "-c:v libx264 -preset fast -bf 2 -g 12");
        const auto expected = ffprobeFramePts(file);
        ASSERT_EQ(expected.size(), 30u);
        myMovie m;
        ASSERT_EQ(m.openMovie(file, 0, 0, "fg"), 0);
        const auto totals = movietest::readToEnd(m);
        EXPECT_EQ(totals.frames, 30);
        EXPECT_EQ(totals.pts, expected);
        EXPECT_EQ(totals.lastResult, AVERROR_EOF);
        // Reading on after the end must keep reporting the end.
        EXPECT_EQ(m.getNextFrame(0, 0, 0, kGreen), AVERROR_EOF);
    }
}

TEST_F(GetNextFrame, TimeBaseIsTheVideoStreams) {
    movietest::makeVideo("a.mkv", 64, 48, 3);
    myMovie m;
    ASSERT_EQ(m.openMovie("a.mkv", 0, 0, "fg"), 0);
    int64_t pts = -1;
    // Neither starting value is a possible answer, so the checks fail if the call leaves pts or
    // the time base untouched.
    AVRational tb{0, 0};
    ASSERT_EQ(m.getNextFrame(pts, tb, 0, 0, 0, kGreen), 0);
    EXPECT_EQ(tb.num, 1);
    // Matroska counts in milliseconds here, so at 25 pictures a second the next pts is 40.
    EXPECT_EQ(tb.den, 1000);
    EXPECT_EQ(pts, 0);
    ASSERT_EQ(m.getNextFrame(pts, tb, 0, 0, 0, kGreen), 0);
    EXPECT_EQ(pts, 40);
}

// One elementary stream whose pictures change size and then pixel format: the scaler
// is rebuilt for each, and the placement follows.
TEST_F(GetNextFrame, StreamThatChangesSizeAndPixelFormat) {
    movietest::makeVideo("a.h264", 64, 48, 4, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    movietest::makeVideo("b.h264", 40, 30, 4, "-c:v libx264 -preset ultrafast -pix_fmt yuv444p");
    movietest::makeVideo("c.h264", 96, 80, 4, "-c:v libx264 -preset ultrafast -pix_fmt yuv422p");
    // Raw H.264 has no file header and each part starts with its own parameter sets, so plain
    // joining gives one valid stream.
    ASSERT_EQ(run("cat a.h264 b.h264 c.h264 > abc.h264"), 0);
    myMovie m;
    ASSERT_EQ(m.openMovie("abc.h264", 50, 50, "fg"), 0);
    int frames = 0;
    while (m.getNextFrame(20, 10, -10, kGreen) == 0) ++frames;
    // 4 + 4 + 4: no picture may be lost where the size or format changes, including those the
    // decoder still holds at that point.
    EXPECT_EQ(frames, 12);
    const auto lines = debugLines();
    EXPECT_TRUE(hasLineContaining(lines, "SRC: W: 64, H: 48,"));
    EXPECT_TRUE(hasLineContaining(lines, "SRC: W: 40, H: 30,"));
    EXPECT_TRUE(hasLineContaining(lines, "SRC: W: 96, H: 80,"));
}

// Pictures and working frames narrower than 8 pixels: the rectangles become the whole
// picture and frame, and the picture covers the frame.
TEST_F(GetNextFrame, TinyPicturesAndFrames) {
    ffmpeg("-f lavfi -i color=red:size=5x3 -frames:v 1 -pix_fmt rgb24 red.png");
    // With 0 x 0 openMovie settles the working size itself, which is why the loops below run to
    // workingW and workingH.
    const int sizes[][2] = {{0, 0}, {3, 2}, {1, 1}, {7, 9}, {40, 4}};
    for (const auto& s : sizes) {
        myMovie m;
        ASSERT_EQ(m.openMovie("red.png", s[0], s[1], "fg"), 0);
        // The shifted reads only have to succeed; the pixels are checked after the unshifted read
        // that follows.
        for (const int shift : {0, 50, -100}) {
            ASSERT_GE(m.resetToStart(), 0);
            ASSERT_EQ(m.getNextFrame(0, shift, shift, kGreen), 0) << s[0] << "x" << s[1];
        }
        ASSERT_GE(m.resetToStart(), 0);
        ASSERT_EQ(m.getNextFrame(0, 0, 0, kGreen), 0);
        for (int y = 0; y < m.workingH; ++y) {
            for (int x = 0; x < m.workingW; ++x) {
                const auto px = pixelAt(m, x, y);
                EXPECT_TRUE(px.r > 200 && px.g < 50 && px.b < 50) << x << "," << y;
            }
        }
    }
}

TEST_F(GetNextFrame, DecoderErrorEndsTheRead) {
    movietest::makeGradientStill("g.png", 64, 48);
    std::string data = readFile("g.png");
    const size_t idat = data.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // Starts behind the 4-byte tag and the first 4 data bytes. The file keeps its length and chunk
    // layout, so openMovie still succeeds and the damage shows only when the picture is decoded.
    for (size_t i = idat + 8; i < idat + 40 && i < data.size(); ++i) data[i] = static_cast<char>(0xA5);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openMovie reads it.
    std::ofstream("bad.png", std::ios::binary) << data;
    myMovie m;
    ASSERT_EQ(m.openMovie("bad.png", 0, 0, "fg"), 0);
    // A decoding failure has its own result, distinct from the AVERROR_EOF of a normal end.
    EXPECT_EQ(m.getNextFrame(0, 0, 0, kGreen), -3);
    EXPECT_TRUE(hasLineContaining(debugLines(), "Error return from avcodec_decode_video(): -"));
}

// Returns a copy of the first frame at the movie's own size, since the buffer belongs to the local
// movie. Uses EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> readPicture(const std::string& file) {
    myMovie m;
    EXPECT_EQ(m.openMovie(file.c_str(), 0, 0, "fg"), 0);
    EXPECT_EQ(m.getNextFrame(0, 0, 0, kGreen), 0);
    return std::vector<uint8_t>(m.rgbBuffer, m.rgbBuffer + 4 * m.workingW * m.workingH);
}

// The bytes widen to int before the subtraction, so it cannot wrap. Buffers of different sizes
// give 255, which fails any small limit.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? most : 255;
}

// The same colour bars stored with the BT.709 and the BT.601 matrix (each tagged), and
// untagged at HD size with BT.709, read back as the same ARGB.
TEST_F(GetNextFrame, ColoursFollowTheDeclaredMatrix) {
    const std::string bars = "-f lavfi -i smptehdbars=size=";
    // FFV1 is lossless and the 4:4:4 pictures keep full chroma, so the differences measured come
    // from the colour conversions and their rounding.
    const std::string common = " -frames:v 1 -c:v ffv1 ";
    ffmpeg(bars + "320x240" + " -vf format=rgb24,scale=out_color_matrix=bt709:out_range=tv,format=yuv444p" +
           common + "-colorspace bt709 -color_range tv b709.mkv");
    ffmpeg(bars + "320x240" + " -vf format=rgb24,scale=out_color_matrix=bt601:out_range=tv,format=yuv444p" +
           common + "-colorspace smpte170m -color_range tv b601.mkv");
    ffmpeg(bars + "320x240" + " -vf format=rgb24,scale=out_color_matrix=bt601:out_range=pc,format=yuv444p" +
           common + "-colorspace smpte170m -color_range pc b601full.mkv");
    ffmpeg(bars + "320x240 -vf format=rgb24 -frames:v 1 brgb.png");
    // Stored as RGB, so the reference passes through no YUV matrix.
    const auto reference = readPicture("brgb.png");
    EXPECT_LE(largestDifference(readPicture("b709.mkv"), reference), 2);
    EXPECT_LE(largestDifference(readPicture("b601.mkv"), reference), 2);
    EXPECT_LE(largestDifference(readPicture("b601full.mkv"), reference), 2);

    // Carries no colour options, so the reader has to pick BT.709 from the picture size.
    ffmpeg(bars + "1280x720 -vf format=rgb24,scale=out_color_matrix=bt709:out_range=tv,format=yuv444p" +
           common + "hd.mkv");
    ffmpeg(bars + "1280x720 -vf format=rgb24 -frames:v 1 hdrgb.png");
    ffmpeg(bars + "1280x720 -vf format=rgb24,scale=out_color_matrix=bt601:out_range=tv,format=yuv444p" +
           common + "-colorspace smpte170m -color_range tv hd601.mkv");
    const auto hdReference = readPicture("hdrgb.png");
    EXPECT_LE(largestDifference(readPicture("hd.mkv"), hdReference), 2);
    EXPECT_LE(largestDifference(readPicture("hd601.mkv"), hdReference), 2);  // the tag wins over the size
}

}  // namespace
