// The frame analysis: key colour from the histograms, the key grid and its thin cells.
#include <gtest/gtest.h>

#include <cstring>

#include "keying/KernelPath.h"
#include "keying/KeyState.h"
#include "keying/keyFrame.h"
#include "keyingFrames.h"

using keytest::Frame;
using keytest::Pixel;

namespace {

void analyse(KeyState& s, const Frame& f, bool blue = false) {
    s.fgPixels = f.data();
    s.width = f.w;
    s.height = f.h;
    s.bytesPerPixel = 4;
    s.blueScreen = blue;
    analyseFrame(s);
}

void expectCell(const KeyState& s, int cx, int cy, double r, double g, double b) {
    const int i = cy * 20 + cx;
    EXPECT_DOUBLE_EQ(s.keyGridR[i], r) << "cell " << cx << "," << cy;
    EXPECT_DOUBLE_EQ(s.keyGridG[i], g) << "cell " << cx << "," << cy;
    EXPECT_DOUBLE_EQ(s.keyGridB[i], b) << "cell " << cx << "," << cy;
}

// Every pixel (20, 200, 40): s = 180 / 200 = 0.9, h = 360 - (160 x 60 / 180 + 180) = 126.67,
// H1 = 126, S1 = 180, V = 200; H1 > 120: lo = 200 - 0.9 x 200 = 20, R = 20,
// B = (180 x 6) / 60 + 20 = 38.
TEST(AnalyseFrame, UniformGreenFrame) {
    KeyState s{};
    const Frame f(40, 40, {255, 20, 200, 40});
    analyse(s, f);
    EXPECT_DOUBLE_EQ(s.keyColorR, 20.0);
    EXPECT_DOUBLE_EQ(s.keyColorG, 200.0);
    EXPECT_DOUBLE_EQ(s.keyColorB, 38.0);
    for (int cell = 0; cell < 400; ++cell) {
        EXPECT_EQ(s.keyGridCount[cell], 4);  // 2 x 2 pixels per cell: all thin, so...
    }
    // ... each thin cell takes its measured neighbours: none are, so the global colour.
    expectCell(s, 0, 0, 20.0, 200.0, 38.0);
}

TEST(AnalyseFrame, UniformGreenFrameCellsKeepTheirOwnMeans) {
    KeyState s{};
    const Frame f(60, 60, {255, 20, 200, 40});  // 3 x 3 = 9 samples per cell
    analyse(s, f);
    for (int cy = 0; cy < 20; ++cy)
        for (int cx = 0; cx < 20; ++cx) expectCell(s, cx, cy, 20.0, 200.0, 40.0);
}

// K = 30 is never a candidate: no screen at all, and nothing measured before.
TEST(AnalyseFrame, KeyChannelThirtyIsNoCandidate) {
    KeyState s{};
    const Frame f(20, 20, {255, 0, 30, 0});
    analyse(s, f);
    EXPECT_DOUBLE_EQ(s.keyColorR, 80.0);
    EXPECT_DOUBLE_EQ(s.keyColorG, 140.0);
    EXPECT_DOUBLE_EQ(s.keyColorB, 45.0);
}

// K = 31 with R = O = 0 raised to 1: s = 30 / 31, h = 360 - 240 = 120, S1 = trunc(193.5) = 193,
// sigma = 0.965, V = 31; H1 = 120: lo = 31 - 31 x 0.965 = 1.085 = B = R.
TEST(AnalyseFrame, KeyChannelThirtyOneIsACandidate) {
    KeyState s{};
    const Frame f(20, 20, {255, 0, 31, 0});
    analyse(s, f);
    EXPECT_DOUBLE_EQ(s.keyColorG, 31.0);
    EXPECT_NEAR(s.keyColorR, 1.085, 1e-12);
    EXPECT_NEAR(s.keyColorB, 1.085, 1e-12);
}

TEST(AnalyseFrame, FrameWithoutScreenKeepsTheLastMeasuredColour) {
    KeyState s{};
    const Frame green(60, 60, {255, 20, 200, 40});
    analyse(s, green);
    const Frame black(60, 60, {255, 0, 0, 0});
    analyse(s, black);
    EXPECT_DOUBLE_EQ(s.keyColorR, 20.0);
    EXPECT_DOUBLE_EQ(s.keyColorG, 200.0);
    EXPECT_DOUBLE_EQ(s.keyColorB, 38.0);
    for (int cell = 0; cell < 400; ++cell) EXPECT_EQ(s.keyGridCount[cell], 0);
    expectCell(s, 7, 13, 20.0, 200.0, 38.0);
}

// Cells of a 100 x 100 frame are 5 x 5 pixels; black pixels have no hue.
//   cell (0,0): 6 samples (20,200,40)   -> its own mean
//   cell (1,0): 5 samples (20,200,40)   -> thin: mean of (0,0) and (2,0) = (21,210,42)
//   cell (2,0): 6 samples (22,220,44)   -> its own mean
//   cell (10,10): 5 samples             -> thin, no measured neighbour: the global colour
// V = (16 x 200 + 6 x 220) / 22 = 205.4545..., sigma 0.9, H1 126:
//   lo = V - 0.9 V = 20.5454..., B = (0.9 V x 6) / 60 + lo = 39.0363...
TEST(AnalyseFrame, ThinCellsTakeTheirMeasuredNeighbours) {
    KeyState s{};
    Frame f(100, 100, {255, 0, 0, 0});
    const Pixel a{255, 20, 200, 40}, b{255, 22, 220, 44};
    for (int i = 0; i < 6; ++i) f.set(i % 5, i / 5, a);
    for (int i = 0; i < 5; ++i) f.set(5 + i, 2, a);
    for (int i = 0; i < 6; ++i) f.set(10 + i % 5, i / 5, b);
    for (int i = 0; i < 5; ++i) f.set(50 + i, 52, a);
    analyse(s, f);
    const double v = 4520.0 / 22.0;
    EXPECT_DOUBLE_EQ(s.keyColorG, v);
    EXPECT_NEAR(s.keyColorR, 20.545454545454545, 1e-9);
    EXPECT_NEAR(s.keyColorB, 39.036363636363636, 1e-9);
    EXPECT_EQ(s.keyGridCount[0], 6);
    EXPECT_EQ(s.keyGridCount[1], 5);
    EXPECT_EQ(s.keyGridCount[2], 6);
    EXPECT_EQ(s.keyGridCount[10 * 20 + 10], 5);
    expectCell(s, 0, 0, 20.0, 200.0, 40.0);
    expectCell(s, 1, 0, 21.0, 210.0, 42.0);
    expectCell(s, 2, 0, 22.0, 220.0, 44.0);
    expectCell(s, 3, 0, 22.0, 220.0, 44.0);  // neighbour (2,0) only
    expectCell(s, 1, 1, 21.0, 210.0, 42.0);  // (0,0) and (2,0)
    expectCell(s, 10, 10, s.keyColorR, s.keyColorG, s.keyColorB);
    expectCell(s, 19, 19, s.keyColorR, s.keyColorG, s.keyColorB);
}

// Width 10: cx = 2x, so only even cells get samples; height 120 gives 6 rows per cell.
// Left half (20,200,40), right half (22,220,44). Odd cells are thin and take their
// measured neighbours: cx 9 lies between (20,..) at cx 8 and (22,..) at cx 10.
TEST(AnalyseFrame, NarrowFrameFillsTheCellsBetweenColumns) {
    KeyState s{};
    Frame f(10, 120, {255, 20, 200, 40});
    for (int y = 0; y < 120; ++y)
        for (int x = 5; x < 10; ++x) f.set(x, y, {255, 22, 220, 44});
    analyse(s, f);
    EXPECT_EQ(s.keyGridCount[3 * 20 + 8], 6);
    EXPECT_EQ(s.keyGridCount[3 * 20 + 9], 0);
    expectCell(s, 8, 3, 20.0, 200.0, 40.0);
    expectCell(s, 10, 3, 22.0, 220.0, 44.0);
    expectCell(s, 9, 3, 21.0, 210.0, 42.0);
    expectCell(s, 9, 0, 21.0, 210.0, 42.0);
    expectCell(s, 1, 5, 20.0, 200.0, 40.0);
    expectCell(s, 19, 5, 22.0, 220.0, 44.0);
}

// A blue screen (20, 40, 200) is (20, 200, 40) in key space: the same key colour as the
// green frame; its true hue (233) is far from the key colour's 126, so no cell has samples.
TEST(AnalyseFrame, BlueScreenMeasuresInKeySpace) {
    KeyState s{};
    const Frame f(60, 60, {255, 20, 40, 200});
    analyse(s, f, true);
    EXPECT_DOUBLE_EQ(s.keyColorR, 20.0);
    EXPECT_DOUBLE_EQ(s.keyColorG, 200.0);
    EXPECT_DOUBLE_EQ(s.keyColorB, 38.0);
    EXPECT_EQ(s.keyGridCount[0], 0);
    expectCell(s, 4, 4, 20.0, 200.0, 38.0);
}

// A candidate of saturation 0.2 or less does not vote, but counts near the hue.
TEST(AnalyseFrame, LowSaturationCandidatesCountInBrightnessOnly) {
    KeyState s{};
    Frame f(20, 20, {255, 20, 200, 40});
    for (int x = 0; x < 20; ++x) f.set(x, 0, {255, 190, 230, 200});  // s = 40/230, hue 135
    for (int x = 0; x < 20; ++x) f.set(x, 1, {255, 170, 210, 177});  // s = 40/210, hue 130.5
    analyse(s, f);
    // Hue 130 is within 5 of 126 and counts: V = (360 x 200 + 20 x 210) / 380; hue 135 does not.
    EXPECT_DOUBLE_EQ(s.keyColorG, (360.0 * 200 + 20.0 * 210) / 380.0);
}

}  // namespace

