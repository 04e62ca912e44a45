// The preview's fit, nearest-pixel copy and progress line, without a window.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "display/placePicture.h"
#include "display/progressText.h"

namespace {
// Checks the preview's arithmetic on plain buffers, with no display. fitPicture supplies the
// margins that placePicture uses to copy the nearest source pixels into a B, G, R, A canvas;
// progressPercent and progressText make the caption. The copy is tested on tiny pictures with
// results written out by hand, then against referencePlace, a plain double-precision version of
// the same rule. That reference also takes its margins from fitPicture, so a wrong margin shows in
// the Fit cases and not in the comparison.
struct FitCase {
    int canvasW, canvasH, imageW, imageH, xOff, yOff;
};

class Fit : public testing::TestWithParam<FitCase> {};

TEST_P(Fit, KeepsProportions) {
    const FitCase c = GetParam();
    const PictureFit fit = fitPicture(c.canvasW, c.canvasH, c.imageW, c.imageH);
    EXPECT_EQ(fit.xOff, c.xOff);
    EXPECT_EQ(fit.yOff, c.yOff);
}

// In the last case the height scales to 0.01 rows and the margin of 4.995 is truncated to 4, so
// rows 4 and 5 remain and even a very flat picture stays visible.
INSTANTIATE_TEST_SUITE_P(Cases, Fit,
                         testing::Values(FitCase{400, 400, 640, 480, 0, 50},   // rows 50 ... 349
                                         FitCase{400, 400, 320, 480, 66, 0},   // trunc(66.67)
                                         FitCase{400, 300, 800, 600, 0, 0},    // same proportions
                                         FitCase{960, 540, 1920, 1080, 0, 0},  // the benchmark's
                                         FitCase{400, 400, 100, 100, 0, 0}, FitCase{10, 10, 1000, 1, 0, 4}),
                         [](const testing::TestParamInfo<FitCase>& info) {
                             const FitCase& c = info.param;
                             // gtest accepts only letters, digits and underscores here and needs
                             // unique names, so no two cases may share all four sizes.
                             return std::to_string(c.imageW) + "x" + std::to_string(c.imageH) + "_on_" +
                                    std::to_string(c.canvasW) + "x" + std::to_string(c.canvasH);
                         });

// The copy as the painter describes it, in doubles, to hold the fast one against.
std::vector<uint8_t> referencePlace(std::vector<uint8_t> canvas, int cw, int ch, const uint8_t* src, int iw,
                                    int ih, int bpp) {
    const PictureFit f = fitPicture(cw, ch, iw, ih);
    for (int y = f.yOff; y < ch - f.yOff; ++y)
        for (int x = f.xOff; x < cw - f.xOff; ++x) {
            // The last row gives ih * (n - 1) / n, which is below ih, so the index stays inside
            // the source. With 29 canvas columns for 13 source columns, the last one reads 13 * 28
            // / 29 = 12.55, so column 12.
            const int row = static_cast<int>(static_cast<double>(ih) * (y - f.yOff) / (ch - 2 * f.yOff));
            const int col = static_cast<int>(static_cast<double>(iw) * (x - f.xOff) / (cw - 2 * f.xOff));
            const uint8_t* s = src + (static_cast<size_t>(row) * iw + col) * bpp;
            uint8_t* d = &canvas[(static_cast<size_t>(y) * cw + x) * 4];
            if (bpp == 4) {
                d[0] = s[3], d[1] = s[2], d[2] = s[1], d[3] = s[0];
            } else if (bpp == 3) {
                d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 0xFF;
            } else {
                d[0] = 0x00, d[1] = 0xFF, d[2] = 0xFF, d[3] = 0xFF;
            }
        }
    return canvas;
}
}  // namespace

TEST(PlacePicture, FourBytesAreReversedIntoTheCanvas) {
    // A 2 x 1 picture on a 4 x 2 canvas: every source pixel covers 2 x 2 canvas pixels.
    const uint8_t src[] = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0xD4};
    // 0xEE does not occur in the source, so a canvas pixel that was never written would fail the
    // comparison.
    std::vector<uint8_t> canvas(4 * 2 * 4, 0xEE);
    placePicture(canvas.data(), 4, 2, fitPicture(4, 2, 2, 1), src, 2, 1, 4);
    const std::vector<uint8_t> left = {0x44, 0x33, 0x22, 0x11};
    const std::vector<uint8_t> right = {0xD4, 0xC3, 0xB2, 0xA1};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::vector<uint8_t> got(canvas.begin() + (y * 4 + x) * 4,
                                           canvas.begin() + (y * 4 + x) * 4 + 4);
            EXPECT_EQ(got, x < 2 ? left : right) << x << "," << y;
        }
}

