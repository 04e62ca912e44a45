// Faults around a job: a current directory that cannot take files, a disk that fills
// up, a cancel from another thread at an arbitrary frame; and long or repeated runs
// (behind VEXA_LONG_TESTS=1).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "Vexa_Toolbox.h"
#include "platform/win32/MessageBox.h"
#include "tests/job/jobTestSupport.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {

// Fixture for tests that run whole jobs in a scratch directory. Message boxes are answered with
// IDOK by a hook, so no test waits for a click, and the log is closed and its switch turned off
// after each test so that none of that state reaches the next one.
class Faults : public testing::Test {
protected:
    void SetUp() override {
        win32::setMessageBoxHook([](const std::string&, const std::string&) { return IDOK; });
    }
    void TearDown() override {
        win32::setMessageBoxHook({});
        closeDebugFile();
        setDebugSwitch(false);
    }
    // The sine source has no end of its own: -frames:v bounds the picture and -shortest stops the
    // sound with it. At 25 frames a second, 1000 frames make a 40 s clip.
    std::string plate(const std::string& name, int frames, const std::string& size = "96x64") {
        const std::string path = dir.file(name);
        ffmpeg("-f lavfi -i testsrc2=s=" + size + ":r=25 -f lavfi -i sine=sample_rate=48000 -frames:v " +
               std::to_string(frames) + " -c:v libx264 -c:a pcm_s16le -shortest " + path);
        return path;
    }
    ScopedWorkDir dir;
};

// Takes the first line that matches the pattern as a whole. The -1 for a log without totals keeps
// that case apart from a job that wrote 0 frames.
int64_t framesInLog(const std::vector<std::string>& lines) {
    static const std::regex totals("Total Frames: ([0-9]+),.*");
    std::smatch m;
    for (const auto& l : lines)
        if (std::regex_match(l, m, totals)) return std::stoll(m[1]);
    return -1;
}

// The 6 skips "VmRSS:"; atol then passes over the blanks and stops at the unit. Gives 0 if the
// line is not found.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Only the variable's presence counts, so VEXA_LONG_TESTS=0 also turns the long tests on.
bool longTests() { return std::getenv("VEXA_LONG_TESTS") != nullptr; }

}  // namespace

TEST_F(Faults, CurrentDirectoryThatTakesNoFiles) {
    const std::string fg = plate("fg.mov", 3), bg = plate("bg.mov", 3);
    // A directory removed while it is current: no file can be created in it, not even by root.
    std::filesystem::create_directory(dir.file("gone"));
    ASSERT_EQ(chdir(dir.file("gone").c_str()), 0);
    std::filesystem::remove(dir.file("gone"));
    CompositeJob job = jobFor(fg, bg);
    KeySettings settings = neutralSettings();
    // With no log file to be made here, the failure lines are looked for on the console instead.
    testing::internal::CaptureStdout();
    const std::string result = Trevallo(&job, &settings);
    const std::string console = testing::internal::GetCapturedStdout();
    // Leaves the removed directory before any expectation can fail, so the teardown and later
    // tests have a valid current directory.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(result, "");
    EXPECT_NE(console.find("*** Failure creating debug output file: debug_KPF_2.txt"), std::string::npos);
    EXPECT_NE(console.find("*** Error in fopen_s: "), std::string::npos);
    EXPECT_NE(console.find("Error return from readVideosFFmpeg()"), std::string::npos);
}

TEST_F(Faults, DiskFullNeverReportsABrokenMovieAsGood) {
    const std::string fg = plate("fg.mov", 60, "320x240"), bg = plate("bg.mov", 5, "320x240");
    // The limit applies to the size of each file, so the three values make writing fail at
    // different points of the job.
    for (const long limit : {2000L, 60000L, 200000L}) {
        // A movie left by the previous limit could otherwise be probed in place of this one.
        std::filesystem::remove("temp_kpf_comp.mov");
        // The limit is set in a child because it covers the whole process, and a lowered hard
        // limit cannot be raised again without privilege.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The default action of SIGXFSZ kills the process; ignored, the write fails with EFBIG
            // and the job has to handle an error.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_FSIZE, &r);
            CompositeJob job = jobFor(fg, bg);
            job.debugOn = 0;
            KeySettings settings = neutralSettings();
            const char* result = Trevallo(&job, &settings);
            // _exit skips the exit handlers and stdio buffers inherited from the test process.
            // Status 0 means a movie was named, 1 an empty result.
            _exit(result[0] != 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the job died at a limit of " << limit << " bytes";
        // An empty result is acceptable at any limit; only a named movie has to pass ffprobe.
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(run("ffprobe -v error -count_frames temp_kpf_comp.mov > /dev/null"), 0)
                << "a movie reported good at a limit of " << limit << " bytes is broken";
        }
    }
}

