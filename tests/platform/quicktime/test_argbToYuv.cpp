// The encoder's ARGB32 to BT.709 Y'CbCr conversion: exact bytes of hand-made pixels and
// 4:2:0 frames, every colour against the formula in double precision, both kernel
// builds alike, and padded rows read like tight ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/quicktime/ArgbToYuv.h"

using argbyuv::Build;
using argbyuv::Layout;
using argbyuv::Luma;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Rows of ARGB32 pixels, stride bytes apart; the padding holds junk.
std::vector<uint8_t> argbRows(const std::vector<Rgb>& pixels, int width, int stride) {
    const int height = int(pixels.size()) / width;
    std::vector<uint8_t> bytes(size_t(stride) * height, 0xA5);
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint8_t* p = &bytes[(i / width) * stride + (i % width) * 4];
        p[0] = uint8_t(i * 37);  // alpha, which the conversion ignores
        p[1] = pixels[i].r;
        p[2] = pixels[i].g;
        p[3] = pixels[i].b;
    }
    return bytes;
}

// The three planes, each exactly its size so that a stray write shows under ASan.
struct Yuv {
    int chromaWidth, chromaHeight;
    std::vector<uint8_t> y, cb, cr;
    bool operator==(const Yuv& o) const { return y == o.y && cb == o.cb && cr == o.cr; }
};

// The whole picture, or in bands of bandRows rows (even) as the converter's threads take it.
Yuv convert(const std::vector<uint8_t>& argb, int stride, int width, int height, Layout layout,
            Build build = argbyuv::machineBuild(), Luma luma = Luma::Own, int bandRows = 0) {
    Yuv out;
    out.chromaWidth = layout == Layout::Yuv420 ? (width + 1) / 2 : width;
    out.chromaHeight = layout == Layout::Yuv420 ? (height + 1) / 2 : height;
    out.y.assign(size_t(width) * height, 0);
    out.cb.assign(size_t(out.chromaWidth) * out.chromaHeight, 0);
    out.cr.assign(out.cb.size(), 0);
    const argbyuv::Planes planes{{out.y.data(), out.cb.data(), out.cr.data()},
                                 {width, out.chromaWidth, out.chromaWidth}};
    const int step = bandRows > 0 ? bandRows : height;
    for (int first = 0; first < height; first += step)
        argbyuv::convertRows(argb.data(), stride, width, height, layout, planes, first, first + step, build, luma);
    return out;
}

// The formula in double precision, on R, G and B that may be filtered averages.
struct Exact {
    double y, cb, cr;
};
Exact exact(double r, double g, double b) {
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double luma = kr * r + kg * g + kb * b;
    return {16 + 219 * luma / 255, 128 + 224 * (b - luma) / (2 * (1 - kb)) / 255,
            128 + 224 * (r - luma) / (2 * (1 - kr)) / 255};
}
// Rounding once from 16 fractional bits keeps every value this close to the formula:
// at most one level from the formula rounded, and only next to a half.
constexpr double kTolerance = 0.51;

std::vector<Rgb> noise(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Rgb> pixels(count);
    for (int i = 0; i < count; ++i) {
        // Noise, and smooth stretches where neighbours differ by little.
        if ((i / 16) % 2)
            pixels[i] = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
        else
            pixels[i] = {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7 / 5)};
    }
    return pixels;
}

std::vector<Build> builds() {
    std::vector<Build> b{Build::Portable};
    if (argbyuv::machineBuild() == Build::Avx2) b.push_back(Build::Avx2);
    return b;
}

const char* name(Build b) { return b == Build::Avx2 ? "avx2" : "portable"; }

