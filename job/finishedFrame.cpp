#include "job/finishedFrame.h"

#include <cstring>
#include <new>

#include "input/myMovie.h"

FinishedFrame::~FinishedFrame() { av_frame_free(&frame_); }

bool FinishedFrame::allocate(const myMovie& foreground) {
    try {
        pixels_.resize(size_t(foreground.workingW) * size_t(foreground.workingH) * 4);
        sound_.reserve(size_t(foreground.audioBufSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    frame_ = av_frame_alloc();
    if (frame_ == nullptr) return false;
    frame_->data[0] = pixels_.data();
    frame_->linesize[0] = 4 * foreground.workingW;
    frame_->width = foreground.workingW;
    frame_->height = foreground.workingH;
    return true;
}

void FinishedFrame::copyFrom(const myMovie& foreground) {
    std::memcpy(pixels_.data(), foreground.rgbBuffer, pixels_.size());
    soundBytes_ = foreground.audioBuf != nullptr ? foreground.audioBufUsed : 0;
    if (sound_.size() < size_t(soundBytes_)) sound_.resize(size_t(soundBytes_));
    if (soundBytes_ > 0) std::memcpy(sound_.data(), foreground.audioBuf, size_t(soundBytes_));
}
