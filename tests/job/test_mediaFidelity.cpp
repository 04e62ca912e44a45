// The foreground's material reaches the movie whole and in step: surround sound mixed to
// stereo, sound long past the pictures cut at the video, sound changing format midway,
// damaged packets, variable frame rates. Each case decodes the written movie and finds
// a beep or a flash at the time it has in the foreground.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Vexa_Toolbox.h"
#include "job/jobStats.h"
#include "tests/job/jobTestSupport.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {

constexpr double kFrame = 1.0 / 25;

struct Sound {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;  // interleaved
    double seconds() const { return channels > 0 && rate > 0 ? double(samples.size()) / channels / rate : 0; }
    // Root mean square of one channel, in [from, to) seconds.
    double rms(int channel, double from = 0, double to = 1e9) const {
        double sum = 0;
        int64_t n = 0;
        const int64_t frames = int64_t(samples.size()) / channels;
        for (int64_t i = int64_t(from * rate); i < frames && i < int64_t(to * rate); ++i, ++n)
            sum += double(samples[size_t(i * channels + channel)]) * samples[size_t(i * channels + channel)];
        return n > 0 ? std::sqrt(sum / double(n)) : 0;
    }
    // The time of the first sample of channel 0 above level after from seconds; -1 if none.
    double onset(double level, double from = 0) const {
        const int64_t frames = int64_t(samples.size()) / channels;
        for (int64_t i = int64_t(from * rate); i < frames; ++i)
            if (std::fabs(samples[size_t(i * channels)]) > level) return double(i) / rate;
        return -1;
    }
};

// The first sound track of a movie as ffmpeg decodes it, in its own channels and rate.
Sound decodeSound(const std::string& movie) {
    Sound s;
    const std::string channels = probeStream(movie, "a:0", "channels");
    const std::string rate = probeStream(movie, "a:0", "sample_rate");
    if (channels.empty() || rate.empty()) return s;
    s.channels = std::stoi(channels);
    s.rate = std::stoi(rate);
    const std::string raw =
        capture("ffmpeg -nostdin -loglevel error -i '" + movie + "' -map 0:a:0 -f f32le -");
    s.samples.resize(raw.size() / 4);
    std::memcpy(s.samples.data(), raw.data(), s.samples.size() * 4);
    return s;
}

double videoSeconds(const std::string& movie) { return std::stod(probeStream(movie, "v:0", "duration")); }
// The time of the first frame whose red box shows (frame number / 25), or -1.
double flashTime(const std::string& movie) {
    const std::vector<Picture> pictures = decodePictures(movie);
    for (size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].mean(0) > 150) return double(i) * kFrame;
    return -1;
}

// Where the packets of one stream ("v:0", "a:0") of a movie lie in its file.
std::vector<long> packetPositions(const std::string& movie, const std::string& stream) {
    std::istringstream lines(capture("ffprobe -v error -select_streams " + stream +
                                     " -show_entries packet=pos -of csv=p=0 '" + movie + "'"));
    std::vector<long> positions;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            positions.push_back(std::stol(line));
    return positions;
}

// Overwrites the first bytes of packets [from, to) of a stream of a movie with nonsense
// (for an H.264 picture: its NAL unit's length), which the decoder refuses.
void damagePackets(const std::string& movie, const std::string& stream, int from, int to, int bytes = 4) {
    const std::vector<long> positions = packetPositions(movie, stream);
    ASSERT_LE(size_t(to), positions.size());
    std::string data = readFile(movie);
    for (int n = from; n < to; ++n)
        data.replace(size_t(positions[size_t(n)]), size_t(bytes), size_t(bytes), '\xB1');
    std::ofstream(movie, std::ios::binary) << data;
}

int videoFrames(const std::string& movie) {
    return std::stoi(probeStream(movie, "v:0", "nb_read_frames", true));
}

class Fidelity : public testing::Test {
protected:
    void TearDown() override {
        closeDebugFile();
        setDebugSwitch(false);
    }
    // A flat screen colour background of a second, which every frame's key removes.
    std::string background() {
        const std::string path = dir.file("bg.mov");
        ffmpeg("-f lavfi -i color=c=0x4060A0:s=64x48:r=25:d=1 -c:v libx264 -preset ultrafast " + path);
        return path;
    }
    // Composites fg over the background at num/den; the movie's name, or "" on failure.
    std::string composite(const std::string& fg, int num = 25, int den = 1) {
        bg = background();
        CompositeJob job = jobFor(fg, bg);
        job.frameRateNum = num;
        job.frameRateDen = den;
        job.useSimpleKey = 1;
        const KeySettings settings = neutralSettings();
        const char* result = Trevallo(&job, &settings);
        return result;
    }
    ScopedWorkDir dir;
    std::string bg;
};

