// The preview painter's cost per frame: ShowImage of a 1920 x 1080 working frame into a
// 962 x 542 window (canvas 960 x 540), fit, nearest-pixel copy, upload and progress text.
// Needs an X display (DISPLAY); without one it reports an error and measures nothing.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "display/DisplayWindow.h"
#include "display/placePicture.h"

namespace {
struct TestFrame {
    std::vector<uint8_t> pixels;
    ImageBuffer image;
    TestFrame(int w, int h) : pixels(static_cast<size_t>(w) * h * 4) {
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 0xFF;
            pixels[i + 1] = static_cast<uint8_t>(i >> 4);
            pixels[i + 2] = static_cast<uint8_t>(i >> 12);
            pixels[i + 3] = 0x40;
        }
        image = ImageBuffer{w, h, 4, 4 * w * h, pixels.data(), 4 * w};
    }
};

void BM_ShowImage(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display (set DISPLAY, e.g. run under xvfb-run)");
        return;
    }
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 962, 542, 0, 0, 0x000000);
    XMapWindow(display, window);
    XSync(display, False);
    const TestFrame frame(1920, 1080);
    {
        DisplayWindow painter(window, 0xFF303030);
        int64_t n = 0;
        for (auto _ : state) {
            ++n;
            painter.ShowImage(frame.image, static_cast<int>(n % 100), n, 1000);
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
BENCHMARK(BM_ShowImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy alone, without X.
void BM_PlacePicture(benchmark::State& state) {
    const TestFrame frame(1920, 1080);
    std::vector<uint8_t> canvas(960 * 540 * 4);
    const PictureFit fit = fitPicture(960, 540, 1920, 1080);
    for (auto _ : state) {
        placePicture(canvas.data(), 960, 540, fit, frame.pixels.data(), 1920, 1080, 4);
        benchmark::DoNotOptimize(canvas.data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlacePicture)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
