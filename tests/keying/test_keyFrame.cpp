// The key dispatch: settings copied per frame, the analysis schedule, the fill colour
// and the host-facing export.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "keying/KeyState.h"
#include "keying/fillColor.h"
#include "keying/keyFrame.h"
#include "keying/simpleKey.h"
#include "keyingFrames.h"

using keytest::Frame;
using keytest::neutralSettings;
using keytest::Pixel;

namespace {

const Pixel kScreenA{255, 20, 200, 40};  // measures K = 200
const Pixel kScreenB{255, 22, 220, 44};  // measures K = 220

// Keys one uniform 20x20 frame and reads K back from the shared key state. The pictures are
// rebuilt on each call, so whatever carries over from one frame number to the next can only sit in
// that state.
double keyAfterFrame(const Pixel& screen, const KeySettings& s, int64_t n) {
    Frame fg(20, 20, screen);
    const Frame bg(20, 20, {255, 0, 0, 0});
    keyFrame(fg.data(), bg.data(), 20, 20, s, n);
    return keyState().keyColorG;
}

// One interval with the frame numbers expected to measure. Frame 1 has to be in the list: the test
// has no earlier measurement of its own to compare with.
struct ScheduleCase {
    int32_t interval;
    std::vector<int64_t> analysed;  // frames 1 ... 25 that measure
};

class KeyFrameScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

// Scheduled frames alternate between the two screens; every other frame shows the screen
// not measured last, so a missed or an extra analysis both change what the state holds.
TEST_P(KeyFrameScheduleTest, AnalysesOnTheScheduledFrames) {
    const ScheduleCase c = GetParam();
    KeySettings s = neutralSettings();
    s.analysisInterval = c.interval;
    bool lastWasA = false;
    double last = 0.0;
    // Numbers must run upwards without a gap, as each expectation builds on the frame before.
    // Frame 1 is scheduled in every case, so the initial 0.0 in last is never compared, and state
    // left by an earlier test is overwritten first.
    for (int64_t n = 1; n <= 25; ++n) {
        const bool scheduled = std::find(c.analysed.begin(), c.analysed.end(), n) != c.analysed.end();
        // With interval 10, frame 1 shows A and gives 200. Frames 2 to 10 show B but must still
        // report 200, frame 11 measures B as 220, and frames 12 to 20 show A while 220 stays.
        const bool useA = !lastWasA;
        const double g = keyAfterFrame(useA ? kScreenA : kScreenB, s, n);
        if (scheduled) {
            EXPECT_DOUBLE_EQ(g, useA ? 200.0 : 220.0) << "frame " << n;
            lastWasA = useA;
        } else {
            EXPECT_DOUBLE_EQ(g, last) << "frame " << n;
        }
        last = g;
    }
}

std::vector<int64_t> everyFrame() {
    std::vector<int64_t> v;
    for (int64_t n = 1; n <= 25; ++n) v.push_back(n);
    return v;
}

// The lists follow from (n - 1) being divisible by the interval: 4 gives 1, 5, 9 and so on up to
// 25, and 100 leaves frame 1 alone within the 25 frames.
INSTANTIATE_TEST_SUITE_P(Intervals, KeyFrameScheduleTest,
                         ::testing::Values(ScheduleCase{1, everyFrame()}, ScheduleCase{10, {1, 11, 21}},
                                           ScheduleCase{4, {1, 5, 9, 13, 17, 21, 25}}, ScheduleCase{100, {1}},
                                           // below 1: taken as 1
                                           ScheduleCase{0, everyFrame()}, ScheduleCase{-3, everyFrame()}));

TEST(KeyFrame, CopiesTheSettingsAndFrameIntoTheKeyState) {
    KeySettings s = neutralSettings();
    s.keyColorLevel = 91;
    s.screenClearLevel = 22;
    s.darkThreshold = 12;
    s.keyTolerance = 107;
    s.alphaBias = 95;
    s.spillLevel = 44;
    s.cropTop = 1;
    s.cropBottom = 2;
    s.cropLeft = 3;
    s.cropRight = 4;
    s.fgColorShift = 99;
    s.bgColorShift = 98;
    s.fgBrightness = 97;
    s.fgContrast = 96;
    s.bgBrightness = 95;
    s.bgContrast = 94;
    s.blueScreen = 1;
    s.colorOnly = 1;
    s.showMatte = 1;
    s.fineAlpha = 1;
    Frame fg(4, 3, {255, 20, 40, 200});  // a blue screen: (20, 200, 40) in key space
    const Frame bg(4, 3, {255, 0, 0, 0});
    keyFrame(fg.data(), bg.data(), 4, 3, s, 5);
    const KeyState& k = keyState();
    EXPECT_EQ(k.keyColorLevel, 91);
    EXPECT_EQ(k.screenClearLevel, 22);
    EXPECT_EQ(k.darkThreshold, 12);
    EXPECT_EQ(k.keyTolerance, 107);
    EXPECT_EQ(k.alphaBias, 95);
    EXPECT_EQ(k.spillLevel, 44);
    EXPECT_EQ(k.cropTop, 1);
    EXPECT_EQ(k.cropBottom, 2);
    EXPECT_EQ(k.cropLeft, 3);
    EXPECT_EQ(k.cropRight, 4);
    EXPECT_EQ(k.fgColorShift, 99);
    EXPECT_EQ(k.bgColorShift, 98);
    EXPECT_EQ(k.fgBrightness, 97);
    EXPECT_EQ(k.fgContrast, 96);
    EXPECT_EQ(k.bgBrightness, 95);
    EXPECT_EQ(k.bgContrast, 94);
    EXPECT_EQ(k.blueScreen, 1);
    EXPECT_EQ(k.colorOnly, 1);
    EXPECT_EQ(k.showMatte, 1);
    EXPECT_EQ(k.fineAlpha, 1);
    // The state refers to the caller's buffers and copies no pixels. Input and output are the same
    // picture, so keying overwrites the foreground it reads.
    EXPECT_EQ(k.fgPixels, fg.data());
    EXPECT_EQ(k.outPixels, fg.data());
    EXPECT_EQ(k.bgPixels, bg.data());
    EXPECT_EQ(k.bytesPerPixel, 4);
    EXPECT_EQ(k.width, 4);
    EXPECT_EQ(k.height, 3);
    // Frame 5 with interval 1 analysed; keying then changed the frame in place.
    EXPECT_DOUBLE_EQ(k.keyColorG, 200.0);
}

// With interval 10 only frame 1 measures. Frame 2 must match it byte for byte from the kept
// analysis, and frame 3 differs from frame 2 in nothing but keyColorLevel, so a changed picture
// proves that the level is applied on each frame.
TEST(KeyFrame, LevelChangeActsWithoutANewAnalysis) {
    KeySettings s = neutralSettings();
    s.analysisInterval = 10;
    Frame fg1(8, 8, {255, 200, 100, 50});
    fg1.set(0, 0, kScreenA);
    // The copies have to be taken before the first keyFrame, which writes its result into the
    // buffer it is given.
    Frame fg2 = fg1, fg3 = fg1;
    const Frame bg(8, 8, {255, 0, 0, 0});
    keyFrame(fg1.data(), bg.data(), 8, 8, s, 1);
    keyFrame(fg2.data(), bg.data(), 8, 8, s, 2);
    EXPECT_EQ(fg1.bytes, fg2.bytes);
    s.keyColorLevel = 50;
    keyFrame(fg3.data(), bg.data(), 8, 8, s, 3);
    EXPECT_NE(fg2.bytes, fg3.bytes);
}

// Uses a local KeyState, so measurements that other tests left in the shared one have no
// influence. The flags after the state are simple key, then blue screen; the blue one exchanges
// the last two bytes, 140 and 45.
TEST(FillColor, StartsWithTheJobsGreenBeforeAnyMeasurement) {
    KeyState s{};
    uint8_t argb[4];
    foregroundFillColor(s, false, false, argb);
    EXPECT_EQ((Pixel{argb[0], argb[1], argb[2], argb[3]}), (Pixel{255, 80, 140, 45}));
    foregroundFillColor(s, false, true, argb);
    EXPECT_EQ((Pixel{argb[0], argb[1], argb[2], argb[3]}), (Pixel{255, 80, 45, 140}));
}

TEST(FillColor, FollowsTheMeasuredColourAsATrueColour) {
    KeyState s{};
    // The fractions are chosen to tell truncation from rounding: 20.9 must become 20 and 38.99
    // must become 38.
    s.keyColorR = 20.9;
    s.keyColorG = 200.5;
    s.keyColorB = 38.99;
    uint8_t argb[4];
    foregroundFillColor(s, false, false, argb);
    EXPECT_EQ((Pixel{argb[0], argb[1], argb[2], argb[3]}), (Pixel{255, 20, 200, 38}));
    // Blue screen: key space (R, K = true B, O = true G).
    foregroundFillColor(s, false, true, argb);
    EXPECT_EQ((Pixel{argb[0], argb[1], argb[2], argb[3]}), (Pixel{255, 20, 38, 200}));
    // Values above 255 wrap and are not clamped: 300.7 is cut to 300, and 300 - 256 leaves 44.
    s.keyColorR = 300.7;  // low 8 bits of 300
    foregroundFillColor(s, false, false, argb);
    EXPECT_EQ(argb[1], 300 & 0xFF);
}

// The simple key measures nothing: the starting screen colours, which its own test removes.
TEST(FillColor, SimpleKeyFillIsRemovedBySimpleKey) {
    KeyState s{};
    // A measurement of 100 in each channel would show up in the fill at once if the simple key
    // path read it.
    s.keyColorR = s.keyColorG = s.keyColorB = 100.0;
    for (const bool blue : {false, true}) {
        uint8_t argb[4];
        foregroundFillColor(s, true, blue, argb);
        EXPECT_EQ(argb[0], 255);
        EXPECT_EQ(argb[1], 80);
        EXPECT_EQ(argb[2], blue ? 45 : 140);
        EXPECT_EQ(argb[3], blue ? 140 : 45);
        Frame fg(1, 1, {argb[0], argb[1], argb[2], argb[3]});
        const Frame bg(1, 1, {1, 2, 3, 4});
        KeySettings k = neutralSettings();
        k.blueScreen = blue;
        simpleKey(fg.data(), bg.data(), 1, 1, k);
        // The whole background pixel arrives, its alpha of 1 included, so the fill counts as pure
        // screen with nothing of the foreground mixed in.
        EXPECT_EQ(fg.at(0, 0), (Pixel{1, 2, 3, 4})) << (blue ? "blue" : "green");
    }
}

// Each call breaks one argument and keeps the rest valid. The last one also asks for the simple
// key, so both modes are covered, and the pixel check at the end shows that a refused call leaves
// the picture as it was.
TEST(VexaKeyPicture, RejectsNullPointersAndEmptySizes) {
    Frame fg(2, 2, kScreenA);
    const Frame bg(2, 2, {255, 0, 0, 0});
    const KeySettings s = neutralSettings();
    EXPECT_EQ(vexaKeyPicture(nullptr, bg.data(), 2, 2, &s, 0, 1), -1);
    EXPECT_EQ(vexaKeyPicture(fg.data(), nullptr, 2, 2, &s, 0, 1), -1);
    EXPECT_EQ(vexaKeyPicture(fg.data(), bg.data(), 2, 2, nullptr, 0, 1), -1);
    EXPECT_EQ(vexaKeyPicture(fg.data(), bg.data(), 0, 2, &s, 0, 1), -1);
    EXPECT_EQ(vexaKeyPicture(fg.data(), bg.data(), 2, -1, &s, 1, 1), -1);
    EXPECT_EQ(fg.at(0, 0), kScreenA);
}

TEST(VexaKeyPicture, KeysAsAJobDoes) {
    // The left half is screen and the right half subject, so both removed and kept areas enter the
    // byte comparison.
    Frame picture(16, 12, {200, 200, 100, 50});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) picture.set(x, y, kScreenA);
    const Frame bg(16, 12, {255, 60, 70, 80});
    KeySettings s = neutralSettings();
    s.screenClearLevel = 25;
    s.darkThreshold = 15;
    s.spillLevel = 50;

    Frame viaExport = picture, viaJob = picture;
    ASSERT_EQ(vexaKeyPicture(viaExport.data(), bg.data(), 16, 12, &s, 0, 1), 0);
    // Must be read before the next keyFrame, which measures again and overwrites the shared state.
    const double measured = keyState().keyColorG;
    keyFrame(viaJob.data(), bg.data(), 16, 12, s, 1);
    EXPECT_EQ(viaExport.bytes, viaJob.bytes);
    // Exactly 200 means the subject half, whose green is 100, stayed out of the measured average.
    EXPECT_DOUBLE_EQ(measured, 200.0);

    // Fresh copies again, because the two pictures above have already been keyed in place.
    Frame simpleExport = picture, simpleJob = picture;
    ASSERT_EQ(vexaKeyPicture(simpleExport.data(), bg.data(), 16, 12, &s, 1, 1), 0);
    simpleKey(simpleJob.data(), bg.data(), 16, 12, s);
    EXPECT_EQ(simpleExport.bytes, simpleJob.bytes);
    EXPECT_EQ(simpleExport.at(0, 0), bg.at(0, 0));
}

}  // namespace