// lavfi's sine has an amplitude of 1/8: its RMS is 1/8 / sqrt(2).
const double kSineRms = 0.125 / std::sqrt(2.0);

}  // namespace

TEST_F(Fidelity, SurroundSoundIsMixedToStereo) {
    struct Case {
        const char* layout;
        const char* toneIn;  // the channel that carries the tone; all others are silent
        double left, right;  // the tone's level in the movie's two channels
    };
    const Case cases[] = {
        {"5.1", "FC", M_SQRT1_2, M_SQRT1_2}, {"5.1", "FL", 1, 0},
        {"5.1", "BR", 0, M_SQRT1_2},         {"5.1", "LFE", 0, 0},
        {"7.1", "SL", M_SQRT1_2, 0},         {"mono", "FC", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " with the tone in " + c.toneIn);
        const std::string fg = dir.file("fg.mov");
        const std::string pan = std::string("pan=") + c.layout + "|" + c.toneIn + "=c0";
        ffmpeg(
            "-f lavfi -i color=c=0x20C040:s=64x48:r=25:d=0.4 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000:d=0.4 "
            "-af '" +
            pan + "' -c:v libx264 -preset ultrafast -c:a pcm_s16le " + fg);
        ASSERT_EQ(composite(fg), "temp_kpf_comp.mov");
        const Sound s = decodeSound("temp_kpf_comp.mov");
        ASSERT_EQ(s.channels, c.right < 0 ? 1 : 2);
        EXPECT_NEAR(s.seconds(), 0.4, kFrame);
        EXPECT_NEAR(s.rms(0) / kSineRms, c.left, 0.01);
        if (c.right >= 0) {
            EXPECT_NEAR(s.rms(1) / kSineRms, c.right, 0.01);
        }
    }
}

// A 3 s foreground with a minute of sound: the movie holds 3 s of sound, and its size
// is that of 3 s of sound; a beep at 2.5 s is at 2.5 s.
TEST_F(Fidelity, SoundPastThePicturesIsLeftOut) {
    const std::string fg = dir.file("fg.mov");
    ffmpeg(
        "-f lavfi -i color=c=0x20C040:s=64x48:r=25:d=3 -f lavfi "
        "-i \"aevalsrc='0.5*sin(2*PI*800*t)*between(t,2.5,2.6)':s=48000:d=60\" "
        "-c:v libx264 -preset ultrafast -c:a pcm_s16le " +
        fg);
    ASSERT_EQ(composite(fg), "temp_kpf_comp.mov");
    const Sound s = decodeSound("temp_kpf_comp.mov");
    EXPECT_NEAR(videoSeconds("temp_kpf_comp.mov"), 3.0, kFrame);
    EXPECT_NEAR(s.seconds(), 3.0, kFrame);
    EXPECT_NEAR(s.onset(0.1), 2.5, 0.002);
    // 3 s of mono 16-bit sound are 288000 bytes; a second more is at most kept past the
    // pictures (sound may be stored ahead of them), never the other 56 s.
    const std::string movie = readFile("temp_kpf_comp.mov");
    EXPECT_LT(movie.size(), 288000u + 96000u + 20000u);
    EXPECT_TRUE(hasLineContaining(debugLines(), "!!! fg sound goes on past its pictures"));
}

