// Speed of the keyers on a 1920 x 1080 green-screen frame with a soft-edged subject,
// in megapixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Vexa_Toolbox.h"
#include "keying/KeyState.h"
#include "keying/keyFrame.h"
#include "keying/simpleKey.h"

namespace {

constexpr int kW = 1920, kH = 1080;

uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct Plates {
    std::vector<uint8_t> fg, bg, overlay;
    Plates() : fg(kW * kH * 4), bg(kW * kH * 4), overlay(kW * kH * 4) {
        uint32_t seed = 12345;
        auto noise = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 24) % 13) - 6;
        };
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                uint8_t* f = &fg[(static_cast<size_t>(y) * kW + x) * 4];
                // Unevenly lit screen: brighter in the middle, darker toward the corners.
                const double light = 1.0 - 0.25 * (std::abs(x - kW / 2.0) / kW + std::abs(y - kH / 2.0) / kH);
                const double sr = 40 * light + noise(), sg = 185 * light + noise(), sb = 60 * light + noise();
                // A skin-coloured ellipse with a 6-pixel soft edge and some texture.
                const double dx = (x - 960.0) / 330.0, dy = (y - 600.0) / 430.0;
                const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * 330.0 / 6.0;
                const double cover = edge <= 0 ? 0.0 : (edge >= 1 ? 1.0 : edge);
                const double tr = 215 + 20 * std::sin(x * 0.05) + noise();
                const double tg = 160 + 15 * std::sin(y * 0.07) + noise();
                const double tb = 130 + noise();
                f[0] = 255;
                f[1] = clampByte(cover * tr + (1 - cover) * sr);
                f[2] = clampByte(cover * tg + (1 - cover) * sg);
                f[3] = clampByte(cover * tb + (1 - cover) * sb);
                uint8_t* b = &bg[(static_cast<size_t>(y) * kW + x) * 4];
                b[0] = 255;
                b[1] = static_cast<uint8_t>(x * 255 / kW);
                b[2] = static_cast<uint8_t>(y * 255 / kH);
                b[3] = static_cast<uint8_t>((x + y) & 0xFF);
                uint8_t* o = &overlay[(static_cast<size_t>(y) * kW + x) * 4];
                o[0] = static_cast<uint8_t>((x / 8 + y / 8) & 0xFF);
                o[1] = 250;
                o[2] = 240;
                o[3] = 10;
            }
        }
    }
};

const Plates& plates() {
    static const Plates p;
    return p;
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

void reportRate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_simpleKey(benchmark::State& state) {
    std::vector<uint8_t> work(plates().fg.size());
    const KeySettings s = defaultSettings();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), plates().fg.data(), work.size());
        state.ResumeTiming();
        simpleKey(work.data(), plates().bg.data(), kW, kH, s);
        benchmark::DoNotOptimize(work.data());
    }
    reportRate(state);
}

void BM_blendOverlay(benchmark::State& state) {
    std::vector<uint8_t> work(plates().fg);
    for (auto _ : state) {
        blendOverlay(work.data(), plates().overlay.data(), kW, kH);
        benchmark::DoNotOptimize(work.data());
    }
    reportRate(state);
}

void BM_analyseFrame(benchmark::State& state) {
    KeyState& k = keyState();
    k.fgPixels = plates().fg.data();
    k.width = kW;
    k.height = kH;
    k.bytesPerPixel = 4;
    k.blueScreen = 0;
    for (auto _ : state) {
        analyseFrame(k);
        benchmark::DoNotOptimize(k.keyColorG);
    }
    reportRate(state);
}

// The keyer alone: frame 1 analysed once through the dispatch, then advancedKey per
// iteration on a fresh copy of the plate.
void runAdvanced(benchmark::State& state, const KeySettings& s) {
    std::vector<uint8_t> work(plates().fg);
    keyFrame(work.data(), plates().bg.data(), kW, kH, s, 1);
    KeyState& k = keyState();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), plates().fg.data(), work.size());
        k.fgPixels = k.outPixels = work.data();
        state.ResumeTiming();
        advancedKey(k);
        benchmark::DoNotOptimize(work.data());
    }
    reportRate(state);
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

}  // namespace

BENCHMARK(BM_simpleKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blendOverlay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_analyseFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_advancedKey_default)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_advancedKey_fineAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_advancedKey_showMatte)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
