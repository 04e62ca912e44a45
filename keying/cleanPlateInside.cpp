// The subject's inside for the clean-plate keyer: blocks of the opacity plane that the
// screen cannot reach. A colour near the screen's inside the subject (a desaturated
// screen-coloured patch, the chroma seam between two colours) measures as partly
// transparent; but where the way out to the screen is walled by opaque blocks, it is
// the subject's own colour. Unless the screen shows through there under something
// translucent: an even region of partial blocks whose colour the screen's side has too,
// nearby (a pane over a hole through the subject, as the pane beside the subject), is
// the screen's as well.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keying/KernelPath.h"
#include "keying/cleanPlateRows.h"
#include "keying/lanesAvx2.h"

namespace {

// An opacity this close to 0 or 1 counts as clear or opaque.
constexpr float kClearBelow = 0.05f, kOpaqueAbove = 0.95f;

OpacityBlock tallyBlockPortable(const float* alpha, int width, int x0, int x1, int y0, int y1) {
    OpacityBlock b;
    for (int y = y0; y < y1; ++y) {
        const float* a = alpha + static_cast<size_t>(y) * width;
        for (int x = x0; x < x1; ++x) {
            b.clear += a[x] < kClearBelow ? 1 : 0;
            b.opaque += a[x] > kOpaqueAbove ? 1 : 0;
        }
        b.pixels += x1 - x0;
    }
    return b;
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN
// A block eight columns wide: each row's eight opacities compared at once.
OpacityBlock tallyWholeBlockAvx2(const float* alpha, int width, int x0, int y0, int y1) {
    static_assert(kBlockSide == 8, "a block's row is one vector of eight floats");
    OpacityBlock b;
    const __m256 clear = _mm256_set1_ps(kClearBelow), opaque = _mm256_set1_ps(kOpaqueAbove);
    for (int y = y0; y < y1; ++y) {
        const __m256 a = _mm256_loadu_ps(alpha + static_cast<size_t>(y) * width + x0);
        b.clear += __builtin_popcount(
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a, clear, _CMP_LT_OQ))));
        b.opaque += __builtin_popcount(
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a, opaque, _CMP_GT_OQ))));
        b.pixels += kBlockSide;
    }
    return b;
}
VEXA_AVX2_FUNCTIONS_END
#endif

// A block's mean colour, and whether every channel keeps within kEvenSpread levels (RMS)
// of it: the inside of a pane or of a patch, not an edge or a texture.
constexpr int64_t kEvenSpread = 3;
// Partial blocks of colours this close (levels, in every channel) and this near (blocks,
// across and down) count as one translucent thing over the screen.
constexpr float kSameColour = 12.0f;
constexpr int kColourReach = 16;

InsideBlockColour blockColour(const uint8_t* fg, int width, int height, int bx, int by) {
    const int x0 = bx * kBlockSide, y0 = by * kBlockSide;
    const int x1 = x0 + kBlockSide < width ? x0 + kBlockSide : width;
    const int y1 = y0 + kBlockSide < height ? y0 + kBlockSide : height;
    // Whole sums: at most 64 pixels of 255, their squares well within 32 bits.
    uint32_t sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = fg + (static_cast<size_t>(y) * width + x0) * 4;
        for (int x = x0; x < x1; ++x, row += 4) {
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = row[c + 1];
                sum[c] += v;
                squares[c] += v * v;
            }
        }
    }
    const int64_t n = int64_t{x1 - x0} * (y1 - y0);
    InsideBlockColour colour;
    colour.even = true;
    float mean[3];
    for (int c = 0; c < 3; ++c) {
        mean[c] = static_cast<float>(static_cast<double>(sum[c]) / static_cast<double>(n));
        // The variance n * squares - sum^2 over n^2, against kEvenSpread^2, in whole numbers.
        const int64_t spread = n * int64_t{squares[c]} - int64_t{sum[c]} * int64_t{sum[c]};
        colour.even = colour.even && spread <= kEvenSpread * kEvenSpread * n * n;
    }
    colour.r = mean[0];
    colour.g = mean[1];
    colour.b = mean[2];
    return colour;
}

bool sameColour(const InsideBlockColour& a, const InsideBlockColour& b) {
    return std::fabs(a.r - b.r) <= kSameColour && std::fabs(a.g - b.g) <= kSameColour &&
           std::fabs(a.b - b.b) <= kSameColour;
}

}  // namespace

OpacityBlock tallyOpacityBlock(const float* alpha, int width, int x0, int x1, int y0, int y1) {
#ifdef VEXA_LANES_AVX2
    if (x1 - x0 == kBlockSide && kernelPath() == KernelPath::Avx2)
        return tallyWholeBlockAvx2(alpha, width, x0, y0, y1);
#endif
    return tallyBlockPortable(alpha, width, x0, x1, y0, y1);
}

void tallyOpacityBlocks(const float* alpha, int width, int height, int by0, int by1, OpacityBlock* blocks) {
    const int bw = (width + kBlockSide - 1) / kBlockSide;
    for (int by = by0; by < by1; ++by) {
        const int y0 = by * kBlockSide, y1 = y0 + kBlockSide < height ? y0 + kBlockSide : height;
        for (int bx = 0; bx < bw; ++bx) {
            const int x0 = bx * kBlockSide, x1 = x0 + kBlockSide < width ? x0 + kBlockSide : width;
            blocks[static_cast<size_t>(by) * bw + bx] = tallyOpacityBlock(alpha, width, x0, x1, y0, y1);
        }
    }
}

