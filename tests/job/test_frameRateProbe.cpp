// The frame-rate decision of the first-frame preview.
#include <gtest/gtest.h>

#include "job/frameRateProbe.h"

namespace {
struct Case {
    const char* name;
    AVRational stream;
    TimestampPair stamps;
    bool fromStream;
    uint32_t num, den;
};
}  // namespace

TEST(FrameRateProbe, ChoosesStreamOrTimestampRate) {
    const Case cases[] = {
        {"25 fps stamped 1/25", {25, 1}, {1, 2, {1, 25}, {1, 25}}, true, 25, 1},
        {"60 stated, stamped 1/30: field rate halved", {60, 1}, {1, 2, {1, 30}, {1, 30}}, true, 60, 2},
        {"50 stated, stamped 1/30: not near twice", {50, 1}, {1, 2, {1, 30}, {1, 30}}, true, 50, 1},
        {"no stated rate: timestamps", {0, 1}, {3, 4, {1, 25}, {1, 25}}, false, 25, 1},
        {"no stated denominator: timestamps", {25, 0}, {3, 4, {1, 25}, {1, 25}}, false, 25, 1},
        {"still image defaults", {0, 0}, TimestampPair::defaults(), false, 1, 100},
        {"90 kHz clock, 3003 ticks", {0, 0}, {0, 3003, {1, 90000}, {1, 90000}}, false, 90000, 3003},
        {"equal stamps: rate stays a fraction over 0", {0, 0}, {5, 5, {1, 25}, {1, 25}}, false, 25, 0},
    };
    for (const Case& c : cases) {
        const FrameRateChoice r = chooseFrameRate(c.stream, c.stamps);
        EXPECT_EQ(r.fromStream, c.fromStream) << c.name;
        EXPECT_EQ(r.num, c.num) << c.name;
        EXPECT_EQ(r.den, c.den) << c.name;
    }
}

TEST(FrameRateProbe, TimestampStepUsesLow32BitsAndNumerator) {
    // 2^32 + 7 and 2^32 + 3 differ by 4 in their low 32 bits; the numerator scales it.
    const TimestampPair stamps{(int64_t(1) << 32) + 3, (int64_t(1) << 32) + 7, {2, 50}, {2, 50}};
    const FrameRateChoice r = chooseFrameRate({0, 0}, stamps);
    EXPECT_EQ(r.timestampDen, 8);
    EXPECT_DOUBLE_EQ(r.timestampRate, 50.0 / 8.0);
    EXPECT_EQ(r.num, 50u);
    EXPECT_EQ(r.den, 8u);
}
