// The working-size rules of both opens and the limits of a usable working frame.
#include <gtest/gtest.h>

#include <ostream>

#include "input/workingSize.h"

std::ostream& operator<<(std::ostream& os, const FrameSize& s) { return os << s.w << "x" << s.h; }

namespace {

struct SizeCase {
    int W, H, num, den, reqW, reqH;
    FrameSize expected;
};

TEST(WorkingSize, JobRule) {
    const SizeCase cases[] = {
        {720, 480, 10, 11, 0, 0, {720, 528}},  // narrow pixels: the height grows
        {720, 480, 1, 1, 0, 0, {720, 480}},       {720, 480, 0, 1, 0, 0, {720, 480}},
        {720, 480, 16, 11, 0, 0, {1047, 480}},     // wide pixels: the width grows (1047.27)
        {720, 480, 10, 11, 400, 400, {400, 400}},  // a request is used exactly
        {640, 480, 0, 0, 1920, 100, {1920, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jobWorkingSize(c.W, c.H, c.num, c.den, c.reqW, c.reqH), c.expected)
            << c.W << "x" << c.H << " " << c.num << ":" << c.den << " req " << c.reqW << "x" << c.reqH;
    }
}

TEST(WorkingSize, ImageRuleFitsIntoThePanel) {
    const SizeCase cases[] = {
        {640, 480, 1, 1, 400, 400, {400, 300}},   {640, 480, 1, 1, 800, 300, {400, 300}},
        {640, 480, 1, 1, 640, 480, {640, 480}},   {640, 480, 1, 1, 0, 0, {640, 480}},
        {640, 480, 2, 1, 400, 400, {400, 300}},    // 2:1 is not applied to the fit
        {720, 480, 10, 11, 720, 720, {720, 528}},  // M = 1.5 * 10 / 11 is wider than the panel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(imageWorkingSize(c.W, c.H, c.num, c.den, c.reqW, c.reqH), c.expected)
            << c.W << "x" << c.H << " " << c.num << ":" << c.den << " panel " << c.reqW << "x" << c.reqH;
    }
}

TEST(WorkingSize, ImageDisplaySizeAppliesThePixelAspect) {
    EXPECT_EQ(imageDisplaySize(640, 480, 2, 1, 400, 400), (FrameSize{1280, 480}));
    EXPECT_EQ(imageDisplaySize(640, 480, 1, 2, 400, 400), (FrameSize{640, 960}));
    EXPECT_EQ(imageDisplaySize(640, 480, 2, 1, 0, 0), (FrameSize{640, 480}));
    EXPECT_EQ(imageDisplaySize(640, 480, 0, 1, 400, 400), (FrameSize{640, 480}));
}

TEST(WorkingSize, UsableWorkingFrames) {
    EXPECT_EQ(workingFrameBytes({1, 1}), 4);
    EXPECT_EQ(workingFrameBytes({16384, 16384}), int64_t{1} << 30);
    EXPECT_EQ(workingFrameBytes({0, 100}), -1);
    EXPECT_EQ(workingFrameBytes({100, -1}), -1);
    EXPECT_EQ(workingFrameBytes({32768, 16384}), -1);  // 2 GiB does not fit an int
    EXPECT_EQ(workingFrameBytes({2147483647, 2147483647}), -1);
}

}  // namespace
