// The writer's constructor and its time-scale rule, and the sound step's in-place byte
// reversal and channel fitting.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "output/OutMovieQT.h"
#include "output/soundSamples.h"
#include "platform/quicktime/QTML.h"
#include "tests/output/movieWriting.h"

using namespace movietest;
using namespace vexatest;

namespace {
// Checks how a movie writer is set up and how sound bytes are reshaped on their way to the track.
// The fixture's tests build a real OutMovieQT, then read its state through currentOutMovieData(),
// which is null again once the writer is gone, and the debug lines it logged. Calls have an order:
// CreateOutFile comes before PrepAudio, while PrepMovie is called by itself ahead of WriteAFrame,
// and SaveAndCleanup ends the movie. The SoundSamples tests run the byte helpers directly on small
// buffers; SoundStepRewritesTheCallersBuffer then shows their effect through WriteAFrame.
class WriterSetup : public MovieOutputTest {};
}  // namespace

// In these cases a denominator below 10 has both terms multiplied by ten, and one of 10 or more is
// kept: 50/9 becomes 500 and 90, while 300/10 stays 300 and 10. The ratio, and so the frame rate,
// is the same either way.
TEST_F(WriterSetup, TimeScaleRule) {
    struct Case {
        int fpsNum, fpsDen, timeScale, minDuration;
    };
    // A denominator of 0 is scaled like the rest, giving 10 and 0, so the constructor must not
    // divide by it.
    const Case cases[] = {
        {25, 1, 250, 10},           {24, 1, 240, 10},           {2, 3, 20, 30}, {300, 10, 300, 10},
        {30000, 1001, 30000, 1001}, {24000, 1001, 24000, 1001}, {1, 0, 10, 0},  {50, 9, 500, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fpsNum) + "/" + std::to_string(c.fpsDen));
        // The writer lives for one pass of the loop, so its destructor has run before the next is
        // built; the destructor counts below rely on this, one for each of the eight cases.
        OutMovieQT writer(640, 480, c.fpsNum, c.fpsDen);
        ASSERT_NE(currentOutMovieData(), nullptr);
        EXPECT_EQ(currentOutMovieData()->m_timeScale, c.timeScale);
        EXPECT_EQ(currentOutMovieData()->m_minDuration, c.minDuration);
        EXPECT_EQ(currentOutMovieData()->m_displayTime, 0);
        EXPECT_EQ(currentOutMovieData()->outFrameCount.load(), 0);
        EXPECT_STREQ(writer.m_fileName, "temp_kpf_comp.mov");
        EXPECT_FALSE(writer.m_hasAudio);
        EXPECT_EQ(writer.m_channels, 0);
    }
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines,
                        "Created new OutMovieQT object: file: temp_kpf_comp.mov, fps: 25/1, time scale: 250, "
                        "min duration: 10"));
    // Each writer with nothing made releases nothing and stops the toolbox.
    EXPECT_EQ(countLines(lines, "+++ In OutMovieQT destructor"), 8);
    EXPECT_EQ(countLines(lines, "+++ In OutMovieData() destuctor"), 8);
    EXPECT_EQ(currentOutMovieData(), nullptr);
}

// An unexpected sample format is logged but not refused: PrepAudio still returns true, turns sound
// on and fills in the description, even with 0 bytes per sample.
TEST_F(WriterSetup, SoundFormatTableAndItsLines) {
    struct Case {
        bool isFloat;
        int bytes;
        const char* line;  // nullptr: none
    };
    const Case cases[] = {
        {true, 4, "!!!!!!!!!!!! 32 bits FLOAT audio format"},
        {true, 8, "!!!!!!!!!!!! 64 bits FLOAT audio format"},
        {true, 2, "*** Unexpected audio format in OutMovieQT::PrepAudio: float values not of 32 or 64 bits"},
        {false, 1, "!!!!!!!!!!!! 8 bits audio format"},
        {false, 2, "!!!!!!!!!!!! 16 bits audio format"},
        {false, 3, "!!!!!!!!!!!! 24 bits audio format"},
        {false, 4, nullptr},
        {false, 0,
         "*** Unexpected audio format in OutMovieQT::PrepAudio: int values not of 8, 16, 24, or 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.isFloat ? " float" : " int"));
        // The previous pass's writer stopped the toolbox when it was destroyed, so it is started
        // afresh for each case.
        InitializeQTML(0);
        EnterMovies();
        OutMovieQT writer(64, 48, 25, 1);
        ASSERT_TRUE(writer.CreateOutFile());
        ASSERT_TRUE(writer.PrepAudio(2, 44100, c.bytes, c.isFloat));
        EXPECT_TRUE(writer.m_hasAudio);
        EXPECT_EQ(writer.m_channels, 2);
        // m_soundDesc is a handle, a pointer to a pointer, hence the two dereferences after the
        // cast.
        const auto& d = **reinterpret_cast<SoundDescriptionHandle>(currentOutMovieData()->m_soundDesc);
        EXPECT_EQ(d.descSize, 36);
        EXPECT_EQ(d.numChannels, 2);
        EXPECT_EQ(d.sampleSize, 8 * c.bytes);
        // The rate is 16.16 fixed point. 44100 << 16 is 2890137600, too large for a signed 32-bit
        // int, so the literal must be unsigned.
        EXPECT_EQ(d.sampleRate, 44100u << 16);
        EXPECT_EQ(d.dataRefIndex, 1);
        if (c.line) {
            EXPECT_TRUE(hasLine(debugLines(), c.line));
        }
    }
    // The log holds the lines of all the passes, so the floating point line of the first cases and
    // the integer line of the later ones are both found here.
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "out file Audio:"));
    EXPECT_TRUE(hasLine(lines, "                44100 samples per second"));
    EXPECT_TRUE(hasLine(lines, "                2 channels"));
    EXPECT_TRUE(hasLine(lines, "                is floating point"));
    EXPECT_TRUE(hasLine(lines, "                is integer"));
}

