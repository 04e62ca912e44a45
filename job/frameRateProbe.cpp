#include "job/frameRateProbe.h"

FrameRateChoice chooseFrameRate(AVRational streamRate, const TimestampPair& stamps) {
    FrameRateChoice c;
    // Low 32 bits of each timestamp, difference and product in 32 bits, as signed.
    const uint32_t step = static_cast<uint32_t>(stamps.ts2) - static_cast<uint32_t>(stamps.ts1);
    c.timestampDen = static_cast<int32_t>(step * static_cast<uint32_t>(stamps.tb2.num));
    c.timestampRate = double(stamps.tb2.den) / double(c.timestampDen);

    c.streamNum = streamRate.num;
    c.streamDen = streamRate.den;
    const double s = double(c.streamNum) / double(c.streamDen);
    const double t = c.timestampRate;
    if (1.9 * t < s && s < 2.1 * t) c.streamDen *= 2;

    if (c.streamNum != 0 && c.streamDen != 0) {
        c.fromStream = true;
        c.num = static_cast<uint32_t>(c.streamNum);
        c.den = static_cast<uint32_t>(c.streamDen);
    } else {
        c.num = static_cast<uint32_t>(stamps.tb2.den);
        c.den = static_cast<uint32_t>(c.timestampDen);
    }
    return c;
}
