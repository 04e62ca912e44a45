// vexa-composite --still against the job's own first frame before encoding: the test
// reads the first frames as a job reads them (myMovie), keys them with vexaKeyStill and the keyer the command line chose,
// blends the overlay as the job does, and compares the PNG byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "Vexa_Toolbox.h"
#include "input/myMovie.h"
#include "keying/simpleKey.h"
#include "tests/host/hostRunner.h"
#include "tests/support/testSupport.h"

using namespace hosttest;
using namespace vexatest;

namespace {

// The program's defaults, as --help states them.
KeySettings hostDefaults() {
    KeySettings k{};
    k.analysisInterval = 10;
    k.keyColorLevel = k.keyTolerance = k.alphaBias = 100;
    k.screenClearLevel = 20;
    k.darkThreshold = 15;
    k.spillLevel = 25;
    k.fgBrightness = k.fgContrast = k.fgColorShift = 100;
    k.bgBrightness = k.bgContrast = k.bgColorShift = 100;
    return k;
}

// The job's first composite frame, made from the job's own frame reads.
std::vector<uint8_t> jobFirstFrame(const KeySettings& k, int32_t keyer, int& w, int& h) {
    myMovie fg, bg, ov;
    EXPECT_EQ(fg.openMovie("fg.mov", 0, 0, "fg"), 0);
    w = fg.workingW;
    h = fg.workingH;
    EXPECT_EQ(bg.openMovie("bg.mov", w, h, "bg"), 0);
    EXPECT_EQ(ov.openMovie("ov.mov", w, h, "ov"), 0);
    EXPECT_EQ(fg.getNextFrame(k.fgScale, k.fgShiftX, k.fgShiftY, FillColor{0xFF, 0x50, 0x8C, 0x2D}), 0);
    EXPECT_EQ(bg.getNextFrame(k.bgScale, k.bgShiftX, k.bgShiftY, defaultFillColor), 0);
    EXPECT_EQ(ov.getNextFrame(0, 0, 0, defaultFillColor), 0);
    VexaJobOptions options;
    vexaInitJobOptions(&options);
    options.keyer = keyer;
    EXPECT_EQ(vexaKeyStill(fg.rgbBuffer, bg.rgbBuffer, w, h, &k, keyer == VEXA_KEYER_SIMPLE ? 1 : 0, 1, &options),
              0);
    blendOverlay(fg.rgbBuffer, ov.rgbBuffer, w, h);
    std::vector<uint8_t> out(fg.rgbBuffer, fg.rgbBuffer + static_cast<size_t>(w) * h * 4);
    fg.closeMovie();
    bg.closeMovie();
    ov.closeMovie();
    return out;
}

class HostStill : public testing::Test {
protected:
    void SetUp() override {
        if (!libraryComposites()) GTEST_SKIP() << "the library cannot run a job yet";
    }
    ScopedWorkDir dir;
};

TEST_F(HostStill, HoldsTheJobsFirstFramePixels) {
    makePlate("fg.mov", 160, 120, 3);
    ffmpeg("-f lavfi -i testsrc2=s=200x150:r=25 -frames:v 3 -pix_fmt yuv420p -c:v libx264 -crf 10 bg.mov");
    makeOverlay("ov.mov", 160, 120, 3);
    // Without --keyer: the clean-plate keyer, but the advanced key where one of its own
    // settings is given.
    struct Case {
        const char* args;
        int32_t keyer;
        std::function<void(KeySettings&)> set;
    } const cases[] = {
        {"", VEXA_KEYER_CLEAN_PLATE, [](KeySettings&) {}},
        {"--keyer advanced", VEXA_KEYER_ADVANCED, [](KeySettings&) {}},
        {"--clear-level 20 --spill 30", VEXA_KEYER_CLEAN_PLATE, [](KeySettings& k) { k.spillLevel = 30; }},
        {"--simple --crop 10,0,20,5", VEXA_KEYER_SIMPLE,
         [](KeySettings& k) {
             k.cropTop = 10;
             k.cropLeft = 20;
             k.cropRight = 5;
         }},
        {"--spill 80 --clear-level 40 --dark 20 --fg-brightness 110 --bg-contrast 90", VEXA_KEYER_ADVANCED,
         [](KeySettings& k) {
             k.spillLevel = 80;
             k.screenClearLevel = 40;
             k.darkThreshold = 20;
             k.fgBrightness = 110;
             k.bgContrast = 90;
         }},
        {"--fg-scale 20 --fg-shift 10,-5 --bg-scale -30 --bg-shift -20,15", VEXA_KEYER_CLEAN_PLATE,
         [](KeySettings& k) {
             k.fgScale = 20;
             k.fgShiftX = 10;
             k.fgShiftY = -5;
             k.bgScale = -30;
             k.bgShiftX = -20;
             k.bgShiftY = 15;
         }},
        {"--matte --fine", VEXA_KEYER_ADVANCED,
         [](KeySettings& k) {
             k.showMatte = 1;
             k.fineAlpha = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const HostRun r = runHost(std::string("-y ") + c.args + " --still still.png fg.mov bg.mov ov.mov");
        ASSERT_EQ(r.status, 0) << r.err;
        KeySettings k = hostDefaults();
        c.set(k);
        int w = 0, h = 0;
        const std::vector<uint8_t> job = jobFirstFrame(k, c.keyer, w, h);
        const Picture still = decodeFrame("still.png");
        ASSERT_EQ(still.width, w);
        ASSERT_EQ(still.height, h);
        int mismatches = 0;
        for (int i = 0; i < w * h; ++i)
            for (int ch = 0; ch < 3; ++ch) mismatches += still.rgb[i * 3 + ch] != job[i * 4 + 1 + ch];
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