TEST(ArgbToYuv, HandMadePixelsHaveTheirBt709Values) {
    // Y = 16 + 219 Y' / 255 with Y' = 0.2126 R + 0.7152 G + 0.0722 B;
    // Cb = 128 + 224 (B - Y') / 1.8556 / 255, Cr = 128 + 224 (R - Y') / 1.5748 / 255.
    struct Case {
        Rgb rgb;
        uint8_t y, cb, cr;
    };
    const Case cases[] = {
        {{0, 0, 0}, 16, 128, 128},
        {{255, 255, 255}, 235, 128, 128},
        {{128, 128, 128}, 126, 128, 128},  // Y 125.929
        // Y 16 + 46.5594 = 62.559; Cb 128 - 224 * 0.2126 / 1.8556 = 102.336; Cr 128 + 112.
        {{255, 0, 0}, 63, 102, 240},
        // Y 16 + 156.6288 = 172.629; Cb 128 - 86.336 = 41.664; Cr 128 - 101.730 = 26.270.
        {{0, 255, 0}, 173, 42, 26},
        // Y 16 + 15.8118 = 31.812; Cb 128 + 112; Cr 128 - 10.270 = 117.730.
        {{0, 0, 255}, 32, 240, 118},
        // Yellow, cyan, magenta: the sums of the above less 16, 128, 128.
        {{255, 255, 0}, 219, 16, 138},  // 219.188, 16.000, 138.270
        {{0, 255, 255}, 188, 154, 16},  // 188.441, 153.664, 16.000
        {{255, 0, 255}, 78, 214, 230},  // 78.371, 214.336, 229.730
        {{1, 2, 3}, 18, 129, 128},      // 17.597, 128.540, 127.521
    };
    for (const Build build : builds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name(build)) + " rgb " + std::to_string(c.rgb.r) + "," +
                         std::to_string(c.rgb.g) + "," + std::to_string(c.rgb.b));
            // One pixel in 4:4:4; a flat 2 x 2 in 4:2:0, whose filter changes nothing.
            const Yuv one = convert(argbRows({c.rgb}, 1, 4), 4, 1, 1, Layout::Yuv444, build);
            EXPECT_EQ(int(one.y[0]), c.y);
            EXPECT_EQ(int(one.cb[0]), c.cb);
            EXPECT_EQ(int(one.cr[0]), c.cr);
            const Yuv flat =
                convert(argbRows({c.rgb, c.rgb, c.rgb, c.rgb}, 2, 8), 8, 2, 2, Layout::Yuv420, build);
            EXPECT_EQ(flat.y, std::vector<uint8_t>(4, c.y));
            EXPECT_EQ(int(flat.cb[0]), c.cb);
            EXPECT_EQ(int(flat.cr[0]), c.cr);
        }
    }
}

TEST(ArgbToYuv, ChromaFilterOnHandMadeFrames) {
    // Chroma is linear in R, G and B: a sample is 128 plus the mean deviation of its four
    // pixels from 128. Deviations: red Cb -25.664, Cr +112; blue Cb +112, Cr -10.270;
    // black and white 0.
    const Rgb R{255, 0, 0}, B{0, 0, 255}, K{0, 0, 0}, W{255, 255, 255};
    struct Case {
        const char* what;
        int w, h;
        std::vector<Rgb> pixels;
        std::vector<uint8_t> y, cb, cr;
    };
    const Case cases[] = {
        // Sample 0 over columns 0 and 1 of both rows: 3 red and 1 blue, Cb 128 + (3 *
        // -25.664 + 112) / 4 = 136.752, Cr 128 + (3 * 112 - 10.270) / 4 = 209.433. Sample 1
        // over columns 2 and 3 (black, black, black, white): 128. A sample sited on the
        // even columns would also take column 1 into sample 1.
        {"4x2", 4, 2, {R, B, K, K, R, R, K, W}, {63, 32, 16, 16, 63, 63, 16, 235}, {137, 128}, {209, 128}},
        // An odd size the encoder never asks for: the lone row pairs with itself and the
        // last sample has column 2 alone. Sample 0: 2 red, 2 blue, Cb 128 + (2 * -25.664 +
        // 2 * 112) / 4 = 171.168, Cr 128 + (2 * 112 - 2 * 10.270) / 4 = 178.865. Sample 1,
        // white: 128.
        {"3x1", 3, 1, {R, B, W}, {63, 32, 235}, {171, 128}, {179, 128}},
        // One pixel: all of its taps are itself.
        {"1x1", 1, 1, {B}, {32}, {240}, {118}},
    };
    for (const Build build : builds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name(build)) + " " + c.what);
            const Yuv out =
                convert(argbRows(c.pixels, c.w, c.w * 4), c.w * 4, c.w, c.h, Layout::Yuv420, build);
            EXPECT_EQ(out.y, c.y);
            EXPECT_EQ(out.cb, c.cb);
            EXPECT_EQ(out.cr, c.cr);
        }
    }
}

