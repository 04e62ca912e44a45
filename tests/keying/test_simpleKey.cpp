// The hard key and the overlay blend on hand-made frames.
#include <gtest/gtest.h>

#include "keying/KernelPath.h"
#include "keying/simpleKey.h"
#include "keyingFrames.h"

using keytest::Frame;
using keytest::neutralSettings;
using keytest::Pixel;

namespace {

// Bytes run alpha, R, G, B. Alpha 9 differs from the foreground alphas these tests use, so a pixel
// copied from the background shows itself by its alpha as well as its colour.
const Pixel kBackground{9, 1, 2, 3};

// One foreground pixel, the screen colour to key on and whether the background must take its
// place. The cases come in pairs a single step apart: with R 30 or B 30, G 36 stays and G 37 goes.
struct ScreenCase {
    uint8_t r, g, b;
    bool blue;
    bool replaced;
};

class SimpleKeyScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(SimpleKeyScreenTest, ReplacesExactlyTheScreenPixels) {
    const ScreenCase c = GetParam();
    Frame fg(1, 1, {200, c.r, c.g, c.b});
    const Frame bg(1, 1, kBackground);
    KeySettings s = neutralSettings();
    s.blueScreen = c.blue;
    simpleKey(fg.data(), bg.data(), 1, 1, s);
    // simpleKey writes its result into the foreground frame. A kept pixel must come back with its
    // own alpha of 200, and a replaced one is the whole background pixel.
    const Pixel expected = c.replaced ? kBackground : Pixel{200, c.r, c.g, c.b};
    EXPECT_EQ(fg.at(0, 0), expected);
}

// 5 x 36 = 6 x 30 is not strictly greater; 31 > 30 is.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, SimpleKeyScreenTest,
    ::testing::Values(ScreenCase{0, 36, 30, false, false}, ScreenCase{0, 37, 30, false, true},
                      ScreenCase{30, 36, 0, false, false}, ScreenCase{30, 37, 0, false, true},
                      ScreenCase{0, 30, 0, false, false}, ScreenCase{0, 31, 0, false, true},
                      ScreenCase{0, 255, 0, true, false}, ScreenCase{0, 0, 255, true, true},
                      ScreenCase{0, 255, 0, false, true}, ScreenCase{0, 0, 255, false, false},
                      ScreenCase{0, 30, 36, true, false}, ScreenCase{0, 30, 37, true, true},
                      ScreenCase{30, 0, 36, true, false}, ScreenCase{30, 0, 37, true, true},
                      ScreenCase{0, 0, 30, true, false}, ScreenCase{0, 0, 31, true, true}));

