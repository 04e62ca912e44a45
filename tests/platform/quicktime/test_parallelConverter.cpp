// The colour conversion in front of the encoder: on several threads it gives the
// single-threaded bytes for frames of awkward sizes, padded rows and both YUV layouts;
// it refuses pictures other than those it was made for; the thread count follows the
// cores and the frame size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "platform/quicktime/ParallelConverter.h"

using qt::detail::ParallelConverter;

namespace {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

FramePtr convert(const std::vector<uint8_t>& argb, int stride, int w, int h, AVPixelFormat format,
                 int threads) {
    FramePtr picture(av_frame_alloc());
    picture->format = format;
    picture->width = w;
    picture->height = h;
    EXPECT_EQ(av_frame_get_buffer(picture.get(), 0), 0);
    ParallelConverter converter;
    EXPECT_TRUE(converter.init(w, h, format, threads));
    EXPECT_EQ(converter.threads(), threads);
    EXPECT_EQ(converter.convert(argb.data(), stride, picture.get()), h);
    return picture;
}

// The visible bytes of the three planes, row by row.
std::vector<uint8_t> planes(const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    std::vector<uint8_t> bytes;
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? f->width : AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
        const int h = p == 0 ? f->height : AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = f->data[p] + ptrdiff_t(y) * f->linesize[p];
            bytes.insert(bytes.end(), row, row + w);
        }
    }
    return bytes;
}

TEST(ParallelConverter, ThreadedConversionEqualsOneThreadByteForByte) {
    struct Case {
        int w, h, padding;  // bytes after each row
        AVPixelFormat format;
    };
    const Case cases[] = {{1920, 1080, 0, AV_PIX_FMT_YUV420P}, {642, 362, 0, AV_PIX_FMT_YUV420P},
                          {642, 362, 12, AV_PIX_FMT_YUV420P},  {96, 34, 0, AV_PIX_FMT_YUV420P},
                          {34, 18, 0, AV_PIX_FMT_YUV420P},     {2, 2, 0, AV_PIX_FMT_YUV420P},
                          {641, 361, 0, AV_PIX_FMT_YUV444P},   {1919, 1079, 4, AV_PIX_FMT_YUV444P},
                          {7, 5, 0, AV_PIX_FMT_YUV444P},       {33, 3, 8, AV_PIX_FMT_YUV444P}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + av_get_pix_fmt_name(c.format));
        const int stride = c.w * 4 + c.padding;
        std::vector<uint8_t> argb(size_t(stride) * c.h);
        // Noise, with smooth areas too: rounding differences hide in neither alone.
        for (size_t i = 0; i < argb.size(); ++i)
            argb[i] = (i / 4096) % 2 ? uint8_t(random()) : uint8_t(i / 97);
        const auto single = planes(convert(argb, stride, c.w, c.h, c.format, 1).get());
        for (int threads : {2, 3, 7}) {
            EXPECT_TRUE(planes(convert(argb, stride, c.w, c.h, c.format, threads).get()) == single)
                << threads << " threads";
        }
    }
}

TEST(ParallelConverter, RefusesFormatsAndPicturesNotAsGiven) {
    ParallelConverter other;
    EXPECT_FALSE(other.init(64, 32, AV_PIX_FMT_NV12, 1));
    ParallelConverter converter;
    ASSERT_TRUE(converter.init(64, 32, AV_PIX_FMT_YUV420P, 2));
    const std::vector<uint8_t> argb(64 * 32 * 4);
    struct Case {
        int w, h;
        AVPixelFormat format;
    };
    for (const Case& c : {Case{64, 32, AV_PIX_FMT_YUV444P}, Case{64, 30, AV_PIX_FMT_YUV420P}}) {
        FramePtr picture(av_frame_alloc());
        picture->format = c.format;
        picture->width = c.w;
        picture->height = c.h;
        ASSERT_EQ(av_frame_get_buffer(picture.get(), 0), 0);
        EXPECT_LT(converter.convert(argb.data(), 64 * 4, picture.get()), 0);
    }
}

TEST(ParallelConverter, ThreadsFollowTheCoresAndTheSize) {
    struct Case {
        int cores, w, h, threads;
    };
    const Case cases[] = {{1, 1920, 1080, 1}, {6, 1920, 1080, 6}, {64, 3840, 2160, 16},
                          {8, 200, 200, 1},   {8, 4096, 40, 2},   {8, 641, 361, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.w) + "x" + std::to_string(c.h));
        av_cpu_force_count(c.cores);
        EXPECT_EQ(qt::detail::conversionThreadCount(c.w, c.h), c.threads);
    }
    av_cpu_force_count(0);
}

}  // namespace
