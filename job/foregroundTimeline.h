// Which foreground picture each frame of the movie shows.
//
// A picture that the decoder refuses after the first good one is replaced by the last
// good picture, keyed again, so that the movie keeps the foreground's length and its
// sound stays in step; so many in a row that nothing more seems to decode, or damage
// that lasts to the end, end the job as a failure of the foreground. When the job's rate is the foreground's
// own (as the first-frame probe reports it), the pictures are placed by their timestamps on the movie's
// constant rate: frame n shows the picture shown at n / rate, so a picture is repeated where the foreground
// has a gap and left out where it has more pictures than the rate. Until a picture falls elsewhere than its
// count, and always at other rates, each picture read is one frame.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

class myMovie;

enum class ForegroundStep {
    NewPicture,   // the picture the read just placed is this frame's
    HeldPicture,  // the picture read earlier for a later frame is this one's: place it again
    SamePicture,  // shown() again: a repeat or a replacement
    Dropped,      // the picture read falls on a frame already made: read the next one
    Ended,        // no more pictures
    Failed,       // nothing more decodes
};

class ForegroundTimeline {
public:
    // For the opened foreground and the job's rate; maxDamagedRun: how many pictures in
    // a row may be undecodable before the foreground counts as lost.
    ForegroundTimeline(const myMovie& fg, int rateNum, int rateDen, int64_t maxDamagedRun);
    ~ForegroundTimeline();
    ForegroundTimeline(const ForegroundTimeline&) = delete;
    ForegroundTimeline& operator=(const ForegroundTimeline&) = delete;

    // Whether the frame to come takes a new read of the foreground.
    bool wantsRead() const { return !held_ && !ended_; }
    // What frame index (from 0) shows; read: the result of the read taken for it, or
    // null when wantsRead() said none.
    ForegroundStep step(myMovie& fg, const int* read, int64_t index);
    // The picture shown last (for SamePicture).
    const AVFrame* shown() const { return shown_; }

    int64_t replaced() const { return replaced_; }
    int64_t repeated() const { return repeated_; }
    int64_t dropped() const { return dropped_; }
    int64_t damagedRun() const { return damagedRun_; }
    int64_t pictureNumber() const { return pictureNumber_; }  // of the foreground's pictures, from 1

private:
    enum class Placing { Undecided, ByCount, ByTime };
    int64_t slotOf(const AVFrame& picture, int64_t index);
    void decide();
    void adopt(const AVFrame* picture);

    AVRational streamRate_{0, 1};
    AVRational timeBase_{0, 1};
    int rateNum_, rateDen_;
    int64_t maxDamagedRun_;
    Placing placing_ = Placing::Undecided;
    AVFrame* shown_ = nullptr;
    bool hasShown_ = false;
    bool held_ = false;
    int64_t heldSlot_ = 0;
    bool ended_ = false;
    int64_t endSlot_ = 0;
    int64_t origin_ = AV_NOPTS_VALUE;  // timestamp of the picture at originIndex_
    int64_t originIndex_ = 0;
    int64_t stamps_[3] = {};  // of the first three pictures with timestamps, for the decision
    int stampCount_ = 0;
    int64_t replaced_ = 0, repeated_ = 0, dropped_ = 0;
    int64_t damagedRun_ = 0;
    int64_t pictureNumber_ = 0;
};
