// ARGB32 to the encoder's YUV picture in bands of rows on the converter's row workers.
#include "platform/quicktime/ParallelConverter.h"

#include <algorithm>

#include "platform/ffmpeg/sliceThreads.h"
#include "toolbox/RowWorkers.h"

namespace {
// 0 leaves the choice to the frame size and the cores.
int g_conversionThreads = 0;
}  // namespace

namespace qt::detail {

int conversionThreadCount(int width, int height) {
    // Multiplied in 64 bits, so that a large frame cannot overflow int.
    return slicethreads::count(int64_t{width} * height, height, g_conversionThreads);
}

// Defined here rather than in the header, where RowWorkers is only declared: unique_ptr needs the
// complete type to delete it.
ParallelConverter::ParallelConverter() = default;
ParallelConverter::~ParallelConverter() = default;

bool ParallelConverter::init(int width, int height, AVPixelFormat format, int threads, argbyuv::Luma luma) {
    if (width <= 0 || height <= 0) return false;
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUV444P) return false;
    format_ = format;
    layout_ = format == AV_PIX_FMT_YUV420P ? argbyuv::Layout::Yuv420 : argbyuv::Layout::Yuv444;
    luma_ = luma;
    width_ = width;
    height_ = height;
    threads_ = std::max(threads, 1);
    // Set only once all checks have passed; convert takes a null workers_ to mean that init has
    // not succeeded.
    workers_ = std::make_unique<RowWorkers>(threads_);
    return true;
}

int ParallelConverter::convert(const uint8_t* argb, int stride, AVFrame* picture) {
    if (workers_ == nullptr || argb == nullptr || picture == nullptr || picture->format != format_ ||
        picture->width != width_ || picture->height != height_ || picture->data[0] == nullptr ||
        picture->data[1] == nullptr || picture->data[2] == nullptr)
        return -1;
    const argbyuv::Planes planes{{picture->data[0], picture->data[1], picture->data[2]},
                                 {picture->linesize[0], picture->linesize[1], picture->linesize[2]}};
    // Bands of whole row pairs for 4:2:0: the chroma rows split evenly.
    const int unit = layout_ == argbyuv::Layout::Yuv420 ? 2 : 1;
    // Rounded up, so an odd last row gets a unit of its own: 1081 rows in 4:2:0 make 541 units.
    const int units = (height_ + unit - 1) / unit;
    const int bands = std::min(threads_, units);
    const argbyuv::Build build = argbyuv::machineBuild();
    auto band = [&](int job) {
        // Each band starts where the one before it ends. With 1080 rows in 4:2:0 and 7 bands, 540
        // units put rows 0 to 153 in band 0 and 154 to 307 in band 1. For 1081 rows the last end
        // would be 1082, hence the limit to height_.
        const int first = int(int64_t{units} * job / bands) * unit;
        const int end = std::min(int(int64_t{units} * (job + 1) / bands) * unit, height_);
        argbyuv::convertRows(argb, stride, width_, height_, layout_, planes, first, end, build, luma_);
    };
    workers_->run(bands, band);
    return height_;
}

}  // namespace qt::detail

namespace qt::testing {
void setConversionThreads(int threads) { g_conversionThreads = threads; }
}  // namespace qt::testing
