// The clean-plate keyer's opacities spread over the chroma's footprint.
#include "keying/KernelPath.h"
#include "keying/cleanPlateRows.h"

namespace {

// A tent over nine pixels, its weights summing to 1: the footprint that a 4:2:0
// picture's chroma, once coded and brought back up, measured on our blue plates (their
// chroma near a thin strand fits the opacity spread by it three times as closely as the
// pixel's own opacity).
constexpr float kWeights[kSpreadTaps] = {1.0f / 24, 2.0f / 24, 3.0f / 24, 4.0f / 24, 4.0f / 24,
                                         4.0f / 24, 3.0f / 24, 2.0f / 24, 1.0f / 24};
constexpr int kHalf = kSpreadTaps / 2;

[[gnu::always_inline]] inline float acrossEdge(const float* alpha, int width, int x) {
    float sum = 0.0f;
    for (int i = 0; i < kSpreadTaps; ++i) {
        int j = x + i - kHalf;
        j = j < 0 ? 0 : j >= width ? width - 1 : j;
        sum += kWeights[i] * alpha[j];
    }
    return sum;
}

[[gnu::always_inline]] inline void acrossBody(const float* alpha, int width, float* out) {
    const int first = kHalf < width ? kHalf : width, end = width - kHalf > first ? width - kHalf : first;
    for (int x = 0; x < first; ++x) out[x] = acrossEdge(alpha, width, x);
    for (int x = first; x < end; ++x) {
        float sum = 0.0f;
        for (int i = 0; i < kSpreadTaps; ++i) sum += kWeights[i] * alpha[x + i - kHalf];
        out[x] = sum;
    }
    for (int x = end; x < width; ++x) out[x] = acrossEdge(alpha, width, x);
}

[[gnu::always_inline]] inline void downBody(const float* const* rows, int width, float* out) {
    for (int x = 0; x < width; ++x) {
        float sum = 0.0f;
        for (int i = 0; i < kSpreadTaps; ++i) sum += kWeights[i] * rows[i][x];
        out[x] = sum;
    }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void acrossAvx2(const float* alpha, int width, float* out) {
    acrossBody(alpha, width, out);
}
[[gnu::target("avx2")]] void downAvx2(const float* const* rows, int width, float* out) {
    downBody(rows, width, out);
}
#endif

}  // namespace

void spreadOpacityAcross(const float* alpha, int width, float* out) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        acrossAvx2(alpha, width, out);
        return;
    }
#endif
    acrossBody(alpha, width, out);
}

void spreadOpacityDown(const float* const* rows, int width, float* out) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        downAvx2(rows, width, out);
        return;
    }
#endif
    downBody(rows, width, out);
}
