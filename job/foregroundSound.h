// The foreground's sound on its way to the writer: more than two channels are mixed to
// stereo (the track has at most two), and the sound read after the last picture is cut
// at the video's end, which is where the finished movie's sound track ends.
#pragma once

#include <cstdint>
#include <vector>

#include "input/soundConverter.h"

class myMovie;

class ForegroundSound {
public:
    // For the foreground as opened. A downmix that cannot be set up leaves the sound as
    // it is (the writer then keeps its first two channels), after a line.
    explicit ForegroundSound(const myMovie& fg);

    // Channels of the sound handed to the writer.
    int channels() const { return channels_; }

    // Makes the sound of the foreground's last read the writer's (mixed in place in the
    // foreground's buffer) and counts it as handed over. Sound read once the file has
    // ended may lie past the last picture: it is held back for takeTrailingSound (and
    // the frame gets none).
    void takeReadSound(myMovie& fg);

    // The sound of a read whose picture is left out: it goes with the next frame's.
    void carryReadSound(myMovie& fg);

    // The sound held back and what the last read left, of which only what lies before
    // the end of frames pictures at rateNum / rateDen is kept: bytes at trailingSound().
    int takeTrailingSound(myMovie& fg, int64_t frames, int rateNum, int rateDen);
    uint8_t* trailingSound() { return held_.data(); }
    size_t trailingBytes() const { return held_.size(); }

private:
    SoundConverter downmix_;
    bool mixing_ = false;
    int inChannels_ = 0;
    int channels_ = 0;
    int bytesPerSample_ = 0;
    int sampleRate_ = 0;
    int64_t samplesTaken_ = 0;
    std::vector<uint8_t> mixed_;
    std::vector<uint8_t> held_;
    std::vector<uint8_t> carried_;

    void mixInPlace(myMovie& fg);
    void take(myMovie& fg, bool holdBack);
};
