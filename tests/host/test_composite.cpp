// vexa-composite's job paths, run as a user would on generated media: the movie moved
// to -o and readable by ffprobe, settings reaching the job, Ctrl-C keeping a shorter
// movie, the first-frame and still PNGs. They skip while the library cannot run a job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/display/xTestHost.h"
#include "tests/host/hostRunner.h"
#include "tests/support/testSupport.h"

using namespace hosttest;
using namespace vexatest;
namespace fs = std::filesystem;

namespace {

// The plates' colours (see makePlate) and the backgrounds used here.
constexpr uint8_t kSubject[3] = {0xd0, 0x50, 0x20};
constexpr uint8_t kBackground[3] = {0x20, 0x50, 0xc0};

bool near(const uint8_t* px, const uint8_t* want, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(px[c]) - int(want[c])) > tolerance) return false;
    return true;
}

std::string rgbText(const uint8_t* px) {
    return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
}

class HostJob : public testing::Test {
protected:
    void SetUp() override {
        if (!libraryComposites()) GTEST_SKIP() << "the library cannot run a job yet";
    }
    ScopedWorkDir dir;
};

TEST_F(HostJob, CompositesAndMovesTheMovieToTheOutput) {
    makePlate("fg.mov", 160, 120, 20, "0x30b040", true);
    makeSolid("bg.mov", 160, 120, 5, "0x2050c0");
    fs::create_directories("sub/out");
    // Relative inputs and output, from another directory than the inputs'.
    fs::current_path("sub");
    const HostRun r = runHost("../fg.mov ../bg.mov -o out/result.mov");
    fs::current_path("..");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string movie = "sub/out/result.mov";
    ASSERT_TRUE(fileExists(movie));
    EXPECT_EQ(probeVideo(movie, "codec_name"), "h264");
    EXPECT_EQ(probeVideo(movie, "width"), "160");
    EXPECT_EQ(probeVideo(movie, "height"), "120");
    EXPECT_EQ(probeVideo(movie, "nb_read_frames"), "20");
    EXPECT_NE(
        capture("ffprobe -v error -select_streams a:0 -show_entries stream=codec_type -of csv=p=0 " + movie),
        "");
    // Nothing of the job stays behind in either directory.
    for (const char* name :
         {"temp_kpf_comp.mov", "debug_KPF_2.txt", "sub/temp_kpf_comp.mov", "sub/composite.mov"})
        EXPECT_FALSE(fileExists(name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator("sub/out"), fs::directory_iterator{}), 1);
    // The summary.
    EXPECT_NE(r.out.find("output:        " + fs::canonical(movie).string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames:        20"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("duration:      0.800 s at 25/1 frames per second"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wall time:"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    // The defaults key the plate: screen gives the background, the subject stays.
    const Picture frame = decodeFrame(movie, 10);
    ASSERT_EQ(frame.width, 160);
    EXPECT_TRUE(near(frame.at(8, 8), kBackground, 24)) << rgbText(frame.at(8, 8));
    EXPECT_TRUE(near(frame.at(80, 60), kSubject, 24)) << rgbText(frame.at(80, 60));
}

// The library ends a job at a foreground picture it cannot read, as at the end of the
// file; the host says that the movie is shorter than its foreground.
// The library replaces the picture by the one before it: the movie keeps all 20 frames,
// there is no shorter movie to warn of, and the summary counts the replaced picture.
TEST_F(HostJob, DamagedForegroundPictureKeepsTheMovieLong) {
    makePlate("fg.mov", 160, 120, 20);
    makeSolid("bg.mov", 160, 120, 5, "0x2050c0");
    // The tenth picture's first NAL unit claims more bytes than its sample holds.
    const std::string positions =
        capture("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 fg.mov");
    std::vector<long> pos;
    for (size_t at = 0; at < positions.size();) {
        const size_t end = positions.find('\n', at);
        pos.push_back(std::stol(positions.substr(at, end - at)));
        at = end == std::string::npos ? positions.size() : end + 1;
    }
    ASSERT_EQ(pos.size(), 20u) << positions;
    {
        std::fstream f("fg.mov", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos[9]);
        f.write("\xff\xff\xff\xff", 4);
    }
    const HostRun r = runHost("fg.mov bg.mov -o out.mov");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probeVideo("out.mov", "nb_read_frames"), "20");
    EXPECT_EQ(r.err.find("warning: the foreground"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\nreplaced:      1 damaged foreground picture by the last good one\n"), std::string::npos)
        << r.out;
}

// A strip 250 times as wide as high fits the host's small probe panel in no row; the
// job still runs at the strip's own size.
TEST_F(HostJob, VeryWideStripRunsAtItsOwnSize) {
    makePlate("fg.mov", 2000, 8, 3);
    makeSolid("bg.mov", 2000, 8, 3, "0x2050c0");
    const HostRun r = runHost("fg.mov bg.mov -o strip.mov");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probeVideo("strip.mov", "width"), "2000");
    EXPECT_EQ(probeVideo("strip.mov", "height"), "8");
    EXPECT_EQ(probeVideo("strip.mov", "nb_read_frames"), "3");
}

TEST_F(HostJob, DefaultOutputAndTheDebugLogKeptNextToIt) {
    makePlate("fg.mov", 64, 48, 4);
    makeSolid("bg.png", 64, 48, 1, "0x2050c0");
    const HostRun r = runHost("--debug fg.mov bg.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probeVideo("composite.mov", "nb_read_frames"), "4");
    ASSERT_TRUE(fileExists("composite.debug.txt"));
    const auto log = readLines("composite.debug.txt");
    EXPECT_TRUE(hasLine(log, "-- Started Trevallo --"));
    EXPECT_TRUE(hasLineContaining(log, "getFirstFrame URL:"));
    EXPECT_NE(r.out.find("debug log:     " + fs::canonical("composite.debug.txt").string()),
              std::string::npos);
    EXPECT_FALSE(fileExists("debug_KPF_2.txt"));
    // The directory the library wrote its log in is gone.
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".log."), std::string::npos) << entry.path();
}

// The library takes the overlay by a UTF-16 name of at most 199 bytes; longer names and
// names that are not UTF-8 still reach it.
TEST_F(HostJob, OverlayWithALongOrNonUtf8NameIsUsed) {
    makePlate("fg.mov", 160, 120, 3);
    makeSolid("bg.png", 160, 120, 1, "0x2050c0");
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
    fs::create_directories(deep);
    makeOverlay(deep + "/ov.mov", 160, 120, 3);
    makeOverlay("ov\xff.mov", 160, 120, 3);
    for (const std::string& overlay : {deep + "/ov.mov", std::string("ov\xff.mov")}) {
        const HostRun r = runHost("-y fg.mov bg.png '" + overlay + "' -o with_overlay.mov");
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture f = decodeFrame("with_overlay.mov");
        ASSERT_EQ(f.width, 160);
        constexpr uint8_t kBand[3] = {156, 176, 220};  // 60 % of (240, 240, 240) over the background
        EXPECT_TRUE(near(f.at(8, 90), kBand, 24)) << rgbText(f.at(8, 90));
    }
}

TEST_F(HostJob, MatteSwitchReachesTheJob) {
    makePlate("fg.mov", 160, 120, 3);
    makeSolid("bg.mov", 160, 120, 3, "0x2050c0");
    ASSERT_EQ(runHost("--keyer advanced --matte fg.mov bg.mov -o matte.mov").status, 0);
    const Picture matte = decodeFrame("matte.mov");
    ASSERT_EQ(matte.width, 160);
    // The advanced key's diagnostic colours: screen green (50,150,50 or 100,255,100), opaque
    // subject blue (40,40,200).
    const uint8_t* screen = matte.at(8, 8);
    EXPECT_TRUE(screen[1] > screen[0] + 60 && screen[1] > screen[2] + 60) << rgbText(screen);
    const uint8_t* subject = matte.at(80, 60);
    EXPECT_TRUE(subject[2] > subject[0] + 100 && subject[2] > subject[1] + 100) << rgbText(subject);
}

TEST_F(HostJob, BlueSwitchKeysABluePlate) {
    constexpr uint8_t kOrange[3] = {0xd0, 0x90, 0x30};
    makePlate("fg.mov", 160, 120, 3, "0x3040c0");
    makeSolid("bg.mov", 160, 120, 3, "0xd09030");
    for (const char* keyer : {"", "--simple"}) {
        SCOPED_TRACE(keyer);
        ASSERT_EQ(runHost(std::string("-y --blue ") + keyer + " fg.mov bg.mov -o blue.mov").status, 0);
        const Picture f = decodeFrame("blue.mov");
        ASSERT_EQ(f.width, 160);
        EXPECT_TRUE(near(f.at(8, 8), kOrange, 24)) << rgbText(f.at(8, 8));
        EXPECT_TRUE(near(f.at(80, 60), kSubject, 24)) << rgbText(f.at(80, 60));
    }
}

// The files in a directory (hidden ones included: the movie grows under a hidden
// temporary name beside its final one).
std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits until some file in directory other than except has grown past bytes (the
// unfinished movie holds its first frames); its name, or "" after the timeout.
std::string waitForPartialMovie(const std::string& directory, const std::string& except, uintmax_t bytes = 1500) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& name : filesIn(directory)) {
            std::error_code ec;
            if (name != except && fs::file_size(fs::path(directory) / name, ec) > bytes && !ec) return name;
        }
    }
    return "";
}

