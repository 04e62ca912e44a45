// Speed of the keyers on 1920 x 1080 and 3840 x 2160 green-screen frames with a
// soft-edged subject, in megapixels per second, on the calling thread alone and with
// key workers on all of the machine's cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Vexa_Toolbox.h"
#include "keying/KeyState.h"
#include "keying/KeyWorkers.h"
#include "keying/cleanPlateKey.h"
#include "keying/keyFrame.h"
#include "keying/simpleKey.h"

namespace {

uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The plate of 1920 x 1080, scaled to other sizes.
struct Plates {
    int width, height;
    std::vector<uint8_t> fg, bg, overlay;
    Plates(int w, int h)
        : width(w), height(h), fg(size_t(w) * h * 4), bg(size_t(w) * h * 4), overlay(size_t(w) * h * 4) {
        const double sx = 1920.0 / w, sy = 1080.0 / h;
        uint32_t seed = 12345;
        auto noise = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 24) % 13) - 6;
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double X = x * sx, Y = y * sy;
                uint8_t* f = &fg[(static_cast<size_t>(y) * width + x) * 4];
                // Unevenly lit screen: brighter in the middle, darker toward the corners.
                const double light = 1.0 - 0.25 * (std::abs(X - 960.0) / 1920 + std::abs(Y - 540.0) / 1080);
                const double sr = 40 * light + noise(), sg = 185 * light + noise(), sb = 60 * light + noise();
                // A skin-coloured ellipse with a 6-pixel soft edge and some texture.
                const double dx = (X - 960.0) / 330.0, dy = (Y - 600.0) / 430.0;
                const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * 330.0 / (6.0 * sx);
                const double cover = edge <= 0 ? 0.0 : (edge >= 1 ? 1.0 : edge);
                const double tr = 215 + 20 * std::sin(X * 0.05) + noise();
                const double tg = 160 + 15 * std::sin(Y * 0.07) + noise();
                const double tb = 130 + noise();
                f[0] = 255;
                f[1] = clampByte(cover * tr + (1 - cover) * sr);
                f[2] = clampByte(cover * tg + (1 - cover) * sg);
                f[3] = clampByte(cover * tb + (1 - cover) * sb);
                uint8_t* b = &bg[(static_cast<size_t>(y) * width + x) * 4];
                b[0] = 255;
                b[1] = static_cast<uint8_t>(x * 255 / width);
                b[2] = static_cast<uint8_t>(y * 255 / height);
                b[3] = static_cast<uint8_t>((x + y) & 0xFF);
                uint8_t* o = &overlay[(static_cast<size_t>(y) * width + x) * 4];
                o[0] = static_cast<uint8_t>((x / 8 + y / 8) & 0xFF);
                o[1] = 250;
                o[2] = 240;
                o[3] = 10;
            }
        }
    }
};

const Plates& plates(int w, int h) {
    static std::map<int, std::unique_ptr<Plates>> made;
    std::unique_ptr<Plates>& p = made[w];
    if (!p) p = std::make_unique<Plates>(w, h);
    return *p;
}

// Settings that give a clean key of the plate above: screen error 1.4 per pixel (sum of
// the three channels), no subject pixel off by more than 30 with keyTolerance 120 (at the
// neutral 100, 1.8 % of the slightly green skin is partly keyed).
KeySettings defaultSettings() {
    KeySettings s{};
    s.analysisInterval = 10;
    s.keyColorLevel = 100;
    s.screenClearLevel = 25;
    s.darkThreshold = 15;
    s.keyTolerance = 120;
    s.alphaBias = 100;
    s.spillLevel = 50;
    s.fgBrightness = s.fgContrast = s.fgColorShift = 100;
    s.bgBrightness = s.bgContrast = s.bgColorShift = 100;
    return s;
}

// Arguments: width, height, lanes (1 = the calling thread alone, 0 = all cores).
struct Run {
    const Plates& p;
    std::unique_ptr<KeyWorkers> workers;
    explicit Run(benchmark::State& state)
        : p(plates(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
        if (state.range(2) != 1) workers = std::make_unique<KeyWorkers>(static_cast<int>(state.range(2)));
    }
};

void reportRate(benchmark::State& state, const Plates& p) {
    state.counters["MP/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * p.width * p.height / 1e6, benchmark::Counter::kIsRate);
}

void BM_simpleKey(benchmark::State& state) {
    Run run(state);
    const Plates& p = run.p;
    std::vector<uint8_t> work(p.fg.size());
    const KeySettings s = defaultSettings();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), p.fg.data(), work.size());
        state.ResumeTiming();
        simpleKey(work.data(), p.bg.data(), p.width, p.height, s);
        benchmark::DoNotOptimize(work.data());
    }
    reportRate(state, p);
}

