// Movie output test helpers.
#include "tests/output/movieWriting.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <memory>
#include <sstream>

#include "output/OutMovieQT.h"
#include "platform/quicktime/QTML.h"
#include "platform/win32/MessageBox.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace movietest {

// The hook answers IDOK at once, so a message box can't stall a test. It captures this, so it must
// not outlive the fixture: TearDown replaces it with an empty one.
void MovieOutputTest::SetUp() {
    win32::setMessageBoxHook([this](const std::string& text, const std::string& caption) {
        boxes.push_back(caption + "|" + text);
        return IDOK;
    });
    setDebugSwitch(true);
    // QTML starts before the movie toolbox, and TearDown unwinds them in reverse order.
    ASSERT_EQ(InitializeQTML(0), 0);
    ASSERT_EQ(EnterMovies(), 0);
}

void MovieOutputTest::TearDown() {
    // The toolbox is left as the test found it, stopped, whatever its writers did.
    while (qt::testing::movieStarts() > 0) ExitMovies();
    while (qt::testing::qtmlStarts() > 0) TerminateQTML();
    // Done here because dir, a member, is destroyed only after TearDown has run.
    closeDebugFile();
    setDebugSwitch(false);
    win32::setMessageBoxHook({});
}

// Returns the pictures back to back with no row padding, w * h * 4 bytes each: ten of 32 x 32 make
// 40960 bytes.
std::vector<uint8_t> testFrames(int w, int h, int count) {
    ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
           ":rate=25 -frames:v " + std::to_string(count) + " -pix_fmt argb -f rawvideo frames.argb");
    std::string bytes = readFile("frames.argb");
    return {bytes.begin(), bytes.end()};
}

// Channel c sounds at 220 * (c + 1) Hz, so stereo gets 220 and 440 and swapped channels can be
// told apart.
Sound testTone(int channels, int sampleRate, const std::string& format, double seconds) {
    std::string inputs, merge;
    for (int c = 0; c < channels; ++c) {
        inputs += " -f lavfi -i sine=frequency=" + std::to_string(220 * (c + 1)) +
                  ":sample_rate=" + std::to_string(sampleRate) + ":duration=" + std::to_string(seconds);
        merge += "[" + std::to_string(c) + ":a]";
    }
    // For two channels this gives "[0:a][1:a]amerge=inputs=2"; a single input needs no merging.
    const std::string filter =
        channels > 1 ? " -filter_complex \"" + merge + "amerge=inputs=" + std::to_string(channels) + "\""
                     : "";
    ffmpeg(inputs + filter + " -f " + format + " -ac " + std::to_string(channels) + " tone.raw");
    Sound s;
    s.channels = channels;
    s.sampleRate = sampleRate;
    // Bytes per sample and whether it is floating point. A format not listed here makes at() throw
    // std::out_of_range.
    const std::map<std::string, std::pair<int, bool>> widths = {{"u8", {1, false}},    {"s16le", {2, false}},
                                                                {"s24le", {3, false}}, {"s32le", {4, false}},
                                                                {"f32le", {4, true}},  {"f64le", {8, true}}};
    s.bytesPerSample = widths.at(format).first;
    s.isFloat = widths.at(format).second;
    const std::string bytes = readFile("tone.raw");
    s.bytes.assign(bytes.begin(), bytes.end());
    return s;
}