// Waits until the program catches SIGTERM (its handlers are in place).
bool waitForHandlers(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            if (caught & (1ull << (SIGTERM - 1))) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A job cut short by a signal keeps a valid movie with fewer frames, says how many,
// and exits with 130; nothing else is left beside the movie or in TMPDIR.
TEST_F(HostJob, StopSignalKeepsAShorterValidMovie) {
    makePlate("fg.mov", 320, 240, 400);
    makeSolid("bg.png", 320, 240, 1, "0x2050c0");
    fs::create_directory("tmp");
    fs::create_directory("out");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const pid_t pid = startHost({"--fine", "fg.mov", "bg.png", "-o", "out/cut.mov"}, dir.file("tmp"));
        ASSERT_GT(pid, 0);
        const std::string partial = waitForPartialMovie("out", "cut.mov");
        EXPECT_NE(partial, "");
        kill(pid, sig);
        ASSERT_EQ(waitHost(pid), 130) << readFile("err.txt");
        const std::string frames = probeVideo("out/cut.mov", "nb_read_frames");
        const int n = std::atoi(frames.c_str());
        EXPECT_GT(n, 0);
        EXPECT_LT(n, 400);
        EXPECT_NE(readFile("out.txt").find("cancelled: the movie holds " + frames + " frames"),
                  std::string::npos)
            << readFile("out.txt");
        EXPECT_EQ(filesIn("out"), std::vector<std::string>{"cut.mov"});
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
        fs::remove("out/cut.mov");
    }
}