TEST(ArgbToYuv, EveryColourIsWithinHalfALevelOfTheFormula) {
    // All 2^24 colours, a row of the 256 blues per red and green.
    std::vector<Rgb> row(256);
    double worst[3] = {0, 0, 0};
    int failures = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) row[b] = {uint8_t(r), uint8_t(g), uint8_t(b)};
            const Yuv out = convert(argbRows(row, 256, 1024), 1024, 256, 1, Layout::Yuv444);
            for (int b = 0; b < 256; ++b) {
                const Exact e = exact(r, g, b);
                const double d[3] = {std::abs(out.y[b] - e.y), std::abs(out.cb[b] - e.cb),
                                     std::abs(out.cr[b] - e.cr)};
                for (int k = 0; k < 3; ++k) {
                    worst[k] = std::max(worst[k], d[k]);
                    if (d[k] > kTolerance && ++failures <= 5)
                        ADD_FAILURE()
                            << "rgb " << r << "," << g << "," << b << " plane " << k << " off by " << d[k];
                }
            }
        }
    EXPECT_EQ(failures, 0);
    for (double w : worst) EXPECT_LE(w, kTolerance);
}

TEST(ArgbToYuv, FilteredChromaIsWithinHalfALevelOfTheFormula) {
    // The 4:2:0 mean in double precision on pictures of noise and smooth stretches.
    for (const auto& [w, h] : {std::pair{34, 18}, std::pair{64, 64}, std::pair{642, 8}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<Rgb> pixels = noise(w * h, uint32_t(w));
        const Yuv out = convert(argbRows(pixels, w, w * 4), w * 4, w, h, Layout::Yuv420);
        double worst = 0;
        for (int i = 0; i < w * h; ++i) {
            const Rgb p = pixels[i];
            worst = std::max(worst, std::abs(out.y[i] - exact(p.r, p.g, p.b).y));
        }
        for (int cy = 0; cy < h / 2; ++cy)
            for (int cx = 0; cx < w / 2; ++cx) {
                double sum[3] = {0, 0, 0};
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const Rgb p = pixels[(2 * cy + dy) * w + 2 * cx + dx];
                        sum[0] += p.r;
                        sum[1] += p.g;
                        sum[2] += p.b;
                    }
                const Exact e = exact(sum[0] / 4, sum[1] / 4, sum[2] / 4);
                const int i = cy * (w / 2) + cx;
                worst = std::max({worst, std::abs(out.cb[i] - e.cb), std::abs(out.cr[i] - e.cr)});
            }
        EXPECT_LE(worst, kTolerance);
    }
}

