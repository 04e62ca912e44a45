// Bad inputs in every position of a job, and for the first-frame preview: the library
// answers with a status or "" and a log line naming the cause, or with a complete
// movie; it never crashes, hangs or reports a broken movie as good.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "Vexa_Toolbox.h"
#include "platform/win32/MessageBox.h"
#include "tests/job/jobTestSupport.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {

enum class Position { Foreground, Background, Overlay };

// Good media every case replaces one of.
struct Media {
    std::string fg, bg, ov;
};

struct BadInput {
    const char* name;
    // Makes the bad input in dir and returns its path.
    std::function<std::string(const ScopedWorkDir&, const Media&)> make;
    // Whether a job may still succeed with it as foreground (a damaged but readable movie).
    bool fgMaySucceed;
};

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string movieOf(const ScopedWorkDir& dir, const std::string& name, const std::string& args) {
    const std::string path = dir.file(name);
    ffmpeg(args + " '" + path + "'");
    return path;
}

const std::vector<BadInput>& badInputs() {
    static const std::vector<BadInput> cases = {
        {"missing file", [](const ScopedWorkDir& d, const Media&) { return d.file("no such file.mov"); },
         false},
        {"a directory",
         [](const ScopedWorkDir& d, const Media&) {
             std::filesystem::create_directory(d.file("a_directory.mov"));
             return d.file("a_directory.mov");
         },
         false},
        {"empty file",
         [](const ScopedWorkDir& d, const Media&) {
             writeBytes(d.file("empty.mov"), "");
             return d.file("empty.mov");
         },
         false},
        {"random bytes",
         [](const ScopedWorkDir& d, const Media&) {
             writeBytes(d.file("random.mov"), randomBytes(20000, 7));
             return d.file("random.mov");
         },
         false},
        {"truncated in its media data",
         [](const ScopedWorkDir& d, const Media& m) {
             const std::string bytes = readFile(m.fg);
             writeBytes(d.file("truncated.mov"), bytes.substr(0, bytes.size() * 6 / 10));
             return d.file("truncated.mov");
         },
         true},
        {"corrupted packets",
         [](const ScopedWorkDir& d, const Media& m) {
             std::string bytes = readFile(m.fg);
             std::mt19937 rng(3);
             for (size_t i = bytes.size() / 3; i < bytes.size() * 9 / 10; i += 97)
                 bytes[i] ^= char(rng() | 1);
             writeBytes(d.file("corrupt.mov"), bytes);
             return d.file("corrupt.mov");
         },
         true},
        {"audio only",
         [](const ScopedWorkDir& d, const Media&) {
             return movieOf(d, "audio.wav", "-f lavfi -i sine=duration=0.5");
         },
         false},
        {"1 x 1 image",
         [](const ScopedWorkDir& d, const Media&) {
             return movieOf(d, "one.png", "-f lavfi -i color=c=red:s=8x8,scale=1:1 -frames:v 1");
         },
         true},
        {"7 x 5 image",
         [](const ScopedWorkDir& d, const Media&) {
             return movieOf(d, "seven.png", "-f lavfi -i color=c=red:s=7x5 -frames:v 1");
         },
         true},
        {"size changes mid-stream",
         [](const ScopedWorkDir& d, const Media&) {
             const std::string a =
                 movieOf(d, "a.ts", "-f lavfi -i testsrc2=s=96x64:r=25 -frames:v 4 -c:v libx264");
             const std::string b =
                 movieOf(d, "b.ts", "-f lavfi -i testsrc2=s=64x96:r=25 -frames:v 4 -c:v libx264");
             const std::string out = d.file("changing.ts");
             writeBytes(out, readFile(a) + readFile(b));
             return out;
         },
         true},
        {"8-channel 96 kHz sound",
         [](const ScopedWorkDir& d, const Media&) {
             return movieOf(d, "eight.mov",
                            "-f lavfi -i color=c=0x20C040:s=96x64:r=25 -f lavfi -i sine=sample_rate=96000 "
                            "-frames:v 5 -ac 8 -c:a pcm_s16le -c:v libx264 -shortest");
         },
         true},
        {"name with spaces and non-ASCII",
         [](const ScopedWorkDir& d, const Media& m) {
             const std::string path = d.file("gr\xC3\xBCn sch\xC3\xA4rm \xE2\x98\x85.mov");
             std::filesystem::copy_file(m.fg, path);
             return path;
         },
         true},
        {"a URL",
         [](const ScopedWorkDir&, const Media&) { return std::string("http://127.0.0.1:9/plate.mov"); },
         false},
        {"a concat list", [](const ScopedWorkDir&, const Media& m) { return "concat:" + m.fg + "|" + m.fg; },
         false},
    };
    return cases;
}

// Good media in a fresh directory, the message box muted.
class WithMedia {
protected:
    WithMedia() {
        win32::setMessageBoxHook([](const std::string&, const std::string&) { return IDOK; });
        media.fg =
            movieOf(dir, "fg.mov",
                    "-f lavfi -i color=c=0x20C040:s=96x64:r=25 -f lavfi -i sine -frames:v 10 -c:v libx264 "
                    "-c:a aac -shortest");
        media.bg = movieOf(dir, "bg.mov", "-f lavfi -i testsrc2=s=96x64:r=25 -frames:v 4 -c:v libx264");
        media.ov = movieOf(dir, "ov.mov",
                           "-f lavfi -i color=c=black@0.5:s=96x64:r=25,format=rgba -frames:v 2 -c:v qtrle");
    }
    ~WithMedia() {
        win32::setMessageBoxHook({});
        closeDebugFile();
        setDebugSwitch(false);
    }
    ScopedWorkDir dir;
    Media media;
};