TEST_F(Faults, CancelFromAnotherThreadKeepsExactlyTheFramesWritten) {
    // The whole job takes about 0.6 s in the optimised build; the cancel comes well
    // before its end however fast the machine.
    const std::string fg = plate("fg.mov", 1000), bg = plate("bg.mov", 7);
    CompositeJob job = jobFor(fg, bg);
    KeySettings settings = neutralSettings();
    std::mt19937 rng(std::random_device{}());
    const int delayMs = static_cast<int>(rng() % 100);
    std::thread canceller([&] {
        // From the start of the frame loop, an arbitrary moment later.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The log line marks the start of the frame loop. The 60 s bound lets the thread finish,
        // and the join return, even if the line never appears.
        while (!hasLine(debugLines(), "STARTING getNextFrame() loop - - - - - - - - - - - -") &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Relaxed order is enough, as the flag publishes no other data.
        __atomic_store_n(&settings.cancel, uint8_t{1}, __ATOMIC_RELAXED);
    });
    const std::string result = Trevallo(&job, &settings);
    // Joined before the first ASSERT: a failing one returns from the test, and destroying a
    // joinable thread ends the process.
    canceller.join();
    ASSERT_EQ(result, "temp_kpf_comp.mov");
    const int64_t written = framesInLog(debugLines());
    ASSERT_GE(written, 0);
    EXPECT_LT(written, 1000) << "cancelled after " << delayMs << " ms";
    EXPECT_EQ(run("ffprobe -v error temp_kpf_comp.mov"), 0);
    // A movie cancelled before its first frame has no video track at all.
    EXPECT_EQ(probeStream("temp_kpf_comp.mov", "v:0", "nb_read_frames", true),
              written == 0 ? std::string() : std::to_string(written));
}

TEST_F(Faults, FiftyJobsKeepMemorySteady) {
    if (!longTests()) GTEST_SKIP() << "set VEXA_LONG_TESTS=1";
    const std::string fg = plate("fg.mov", 10), bg = plate("bg.mov", 4);
    CompositeJob job = jobFor(fg, bg);
    job.debugOn = 0;
    KeySettings settings = neutralSettings();
    long afterFirst = 0;
    for (int i = 1; i <= 50; ++i) {
        ASSERT_STREQ(Trevallo(&job, &settings), "temp_kpf_comp.mov");
        // The baseline is taken after one job, so one-time allocations are not counted as growth.
        if (i == 1) afterFirst = residentKiB();
    }
    const long afterFifty = residentKiB();
    std::printf("resident after job 1: %ld KiB, after job 50: %ld KiB\n", afterFirst, afterFifty);
    // 20 MiB over the 49 later jobs allows about 418 KiB a job.
    EXPECT_LT(afterFifty, afterFirst + 20 * 1024);
}

TEST_F(Faults, TenThousandFramesStayInSync) {
    if (!longTests()) GTEST_SKIP() << "set VEXA_LONG_TESTS=1";
    const std::string fg = dir.file("long.mov");
    // 400 s at 25 frames a second gives the 10000 frames.
    ffmpeg(
        "-f lavfi -i color=c=0x20C040:s=64x48:r=25:d=400 -f lavfi -i sine=sample_rate=44100:duration=400 "
        "-c:v libx264 -c:a aac " +
        fg);
    const std::string bg = plate("bg.mov", 4, "64x48");
    CompositeJob job = jobFor(fg, bg);
    job.debugOn = 0;
    KeySettings settings = neutralSettings();
    settings.analysisInterval = 25;
    ASSERT_STREQ(Trevallo(&job, &settings), "temp_kpf_comp.mov");
    const double video = std::stod(probeStream("temp_kpf_comp.mov", "v:0", "duration"));
    const double sound = std::stod(probeStream("temp_kpf_comp.mov", "a:0", "duration"));
    std::printf("video %.3f s, sound %.3f s\n", video, sound);
    // 0.04 s is one frame at 25 a second, so a movie two frames short, at 399.92 s, fails.
    EXPECT_NEAR(video, 400.0, 0.04);
    EXPECT_NEAR(sound, video, 0.04);
}
