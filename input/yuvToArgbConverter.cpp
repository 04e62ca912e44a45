// Bands of rows of the conversion on the converter's own threads.
#include "input/yuvToArgbConverter.h"

#include <algorithm>
#include <new>

#include "toolbox/RowWorkers.h"

// Splits a rectangle into bands of rows and converts them side by side, each band in its own slice
// of one scratch buffer. prepare() has to succeed first, for a width no smaller than the
// rectangle's: convert() returns without writing a pixel when the rectangle is wider or empty. A
// thread count below one is taken as one.
YuvToArgbConverter::YuvToArgbConverter(int threads) : threads_(std::max(threads, 1)) {}

YuvToArgbConverter::~YuvToArgbConverter() = default;

bool YuvToArgbConverter::prepare(int width) {
    try {
        scratch_.assign(yuvToArgbScratchEntries(width) * static_cast<size_t>(threads_), 0);
        if (threads_ > 1 && !workers_) workers_ = std::make_unique<RowWorkers>(threads_);
    } catch (const std::bad_alloc&) {
        scratch_.clear();
        width_ = 0;
        return false;
    }
    width_ = width;
    return true;
}

void YuvToArgbConverter::convert(const AVFrame* picture, const YuvMatrix& m, int x0, int y0, int w, int h,
                                 uint8_t* dst, ptrdiff_t dstStride) {
    if (w <= 0 || h <= 0 || w > width_) return;
    const YuvSource src = yuvSource(picture);
    const size_t entries = yuvToArgbScratchEntries(width_);
    const int bands = workers_ ? std::min(threads_, h) : 1;
    if (bands <= 1) {
        yuvToArgbBand(src, m, x0, y0, w, 0, h, dst, dstStride, scratch_.data());
        return;
    }
    auto band = [&](int job) {
        // Both bounds come from the same rounding, so one band ends where the next begins: 10 rows
        // in 4 bands split at 2, 5 and 7.
        const int first = static_cast<int>(int64_t{h} * job / bands);
        const int last = static_cast<int>(int64_t{h} * (job + 1) / bands);
        yuvToArgbBand(src, m, x0, y0, w, first, last - first, dst, dstStride,
                      scratch_.data() + entries * static_cast<size_t>(job));
    };
    workers_->run(bands, band);
}
