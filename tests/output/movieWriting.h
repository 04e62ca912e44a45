// Helpers of the movie output tests: generated frames and sound, a movie written
// through OutMovieQT, and what independent readers say about it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "output/OutMovieQT.h"
#include "tests/support/testSupport.h"

namespace movietest {

// Every test of a writer: a fresh directory, the toolbox started, the debug log on and
// the message box counted instead of shown.
class MovieOutputTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    vexatest::ScopedWorkDir dir;
    std::vector<std::string> boxes;
};

// count frames of w × h ARGB32 pixels from ffmpeg's testsrc2 pattern.
std::vector<uint8_t> testFrames(int w, int h, int count);

struct Sound {
    int channels = 0;  // as decoded
    int sampleRate = 0;
    int bytesPerSample = 0;
    bool isFloat = false;
    std::vector<uint8_t> bytes;  // interleaved, little-endian
};
// A sine tone per channel (different frequencies), seconds long, in an ffmpeg sample
// format such as "s16le", "u8", "f32le", "f64le", "s24le", "s32le".
Sound testTone(int channels, int sampleRate, const std::string& format, double seconds);

struct WriteResult {
    int prep = 0;
    std::vector<int> frameResults;
    bool saved = false;
};
// Writes frames (count of them, w × h) and the sound split evenly over the frames
// through one OutMovieQT; trackChannels is what the job loop passes to PrepMovie.
WriteResult writeMovie(int w, int h, int fpsNum, int fpsDen, const std::vector<uint8_t>& frames, int count,
                       const Sound* sound = nullptr, int trackChannels = 0,
                       const WriterSettings& settings = {});

// ffprobe's key=value lines of one stream ("a:0", "v:0") or of the format.
std::map<std::string, std::string> probeStream(const std::string& file, const std::string& which);
// One field per frame (such as "pict_type" or "key_frame") of the video.
std::vector<std::string> probeFrames(const std::string& file, const std::string& field);
// Exit status of ffprobe -v error on the file, and its complaints.
int probeErrors(const std::string& file, std::string* complaints);

// The file's pictures decoded to packed RGB24.
std::vector<uint8_t> decodeRgb(const std::string& file);
// The file's first sound stream decoded to the given raw format.
std::vector<uint8_t> decodeSound(const std::string& file, const std::string& format);

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace movietest