class BadInputs : public WithMedia, public testing::TestWithParam<std::tuple<size_t, Position>> {};
class BadPreviewInputs : public WithMedia, public testing::TestWithParam<size_t> {};

std::u16string toU16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        char32_t cp;
        int n;
        if (c < 0x80)
            cp = c, n = 1;
        else if (c < 0xE0)
            cp = c & 0x1F, n = 2;
        else if (c < 0xF0)
            cp = c & 0x0F, n = 3;
        else
            cp = c & 0x07, n = 4;
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

}  // namespace

TEST_P(BadInputs, JobAnswersWithoutHarm) {
    const auto [index, position] = GetParam();
    const BadInput& bad = badInputs()[index];
    const std::string path = bad.make(dir, media);
    Media m = media;
    (position == Position::Foreground ? m.fg : position == Position::Background ? m.bg : m.ov) = path;
    const std::u16string ov16 = toU16(m.ov);
    CompositeJob job = jobFor(m.fg, m.bg, ov16.c_str());
    KeySettings settings = neutralSettings();
    const std::string result = Trevallo(&job, &settings);
    const auto lines = debugLines();
    if (result.empty()) {
        EXPECT_TRUE(hasLine(lines, "Error return from readVideosFFmpeg()")) << bad.name;
        EXPECT_TRUE(hasLineContaining(lines, "***") || hasLineContaining(lines, "Couldn't") ||
                    hasLineContaining(lines, "Did not find") || hasLineContaining(lines, "xxx"))
            << bad.name << ": no line names the cause";
    } else {
        EXPECT_EQ(result, "temp_kpf_comp.mov");
        EXPECT_EQ(run("ffprobe -v error -count_frames temp_kpf_comp.mov > /dev/null"), 0) << bad.name;
    }
    if (position != Position::Foreground && !bad.fgMaySucceed) {
        EXPECT_TRUE(result.empty()) << bad.name << " as " << int(position) << " should fail the opens";
    }
}

std::string badInputName(const testing::TestParamInfo<std::tuple<size_t, Position>>& info) {
    std::string name = badInputs()[std::get<0>(info.param)].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const char* where[] = {"fg", "bg", "ov"};
    return name + "_" + where[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryPosition, BadInputs,
                         testing::Combine(testing::Range<size_t>(0, 14),
                                          testing::Values(Position::Foreground, Position::Background,
                                                          Position::Overlay)),
                         badInputName);

TEST_P(BadPreviewInputs, FirstFrameAnswersWithoutHarm) {
    const BadInput& bad = badInputs()[GetParam()];
    const std::string path = bad.make(dir, media);
    FirstFrameInfo info{};
    HBITMAP bitmap = getFirstFrame(path.c_str(), 120, 90, &info, 0, 0, 0, 1);
    if (bitmap == nullptr) {
        EXPECT_LT(info.errorCode, 0) << bad.name;
        EXPECT_TRUE(hasLineContaining(debugLines(), "*** ERROR: ")) << bad.name;
    } else {
        VexaBitmapInfo bits{};
        ASSERT_EQ(vexaGetBitmapInfo(bitmap, &bits), 1);
        EXPECT_GT(bits.width, 0);
        EXPECT_GT(bits.height, 0);
        vexaDeleteBitmap(bitmap);
    }
}

INSTANTIATE_TEST_SUITE_P(All, BadPreviewInputs, testing::Range<size_t>(0, 14),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = badInputs()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(VeryLargeImage, PreviewAndBackgroundCope) {
    ScopedWorkDir dir;
    const std::string big = dir.file("big.png");
    // Near the largest picture FFmpeg decodes at all (16384 x 16384 is past its limit).
    ffmpeg("-f lavfi -i color=c=0x204080:s=16000x16000 -frames:v 1 -compression_level 1 " + big);
    FirstFrameInfo info{};
    HBITMAP bitmap = getFirstFrame(big.c_str(), 200, 200, &info, 0, 0, 0, 0);
    if (bitmap != nullptr) {
        VexaBitmapInfo bits{};
        vexaGetBitmapInfo(bitmap, &bits);
        EXPECT_EQ(bits.width, 200);
        EXPECT_EQ(bits.height, 200);
        EXPECT_EQ(info.displayW, 16000);
        vexaDeleteBitmap(bitmap);
    } else {
        EXPECT_LT(info.errorCode, 0);
    }
    const std::string fg = dir.file("fg.mov");
    ffmpeg("-f lavfi -i color=c=0x20C040:s=96x64:r=25 -frames:v 3 -c:v libx264 " + fg);
    CompositeJob job = jobFor(fg, big);
    job.debugOn = 0;
    KeySettings settings = neutralSettings();
    EXPECT_STREQ(Trevallo(&job, &settings), "temp_kpf_comp.mov");
}
