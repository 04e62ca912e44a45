// Frames of an odd width or height: written as 4:4:4 H.264 at exactly their size, read
// back by ffprobe, ffmpeg and GStreamer; even sizes stay 4:2:0. The movie's pictures
// do not depend on how many threads converted the frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vexa_Toolbox.h"
#include "platform/quicktime/ParallelConverter.h"
#include "tests/job/jobTestSupport.h"
#include "tests/output/movieWriting.h"

using namespace movietest;
using namespace vexatest;

namespace {

class OddFrameSizes : public MovieOutputTest {
protected:
    void TearDown() override {
        qt::testing::setConversionThreads(0);
        MovieOutputTest::TearDown();
    }
};

std::string sizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// testsrc2 makes even sizes only: a larger picture cut down to w × h.
std::vector<uint8_t> framesOfSize(int w, int h, int count) {
    ffmpeg("-f lavfi -i testsrc2=size=" + sizeText(w + 1, h + 1) + ":rate=25 -vf crop=" + std::to_string(w) +
           ":" + std::to_string(h) + ":0:0:exact=1 -frames:v " + std::to_string(count) +
           " -pix_fmt argb -f rawvideo frames.argb");
    const std::string bytes = readFile("frames.argb");
    return {bytes.begin(), bytes.end()};
}

struct SizeCase {
    int w, h;
    const char* pixFmt;
    const char* profile;
    double minPsnr;  // a 7 x 5 picture is all detail and block edge: a little less
};

TEST_F(OddFrameSizes, MoviesKeepTheirSizeAndPictures) {
    const SizeCase cases[] = {{7, 5, "yuv444p", "High 4:4:4 Predictive", 33.0},
                              {641, 361, "yuv444p", "High 4:4:4 Predictive", 40.0},
                              {642, 361, "yuv444p", "High 4:4:4 Predictive", 40.0},
                              {642, 362, "yuv420p", "High", 40.0}};
    const int n = 8;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(sizeText(c.w, c.h));
        const auto frames = framesOfSize(c.w, c.h, n);
        ASSERT_EQ(frames.size(), size_t(c.w) * c.h * 4 * n);
        const WriteResult r = writeMovie(c.w, c.h, 25, 1, frames, n);
        ASSERT_EQ(r.prep, 0);
        ASSERT_TRUE(r.saved);
        for (int result : r.frameResults) EXPECT_EQ(result, 0);

        auto v = probeStream("temp_kpf_comp.mov", "v:0");
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["width"], std::to_string(c.w));
        EXPECT_EQ(v["height"], std::to_string(c.h));
        EXPECT_EQ(v["pix_fmt"], c.pixFmt);
        EXPECT_EQ(v["profile"], c.profile);
        EXPECT_EQ(v["nb_read_frames"], std::to_string(n));
        EXPECT_EQ(v["color_space"], "bt709");
        EXPECT_EQ(v["color_transfer"], "bt709");
        EXPECT_EQ(v["color_primaries"], "bt709");
        EXPECT_EQ(v["color_range"], "tv");
        std::string complaints;
        EXPECT_EQ(probeErrors("temp_kpf_comp.mov", &complaints), 0);
        EXPECT_EQ(complaints, "");
        const std::string file = readFile("temp_kpf_comp.mov");
        const std::string colr(
            "\x00\x00\x00\x12"
            "colrnclc\x00\x01\x00\x01\x00\x01",
            18);
        EXPECT_NE(file.find(colr), std::string::npos);

        // The frames written, converted by ffmpeg the way the writer converts them, against
        // the pictures decoded from the movie. 4:2:0 chroma is sited at the centre of its
        // 2 x 2 pixels and box-filtered: swscale's area filter at that position.
        const std::string chroma = std::string(c.pixFmt) == "yuv420p"
                                       ? "accurate_rnd+area:out_h_chr_pos=128:out_v_chr_pos=128"
                                       : "accurate_rnd+bilinear";
        ffmpeg("-f rawvideo -pix_fmt argb -s " + sizeText(c.w, c.h) +
               " -i frames.argb -vf scale=out_color_matrix=bt709:out_range=tv:flags=" + chroma +
               ",format=" + c.pixFmt + " -f rawvideo written.yuv");
        ffmpeg("-i temp_kpf_comp.mov -f rawvideo -pix_fmt " + std::string(c.pixFmt) + " decoded.yuv");
        const std::string written = readFile("written.yuv"), decoded = readFile("decoded.yuv");
        ASSERT_EQ(decoded.size(), written.size());
        EXPECT_GE(movietest::psnr({written.begin(), written.end()}, {decoded.begin(), decoded.end()}),
                  c.minPsnr);

