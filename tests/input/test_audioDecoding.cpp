// The sound path: sample-type codes, interleaving, and the sound of each frame read,
// compared byte for byte with what the ffmpeg command decodes from the same file.
#include <gtest/gtest.h>

#include <cstring>

#include "input/audioDecoding.h"
#include "input/myMovie.h"
#include "tests/input/movieTestSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;
using movietest::MovieTest;

namespace {

// Codes outside 1 to 5, negative ones included, have a size of 0 rather than an error.
TEST(SampleTypes, BytesPerSample) {
    const int table[][2] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {6, 0}, {100, 0}};
    for (const auto& t : table) EXPECT_EQ(bytesPerSample(t[0]), t[1]) << t[0];
}

// Packed and planar variants share a code because the sound is interleaved before use. No format
// at all is 0, whereas the 64-bit integer formats, which have no code, give -1.
TEST(SampleTypes, PlanarFormatsHaveTheirPackedCode) {
    const std::pair<AVSampleFormat, int> table[] = {
        {AV_SAMPLE_FMT_NONE, 0}, {AV_SAMPLE_FMT_U8, 1},   {AV_SAMPLE_FMT_S16, 2},  {AV_SAMPLE_FMT_S32, 3},
        {AV_SAMPLE_FMT_FLT, 4},  {AV_SAMPLE_FMT_DBL, 5},  {AV_SAMPLE_FMT_U8P, 1},  {AV_SAMPLE_FMT_S16P, 2},
        {AV_SAMPLE_FMT_S32P, 3}, {AV_SAMPLE_FMT_FLTP, 4}, {AV_SAMPLE_FMT_DBLP, 5}, {AV_SAMPLE_FMT_S64, -1},
        {AV_SAMPLE_FMT_S64P, -1}};
    for (const auto& [format, code] : table) EXPECT_EQ(sampleTypeOf(format), code) << format;
}

TEST(SampleTypes, InterleavesPlanes) {
    const int16_t left[] = {1, 2, 3};
    const int16_t right[] = {-1, -2, -3};
    const uint8_t* planes[] = {reinterpret_cast<const uint8_t*>(left),
                               reinterpret_cast<const uint8_t*>(right)};
    int16_t out[6] = {};
    // Two channels of three 2-byte samples: the first sample of each plane comes out first, then
    // the second of each, giving 1, -1, 2, -2, 3, -3.
    interleaveSamples(planes, true, 2, 3, 2, reinterpret_cast<uint8_t*>(out));
    const int16_t expected[] = {1, -1, 2, -2, 3, -3};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
    const int16_t packed[] = {1, -1, 2, -2, 3, -3};
    const uint8_t* packedPlanes[] = {reinterpret_cast<const uint8_t*>(packed)};
    int16_t copy[6] = {};
    interleaveSamples(packedPlanes, false, 2, 3, 2, reinterpret_cast<uint8_t*>(copy));  // packed: as it is
    EXPECT_EQ(std::memcmp(copy, packed, sizeof copy), 0);
}

// One stored sound format together with what the reader should report for it: the sample-type code
// and the exact line in the debug log.
struct SoundCase {
    const char* name;
    const char* codec;
    int channels;
    int sampleRate;
    int sampleType;
    const char* rawFormat;  // what `ffmpeg -f` writes the same samples as
    const char* typeLine;
};

// AAC decodes to planar floats, so its row covers interleaving inside a real read, yet it expects
// the same code and log line as packed float.
const SoundCase kSounds[] = {
    {"S16Stereo", "pcm_s16le", 2, 48000, 2, "s16le", "             audio type: signed 16 bits"},
    {"U8Mono", "pcm_u8", 1, 22050, 1, "u8", "             audio type: unsigned 8 bits"},
    {"S32Stereo", "pcm_s32le", 2, 48000, 3, "s32le", "             audio type: signed 32 bits"},
    {"FloatMono", "pcm_f32le", 1, 48000, 4, "f32le", "             audio type: float 32 bits"},
    {"PlanarAacStereo", "aac", 2, 48000, 4, "f32le", "             audio type: float 32 bits"},
    {"DoubleStereo", "pcm_f64le", 2, 44100, 5, "f64le", "             audio type: double 64 bits"},
};

class SoundOfEachFrame : public MovieTest, public testing::WithParamInterface<SoundCase> {};