void findInsideBlocks(const std::vector<OpacityBlock>& blocks, int bw, int bh, const uint8_t* fg, int width,
                      int height, InsideSearch& search, std::vector<uint8_t>& inside) {
    const size_t n = static_cast<size_t>(bw) * bh;
    std::vector<uint8_t>& reached = search.reached;
    std::vector<int32_t>& todo = search.todo;  // reached blocks whose sides are still to be tried
    reached.resize(n);
    todo.clear();
    // The screen is wherever a quarter of a block's pixels or more are clear (a speckle
    // of a few clear pixels inside the subject is not a way in; a hole through it, even
    // one smaller than a block, is); from there it reaches every block that is not mostly
    // opaque, through their sides. What is reached does not depend on the order in which
    // the blocks are tried.
    for (size_t i = 0; i < n; ++i) reached[i] = 4 * blocks[i].clear >= blocks[i].pixels ? 1 : 0;
    // Only the clear blocks beside another kind can reach further.
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            const size_t i = static_cast<size_t>(by) * bw + bx;
            if (reached[i] == 0) continue;
            const bool border = (bx > 0 && reached[i - 1] == 0) || (bx + 1 < bw && reached[i + 1] == 0) ||
                                (by > 0 && reached[i - bw] == 0) || (by + 1 < bh && reached[i + bw] == 0);
            if (border) todo.push_back(static_cast<int32_t>(i));
        }
    }
    const auto reachOn = [&] {
        while (!todo.empty()) {
            const size_t i = static_cast<size_t>(todo.back());
            todo.pop_back();
            const int bx = static_cast<int>(i % bw), by = static_cast<int>(i / bw);
            const int nx[4] = {bx - 1, bx + 1, bx, bx}, ny[4] = {by, by, by - 1, by + 1};
            for (int d = 0; d < 4; ++d) {
                if (nx[d] < 0 || nx[d] >= bw || ny[d] < 0 || ny[d] >= bh) continue;
                const size_t j = static_cast<size_t>(ny[d]) * bw + nx[d];
                if (reached[j] || 2 * blocks[j].opaque >= blocks[j].pixels) continue;
                reached[j] = 1;
                todo.push_back(static_cast<int32_t>(j));
            }
        }
    };
    reachOn();
    // The even partial blocks reached, then the even partial blocks walled off whose
    // colour one of them has nearby: from those the screen reaches on.
    const auto partial = [&](size_t i) {
        return blocks[i].clear < blocks[i].pixels && 2 * blocks[i].opaque < blocks[i].pixels;
    };
    // The walled ones first (few, and most frames have none): only the reached blocks
    // within reach of one of them are measured.
    std::vector<std::pair<int32_t, InsideBlockColour>>& walled = search.evenWalled;
    std::vector<std::pair<int32_t, InsideBlockColour>>& seen = search.evenReached;
    walled.clear();
    seen.clear();
    int left = bw, right = -1, top = bh, bottom = -1;
    for (size_t i = 0; i < n; ++i) {
        if (reached[i] || !partial(i)) continue;
        const int bx = static_cast<int>(i % bw), by = static_cast<int>(i / bw);
        const InsideBlockColour colour = blockColour(fg, width, height, bx, by);
        if (!colour.even) continue;
        walled.emplace_back(static_cast<int32_t>(i), colour);
        left = std::min(left, bx);
        right = std::max(right, bx);
        top = std::min(top, by);
        bottom = std::max(bottom, by);
    }
    if (!walled.empty()) {
        const int bx0 = std::max(left - kColourReach, 0), bx1 = std::min(right + kColourReach, bw - 1);
        const int by0 = std::max(top - kColourReach, 0), by1 = std::min(bottom + kColourReach, bh - 1);
        for (int by = by0; by <= by1; ++by) {
            for (int bx = bx0; bx <= bx1; ++bx) {
                const size_t i = static_cast<size_t>(by) * bw + bx;
                if (!reached[i] || !partial(i)) continue;
                const InsideBlockColour colour = blockColour(fg, width, height, bx, by);
                if (colour.even) seen.emplace_back(static_cast<int32_t>(i), colour);
            }
        }
    }
    for (const auto& [i, colour] : walled) {
        const int bx = i % bw, by = i / bw;
        for (const auto& [j, other] : seen) {
            if (std::abs(j % bw - bx) > kColourReach || std::abs(j / bw - by) > kColourReach) continue;
            if (!sameColour(colour, other)) continue;
            reached[static_cast<size_t>(i)] = 1;
            todo.push_back(i);
            break;
        }
    }
    reachOn();
    // Only blocks with every neighbour unreached too (beyond the frame counts as
    // unreached: the subject goes on there): the soft edge next to a reached block keeps
    // its partial opacities. First whether a block or the ones above and below it are
    // reached, then that across three columns.
    std::vector<uint8_t>& column = search.nearReached;
    column.resize(n);
    for (int by = 0; by < bh; ++by) {
        const uint8_t* row = reached.data() + static_cast<size_t>(by) * bw;
        const uint8_t* above = by > 0 ? row - bw : row;
        const uint8_t* below = by + 1 < bh ? row + bw : row;
        uint8_t* out = column.data() + static_cast<size_t>(by) * bw;
        for (int bx = 0; bx < bw; ++bx) out[bx] = above[bx] | row[bx] | below[bx];
    }
    inside.resize(n);
    for (int by = 0; by < bh; ++by) {
        const uint8_t* near = column.data() + static_cast<size_t>(by) * bw;
        uint8_t* out = inside.data() + static_cast<size_t>(by) * bw;
        for (int bx = 0; bx < bw; ++bx) {
            const uint8_t any = near[bx] | (bx > 0 ? near[bx - 1] : 0) | (bx + 1 < bw ? near[bx + 1] : 0);
            out[bx] = any != 0 ? 0 : 1;
        }
    }
}