        const std::string gst =
            capture("gst-discoverer-1.0 file://" + dir.file("temp_kpf_comp.mov") + " 2>&1");
        EXPECT_NE(gst.find("Done discovering"), std::string::npos) << gst;
        EXPECT_EQ(gst.find("rror"), std::string::npos) << gst;
        EXPECT_NE(gst.find("Width: " + std::to_string(c.w)), std::string::npos) << gst;
        EXPECT_NE(gst.find("Height: " + std::to_string(c.h)), std::string::npos) << gst;
        const std::string info = capture(
            "mediainfo --Inform='Video;%Format%|%Width%|%Height%|%ChromaSubsampling%' temp_kpf_comp.mov");
        EXPECT_EQ(info, "AVC|" + std::to_string(c.w) + "|" + std::to_string(c.h) + "|" +
                            (std::string(c.pixFmt) == "yuv444p" ? "4:4:4" : "4:2:0") + "\n");
    }
}

// The encoder is deterministic, so equal decoded pictures mean equal converted frames.
TEST_F(OddFrameSizes, ThreadedConversionGivesTheSameMovie) {
    for (const auto& [w, h] : {std::pair{642, 362}, std::pair{641, 361}}) {
        SCOPED_TRACE(sizeText(w, h));
        const auto frames = framesOfSize(w, h, 6);
        std::vector<std::string> hashes;
        for (int threads : {1, 4}) {
            qt::testing::setConversionThreads(threads);
            ASSERT_TRUE(writeMovie(w, h, 25, 1, frames, 6).saved);
            hashes.push_back(capture("ffmpeg -v error -i temp_kpf_comp.mov -f framemd5 - | grep -v '^#'"));
        }
        EXPECT_FALSE(hashes[0].empty());
        EXPECT_EQ(hashes[0], hashes[1]);
    }
}

// A whole job keeps an odd foreground size: a movie keyed with the advanced key, and a
// still smaller than the 8-pixel placement minimum.
TEST_F(OddFrameSizes, JobsOnOddSizedForegroundsWriteTheirMovie) {
    struct JobCase {
        const char* file;
        int w, h;
        const char* frames;
    };
    const JobCase cases[] = {{"fg.mkv", 641, 361, "5"}, {"fg.png", 7, 5, "1"}};
    ffmpeg("-f lavfi -i color=c=0xC83C50:s=64x48 -frames:v 1 bg.png");
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.file);
        ffmpeg("-f lavfi -i color=c=0x20C040:s=" + sizeText(c.w + 1, c.h + 1) +
               ":r=25 -vf crop=" + std::to_string(c.w) + ":" + std::to_string(c.h) +
               ":0:0:exact=1 -frames:v " + c.frames + " -pix_fmt yuv444p " +
               (std::string(c.file) == "fg.png" ? "-pix_fmt rgb24 " : "-c:v ffv1 ") + c.file);
        const std::string fg = dir.file(c.file), bg = dir.file("bg.png");
        const CompositeJob job = jobFor(fg, bg);
        const KeySettings settings = neutralSettings();
        ASSERT_STREQ(Trevallo(&job, &settings), "temp_kpf_comp.mov");
        EXPECT_EQ(vexatest::probeStream("temp_kpf_comp.mov", "v:0", "width"), std::to_string(c.w));
        EXPECT_EQ(vexatest::probeStream("temp_kpf_comp.mov", "v:0", "height"), std::to_string(c.h));
        EXPECT_EQ(vexatest::probeStream("temp_kpf_comp.mov", "v:0", "nb_read_frames", true), c.frames);
        EXPECT_TRUE(boxes.empty());
        // The green screen is keyed out: the background's red shows.
        const auto pictures = vexatest::decodePictures("temp_kpf_comp.mov");
        ASSERT_FALSE(pictures.empty());
        EXPECT_NEAR(pictures[0].mean(0), 200, 12);
    }
}

}  // namespace
