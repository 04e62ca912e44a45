// A job and a still keyed by the clean-plate keyer through the extended host API: the
// screen gives way to the background, the subject stays, and each job (and a still's
// frame 1) starts from no plate at all.
#include <gtest/gtest.h>

#include <string>

#include "Vexa_Toolbox.h"
#include "keying/cleanPlateKey.h"
#include "tests/job/jobTestSupport.h"
#include "tests/keying/keyingFrames.h"
#include "tests/support/testSupport.h"

using namespace vexatest;

namespace {

TEST(CleanPlateJob, KeysTheScreenAwayAndKeepsTheSubject) {
    ScopedWorkDir dir;
    const std::string fg = dir.file("fg.mov"), bg = dir.file("bg.mov");
    // A lit green screen with a red box; a blue background.
    ffmpeg("-f lavfi -i color=c=0x30B040:s=160x96:r=25 -vf drawbox=x=60:y=30:w=40:h=36:c=0xC02020:t=fill "
           "-frames:v 4 -pix_fmt yuv420p -c:v libx264 -crf 12 " + fg);
    ffmpeg("-f lavfi -i color=c=0x2040D0:s=160x96:r=25 -frames:v 4 -pix_fmt yuv420p -c:v libx264 -crf 12 " + bg);
    CompositeJob j = jobFor(fg, bg);
    j.debugOn = 0;
    KeySettings settings = neutralSettings();
    VexaJobOptions options;
    vexaInitJobOptions(&options);
    options.keyer = VEXA_KEYER_CLEAN_PLATE;
    for (int run = 0; run < 2; ++run) {
        const std::string out = vexaRunJob(&j, &settings, &options);
        ASSERT_NE(out, "") << vexaLastError();
        const std::vector<Picture> pictures = decodePictures(out);
        ASSERT_EQ(pictures.size(), 4u);
        for (const Picture& p : pictures) {
            // The screen: the background's blue.
            EXPECT_NEAR(p.mean(0, 4, 4, 40, 24), 0x20, 8);
            EXPECT_NEAR(p.mean(1, 4, 4, 40, 24), 0x40, 8);
            EXPECT_NEAR(p.mean(2, 4, 4, 40, 24), 0xD0, 8);
            // The box: its red.
            EXPECT_NEAR(p.mean(0, 66, 36, 94, 60), 0xC0, 8);
            EXPECT_NEAR(p.mean(1, 66, 36, 94, 60), 0x20, 8);
        }
    }
}

TEST(CleanPlateJob, StillKeysAsTheKeyerDoes) {
    keytest::Frame fg(48, 32, {255, 40, 180, 60}), bg(48, 32, {255, 1, 2, 3});
    for (int y = 10; y < 20; ++y)
        for (int x = 15; x < 30; ++x) fg.set(x, y, {255, 200, 30, 30});
    keytest::Frame viaApi = fg, direct = fg;
    const KeySettings settings = keytest::neutralSettings();
    VexaJobOptions options;
    vexaInitJobOptions(&options);
    options.keyer = VEXA_KEYER_CLEAN_PLATE;
    ASSERT_EQ(vexaKeyStill(viaApi.data(), bg.data(), 48, 32, &settings, 0, 1, &options), 0) << vexaLastError();
    ASSERT_EQ(keyPlatePicture(direct.data(), bg.data(), 48, 32, &settings, 1), 0);
    EXPECT_EQ(viaApi.bytes, direct.bytes);
    EXPECT_EQ(viaApi.at(2, 2), (keytest::Pixel{255, 1, 2, 3}));
    EXPECT_EQ(viaApi.at(20, 15), (keytest::Pixel{255, 200, 30, 30}));
    EXPECT_EQ(vexaKeyStill(viaApi.data(), nullptr, 48, 32, &settings, 0, 1, &options), -1);
    EXPECT_STRNE(vexaLastError(), "");
}

}  // namespace
