// The sound track of written movies: its format as readers see it, the samples that
// come back, its place before the video, and the trim to the video's length.
#include <gtest/gtest.h>

#include "tests/output/movieWriting.h"

using namespace movietest;
using namespace vexatest;

namespace {
class SoundTrack : public MovieOutputTest {};

struct FormatCase {
    const char* format;  // ffmpeg's name of the decoded samples
    int channels, trackChannels, rate;
    const char* codec;  // as ffprobe names what the movie holds
};

// The first keep channels of every sample frame.
std::vector<uint8_t> firstChannels(const Sound& s, int keep) {
    const size_t width = size_t(s.bytesPerSample);
    std::vector<uint8_t> out;
    for (size_t at = 0; at + width * s.channels <= s.bytes.size(); at += width * s.channels)
        out.insert(out.end(), s.bytes.begin() + at, s.bytes.begin() + at + width * keep);
    return out;
}
}  // namespace

TEST_F(SoundTrack, FormatsComeBackSampleForSample) {
    const FormatCase cases[] = {
        {"s16le", 2, 2, 48000, "pcm_s16le"}, {"u8", 1, 1, 22050, "pcm_u8"},
        {"f32le", 6, 2, 48000, "pcm_f32be"}, {"s24le", 2, 2, 44100, "pcm_s24be"},
        {"s32le", 2, 2, 32000, "pcm_s32be"}, {"f64le", 1, 1, 48000, "pcm_f64be"},
        {"s16le", 2, 2, 96000, "pcm_s16le"},  // beyond the 16.16 rate field
    };
    const auto frames = testFrames(64, 48, 10);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.channels) + " ch " +
                     std::to_string(c.rate));
        // 10 frames at 25/1 last 0.4 s: just as long as the sound, so nothing is trimmed.
        const Sound tone = testTone(c.channels, c.rate, c.format, 0.4);
        const Sound original = tone;  // the writer reorders the bytes in place
        const WriteResult r = writeMovie(64, 48, 25, 1, frames, 10, &tone, c.trackChannels);
        ASSERT_TRUE(r.saved);
        for (int f : r.frameResults) EXPECT_EQ(f, 0);

        auto a = probeStream("temp_kpf_comp.mov", "a:0");
        EXPECT_EQ(a["index"], "0");  // the sound track comes first
        EXPECT_EQ(a["codec_name"], c.codec);
        EXPECT_EQ(a["channels"], std::to_string(c.trackChannels));
        EXPECT_EQ(a["sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(probeStream("temp_kpf_comp.mov", "v:0")["index"], "1");

        const auto decoded = decodeSound("temp_kpf_comp.mov", c.format);
        EXPECT_TRUE(decoded == firstChannels(original, c.trackChannels))
            << decoded.size() << " bytes decoded";

        std::string complaints;
        EXPECT_EQ(probeErrors("temp_kpf_comp.mov", &complaints), 0);
        EXPECT_EQ(complaints, "");
        const std::string info =
            capture("mediainfo --Inform='Audio;%Format%|%Channels%|%SamplingRate%' temp_kpf_comp.mov");
        EXPECT_EQ(info, "PCM|" + std::to_string(c.trackChannels) + "|" + std::to_string(c.rate) + "\n");
        const std::string gst =
            capture("gst-discoverer-1.0 file://" + dir.file("temp_kpf_comp.mov") + " 2>&1");
        EXPECT_NE(gst.find("Done discovering"), std::string::npos) << gst;
        EXPECT_EQ(gst.find("rror"), std::string::npos) << gst;
    }
}

TEST_F(SoundTrack, SoundLongerThanTheVideoIsTrimmed) {
    const auto frames = testFrames(64, 48, 10);
    const Sound tone = testTone(2, 48000, "s16le", 1.0);
    ASSERT_TRUE(writeMovie(64, 48, 25, 1, frames, 10, &tone, 2).saved);
    const auto lines = debugLines();
    // 0.4 s of video and 1 s of sound, in the movie's 600 units per second.
    EXPECT_TRUE(hasLine(lines, "sound track ran long, soundTrackDur = 600, videoTrackDur = 240"));
    const auto decoded = decodeSound("temp_kpf_comp.mov", "s16le");
    EXPECT_EQ(decoded.size(), size_t(48000 * 4 * 0.4));
    auto format = probeStream("temp_kpf_comp.mov", "format");
    EXPECT_EQ(format["duration"], "0.400000");
}

