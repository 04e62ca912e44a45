// getFirstFrame through the export: the preview bitmap, the fields it fills and the
// frame-rate choice on real files.
#include <gtest/gtest.h>

#include <string>

#include "Vexa_Toolbox.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {
class FirstFrame : public testing::Test {
protected:
    void TearDown() override {
        closeDebugFile();
        setDebugSwitch(false);
    }
    ScopedWorkDir dir;
};

// Sentinels show which fields a call left alone.
FirstFrameInfo untouched() {
    FirstFrameInfo info{};
    info.displayW = info.displayH = 77;
    info.frameRateNum = info.frameRateDen = 77;
    info.errorCode = 77;
    return info;
}
}  // namespace

TEST_F(FirstFrame, BitmapOfTheFittedFirstFrame) {
    const std::string movie = dir.file("red.mov");
    ffmpeg("-f lavfi -i color=c=0xC83220:s=160x120:r=25 -frames:v 5 -c:v libx264 -qp 0 -pix_fmt yuv444p " +
           movie);
    FirstFrameInfo info = untouched();
    HBITMAP bitmap = getFirstFrame(movie.c_str(), 80, 80, &info, 0, 0, 0, 1);
    ASSERT_NE(bitmap, nullptr);
    VexaBitmapInfo bits{};
    ASSERT_EQ(vexaGetBitmapInfo(bitmap, &bits), 1);
    EXPECT_EQ(bits.width, 80);
    EXPECT_EQ(bits.height, 60);
    EXPECT_EQ(bits.stride, 320);
    const uint8_t* p = bits.pixels + 30 * bits.stride + 40 * 4;  // B, G, R, A
    EXPECT_NEAR(p[0], 0x20, 3);
    EXPECT_NEAR(p[1], 0x32, 3);
    EXPECT_NEAR(p[2], 0xC8, 3);
    EXPECT_EQ(p[3], 255);
    vexaDeleteBitmap(bitmap);
    vexaDeleteBitmap(nullptr);
    EXPECT_EQ(vexaGetBitmapInfo(nullptr, &bits), 0);

    EXPECT_EQ(info.displayW, 160);
    EXPECT_EQ(info.displayH, 120);
    EXPECT_EQ(info.frameRateNum, 25u);
    EXPECT_EQ(info.frameRateDen, 1u);
    EXPECT_EQ(info.errorCode, 77);  // written on failure only
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "==> USING STREAM FPS"));
    EXPECT_TRUE(hasLine(lines, "MOVIE FPS for " + movie));
    EXPECT_TRUE(hasLine(lines, "\t FPS: 25/1 (25)"));
    EXPECT_TRUE(hasLine(lines, "frames:     5"));
}

TEST_F(FirstFrame, ShrunkPictureShowsTheGreyFill) {
    const std::string movie = dir.file("red.mov");
    ffmpeg("-f lavfi -i color=c=0xC83220:s=160x120:r=25 -frames:v 3 -c:v libx264 -qp 0 -pix_fmt yuv444p " +
           movie);
    FirstFrameInfo info{};
    HBITMAP bitmap = getFirstFrame(movie.c_str(), 0, 0, &info, -100, 0, 0, 0);
    ASSERT_NE(bitmap, nullptr);
    VexaBitmapInfo bits{};
    vexaGetBitmapInfo(bitmap, &bits);
    ASSERT_EQ(bits.width, 160);
    const uint8_t* corner = bits.pixels;
    EXPECT_EQ(corner[0], 0x80);
    EXPECT_EQ(corner[1], 0x80);
    EXPECT_EQ(corner[2], 0x80);
    EXPECT_EQ(corner[3], 0xFF);
    const uint8_t* centre = bits.pixels + 60 * bits.stride + 80 * 4;
    EXPECT_NEAR(centre[2], 0xC8, 6);
    vexaDeleteBitmap(bitmap);
}

TEST_F(FirstFrame, MissingFileLeavesAllButTheErrorCode) {
    FirstFrameInfo info = untouched();
    EXPECT_EQ(getFirstFrame(dir.file("none.mov").c_str(), 100, 100, &info, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(info.errorCode, -2);
    EXPECT_EQ(info.displayW, 77);
    EXPECT_EQ(info.displayH, 77);
    EXPECT_EQ(info.frameRateNum, 77u);
    EXPECT_EQ(info.frameRateDen, 77u);
    EXPECT_TRUE(hasLine(debugLines(), "*** ERROR: -2 - on return from myMovie::openMovieForImage()"));
}

TEST_F(FirstFrame, StillImageGivesItsBitmapAndADefaultRate) {
    const std::string still = dir.file("still.png");
    ffmpeg("-f lavfi -i color=c=0x3060A0:s=64x48 -frames:v 1 " + still);
    FirstFrameInfo info = untouched();
    HBITMAP bitmap = getFirstFrame(still.c_str(), 0, 0, &info, 0, 0, 0, 1);
    ASSERT_NE(bitmap, nullptr);
    vexaDeleteBitmap(bitmap);
    EXPECT_EQ(info.errorCode, 77);
    EXPECT_TRUE(
        hasLine(debugLines(),
                "*** Second call to getNextFrame faild in getFirstFrameFFmpeg, using default values for "
                "timestamps"));
    // The image demuxer states its own rate; without one the defaults give 1/100.
    EXPECT_TRUE((info.frameRateNum == 25 && info.frameRateDen == 1) ||
                (info.frameRateNum == 1 && info.frameRateDen == 100));
}
