// Placement rectangles of every zoom and shift case, and the clamping that keeps them
// inside picture and working frame.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "input/placement.h"

// Checks placePicture, which turns a picture size, a working frame size and zoom and shift
// percentages into two rectangles: src, the part of the picture that is used, and dst, where it
// lands in the frame. A table of named cases fixes exact values for one size, two tests cover
// differing and very small sizes, and a sweep over extreme percentages checks only the bounds. The
// stream operator makes gtest print rectangles readably on failure; it stands outside the unnamed
// namespace, beside the global PictureRect, so that gtest's argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const PictureRect& r) {
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

namespace {

// One row of the table: percentages in, both rectangles out. Positive shiftX moves the picture
// right, positive shiftY moves it up. Magnify50Right50Overshoot: zoom 50 uses a 100-wide window,
// which the shift pushes 25 columns past the picture's left edge; 75 columns remain, and the
// missing 25 at double size leave 50 frame columns free, so dst starts at 50. Shrink50: the scale
// is 1 - 0.9 * 0.5 = 0.55, giving 110 x 55, centred at (200 - 110) / 2 = 45 and, halved down, 22.
struct PlacementCase {
    const char* name;
    int zoom, shiftX, shiftY;
    PictureRect src, dst;
};

// A 200 x 100 picture into a 200 x 100 working frame; values worked out by hand from
// the rules (trunc toward zero, integer halving).
const PlacementCase kCases[] = {
    {"Stretch", 0, 0, 0, {0, 0, 200, 100}, {0, 0, 200, 100}},
    {"ShiftRight25", 0, 25, 0, {0, 0, 150, 100}, {50, 0, 150, 100}},
    {"ShiftLeft25", 0, -25, 0, {50, 0, 150, 100}, {0, 0, 150, 100}},
    {"ShiftUp25", 0, 0, 25, {0, 25, 200, 75}, {0, 0, 200, 75}},
    {"ShiftDown25", 0, 0, -25, {0, 0, 200, 75}, {0, 25, 200, 75}},
    {"ShiftRight100Clamped", 0, 100, 0, {0, 0, 8, 100}, {192, 0, 8, 100}},
    {"ShiftRight150Clamped", 0, 150, 0, {0, 0, 8, 100}, {192, 0, 8, 100}},
    {"ShiftDown100Clamped", 0, 0, -100, {0, 0, 200, 1}, {0, 99, 200, 1}},
    {"ShiftUp100Clamped", 0, 0, 100, {0, 99, 200, 1}, {0, 0, 200, 1}},
    {"Magnify50", 50, 0, 0, {50, 25, 100, 50}, {0, 0, 200, 100}},
    {"Magnify50Right25", 50, 25, 0, {12, 25, 100, 50}, {0, 0, 200, 100}},
    {"Magnify50Right50Overshoot", 50, 50, 0, {0, 25, 75, 50}, {50, 0, 150, 100}},
    {"Magnify50Left25", 50, -25, 0, {87, 25, 100, 50}, {0, 0, 200, 100}},
    {"Magnify50Left50Overshoot", 50, -50, 0, {125, 25, 75, 50}, {0, 0, 150, 100}},
    {"Magnify50Up25", 50, 0, 25, {50, 43, 100, 50}, {0, 0, 200, 100}},
    {"Magnify50Up50Overshoot", 50, 0, 50, {50, 62, 100, 38}, {0, 0, 200, 76}},
    {"Magnify50Down25", 50, 0, -25, {50, 6, 100, 50}, {0, 0, 200, 100}},
    {"Magnify50Down50Overshoot", 50, 0, -50, {50, 0, 100, 38}, {0, 24, 200, 76}},
    // 1 + 0.9 * -1 is 0.0999..., so a tenth of 200 truncates to 19.
    {"Shrink100", -100, 0, 0, {0, 0, 200, 100}, {90, 45, 19, 9}},
    {"Shrink50", -50, 0, 0, {0, 0, 200, 100}, {45, 22, 110, 55}},
    {"Shrink50Right25", -50, 25, 0, {0, 0, 200, 100}, {83, 22, 110, 55}},
    {"Shrink50Right50Cut", -50, 50, 0, {0, 0, 141, 100}, {122, 22, 78, 55}},
    {"Shrink50Right100Clamped", -50, 100, 0, {0, 0, 8, 100}, {192, 22, 8, 55}},
    {"Shrink50Left50Cut", -50, -50, 0, {58, 0, 141, 100}, {0, 22, 78, 55}},
    {"Shrink50Up50Cut", -50, 0, 50, {0, 29, 200, 70}, {45, 0, 110, 39}},
    {"Shrink50Down50Cut", -50, 0, -50, {0, 0, 200, 72}, {45, 60, 110, 40}},
};

class PlacementRules : public testing::TestWithParam<PlacementCase> {};

// Runs once for each row of kCases. The sizes are fixed here, so the table's numbers hold only for
// 200 x 100 into 200 x 100.
TEST_P(PlacementRules, GivesTheRectanglesOfTheRules) {
    const PlacementCase& c = GetParam();
    const Placement p = placePicture(200, 100, 200, 100, c.zoom, c.shiftX, c.shiftY);
    EXPECT_EQ(p.src, c.src);
    EXPECT_EQ(p.dst, c.dst);
}

// The row's name becomes part of the test's name, so names in kCases must be unique and made of
// letters and digits, or gtest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Cases, PlacementRules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(Placement, PictureAndFrameSizesAreIndependent) {
    // zoom 50 of a 640 x 480 picture into 320 x 200: the middle half fills the frame.
    const Placement p = placePicture(640, 480, 320, 200, 50, 0, 0);
    // src is in picture pixels and dst in frame pixels. Half of 640 x 480 is 320 x 240, starting
    // at 160, 120; it is then stretched over 320 x 200, so placement does not preserve the aspect.
    EXPECT_EQ(p.src, (PictureRect{160, 120, 320, 240}));
    EXPECT_EQ(p.dst, (PictureRect{0, 0, 320, 200}));
}

