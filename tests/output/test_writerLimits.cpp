// What the writer takes: frame rates its 32-bit time fields hold (others refused before a
// job writes), a movie that stops taking frames when its durations are full, and the
// encoder settings a job asks for, as the H.264 stream itself states them.
#include <gtest/gtest.h>

#include <memory>

#include "Vexa_Toolbox.h"
#include "output/OutMovieQT.h"
#include "tests/job/jobTestSupport.h"
#include "tests/output/movieWriting.h"
#include "toolbox/debugLog.h"

using namespace movietest;
using namespace vexatest;

namespace {
class WriterLimits : public MovieOutputTest {};

// The H.264 stream's own timing (VUI): "num_units_in_tick time_scale".
std::string streamTiming(const std::string& file) {
    const std::string trace = capture("ffmpeg -nostdin -hide_banner -i " + file +
                                      " -map 0:v -c copy -bsf:v trace_headers -f null - 2>&1");
    auto field = [&trace](const std::string& name) {
        const size_t at = trace.find(name + " ");
        if (at == std::string::npos) return std::string("none");
        const size_t eq = trace.find("= ", at);
        return trace.substr(eq + 2, trace.find('\n', eq) - eq - 2);
    };
    return field("num_units_in_tick") + " " + field("time_scale");
}
}  // namespace

