// The extended host API through the public header: the output path and how it is
// replaced, the progress calls and cancel, the last job's figures, the running job's
// temporary file, and the library's safe creation of its output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Vexa_Toolbox.h"
#include "platform/win32/MessageBox.h"
#include "tests/job/jobTestSupport.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;
namespace fs = std::filesystem;

namespace {

struct ProgressCall {
    int64_t written, total;
    int32_t finished;
    std::string partial;  // vexaPartialPath() during the call
    bool partialExists;
};

// What a host's callback sees, and the frame after which it cancels (0: never).
struct Watcher {
    std::vector<ProgressCall> calls;
    KeySettings* settings = nullptr;
    int64_t cancelAfter = 0;
};

void watch(void* context, int64_t written, int64_t total, int32_t finished) {
    auto* w = static_cast<Watcher*>(context);
    const std::string partial = vexaPartialPath();
    w->calls.push_back({written, total, finished, partial, !partial.empty() && fs::exists(partial)});
    if (w->cancelAfter != 0 && written >= w->cancelAfter) w->settings->cancel = 1;
}

class ExtendedApi : public testing::Test {
protected:
    void SetUp() override {
        win32::setMessageBoxHook([](const std::string&, const std::string&) { return IDOK; });
        fg = dir.file("fg.mov");
        bg = dir.file("bg.mov");
        ffmpeg("-f lavfi -i color=c=0x20C040:s=64x48:r=25 -frames:v 4 -c:v libx264 -pix_fmt yuv420p " + fg);
        ffmpeg("-f lavfi -i color=c=0x804020:s=64x48:r=25 -frames:v 4 -c:v libx264 -pix_fmt yuv420p " + bg);
        job = jobFor(fg, bg);
        job.debugOn = 0;
        job.useSimpleKey = 1;
        vexaInitJobOptions(&options);
        options.progress = watch;
        options.progressContext = &watcher;
        watcher.settings = &settings;
    }
    void TearDown() override {
        win32::setMessageBoxHook({});
        closeDebugFile();
        setDebugSwitch(false);
    }
    const char* runJob() { return vexaRunJob(&job, &settings, &options); }

    // Names in the directory that begin with a dot: the job's temporary files.
    std::vector<std::string> hiddenFiles(const std::string& where) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(where))
            if (e.path().filename().string()[0] == '.') names.push_back(e.path().string());
        return names;
    }
    static int frames(const std::string& movie) { return std::stoi(probeStream(movie, "v:0", "nb_read_frames", true)); }

    ScopedWorkDir dir;
    std::string fg, bg;
    CompositeJob job{};
    KeySettings settings = neutralSettings();
    VexaJobOptions options{};
    Watcher watcher;
};

}  // namespace

TEST_F(ExtendedApi, OutputPathIsWrittenBesideItsNameAndRenamedWhenComplete) {
    fs::create_directory(dir.file("out"));
    const std::string out = dir.file("out/résumé.mov");  // UTF-8 is taken as it is
    options.outputPath = out.c_str();
    const std::string result = runJob();
    EXPECT_EQ(result, out);
    EXPECT_STREQ(vexaLastError(), "");
    EXPECT_EQ(frames(out), 4);
    EXPECT_FALSE(fileExists("temp_kpf_comp.mov"));
    EXPECT_TRUE(hiddenFiles(dir.file("out")).empty());
    EXPECT_STREQ(vexaPartialPath(), "");

    // Every call while the frames went out saw the movie under its temporary name, a
    // unique hidden name beside the final one; the final name appeared only at the end.
    ASSERT_EQ(watcher.calls.size(), 5u);
    for (size_t i = 0; i < watcher.calls.size(); ++i) {
        const ProgressCall& c = watcher.calls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.written, i < 4 ? int64_t(i + 1) : 4);
        EXPECT_EQ(c.total, 4);
        EXPECT_EQ(c.finished, i == 4 ? 1 : 0);
        EXPECT_EQ(c.partial.rfind(dir.file("out/.résumé.mov."), 0), 0u) << c.partial;
        EXPECT_EQ(c.partial.size(), out.size() + 8);
        EXPECT_TRUE(c.partialExists);
    }
    VexaJobStats stats{};
    stats.structSize = sizeof stats;
    ASSERT_EQ(vexaLastJobStats(&stats), 1);
    EXPECT_EQ(stats.framesWritten, 4);
    EXPECT_EQ(stats.framesTotal, 4);

    // A second job makes a temporary file of another name.
    const std::string first = watcher.calls[0].partial;
    watcher.calls.clear();
    EXPECT_EQ(std::string(runJob()), out);
    ASSERT_FALSE(watcher.calls.empty());
    EXPECT_NE(watcher.calls[0].partial, first);
}