TEST(PlacePicture, ThreeBytesAreOpaqueOtherSizesYellowMarginsUntouched) {
    // A 1 x 2 picture on a 4 x 2 canvas: xOff 1, columns 1 and 2 written.
    const uint8_t rgb[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    // At 5 bytes per pixel this picture would need ten bytes and rgb has six, so sizes other than
    // 3 and 4 have to be painted without reading the source.
    for (int bpp : {3, 2, 1, 0, 5}) {
        std::vector<uint8_t> canvas(4 * 2 * 4, 0xEE);
        placePicture(canvas.data(), 4, 2, fitPicture(4, 2, 1, 2), rgb, 1, 2, bpp);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t* p = &canvas[(y * 4 + x) * 4];
                const std::vector<uint8_t> got(p, p + 4);
                std::vector<uint8_t> want = {0xEE, 0xEE, 0xEE, 0xEE};
                if (x == 1 || x == 2) {
                    if (bpp == 3)
                        want = y == 0 ? std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF}
                                      : std::vector<uint8_t>{0x60, 0x50, 0x40, 0xFF};
                    else
                        want = {0x00, 0xFF, 0xFF, 0xFF};
                }
                EXPECT_EQ(got, want) << "bpp " << bpp << " at " << x << "," << y;
            }
    }
}

TEST(PlacePicture, MatchesTheFloatingPointNearestPixelRule) {
    struct Size {
        int cw, ch, iw, ih;
    };
    // The sizes cover enlarging, shrinking and margins on either axis. 251 x 7 on 61 x 97 leaves
    // only canvas rows 47 to 49, which read source rows 0, 2 and 4.
    for (const Size s : {Size{400, 400, 640, 480}, Size{400, 400, 320, 480}, Size{97, 61, 13, 29},
                         Size{61, 97, 251, 7}, Size{33, 17, 1000, 999}}) {
        for (int bpp : {4, 3}) {
            std::vector<uint8_t> src(static_cast<size_t>(s.iw) * s.ih * bpp);
            // Neighbouring bytes differ by 187 or 188 modulo 256, so a copy that is off by one
            // byte cannot pass unnoticed.
            for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
            std::vector<uint8_t> canvas(static_cast<size_t>(s.cw) * s.ch * 4, 0x5A);
            // Must come before placePicture, because the reference starts from the same untouched
            // canvas. Comparing whole canvases then checks the margins too.
            const std::vector<uint8_t> want = referencePlace(canvas, s.cw, s.ch, src.data(), s.iw, s.ih, bpp);
            placePicture(canvas.data(), s.cw, s.ch, fitPicture(s.cw, s.ch, s.iw, s.ih), src.data(), s.iw,
                         s.ih, bpp);
            EXPECT_EQ(canvas, want) << s.cw << "x" << s.ch << " from " << s.iw << "x" << s.ih << " bpp "
                                    << bpp;
        }
    }
}

TEST(ProgressText, Lines) {
    struct Case {
        int percent;
        int64_t frame, total;
        std::u16string text;
    };
    // Only a total of exactly 0 gives the "Current Frame" form, and the percentage is then left
    // out. A negative total still prints as a percentage.
    const Case cases[] = {
        {0, 7, 0, u"Current Frame: 7"},
        {50, 150, 300, u"Percent Finished: 50% ( 150 / 300 )"},
        {110, 330, 300, u"Percent Finished: 110% ( 330 / 300 )"},
        {0, 9223372036854775807, 0, u"Current Frame: 9223372036854775807"},
        {-5, -1, 20, u"Percent Finished: -5% ( -1 / 20 )"},
        {INT_MIN, INT64_MIN, INT64_MIN,
         u"Percent Finished: -2147483648% ( -9223372036854775808 / -9223372036854775808 )"},
    };
    for (const Case& c : cases) EXPECT_EQ(progressText(c.percent, c.frame, c.total), c.text) << c.frame;
}

TEST(ProgressText, PercentIsTruncated) {
    struct Case {
        int64_t frame, total;
        int percent;
    };
    // Truncation goes toward zero: 299 of 300 is 99 and -2 of 3 is -66. A total of 0 gives 0
    // instead of a division, and results beyond int stop at INT_MAX or INT_MIN.
    const Case cases[] = {{2, 3, 66},
                          {150, 300, 50},
                          {299, 300, 99},
                          {300, 300, 100},
                          {330, 300, 110},
                          {7, 0, 0},
                          {1, 3, 33},
                          {-2, 3, -66},
                          {0, 5, 0},
                          {INT64_MAX, 1, INT_MAX},
                          {INT64_MIN, 1, INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(progressPercent(c.frame, c.total), c.percent) << c.frame << "/" << c.total;
}
