// The colour conversion in front of the encoder: ARGB32 pixel buffers into its BT.709
// limited-range YUV picture, with accurate rounding, on libswscale's slice threads.
// Every thread's context sees the whole source and makes its own band of rows (bands
// start on an even row for 4:2:0), so the bytes are those of a single-threaded context.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace qt::detail {

// Threads for frames of this size: from the machine's cores, 1 with one core or a
// frame too small to be worth splitting.
int conversionThreadCount(int width, int height);

class ParallelConverter {
public:
    ParallelConverter() = default;
    ~ParallelConverter();
    ParallelConverter(const ParallelConverter&) = delete;
    ParallelConverter& operator=(const ParallelConverter&) = delete;

    // For width x height frames into pictures of format (yuv420p or yuv444p); the
    // threads start here and are joined when the converter goes. False on failure.
    bool init(int width, int height, AVPixelFormat format, int threads);
    // Fills picture (format, width and height as given to init, buffers allocated) from
    // rows of stride bytes. swscale's result: the height written, negative on failure.
    int convert(const uint8_t* argb, int stride, AVFrame* picture);
    int threads() const { return threads_; }

private:
    SwsContext* context_ = nullptr;
    AVFrame* source_ = nullptr;  // describes the caller's pixels; no copy
    AVBufferRef* token_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int threads_ = 1;
};

}  // namespace qt::detail

namespace qt::testing {
// Every compression session made from now on converts with this many threads, whatever
// the frame size (0: from the cores and the size again).
void setConversionThreads(int threads);
}  // namespace qt::testing
