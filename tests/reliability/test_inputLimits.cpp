// What the library refuses before it blocks, decodes or allocates: inputs that are not
// regular files, pictures above the input budget, working sizes above the limits, a
// writer that cannot be set up, an input that cannot be scaled; each with a "***" line
// naming the input at fault and the cause. And still inputs read once per job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "Vexa_Toolbox.h"
#include "input/inputLimits.h"
#include "input/myMovie.h"
#include "input/parallelScale.h"
#include "job/inputLooping.h"
#include "platform/quicktime/ImageCompression.h"
#include "platform/win32/MessageBox.h"
#include "tests/job/jobTestSupport.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {

uint32_t crc32Of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A PNG that declares width x height but carries only its first row (in a stored zlib
// block): its header alone decides whether anything is decoded.
std::string pngDeclaring(uint32_t width, uint32_t height) {
    auto chunk = [](const std::string& type, const std::string& data) {
        return be32(uint32_t(data.size())) + type + data + be32(crc32Of(type + data));
    };
    const std::string row =
        std::string(1, '\0') + std::string(std::min<size_t>(3 * size_t(width), 30000), '\x40');
    uint32_t a = 1, b = 0;
    for (const unsigned char c : row) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const uint16_t n = uint16_t(row.size());
    const std::string zlib = std::string("\x78\x01\x01", 3) + char(n & 0xFF) + char(n >> 8) +
                             char(~n & 0xFF) + char((~n >> 8) & 0xFF) + row + be32((b << 16) | a);
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) +
           chunk("IEND", "");
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class Limits : public testing::Test {
protected:
    void SetUp() override {
        win32::setMessageBoxHook([this](const std::string&, const std::string&) {
            ++boxes;
            return IDOK;
        });
        fg = dir.file("fg.mov");
        bg = dir.file("bg.mov");
        ffmpeg("-f lavfi -i color=c=0x20C040:s=320x240:r=25 -frames:v 4 -c:v libx264 " + fg);
        ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25 -frames:v 3 -c:v libx264 " + bg);
    }
    void TearDown() override {
        win32::setMessageBoxHook({});
        closeDebugFile();
        setDebugSwitch(false);
    }
    // Trevallo with fg over bg (and an overlay), the result and the log.
    std::string job(const std::string& f, const std::string& b, const std::u16string& overlay = u"") {
        CompositeJob j = jobFor(f, b, overlay.c_str());
        KeySettings settings = neutralSettings();
        return Trevallo(&j, &settings);
    }
    ScopedWorkDir dir;
    std::string fg, bg;
    int boxes = 0;
};

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

enum class Role { Foreground, Background, Overlay };
const char* roleWord(Role r) {
    return r == Role::Foreground ? "foreground" : r == Role::Background ? "background" : "overlay";
}

}  // namespace

// A FIFO with no writer would block FFmpeg's open for ever; a device never ends; the
// library refuses all of them (and directories) by their kind, in every role and in the
// preview, without opening them.
TEST_F(Limits, InputsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
    const std::string fifo = dir.file("pipe.mov");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.file("sock.mov");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string directory = dir.file("folder.mov");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const struct {
        std::string path;
        const char* kind;
    } inputs[] = {{fifo, "a named pipe (FIFO)"},
                  {"/dev/zero", "a character device"},
                  {"file:" + fifo, "a named pipe (FIFO)"},
                  {socketPath, "a socket"},
                  {directory, "a directory"}};
    for (const auto& input : inputs) {
        for (const Role role : {Role::Foreground, Role::Background, Role::Overlay}) {
            // Should an open block after all, a writer on our side lets it go on, so the
            // test fails instead of hanging.
            auto result = std::async(std::launch::async, [&] {
                return role == Role::Foreground   ? job(input.path, bg)
                       : role == Role::Background ? job(fg, input.path)
                                                  : job(fg, bg, u16(input.path));
            });
            if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                const int unblock = open(fifo.c_str(), O_RDWR);
                ADD_FAILURE() << input.path << " blocked the job";
                result.wait();
                close(unblock);
                continue;
            }
            EXPECT_EQ(result.get(), "") << input.path;
            EXPECT_TRUE(hasLine(debugLines(), std::string("*** The ") + roleWord(role) + " '" + input.path +
                                                  "' is " + input.kind +
                                                  ", not a regular file: refused, since a read of it could "
                                                  "wait for ever"))
                << input.path << " as " << roleWord(role);
        }
        FirstFrameInfo info{};
        EXPECT_EQ(getFirstFrame(input.path.c_str(), 160, 120, &info, 0, 0, 0, 1), nullptr);
        EXPECT_EQ(info.errorCode, -2) << input.path;
        EXPECT_TRUE(
            hasLineContaining(debugLines(), std::string("is ") + input.kind + ", not a regular file"));
    }
    close(sock);
    EXPECT_EQ(boxes, 0);
}