TEST_F(SoundTrack, ShorterSoundIsLeftAsItIs) {
    const auto frames = testFrames(64, 48, 10);
    Sound tone = testTone(2, 48000, "s16le", 0.4);
    tone.bytes.resize(tone.bytes.size() / 2);  // the sound of the first half only
    ASSERT_TRUE(writeMovie(64, 48, 25, 1, frames, 10, &tone, 2).saved);
    EXPECT_FALSE(hasLineContaining(debugLines(), "sound track ran long"));
    EXPECT_EQ(decodeSound("temp_kpf_comp.mov", "s16le").size(), tone.bytes.size());
}

// A 'chan' atom names the layout (without it ffprobe says "unknown").
TEST_F(SoundTrack, ChannelLayoutIsNamed) {
    struct Case {
        const char* format;
        int channels, trackChannels, rate;
        const char* layout;     // ffprobe's
        const char* positions;  // MediaInfo's
    };
    const Case cases[] = {
        {"u8", 1, 1, 22050, "mono", "Front: C"},
        {"s16le", 2, 2, 48000, "stereo", "Front: L R"},
        {"f32le", 6, 2, 48000, "stereo", "Front: L R"},
        {"s16le", 2, 2, 96000, "stereo", "Front: L R"},  // the version-2 description
    };
    const auto frames = testFrames(32, 32, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.channels) + " ch " +
                     std::to_string(c.rate));
        const Sound tone = testTone(c.channels, c.rate, c.format, 0.2);
        ASSERT_TRUE(writeMovie(32, 32, 25, 1, frames, 5, &tone, c.trackChannels).saved);
        EXPECT_EQ(probeStream("temp_kpf_comp.mov", "a:0")["channel_layout"], c.layout);
        EXPECT_EQ(capture("mediainfo --Inform='Audio;%ChannelPositions%' temp_kpf_comp.mov"),
                  std::string(c.positions) + "\n");
        std::string complaints;
        EXPECT_EQ(probeErrors("temp_kpf_comp.mov", &complaints), 0);
        EXPECT_EQ(complaints, "");
    }
}

// Asked for 16-bit PCM, every sample type comes out as 'sowt', converted as ffmpeg
// converts it (the top 16 bits of integers, floats scaled, rounded and clipped).
TEST_F(SoundTrack, Pcm16FromEverySampleType) {
    struct Case {
        const char* format;
        int channels, trackChannels;
        double gain;  // above 1: floats beyond full scale, to be clipped
    };
    const Case cases[] = {
        {"u8", 1, 1, 1}, {"s24le", 2, 2, 1}, {"s32le", 2, 2, 1}, {"f32le", 6, 2, 3.5}, {"f64le", 1, 1, 1}};
    const auto frames = testFrames(32, 32, 5);
    WriterSettings pcm16;
    pcm16.pcm16Sound = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.channels) + " ch, gain " +
                     std::to_string(c.gain));
        Sound tone = testTone(c.channels, 48000, c.format, 0.2);
        if (c.gain != 1) {
            ffmpeg(std::string("-f ") + c.format + " -ar 48000 -ac " + std::to_string(c.channels) +
                   " -i tone.raw -af volume=" + std::to_string(c.gain) + " -f " + c.format + " loud.raw");
            const std::string loud = readFile("loud.raw");
            tone.bytes.assign(loud.begin(), loud.end());
        }
        // ffmpeg's own conversion of the channels the track keeps.
        std::string keep;
        for (int ch = 0; ch < c.trackChannels; ++ch)
            keep += (ch ? "|c" : "c") + std::to_string(ch) + "=c" + std::to_string(ch);
        ffmpeg(std::string("-f ") + c.format + " -ar 48000 -ac " + std::to_string(c.channels) + " -i " +
               (c.gain != 1 ? "loud.raw" : "tone.raw") + " -af \"pan=" + std::to_string(c.trackChannels) +
               "c|" + keep + "\" -f s16le expected.raw");
        const std::string expected = readFile("expected.raw");

        ASSERT_TRUE(writeMovie(32, 32, 25, 1, frames, 5, &tone, c.trackChannels, pcm16).saved);
        EXPECT_EQ(
            capture("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,codec_tag_string,"
                    "channels -of csv=p=0 temp_kpf_comp.mov"),
            "pcm_s16le,sowt," + std::to_string(c.trackChannels) + "\n");
        const auto decoded = decodeSound("temp_kpf_comp.mov", "s16le");
        EXPECT_TRUE(decoded == std::vector<uint8_t>(expected.begin(), expected.end()))
            << decoded.size() << " bytes decoded, " << expected.size() << " expected";
    }
    EXPECT_TRUE(hasLine(debugLines(), "Sound written as 16-bit PCM from 32-bit floating-point samples"));
}
