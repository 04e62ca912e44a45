// Encoding speed of the movie writer: 1080p ARGB32 frames through WriteAFrame into a
// finished movie, beside the ffmpeg command encoding the same raw frames with libx264
// at the same settings (preset veryfast, crf 18, 3 B-frames, key frames every 30). The
// colour conversion runs on one thread (threads:1) and on the threads the cores give
// (threads:0), in the same run; it is also measured alone, in megapixels per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "output/OutMovieQT.h"
#include "platform/quicktime/ParallelConverter.h"
#include "platform/quicktime/QTML.h"

namespace {
// The ffmpeg commands below spell out 1920x1080 as text, so a change here must be made there too,
// or the raw frames no longer match kFrameBytes.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kDistinctFrames = 24;  // cycled, to keep the raw file small
constexpr int kLoops = 4;            // frames per run: kDistinctFrames × kLoops
// 1920 x 1080 x 4 = 8,294,400 bytes; the 24 frames kept in memory take about 199 MB.
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

// The same raw frames twice: in memory for the movie writer and on disk for the ffmpeg command.
// Empty frames mean that the setup failed, which both users check first.
struct Workspace {
    std::filesystem::path dir;
    std::string rawFile;
    std::vector<uint8_t> frames;

    Workspace() {
        // The process id keeps runs at the same time out of each other's directory.
        dir = std::filesystem::temp_directory_path() / ("vexa_bench_encode_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        rawFile = (dir / "frames.argb").string();
        const std::string cmd =
            "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
            std::to_string(kDistinctFrames) + " -pix_fmt argb -f rawvideo " + rawFile;
        if (std::system(cmd.c_str()) != 0) return;
        std::ifstream in(rawFile, std::ios::binary);
        frames.resize(kFrameBytes * kDistinctFrames);
        in.read(reinterpret_cast<char*>(frames.data()), std::streamsize(frames.size()));
        // A short read sets the stream's fail state; a partial set is dropped so that it counts as
        // none.
        if (!in) frames.clear();
    }
    ~Workspace() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Workspace& workspace() {
    // Built on the first call, so a run filtered to the conversion alone never makes the frames;
    // destroyed at normal exit, which deletes the directory.
    static Workspace w;
    return w;
}

void BM_WriteAFrame1080p(benchmark::State& state) {
    Workspace& w = workspace();
    if (w.frames.empty()) {
        state.SkipWithError("no test frames (ffmpeg missing?)");
        return;
    }
    qt::testing::setConversionThreads(static_cast<int>(state.range(0)));
    const auto previous = std::filesystem::current_path();
    // The writer is given no path, so relative names resolve inside the workspace and go away with
    // it.
    std::filesystem::current_path(w.dir);
    // The frame only borrows its pixels: data[0] is pointed at working, which stays the owner and
    // must outlive the writer's calls.
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::vector<uint8_t> working(kFrameBytes);  // the job's working frame, overwritten per frame
    int64_t frames = 0;
    for (auto _ : state) {
        InitializeQTML(0);
        EnterMovies();
        OutMovieQT writer(kWidth, kHeight, 25, 1);
        writer.PrepMovie(0, 0, 0, false);
        int64_t n = 0;
        for (int loop = 0; loop < kLoops; ++loop)
            for (int i = 0; i < kDistinctFrames; ++i, ++n) {
                // This copy is inside the timed loop and counts toward the fps. i restarts at 0 on
                // each pass while n runs on to 96.
                std::memcpy(working.data(), w.frames.data() + kFrameBytes * i, kFrameBytes);
                frame->data[0] = working.data();
                if (writer.WriteAFrame(frame.get(), nullptr, 0, 0, 0) != 0)
                    state.SkipWithError("WriteAFrame failed");
            }
        if (!writer.SaveAndCleanup(n)) state.SkipWithError("SaveAndCleanup failed");
        frames += n;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    std::filesystem::current_path(previous);
    qt::testing::setConversionThreads(0);
}
// Wall time is needed because work on other threads would be missing from the main thread's CPU
// time. Three iterations make 3 x 96 = 288 frames.
BENCHMARK(BM_WriteAFrame1080p)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The colour conversion alone: ARGB32 frames of range(0) x range(1) into 4:2:0
// (range(2) 0), 4:2:0 with fitted luma (2) or 4:4:4 (1) on one thread (range(3) 1) or on
// the threads the writer takes for that size on this machine (0).
void BM_ConvertArgbToYuv(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const AVPixelFormat format = state.range(2) == 1 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    const argbyuv::Luma luma = state.range(2) == 2 ? argbyuv::Luma::Fitted : argbyuv::Luma::Own;
    const int threads = state.range(3) == 0 ? qt::detail::conversionThreadCount(w, h) : int(state.range(3));
    std::vector<uint8_t> argb(size_t(w) * h * 4);
    // A repeatable noise pattern. The shift binds before the xor: with a 64-bit size_t, i = 4096
    // gives low byte 216, xor 1 = 217.
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint8_t((i * 2654435761u) >> 13 ^ i / 4096);
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> picture(av_frame_alloc(),
                                                         [](AVFrame* f) { av_frame_free(&f); });
    picture->format = format;
    picture->width = w;
    picture->height = h;
    qt::detail::ParallelConverter converter;
    // av_frame_get_buffer sizes the planes from format, width and height, so these must be set
    // before it.
    if (av_frame_get_buffer(picture.get(), 0) < 0 || !converter.init(w, h, format, threads, luma)) {
        state.SkipWithError("no picture or converter");
        return;
    }
    for (auto _ : state) {
        if (converter.convert(argb.data(), w * 4, picture.get()) != h) state.SkipWithError("convert failed");
        // Makes the compiler assume the picture's memory is read, so the writes cannot be
        // optimised away.
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    // One 1920 x 1080 iteration counts as 2.0736 megapixels.
    state.counters["Mpixels"] =
        benchmark::Counter(double(w) * h * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
// The product gives six 1080p runs; the 2160p runs leave out 4:4:4.
BENCHMARK(BM_ConvertArgbToYuv)
    ->ArgNames({"w", "h", "layout", "threads"})
    ->ArgsProduct({{1920}, {1080}, {0, 2, 1}, {1, 0}})
    ->Args({3840, 2160, 0, 1})
    ->Args({3840, 2160, 2, 1})
    ->Args({3840, 2160, 0, 0})
    ->Args({3840, 2160, 2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FfmpegLibx264_1080p(benchmark::State& state) {
    Workspace& w = workspace();
    if (w.frames.empty()) {
        state.SkipWithError("no test frames (ffmpeg missing?)");
        return;
    }
    // -stream_loop counts the repeats after the first pass, so 3 gives four passes, the writer's
    // 96 frames.
    const std::string cmd =
        "ffmpeg -nostdin -y -loglevel error -stream_loop " + std::to_string(kLoops - 1) +
        " -f rawvideo -pix_fmt argb -s 1920x1080 -r 25 -i " + w.rawFile +
        " -vf scale=out_color_matrix=bt709:out_range=tv:flags=bilinear+accurate_rnd,format=yuv420p"
        " -c:v libx264 -preset veryfast -crf 18 -bf 3 -g 30"
        " -color_primaries bt709 -color_trc bt709 -colorspace bt709 -f mov " +
        (w.dir / "ffmpeg.mov").string();
    int64_t frames = 0;
    for (auto _ : state) {
        // The time includes starting the process and reading the raw file.
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        frames += int64_t(kDistinctFrames) * kLoops;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegLibx264_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
