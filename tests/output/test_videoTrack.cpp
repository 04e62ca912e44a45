// The video track of written movies, as ffprobe, GStreamer and MediaInfo read it.
#include <gtest/gtest.h>

#include "tests/output/movieWriting.h"

using namespace movietest;
using namespace vexatest;

namespace {
// Writes movies from known frames and judges them by what independent programs read back from
// temp_kpf_comp.mov. Each test first requires the save to succeed, then compares stream
// properties, frame types, decoded pixels or raw atoms with the values expected. Sizes are
// asserted before decoded data is indexed, so a short result ends the test instead of being read
// past its end.
class VideoTrack : public MovieOutputTest {};

struct RateCase {
    int fpsNum, fpsDen, frames;
    const char* frameRate;  // ffprobe's r_frame_rate
    const char* timeBase;   // the media's: the writer's time scale doubled up to 10000 or more
};
}  // namespace

TEST_F(VideoTrack, FrameRatesFollowTheTimeScaleRule) {
    // For 25/1 the writer's scale is 250, doubled six times: 500, 1000, 2000, 4000, 8000, 16000.
    // The 30000 of 30000/1001 is already above 10000 and stays.
    const RateCase cases[] = {{25, 1, 40, "25/1", "1/16000"},
                              {24, 1, 8, "24/1", "1/15360"},
                              {30000, 1001, 8, "30000/1001", "1/30000"},
                              {2, 3, 4, "2/3", "1/10240"}};
    const auto frames = testFrames(96, 64, 40);
    for (const RateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fpsNum) + "/" + std::to_string(c.fpsDen));
        const WriteResult r = writeMovie(96, 64, c.fpsNum, c.fpsDen, frames, c.frames);
        ASSERT_EQ(r.prep, 0);
        ASSERT_TRUE(r.saved);
        auto v = probeStream("temp_kpf_comp.mov", "v:0");
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["codec_tag_string"], "avc1");
        EXPECT_EQ(v["width"], "96");
        EXPECT_EQ(v["height"], "64");
        // nb_read_frames counts the frames actually decoded, nb_frames is what the container
        // states; both must agree with the frames written.
        EXPECT_EQ(v["nb_read_frames"], std::to_string(c.frames));
        EXPECT_EQ(v["nb_frames"], std::to_string(c.frames));
        EXPECT_EQ(v["r_frame_rate"], c.frameRate);
        EXPECT_EQ(v["time_base"], c.timeBase);
        std::string complaints;
        EXPECT_EQ(probeErrors("temp_kpf_comp.mov", &complaints), 0);
        EXPECT_EQ(complaints, "");
    }
}

TEST_F(VideoTrack, KeyFramesAtMostThirtyApartAndBFramesPresent) {
    const auto frames = testFrames(96, 64, 75);
    ASSERT_TRUE(writeMovie(96, 64, 25, 1, frames, 75).saved);
    const auto types = probeFrames("temp_kpf_comp.mov", "pict_type");
    const auto keys = probeFrames("temp_kpf_comp.mov", "key_frame");
    ASSERT_EQ(types.size(), 75u);
    ASSERT_EQ(keys.size(), 75u);
    EXPECT_EQ(keys[0], "1");
    int lastKey = 0, bFrames = 0;
    for (int i = 0; i < 75; ++i) {
        if (keys[i] == "1") {
            EXPECT_LE(i - lastKey, 30) << "frame " << i;
            lastKey = i;
        }
        bFrames += types[i] == "B";
    }
    // The loop only measures gaps that end in a key frame. With a single key frame at 0 it would
    // pass, and this check of the tail would fail with 75 - 0. Keys at 0, 30 and 60 leave a tail
    // of 15.
    EXPECT_LE(75 - lastKey, 30);
    EXPECT_GT(bFrames, 0);
    // The first picture shows at time 0 although B-frames delay the decode order.
    const std::string firstTime = capture(
        "ffprobe -v error -select_streams v:0 -show_frames -read_intervals %+#1 -show_entries "
        "frame=pts_time -of csv=p=0 temp_kpf_comp.mov");
    // ffprobe may follow the time with a comma or a newline, so the text is cut at whichever comes
    // first.
    EXPECT_EQ(firstTime.substr(0, firstTime.find_first_of(",\n")), "0.000000");
    auto format = probeStream("temp_kpf_comp.mov", "format");
    // 75 frames at 25 per second.
    EXPECT_EQ(format["duration"], "3.000000");
}

