#include "platform/ffmpeg/sliceThreads.h"

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

namespace slicethreads {
namespace {
// Below this many pixels the threads' start-up costs more than they save.
constexpr int64_t kMinPixelsToSplit = 256 * 256;
constexpr int kMinRowsPerThread = 16;
constexpr int kMaxThreads = 16;

uint8_t g_tokenByte = 0;
void keepMemory(void*, uint8_t*) {}
}  // namespace

int count(int64_t pixels, int rows, int forced) {
    if (forced > 0) return std::min(forced, kMaxThreads);
    const int cores = av_cpu_count();
    if (cores <= 1 || pixels < kMinPixelsToSplit) return 1;
    return std::clamp(std::min(cores, rows / kMinRowsPerThread), 1, kMaxThreads);
}

SwsContext* createContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                          AVPixelFormat dstFormat, int flags, int threads) {
    SwsContext* context =
        sws_getContext(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, nullptr, nullptr, nullptr);
    // A threaded context that cannot be made leaks its slice contexts in libswscale 6;
    // the single-threaded one, made first, tells without that whether it can be.
    if (threads <= 1 || context == nullptr) return context;
    sws_freeContext(context);
    context = sws_alloc_context();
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

AVBufferRef* borrowedMemoryRef() { return av_buffer_create(&g_tokenByte, 1, keepMemory, nullptr, 0); }

}  // namespace slicethreads