// Zero channels is a valid request for a silent movie: PrepAudio succeeds but creates neither a
// track nor a sound description.
TEST_F(WriterSetup, NoChannelsMeansNoSoundTrack) {
    OutMovieQT writer(64, 48, 25, 1);
    ASSERT_TRUE(writer.CreateOutFile());
    EXPECT_TRUE(writer.PrepAudio(0, 0, 0, false));
    EXPECT_FALSE(writer.m_hasAudio);
    EXPECT_EQ(currentOutMovieData()->m_audioTrack, nullptr);
    EXPECT_EQ(currentOutMovieData()->m_soundDesc, nullptr);
}

// The length is in bytes and need not be a multiple of the width. With 6 bytes of width 4, one
// whole sample is reversed and the last two bytes keep their order. Width 1 changes nothing.
TEST(SoundSamples, ReversesEverySampleOfItsWidth) {
    struct Case {
        int width;
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {4, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {3, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {4, {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 5, 6}},  // a partial sample stays
        {1, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        auto buffer = c.in;
        reverseSampleBytes(buffer.data(), unsigned(buffer.size()), c.width);
        EXPECT_EQ(buffer, c.out) << "width " << c.width;
    }
}

// packChannels takes the byte count, the channels present, the channels to keep and the sample
// width, and returns the new byte count. Here 18 bytes hold 3 frames of 6 bytes; keeping 4 bytes
// of each gives 12.
TEST(SoundSamples, PacksTheFirstChannelsInPlace) {
    // Three frames of 3 channels of 2 bytes: channel c of frame f is {f, c}.
    std::vector<uint8_t> sound;
    for (uint8_t f = 0; f < 3; ++f)
        for (uint8_t c = 0; c < 3; ++c) sound.insert(sound.end(), {f, c});
    const unsigned n = packChannels(sound.data(), unsigned(sound.size()), 3, 2, 2);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(std::vector<uint8_t>(sound.begin(), sound.begin() + n),
              (std::vector<uint8_t>{0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1}));

    // Six channels of 4 bytes to 2: 24 × k bytes become 8 × k.
    std::vector<uint8_t> six(24 * 5);
    for (size_t i = 0; i < six.size(); ++i) six[i] = uint8_t(i);
    EXPECT_EQ(packChannels(six.data(), unsigned(six.size()), 6, 2, 4), 40u);
    // Byte b of packed frame f comes from offset f * 24 + b of the source. For the last frame,
    // bytes 32 to 39 must hold the values 96 to 103, which shows that packing in place did not
    // overwrite frames still to be read.
    for (int f = 0; f < 5; ++f)
        for (int b = 0; b < 8; ++b) EXPECT_EQ(six[f * 8 + b], uint8_t(f * 24 + b));
}

// The source channel comes first in each frame and the added one is filled with the given silence
// byte. That byte is a parameter because unsigned 8-bit sound rests at 0x80, not at 0. Three mono
// bytes become six.
TEST(SoundSamples, WidensMissingChannelsWithSilence) {
    const std::vector<uint8_t> mono = {10, 20, 30};
    std::vector<uint8_t> out(6);
    EXPECT_EQ(widenChannels(mono.data(), 3, 1, 2, 1, 0x80, out.data()), 6u);
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 0x80, 20, 0x80, 30, 0x80}));
}