// Sound that is stereo for 2 s and then mono (a transport stream cut together): the
// movie's stereo sound runs to the end, the beep of the mono part where it was.
TEST_F(Fidelity, SoundChangingFormatIsConverted) {
    const std::string a = dir.file("a.ts"), b = dir.file("b.ts"), fg = dir.file("fg.ts");
    ffmpeg(
        "-f lavfi -i color=c=0x20C040:s=64x48:r=25:d=2 -f lavfi -i sine=frequency=300:sample_rate=48000:d=2 "
        "-c:v libx264 -preset ultrafast -c:a aac -ac 2 -f mpegts " +
        a);
    ffmpeg(
        "-f lavfi -i color=c=0x20C040:s=64x48:r=25:d=2 -f lavfi "
        "-i \"aevalsrc='0.5*sin(2*PI*800*t)*between(t,1,1.1)':s=48000:d=2\" "
        "-c:v libx264 -preset ultrafast -c:a aac -ac 1 -output_ts_offset 2 -f mpegts " +
        b);
    ASSERT_EQ(run("cat '" + a + "' '" + b + "' > '" + fg + "'"), 0);
    ASSERT_EQ(composite(fg), "temp_kpf_comp.mov");
    const Sound s = decodeSound("temp_kpf_comp.mov");
    ASSERT_EQ(s.channels, 2);
    EXPECT_NEAR(videoSeconds("temp_kpf_comp.mov"), 4.0, kFrame);
    EXPECT_NEAR(s.seconds(), 4.0, kFrame);
    // Where ffmpeg, which also converts and goes on, hears the beep in the foreground (the
    // encoder's priming and padding of each part put it a little after 3 s).
    const double expected = decodeSound(fg).onset(0.2, 2.1);
    EXPECT_NEAR(expected, 3.0, 0.06);
    EXPECT_NEAR(s.onset(0.2, 2.1), expected, 0.002);
    EXPECT_NEAR(s.rms(1, 2.9, 3.1), s.rms(0, 2.9, 3.1), 1e-4);  // the mono beep in both channels
    EXPECT_GT(s.rms(0, 0.5, 1.5), 0.5 * kSineRms);              // the stereo part is there too
    const auto lines = debugLines();
    EXPECT_TRUE(hasLineContaining(lines, "!!! fg sound changes at 1.9"));
    EXPECT_TRUE(hasLineContaining(lines, "to 48000 Hz, 1 channels, fltp, which is converted"));
}

// A foreground of 4 s with a flash and a beep at 3 s.
std::string flashAndBeep(const std::string& path, const std::string& sound = "-c:a pcm_s16le") {
    ffmpeg(
        "-f lavfi -i \"color=c=0x20C040:s=64x48:r=25:d=4\" -f lavfi "
        "-i \"aevalsrc='0.5*sin(2*PI*800*t)*between(t,3,3.1)':s=48000:d=4\" "
        "-vf \"drawbox=c=red:t=fill:enable='between(t,3,3.2)'\" -c:v libx264 -preset ultrafast -g 250 " +
        sound + " " + path);
    return path;
}

TEST_F(Fidelity, DamagedPictureIsReplacedByTheLastGoodOne) {
    const std::string fg = flashAndBeep(dir.file("fg.mov"));
    damagePackets(fg, "v:0", 50, 51);
    ASSERT_EQ(composite(fg), "temp_kpf_comp.mov");
    EXPECT_EQ(videoFrames("temp_kpf_comp.mov"), 100);
    EXPECT_NEAR(flashTime("temp_kpf_comp.mov"), 3.0, 1e-9);
    EXPECT_NEAR(decodeSound("temp_kpf_comp.mov").onset(0.1), 3.0, 0.002);
    EXPECT_NEAR(decodeSound("temp_kpf_comp.mov").seconds(), 4.0, kFrame);
    VexaJobStats stats{};
    stats.structSize = sizeof stats;
    ASSERT_EQ(vexaLastJobStats(&stats), 1);
    EXPECT_EQ(stats.picturesReplaced, 1);
    EXPECT_EQ(stats.framesWritten, 100);
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "!!! fg picture 51 cannot be decoded: the last good picture takes its place"));
}

// Damage to the end: the job fails and says where the foreground stopped decoding.
TEST_F(Fidelity, ForegroundThatStopsDecodingFailsTheJob) {
    const std::string fg = flashAndBeep(dir.file("fg.mov"));
    damagePackets(fg, "v:0", 50, 100);
    EXPECT_EQ(composite(fg), "");
    EXPECT_TRUE(
        hasLineContaining(debugLines(), "*** The foreground " + fg + " stops decoding at its picture 51"));
}

