// The conversion of pictures placed at their own size: exact bytes on hand-made pixels,
// the chroma siting against a double-precision model, bands on several threads, and the
// reads that take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "input/yuvToArgbConverter.h"
#include "tests/input/movieTestSupport.h"

namespace {

// A planar picture of the given chroma subsampling whose samples come from f(plane, x, y).
struct Picture {
    AVFrame* frame = av_frame_alloc();
    Picture(AVPixelFormat format, int w, int h) {
        frame->format = format;
        frame->width = w;
        frame->height = h;
        av_frame_get_buffer(frame, 0);
    }
    ~Picture() { av_frame_free(&frame); }
    template <typename F>
    void fill(int lw, int lh, F f) {
        for (int p = 0; p < 3; ++p) {
            const int w = p ? (frame->width + (1 << lw) - 1) >> lw : frame->width;
            const int h = p ? (frame->height + (1 << lh) - 1) >> lh : frame->height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) frame->data[p][y * frame->linesize[p] + x] = uint8_t(f(p, x, y));
        }
    }
};

std::vector<uint8_t> convert(const AVFrame* f, const YuvMatrix& m, int threads, int x0 = 0, int y0 = 0,
                             int w = -1, int h = -1) {
    if (w < 0) w = f->width - x0;
    if (h < 0) h = f->height - y0;
    std::vector<uint8_t> out(size_t(w) * h * 4 + 4, 0xEE);  // one guard pixel
    YuvToArgbConverter c(threads);
    EXPECT_TRUE(c.prepare(w));
    c.convert(f, m, x0, y0, w, h, out.data(), ptrdiff_t{w} * 4);
    EXPECT_EQ(out[out.size() - 1], 0xEE) << "wrote past the rectangle";
    out.resize(out.size() - 4);
    return out;
}

TEST(YuvToArgb, HandComputedPixels) {
    // BT.709 limited range, 4:4:4, so no interpolation: yScale = round(65536 * 255 / 219)
    // = 76309; rv = round(4096 * 255/224 * 2 * (1 - 0.2126)) = 7343, bu = 8652,
    // gu = round(4096 * 255/224 * 2 * 0.0722 * 0.9278 / 0.7152) = 873, gv = 2183.
    const YuvMatrix m = yuvMatrix(SWS_CS_ITU709, false);
    EXPECT_EQ(m.yOffset, 16);
    EXPECT_EQ(m.yScale, 76309);
    EXPECT_EQ(m.rv, 7343);
    EXPECT_EQ(m.bu, 8652);
    EXPECT_EQ(m.gu, 873);
    EXPECT_EQ(m.gv, 2183);
    struct Case {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},         // black
        {235, 128, 128, 255, 255, 255},  // white: 219 * 76309 + 32768 >> 16 = 255
        {126, 128, 128, 128, 128, 128},  // 110 * 76309 + 32768 = 8426758 >> 16 = 128
        {0, 128, 128, 0, 0, 0},          // below black: held at 0
        {255, 128, 128, 255, 255, 255},  // above white: held at 255
        // Cr 240: sixteenths 3840 - 2048 = 1792; R = (110 * 76309 + 1792 * 7343 + 32768) >> 16
        // = 21585414 >> 16 = 329 -> 255; G = (8426758 - 1792 * 2183) >> 16 = 4514822 >> 16 = 68.
        {126, 128, 240, 255, 68, 128},
        // Cb 16: sixteenths -1792; B = (8426758 - 1792 * 8652) >> 16 < 0 -> 0;
        // G = (8426758 + 1792 * 873) >> 16 = 9991174 >> 16 = 152.
        {126, 16, 128, 128, 152, 0},
    };
    for (const Case& c : cases) {
        Picture p(AV_PIX_FMT_YUV444P, 1, 1);
        p.fill(0, 0, [&](int plane, int, int) { return plane == 0 ? c.y : plane == 1 ? c.cb : c.cr; });
        const auto out = convert(p.frame, m, 1);
        EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, c.r, c.g, c.b}))
            << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
    }
}

