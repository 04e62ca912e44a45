// Slice-threaded scaling into the working frame.
#include "input/parallelScale.h"

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

namespace {

int g_scaleThreads = 0;

// Below this many pixels the threads' start-up costs more than they save.
constexpr int64_t kMinPixelsToSplit = 256 * 256;
// Rows per thread at the least, and the most threads one conversion takes.
constexpr int kMinRowsPerThread = 16;
constexpr int kMaxThreads = 16;

uint8_t g_tokenByte = 0;
void keepMemory(void*, uint8_t*) {}

void describe(AVFrame* frame, AVPixelFormat format, const uint8_t* const planes[4], const int strides[4],
              int w, int h) {
    frame->format = format;
    frame->width = w;
    frame->height = h;
    for (int p = 0; p < 4; ++p) {
        frame->data[p] = const_cast<uint8_t*>(planes[p]);
        frame->linesize[p] = strides[p];
    }
}

}  // namespace

int scaleThreadCount(int srcW, int srcH, int dstW, int dstH) {
    if (g_scaleThreads > 0) return std::min(g_scaleThreads, kMaxThreads);
    const int cores = av_cpu_count();
    if (cores <= 1 || std::max(int64_t{srcW} * srcH, int64_t{dstW} * dstH) < kMinPixelsToSplit) return 1;
    return std::clamp(std::min(cores, dstH / kMinRowsPerThread), 1, kMaxThreads);
}

SwsContext* createScaleContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                               AVPixelFormat dstFormat, int flags, int threads) {
    if (threads <= 1) {
        return sws_getContext(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, nullptr, nullptr, nullptr);
    }
    SwsContext* context = sws_alloc_context();
    if (context == nullptr) return nullptr;
    if (av_opt_set_int(context, "srcw", srcW, 0) < 0 || av_opt_set_int(context, "srch", srcH, 0) < 0 ||
        av_opt_set_int(context, "src_format", srcFormat, 0) < 0 ||
        av_opt_set_int(context, "dstw", dstW, 0) < 0 || av_opt_set_int(context, "dsth", dstH, 0) < 0 ||
        av_opt_set_int(context, "dst_format", dstFormat, 0) < 0 ||
        av_opt_set_int(context, "sws_flags", flags, 0) < 0 ||
        av_opt_set_int(context, "threads", threads, 0) < 0 ||
        sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

SliceScaleFrames::~SliceScaleFrames() { release(); }

bool SliceScaleFrames::prepare() {
    if (src_ != nullptr) return true;
    token_ = av_buffer_create(&g_tokenByte, 1, keepMemory, nullptr, 0);
    src_ = av_frame_alloc();
    dst_ = av_frame_alloc();
    if (token_ != nullptr && src_ != nullptr && dst_ != nullptr) {
        src_->buf[0] = av_buffer_ref(token_);
        dst_->buf[0] = av_buffer_ref(token_);
    }
    if (token_ == nullptr || src_ == nullptr || dst_ == nullptr || src_->buf[0] == nullptr ||
        dst_->buf[0] == nullptr) {
        release();
        return false;
    }
    return true;
}

void SliceScaleFrames::release() {
    av_frame_free(&src_);
    av_frame_free(&dst_);
    av_buffer_unref(&token_);
}

int SliceScaleFrames::scale(SwsContext* context, int threads, AVPixelFormat srcFormat,
                            const uint8_t* const source[4], const int srcStride[4], int srcW, int srcH,
                            AVPixelFormat dstFormat, uint8_t* const destination[4], const int dstStride[4],
                            int dstW, int dstH) {
    if (threads > 1 && src_ != nullptr) {
        describe(src_, srcFormat, source, srcStride, srcW, srcH);
        describe(dst_, dstFormat, destination, dstStride, dstW, dstH);
        if (sws_scale_frame(context, dst_, src_) >= 0) return dstH;
        // Only a failed reference count gets here; the plain call makes the same bytes.
    }
    return sws_scale(context, source, srcStride, 0, srcH, destination, dstStride);
}

namespace input::testing {
void setScaleThreads(int threads) { g_scaleThreads = threads; }
}  // namespace input::testing