TEST(InputKinds, OnlyLocalNamesAreLookedAt) {
    EXPECT_STREQ(localPathOf("plate.mov"), "plate.mov");
    EXPECT_STREQ(localPathOf("/a/b:c.mov"), "/a/b:c.mov");
    EXPECT_STREQ(localPathOf("file:/a/b.mov"), "/a/b.mov");
    EXPECT_EQ(localPathOf("http://127.0.0.1/a.mov"), nullptr);
    EXPECT_EQ(localPathOf("concat:a.mov|b.mov"), nullptr);
    EXPECT_EQ(nonRegularInputKind("no such file.mov"), nullptr);  // left to FFmpeg's own line
    EXPECT_EQ(nonRegularInputKind("frame%03d.png"), nullptr);     // an image sequence's pattern
    EXPECT_EQ(nonRegularInputKind("lavfi:testsrc"), nullptr);     // not a path; the opens refuse it
}

// Sizes a file declares are checked before its pictures are decoded (a 16000 x 16000
// PNG is within the budget of 2^28 pixels; 20000 x 20000 is not), against the budget a
// host sets, and a working size above the encoder's 16384 a side before any input opens.
TEST_F(Limits, SizesAboveTheLimitsAreRefusedBeforeDecodingNamingTheLimit) {
    const std::string huge = dir.file("huge.png");
    writeBytes(huge, pngDeclaring(20000, 20000));
    const std::string y4m = dir.file("huge.y4m");
    writeBytes(y4m, "YUV4MPEG2 W30000 H30000 F25:1 Ip A1:1 C420jpeg\nFRAME\nabcdefgh");
    const std::string wide = dir.file("wide.png");
    ffmpeg("-f lavfi -i color=c=red:s=30000x2 -frames:v 1 " + wide);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(job(huge, bg), "");
    EXPECT_TRUE(hasLine(debugLines(), "*** The foreground '" + huge +
                                          "' states no picture size within the input budget of 268435456 "
                                          "pixels (its picture is larger, or its size cannot be read): "
                                          "refused before decoding"));
    EXPECT_EQ(job(fg, y4m), "");
    EXPECT_TRUE(hasLine(debugLines(), "*** The background '" + y4m +
                                          "' declares pictures of 30000 x 30000 pixels, above the input "
                                          "budget of 268435456 pixels: refused before decoding"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20))
        << "something was decoded";

    EXPECT_EQ(job(wide, bg), "");
    EXPECT_TRUE(hasLine(debugLines(), "*** The foreground '" + wide +
                                          "' would need a working frame of 30000 x 2 pixels, above the limit "
                                          "of 16384 pixels a side and 268435456 pixels in all"));

    CompositeJob j = jobFor(fg, bg);
    j.panelWidth = 65536;
    j.panelHeight = 2;
    KeySettings settings = neutralSettings();
    EXPECT_STREQ(Trevallo(&j, &settings), "");
    auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines,
                        "*** The working size 65536 x 2 is above the limit of 16384 pixels a side and "
                        "268435456 pixels in all; nothing is opened"));
    EXPECT_FALSE(hasLineContaining(lines, "Movie just opened"));

    // A host's own budget: the 320 x 240 foreground is above 10000 pixels.
    VexaJobOptions options;
    vexaInitJobOptions(&options);
    options.maxInputPixels = 10000;
    j = jobFor(fg, bg);
    EXPECT_STREQ(vexaRunJob(&j, &settings, &options), "");
    EXPECT_TRUE(
        hasLine(debugLines(), "*** The foreground '" + fg +
                                  "' declares pictures of 320 x 240 pixels, above the input budget of "
                                  "10000 pixels: refused before decoding"));

    FirstFrameInfo info{};
    EXPECT_EQ(getFirstFrame(huge.c_str(), 160, 120, &info, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(info.errorCode, -6);
    info = {};
    EXPECT_EQ(getFirstFrame(y4m.c_str(), 160, 120, &info, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(info.errorCode, -6);
    EXPECT_FALSE(hasLineContaining(debugLines(), "resource busy"));
    EXPECT_TRUE(pixelsAbove(16385, 16384, int64_t{1} << 28));
    EXPECT_FALSE(pixelsAbove(16384, 16384, int64_t{1} << 28));
    EXPECT_FALSE(workingSizeWithinLimits({16385, 2}));
    EXPECT_TRUE(workingSizeWithinLimits({16384, 16384}));
}

// The cause of an open FFmpeg refuses, in words.
TEST_F(Limits, AnOpenThatFailsSaysWhy) {
    const std::string missing = dir.file("missing.mov");
    EXPECT_EQ(job(fg, missing), "");
    EXPECT_TRUE(hasLine(debugLines(), "*** The background '" + missing +
                                          "' cannot be opened: No such file or directory (FFmpeg -2)"));
}

// Without a compression session no frame can be written: the job has no movie to name.
TEST_F(Limits, AWriterThatCannotBeSetUpGivesNoMovie) {
    qt::testing::failNextCompressionSessionCreate(-50);
    testing::internal::CaptureStdout();
    EXPECT_EQ(job(fg, bg), "");
    testing::internal::GetCapturedStdout();
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines,
                        "*** The movie writer cannot be set up for 320 x 240 frames (status -50); nothing "
                        "is written"));
    EXPECT_FALSE(hasLineContaining(lines, "Total Frames:"));
}

// A picture that libswscale cannot scale into its place (30000 x 2 into 320 x 240) stops
// the job at once in every role, naming the input; the scaler is tried once, not once
// a frame.
TEST_F(Limits, AnInputThatCannotBeScaledStopsTheJobNamingIt) {
    const std::string wide = dir.file("wide.png");
    ffmpeg("-f lavfi -i color=c=red:s=30000x2 -frames:v 1 " + wide);
    const std::string wideMovie = dir.file("wide.mov");
    ffmpeg("-f lavfi -i color=c=red:s=30000x2:r=25 -frames:v 3 -c:v qtrle " + wideMovie);
    for (const Role role : {Role::Foreground, Role::Background, Role::Overlay}) {
        std::string result;
        const std::string& input = role == Role::Overlay ? wide : wideMovie;
        if (role == Role::Foreground) {
            CompositeJob j = jobFor(input, bg);
            j.panelWidth = 320;
            j.panelHeight = 240;
            KeySettings settings = neutralSettings();
            result = Trevallo(&j, &settings);
        } else {
            result = role == Role::Background ? job(fg, input) : job(fg, bg, u16(input));
        }
        EXPECT_EQ(result, "") << roleWord(role);
        const auto lines = debugLines();
        EXPECT_TRUE(hasLine(lines, std::string("*** The ") + roleWord(role) + " '" + input +
                                       "' cannot be scaled: its 30000 x 2 pixels do not go into 320 x 240 of "
                                       "the 320 x 240 working frame; the job stops"))
            << roleWord(role);
        EXPECT_EQ(countLines(lines, "Cannot initialize the conversion context."), 1) << roleWord(role);
    }
    EXPECT_EQ(boxes, 0);
}

// libswscale 6 leaks the slice contexts of a threaded context it cannot make; the
// library's contexts are first tried on one thread, which leaks nothing.
TEST(ScaleContexts, OneThatCannotBeMadeLeaksNothing) {
#if defined(__SANITIZE_ADDRESS__)
    // Freed memory stays in the sanitizer's quarantine; its leak check at exit finds a leak.
    GTEST_SKIP() << "resident memory tells nothing beside the address sanitizer";
#endif
    auto resident = [] {
        std::ifstream statm("/proc/self/statm");
        long size = 0, pages = 0;
        statm >> size >> pages;
        return pages * (sysconf(_SC_PAGESIZE) / 1024);
    };
    const long before = resident();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(createScaleContext(30000, 2, AV_PIX_FMT_RGB24, 320, 240, AV_PIX_FMT_ARGB, SWS_BICUBIC, 4),
                  nullptr);
    }
    EXPECT_LT(resident() - before, 4 * 1024) << "KiB after 100 failed contexts";
}

