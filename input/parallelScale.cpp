// Slice-threaded scaling into the working frame.
#include "input/parallelScale.h"

#include <algorithm>

#include "platform/ffmpeg/sliceThreads.h"

namespace {

int g_scaleThreads = 0;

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
    return slicethreads::count(std::max(int64_t{srcW} * srcH, int64_t{dstW} * dstH), dstH, g_scaleThreads);
}

SwsContext* createScaleContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                               AVPixelFormat dstFormat, int flags, int threads) {
    return slicethreads::createContext(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, threads);
}

SliceScaleFrames::~SliceScaleFrames() { release(); }

bool SliceScaleFrames::prepare() {
    if (src_ != nullptr) return true;
    token_ = slicethreads::borrowedMemoryRef();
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