// A signal before the first frame leaves an existing output as it was, says so, and
// exits with 130.
TEST_F(HostJob, EarlySignalLeavesAnExistingOutputUntouched) {
    makePlate("fg.mov", 64, 48, 3);
    makeSolid("bg.png", 64, 48, 1, "0x2050c0");
    fs::create_directory("out");
    makeSolid("out/keep.mov", 32, 32, 2, "0x804020");
    const std::string before = readFile("out/keep.mov");
    const pid_t pid = startHost({"-y", "fg.mov", "bg.png", "-o", "out/keep.mov"}, dir.path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForHandlers(pid));
    kill(pid, SIGTERM);
    EXPECT_EQ(waitHost(pid), 130) << readFile("err.txt");
    EXPECT_EQ(readFile("out/keep.mov"), before);
    EXPECT_EQ(filesIn("out"), std::vector<std::string>{"keep.mov"});
    EXPECT_NE(readFile("err.txt").find("cancelled before the first frame: no movie was written; the existing "
                                       "output is untouched"),
              std::string::npos)
        << readFile("err.txt");
    EXPECT_EQ(readFile("out.txt"), "");
}

// A second signal ends the program at once and removes the unfinished movie (keeping
// the log of --debug); SIGKILL
// can leave only that one temporary file beside the output, never a half movie under
// the output's name or a directory elsewhere.
TEST_F(HostJob, SecondSignalAndKillLeaveNoHalfMovie) {
    makePlate("fg.mov", 320, 240, 400);
    makeSolid("bg.png", 320, 240, 1, "0x2050c0");
    fs::create_directory("tmp");
    for (const bool twice : {true, false}) {
        SCOPED_TRACE(twice ? "two signals" : "SIGKILL");
        fs::remove_all("out");
        fs::create_directory("out");
        const pid_t pid =
            startHost({"--fine", "--debug", "fg.mov", "bg.png", "-o", "out/half.mov"}, dir.file("tmp"));
        ASSERT_GT(pid, 0);
        const std::string partial = waitForPartialMovie("out", "half.mov");
        ASSERT_NE(partial, "");
        const auto start = std::chrono::steady_clock::now();
        if (twice) {
            // Two signals of one kind sent at once may arrive as one; of two kinds, never.
            kill(pid, SIGINT);
            kill(pid, SIGTERM);
            EXPECT_EQ(waitHost(pid), 130) << readFile("err.txt");
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            // The log is kept; nothing else is left.
            EXPECT_EQ(filesIn("out"), std::vector<std::string>{"half.debug.txt"});
            EXPECT_NE(readFile("err.txt").find("stopped at once; the unfinished movie is removed"), std::string::npos);
        } else {
            kill(pid, SIGKILL);
            EXPECT_EQ(waitHost(pid), 128 + SIGKILL);
            EXPECT_FALSE(fs::exists("out/half.mov"));
            // The unfinished movie and the log's directory (of --debug) beside the output.
            int files = 0;
            for (const std::string& name : filesIn("out")) files += fs::is_regular_file("out/" + name);
            EXPECT_LE(files, 1);
        }
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }
}

