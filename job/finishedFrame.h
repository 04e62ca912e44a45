// One frame's picture and sound, taken out of the foreground's working frame, so that
// the next foreground picture can be read while this one is keyed into the composite
// and written.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

class myMovie;

class FinishedFrame {
public:
    FinishedFrame() = default;
    ~FinishedFrame();
    FinishedFrame(const FinishedFrame&) = delete;
    FinishedFrame& operator=(const FinishedFrame&) = delete;

    // Room for pictures of the foreground's working size; false when memory runs out.
    bool allocate(const myMovie& foreground);
    // The foreground's picture, by exchanging this frame's buffer with the working
    // frame's (which the next read overwrites whole), and the sound decoded with it.
    void takeFrom(myMovie& foreground);

    AVFrame* frame() const { return frame_; }  // data[0]: the ARGB32 picture, keyed in place
    uint8_t* sound() { return sound_.empty() ? nullptr : sound_.data(); }
    int soundBytes() const { return soundBytes_; }

private:
    AVFrame* frame_ = nullptr;
    uint8_t* pixels_ = nullptr;  // from av_malloc, like the working frame's
    size_t pixelBytes_ = 0;
    std::vector<uint8_t> sound_;
    int soundBytes_ = 0;
};
