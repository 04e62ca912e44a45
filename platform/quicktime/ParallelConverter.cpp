// ARGB32 to the encoder's YUV picture on slice threads.
#include "platform/quicktime/ParallelConverter.h"

#include <algorithm>

#include "platform/ffmpeg/sliceThreads.h"

namespace {

int g_conversionThreads = 0;

SwsContext* createContext(int w, int h, AVPixelFormat format, int threads) {
    constexpr int flags = SWS_BILINEAR | SWS_ACCURATE_RND;
    SwsContext* c = slicethreads::createContext(w, h, AV_PIX_FMT_ARGB, w, h, format, flags, threads);
    if (c == nullptr) return nullptr;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in, limited-range BT.709 out.
    sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return c;
}

}  // namespace

namespace qt::detail {

int conversionThreadCount(int width, int height) {
    return slicethreads::count(int64_t{width} * height, height, g_conversionThreads);
}

ParallelConverter::~ParallelConverter() {
    sws_freeContext(context_);
    av_frame_free(&source_);
    av_buffer_unref(&token_);
}

bool ParallelConverter::init(int width, int height, AVPixelFormat format, int threads) {
    width_ = width;
    height_ = height;
    threads_ = std::max(threads, 1);
    if (threads_ > 1) {
        token_ = slicethreads::borrowedMemoryRef();
        source_ = av_frame_alloc();
        if (token_ == nullptr || source_ == nullptr) return false;
        source_->buf[0] = av_buffer_ref(token_);
        if (source_->buf[0] == nullptr) return false;
        source_->format = AV_PIX_FMT_ARGB;
        source_->width = width;
        source_->height = height;
    }
    context_ = createContext(width, height, format, threads_);
    return context_ != nullptr;
}

int ParallelConverter::convert(const uint8_t* argb, int stride, AVFrame* picture) {
    if (threads_ > 1) {
        source_->data[0] = const_cast<uint8_t*>(argb);
        source_->linesize[0] = stride;
        if (sws_scale_frame(context_, picture, source_) >= 0) return height_;
        // Only a failed reference count gets here; the plain call makes the same bytes.
    }
    const uint8_t* src[4] = {argb, nullptr, nullptr, nullptr};
    const int srcStride[4] = {stride, 0, 0, 0};
    return sws_scale(context_, src, srcStride, 0, height_, picture->data, picture->linesize);
}

}  // namespace qt::detail

namespace qt::testing {
void setConversionThreads(int threads) { g_conversionThreads = threads; }
}  // namespace qt::testing