TEST_F(WriterSetup, SoundStepRewritesTheCallersBuffer) {
    const auto frames = testFrames(16, 16, 1);
    OutMovieQT writer(16, 16, 25, 1);
    ASSERT_EQ(writer.PrepMovie(2, 48000, 4, true), 0);
    // av_frame_free takes the address of the pointer, so a small lambda adapts it as the deleter.
    // The pixels stay owned by the vector; the frame just points at them.
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::vector<uint8_t> pixels(frames.begin(), frames.end());
    frame->data[0] = pixels.data();
    // Two frames of six 4-byte channels.
    std::vector<uint8_t> sound(48);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = uint8_t(i);
    EXPECT_EQ(writer.WriteAFrame(frame.get(), sound.data(), 48, 6, 4), 0);
    // Each 4-byte sample is reversed and the first two of six channels are kept: source bytes 0 to
    // 7 and 24 to 31 land in the first 16 bytes.
    const std::vector<uint8_t> expected = {3, 2, 1, 0, 7, 6, 5, 4, 27, 26, 25, 24, 31, 30, 29, 28};
    EXPECT_EQ(std::vector<uint8_t>(sound.begin(), sound.begin() + 16), expected);
    EXPECT_EQ(GetMediaSampleCount(currentOutMovieData()->m_audioMedia), 2);
    // Fewer channels than the track: silent channels, no lost time; no width: left out.
    std::vector<uint8_t> mono(8, 0);
    // 8 bytes of one 4-byte channel are two sound frames, so the media grows from 2 to 4 samples.
    // With a width of 0 below, the call still returns 0 but the count stays at 4.
    EXPECT_EQ(writer.WriteAFrame(frame.get(), mono.data(), 8, 1, 4), 0);
    EXPECT_EQ(GetMediaSampleCount(currentOutMovieData()->m_audioMedia), 4);
    EXPECT_EQ(writer.WriteAFrame(frame.get(), mono.data(), 8, 2, 0), 0);
    EXPECT_EQ(GetMediaSampleCount(currentOutMovieData()->m_audioMedia), 4);
    EXPECT_TRUE(writer.SaveAndCleanup(3));
    const auto lines = debugLines();
    EXPECT_TRUE(
        hasLine(lines, "!!! Sound with 1 channels for a track of 2: the missing channels are silent"));
    EXPECT_TRUE(hasLineContaining(lines, "with a sample width of 0 cannot be added"));
}

// Integers keep their top 16 bits: 0x12345678 gives 0x1234, and -1 stays -1. 8-bit input is
// unsigned, so 0xFF becomes (255 - 128) * 256 = 32512. Floats are scaled by 32768, rounded and
// clipped: 1.0 gives 32767, 1.5 / 32768 gives 2, and NaN gives 0.
TEST_F(WriterSetup, ConversionToPcm16KeepsTopBitsAndClipsFloats) {
    struct Case {
        std::vector<uint8_t> in;
        int width;
        bool isFloat;
        std::vector<int16_t> out;
    };
    auto floats = [](std::initializer_list<float> v) {
        std::vector<uint8_t> b(v.size() * 4);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    auto doubles = [](std::initializer_list<double> v) {
        std::vector<uint8_t> b(v.size() * 8);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0x00, 0x80, 0xFF}, 1, false, {-32768, 0, 32512}},
        {{0x34, 0x12, 0xCC, 0xED}, 2, false, {0x1234, -0x1234}},
        {{0x56, 0x34, 0x12, 0x00, 0x00, 0x80}, 3, false, {0x1234, -32768}},
        {{0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}, 4, false, {0x1234, -1}},
        {floats({0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -inf, nan, 0.25f / 32768}),
         4,
         true,
         {16384, -16384, 32767, -32768, 32767, -32768, 0, 0}},
        {doubles({0.75, -1.5, 1.5 / 32768}), 8, true, {24576, -32768, 2}},
        {{0, 0, 0, 0, 0, 0, 0x34, 0x12}, 8, false, {0x1234}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.isFloat ? " float" : " int"));
        // Two spare bytes marked 0xAB follow the expected output, so that a write past the end
        // shows.
        std::vector<uint8_t> out(c.in.size() / c.width * 2 + 2, 0xAB);
        ASSERT_EQ(toPcm16(c.in.data(), unsigned(c.in.size()), c.width, c.isFloat, out.data()),
                  c.out.size() * 2);
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(int16_t(out[2 * i] | out[2 * i + 1] << 8), c.out[i]) << "sample " << i;
        EXPECT_EQ(out[c.out.size() * 2], 0xAB);  // nothing written past them
    }
    uint8_t out[4];
    // A width of 0, or a float of 2 bytes, has no conversion; the result is 0 bytes.
    EXPECT_EQ(toPcm16(out, 4, 0, false, out), 0u);
    EXPECT_EQ(toPcm16(out, 4, 2, true, out), 0u);
}