// The chroma of luma pixel (x, y) by bilinear interpolation at the MPEG-2 siting, the
// edge repeated, and the double-precision matrix, rounded once.
std::vector<uint8_t> model(const AVFrame* f, int lw, int lh, bool centredH, bool centredV, double kr,
                           double kb, bool full, int x0, int y0, int w, int h) {
    const int cw = (f->width + (1 << lw) - 1) >> lw, ch = (f->height + (1 << lh) - 1) >> lh;
    auto sample = [&](int p, double cx, double cy) {
        auto at = [&](int x, int y) {
            x = std::clamp(x, 0, cw - 1);
            y = std::clamp(y, 0, ch - 1);
            return double(f->data[p][y * f->linesize[p] + x]);
        };
        const int ix = int(std::floor(cx)), iy = int(std::floor(cy));
        const double fx = cx - ix, fy = cy - iy;
        return (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
               (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
    };
    const double kg = 1 - kr - kb, ys = full ? 1 : 255.0 / 219, cs = full ? 1 : 255.0 / 224;
    std::vector<uint8_t> out;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const double cx = lw ? (centredH ? (x - 0.5) / 2.0 : x / 2.0) : x;
            const double cy = lh ? (centredV ? (y - 0.5) / 2.0 : y / 2.0) : y;
            const double u = sample(1, cx, cy) - 128, v = sample(2, cx, cy) - 128;
            const double l = ys * (f->data[0][y * f->linesize[0] + x] - (full ? 0 : 16));
            const double rgb[3] = {l + cs * 2 * (1 - kr) * v,
                                   l - cs * 2 * (kb * (1 - kb) * u + kr * (1 - kr) * v) / kg,
                                   l + cs * 2 * (1 - kb) * u};
            out.push_back(0xFF);
            for (double c : rgb) out.push_back(uint8_t(std::lround(std::clamp(c, 0.0, 255.0))));
        }
    return out;
}

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST(YuvToArgb, FollowsTheModelForEverySubsamplingMatrixAndCrop) {
    // The format, its declared siting, and the siting that follows from it.
    struct Format {
        AVPixelFormat format;
        int lw, lh;
        AVChromaLocation location;
        bool centredH, centredV;
    } formats[] = {
        {AV_PIX_FMT_YUV420P, 1, 1, AVCHROMA_LOC_UNSPECIFIED, false, true},
        {AV_PIX_FMT_YUV420P, 1, 1, AVCHROMA_LOC_LEFT, false, true},
        {AV_PIX_FMT_YUV420P, 1, 1, AVCHROMA_LOC_CENTER, true, true},
        {AV_PIX_FMT_YUV420P, 1, 1, AVCHROMA_LOC_TOPLEFT, false, false},
        {AV_PIX_FMT_YUV420P, 1, 1, AVCHROMA_LOC_TOP, true, false},
        {AV_PIX_FMT_YUVJ420P, 1, 1, AVCHROMA_LOC_UNSPECIFIED, true, true},
        {AV_PIX_FMT_YUV422P, 1, 0, AVCHROMA_LOC_UNSPECIFIED, false, true},
        {AV_PIX_FMT_YUV422P, 1, 0, AVCHROMA_LOC_CENTER, true, true},
        {AV_PIX_FMT_YUV444P, 0, 0, AVCHROMA_LOC_CENTER, true, true},
    };
    struct Matrix {
        int sws;
        double kr, kb;
        bool full;
    } matrices[] = {{SWS_CS_ITU709, 0.2126, 0.0722, false},
                    {SWS_CS_ITU601, 0.299, 0.114, false},
                    {SWS_CS_ITU601, 0.299, 0.114, true},
                    {SWS_CS_BT2020, 0.2627, 0.0593, false}};
    struct Crop {
        int x0, y0, w, h;
    } crops[] = {{0, 0, 13, 9}, {1, 1, 11, 7}, {3, 2, 1, 1}, {0, 5, 13, 4}, {12, 8, 1, 1}};
    for (const Format& fm : formats) {
        // Steep ramps, so that a chroma sample taken from the wrong place shows.
        Picture p(fm.format, 13, 9);
        p.frame->chroma_location = fm.location;
        p.fill(fm.lw, fm.lh, [](int plane, int x, int y) {
            return plane == 0   ? 16 + 17 * x + 3 * y
                   : plane == 1 ? 40 + 29 * x + 11 * y
                                : 220 - 23 * y - 13 * x;
        });
        for (const Matrix& mx : matrices)
            for (const Crop& c : crops) {
                SCOPED_TRACE(std::to_string(fm.format) + " siting " + std::to_string(fm.location) +
                             " matrix " + std::to_string(mx.sws) + " crop " + std::to_string(c.x0) + "," +
                             std::to_string(c.y0));
                const auto out = convert(p.frame, yuvMatrix(mx.sws, mx.full), 1, c.x0, c.y0, c.w, c.h);
                EXPECT_LE(largestDifference(out, model(p.frame, fm.lw, fm.lh, fm.centredH, fm.centredV, mx.kr,
                                                       mx.kb, mx.full, c.x0, c.y0, c.w, c.h)),
                          1);
            }
    }
}

TEST(YuvToArgb, BandsOnThreadsGiveTheBytesOfOneThread) {
    const YuvMatrix m = yuvMatrix(SWS_CS_ITU709, false);
    for (const auto& [w, h] : {std::pair{37, 29}, std::pair{2, 2}, std::pair{641, 361}}) {
        Picture p(AV_PIX_FMT_YUV420P, w, h);
        p.fill(1, 1, [](int plane, int x, int y) { return (x * 7 + y * 13 + plane * 50) & 0xFF; });
        const auto single = convert(p.frame, m, 1);
        for (int threads : {2, 3, 7, 16}) EXPECT_EQ(convert(p.frame, m, threads), single) << w << "x" << h;
    }
}

// The AVX2 and the portable build give the same bytes for every subsampling, siting and
// awkward width (the vector loops' remainders).
TEST(YuvToArgb, BothBuildsGiveTheSameBytes) {
    const YuvMatrix m = yuvMatrix(SWS_CS_ITU709, false);
    struct Format {
        AVPixelFormat format;
        int lw, lh;
        AVChromaLocation location;
    } formats[] = {{AV_PIX_FMT_YUV420P, 1, 1, AVCHROMA_LOC_LEFT},
                   {AV_PIX_FMT_YUV420P, 1, 1, AVCHROMA_LOC_TOP},
                   {AV_PIX_FMT_YUV422P, 1, 0, AVCHROMA_LOC_CENTER},
                   {AV_PIX_FMT_YUVJ444P, 0, 0, AVCHROMA_LOC_UNSPECIFIED}};
    for (const Format& f : formats)
        for (int w : {1, 2, 7, 16, 33, 70}) {
            Picture p(f.format, w, 5);
            p.frame->chroma_location = f.location;
            p.fill(f.lw, f.lh, [](int plane, int x, int y) { return (x * 37 + y * 11 + plane * 90) & 0xFF; });
            const YuvSource src = yuvSource(p.frame);
            std::vector<int16_t> scratch(yuvToArgbScratchEntries(w));
            std::vector<uint8_t> machine(size_t(w) * 5 * 4), portable(machine.size());
            yuvToArgbBand(src, m, 0, 0, w, 0, 5, machine.data(), ptrdiff_t{4} * w, scratch.data());
            yuvToArgbBand(src, m, 0, 0, w, 0, 5, portable.data(), ptrdiff_t{4} * w, scratch.data(), true);
            EXPECT_EQ(machine, portable) << f.format << " " << f.location << " width " << w;
        }
}

TEST(YuvToArgb, OnlyEightBitPlanarYuv) {
    for (AVPixelFormat f : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                            AV_PIX_FMT_YUVJ444P})
        EXPECT_TRUE(yuvToArgbSupported(f)) << f;
    for (AVPixelFormat f : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUYV422,
                            AV_PIX_FMT_YUVA420P, AV_PIX_FMT_RGB24, AV_PIX_FMT_PAL8, AV_PIX_FMT_GRAY8})
        EXPECT_FALSE(yuvToArgbSupported(f)) << f;
}

}  // namespace