namespace {

// The results of an analysis, field by field.
struct Measured {
    double key[3];
    double grid[3][400];
    int32_t counts[400];
    bool operator==(const Measured& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

Measured measured(const KeyState& s) {
    Measured m{};
    m.key[0] = s.keyColorR, m.key[1] = s.keyColorG, m.key[2] = s.keyColorB;
    std::memcpy(m.grid[0], s.keyGridR, sizeof s.keyGridR);
    std::memcpy(m.grid[1], s.keyGridG, sizeof s.keyGridG);
    std::memcpy(m.grid[2], s.keyGridB, sizeof s.keyGridB);
    std::memcpy(m.counts, s.keyGridCount, sizeof s.keyGridCount);
    return m;
}

// Both builds of the analysis alike on noisy screens of both colours with a subject:
// key channels about 30, zero channels, colours about 10 from grey and hues about 5
// from the screen's, where the tests switch.
TEST(AnalyseFrame, BothBuildsMeasureAlike) {
    uint32_t seed = 2024;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int round = 0; round < 24; ++round) {
        const bool blue = round % 2 == 1;
        Frame f(41 + next(160), 20 + next(60), Pixel{255, 0, 0, 0});
        for (int y = 0; y < f.h; ++y) {
            for (int x = 0; x < f.w; ++x) {
                // Every fourth frame's screen is nearly grey: pixels about 10 from grey then
                // count in the grid.
                const bool greyish = round % 4 >= 2;
                int r = greyish ? 120 + next(4) : 40 + next(30);
                int k = greyish ? r + 12 + next(3) : 150 + next(60);
                int o = greyish ? r + next(3) : 50 + next(30);
                switch (next(9)) {
                    case 0:  // subject
                        r = next(256), k = next(256), o = next(256);
                        break;
                    case 1:  // key channel at the candidate limit
                        k = 30 + next(2), r = next(30), o = next(30);
                        break;
                    case 2:  // zero channels
                        r = 0, o = next(2) == 0 ? 0 : o;
                        break;
                    case 3:  // about 10 from grey
                        o = k - 9 - next(3), r = k - next(3);
                        break;
                    case 4: {  // saturation exactly 0.2: k = 5m over a lowest channel 4m
                        const int m = 7 + next(44);
                        k = 5 * m, r = 4 * m, o = 4 * m + next(m);
                        break;
                    }
                    default:
                        break;
                }
                const uint8_t g = static_cast<uint8_t>(blue ? o : k), b = static_cast<uint8_t>(blue ? k : o);
                f.set(x, y, Pixel{255, static_cast<uint8_t>(r), g, b});
            }
        }
        if (round == 0) {
            // Saturation exactly 0.2 (hue 120) does not vote: the few pixels of hue 150
            // above it give the dominant hue.
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < f.w; ++x)
                    f.set(x, y, next(10) == 0 ? Pixel{255, 20, 100, 60} : Pixel{255, 40, 50, 40});
        }
        KeyState avx2{}, portable{};
        analyse(avx2, f, blue);
        forcePortableKernels(true);
        analyse(portable, f, blue);
        forcePortableKernels(false);
        EXPECT_TRUE(measured(avx2) == measured(portable)) << "round " << round << ", " << f.w << " x " << f.h;
    }
}

}  // namespace