// Whatever the percentages, both rectangles lie inside their pictures and are at least
// 8 x 1 pixels (or the whole side where a side is smaller than that).
TEST(Placement, RectanglesStayInsideForAnyPercentages) {
    // Picture width and height, then frame width and height. Several sides are under 8 pixels or
    // just 1, where the minimum size and the side itself compete.
    const int sizes[][4] = {{200, 100, 200, 100}, {7, 3, 5, 1},           {1, 1, 1, 1},
                            {8, 1, 9, 2},         {1920, 1080, 640, 360}, {3, 500, 700, 2}};
    // The values surround the points where the rules change and end at the limits of int, where
    // careless arithmetic on a percentage would overflow. At -111 the shrink scale 1 - 0.9 * 1.11
    // is about 0.001, and at -150 it would be negative, so only the minimum size keeps a rectangle
    // there.
    const int values[] = {INT_MIN, -100000, -1000, -150, -111, -100, -99, -50,  -1,     0,
                          1,       33,      50,    99,   100,  101,  150, 1000, 100000, INT_MAX};
    for (const auto& s : sizes) {
        for (int zoom : values) {
            for (int shiftX : values) {
                for (int shiftY : {INT_MIN, -150, -50, 0, 50, 150, INT_MAX}) {
                    const Placement p = placePicture(s[0], s[1], s[2], s[3], zoom, shiftX, shiftY);
                    // With thousands of combinations a bare failed bound would say little, so the
                    // trace adds the inputs. The ASSERTs end the whole sweep at the first failure.
                    SCOPED_TRACE(testing::Message()
                                 << s[0] << "x" << s[1] << " into " << s[2] << "x" << s[3] << " zoom " << zoom
                                 << " shift " << shiftX << "," << shiftY);
                    ASSERT_GE(p.src.x, 0);
                    ASSERT_GE(p.src.y, 0);
                    ASSERT_LE(p.src.x + p.src.w, s[0]);
                    ASSERT_LE(p.src.y + p.src.h, s[1]);
                    // The minimum width gives way on narrow pictures: for a 3-pixel side it is 3,
                    // since asking for 8 would contradict the upper bound checked above.
                    ASSERT_GE(p.src.w, std::min(8, s[0]));
                    ASSERT_GE(p.src.h, 1);
                    ASSERT_GE(p.dst.x, 0);
                    ASSERT_GE(p.dst.y, 0);
                    ASSERT_LE(p.dst.x + p.dst.w, s[2]);
                    ASSERT_LE(p.dst.y + p.dst.h, s[3]);
                    ASSERT_GE(p.dst.w, std::min(8, s[2]));
                    ASSERT_GE(p.dst.h, 1);
                }
            }
        }
    }
}

TEST(Placement, NarrowPicturesUseTheirWholeWidth) {
    const Placement p = placePicture(4, 2, 6, 3, 0, 0, 0);
    EXPECT_EQ(p.src, (PictureRect{0, 0, 4, 2}));
    EXPECT_EQ(p.dst, (PictureRect{0, 0, 6, 3}));
    // A shift of 50 changes nothing here. The frame is 6 wide, so the minimum width is min(8, 6) =
    // 6, and a rectangle that wide can only start at 0.
    const Placement shifted = placePicture(4, 2, 6, 3, 0, 50, 0);
    EXPECT_EQ(shifted.dst, (PictureRect{0, 0, 6, 3}));  // the 8-pixel minimum is the whole frame
    EXPECT_EQ(shifted.src, (PictureRect{0, 0, 4, 2}));
}

}  // namespace