// A still background or overlay is decoded once per job; a movie still loops.
TEST_F(Limits, StillInputsAreReadOncePerJob) {
    const std::string still = dir.file("still.png");
    ffmpeg("-f lavfi -i testsrc2=s=96x64 -frames:v 1 " + still);
    const std::string oneFrame = dir.file("one.mov");
    ffmpeg("-f lavfi -i testsrc2=s=96x64:r=25 -frames:v 1 -c:v qtrle " + oneFrame);
    const std::string threeFrames = dir.file("three.mov");
    ffmpeg("-f lavfi -i testsrc2=s=96x64:r=25 -frames:v 3 -c:v qtrle " + threeFrames);
    const struct {
        const std::string& path;
        int64_t decodes;  // after ten frames
    } cases[] = {{still, 1}, {oneFrame, 1}, {threeFrames, 10}};
    for (const auto& c : cases) {
        for (const bool overlay : {false, true}) {
            myMovie movie;
            ASSERT_EQ(movie.openMovie(c.path.c_str(), 96, 64, overlay ? "ov" : "bg"), 0);
            OverlayLoop loop;
            int64_t bgFrameNumber = 0;
            std::string first;
            for (int frame = 1; frame <= 10; ++frame) {
                EXPECT_EQ(
                    overlay ? readOverlayFrame(movie, loop) : readBackgroundFrame(movie, {}, bgFrameNumber),
                    0);
                ++bgFrameNumber;
                const std::string picture(reinterpret_cast<const char*>(movie.rgbBuffer), 96 * 64 * 4);
                if (frame == 1) first = picture;
                // A still shows its one picture throughout; the movie its first every third frame.
                if (c.decodes == 1 || frame % 3 == 1) {
                    EXPECT_EQ(picture, first) << c.path << " frame " << frame;
                }
            }
            EXPECT_EQ(movie.picturesRead, c.decodes)
                << c.path << (overlay ? " as overlay" : " as background");
            movie.closeMovie();
        }
    }
}

