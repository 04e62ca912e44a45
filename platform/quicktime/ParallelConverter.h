// The colour conversion in front of the encoder: ARGB32 pixel buffers into its BT.709
// limited-range YUV picture (ArgbToYuv.h gives the arithmetic), in bands of rows on a
// pool of threads. Bands start on an even row for 4:2:0, and every output row depends
// only on its own source rows (fitted luma: and the row pairs beside them), so the bytes do
// not depend on the thread count.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/quicktime/ArgbToYuv.h"

class RowWorkers;

namespace qt::detail {

// Threads for frames of this size: from the cores the process may use, 1 with one core or a
// frame too small to be worth splitting.
int conversionThreadCount(int width, int height);

class ParallelConverter {
public:
    ParallelConverter();
    ~ParallelConverter();
    ParallelConverter(const ParallelConverter&) = delete;
    ParallelConverter& operator=(const ParallelConverter&) = delete;

    // For width x height frames into pictures of format (yuv420p or yuv444p) on threads
    // threads; they start with the first frame and are joined when the converter goes.
    // False for another format or size. luma says how 4:2:0's Y is taken.
    bool init(int width, int height, AVPixelFormat format, int threads,
              argbyuv::Luma luma = argbyuv::Luma::Own);
    // Fills picture (format, width and height as given to init, buffers allocated) from
    // rows of stride bytes. The height written, negative for a picture not as given.
    int convert(const uint8_t* argb, int stride, AVFrame* picture);
    int threads() const { return threads_; }

private:
    std::unique_ptr<RowWorkers> workers_;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    argbyuv::Layout layout_ = argbyuv::Layout::Yuv420;
    argbyuv::Luma luma_ = argbyuv::Luma::Own;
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
