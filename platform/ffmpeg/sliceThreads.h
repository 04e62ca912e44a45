// libswscale's slice threads, as the frame reads and the encoder's conversion use them:
// how many a conversion gets, a scaling context that runs them, and the borrowed-memory
// reference that sws_scale_frame asks of frames over memory it does not own.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace slicethreads {

// 1 on one core or for pictures below 256 x 256; otherwise the cores, at most one per 16
// rows and 16 in all. A forced count above 0 wins (tests), within the same 16.
int count(int64_t pixels, int rows, int forced);

// A scaling context running threads slice threads; the plain context for 1. Null when
// libswscale refuses it.
SwsContext* createContext(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                          AVPixelFormat dstFormat, int flags, int threads);

// A new reference to a buffer that owns nothing, for a frame over someone else's memory.
AVBufferRef* borrowedMemoryRef();

}  // namespace slicethreads
