// The timing of written movies as every reader sees it: the frame rate, each frame's
// duration (the last one's too), the movie's length and the frame count, read back by
// ffprobe, ffmpeg, a stream copy to MP4, GStreamer and MediaInfo; and the sample table
// behind it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/output/movieWriting.h"

using namespace movietest;
using namespace vexatest;

namespace {
constexpr const char* kMovie = "temp_kpf_comp.mov";

struct Rate {
    int num, den;
    const char* ffmpegFps;  // as "ffmpeg -i" prints it
    const char* mediaInfo;  // MediaInfo's FrameRate
};

std::string fixed(double v, int decimals) {
    char s[64];
    std::snprintf(s, sizeof s, "%.*f", decimals, v);
    return s;
}

// Seconds from "12.5" or GStreamer's "0:00:12.500000000"; -1 for anything else.
double seconds(const std::string& text) {
    double h = 0, m = 0, s = 0;
    if (std::sscanf(text.c_str(), "%lf:%lf:%lf", &h, &m, &s) == 3) return h * 3600 + m * 60 + s;
    return std::sscanf(text.c_str(), "%lf", &s) == 1 ? s : -1;
}

// What follows key on the first line (from `from` on) that holds it, to the line's end.
std::string after(const std::string& text, const std::string& key, size_t from = 0) {
    const size_t at = text.find(key, from);
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

struct Readings {
    std::string rFrameRate, avgFrameRate, lastPacketDuration;  // ffprobe
    std::string ffmpegFps;                                     // ffmpeg -i
    std::string copiedDuration;                                // -c copy to MP4, then ffprobe
    std::string gstFrameRate, gstDuration;                     // gst-discoverer-1.0
    int gstFrames = 0;                                         // decoded by gst-launch-1.0
    std::string gstLastDuration;                               // of the last frame decoded
    std::string mediaInfo;                                     // rate|count|duration in ms

    std::string row() const {
        std::ostringstream s;
        s << rFrameRate << " " << avgFrameRate << " " << lastPacketDuration << " | " << ffmpegFps << " | "
          << copiedDuration << " | " << gstFrameRate << " " << gstDuration << " " << gstFrames << " "
          << gstLastDuration << " | " << mediaInfo;
        return s.str();
    }
};

Readings readMovie(const std::string& file) {
    Readings r;
    const std::string probed = capture(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=r_frame_rate,avg_frame_rate:packet=duration_time "
        "-of default=nw=1 " +
        file);
    r.rFrameRate = after(probed, "r_frame_rate=");
    r.avgFrameRate = after(probed, "avg_frame_rate=");
    const size_t lastPacket = probed.rfind("duration_time=");
    if (lastPacket != std::string::npos) r.lastPacketDuration = after(probed, "duration_time=", lastPacket);

    // The copy's own log names the input's rate ("…, 25 fps, …") as "ffmpeg -i" does.
    const std::string copyLog =
        capture("ffmpeg -nostdin -y -hide_banner -i " + file + " -map 0 -c copy copied.mp4 2>&1");
    const std::string video = after(copyLog, "Video: ");
    const size_t fps = video.find(" fps");
    if (fps != std::string::npos) {
        const size_t begin = video.rfind(", ", fps) + 2;
        r.ffmpegFps = video.substr(begin, fps - begin);
    }
    r.copiedDuration = after(
        capture("ffprobe -v error -show_entries format=duration -of default=nw=1 copied.mp4"), "duration=");

    const std::string discovered = capture("gst-discoverer-1.0 -v " + file + " 2>&1");
    r.gstFrameRate = after(discovered, "Frame rate: ");
    r.gstDuration = after(discovered, "Duration: ");
    const std::string decoded = capture("gst-launch-1.0 -v filesrc location=" + file +
                                        " ! qtdemux ! avdec_h264 ! identity silent=false ! fakesink 2>&1");
    size_t last = std::string::npos;
    for (size_t at = decoded.find("chain   ******"); at != std::string::npos;
         at = decoded.find("chain   ******", at + 1)) {
        ++r.gstFrames;
        last = at;
    }
    if (last != std::string::npos) {
        const std::string d = after(decoded, "duration: ", last);
        r.gstLastDuration = d.substr(0, d.find(','));
    }

    const std::string info =
        capture("mediainfo --Inform='Video;%FrameRate%|%FrameCount%|%Duration%' " + file);
    r.mediaInfo = info.substr(0, info.find('\n'));
    return r;
}

uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}

// The (count, value) entries of the first atom of this type in the file: 'stts', 'ctts'
// or, as (duration, media time) pairs, 'elst'.
std::vector<std::pair<uint32_t, uint32_t>> tableOf(const std::string& file, const char* type) {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    const size_t at = file.find(type);
    if (at == std::string::npos || at < 4) return entries;
    const bool edits = std::string(type) == "elst";
    const uint32_t n = be32(file, at + 8);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = at + 12 + size_t(i) * (edits ? 12 : 8);
        entries.emplace_back(be32(file, e), be32(file, e + 4));
    }
    return entries;
}

class MovieTiming : public MovieOutputTest, public testing::WithParamInterface<Rate> {};
}  // namespace