// Every (G, B) byte pair against the test written with the double 1.2.
TEST(SimpleKey, MatchesTheDoubleTestForEveryGreenAndBluePair) {
    // Column is B and row is G, so one call covers all 65536 pairs with R at 0.
    Frame fg(256, 256, {255, 0, 0, 0});
    for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b)
            fg.set(b, g, {255, 0, static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    const Frame bg(256, 256, kBackground);
    simpleKey(fg.data(), bg.data(), 256, 256, neutralSettings());
    for (int g = 0; g < 256; ++g) {
        for (int b = 0; b < 256; ++b) {
            // Where B is a multiple of 5, 1.2 * b rounds to a whole number and a G equal to it is
            // not screen: at B 50, G 60 stays and G 61 goes. With R at 0 the middle term asks only
            // for G above 0, which g > 30 already implies.
            const bool screen = g > 1.2 * b && g > 1.2 * 0 && g > 30;
            ASSERT_EQ(fg.at(b, g) == kBackground, screen) << "G " << g << " B " << b;
        }
    }
}

TEST(SimpleKey, LeavesAFrameWithoutScreenUnchanged) {
    Frame fg(3, 2, {17, 200, 100, 50});
    // A grey pixel with alpha 0: being transparent does not make it screen, since G 10 is neither
    // above 12 nor above 30.
    fg.set(1, 1, {0, 10, 10, 10});
    const Frame before = fg;
    const Frame bg(3, 2, kBackground);
    simpleKey(fg.data(), bg.data(), 3, 2, neutralSettings());
    EXPECT_EQ(fg.bytes, before.bytes);
}

// The result is transparent although the foreground was opaque, because alpha is copied along with
// the colour and not kept or blended.
TEST(SimpleKey, ReplacedPixelTakesTheBackgroundAlpha) {
    Frame fg(1, 1, {255, 0, 200, 0});
    const Frame bg(1, 1, {0, 5, 6, 7});
    simpleKey(fg.data(), bg.data(), 1, 1, neutralSettings());
    EXPECT_EQ(fg.at(0, 0), (Pixel{0, 5, 6, 7}));
}

// Margins are percentages of half the width. A case with firstKept 1 and lastKept 0 expects an
// empty window, as no column satisfies both bounds.
struct CropCase {
    int width;
    int32_t left, right;
    int firstKept, lastKept;  // inclusive
};

class SimpleKeyCropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(SimpleKeyCropTest, KeepsTheInclusiveWindow) {
    const CropCase c = GetParam();
    // G 100 is below 1.2 x 200, so this colour is not green screen, and a background pixel in the
    // result can come only from the crop.
    const Pixel subject{255, 200, 100, 50};
    Frame fg(c.width, 1, subject);
    const Frame bg(c.width, 1, kBackground);
    KeySettings s = neutralSettings();
    s.cropLeft = c.left;
    s.cropRight = c.right;
    simpleKey(fg.data(), bg.data(), c.width, 1, s);
    for (int x = 0; x < c.width; ++x) {
        const bool kept = x >= c.firstKept && x <= c.lastKept;
        ASSERT_EQ(fg.at(x, 0), kept ? subject : kBackground) << "column " << x;
    }
}

// left = floor(W / 2 x percent / 100); kept up to W - right inclusive.
INSTANTIATE_TEST_SUITE_P(Margins, SimpleKeyCropTest,
                         ::testing::Values(CropCase{640, 100, 100, 320, 320},  // 320 ... 640 - 320
                                           CropCase{641, 100, 100, 320, 321},  // floor(320.5) = 320
                                           CropCase{640, 0, 10, 0, 608},       // right 32: 609 ... 639 go
                                           CropCase{640, 10, 0, 32, 639},      // left 32: 0 ... 31 go
                                           CropCase{640, 0, 0, 0, 639},
                                           // Margins that cross or leave the frame keep nothing.
                                           CropCase{640, 150, 150, 1, 0},  // left 480, last 160
                                           CropCase{640, 250, 0, 1, 0},    // left 800
                                           CropCase{640, 0, -1, 1, 0}));   // right huge (unsigned)

// The two ends differ by one: a top margin of 2 removes rows 0 and 1, but a bottom margin of 3
// removes only rows 18 and 19, because row 20 - 3 = 17 is itself kept.
TEST(SimpleKey, CropsRowsWithTheSameRule) {
    const Pixel subject{255, 200, 100, 50};
    Frame fg(1, 20, subject);
    const Frame bg(1, 20, kBackground);
    KeySettings s = neutralSettings();
    s.cropTop = 20;     // floor(10 x 0.2) = 2: rows 0, 1 go
    s.cropBottom = 30;  // floor(0.3 x 10) = 3: rows y > 17 go
    simpleKey(fg.data(), bg.data(), 1, 20, s);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(fg.at(0, y), (y >= 2 && y <= 17) ? subject : kBackground) << y;
}

// There is nothing to compare: the null pointers make a read or write of a pixel likely to crash
// the test. For the blend, negative sizes count as empty too.
TEST(SimpleKey, EmptyFrameTouchesNoMemory) {
    simpleKey(nullptr, nullptr, 0, 5, neutralSettings());
    simpleKey(nullptr, nullptr, 5, 0, neutralSettings());
    blendOverlay(nullptr, nullptr, 0, 0);
    blendOverlay(nullptr, nullptr, -3, -4);
}

// The expected pixel always carries the foreground's alpha; the overlay's alpha is only the weight
// and is not written.
struct BlendCase {
    Pixel fg, overlay, expected;
};

class BlendOverlayTest : public ::testing::TestWithParam<BlendCase> {};

// Seven pixels a row: four pixels at a time, then one by one.
TEST_P(BlendOverlayTest, BlendsByTheOverlayAlphaAndTruncates) {
    const BlendCase c = GetParam();
    Frame fg(7, 2, c.fg);
    const Frame ov(7, 2, c.overlay);
    blendOverlay(fg.data(), ov.data(), 7, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(fg.at(x, y), c.expected) << x << ", " << y;
}

// Both builds alike for every overlay alpha over random pixels.
TEST(BlendOverlay, BothBuildsGiveTheSameBytes) {
    // 259 columns leave three pixels after the groups of four. They also shift the alpha sequence
    // by three columns from row to row, so a given alpha meets different positions within a group.
    const int width = 256 + 3, height = 9;
    Frame fg(width, height, Pixel{0, 0, 0, 0}), ov(width, height, Pixel{0, 0, 0, 0});
    uint32_t seed = 99;
    for (size_t i = 0; i < fg.bytes.size(); ++i) {
        // The unsigned product wraps modulo 2^32, which is well defined, and the fixed seed
        // repeats the same bytes on every run. The bytes are taken from the high bits because the
        // low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        fg.bytes[i] = static_cast<uint8_t>(seed >> 24);
        // Alpha runs through every value; every other pixel's colour equals the frame's.
        const size_t pixel = i / 4;
        // Byte 0 of a pixel is its alpha. Equal colours are worth mixing in because truncation can
        // still change them, as 5 over 5 at alpha 5 gives 4.
        ov.bytes[i] = i % 4 == 0 ? static_cast<uint8_t>(pixel % 256)
                                 : (pixel % 2 == 0 ? fg.bytes[i] : static_cast<uint8_t>(seed >> 16));
    }
    // Copied before the first blend, which overwrites fg; a later copy would start from pixels
    // already blended.
    Frame portable = fg;
    blendOverlay(fg.data(), ov.data(), width, height);
    forcePortableKernels(true);
    blendOverlay(portable.data(), ov.data(), width, height);
    // The switch outlasts the call, so it is turned back before other tests run.
    forcePortableKernels(false);
    EXPECT_EQ(fg.bytes, portable.bytes);
}

// The last two cases tell truncation from rounding, which would give 5 in place of 4 and 125 in
// place of 124.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlendOverlayTest,
    ::testing::Values(BlendCase{{77, 10, 20, 30}, {0, 200, 210, 220}, {77, 10, 20, 30}},       // alpha 0
                      BlendCase{{77, 10, 20, 30}, {255, 200, 210, 220}, {77, 200, 210, 220}},  // alpha 255
                      // 5 x (1 - 5/255) + 5 x 5/255 = 4.999...: truncated to 4
                      BlendCase{{1, 5, 5, 5}, {5, 5, 5, 5}, {1, 4, 4, 4}},
                      // alpha 128 (0.50196): 100 x 0.49804 + 200 x 0.50196 = 150.196;
                      // 0 + 100 x 0.50196 = 50.196; 250 x 0.49804 + 0 = 124.51
                      BlendCase{{3, 100, 0, 250}, {128, 200, 100, 0}, {3, 150, 50, 124}}));

}  // namespace
