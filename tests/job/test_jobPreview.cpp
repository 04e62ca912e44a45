// A job painting into a host window: the window shows the job's last frame at the end,
// and a window that disappears mid-job changes nothing of the movie.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Vexa_Toolbox.h"
#include "platform/win32/MessageBox.h"
#include "tests/display/xTestHost.h"
#include "tests/job/jobTestSupport.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {
class JobPreview : public testing::Test {
protected:
    void SetUp() override {
        if (!x.ready()) GTEST_SKIP() << x.whyNotReady();
        win32::setMessageBoxHook([](const std::string&, const std::string&) { return IDOK; });
        fg = dir.file("fg.mov");
        bg = dir.file("bg.mov");
        ffmpeg("-f lavfi -i color=c=0x20C040:s=160x120:r=25 -frames:v 120 -c:v libx264 " + fg);
        // Frame n of the background has red 20 + 50 n.
        ffmpeg(
            "-f lavfi -i color=c=black:s=160x120:r=25,format=rgb24,geq=r='20+50*N':g=128:b=128 -frames:v 3 "
            "-c:v libx264 -qp 0 -pix_fmt yuv444p " +
            bg);
    }
    void TearDown() override {
        win32::setMessageBoxHook({});
        closeDebugFile();
        setDebugSwitch(false);
    }
    ScopedWorkDir dir;
    XTestHost x;
    std::string fg, bg;
};
}  // namespace

TEST_F(JobPreview, WindowShowsTheLastFrame) {
    const Window window = x.makeWindow(322, 242, 0x000000);
    CompositeJob job = jobFor(fg, bg);
    job.window = window;
    job.panelColor = 0xFF102030;
    job.useSimpleKey = 1;
    KeySettings settings = neutralSettings();
    ASSERT_STREQ(Trevallo(&job, &settings), "temp_kpf_comp.mov");
    // 120 frames over a 3-frame background: the last frame is background frame 3.
    const uint32_t centre = x.pixel(window, 161, 121);
    EXPECT_NEAR(int((centre >> 16) & 0xFF), 120, 6);
    EXPECT_NEAR(int((centre >> 8) & 0xFF), 128, 6);
    EXPECT_EQ(x.pixel(window, 0, 0), 0x102030u);  // the border, cleared on frame 1
    x.screenshot(window, std::string(VEXA_BINARY_DIR) + "/test_artefacts/job_window.png");
}

TEST_F(JobPreview, WindowDestroyedMidJobChangesNothing) {
    const Window window = x.makeWindow(322, 242);
    CompositeJob job = jobFor(fg, bg);
    job.window = window;
    job.useSimpleKey = 1;
    KeySettings settings = neutralSettings();
    std::thread destroyer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        x.destroyWindow(window);
    });
    const std::string result = Trevallo(&job, &settings);
    destroyer.join();
    ASSERT_EQ(result, "temp_kpf_comp.mov");
    EXPECT_EQ(probeStream("temp_kpf_comp.mov", "v:0", "nb_read_frames", true), "120");
}
