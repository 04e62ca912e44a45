// The colour lines of the clean-plate keyer: blocks tallied, joined into regions on one
// line, and each pixel's opacity limited by its region's far end.
#include "keying/cleanPlateLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// A pixel tells its block's line from this opacity on (below it the grain turns the
// direction).
constexpr float kLineFrom = 0.15f;
// A block's line: at least this many such pixels, their spread across the line within
// this share of their distance along it (root mean square), its far end at least this
// far from the plate (levels), the far end the mean of the pixels within this share of
// the farthest.
constexpr int kLinePixels = 8;
constexpr float kLineSpread = 0.1f, kLeastFar = 24.0f, kFarShare = 0.9f;
// Neighbouring blocks on lines closer than this cosine are one region, when the nearer
// far end is at least this share of the farther: a region grows along a gradient of
// cover, not across a step to another colour on the same line (a desaturated screen
// colour beside the screen's complement).
constexpr float kJoinCos = 0.995f, kJoinStep = 0.68f;
// A region's far end is one that at least kFarBlocks of its blocks, and kFarShareOfRegion
// of them, come within kFarNear of.
constexpr size_t kFarBlocks = 2;
constexpr float kFarShareOfRegion = 0.05f, kFarNear = 0.85f;
// A block's far end moves this share of the way from the frame before's to this frame's.
constexpr float kFarBlend = 0.5f;
// A pixel lies on its region's line when its distance across the line is within this
// share of its distance along it, plus the grain's levels.
constexpr float kPixelSpread = 0.08f, kPixelGrain = 6.0f;
// The grain's share of a far end measured at the farthest pixels (levels along the line).
constexpr float kFarGrain = 3.0f;
// The opacity a distance along the line gives: the share of the far end's up to kKnee,
// then rising to opaque at kOpaqueAt (the screen's light spilled onto an opaque edge
// moves it a little way back along the line; the region's far end is a little short of
// opaque too).
constexpr float kKnee = 0.6f, kOpaqueAt = 0.8f;
// From this opacity on the line's opacity replaces the pixel's own, which an opaque
// colour near the screen's (a desaturated screen colour) does not reach.
constexpr float kRaiseFrom = 0.5f;
// Below it, on such a line, a pixel of some opacity (kLineFrom; a clear or cropped one
// stays so) goes this share of the way up to the line's: a tint that leads in the key
// channel reads too clear by its own measure, and the line's far end may be short of
// opaque.
constexpr float kRaiseShare = 0.3f;
// Only in blocks this share of whose pixels lie on the line: an area of one colour, not a
// strand of it.
constexpr float kFullShare = 0.75f;
// And only on lines that brighten a channel (this much of the line's direction): a line
// towards black is as well a uniform dark veil as a dark subject.
constexpr float kBrightens = 0.2f;

inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }

// Whether a difference from the plate at distance e along a line and squared distance
// across it of across lies on the line.
inline bool onLine(float e, float across) {
    const float reach = kPixelSpread * e + kPixelGrain;
    return e > 0.0f && across <= reach * reach;
}

// Key space: (R, key channel, other channel).
inline void keyChannels(const uint8_t* px, bool blue, float& r, float& k, float& o) {
    r = static_cast<float>(px[1]);
    const float g = static_cast<float>(px[2]), b = static_cast<float>(px[3]);
    k = blue ? b : g;
    o = blue ? g : b;
}

int findRoot(std::vector<int>& parent, int i) {
    while (parent[static_cast<size_t>(i)] != i) {
        parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        i = parent[static_cast<size_t>(i)];
    }
    return i;
}

}  // namespace

