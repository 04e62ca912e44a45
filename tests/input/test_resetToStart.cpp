// Rewind: the first picture and its pts again, after the end, right after opening, for
// files that do not start at 0, for stills, and with the sound decoding again.
#include <gtest/gtest.h>

#include "input/myMovie.h"
#include "tests/input/movieTestSupport.h"

using namespace vexatest;
using movietest::MovieTest;

namespace {

// Reads a movie, rewinds it with resetToStart and reads again, expecting the same pictures and
// timestamps. readFirst takes the next picture as a First, holding its pts and a copy of its
// pixels, and movietest::readToEnd consumes what is left. The order matters: readFirst gives the
// opening picture only directly after an open or a rewind. Video is compared exactly, sound only
// within a tolerance.
struct First {
    int64_t pts;
    std::vector<uint8_t> pixels;
};

// The pixels are copied because rgbBuffer belongs to the movie and later reads write into it; a
// kept pointer would compare the buffer with itself. The check is an EXPECT since gtest's ASSERT
// macros cannot be used in a function that returns a value.
First readFirst(myMovie& m) {
    int64_t pts = 0;
    AVRational tb{0, 1};
    EXPECT_EQ(m.getNextFrame(pts, tb, 0, 0, 0, defaultFillColor), 0);
    return {pts, std::vector<uint8_t>(m.rgbBuffer, m.rgbBuffer + 4 * m.workingW * m.workingH)};
}

// MovieTest is already a gtest fixture, so the file name parameter is added through
// WithParamInterface instead of a second fixture base.
class ResetToStart : public MovieTest, public testing::WithParamInterface<const char*> {};

TEST_P(ResetToStart, GivesTheFirstPictureAgain) {
    const std::string file = GetParam();
    // The file name also selects the variant: a name containing "offset" gets timestamps that
    // start 7.5 seconds late, so a rewind that simply assumed time 0 would be put to the test.
    const std::string offset = file.find("offset") != std::string::npos ? " -output_ts_offset 7.5" : "";
    // B-frames make the decoder hold pictures back and reorder them, and a key frame at least
    // every 8 pictures gives a rewind wrong places to land. Stale pictures or a later key frame
    // would change the first pts or the count of 19.
    movietest::makeVideo(file, 64, 48, 20, "-c:v libx264 -preset ultrafast -bf 2 -g 8" + offset);
    myMovie m;
    ASSERT_EQ(m.openMovie(file.c_str(), 0, 0, "bg"), 0);
    EXPECT_GE(m.resetToStart(), 0);  // right after opening
    const First first = readFirst(m);
    const auto rest = movietest::readToEnd(m);
    EXPECT_EQ(rest.frames, 19);
    // The second pass shows that a rewind leaves the movie fit to be read to its end and rewound
    // once more.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_GE(m.resetToStart(), 0);
        const First again = readFirst(m);
        EXPECT_EQ(again.pts, first.pts);
        EXPECT_TRUE(again.pixels == first.pixels);
        EXPECT_EQ(movietest::readToEnd(m).pts, rest.pts);
    }
}

// The list varies how a file stores its timing and index, down to a bare H.264 stream with no
// container around it.
INSTANTIATE_TEST_SUITE_P(Containers, ResetToStart,
                         testing::Values("a.mp4", "a.mkv", "a.ts", "offset.mkv", "offset.mp4", "raw.h264"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // gtest does not allow dots in test names, so "a.mp4" becomes
                             // "a_mp4".
                             for (char& ch : name) ch = ch == '.' ? '_' : ch;
                             return name;
                         });

TEST_F(MovieTest, RewindMidwayAndOfAStill) {
    ffmpeg("-f lavfi -i testsrc2=size=40x30 -frames:v 1 still.png");
    myMovie still;
    ASSERT_EQ(still.openMovie("still.png", 0, 0, "bg"), 0);
    const First first = readFirst(still);
    // The still is read past its only picture first, so the rewind has to recover from the end
    // state.
    EXPECT_LT(still.getNextFrame(0, 0, 0, defaultFillColor), 0);
    ASSERT_GE(still.resetToStart(), 0);
    EXPECT_TRUE(readFirst(still).pixels == first.pixels);

    movietest::makeVideo("a.mp4", 64, 48, 10);
    myMovie m;
    ASSERT_EQ(m.openMovie("a.mp4", 0, 0, "bg"), 0);
    const First start = readFirst(m);
    // One picture plus four leaves the movie in the middle, with the end not yet reached. After
    // the rewind and one read, 9 of the 10 must remain.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(m.getNextFrame(0, 0, 0, defaultFillColor), 0);
    ASSERT_GE(m.resetToStart(), 0);
    EXPECT_EQ(readFirst(m).pts, start.pts);
    EXPECT_EQ(movietest::readToEnd(m).frames, 9);
}

// The sound decoder, drained at the end, decodes the same sound after a rewind.
TEST_F(MovieTest, SoundAfterRewind) {
    movietest::makeVideo("s.mov", 64, 48, 10, "-c:v libx264 -preset ultrafast -c:a aac -shortest",
                         "-f lavfi -i sine=sample_rate=48000");
    myMovie m;
    ASSERT_EQ(m.openMovie("s.mov", 0, 0, "fg"), 0);
    const auto firstPass = movietest::readToEnd(m);
    // Without this check two silent passes would agree and the comparison below would prove
    // nothing.
    ASSERT_GT(firstPass.soundBytes, 0);
    ASSERT_GE(m.resetToStart(), 0);
    const auto secondPass = movietest::readToEnd(m);
    EXPECT_EQ(secondPass.frames, firstPass.frames);
    // Within one AAC frame: the decoder's own priming is only skipped at the start.
    EXPECT_NEAR(static_cast<double>(secondPass.soundBytes), static_cast<double>(firstPass.soundBytes),
                1024 * 4 * 2);
}

}  // namespace