// Progress goes to standard error: plain lines when it is a file or pipe, one line
// redrawn in place on a terminal; -q silences it.
TEST_F(HostJob, ProgressOnAPipeAndOnATerminal) {
    makePlate("fg.mov", 64, 48, 20);
    makeSolid("bg.png", 64, 48, 1, "0x2050c0");
    HostRun r = runHost("-y fg.mov bg.png -o p.mov");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vexa-composite: frame 20/20 (100%), "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("frame 20/20"), std::string::npos) << r.out;
    r = runHost("-y -q fg.mov bg.png -o p.mov");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // script(1) gives the program a pseudo-terminal.
    if (run("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
    const std::string typescript = capture("script -qefc \"env -u DISPLAY '" VEXA_HOST_PROGRAM
                                           "' -y fg.mov bg.png -o p.mov\" /dev/null </dev/null");
    EXPECT_NE(typescript.find("\rframe 20/20 (100%), "), std::string::npos) << typescript;
    EXPECT_EQ(typescript.find("vexa-composite: frame"), std::string::npos) << typescript;
    EXPECT_NE(typescript.find("done"), std::string::npos) << typescript;
}

// A job whose movie cannot be written (here: the file-size limit stops the writer)
// fails with 1, leaves no output, and points to --debug and the log's place.
TEST_F(HostJob, FailedJobExitsWith1AndPointsToTheDebugLog) {
    makePlate("fg.mov", 320, 240, 40);
    ffmpeg(
        "-f lavfi -i testsrc2=s=320x240:r=25 -frames:v 40 -pix_fmt yuv420p -c:v libx264 -preset ultrafast "
        "bg.mov");
    const std::string limited =
        "bash -c 'trap \"\" XFSZ; ulimit -f 16; exec env -u DISPLAY \"$0\" \"$@\"' '" +
        std::string(VEXA_HOST_PROGRAM) + "' ";
    for (const char* debug : {"", "--debug "}) {
        SCOPED_TRACE(debug);
        const int status = run(limited + debug + "fg.mov bg.mov -o failed.mov >out.txt 2>err.txt");
        const std::string err = readFile("err.txt");
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find("vexa-composite: the job failed: "), std::string::npos) << err;
        EXPECT_FALSE(fileExists("failed.mov"));
        const std::string log = fs::absolute("failed.debug.txt").string();
        if (*debug == '\0') {
            EXPECT_NE(
                err.find("re-run with --debug for the library's log (it will be written to '" + log + "')"),
                std::string::npos)
                << err;
        } else {
            EXPECT_NE(err.find("vexa-composite: the library's log is in '" + log + "'"), std::string::npos)
                << err;
            EXPECT_TRUE(fileExists(log));
        }
    }
}

// An existing output is kept unless -y is given; through a symbolic link, the link stays
// and its target gets the movie.
TEST_F(HostJob, ExistingOutputIsReplacedOnlyWithOverwrite) {
    makePlate("fg.mov", 64, 48, 3);
    makeSolid("bg.png", 64, 48, 1, "0x2050c0");
    { std::ofstream("kept.mov") << "an earlier movie\n"; }
    HostRun r = runHost("fg.mov bg.png -o kept.mov");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("'kept.mov' exists and is kept; -y (--overwrite) replaces it"), std::string::npos) << r.err;
    EXPECT_EQ(readFile("kept.mov"), "an earlier movie\n");
    for (const char* flag : {"-y", "--overwrite"}) {
        r = runHost(std::string(flag) + " fg.mov bg.png -o kept.mov");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(probeVideo("kept.mov", "nb_read_frames"), "3");
    }
    fs::create_directory("takes");
    { std::ofstream("takes/take1.mov") << "an earlier movie\n"; }
    fs::create_symlink("takes/take1.mov", "latest.mov");
    r = runHost("-y fg.mov bg.png -o latest.mov");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink("latest.mov"));
    EXPECT_EQ(probeVideo("takes/take1.mov", "nb_read_frames"), "3");
}