TEST_F(WriterLimits, RatesAndSettingsTheWriterTakes) {
    struct Case {
        int num, den, crf;
        const char* preset;
        const char* line;  // the refusal, or null when accepted
    };
    const Case cases[] = {
        {25, 1, 0, "", nullptr},
        {30000, 1001, 51, "placebo", nullptr},
        {214748364, 1, 1, "ultrafast", nullptr},  // a time scale of 2147483640
        {2147483647, 10, 0, "", nullptr},
        {214748365, 1, 0, "",
         "*** Frame rate 214748365/1 cannot be written: its time scale of 2147483650 units per second is "
         "above the "
         "2147483647 that the movie's 32-bit time scale holds"},
        {2147483647, 1, 0, "",
         "*** Frame rate 2147483647/1 cannot be written: its time scale of 21474836470 units per second is "
         "above "
         "the 2147483647 that the movie's 32-bit time scale holds"},
        {1, 2147483647, 0, "",
         "*** Frame rate 1/2147483647 cannot be written: a frame would last 2.14748e+09 s, and the movie's "
         "time "
         "fields (composition offsets span up to 8 frames and readers take them only below 2^28 units) hold "
         "frames of at most 2048 s at that rate"},
        {25, 1, 52, "", "*** Encoder constant rate factor 52 is outside 1 to 51 (0: the normal quality)"},
        {25, 1, 0, "fastest",
         "*** Unknown encoder preset \"fastest\" (ultrafast, superfast, veryfast, faster, fast, medium, "
         "slow, "
         "slower, veryslow or placebo)"},
        {0, 1, 0, "", "*** Frame rate 0/1 is not a frame rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        closeDebugFile();
        WriterSettings settings;
        settings.crf = c.crf;
        settings.preset = c.preset;
        EXPECT_EQ(writerAccepts(c.num, c.den, settings), c.line == nullptr);
        const auto lines = debugLines();
        if (c.line != nullptr) {
            EXPECT_TRUE(hasLine(lines, c.line)) << (lines.empty() ? "" : lines.back());
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// The job refuses such rates and settings before it opens, decodes or writes anything.
TEST_F(WriterLimits, JobRefusesBeforeWriting) {
    struct Case {
        int num, den;
        const char* preset;
        const char* text;
    };
    const Case cases[] = {{2147483647, 1, nullptr, "*** Frame rate 2147483647/1 cannot be written"},
                          {1, 2147483647, nullptr, "*** Frame rate 1/2147483647 cannot be written"},
                          {25, 1, "turbo", "*** Unknown encoder preset \"turbo\""}};
    const std::string fg = dir.file("fg.mov"), bg = dir.file("bg.mov");
    ffmpeg("-f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 3 -c:v libx264 " + fg);
    ffmpeg("-f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 3 -c:v libx264 " + bg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CompositeJob job = jobFor(fg, bg);
        job.frameRateNum = c.num;
        job.frameRateDen = c.den;
        KeySettings settings = neutralSettings();
        VexaJobOptions options;
        vexaInitJobOptions(&options);
        options.preset = c.preset;
        EXPECT_STREQ(vexaRunJob(&job, &settings, &options), "");
        const auto lines = readLines("debug_KPF_2.txt");
        EXPECT_TRUE(hasLineContaining(lines, c.text));
        EXPECT_FALSE(hasLineContaining(lines, "Movie just opened"));
        EXPECT_FALSE(fileExists("temp_kpf_comp.mov"));
    }
}

// Frames so long (34 minutes) that the media's 32-bit duration fills after 56 of them:
// the 57th is refused with a line saying so, and the 56 make a complete movie.
TEST_F(WriterLimits, FullMovieTakesNoMoreFrames) {
    const auto frames = testFrames(32, 32, 1);
    {
        OutMovieQT writer(32, 32, 16384, 33554431);
        ASSERT_EQ(writer.PrepMovie(0, 0, 0, false), 0);
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                           [](AVFrame* f) { av_frame_free(&f); });
        std::vector<uint8_t> picture(frames);
        frame->data[0] = picture.data();
        frame->linesize[0] = 32 * 4;
        for (int i = 0; i < 56; ++i) ASSERT_EQ(writer.WriteAFrame(frame.get(), nullptr, 0, 0, 0), 0) << i;
        EXPECT_EQ(writer.WriteAFrame(frame.get(), nullptr, 0, 0, 0), -2);
        EXPECT_EQ(writer.WriteAFrame(frame.get(), nullptr, 0, 0, 0), -2);
        EXPECT_TRUE(writer.SaveAndCleanup(56));
    }
    const auto lines = debugLines();
    EXPECT_EQ(
        countLines(lines, "*** The movie is full: its 32-bit durations hold 56 frames at 16384/33554431"), 1);
    EXPECT_EQ(probeStream("temp_kpf_comp.mov", "v:0")["nb_read_frames"], "56");
    std::string complaints;
    EXPECT_EQ(probeErrors("temp_kpf_comp.mov", &complaints), 0);
    EXPECT_EQ(complaints, "");
}

// The stream's timing states the job's rate (two ticks a frame, as x264 counts fields),
// and the quality and preset asked for are the ones x264 used (its options travel in
// the stream).
TEST_F(WriterLimits, EncoderIsToldTheRateQualityAndPreset) {
    struct Case {
        int num, den;
        WriterSettings settings;
        const char* timing;
        std::vector<const char*> options;  // in x264's option string
    };
    const Case cases[] = {
        {25, 1, {}, "1 50", {"crf=18.0", "subme=2"}},  // the normal quality, veryfast
        {30000, 1001, {33, "ultrafast"}, "1001 60000", {"crf=33.0", "subme=0"}},
        {24, 1, {10, "medium"}, "1 48", {"crf=10.0", "subme=7"}},
        {2147483647, 10, {}, "10 4294967294", {"crf=18.0"}},
    };
    const auto frames = testFrames(32, 32, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den) + " " + c.settings.preset);
        ASSERT_TRUE(writeMovie(32, 32, c.num, c.den, frames, 3, nullptr, 0, c.settings).saved);
        EXPECT_EQ(streamTiming("temp_kpf_comp.mov"), c.timing);
        const std::string file = readFile("temp_kpf_comp.mov");
        for (const char* option : c.options)
            EXPECT_NE(file.find(std::string(" ") + option + " "), std::string::npos) << option;
    }
}

// A writer made for such a rate anyway works its time scale out without overflow and
// then has no session: its frames are refused.
TEST_F(WriterLimits, WriterForARateBeyondTheFieldsMakesNoSession) {
    testing::internal::CaptureStdout();
    {
        OutMovieQT writer(32, 32, 2147483647, 1);
        EXPECT_EQ(currentOutMovieData()->m_timeScale, 0);
        EXPECT_EQ(currentOutMovieData()->m_minDuration, 0);
        EXPECT_NE(writer.PrepMovie(0, 0, 0, false), 0);
        std::vector<uint8_t> picture(32 * 32 * 4);
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                           [](AVFrame* f) { av_frame_free(&f); });
        frame->data[0] = picture.data();
        frame->linesize[0] = 32 * 4;
        EXPECT_EQ(writer.WriteAFrame(frame.get(), nullptr, 0, 0, 0), -2);
        writer.SaveAndCleanup(0);  // no frame reached the session: nothing to wait for
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(hasLine(debugLines(), "*** ICMCompressionSessionCreate() failed (-50)"));
}