TEST(ArgbToYuv, BothBuildsGiveTheSameBytes) {
    if (argbyuv::machineBuild() != Build::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    // Widths around the vector lengths, so that every loop also runs its remainder.
    for (const Layout layout : {Layout::Yuv420, Layout::Yuv444})
        for (int w = 1; w <= 70; ++w) {
            SCOPED_TRACE(std::to_string(w) + (layout == Layout::Yuv420 ? " 420" : " 444"));
            const int h = 4;
            const auto argb = argbRows(noise(w * h, uint32_t(w)), w, w * 4);
            EXPECT_TRUE(convert(argb, w * 4, w, h, layout, Build::Portable) ==
                        convert(argb, w * 4, w, h, layout, Build::Avx2));
        }
}

TEST(ArgbToYuv, PaddedRowsGiveTheBytesOfTightOnes) {
    struct Case {
        int w, h, padding;
        Layout layout;
    };
    const Case cases[] = {{34, 18, 8, Layout::Yuv420},
                          {64, 6, 64, Layout::Yuv420},
                          {7, 5, 4, Layout::Yuv444},
                          {33, 3, 12, Layout::Yuv444},
                          {5, 3, 4, Layout::Yuv420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " + " + std::to_string(c.padding));
        const std::vector<Rgb> pixels = noise(c.w * c.h, 3);
        const int stride = c.w * 4 + c.padding;
        EXPECT_TRUE(convert(argbRows(pixels, c.w, stride), stride, c.w, c.h, c.layout) ==
                    convert(argbRows(pixels, c.w, c.w * 4), c.w * 4, c.w, c.h, c.layout));
    }
}

// What a reader rebuilds from 4:2:0 at pixel (x, y): each channel's share of the chroma
// there, the sample taken as it is (nearest) or blended bilinearly with its neighbours on
// the pixel's side (3/4 and 1/4 each way, the edge sample standing in for a missing one).
struct Rebuilt {
    double r, g, b;
};
enum class Reader { Nearest, Bilinear, Halfway };
Rebuilt chromaShare(const Yuv& yuv, int x, int y, Reader reader) {
    const int cw = yuv.chromaWidth, ch = yuv.chromaHeight;
    const int sx = x / 2, sy = y / 2;
    const int nx = std::clamp(x % 2 ? sx + 1 : sx - 1, 0, cw - 1), ny = std::clamp(y % 2 ? sy + 1 : sy - 1, 0, ch - 1);
    const auto at = [&](const std::vector<uint8_t>& p, int cx, int cy) { return p[size_t(cy) * cw + cx] - 128.0; };
    const auto blend = [&](const std::vector<uint8_t>& p) {
        const double nearest = at(p, sx, sy);
        const double bilinear =
            (9 * at(p, sx, sy) + 3 * at(p, nx, sy) + 3 * at(p, sx, ny) + at(p, nx, ny)) / 16;
        return reader == Reader::Nearest ? nearest : reader == Reader::Bilinear ? bilinear : (nearest + bilinear) / 2;
    };
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double u = blend(yuv.cb) * 255 / 224, v = blend(yuv.cr) * 255 / 224;
    return {2 * (1 - kr) * v, -2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v, 2 * (1 - kb) * u};
}
// The RGB a reader shows at pixel i.
Rebuilt shown(const Yuv& yuv, int width, int i, Reader reader) {
    const Rebuilt c = chromaShare(yuv, i % width, i / width, reader);
    const double grey = (yuv.y[i] - 16) * 255.0 / 219;
    return {grey + c.r, grey + c.g, grey + c.b};
}

TEST(ArgbToYuv, FittedLumaIsTheLeastSquaresYOfTheChromaReadersRebuild) {
    // Y = 16 + 219 / 255 * (mean of R, G, B less the mean of the rebuilt chroma's shares),
    // the chroma halfway between the nearest and the bilinear reader; chroma as written in
    // the pixel's own mode. Odd sizes have the edge samples stand in for missing ones.
    for (const auto& [w, h] : {std::pair{34, 18}, std::pair{7, 5}, std::pair{1, 1}, std::pair{3, 3},
                               std::pair{642, 8}, std::pair{2, 7}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<Rgb> pixels = noise(w * h, uint32_t(w * 7 + h));
        const auto argb = argbRows(pixels, w, w * 4);
        const Yuv own = convert(argb, w * 4, w, h, Layout::Yuv420);
        const Yuv fitted = convert(argb, w * 4, w, h, Layout::Yuv420, argbyuv::machineBuild(), Luma::Fitted);
        EXPECT_EQ(fitted.cb, own.cb);
        EXPECT_EQ(fitted.cr, own.cr);
        double worst = 0;
        for (int i = 0; i < w * h; ++i) {
            const Rgb p = pixels[i];
            const Rebuilt c = chromaShare(fitted, i % w, i / w, Reader::Halfway);
            const double y = 16 + 219.0 / 255 * ((p.r + p.g + p.b) - (c.r + c.g + c.b)) / 3;
            worst = std::max(worst, std::abs(fitted.y[i] - std::clamp(y, 16.0, 235.0)));
        }
        EXPECT_LE(worst, kTolerance);
    }
}

TEST(ArgbToYuv, FittedLumaShowsAColourEdgeCloserThanEachPixelsOwn) {
    // A red subject's rim over green and blue backgrounds, its edge on odd and even
    // columns and rows so that it cuts through 2 x 2 blocks. Both readers, and the one in
    // between, see 14 to 15 % less squared error over the picture (bound: 10 %); a grey
    // picture keeps its own Y.
    const Rgb R{200, 30, 40}, G{20, 180, 60}, B{30, 60, 200};
    const int w = 8, h = 6;
    const std::vector<Rgb> edge = {
        G, G, G, R, R, R, R, B,  //
        G, G, G, R, R, R, R, B,  //
        G, G, G, G, R, R, B, B,  //
        G, G, G, G, G, R, B, B,  //
        G, G, G, G, G, G, B, B,  //
        G, G, G, G, G, G, B, B,
    };
    const auto argb = argbRows(edge, w, w * 4);
    const Yuv own = convert(argb, w * 4, w, h, Layout::Yuv420);
    const Yuv fitted = convert(argb, w * 4, w, h, Layout::Yuv420, argbyuv::machineBuild(), Luma::Fitted);
    for (const Reader reader : {Reader::Nearest, Reader::Bilinear, Reader::Halfway}) {
        SCOPED_TRACE(int(reader));
        const auto error = [&](const Yuv& yuv) {
            double sum = 0;
            for (int i = 0; i < w * h; ++i) {
                const Rebuilt s = shown(yuv, w, i, reader);
                sum += (s.r - edge[i].r) * (s.r - edge[i].r) + (s.g - edge[i].g) * (s.g - edge[i].g) +
                       (s.b - edge[i].b) * (s.b - edge[i].b);
            }
            return sum;
        };
        EXPECT_LT(error(fitted), 0.9 * error(own)) << error(fitted) << " against " << error(own);
    }
    std::vector<Rgb> greys(256);
    for (int i = 0; i < 256; ++i) greys[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    const auto greyArgb = argbRows(greys, 16, 64);
    EXPECT_EQ(convert(greyArgb, 64, 16, 16, Layout::Yuv420, argbyuv::machineBuild(), Luma::Fitted).y,
              convert(greyArgb, 64, 16, 16, Layout::Yuv420).y);
}

TEST(ArgbToYuv, FittedLumaIsTheSameInBandsAndInBothBuilds) {
    // A band works out the chroma of the row pairs beside it again; it must match what the
    // band that owns them writes. 4:4:4 keeps its own Y.
    for (const auto& [w, h] : {std::pair{34, 18}, std::pair{7, 9}, std::pair{70, 4}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto argb = argbRows(noise(w * h, uint32_t(h)), w, w * 4 + 8);
        const Yuv whole = convert(argb, w * 4 + 8, w, h, Layout::Yuv420, Build::Portable, Luma::Fitted);
        for (const Build build : builds())
            for (const int band : {2, 4, 6}) {
                SCOPED_TRACE(std::string(name(build)) + " bands of " + std::to_string(band));
                EXPECT_TRUE(convert(argb, w * 4 + 8, w, h, Layout::Yuv420, build, Luma::Fitted, band) == whole);
            }
        EXPECT_TRUE(convert(argb, w * 4 + 8, w, h, Layout::Yuv444, Build::Portable, Luma::Fitted) ==
                    convert(argb, w * 4 + 8, w, h, Layout::Yuv444));
    }
    if (argbyuv::machineBuild() != Build::Avx2) return;
    for (int w = 1; w <= 70; ++w) {
        SCOPED_TRACE(w);
        const auto argb = argbRows(noise(w * 4, uint32_t(w)), w, w * 4);
        EXPECT_TRUE(convert(argb, w * 4, w, 4, Layout::Yuv420, Build::Portable, Luma::Fitted) ==
                    convert(argb, w * 4, w, 4, Layout::Yuv420, Build::Avx2, Luma::Fitted));
    }
}

}  // namespace
