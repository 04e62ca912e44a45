// Failure paths of the writer: no output file, no compression session, frames that
// never reach the movie, a job without frames and a file that cannot grow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "Vexa_Toolbox.h"
#include "output/OutMovieQT.h"
#include "platform/quicktime/QTML.h"
#include "tests/job/jobTestSupport.h"
#include "tests/output/movieWriting.h"

using namespace movietest;
using namespace vexatest;

namespace {
// Drives the movie writer into conditions it cannot finish normally and checks what callers see:
// return codes, debug log lines, error boxes and the file left behind. The first four tests hold
// an OutMovieQT directly and feed it the fixture's one frame, whose picture points into a shared
// pixel buffer; the writer's scope is closed before the log is read. The last two need limits that
// apply to a whole process, so they work in a forked child and hand the verdict back through its
// exit code.
class OutputFailures : public MovieOutputTest {
protected:
    // av_frame_free wants the address of a pointer, so the deleter passes that of its own copy.
    // The frame holds no reference to the pixel buffer, which the vector keeps and frees.
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame{av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); }};
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48 * 4, 0x80);
    // Sets the data pointer anew on every call, so a test that clears it must do so after calling
    // this. A row is 64 * 4 = 256 bytes, without padding.
    AVFrame* picture() {
        frame->data[0] = pixels.data();
        frame->linesize[0] = 64 * 4;
        return frame.get();
    }
};
}  // namespace

TEST_F(OutputFailures, OutputFileThatCannotBeCreated) {
    // A directory under the output's name makes opening it for writing fail with EISDIR even for
    // root, whom permission bits would not stop.
    ASSERT_EQ(mkdir("temp_kpf_comp.mov", 0755), 0);
    {
        OutMovieQT writer(64, 48, 25, 1);
        EXPECT_EQ(writer.PrepMovie(0, 0, 0, false), 0);
        EXPECT_EQ(currentOutMovieData()->m_movie, nullptr);
        EXPECT_EQ(currentOutMovieData()->m_dataHandler, nullptr);
        // Frames are accepted although there is no movie; only SaveAndCleanup returns the failure.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(writer.WriteAFrame(picture(), nullptr, 0, 0, 0), 0);
        EXPECT_FALSE(writer.SaveAndCleanup(3));
    }
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "*** Error in fopen_s: 21"));  // EISDIR
    EXPECT_TRUE(hasLine(lines, "End of SaveAndCleanup"));
    EXPECT_FALSE(boxes.empty());  // the movie could not be completed
    EXPECT_EQ(qt::testing::movieStarts(), 0);
    EXPECT_EQ(qt::testing::qtmlStarts(), 0);
}

TEST_F(OutputFailures, FailedSessionCreationRefusesTheFirstFrame) {
    // Has to be set before PrepMovie, which meets the failure and returns the same -50.
    qt::testing::failNextCompressionSessionCreate(-50);
    testing::internal::CaptureStdout();
    {
        OutMovieQT writer(64, 48, 25, 1);
        EXPECT_EQ(writer.PrepMovie(0, 0, 0, false), -50);
        EXPECT_EQ(writer.WriteAFrame(picture(), nullptr, 0, 0, 0), -2);
        // At 25 frames per second and 250 units per second a frame lasts 250 / 25 = 10 units, and
        // the refused frame still uses up its 10.
        EXPECT_EQ(currentOutMovieData()->m_displayTime, 10);  // advanced all the same
    }
    testing::internal::GetCapturedStdout();
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "*** ICMCompressionSessionCreate() failed (-50)"));
    EXPECT_TRUE(hasLine(lines, "\twith: 64, height: 48, codecType: 1635148593, timeScale 250 (units/sec)"));
    EXPECT_TRUE(hasLine(lines, "*** ICMCompressionSessionEncodeFrame() failed (-50)"));
    EXPECT_TRUE(hasLine(lines, "\tdisplayTime: 0"));
    EXPECT_TRUE(hasLine(lines, "\tmin duration: 10"));
    EXPECT_TRUE(hasLine(lines, "\tframe: 0"));
}

TEST_F(OutputFailures, JobWithoutFramesLeavesAValidMovieAndNoErrorBox) {
    {
        OutMovieQT writer(64, 48, 25, 1);
        EXPECT_EQ(writer.PrepMovie(2, 48000, 2, false), 0);
        EXPECT_TRUE(writer.SaveAndCleanup(0));
    }
    EXPECT_TRUE(boxes.empty());
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "No frame was written: the movie has no video track"));
    EXPECT_FALSE(hasLineContaining(lines, "waiting for the last frames"));
    EXPECT_FALSE(hasLineContaining(lines, "mismatch"));
    std::string complaints;
    EXPECT_EQ(probeErrors("temp_kpf_comp.mov", &complaints), 0);
    EXPECT_EQ(complaints, "");
    // No sound samples were passed either, so the finished file has no stream at all, yet must
    // still be readable.
    EXPECT_EQ(capture("ffprobe -v error -show_entries format=nb_streams -of csv=p=0 temp_kpf_comp.mov"),
              "0\n");
    EXPECT_EQ(run("mediainfo temp_kpf_comp.mov >/dev/null 2>&1"), 0);
}