void tallyLineBlockRow(const CleanPlateConstants& c, const uint8_t* fg, const float* alpha, int by,
                       const float* plate, LineBlock* blocks) {
    const int w = c.width;
    const int bw = (w + kBlockSide - 1) / kBlockSide;
    const size_t stride = static_cast<size_t>(w) * 4;
    const int y0 = by * kBlockSide, y1 = y0 + kBlockSide < c.height ? y0 + kBlockSide : c.height;
    // The difference of pixel (x, y) from the plate.
    auto difference = [&](int x, int y, float d[3]) {
        const float* p = plate + static_cast<size_t>(y - y0) * 3 * w;
        float r, k, o;
        keyChannels(fg + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, c.blueScreen, r, k, o);
        d[0] = r - p[x];
        d[1] = k - p[w + x];
        d[2] = o - p[2 * w + x];
    };
    for (int bx = 0; bx < bw; ++bx) {
        LineBlock& b = blocks[static_cast<size_t>(by) * bw + bx];
        b = LineBlock{};
        const int x0 = bx * kBlockSide, x1 = x0 + kBlockSide < w ? x0 + kBlockSide : w;
        // The differences of the block's pixels of some opacity, in row order.
        float d[kBlockSide * kBlockSide][3];
        float sum[3] = {0, 0, 0};
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            const float* a = alpha + static_cast<size_t>(y) * w;
            for (int x = x0; x < x1; ++x) {
                if (a[x] < kLineFrom) continue;
                difference(x, y, d[n]);
                sum[0] += d[n][0];
                sum[1] += d[n][1];
                sum[2] += d[n][2];
                ++n;
            }
        }
        const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        if (n < kLinePixels || !(length > 0.0f)) continue;
        const float u[3] = {sum[0] / length, sum[1] / length, sum[2] / length};
        float e[kBlockSide * kBlockSide];
        bool lies[kBlockSide * kBlockSide];
        float across = 0, along = 0, farthest = 0;
        int on = 0;
        for (int i = 0; i < n; ++i) {
            e[i] = d[i][0] * u[0] + d[i][1] * u[1] + d[i][2] * u[2];
            const float off = maxf((d[i][0] * d[i][0] + d[i][1] * d[i][1] + d[i][2] * d[i][2]) - e[i] * e[i], 0.0f);
            across += off;
            along += e[i] * e[i];
            lies[i] = onLine(e[i], off);
            farthest = lies[i] ? maxf(farthest, e[i]) : farthest;
            on += lies[i] ? 1 : 0;
        }
        if (across > kLineSpread * kLineSpread * along || farthest < kLeastFar) continue;
        float farSum = 0;
        int farCount = 0;
        for (int i = 0; i < n; ++i) {
            if (e[i] < kFarShare * farthest || !lies[i]) continue;
            farSum += e[i];
            ++farCount;
        }
        std::memcpy(b.u, u, sizeof u);
        b.far = farSum / static_cast<float>(farCount);
        b.coherent = true;
        b.full = on >= kFullShare * static_cast<float>((x1 - x0) * (y1 - y0));
    }
}

void joinLineBlocks(const std::vector<LineBlock>& blocks, int bw, int bh, LineJoin& scratch,
                    std::vector<LineBlock>& lines) {
    const size_t n = static_cast<size_t>(bw) * bh;
    std::vector<int>& parent = scratch.parent;
    parent.resize(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto sameLine = [&](size_t i, size_t j) {
        const LineBlock &a = blocks[i], &b = blocks[j];
        return a.coherent && b.coherent && a.u[0] * b.u[0] + a.u[1] * b.u[1] + a.u[2] * b.u[2] >= kJoinCos &&
               std::min(a.far, b.far) >= kJoinStep * std::max(a.far, b.far);
    };
    auto join = [&](size_t i, size_t j) {
        const int ri = findRoot(parent, static_cast<int>(i)), rj = findRoot(parent, static_cast<int>(j));
        if (ri == rj) return;
        // The smaller index is the root, so the regions do not depend on the order of joins.
        if (ri < rj) parent[static_cast<size_t>(rj)] = ri;
        else parent[static_cast<size_t>(ri)] = rj;
    };
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            const size_t i = static_cast<size_t>(by) * bw + bx;
            if (bx + 1 < bw && sameLine(i, i + 1)) join(i, i + 1);
            if (by + 1 < bh && sameLine(i, i + bw)) join(i, i + static_cast<size_t>(bw));
        }
    }
    // Each region's far end: the farthest that enough of its blocks come near (within
    // kFarNear of it), so that a lone block (one astride the region's border with
    // another colour further along the same line, holding that colour's pixels blurred
    // into its own) does not set it for the whole region.
    // Members are grouped by region (a counting sort by root, blocks in order within),
    // and in each group only its `needed` farthest blocks are put in order (by far end,
    // farther first, then by block): the first of them that `needed` blocks come within
    // kFarNear of is the first of all, since every block at or beyond the needed-th
    // farthest meets the test.
    using Member = LineJoin::Member;
    std::vector<int>& groupStart = scratch.groupStart;  // by root: its members' first index
    groupStart.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const int root = findRoot(parent, static_cast<int>(i));
        parent[i] = root;
        if (blocks[i].coherent) ++groupStart[static_cast<size_t>(root) + 1];
    }
    for (size_t i = 0; i < n; ++i) groupStart[i + 1] += groupStart[i];
    std::vector<Member>& members = scratch.members;
    members.resize(static_cast<size_t>(groupStart[n]));
    std::vector<int>& chosen = scratch.chosen;  // by root: the next free place, then the chosen block
    chosen.assign(groupStart.begin(), groupStart.end() - 1);
    for (size_t i = 0; i < n; ++i)
        if (blocks[i].coherent)
            members[static_cast<size_t>(chosen[static_cast<size_t>(parent[i])]++)] = {blocks[i].far,
                                                                                    static_cast<int>(i)};
    auto farther = [](const Member& a, const Member& b) {
        if (a.far != b.far) return a.far > b.far;
        return a.block < b.block;
    };
    for (size_t root = 0; root < n; ++root) {
        const auto first = members.begin() + groupStart[root], end = members.begin() + groupStart[root + 1];
        const size_t size = static_cast<size_t>(end - first);
        if (size == 0) continue;
        const size_t needed = std::min(size, std::max<size_t>(kFarBlocks, static_cast<size_t>(kFarShareOfRegion * static_cast<float>(size))));
        const auto top = first + static_cast<std::ptrdiff_t>(needed);
        if (top != end) std::nth_element(first, top - 1, end, farther);
        std::sort(first, top, farther);
        const float least = (top - 1)->far;
        auto k = first;
        while (!(least >= kFarNear * k->far)) ++k;
        chosen[root] = k->block;
    }
    lines.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (!blocks[i].coherent) {
            lines[i] = LineBlock{};
            continue;
        }
        // The block's own direction: a region joined along a gradient of cover may drift
        // from one end to the other (a pane whose tint meets a body of a like colour),
        // and its pixels lie on their own block's line, not on the far block's.
        lines[i] = blocks[i];
        lines[i].far = blocks[static_cast<size_t>(chosen[static_cast<size_t>(parent[i])])].far;
    }
}