// A failed PrepMovie doesn't stop the run: its code goes into prep and the frames are still
// offered, so callers check prep, frameResults and saved themselves.
WriteResult writeMovie(int w, int h, int fpsNum, int fpsDen, const std::vector<uint8_t>& frames, int count,
                       const Sound* sound, int trackChannels, const WriterSettings& settings) {
    WriteResult r;
    // Every writer's teardown stops the toolbox, as a job's does.
    if (!qtMoviesStarted()) {
        InitializeQTML(0);
        EnterMovies();
    }
    auto writer = std::make_unique<OutMovieQT>(w, h, fpsNum, fpsDen, settings);
    if (sound)
        r.prep = writer->PrepMovie(trackChannels, sound->sampleRate, sound->bytesPerSample, sound->isFloat);
    else
        r.prep = writer->PrepMovie(0, 0, 0, false);

    // The frame only borrows picture's memory through data[0]. It holds no buffer reference of its
    // own, so av_frame_free leaves the pixels to the vector.
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::vector<uint8_t> picture(size_t(w) * h * 4);
    const size_t frameSize = sound ? size_t(sound->channels) * sound->bytesPerSample : 1;
    const size_t soundFrames = sound ? sound->bytes.size() / frameSize : 0;
    std::vector<uint8_t> chunk;
    for (int i = 0; i < count; ++i) {
        const size_t frameBytes = size_t(w) * h * 4;
        // Pictures repeat when count exceeds those supplied: with ten, frame 12 takes picture 2.
        // frames must hold at least one picture and only whole ones, or the modulo divides by zero
        // or the copy runs past the end.
        std::copy_n(frames.begin() + (i * frameBytes) % frames.size(), frameBytes, picture.begin());
        frame->data[0] = picture.data();
        frame->linesize[0] = 4 * w;
        unsigned n = 0;
        if (sound) {
            // Each chunk starts where the previous one ended, so rounding loses no samples: 10
            // over 3 frames split as 3, 3 and 4.
            const size_t from = soundFrames * i / count, to = soundFrames * (i + 1) / count;
            chunk.assign(sound->bytes.begin() + from * frameSize, sound->bytes.begin() + to * frameSize);
            n = unsigned(chunk.size());
        }
        r.frameResults.push_back(writer->WriteAFrame(
            frame.get(), chunk.data(), n, sound ? sound->channels : 0, sound ? sound->bytesPerSample : 0));
        // The failing result stays last in the list, so the count passed to SaveAndCleanup
        // includes that frame.
        if (r.frameResults.back() != 0) break;
    }
    r.saved = writer->SaveAndCleanup(int64_t(r.frameResults.size()));
    return r;
}

std::map<std::string, std::string> probeStream(const std::string& file, const std::string& which) {
    const std::string what =
        which == "format" ? "-show_format" : "-select_streams " + which + " -show_streams";
    const std::string out =
        capture("ffprobe -v error -count_frames " + what + " -of default=noprint_wrappers=1 " + file);
    std::map<std::string, std::string> fields;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Splits at the first '=', so values may contain more of them. When a key repeats, its
        // first value is kept.
        if (eq != std::string::npos && !fields.count(line.substr(0, eq)))
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

std::vector<std::string> probeFrames(const std::string& file, const std::string& field) {
    const std::string out =
        capture("ffprobe -v error -select_streams v:0 -show_frames -show_entries frame=" + field +
                " -of csv=p=0 " + file);
    std::vector<std::string> values;
    std::istringstream in(out);
    std::string line;
    // Keeps only the text before the first comma, dropping anything ffprobe appends to the row.
    while (std::getline(in, line))
        if (!line.empty()) values.push_back(line.substr(0, line.find(',')));
    return values;
}

// Runs ffprobe twice: first for its stderr alone, as 2>&1 comes before stdout is discarded, then
// for the exit status.
int probeErrors(const std::string& file, std::string* complaints) {
    *complaints = capture("ffprobe -v error -show_streams -show_format " + file + " 2>&1 >/dev/null");
    return run("ffprobe -v error " + file + " >/dev/null 2>&1");
}

std::vector<uint8_t> decodeRgb(const std::string& file) {
    ffmpeg("-i " + file + " -f rawvideo -pix_fmt rgb24 decoded.rgb");
    const std::string bytes = readFile("decoded.rgb");
    return {bytes.begin(), bytes.end()};
}

// format serves as ffmpeg's raw output format, so the result has no header and its size compares
// directly with Sound::bytes.
std::vector<uint8_t> decodeSound(const std::string& file, const std::string& format) {
    ffmpeg("-i " + file + " -map 0:a:0 -f " + format + " decoded.raw");
    const std::string bytes = readFile("decoded.raw");
    return {bytes.begin(), bytes.end()};
}

// In decibels against a peak of 255: a difference of 1 in every byte gives about 48.1. Identical
// data gives 99 instead of infinity; empty or unequally sized data gives 0, which fails any
// minimum above it.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace movietest