// The one test that waits the full 5 seconds for frames that never come.
TEST_F(OutputFailures, FrameLostBeforeEncodingIsWaitedForAndTheMovieStillCompletes) {
    const auto frames = testFrames(64, 48, 3);
    {
        OutMovieQT writer(64, 48, 25, 1);
        ASSERT_EQ(writer.PrepMovie(0, 0, 0, false), 0);
        for (int i = 0; i < 3; ++i) {
            // The pictures lie one after another, 64 * 48 * 4 = 12288 bytes each, so picture 2
            // starts at byte 24576.
            std::copy_n(frames.begin() + i * pixels.size(), pixels.size(), pixels.begin());
            ASSERT_EQ(writer.WriteAFrame(picture(), nullptr, 0, 0, 0), 0);
        }
        AVFrame* empty = picture();
        empty->data[0] = nullptr;
        EXPECT_EQ(writer.WriteAFrame(empty, nullptr, 0, 0, 0), -1);
        // The total of 4 includes the refused frame. Only 3 can come out, so the wait runs to its
        // end, and the movie is still saved.
        EXPECT_TRUE(writer.SaveAndCleanup(4));
    }
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "*** CVPixelBufferCreateWithBytes() failed (-6661)"));
    EXPECT_EQ(countLines(lines, "*** SaveAndCleanup is waiting for the last frames"), 10);
    EXPECT_TRUE(hasLine(lines, "*** Frame output mismatch: outFrameCount != totalFrameCount (3 != 4)"));
    EXPECT_EQ(probeStream("temp_kpf_comp.mov", "v:0")["nb_read_frames"], "3");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OutputFailures, WriteFailureMeansTheMovieIsNotComplete) {
    const auto frames = testFrames(320, 240, 20);
    const Sound tone = testTone(2, 48000, "s16le", 0.8);
    struct Case {
        int limit;       // bytes the file may hold
        bool withSound;  // sound fails first when the limit is tiny
    };
    for (const Case c : {Case{15000, false}, Case{2000, true}}) {
        SCOPED_TRACE(c.limit);
        // A lowered hard limit cannot be raised again without privilege, so each case spends a
        // process of its own on it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default this signal kills the process at the limit; ignored, the write fails with
            // EFBIG, the "File too large" looked for below.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(c.limit), rlim_t(c.limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            const WriteResult r = writeMovie(320, 240, 25, 1, frames, 60, c.withSound ? &tone : nullptr, 2);
            const auto lines = debugLines();
            const bool reported = hasLine(lines, "*** Error in AddMovieToStorage() call: -36") ||
                                  (c.withSound && hasLine(lines, "*** AddMediaSample failed: -36"));
            // Said in words, once; and the writer stops at the frame that finds it (the
            // encoder holds frames for a while, so the video is found out some frames late).
            const bool named =
                countLines(lines, "*** Writing the movie temp_kpf_comp.mov failed: File too large") == 1;
            const bool stopped =
                r.frameResults.size() < 60 && r.frameResults.back() == (c.withSound ? -3 : -2);
            // Failed expectations in the child would not reach the parent's test result, so
            // everything is folded into the exit code. _exit also keeps the child from running the
            // parent's exit handlers.
            _exit(!r.saved && reported && named && stopped ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A full disk, made as a 16 KiB tmpfs in a mount namespace of a child's own (as root, or
// as root of a user namespace where the system allows one; skipped where neither is
// possible): the job returns "" and its error text says so in words.
TEST_F(OutputFailures, FullDiskIsNamedInWords) {
    const std::string fg = dir.file("fg.mov"), bg = dir.file("bg.mov");
    ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 25 -c:v libx264 -qp 0 " + fg);
    ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -c:v libx264 " + bg);
    // Read before unshare: in a new user namespace these calls give the overflow ids until the
    // maps are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
            // The kernel takes an id map in a single write, so a short write counts as failure.
            const auto put = [](const char* file, const std::string& text) {
                const int fd = open(file, O_WRONLY);
                const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
                if (fd >= 0) close(fd);
                return ok;
            };
            // Without privilege, gid_map can be written only after setgroups is denied. The result
            // needs no check here, since a refusal shows up in the gid_map write.
            put("/proc/self/setgroups", "deny");
            if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                _exit(77);
        }
        // Mounts are made private first, so that the tmpfs does not spread to the parent's
        // namespace. It goes away with the child's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mkdir("full", 0755) != 0 ||
            mount("tmpfs", "full", "tmpfs", 0, "size=16k") != 0 || chdir("full") != 0)
            _exit(77);
        CompositeJob job = jobFor(fg, bg);
        job.debugOn = 0;  // the log would want the full disk too
        KeySettings settings = neutralSettings();
        VexaJobOptions options;
        vexaInitJobOptions(&options);
        const std::string result = vexaRunJob(&job, &settings, &options);
        const std::string why = vexaLastError();
        std::printf("result \"%s\", error text \"%s\"\n", result.c_str(), why.c_str());
        // _exit does not flush stdio, so without this the printed line could be lost.
        std::fflush(stdout);
        _exit(result.empty() && why == "Writing the movie temp_kpf_comp.mov failed: No space left on device"
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 77 is the child's code for a setup that was not possible, kept apart from 1, a wrong result.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of our own to make a full disk in";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
