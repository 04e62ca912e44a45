// The advanced keyer on whole hand-made frames, through the key dispatch of a job.
#include <gtest/gtest.h>

#include <cstdlib>

#include "keying/KeyState.h"
#include "keying/keyFrame.h"
#include "keyingFrames.h"

using keytest::Frame;
using keytest::neutralSettings;
using keytest::Pixel;

namespace {

const Pixel kSubject{77, 200, 100, 50};
const Pixel kGreen{255, 20, 200, 40};

bool near(const Pixel& a, const Pixel& b, int tolerance) {
    for (int i = 1; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

Frame keyed(Frame fg, const Frame& bg, const KeySettings& s, int64_t n = 1) {
    keyFrame(fg.data(), bg.data(), fg.w, fg.h, s, n);
    return fg;
}

// Neutral corrections give the colour-balance round trip, within 1 of the pixel; grey 100
// comes out as G 99, B 100 (U = 43.7 - 43.6 = 0.1: G = 100 - 0.0394, B = 100 + 0.2028).
TEST(AdvancedKey, ColorOnlyWithNeutralCorrectionsKeepsTheForeground) {
    Frame fg(6, 5, kSubject);
    fg.set(0, 0, kGreen);
    fg.set(1, 0, {3, 100, 100, 100});
    fg.set(2, 1, {4, 10, 250, 90});
    fg.set(3, 2, {5, 240, 30, 180});
    const Frame bg(6, 5, {255, 0, 0, 255});
    KeySettings s = neutralSettings();
    s.colorOnly = 1;
    const Frame out = keyed(fg, bg, s);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(out.at(x, y)[0], fg.at(x, y)[0]);
            EXPECT_TRUE(near(out.at(x, y), fg.at(x, y), 1)) << x << "," << y;
        }
    }
    EXPECT_EQ(out.at(1, 0)[2], 99);
    EXPECT_EQ(out.at(1, 0)[3], 100);
}

// cropLeft = cropRight = 10 with W = 640: left = right = 64. Columns 0 ... 63 and the
// columns with 640 - x < 64 (577 ... 639) show the background.
TEST(AdvancedKey, CropColumnsShowTheBackground) {
    Frame fg(640, 2, kSubject);
    const Frame bg(640, 2, {255, 0, 10, 250});
    KeySettings s = neutralSettings();
    s.cropLeft = s.cropRight = 10;
    const Frame out = keyed(fg, bg, s);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 640; ++x) {
            const bool cropped = x <= 63 || x >= 577;
            const Pixel o = out.at(x, y);
            ASSERT_EQ(o[0], 77);
            ASSERT_TRUE(near(o, cropped ? bg.at(x, y) : kSubject, 1)) << "column " << x;
        }
    }
}

// A blue screen keys to the background; the subject's G and B come back in their own bytes
// (the key-space planes hold the uncorrected bytes exchanged).
TEST(AdvancedKey, BlueScreenBytes) {
    Frame fg(12, 8, {255, 20, 40, 200});
    for (int y = 2; y < 6; ++y)
        for (int x = 4; x < 8; ++x) fg.set(x, y, kSubject);
    const Frame bg(12, 8, {255, 90, 60, 30});
    KeySettings s = neutralSettings();
    s.blueScreen = 1;
    s.screenClearLevel = 25;
    s.darkThreshold = 15;
    s.spillLevel = 50;
    const Frame out = keyed(fg, bg, s);
    EXPECT_DOUBLE_EQ(keyState().keyColorG, 200.0);
    for (int y = 2; y < 6; ++y) {
        for (int x = 4; x < 8; ++x) {
            const Pixel o = out.at(x, y);
            EXPECT_EQ(o[2], 100) << x << "," << y;
            EXPECT_EQ(o[3], 50) << x << "," << y;
            EXPECT_NEAR(o[1], 200, 1);
        }
    }
    const Pixel corner = out.at(0, 0);
    EXPECT_EQ(corner[2], 60);
    EXPECT_EQ(corner[3], 30);
    EXPECT_NEAR(corner[1], 90, 1);
}

// A frame analysed for (20, 200, 40), then one in the diagnostic view: crop columns and
// subject get their colours, the background never shows, alpha stays.
TEST(AdvancedKey, ShowMatteColours) {
    KeySettings s = neutralSettings();
    s.analysisInterval = 10;
    keyed(Frame(20, 20, kGreen), Frame(20, 20, {255, 0, 0, 0}), s, 1);
    Frame fg(8, 4, kSubject);
    fg.set(0, 1, {77, 20, 250, 40});  // cropped, Pg 250 above Kg 200
    const Frame bg(8, 4, {255, 1, 2, 3});
    s.showMatte = 1;
    s.cropLeft = 50;  // left = 4
    const Frame out = keyed(fg, bg, s, 2);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            Pixel expected = x < 4 ? Pixel{77, 50, 150, 50} : Pixel{77, 40, 40, 200};
            if (x == 0 && y == 1) expected = {77, 100, 255, 100};
            EXPECT_EQ(out.at(x, y), expected) << x << "," << y;
        }
    }
}