// Every reader gives the job's rate, every frame (the last too) lasts one frame, and the
// movie lasts frames ÷ rate (its 600ths of a second rounded up, as ffmpeg's muxer
// rounds them).
TEST_P(MovieTiming, EveryReaderSeesTheJobsRateAndLength) {
    const Rate& rate = GetParam();
    std::vector<int> lengths = {3, 10, 75};
    if (rate.num == 25) lengths.push_back(1000);
    const auto pictures = testFrames(32, 32, 10);
    for (int frames : lengths) {
        const std::string name = std::to_string(frames) + " frames at " + std::to_string(rate.num) + "/" +
                                 std::to_string(rate.den);
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeMovie(32, 32, rate.num, rate.den, pictures, frames).saved);
        const Readings r = readMovie(kMovie);
        std::printf("[reader table] %-22s %s\n", name.c_str(), r.row().c_str());

        const double frame = double(rate.den) / rate.num;
        const double length = frames * frame;
        const auto lasts = [length](double s, double unit) {
            return s > length - 1e-8 && s < length + unit + 1e-8;
        };
        const std::string fraction = std::to_string(rate.num) + "/" + std::to_string(rate.den);
        EXPECT_EQ(r.rFrameRate, fraction);
        EXPECT_EQ(r.avgFrameRate, fraction);
        EXPECT_EQ(r.lastPacketDuration, fixed(frame, 6));
        EXPECT_EQ(r.ffmpegFps, rate.ffmpegFps);
        EXPECT_TRUE(lasts(seconds(r.copiedDuration), 0.001)) << r.copiedDuration;
        EXPECT_EQ(r.gstFrameRate, fraction);
        EXPECT_EQ(r.gstFrames, frames);
        EXPECT_NEAR(seconds(r.gstLastDuration), frame, 1e-8);
        EXPECT_TRUE(lasts(seconds(r.gstDuration), 1.0 / 600)) << r.gstDuration;
        const std::string info = std::string(rate.mediaInfo) + "|" + std::to_string(frames) + "|";
        ASSERT_EQ(r.mediaInfo.substr(0, info.size()), info);
        // MediaInfo gives whole milliseconds.
        EXPECT_TRUE(lasts(std::stod(r.mediaInfo.substr(info.size())) / 1000 + 0.0005, 1.0 / 600 + 0.001))
            << r.mediaInfo;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, MovieTiming,
                         testing::Values(Rate{25, 1, "25", "25.000"}, Rate{24, 1, "24", "24.000"},
                                         Rate{30000, 1001, "29.97", "29.970"}, Rate{60, 1, "60", "60.000"}),
                         [](const testing::TestParamInfo<Rate>& p) {
                             return "fps" + std::to_string(p.param.num) + "_" + std::to_string(p.param.den);
                         });

namespace {
class MovieSamples : public MovieOutputTest {};
}  // namespace

// Equal sample durations adding up to the frames exactly, the composition offsets of the
// reordered frames, and an edit that starts at the first frame's display (the delay the
// reordering makes) and lasts the frames; the sound starts with the first frame.
TEST_F(MovieSamples, EqualDurationsAndAnEditFromTheCompositionDelay) {
    const auto pictures = testFrames(32, 32, 10);
    const Sound tone = testTone(2, 48000, "s16le", 1.0);
    ASSERT_TRUE(writeMovie(32, 32, 25, 1, pictures, 25, &tone, 2).saved);
    const std::string file = readFile(kMovie);
    // The sound track comes first: its tables are skipped to reach the video's.
    const size_t moov = file.rfind("moov");
    ASSERT_NE(moov, std::string::npos);
    const size_t video = file.find("mhlrvide", moov);
    ASSERT_NE(video, std::string::npos);
    const std::string videoPart = file.substr(file.rfind("trak", video));

    const auto stts = tableOf(videoPart, "stts");
    ASSERT_EQ(stts.size(), 1u);
    EXPECT_EQ(stts[0].first, 25u);
    const uint32_t frame = stts[0].second;
    const auto mdhd = videoPart.find("mdhd");
    ASSERT_NE(mdhd, std::string::npos);
    const uint32_t scale = be32(videoPart, mdhd + 16);
    EXPECT_EQ(scale, 25 * frame);
    EXPECT_GE(scale, 10000u);                           // finer than readers' one-unit guess
    EXPECT_EQ(be32(videoPart, mdhd + 20), 25 * frame);  // the media lasts the frames

    const auto ctts = tableOf(videoPart, "ctts");
    ASSERT_FALSE(ctts.empty());
    const uint32_t delay = ctts[0].second;  // the first (key) frame is displayed first
    EXPECT_GT(delay, 0u);
    for (const auto& [count, offset] : ctts) EXPECT_EQ(offset % frame, 0u);

    const auto elst = tableOf(videoPart, "elst");
    ASSERT_EQ(elst.size(), 1u);
    EXPECT_EQ(elst[0].second, delay);
    EXPECT_EQ(elst[0].first, 600u);  // 1 s in the movie's 600ths

    auto v = probeStream(kMovie, "v:0");
    auto a = probeStream(kMovie, "a:0");
    EXPECT_EQ(v["start_time"], "0.000000");
    EXPECT_EQ(a["start_time"], "0.000000");
    EXPECT_EQ(v["duration"], "1.000000");
    EXPECT_EQ(a["duration"], "1.000000");
    EXPECT_EQ(probeStream(kMovie, "format")["duration"], "1.000000");
    EXPECT_EQ(decodeSound(kMovie, "s16le").size(), tone.bytes.size());
}