TEST_F(VideoTrack, DecodedPicturesMatchTheFramesWritten) {
    const int w = 320, h = 240, n = 12;
    const auto frames = testFrames(w, h, n);
    ASSERT_TRUE(writeMovie(w, h, 25, 1, frames, n).saved);
    // 4:2:0 itself loses colour detail, so the encoder is judged in 4:2:0: the frames
    // written, converted by ffmpeg as the writer converts them (chroma sited at the centre
    // of its 2 x 2 pixels and box-filtered: swscale's area filter at that position),
    // against the pictures decoded from the movie.
    ffmpeg(
        "-f rawvideo -pix_fmt argb -s 320x240 -i frames.argb -vf "
        "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+area:out_h_chr_pos=128:out_v_chr_pos=128,"
        "format=yuv420p -f rawvideo written.yuv");
    ffmpeg("-i temp_kpf_comp.mov -f rawvideo -pix_fmt yuv420p decoded.yuv");
    const std::string written = readFile("written.yuv"), decoded = readFile("decoded.yuv");
    // A 4:2:0 picture has one luma byte per pixel and two chroma planes of a quarter the size: 320
    // * 240 * 3 / 2 = 115200 bytes, times 12 pictures.
    ASSERT_EQ(decoded.size(), size_t(w) * h * 3 / 2 * n);
    EXPECT_GE(psnr({written.begin(), written.end()}, {decoded.begin(), decoded.end()}), 40.0);

    auto v = probeStream("temp_kpf_comp.mov", "v:0");
    // The tags must name the matrix and range used for the conversion, or players would show other
    // colours than those written.
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["chroma_location"], "center");  // where the conversion put the chroma
}

TEST_F(VideoTrack, FlatPatchesComeBackWithinThreeLevels) {
    // Four quadrants of known colours, each 32 × 32 pixels.
    const int w = 64, h = 64, n = 3;
    const uint8_t colours[4][3] = {{200, 30, 60}, {20, 180, 90}, {40, 60, 220}, {128, 128, 128}};
    std::vector<uint8_t> frames(size_t(w) * h * 4 * n);
    for (int f = 0; f < n; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &frames[((size_t(f) * h + y) * w + x) * 4];
                // Integer division picks the quadrant: x = 40, y = 10 gives 0 * 2 + 1, the second
                // colour.
                const uint8_t* c = colours[(y / 32) * 2 + x / 32];
                // Alpha comes first in the written frames, then red, green and blue. The decoded
                // pictures have no alpha, hence 3 bytes a pixel there.
                p[0] = 255;
                p[1] = c[0];
                p[2] = c[1];
                p[3] = c[2];
            }
    ASSERT_TRUE(writeMovie(w, h, 25, 1, frames, n).saved);
    const auto decoded = decodeRgb("temp_kpf_comp.mov");
    ASSERT_EQ(decoded.size(), size_t(w) * h * 3 * n);
    for (int f = 0; f < n; ++f)
        for (int q = 0; q < 4; ++q) {
            // Samples the middle of each patch, for patch 3 the pixel (48, 48), 16 pixels from the
            // borders where subsampled chroma mixes neighbouring colours.
            const int x = (q % 2) * 32 + 16, y = (q / 2) * 32 + 16;
            const uint8_t* p = &decoded[((size_t(f) * h + y) * w + x) * 3];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(p[c]), int(colours[q][c]), 3)
                    << "frame " << f << " patch " << q << " channel " << c;
        }
}

TEST_F(VideoTrack, IndependentReadersAcceptTheMovieAndItsGamma) {
    const auto frames = testFrames(96, 64, 10);
    ASSERT_TRUE(writeMovie(96, 64, 25, 1, frames, 10).saved);
    const std::string gst = capture("gst-discoverer-1.0 file://" + dir.file("temp_kpf_comp.mov") + " 2>&1");
    EXPECT_NE(gst.find("Done discovering"), std::string::npos) << gst;
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_EQ(gst.find("rror"), std::string::npos) << gst;
    EXPECT_NE(gst.find("H.264"), std::string::npos) << gst;
    EXPECT_NE(gst.find("Width: 96"), std::string::npos) << gst;

    const std::string info = capture(
        "mediainfo --Inform='Video;%Format%|%Width%|%Height%|%FrameCount%|%colour_primaries%' "
        "temp_kpf_comp.mov");
    EXPECT_EQ(info, "AVC|96|64|10|BT.709\n");
    const std::string general = capture("mediainfo --Inform='General;%Format%' temp_kpf_comp.mov");
    EXPECT_EQ(general, "MPEG-4\n");

    // The gamma level 3.0 travels in the avc1 sample entry as a 'gama' atom.
    const std::string file = readFile("temp_kpf_comp.mov");
    // The length is given because the bytes begin with zeros, at which a plain C string would end.
    // 12 is the atom's own size, and 00 03 00 00 is 3.0 in 16.16 fixed point.
    const std::string gama("\x00\x00\x00\x0cgama\x00\x03\x00\x00", 12);
    EXPECT_NE(file.find(gama), std::string::npos);
    // The literal is split after \x12 because the c of colr is a hex digit and would be taken into
    // the escape. The size is 4 + 4 + 4 + 3 * 2 = 18 bytes.
    const std::string colr(
        "\x00\x00\x00\x12"
        "colrnclc\x00\x01\x00\x01\x00\x01",
        18);
    EXPECT_NE(file.find(colr), std::string::npos);
    // The first four bytes are the atom's size, so the comparison starts at its type. The brand is
    // padded with spaces to four characters.
    EXPECT_EQ(file.substr(4, 8), "ftypqt  ");
}
