// Placing the last picture again, for a read done ahead of its frame whose placement
// then changed: the working frame becomes what a read with the new placement gives.
#include <cstring>
#include <vector>

#include "tests/input/movieTestSupport.h"

using namespace movietest;

namespace {
std::vector<uint8_t> workingFrame(const myMovie& m) {
    return std::vector<uint8_t>(m.rgbBuffer, m.rgbBuffer + size_t(m.workingW) * m.workingH * 4);
}
constexpr FillColor kFill{0xFF, 0x10, 0x20, 0x30};
}  // namespace

TEST_F(MovieTest, PlaceAgainGivesTheNewPlacementsPicture) {
    makeVideo("clip.mov", 160, 120, 3);
    struct Placement {
        int zoom, shiftX, shiftY;
    } changes[] = {{0, 25, 0}, {50, -20, 10}, {-60, 0, -30}};
    for (const Placement& to : changes) {
        myMovie expected;
        ASSERT_EQ(expected.openMovie("clip.mov", 96, 64, "fg"), 0);
        ASSERT_EQ(expected.getNextFrame(to.zoom, to.shiftX, to.shiftY, kFill), 0);

        myMovie ahead;
        ASSERT_EQ(ahead.openMovie("clip.mov", 96, 64, "fg"), 0);
        ASSERT_EQ(ahead.getNextFrame(0, 0, 0, kFill), 0);
        ASSERT_EQ(ahead.placeAgain(to.zoom, to.shiftX, to.shiftY, kFill), 0);
        EXPECT_EQ(workingFrame(ahead), workingFrame(expected))
            << to.zoom << " " << to.shiftX << " " << to.shiftY;
        expected.closeMovie();
        ahead.closeMovie();
    }
}

TEST_F(MovieTest, PlaceAgainAfterAReadWithoutPictureChangesNothing) {
    makeGradientStill("still.png", 64, 48);
    myMovie still;
    ASSERT_EQ(still.openMovie("still.png", 64, 48, "bg"), 0);
    EXPECT_EQ(still.placeAgain(0, 0, 0, kFill), 1);  // nothing read yet
    ASSERT_EQ(still.getNextFrame(0, 0, 0, kFill), 0);
    const std::vector<uint8_t> first = workingFrame(still);
    EXPECT_NE(still.getNextFrame(0, 0, 0, kFill), 0);  // the end: the picture stays
    EXPECT_EQ(still.placeAgain(-50, 10, 10, kFill), 1);
    EXPECT_EQ(workingFrame(still), first);
    still.closeMovie();
}