TEST_F(Fidelity, DamagedSoundPacketBecomesSilence) {
    const std::string fg = flashAndBeep(dir.file("fg.mp4"), "-c:a aac");
    damagePackets(fg, "a:0", 50, 51, 8);
    ASSERT_EQ(composite(fg), "temp_kpf_comp.mov");
    const Sound s = decodeSound("temp_kpf_comp.mov");
    EXPECT_EQ(videoFrames("temp_kpf_comp.mov"), 100);
    EXPECT_NEAR(s.seconds(), 4.0, kFrame);
    EXPECT_NEAR(s.onset(0.1), 3.0, 0.002);  // (ffmpeg, which drops the packet, hears it 43 ms early)
    EXPECT_TRUE(hasLineContaining(debugLines(), "!!! fg sound packet at 1.0"));
}

// Pictures placed by their timestamps at the foreground's own rate: a 10 s foreground
// of 25 per second without its pictures from 2 to 6 s gives 250 frames, its flash and
// beep at 8 s; at another rate the host chose, one frame per picture as ever.
TEST_F(Fidelity, VariableRateForegroundKeepsItsTiming) {
    const std::string fg = dir.file("fg.mov");
    ffmpeg(
        "-f lavfi -i \"color=c=0x20C040:s=64x48:r=25:d=10\" -f lavfi "
        "-i \"aevalsrc='0.5*sin(2*PI*800*t)*between(t,8,8.1)':s=48000:d=10\" "
        "-vf \"drawbox=c=red:t=fill:enable='between(t,8,8.2)',select='not(between(t,2,6))'\" "
        "-fps_mode passthrough -c:v libx264 -preset ultrafast -c:a pcm_s16le " +
        fg);
    ASSERT_EQ(videoFrames(fg), 149);
    ASSERT_EQ(composite(fg), "temp_kpf_comp.mov");
    EXPECT_EQ(videoFrames("temp_kpf_comp.mov"), 250);
    EXPECT_NEAR(videoSeconds("temp_kpf_comp.mov"), 10.0, kFrame);
    EXPECT_NEAR(flashTime("temp_kpf_comp.mov"), 8.0, 1e-9);
    const Sound s = decodeSound("temp_kpf_comp.mov");
    EXPECT_NEAR(s.seconds(), 10.0, kFrame);
    EXPECT_NEAR(s.onset(0.1), 8.0, 0.002);
    EXPECT_EQ(lastJobStats().picturesRepeated, 101);
    EXPECT_EQ(lastJobStats().picturesDropped, 0);
    EXPECT_TRUE(
        hasLine(debugLines(),
                "!!! fg picture 51 belongs to frame 152: the picture before it fills frames 51 to 151"));

    ASSERT_EQ(composite(fg, 30, 1), "temp_kpf_comp.mov");
    EXPECT_EQ(videoFrames("temp_kpf_comp.mov"), 149);
    EXPECT_EQ(lastJobStats().picturesRepeated, 0);
}

// More pictures than the rate (50 a second from 2 to 3 s in a foreground of 25, which
// the probe reports as 50/2): the extra ones are left out and the flash at 4 s stays
// at 4 s. A constant-rate foreground gives one frame per picture.
TEST_F(Fidelity, FasterPicturesAreLeftOut) {
    const std::string fg = dir.file("fg.mov");
    ffmpeg(
        "-f lavfi -i \"color=c=0x20C040:s=64x48:r=50:d=5\" "
        "-vf \"drawbox=c=red:t=fill:enable='between(t,4,4.2)',select='if(between(t,2,3),1,not(mod(n,2)))'\" "
        "-fps_mode passthrough -c:v libx264 -preset ultrafast " +
        fg);
    ASSERT_EQ(composite(fg, 50, 2), "temp_kpf_comp.mov");
    EXPECT_EQ(videoFrames("temp_kpf_comp.mov"), 125);
    EXPECT_NEAR(flashTime("temp_kpf_comp.mov"), 4.0, 1e-9);
    EXPECT_EQ(lastJobStats().picturesDropped, videoFrames(fg) - 125);

    const std::string steady = flashAndBeep(dir.file("steady.mov"));
    ASSERT_EQ(composite(steady), "temp_kpf_comp.mov");
    EXPECT_EQ(videoFrames("temp_kpf_comp.mov"), 100);
    EXPECT_EQ(lastJobStats().picturesRepeated + lastJobStats().picturesDropped, 0);
    EXPECT_FALSE(hasLineContaining(debugLines(), "placed by their timestamps"));
}
