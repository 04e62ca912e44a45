// Decoding speed of a 1080p H.264 movie through myMovie::getNextFrame (decode, then the
// conversion to ARGB at its own size, or fill and bicubic scale into 1280 x 720), beside
// the ffmpeg command decoding the same file to nothing. The conversion runs on one
// thread (threads:1) and on the threads the cores give (threads:0), in the same run.
// The movie is made under /tmp on the first run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "input/myMovie.h"
#include "input/parallelScale.h"

namespace {

constexpr int kFrames = 250;
const char* const kMovie = "/tmp/vexa_bench_1080p_h264.mp4";

bool ensureMovie() {
    if (std::filesystem::exists(kMovie)) return true;
    const std::string command = std::string(
                                    "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                                    "testsrc2=size=1920x1080:rate=25 -frames:v ") +
                                std::to_string(kFrames) +
                                " -c:v libx264 -preset fast -bf 2 -pix_fmt yuv420p " + kMovie;
    return std::system(command.c_str()) == 0;
}

// Every picture of the movie into a working frame of the given size (0 x 0: native),
// with the given scaler threads (0: from the cores).
void BM_GetNextFrame(benchmark::State& state) {
    if (!ensureMovie()) {
        state.SkipWithError("cannot make the benchmark movie");
        return;
    }
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    input::testing::setScaleThreads(static_cast<int>(state.range(2)));
    int64_t frames = 0;
    for (auto _ : state) {
        myMovie movie;
        if (movie.openMovie(kMovie, w, h, "fg") != 0) {
            state.SkipWithError("open failed");
            return;
        }
        while (movie.getNextFrame(0, 0, 0, defaultFillColor) == 0) ++frames;
        benchmark::DoNotOptimize(movie.rgbBuffer[0]);
    }
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    input::testing::setScaleThreads(0);
}
BENCHMARK(BM_GetNextFrame)
    ->ArgNames({"w", "h", "threads"})
    ->Args({0, 0, 1})
    ->Args({0, 0, 0})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same file through `ffmpeg -i FILE -f null -` (decode only, same threads).
void BM_FfmpegNullDecode(benchmark::State& state) {
    if (!ensureMovie()) {
        state.SkipWithError("cannot make the benchmark movie");
        return;
    }
    const std::string command = std::string("ffmpeg -nostdin -loglevel error -i ") + kMovie + " -f null -";
    int64_t frames = 0;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        frames += kFrames;
    }
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegNullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