using namespace movietest;

// A movie read at its own size takes the converter, shrunk libswscale, and at its own
// size again the converter. Against the RGB picture the movie was made from, the
// converter comes close to ffmpeg's own accurate conversion of the movie.
TEST_F(MovieTest, ReadsAtTheirOwnSizeTakeTheConverter) {
    const char* const commands[] = {
        "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -pix_fmt rgb24 source.png",
        // Chroma at the MPEG-2 siting (co-sited horizontally, centred vertically), which
        // the decoder takes for an undeclared one, both ways.
        "-loop 1 -i source.png -frames:v 3 -vf "
        "scale=out_color_matrix=bt709:out_range=tv:out_h_chr_pos=0:out_v_chr_pos=128:"
        "flags=accurate_rnd+full_chroma_int,format=yuv420p -colorspace bt709 -color_range tv -c:v ffv1 "
        "clip.mkv",
        "-i clip.mkv -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv:in_h_chr_pos=0:in_v_chr_pos=128:"
        "flags=bicubic+accurate_rnd+full_chroma_int,format=rgb24 ffmpeg.png"};
    for (const char* c : commands)
        ASSERT_EQ(std::system((std::string("ffmpeg -nostdin -y -loglevel error ") + c).c_str()), 0) << c;
    auto read = [](const char* file, bool direct) {
        myMovie m;
        EXPECT_EQ(m.openMovie(file, 0, 0, "fg"), 0);
        EXPECT_EQ(m.getNextFrame(0, 0, 0, defaultFillColor), 0);
        EXPECT_EQ(m.directConversion, direct) << file;
        return std::vector<uint8_t>(m.rgbBuffer, m.rgbBuffer + size_t(m.workingW) * m.workingH * 4);
    };
    const auto source = read("source.png", false);
    auto meanError = [&source](const std::vector<uint8_t>& p) {
        double total = 0;
        for (size_t i = 0; i < p.size() && i < source.size(); ++i) total += std::abs(p[i] - source[i]);
        return total / double(source.size());
    };
    const double ours = meanError(read("clip.mkv", true));
    const double ffmpegs = meanError(read("ffmpeg.png", false));
    // Linear chroma against libswscale's bicubic: a little softer at this picture's
    // sharp colour edges, the same elsewhere.
    EXPECT_LE(ours, ffmpegs * 1.15) << "ours " << ours << ", ffmpeg's " << ffmpegs;

    myMovie m;
    ASSERT_EQ(m.openMovie("clip.mkv", 0, 0, "fg"), 0);
    ASSERT_EQ(m.getNextFrame(-50, 0, 0, defaultFillColor), 0);
    EXPECT_FALSE(m.directConversion);
    ASSERT_EQ(m.getNextFrame(0, 0, 0, defaultFillColor), 0);
    EXPECT_TRUE(m.directConversion);
}
