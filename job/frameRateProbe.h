// The frame-rate decision of the first-frame preview: the stream's stated rate, halved
// when it is about twice the rate of the timestamps (field rates), or the rate of the
// second and third pictures' timestamps when the stream states none.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

struct TimestampPair {
    int64_t ts1 = 0, ts2 = 0;  // pts of the second and third pictures
    AVRational tb1{0, 1}, tb2{0, 1};
    // What a movie of fewer than three pictures is probed with: a rate of 1/100.
    static TimestampPair defaults() { return {10, 20, {10, 1}, {10, 1}}; }
};

struct FrameRateChoice {
    bool fromStream = false;
    uint32_t num = 0, den = 0;             // the chosen rate
    int32_t streamNum = 0, streamDen = 0;  // the stream's rate after the field-rate correction
    int32_t timestampDen = 0;              // d: the timestamp step in tb2's units, numerator applied
    double timestampRate = 0;              // tb2.den / d
};

FrameRateChoice chooseFrameRate(AVRational streamRate, const TimestampPair& stamps);