// Everything cropped: the matte is 0 everywhere, nothing varies, and the fine smoothing
// gives the plain composite; the last two rows take the background's own bytes.
TEST(AdvancedKey, FineAlphaOnAnEmptyMatteIsThePlainComposite) {
    Frame fg(7, 6, kSubject);
    Frame bg(7, 6, {255, 0, 0, 0});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            bg.set(x, y, {255, static_cast<uint8_t>(30 * x), static_cast<uint8_t>(40 * y), 100});
    KeySettings s = neutralSettings();
    s.cropLeft = 100;
    const Frame plain = keyed(fg, bg, s);
    s.fineAlpha = 1;
    const Frame fine = keyed(fg, bg, s);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 7; ++x) {
            if (y < 4) {
                EXPECT_EQ(fine.at(x, y), plain.at(x, y)) << x << "," << y;
            } else {
                EXPECT_EQ(fine.at(x, y), (Pixel{77, bg.at(x, y)[1], bg.at(x, y)[2], bg.at(x, y)[3]}))
                    << x << "," << y;
            }
        }
    }
}

// Columns 0 ... 2 cropped (W 10, cropLeft 30), the rest opaque subject, over black.
// x = 0: the centred window -2 ... 2 holds no opacity change: plain composite (black).
// x = 1: columns 0, 1, 2 (weights 20, 50, 20, transparent: 110 each) and 3 (10, opaque:
// 6 x 110) give (9900 x 0 + 6600 x U) / 16500 = 0.4 U, about (80, 40, 20).
// x = 2: (8800 x 0 + 19800 x U) / 28600 = 0.6923 U, about (138, 69, 34).
TEST(AdvancedKey, FineSmoothingWindowIsCentred) {
    Frame fg(10, 6, kSubject);
    const Frame bg(10, 6, {255, 0, 0, 0});
    KeySettings s = neutralSettings();
    s.cropLeft = 30;
    s.fineAlpha = 1;
    const Frame out = keyed(fg, bg, s);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(out.at(0, y), (Pixel{77, 0, 0, 0})) << y;
        EXPECT_TRUE(near(out.at(1, y), {77, 80, 40, 20}, 1)) << y;
        EXPECT_TRUE(near(out.at(2, y), {77, 138, 69, 34}, 1)) << y;
        EXPECT_TRUE(near(out.at(5, y), kSubject, 1)) << y;
    }
    EXPECT_EQ(out.at(1, 4), (Pixel{77, 0, 0, 0}));  // last rows: a < 0.01 takes the background
    EXPECT_EQ(out.at(5, 5), kSubject);              // a > 0.99 takes the foreground's bytes
}

// Brightness 150 makes the plain compositing's second correction visible. The last rows
// take the foreground's bytes as read, also on frames of 1 to 3 rows where the plain
// compositing has written them first. Opaque rows above them hold the prepared colour,
// corrected once: balance(255, 152.88, 96.88) = (255, 152.78, 97.27).
TEST(AdvancedKey, FineAlphaLastRowsOnShortFrames) {
    for (const int height : {1, 2, 3, 6}) {
        Frame fg(5, height, kSubject);
        const Frame bg(5, height, {255, 0, 0, 0});
        KeySettings s = neutralSettings();
        s.fgBrightness = 150;
        s.fineAlpha = 1;
        const Frame out = keyed(fg, bg, s);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < 5; ++x) {
                if (y >= height - 2) {
                    EXPECT_EQ(out.at(x, y), kSubject) << "height " << height << " at " << x << "," << y;
                } else {
                    EXPECT_TRUE(near(out.at(x, y), {77, 255, 152, 97}, 1))
                        << "height " << height << " at " << x << "," << y;
                }
            }
        }
    }
}

// The same frame keyed twice gives the same bytes: nothing is carried between frames
// except the analysis results.
TEST(AdvancedKey, RepeatableFrames) {
    Frame fg(33, 17, kGreen);
    for (int y = 4; y < 13; ++y)
        for (int x = 8; x < 25; ++x)
            fg.set(x, y, {255, static_cast<uint8_t>(150 + x), 90, static_cast<uint8_t>(60 + y)});
    const Frame bg(33, 17, {255, 200, 30, 60});
    KeySettings s = neutralSettings();
    s.screenClearLevel = 25;
    s.darkThreshold = 15;
    s.spillLevel = 50;
    s.fineAlpha = 1;
    const Frame first = keyed(fg, bg, s, 1);
    const Frame second = keyed(fg, bg, s, 1);
    EXPECT_EQ(first.bytes, second.bytes);
    // The screen is gone, the subject's middle stays.
    EXPECT_TRUE(near(first.at(0, 8), bg.at(0, 8), 1));
    EXPECT_TRUE(near(first.at(16, 8), fg.at(16, 8), 2));
}

}  // namespace