void lineCandidatesOfBlockRow(const CleanPlateConstants& c, const std::vector<LineBlock>& lines, int by,
                              LineCandidates* row) {
    const int bw = (c.width + kBlockSide - 1) / kBlockSide, bh = (c.height + kBlockSide - 1) / kBlockSide;
    for (int bx = 0; bx < bw; ++bx) {
        LineCandidates& out = row[bx];
        out.count = 0;
        const int nx[5] = {bx, bx - 1, bx + 1, bx, bx}, ny[5] = {by, by, by, by - 1, by + 1};
        // Lines of areas of one colour first: a pixel near the border of such an area
        // (the spill of a hole's screen light on a screen-like colour) is that area's.
        for (bool full : {true, false}) {
            for (int d = 0; d < 5; ++d) {
                if (nx[d] < 0 || nx[d] >= bw || ny[d] < 0 || ny[d] >= bh) continue;
                const LineBlock& line = lines[static_cast<size_t>(ny[d]) * bw + nx[d]];
                if (!line.coherent || line.full != full) continue;
                out.line[out.count] = &line;
                out.raises[out.count] = line.full && maxf(maxf(line.u[0], line.u[1]), line.u[2]) > kBrightens;
                ++out.count;
            }
        }
    }
}

void limitByLines(const CleanPlateConstants& c, const uint8_t* fgRow, const float* pr, const float* pk,
                  const float* po, const LineCandidates* blockRow, float* alpha) {
    const int w = c.width;
    const int bw = (w + kBlockSide - 1) / kBlockSide;
    for (int bx = 0; bx < bw; ++bx) {
        const LineCandidates& candidates = blockRow[bx];
        const int count = candidates.count;
        if (count == 0) continue;
        const int x0 = bx * kBlockSide, x1 = x0 + kBlockSide < w ? x0 + kBlockSide : w;
        for (int x = x0; x < x1; ++x) {
            const float own = alpha[x];
            // A clear pixel stays clear: every limit is above 0 and only pixels of some
            // opacity are raised.
            if (own == 0.0f) continue;
            float r, k, o;
            keyChannels(fgRow + static_cast<size_t>(x) * 4, c.blueScreen, r, k, o);
            const float d0 = r - pr[x], d1 = k - pk[x], d2 = o - po[x];
            const float length2 = (d0 * d0 + d1 * d1) + d2 * d2;
            for (int n = 0; n < count; ++n) {
                const LineBlock& line = *candidates.line[n];
                const float e = (d0 * line.u[0] + d1 * line.u[1]) + d2 * line.u[2];
                if (!onLine(e, length2 - e * e)) continue;
                const float share = (e + kFarGrain) / line.far;
                const float limit =
                    share <= kKnee ? share
                                   : minf(kKnee + (share - kKnee) * ((1.0f - kKnee) / (kOpaqueAt - kKnee)), 1.0f);
                alpha[x] = candidates.raises[n]
                               ? (own >= kRaiseFrom ? limit : (limit > own && own >= kLineFrom ? kRaiseShare * limit + (1.0f - kRaiseShare) * own : minf(own, limit)))
                               : minf(own, limit);
                break;
            }
        }
    }
}

void steadyLines(std::vector<LineBlock>& previous, std::vector<LineBlock>& lines) {
    if (previous.size() == lines.size()) {
        for (size_t i = 0; i < lines.size(); ++i) {
            LineBlock& now = lines[i];
            const LineBlock& before = previous[i];
            if (!now.coherent || !before.coherent) continue;
            if (now.u[0] * before.u[0] + now.u[1] * before.u[1] + now.u[2] * before.u[2] < kJoinCos) continue;
            now.far = before.far + kFarBlend * (now.far - before.far);
        }
    }
    previous = lines;
}