// The overlay held from its one read gives the movie a sequence of the same picture read
// anew for every frame gives.
TEST_F(Limits, AStillOverlayHeldGivesTheSameMovieAsOneReadEveryFrame) {
    const std::string still = dir.file("ov.png");
    ffmpeg(
        "-f lavfi -i color=c=black@0.5:s=320x240,format=rgba,drawbox=x=40:y=30:w=100:h=80:c=red@0.8:t=fill "
        "-frames:v 1 " +
        still);
    for (int i = 1; i <= 4; ++i)
        std::filesystem::copy_file(still, dir.file("seq" + std::to_string(i) + ".png"));
    const auto frames = [&](const std::string& overlay) {
        EXPECT_EQ(job(fg, bg, u16(overlay)), "temp_kpf_comp.mov") << overlay;
        return capture("ffmpeg -nostdin -loglevel error -i temp_kpf_comp.mov -f framemd5 -");
    };
    const std::string held = frames(still);
    const std::string readEveryFrame = frames(dir.file("seq%d.png"));
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(held, readEveryFrame);
}

// A host that keeps the log off is told the same cause through vexaLastError: the job's
// first failure line.
TEST_F(Limits, TheCauseReachesTheHostWithTheLogOff) {
    const std::string fifo = dir.file("pipe.mov");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string wide = dir.file("wide.png");
    ffmpeg("-f lavfi -i color=c=red:s=30000x2 -frames:v 1 " + wide);
    const std::u16string noOverlay, wideOverlay = u16(wide);
    const struct {
        const std::string& bg;
        const std::u16string& overlay;
        std::string cause;
    } cases[] = {
        {fifo, noOverlay,
         "The background '" + fifo +
             "' is a named pipe (FIFO), not a regular file: refused, since a read of it could wait for ever"},
        {bg, wideOverlay,
         "The overlay '" + wide +
             "' cannot be scaled: its 30000 x 2 pixels do not go into 320 x 240 of the 320 x 240 working "
             "frame; "
             "the job stops"},
    };
    for (const auto& c : cases) {
        CompositeJob j = jobFor(fg, c.bg, c.overlay.c_str());
        j.debugOn = 0;
        KeySettings settings = neutralSettings();
        VexaJobOptions options;
        vexaInitJobOptions(&options);
        EXPECT_STREQ(vexaRunJob(&j, &settings, &options), "");
        EXPECT_EQ(vexaLastError(), c.cause);
    }
    CompositeJob j = jobFor(fg, bg);
    j.debugOn = 0;
    KeySettings settings = neutralSettings();
    EXPECT_STREQ(vexaRunJob(&j, &settings, nullptr), "temp_kpf_comp.mov");
    EXPECT_STREQ(vexaLastError(), "");
}