// After each read the buffer holds whole sample frames of the stream's channels; all
// reads together hold exactly the samples that ffmpeg decodes, interleaved, in order.
TEST_P(SoundOfEachFrame, MatchesTheDecodedSound) {
    const SoundCase& c = GetParam();
    // A length rather than a frame count: ffmpeg ends the whole file when the frame
    // count is reached, cutting the sound short.
    ffmpeg(std::string(
               "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
               "-t 0.48 -c:v libx264 -preset ultrafast -bf 2 -c:a ") +
           c.codec + " -ac " + std::to_string(c.channels) + " -ar " + std::to_string(c.sampleRate) +
           " s.mov");
    // The reference is decoded from the finished s.mov, not from the sine source, so losses in the
    // AAC encoding are on both sides of the comparison.
    ffmpeg(std::string("-i s.mov -map 0:a -f ") + c.rawFormat + " expected.raw");
    const std::string expected = readFile("expected.raw");
    ASSERT_FALSE(expected.empty());

    myMovie m;
    ASSERT_EQ(m.openMovie("s.mov", 0, 0, "fg"), 0);
    EXPECT_EQ(m.channels, c.channels);
    EXPECT_EQ(m.sampleRate, c.sampleRate);
    EXPECT_EQ(m.sampleType, c.sampleType);
    // The first buffer has the same size for every format in the table, whatever its rate or
    // sample width.
    EXPECT_EQ(m.audioBufSize, 576000);
    // Bytes of one sample across all channels: 2 * 2 = 4 for S16Stereo, 2 * 8 = 16 for
    // DoubleStereo.
    const int frameBytes = c.channels * bytesPerSample(c.sampleType);
    std::string sound;
    int frames = 0;
    for (;;) {
        const int result = m.getNextFrame(0, 0, 0, defaultFillColor);
        EXPECT_EQ(m.audioBufUsed % frameBytes, 0);
        // Appended before the result is looked at, because sound left over after the last picture
        // arrives with the call that reports the end.
        sound.append(reinterpret_cast<const char*>(m.audioBuf), m.audioBufUsed);
        if (result != 0) break;
        ++frames;
    }
    // 0.48 seconds at 25 pictures a second.
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(sound.size(), expected.size());
    // Compared inside EXPECT_TRUE, so a failure does not print the raw sound; the size check above
    // tells a missing part from altered samples.
    EXPECT_TRUE(sound == expected);

    const auto lines = debugLines();
    EXPECT_TRUE(hasLineContaining(lines, std::string("Audio Codec fg: ") + c.codec + ", id: "));
    EXPECT_TRUE(hasLine(lines, "             sample rate: " + std::to_string(c.sampleRate) +
                                   ", channels: " + std::to_string(c.channels)));
    EXPECT_TRUE(hasLine(lines, c.typeLine));
}

// The name field becomes the last part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Formats, SoundOfEachFrame, testing::ValuesIn(kSounds),
                         [](const testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

// One picture a second with six channels of 96 kHz doubles: 4.6 MB of sound per
// picture, far beyond the first buffer, which grows instead of dropping any.
TEST_F(MovieTest, SoundBufferGrowsForLongPictures) {
    ffmpeg(
        "-f lavfi -i testsrc2=size=32x24:rate=1 -f lavfi -i sine=sample_rate=96000 -t 3 "
        "-c:v libx264 -preset ultrafast -c:a pcm_f64le -ac 6 long.mov");
    ffmpeg("-i long.mov -map 0:a -f f64le expected.raw");
    const std::string expected = readFile("expected.raw");
    myMovie m;
    ASSERT_EQ(m.openMovie("long.mov", 0, 0, "fg"), 0);
    std::string sound;
    // The most sound any one read delivered, which shows below that the first buffer size really
    // was exceeded.
    int largest = 0;
    for (;;) {
        const int result = m.getNextFrame(0, 0, 0, defaultFillColor);
        sound.append(reinterpret_cast<const char*>(m.audioBuf), m.audioBufUsed);
        largest = std::max(largest, m.audioBufUsed);
        if (result != 0) break;
    }
    EXPECT_GT(largest, 576000);
    // Three seconds of 96000 samples, six channels, 8 bytes each: 13824000 bytes. This also proves
    // that the reference itself was not cut short.
    EXPECT_EQ(expected.size(), size_t{3} * 96000 * 6 * 8);
    EXPECT_GE(m.audioBufSize, largest);
    EXPECT_EQ(sound.size(), expected.size());
    EXPECT_TRUE(sound == expected);
}

// Not built on MovieTest, so it makes its own directory and turns the log on and off itself.
TEST(SampleTypes, UnrecognisedFormatLine) {
    vexatest::ScopedWorkDir dir;
    setDebugSwitch(true);
    // The return value is the same -1 that sampleTypeOf gives for this format, and the format's
    // number, 10, appears in the logged line.
    EXPECT_EQ(logSampleType(AV_SAMPLE_FMT_S64), -1);
    closeDebugFile();
    setDebugSwitch(false);
    EXPECT_TRUE(
        hasLine(debugLines(),
                "             *** Unreconized format type: 10 (base 0) out of 12 (count, but not valid if "
                "dynamicly linking to libavcodec)."));
}

}  // namespace
