// The clean-plate keyer's opacities spread over the chroma's footprint. Each output adds
// its taps in order, one product at a time; the AVX2 build does eight columns at once
// in the same order, so both builds give the same bytes.
#include "keying/KernelPath.h"
#include "keying/cleanPlateRows.h"
#include "keying/lanesAvx2.h"

namespace {

// A tent over nine pixels: the footprint that a 4:2:0 picture's chroma, once coded and
// brought back up, measured on our blue plates (their chroma near a thin strand fits the
// opacity spread by it three times as closely as the pixel's own opacity). Whole weights,
// summing to 24 across and 24 down, and one division at the end, so that a pixel amid
// opaque ones spreads to exactly 1 and a pixel amid clear ones to exactly 0.
constexpr float kWeights[kSpreadTaps] = {1, 2, 3, 4, 4, 4, 3, 2, 1};
constexpr float kWeightSquare = 24.0f * 24.0f;
constexpr int kHalf = kSpreadTaps / 2;

inline int clampColumn(int x, int width) { return x < 0 ? 0 : x >= width ? width - 1 : x; }

// Columns x0 ... x1 - 1, whose taps may reach beyond the row (they repeat its ends).
void acrossColumns(const float* alpha, int width, int x0, int x1, float* out) {
    for (int x = x0; x < x1; ++x) {
        float sum = kWeights[0] * alpha[clampColumn(x - kHalf, width)];
        for (int i = 1; i < kSpreadTaps; ++i) sum += kWeights[i] * alpha[clampColumn(x + i - kHalf, width)];
        out[x] = sum;
    }
}

void downColumns(const float* const* rows, int x0, int x1, float* out) {
    for (int x = x0; x < x1; ++x) {
        float sum = kWeights[0] * rows[0][x];
        for (int i = 1; i < kSpreadTaps; ++i) sum += kWeights[i] * rows[i][x];
        out[x] = sum / kWeightSquare;
    }
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN
// The columns whose taps all lie in the row, eight at a time; the rest as above.
void acrossAvx2(const float* alpha, int width, float* out) {
    int x = kHalf;
    for (; x + 8 + kHalf <= width; x += 8) {
        __m256 sum = _mm256_mul_ps(_mm256_set1_ps(kWeights[0]), _mm256_loadu_ps(alpha + x - kHalf));
        for (int i = 1; i < kSpreadTaps; ++i)
            sum = _mm256_add_ps(
                sum, _mm256_mul_ps(_mm256_set1_ps(kWeights[i]), _mm256_loadu_ps(alpha + x + i - kHalf)));
        _mm256_storeu_ps(out + x, sum);
    }
    acrossColumns(alpha, width, 0, kHalf < width ? kHalf : width, out);
    if (x < width) acrossColumns(alpha, width, x, width, out);
}

void downAvx2(const float* const* rows, int width, float* out) {
    const __m256 square = _mm256_set1_ps(kWeightSquare);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256 sum = _mm256_mul_ps(_mm256_set1_ps(kWeights[0]), _mm256_loadu_ps(rows[0] + x));
        for (int i = 1; i < kSpreadTaps; ++i)
            sum =
                _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(kWeights[i]), _mm256_loadu_ps(rows[i] + x)));
        _mm256_storeu_ps(out + x, _mm256_div_ps(sum, square));
    }
    downColumns(rows, x, width, out);
}
VEXA_AVX2_FUNCTIONS_END
#endif

}  // namespace

void spreadOpacityAcross(const float* alpha, int width, float* out) {
#ifdef VEXA_LANES_AVX2
    if (kernelPath() == KernelPath::Avx2) {
        acrossAvx2(alpha, width, out);
        return;
    }
#endif
    acrossColumns(alpha, width, 0, width, out);
}

void spreadOpacityDown(const float* const* rows, int width, float* out) {
#ifdef VEXA_LANES_AVX2
    if (kernelPath() == KernelPath::Avx2) {
        downAvx2(rows, width, out);
        return;
    }
#endif
    downColumns(rows, 0, width, out);
}