TEST_F(ExtendedApi, ProgressThatSetsCancelStopsTheJob) {
    options.outputPath = "cut.mov";
    watcher.cancelAfter = 2;
    EXPECT_STREQ(runJob(), "cut.mov");
    EXPECT_EQ(frames("cut.mov"), 2);
    ASSERT_EQ(watcher.calls.size(), 3u);
    EXPECT_EQ(watcher.calls.back().written, 2);
    EXPECT_EQ(watcher.calls.back().finished, 1);
    VexaJobStats stats{};
    stats.structSize = sizeof stats;
    ASSERT_EQ(vexaLastJobStats(&stats), 1);
    EXPECT_EQ(stats.framesWritten, 2);
}

TEST_F(ExtendedApi, JobWithoutAMovieLeavesTheOutputPathAsItWas) {
    for (const char* what : {"cancelled before its first frame", "no foreground"}) {
        SCOPED_TRACE(what);
        { std::ofstream("keep.mov") << "an earlier movie"; }
        settings = neutralSettings();
        job = jobFor(fg, bg);
        job.debugOn = 0;
        options.outputPath = "keep.mov";
        const std::string w = what;
        if (w == "cancelled before its first frame") settings.cancel = 1;
        if (w == "no foreground") job.fgPath = "missing.mov";
        EXPECT_STREQ(runJob(), "");
        EXPECT_STRNE(vexaLastError(), "");
        EXPECT_EQ(readFile("keep.mov"), "an earlier movie");
        EXPECT_TRUE(hiddenFiles(dir.path()).empty());
        EXPECT_STREQ(vexaPartialPath(), "");
    }
}

TEST_F(ExtendedApi, OutputIsNeverWrittenThroughALinkOrIntoAnotherKindOfFile) {
    // A link is replaced by the movie, and its target keeps its bytes; a regular file is
    // replaced; a FIFO or a directory is left alone and the job fails at once.
    struct Case {
        const char* output;  // nullptr: the default name
        const char* kind;
        bool written;
    };
    const Case cases[] = {{nullptr, "link", true},     {"named.mov", "link", true}, {nullptr, "file", true},
                          {nullptr, "fifo", false},    {"named.mov", "fifo", false}, {nullptr, "directory", false},
                          {"named.mov", "dangling link", true}};
    for (const Case& c : cases) {
        const std::string name = c.output ? c.output : "temp_kpf_comp.mov";
        SCOPED_TRACE(name + " as " + c.kind);
        fs::remove_all(name);
        { std::ofstream("target") << "not a movie"; }
        const std::string kind = c.kind;
        if (kind == "link") fs::create_symlink("target", name);
        if (kind == "dangling link") fs::create_symlink("nowhere/target", name);
        if (kind == "file") std::ofstream(name) << "an earlier movie";
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
        }
        if (kind == "directory") fs::create_directory(name);

        options.outputPath = c.output;
        const std::string result = runJob();
        EXPECT_EQ(readFile("target"), "not a movie");
        EXPECT_TRUE(hiddenFiles(dir.path()).empty());
        if (c.written) {
            EXPECT_EQ(result, name);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
            EXPECT_EQ(frames(name), 4);
        } else {
            EXPECT_EQ(result, "");
            EXPECT_EQ(fs::is_fifo(fs::symlink_status(name)), kind == "fifo");
            EXPECT_EQ(fs::is_directory(fs::symlink_status(name)), kind == "directory");
            EXPECT_NE(std::string(vexaLastError()).find("not a movie file; it is left as it is"),
                      std::string::npos)
                << vexaLastError();
        }
    }
}

TEST_F(ExtendedApi, NameTakenByADirectoryWhileTheJobRunsIsLeftAlone) {
    options.outputPath = "late.mov";
    options.progress = [](void*, int64_t written, int64_t, int32_t) {
        if (written == 1) fs::create_directory("late.mov");
    };
    EXPECT_STREQ(runJob(), "");
    EXPECT_TRUE(fs::is_directory("late.mov"));
    EXPECT_TRUE(fs::is_empty("late.mov"));
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
    EXPECT_EQ(std::string(vexaLastError()), "The output late.mov is a directory, not a movie file; it is left as it is");
}

