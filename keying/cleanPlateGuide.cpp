// The luma guide of the clean-plate keyer, block by block: each block near an edge is
// refitted from its own neighbourhood alone, so the result does not depend on how the
// frame was split between threads.
#include "keying/cleanPlateGuide.h"

#include <cstring>

#include "keying/cleanPlateRows.h"

namespace {

// The window's radius (the 4:2:0 colour's spread does not grow with the picture).
constexpr int kRadius = 2;
// The luma variance (levels squared) below which the fit leans to the window's mean
// opacity rather than to the luma.
constexpr float kEpsilon = 12.0f;
// A block is refitted when the opacities around it differ by more than this.
constexpr float kEdgeRange = 0.05f;
// A pixel this clear stays as it is: the grain's luma is no subject. (Keeping opaque
// pixels opaque as well cost more at the edges, where the clip levels had read a pixel
// as opaque, than it gave inside.)
constexpr float kKeepClear = 0.0f;

constexpr int kSpan = kBlockSide + 4 * kRadius;  // the block and both windows' reach
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }

inline float lumaOf(const uint8_t* px) {
    return (kLumaR * static_cast<float>(px[1]) + kLumaG * static_cast<float>(px[2])) +
           kLumaB * static_cast<float>(px[3]);
}

// One block: x0 ... x1 - 1, y0 ... y1 - 1.
void guideBlock(const uint8_t* fg, int width, int height, const float* alpha, float* out, int x0, int x1, int y0,
                int y1) {
    // The neighbourhood, kSpan square around the block, clamped to the frame.
    const int ox = x0 - 2 * kRadius, oy = y0 - 2 * kRadius;
    float luma[kSpan][kSpan], opacity[kSpan][kSpan];
    bool inside[kSpan][kSpan];
    float low = 1.0f, high = 0.0f;
    for (int j = 0; j < kSpan; ++j) {
        const int y = oy + j;
        for (int i = 0; i < kSpan; ++i) {
            const int x = ox + i;
            inside[j][i] = x >= 0 && x < width && y >= 0 && y < height;
            if (!inside[j][i]) {
                luma[j][i] = opacity[j][i] = 0.0f;
                continue;
            }
            const size_t at = static_cast<size_t>(y) * width + x;
            luma[j][i] = lumaOf(fg + at * 4);
            opacity[j][i] = alpha[at];
            low = minf(low, alpha[at]);
            high = maxf(high, alpha[at]);
        }
    }
    if (high - low <= kEdgeRange) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(out + static_cast<size_t>(y) * width + x0, alpha + static_cast<size_t>(y) * width + x0,
                        static_cast<size_t>(x1 - x0) * sizeof(float));
        return;
    }
    // The affine fit opacity = a * luma + b of every window centred within kRadius of
    // the block.
    constexpr int kFit = kBlockSide + 2 * kRadius;
    float fitA[kFit][kFit], fitB[kFit][kFit];
    bool fitted[kFit][kFit];
    for (int j = 0; j < kFit; ++j) {
        for (int i = 0; i < kFit; ++i) {
            const int cj = j + kRadius, ci = i + kRadius;  // the centre in the neighbourhood
            fitted[j][i] = inside[cj][ci];
            if (!fitted[j][i]) {
                fitA[j][i] = fitB[j][i] = 0.0f;
                continue;
            }
            float sy = 0, sa = 0, sya = 0, syy = 0;
            int n = 0;
            for (int dj = -kRadius; dj <= kRadius; ++dj) {
                for (int di = -kRadius; di <= kRadius; ++di) {
                    if (!inside[cj + dj][ci + di]) continue;
                    const float l = luma[cj + dj][ci + di], a = opacity[cj + dj][ci + di];
                    sy += l;
                    sa += a;
                    sya += l * a;
                    syy += l * l;
                    ++n;
                }
            }
            const float inv = 1.0f / static_cast<float>(n);
            const float my = sy * inv, ma = sa * inv;
            const float cov = sya * inv - my * ma, var = syy * inv - my * my;
            const float a = cov / (maxf(var, 0.0f) + kEpsilon);
            fitA[j][i] = a;
            fitB[j][i] = ma - a * my;
        }
    }
    // Each pixel: the mean of the fits of the windows that hold it.
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const int fj = y - y0 + kRadius, fi = x - x0 + kRadius;
            float sa = 0, sb = 0;
            int n = 0;
            for (int dj = -kRadius; dj <= kRadius; ++dj) {
                for (int di = -kRadius; di <= kRadius; ++di) {
                    if (!fitted[fj + dj][fi + di]) continue;
                    sa += fitA[fj + dj][fi + di];
                    sb += fitB[fj + dj][fi + di];
                    ++n;
                }
            }
            const float inv = 1.0f / static_cast<float>(n);
            const float l = luma[fj + kRadius][fi + kRadius];
            const float v = sa * inv * l + sb * inv;
            const float own = opacity[fj + kRadius][fi + kRadius];
            const bool kept = own <= kKeepClear;
            out[static_cast<size_t>(y) * width + x] = kept ? own : minf(maxf(v, 0.0f), 1.0f);
        }
    }
}

}  // namespace

void guideOpacityByLuma(const uint8_t* fg, int width, int height, const float* alpha, float* out, int by0,
                        int by1) {
    const int bw = (width + kBlockSide - 1) / kBlockSide;
    for (int by = by0; by < by1; ++by) {
        const int y0 = by * kBlockSide, y1 = y0 + kBlockSide < height ? y0 + kBlockSide : height;
        for (int bx = 0; bx < bw; ++bx) {
            const int x0 = bx * kBlockSide, x1 = x0 + kBlockSide < width ? x0 + kBlockSide : width;
            guideBlock(fg, width, height, alpha, out, x0, x1, y0, y1);
        }
    }
}