// The movie's temporary file has a name of its own that no other file has: an input
// named as a fixed temporary name would be stays as it is.
TEST_F(HostJob, InputNamedLikeATemporaryFileIsLeftAlone) {
    makePlate("fg.mov", 64, 48, 3);
    makeSolid("bg.mov", 64, 48, 3, "0x2050c0");
    fs::copy_file("bg.mov", "out.mov.partial");
    const std::string before = readFile("out.mov.partial");
    const HostRun r = runHost("fg.mov out.mov.partial -o out.mov");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("out.mov.partial"), before);
    EXPECT_EQ(probeVideo("out.mov", "nb_read_frames"), "3");
}

// On a terminal the program asks before it replaces an output, as ffmpeg does.
TEST_F(HostJob, ExistingOutputQuestionOnATerminal) {
    if (run("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
    makePlate("fg.mov", 64, 48, 3);
    makeSolid("bg.png", 64, 48, 1, "0x2050c0");
    { std::ofstream("kept.mov") << "an earlier movie\n"; }
    const std::string command = "script -qec \"env -u DISPLAY '" VEXA_HOST_PROGRAM "' -q fg.mov bg.png -o kept.mov\" /dev/null";
    std::string typescript = capture("echo n | " + command + "; echo \"status $?\"");
    EXPECT_NE(typescript.find("vexa-composite: 'kept.mov' exists; replace it? [y/N] "), std::string::npos) << typescript;
    EXPECT_NE(typescript.find("status 2"), std::string::npos) << typescript;
    EXPECT_EQ(readFile("kept.mov"), "an earlier movie\n");
    typescript = capture("echo y | " + command + "; echo \"status $?\"");
    EXPECT_NE(typescript.find("status 0"), std::string::npos) << typescript;
    EXPECT_EQ(probeVideo("kept.mov", "nb_read_frames"), "3");
}

// --crf, --preset and --audio reach the writer: a lower rate factor gives more video bits,
// pcm16 turns the foreground's AAC sound into 16-bit PCM where keep gives float.
TEST_F(HostJob, EncoderAndSoundOptionsReachTheWriter) {
    ffmpeg("-f lavfi -i testsrc2=s=96x64:r=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -frames:v 10 "
           "-t 0.4 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac fg.mov");
    makeSolid("bg.png", 96, 64, 1, "0x2050c0");
    ASSERT_EQ(runHost("-q --crf 1 --preset ultrafast fg.mov bg.png -o best.mov").status, 0);
    ASSERT_EQ(runHost("-q --crf 51 --preset veryslow fg.mov bg.png -o worst.mov").status, 0);
    EXPECT_GT(std::stoll(probeVideo("best.mov", "bit_rate")), 4 * std::stoll(probeVideo("worst.mov", "bit_rate")));
    const auto sound = [](const std::string& movie) {
        std::string codec = capture("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 " +
                                    movie);
        while (!codec.empty() && codec.back() == '\n') codec.pop_back();
        return codec;
    };
    ASSERT_EQ(runHost("-q --audio pcm16 fg.mov bg.png -o pcm16.mov").status, 0);
    ASSERT_EQ(runHost("-q --audio keep fg.mov bg.png -o keep.mov").status, 0);
    EXPECT_EQ(sound("pcm16.mov"), "pcm_s16le");
    EXPECT_EQ(sound("keep.mov").rfind("pcm_f32", 0), 0u) << sound("keep.mov");
}

// Standard output carries only the summary; the library's log goes to the debug file
// (--debug) or to standard error (-v).
TEST_F(HostJob, StandardOutputCarriesOnlyTheSummary) {
    makePlate("fg.mov", 64, 48, 3);
    makeSolid("bg.png", 64, 48, 1, "0x2050c0");
    const std::vector<std::string> keys = {"done",       "output:",   "frames:",  "duration:",
                                           "wall time:", "debug log:", "replaced:", "retimed:"};
    for (const char* flags : {"--debug", "-v", "--debug -v", "-q"}) {
        SCOPED_TRACE(flags);
        const HostRun r = runHost(std::string("-y ") + flags + " fg.mov bg.png -o out.mov");
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream out(r.out);
        int count = 0;
        for (std::string line; std::getline(out, line); ++count) {
            bool known = false;
            for (const std::string& k : keys) known = known || line.rfind(k, 0) == 0;
            EXPECT_TRUE(known) << line;
        }
        EXPECT_GE(count, 5);
        const bool verbose = std::string(flags).find("-v") != std::string::npos;
        EXPECT_EQ(r.err.find("-- Started Trevallo --") != std::string::npos, verbose) << r.err;
        if (std::string(flags) == "-q") {
            EXPECT_EQ(r.err, "");
        }
    }
    EXPECT_TRUE(hasLine(readLines("out.debug.txt"), "-- Started Trevallo --"));
}

// --fps takes decimals and names; the job runs at the rate they stand for.
TEST_F(HostJob, FrameRateDecimalsAndNamesReachTheJob) {
    makePlate("fg.mov", 32, 32, 3);
    makeSolid("bg.png", 32, 32, 1, "0x2050c0");
    struct Case {
        const char* fps;
        const char* rate;
    } const cases[] = {
        {"29.97", "30000/1001"}, {"23.976", "24000/1001"}, {"59.94", "60000/1001"}, {"12.5", "25/2"},
        {"ntsc", "30000/1001"},  {"pal", "25/1"},          {"film", "24/1"},        {"ntsc-film", "24000/1001"},
        {"50", "50/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const HostRun r = runHost(std::string("-y -q --fps ") + c.fps + " fg.mov bg.png -o rate.mov");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(" at " + std::string(c.rate) + " frames per second"), std::string::npos) << r.out;
    }
}

// --keyer simple is the simple key of --simple.
TEST_F(HostJob, KeyerNameChoosesTheKeyer) {
    makePlate("fg.mov", 64, 48, 3);
    makeSolid("bg.png", 64, 48, 1, "0x2050c0");
    ASSERT_EQ(runHost("-y --simple fg.mov bg.png -o a.mov").status, 0);
    ASSERT_EQ(runHost("-y --keyer simple fg.mov bg.png -o b.mov").status, 0);
    ASSERT_EQ(runHost("-y --keyer advanced fg.mov bg.png -o c.mov").status, 0);
    const Picture a = decodeFrame("a.mov"), b = decodeFrame("b.mov"), c = decodeFrame("c.mov");
    ASSERT_EQ(a.width, 64);
    EXPECT_EQ(a.rgb, b.rgb);
    EXPECT_NE(a.rgb, c.rgb);
}

// Without --keyer the clean-plate keyer keys (its matte is grey), but the advanced key where
// one of its own settings is given (its matte is in diagnostic colours).
TEST_F(HostJob, DefaultKeyerIsTheCleanPlateKeyerUnlessAnAdvancedSettingIsGiven) {
    makePlate("fg.mov", 160, 120, 3);
    makeSolid("bg.mov", 160, 120, 3, "0x2050c0");
    struct Case {
        const char* args;
        bool advanced;
    } const cases[] = {
        {"", false}, {"--keyer cleanplate", false}, {"--clear-level 20", false},
        {"--clear-level 30", true}, {"--fine", true}, {"--keyer advanced", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(runHost(std::string("-y --matte ") + c.args + " fg.mov bg.mov -o m.mov").status, 0);
        const Picture matte = decodeFrame("m.mov");
        const uint8_t* subject = matte.at(80, 60);
        const bool grey = std::abs(subject[0] - subject[2]) < 20 && std::abs(subject[1] - subject[2]) < 20;
        EXPECT_EQ(!grey, c.advanced) << rgbText(subject);
    }
}

TEST_F(HostJob, PreviewWithoutDisplayGoesOnWithoutIt) {
    makePlate("fg.mov", 64, 48, 3);
    makeSolid("bg.png", 64, 48, 1, "0x2050c0");
    const HostRun r = runHost("--preview fg.mov bg.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no X display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("going on without preview"), std::string::npos) << r.err;
    EXPECT_EQ(probeVideo("composite.mov", "nb_read_frames"), "3");
}

// --preview opens a window with the frame's proportions fitted into 960 x 540 plus the
// border, and the job paints its frames into it.
TEST_F(HostJob, PreviewWindowShowsTheFramesAtTheFittedSize) {
    XTestHost x;
    if (!x.ready()) GTEST_SKIP() << x.whyNotReady();
    makePlate("fg.mov", 320, 240, 250);
    makeSolid("bg.png", 320, 240, 1, "0x2050c0");
    fs::create_directory("tmp");
    const pid_t pid = startHost({"--preview", "--fine", "fg.mov", "bg.png"}, dir.file("tmp"), true);
    ASSERT_GT(pid, 0);
    // The program's window can go at any moment; a protocol error must not end the test.
    const auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window found = 0;
    XWindowAttributes attributes{};
    uint32_t middle = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(x.display(), DefaultRootWindow(x.display()), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(x.display(), children[i], &name) && name != nullptr &&
                std::string(name) == "vexa-composite: fg.mov")
                found = children[i];
            if (name != nullptr) XFree(name);
        }
        if (children != nullptr) XFree(children);
        if (found == 0) continue;
        // Found before it is mapped, the window cannot be read yet.
        if (!XGetWindowAttributes(x.display(), found, &attributes) || attributes.map_state != IsViewable)
            continue;
        // The subject's orange-red once the frames are painted (the box is in the middle).
        middle = x.pixel(found, attributes.width / 2, attributes.height / 2);
        if (((middle >> 16) & 0xFF) > 0xA0 && (middle & 0xFF) < 0x60) break;
    }
    kill(pid, SIGINT);
    EXPECT_EQ(waitHost(pid), 130) << readFile("err.txt");
    XSetErrorHandler(previousHandler);
    ASSERT_NE(found, 0u) << "no preview window";
    EXPECT_EQ(attributes.width, 722);  // 320 x 240 fitted into 960 x 540 is 720 x 540
    EXPECT_EQ(attributes.height, 542);
    EXPECT_GT((middle >> 16) & 0xFF, 0xA0u) << std::hex << middle;
}

TEST_F(HostJob, FirstFrameWritesAPngOfTheFittedSize) {
    makePlate("fg.mov", 160, 120, 3);
    struct Case {
        const char* size;
        const char* width;
        const char* height;
    } const cases[] = {{"", "160", "120"}, {"--size 100x100", "100", "75"}, {"--size 400x100", "133", "100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const HostRun r = runHost(std::string("-y ") + c.size + " --first-frame first.png fg.mov");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(probeVideo("first.png", "width"), c.width);
        EXPECT_EQ(probeVideo("first.png", "height"), c.height);
        EXPECT_NE(r.out.find("display size:  160 x 120"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("frame rate:    25/1"), std::string::npos) << r.out;
        const Picture png = decodeFrame("first.png");
        ASSERT_GT(png.width, 0);
        EXPECT_TRUE(near(png.at(png.width / 2, png.height / 2), kSubject, 16));
        EXPECT_FALSE(fileExists("composite.mov"));  // no job
    }
}

// The still is the job's first frame before encoding: compared here with the decoded
// first frame of the movie the job wrote with the same settings.
TEST_F(HostJob, StillLooksLikeTheJobsFirstFrame) {
    makePlate("fg.mov", 160, 120, 3);
    makeSolid("bg.mov", 160, 120, 3, "0x2050c0");
    makeOverlay("ov.mov", 160, 120, 3);
    for (const char* settings :
         {"", "--simple --crop 10,0,20,0", "--fg-scale 20 --fg-shift 10,-5 --bg-scale -30"}) {
        SCOPED_TRACE(settings);
        HostRun still = runHost(std::string("-y ") + settings + " --still still.png fg.mov bg.mov ov.mov");
        ASSERT_EQ(still.status, 0) << still.err;
        ASSERT_EQ(runHost(std::string("-y ") + settings + " fg.mov bg.mov ov.mov -o job.mov").status, 0);
        const Picture a = decodeFrame("still.png"), b = decodeFrame("job.mov");
        ASSERT_EQ(a.width, 160);
        ASSERT_EQ(b.width, 160);
        EXPECT_LT(meanAbsDiff(a, b), 3.0);
        // The overlay's band shows over the background: 60 % of (240, 240, 240) (the
        // placement case shrinks the background and shows its grey fill there instead).
        const bool placed = std::string(settings).find("--bg-scale") != std::string::npos;
        const uint8_t band[3] = {uint8_t(placed ? 195 : 156), uint8_t(placed ? 195 : 176),
                                 uint8_t(placed ? 195 : 220)};
        EXPECT_TRUE(near(a.at(4, 90), band, 12)) << rgbText(a.at(4, 90));
    }
}

}  // namespace

// An input the library would refuse is refused by the still and by the job in the same
// words, before anything is decoded: a foreground whose own size is above the working
// limit, and a background whose header declares more pixels than the input budget
// (FFmpeg's own reader of it says "device or resource busy").
TEST_F(HostJob, StillAndJobRefuseWhatTheLibraryRefusesNamingTheLimit) {
    makePlate("fg.mov", 64, 48, 3);
    ASSERT_EQ(std::system("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=green:s=30000x2 -frames:v 1 "
                          "wide.png"),
              0);
    {
        std::ofstream y4m("huge.y4m", std::ios::binary);
        y4m << "YUV4MPEG2 W30000 H30000 F25:1 C420\nFRAME\n";
    }
    struct Case {
        const char* inputs;
        const char* words;
    } const cases[] = {
        {"wide.png fg.mov", "the working size 30000 x 2 (the foreground 'wide.png' at its own size) is above the limit "
                            "of 16384 pixels a side"},
        {"fg.mov huge.y4m", "cannot decode the background 'huge.y4m': it declares pictures of 30000 x 30000 pixels, "
                            "above the input budget of 268435456 pixels"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"--still s.png", "-o m.mov"}) {
            SCOPED_TRACE(std::string(mode) + " " + c.inputs);
            const HostRun r = runHost(std::string("-y ") + mode + " " + c.inputs);
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists("s.png") || fs::exists("m.mov"));
        }
    }
}