TEST_F(ExtendedApi, KilledJobNeverLeavesAHalfMovieUnderTheName) {
    // A host that removes vexaPartialPath() in its signal handler leaves nothing; what
    // only SIGKILL leaves is the one temporary file beside the output.
    for (const int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        { std::ofstream("keep.mov") << "an earlier movie"; }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGTERM, [](int) {
                unlink(vexaPartialPath());
                _exit(3);
            });
            static int signalToRaise;
            signalToRaise = sig;
            options.outputPath = "keep.mov";
            options.progress = [](void*, int64_t written, int64_t, int32_t) {
                if (written == 2) raise(signalToRaise);
            };
            runJob();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (sig == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        EXPECT_EQ(readFile("keep.mov"), "an earlier movie");
        const auto left = hiddenFiles(dir.path());
        EXPECT_EQ(left.size(), sig == SIGKILL ? 1u : 0u);
        for (const auto& f : left) fs::remove(f);
    }
}

TEST_F(ExtendedApi, LastErrorIsTheFailuresLogLineAlsoWithTheLogOff) {
    struct Case {
        const char* what;
        const char* error;
    };
    const Case cases[] = {
        {"options too short", "vexaRunJob: VexaJobOptions.structSize 4 is below 8"},
        {"crf", "vexaRunJob: VexaJobOptions.crf 52 is outside 0 to 51"},
        {"luma", "vexaRunJob: VexaJobOptions.luma 2 names no luma"},
        {"frame rate", "Job frame rate 25/0 is not a frame rate; nothing is written"},
        {"no foreground", "The foreground 'missing.mov' cannot be opened: No such file or directory (FFmpeg -2)"},
        {"no frame", "No frame was written; empty.mov is left as it was"},
    };
    for (const int debugOn : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (debugOn ? ", log on" : ", log off"));
            job = jobFor(fg, bg);
            job.debugOn = debugOn;
            settings = neutralSettings();
            vexaInitJobOptions(&options);
            const std::string w = c.what;
            if (w == "options too short") options.structSize = 4;
            if (w == "crf") options.crf = 52;
            if (w == "luma") options.luma = 2;
            if (w == "frame rate") job.frameRateDen = 0;
            if (w == "no foreground") job.fgPath = "missing.mov";
            if (w == "no frame") {
                options.outputPath = "empty.mov";
                settings.cancel = 1;
            }
            EXPECT_STREQ(runJob(), "");
            EXPECT_EQ(std::string(vexaLastError()), c.error);
            if (debugOn) {
                const auto lines = debugLines();
                EXPECT_TRUE(hasLine(lines, std::string("*** ") + c.error));
            }
            closeDebugFile();
        }
    }
    // A call that succeeds clears it; the first line names the cause, not its consequences.
    vexaInitJobOptions(&options);
    EXPECT_STREQ(runJob(), "temp_kpf_comp.mov");
    EXPECT_STREQ(vexaLastError(), "");
    FirstFrameInfo info{};
    EXPECT_EQ(getFirstFrame("missing.mov", 0, 0, &info, 0, 0, 0, 0), nullptr);
    EXPECT_STREQ(vexaLastError(), "Couldn't open file: missing.mov");
    HBITMAP first = getFirstFrame(fg.c_str(), 0, 0, &info, 0, 0, 0, 0);
    EXPECT_NE(first, nullptr);
    vexaDeleteBitmap(first);
    EXPECT_STREQ(vexaLastError(), "");
}

TEST(ExtendedApiFigures, VersionAndLastJobStats) {
    // The version is the one the package states.
    const std::string pc = readFile(std::string(VEXA_BINARY_DIR) + "/vexa_toolbox.pc");
    EXPECT_NE(pc.find(std::string("\nVersion: ") + vexaVersion() + "\n"), std::string::npos) << vexaVersion();

    // No job has run on a new thread; a short record is filled only as far as it goes.
    std::thread([] {
        VexaJobStats stats{};
        stats.structSize = sizeof stats;
        EXPECT_EQ(vexaLastJobStats(&stats), 0);
        EXPECT_EQ(vexaLastJobStats(nullptr), 0);
        const std::string missing = "missing.mov";  // the record points into it
        const CompositeJob job = jobFor(missing, missing);
        const KeySettings settings = neutralSettings();
        testing::internal::CaptureStdout();
        Trevallo(&job, &settings);
        testing::internal::GetCapturedStdout();
        closeDebugFile();
        fs::remove("debug_KPF_2.txt");
        unsigned char bytes[sizeof stats];
        std::memset(bytes, 0xAB, sizeof bytes);
        reinterpret_cast<VexaJobStats*>(bytes)->structSize = 24;
        EXPECT_EQ(vexaLastJobStats(reinterpret_cast<VexaJobStats*>(bytes)), 1);
        const VexaJobStats* got = reinterpret_cast<VexaJobStats*>(bytes);
        EXPECT_EQ(got->framesWritten, 0);
        EXPECT_EQ(got->framesTotal, -1);
        EXPECT_EQ(bytes[24], 0xAB);
    }).join();
}
