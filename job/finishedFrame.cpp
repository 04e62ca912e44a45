/*
 * Holds one picture and its sound apart from the foreground: allocate() must succeed before
 * takeFrom(), which swaps pixel buffers but copies the sound bytes.
 */
#include "job/finishedFrame.h"

#include <cstring>
#include <new>

#include "input/myMovie.h"

extern "C" {
#include <libavutil/mem.h>
}

FinishedFrame::~FinishedFrame() {
    av_frame_free(&frame_);
    // The frame only points at the pixels and has no buffer reference to them, so freeing it
    // leaves them to be freed here.
    av_freep(&pixels_);
}

bool FinishedFrame::allocate(const myMovie& foreground) {
    try {
        sound_.reserve(size_t(foreground.audioBufSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    pixelBytes_ = size_t(foreground.workingW) * size_t(foreground.workingH) * 4;
    pixels_ = static_cast<uint8_t*>(av_malloc(pixelBytes_));
    frame_ = av_frame_alloc();
    if (pixels_ == nullptr || frame_ == nullptr) return false;
    frame_->data[0] = pixels_;
    frame_->linesize[0] = 4 * foreground.workingW;
    frame_->width = foreground.workingW;
    frame_->height = foreground.workingH;
    return true;
}

void FinishedFrame::takeFrom(myMovie& foreground) {
    pixels_ = foreground.exchangeWorkingFrame(pixels_);
    frame_->data[0] = pixels_;
    soundBytes_ = foreground.audioBuf != nullptr ? foreground.audioBufUsed : 0;
    // The vector only grows; soundBytes_, not its size, tells how much belongs to this frame.
    if (sound_.size() < size_t(soundBytes_)) sound_.resize(size_t(soundBytes_));
    if (soundBytes_ > 0) std::memcpy(sound_.data(), foreground.audioBuf, size_t(soundBytes_));
}