void BM_blendOverlay(benchmark::State& state) {
    Run run(state);
    const Plates& p = run.p;
    std::vector<uint8_t> work(p.fg);
    for (auto _ : state) {
        blendOverlay(work.data(), p.overlay.data(), p.width, p.height);
        benchmark::DoNotOptimize(work.data());
    }
    reportRate(state, p);
}

void BM_analyseFrame(benchmark::State& state) {
    Run run(state);
    const Plates& p = run.p;
    KeyState& k = keyState();
    k.fgPixels = p.fg.data();
    k.width = p.width;
    k.height = p.height;
    k.bytesPerPixel = 4;
    k.blueScreen = 0;
    for (auto _ : state) {
        analyseFrame(k);
        benchmark::DoNotOptimize(k.keyColorG);
    }
    reportRate(state, p);
}

// The keyer alone: frame 1 analysed once through the dispatch, then advancedKey per
// iteration on a fresh copy of the plate.
void runAdvanced(benchmark::State& state, const KeySettings& s) {
    Run run(state);
    const Plates& p = run.p;
    std::vector<uint8_t> work(p.fg);
    keyFrame(work.data(), p.bg.data(), p.width, p.height, s, 1);
    KeyState& k = keyState();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), p.fg.data(), work.size());
        k.fgPixels = k.outPixels = work.data();
        state.ResumeTiming();
        advancedKey(k);
        benchmark::DoNotOptimize(work.data());
    }
    reportRate(state, p);
}

void BM_advancedKey_default(benchmark::State& state) { runAdvanced(state, defaultSettings()); }

void BM_advancedKey_fineAlpha(benchmark::State& state) {
    KeySettings s = defaultSettings();
    s.fineAlpha = 1;
    runAdvanced(state, s);
}

void BM_advancedKey_showMatte(benchmark::State& state) {
    KeySettings s = defaultSettings();
    s.showMatte = 1;
    runAdvanced(state, s);
}

// The clean-plate keyer in its steady state: frame numbers counting up, so that the
// plate is measured every analysisInterval frames and the frame before is steadied
// against, as in a job.
void BM_cleanPlateKey(benchmark::State& state) {
    Run run(state);
    const Plates& p = run.p;
    std::vector<uint8_t> work(p.fg.size());
    const KeySettings s = defaultSettings();
    int64_t frame = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), p.fg.data(), work.size());
        state.ResumeTiming();
        cleanPlateKey(work.data(), p.bg.data(), p.width, p.height, s, frame++);
        benchmark::DoNotOptimize(work.data());
    }
    reportRate(state, p);
}

// The same over a blue screen: the plate with its green and blue swapped.
void BM_cleanPlateKey_blue(benchmark::State& state) {
    Run run(state);
    const Plates& p = run.p;
    std::vector<uint8_t> blue(p.fg);
    for (size_t i = 0; i < blue.size(); i += 4) std::swap(blue[i + 2], blue[i + 3]);
    std::vector<uint8_t> work(blue.size());
    KeySettings s = defaultSettings();
    s.blueScreen = 1;
    int64_t frame = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), blue.data(), work.size());
        state.ResumeTiming();
        cleanPlateKey(work.data(), p.bg.data(), p.width, p.height, s, frame++);
        benchmark::DoNotOptimize(work.data());
    }
    reportRate(state, p);
}

void sizesAndLanes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "lanes"});
    for (int lanes : {1, 0})
        for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) b->Args({w, h, lanes});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_simpleKey)->Apply(sizesAndLanes);
BENCHMARK(BM_blendOverlay)->Apply(sizesAndLanes);
BENCHMARK(BM_analyseFrame)->Apply(sizesAndLanes);
BENCHMARK(BM_advancedKey_default)->Apply(sizesAndLanes);
BENCHMARK(BM_advancedKey_fineAlpha)->Apply(sizesAndLanes);
BENCHMARK(BM_advancedKey_showMatte)->Apply(sizesAndLanes);
BENCHMARK(BM_cleanPlateKey)->Apply(sizesAndLanes);
BENCHMARK(BM_cleanPlateKey_blue)->Apply(sizesAndLanes);

BENCHMARK_MAIN();
