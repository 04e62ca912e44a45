// The colour lines of the clean-plate keyer: blocks tallied, joined into regions on one
// line, and each pixel's opacity limited by its region's far end.
#include "keying/cleanPlateLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// Neighbouring blocks on lines closer than this cosine are one region, when the nearer
// far end is at least this share of the farther: a region grows along a gradient of
// cover, not across a step to another colour on the same line (a desaturated screen
// colour beside the screen's complement).
constexpr float kJoinCos = 0.995f, kJoinStep = 0.68f;
// A region's far end is one that at least kFarBlocks of its blocks, and kFarShareOfRegion
// of them, come within kFarNear of.
constexpr size_t kFarBlocks = 2;
constexpr float kFarShareOfRegion = 0.05f, kFarNear = 0.85f;
// A veil over the screen (a translucent pane whose cover rises across it): a region of at
// least kVeilBlocks blocks, few of them (at most kVeilFarShare) at its far end (within
// kFarNear of it; most of an opaque body's blocks are, and a feathered edge joins its
// body), and at least kVeilBesideScreen of those few beside the screen (kVeilClearBlocks
// mostly clear blocks, under a quarter of their pixels of some opacity, within kVeilReach
// blocks). A pane whose far end is its denser rim is one (the rim lies beside the screen
// and reads as partial); one whose far end is the body behind it is none. Nothing
// in a veil's colours tells its far end's cover; it is taken for kVeilFarCover of the
// way out (0.8 opaque after the line's knee). On the green tuning plates and the lavfi
// plates that have such a pane this gave +0.9 to +5 dB. A wide pane whose densest side
// faces a body has only 12 to 16 % of its far-end blocks beside the screen (the lavfi
// grey pane over blue: a veil in some frames and not in others, and with less grain in
// none). A share of 0.10 gave that pane 1.4 to 3.4 dB, but cost the bundled blue sample
// 0.23 dB and a grainier held-out blue plate 0.23 dB (its opaque pixels 0.67), and on
// green the held-out 1080p plates 0.1 and 0.17 dB; 0.15 stays.
constexpr size_t kVeilBlocks = 50;
constexpr float kVeilFarShare = 0.5f, kVeilBesideScreen = 0.15f, kVeilFarCover = 0.7f;
constexpr int kVeilReach = 2, kVeilClearBlocks = 5;
// On a blue screen a veil's far end reads as nearly opaque by its own measure: at least
// this share of its far-end blocks' pixels are firm. A tint that reads too clear there
// (a violet pane, with no lead of its own) has its far end already partial, and taking
// it farther out lost a further layout's violet pane 0.7 dB; a grey or an amber pane
// reads opaque from about 0.6 cover on (the lavfi tuning plates' grey and amber panes
// gained 6.1 and 7.5 dB; the shares 0.3 to 0.7 and firm from 0.7 gave the same).
constexpr float kVeilFirmShare = 0.5f;
// A block's far end moves this share of the way from the frame before's to this frame's.
constexpr float kFarBlend = 0.5f;
// A line of an area of one colour raises its pixels only where it brightens a channel
// (this much of the line's direction): a line towards black is as well a uniform dark
// veil as a dark subject.
constexpr float kBrightens = 0.2f;

inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }

// Whether block (bx, by) has kVeilClearBlocks mostly clear blocks within kVeilReach.
bool besideScreen(const std::vector<LineBlock>& blocks, int bw, int bh, int bx, int by) {
    int clear = 0;
    for (int y = std::max(by - kVeilReach, 0); y <= std::min(by + kVeilReach, bh - 1); ++y)
        for (int x = std::max(bx - kVeilReach, 0); x <= std::min(bx + kVeilReach, bw - 1); ++x) {
            const LineBlock& b = blocks[static_cast<size_t>(y) * bw + x];
            if (4 * b.some < b.pixels && ++clear == kVeilClearBlocks) return true;
        }
    return false;
}

// Whether a region (its members, far end farEnd) is a veil over the screen; on a blue
// screen only where its far end reads as nearly opaque.
bool isVeil(const std::vector<LineBlock>& blocks, int bw, int bh, const LineRegions::Member* first,
            const LineRegions::Member* end, float farEnd, bool blueScreen) {
    const size_t size = static_cast<size_t>(end - first);
    if (size < kVeilBlocks) return false;
    size_t atFar = 0, beside = 0;
    int64_t firm = 0, pixels = 0;
    for (const LineRegions::Member* m = first; m != end; ++m) {
        if (!(m->far >= kFarNear * farEnd)) continue;
        ++atFar;
        if (besideScreen(blocks, bw, bh, m->block % bw, m->block / bw)) ++beside;
        firm += blocks[static_cast<size_t>(m->block)].firm;
        pixels += blocks[static_cast<size_t>(m->block)].pixels;
    }
    if (blueScreen && static_cast<float>(firm) < kVeilFirmShare * static_cast<float>(pixels)) return false;
    return static_cast<float>(atFar) <= kVeilFarShare * static_cast<float>(size) &&
           static_cast<float>(beside) >= kVeilBesideScreen * static_cast<float>(atFar);
}

int findRoot(std::vector<int>& parent, int i) {
    while (parent[static_cast<size_t>(i)] != i) {
        parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        i = parent[static_cast<size_t>(i)];
    }
    return i;
}

// Joins the blocks that hold a line (with loose, the loose ones as well: a blue screen's
// second join) into regions, in scratch: each block's root in parent, each root's far end
// and whether it is a veil (on a blue screen only where the far end reads as nearly
// opaque).
void joinRegions(const std::vector<LineBlock>& blocks, int bw, int bh, bool loose, bool blueScreen,
                 LineRegions& scratch) {
    const size_t n = static_cast<size_t>(bw) * bh;
    const auto holds = [loose](const LineBlock& b) { return b.coherent || (loose && b.loose); };
    std::vector<int>& parent = scratch.parent;
    parent.resize(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto sameLine = [&](size_t i, size_t j) {
        const LineBlock &a = blocks[i], &b = blocks[j];
        return holds(a) && holds(b) && a.u[0] * b.u[0] + a.u[1] * b.u[1] + a.u[2] * b.u[2] >= kJoinCos &&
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
    using Member = LineRegions::Member;
    std::vector<int>& groupStart = scratch.groupStart;  // by root: its members' first index
    groupStart.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const int root = findRoot(parent, static_cast<int>(i));
        parent[i] = root;
        if (holds(blocks[i])) ++groupStart[static_cast<size_t>(root) + 1];
    }
    for (size_t i = 0; i < n; ++i) groupStart[i + 1] += groupStart[i];
    std::vector<Member>& members = scratch.members;
    members.resize(static_cast<size_t>(groupStart[n]));
    std::vector<int>& nextFree = scratch.nextFree;  // by root: its next member's place
    std::vector<float>& farEnd = scratch.farEnd;  // by root: the region's far end
    farEnd.assign(n, 0.0f);
    scratch.veil.assign(n, 0);
    nextFree.assign(groupStart.begin(), groupStart.end() - 1);
    for (size_t i = 0; i < n; ++i)
        if (holds(blocks[i]))
            members[static_cast<size_t>(nextFree[static_cast<size_t>(parent[i])]++)] = {blocks[i].far,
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
        farEnd[root] = k->far;
        if (isVeil(blocks, bw, bh, &*first, &*first + size, k->far, blueScreen)) {
            farEnd[root] /= kVeilFarCover;
            scratch.veil[root] = 1;
        }
    }
}

}  // namespace

void joinLineBlocks(const std::vector<LineBlock>& blocks, int bw, int bh, bool blueScreen, LineJoin& join,
                    std::vector<LineBlock>& lines) {
    const size_t n = static_cast<size_t>(bw) * bh;
    joinRegions(blocks, bw, bh, false, blueScreen, join.strict);
    // Each coherent block keeps its own direction: a region joined along a gradient of
    // cover may drift from one end to the other (a pane whose tint meets a body of a like
    // colour), and its pixels lie on their own block's line, not on the far block's. The
    // others are as tallied: no line.
    const LineRegions& strict = join.strict;
    lines = blocks;
    for (size_t i = 0; i < n; ++i)
        if (blocks[i].coherent) lines[i].far = strict.farEnd[static_cast<size_t>(strict.parent[i])];
    if (!blueScreen) return;
    // A blue screen's veils, from the regions with the loose blocks (a frame without any
    // needs no second join).
    if (std::none_of(blocks.begin(), blocks.end(), [](const LineBlock& b) { return b.loose; })) return;
    joinRegions(blocks, bw, bh, true, blueScreen, join.loose);
    const LineRegions& loose = join.loose;
    for (size_t i = 0; i < n; ++i) {
        if (!blocks[i].coherent && !blocks[i].loose) continue;
        const size_t root = static_cast<size_t>(loose.parent[i]);
        if (loose.veil[root] == 0) continue;
        lines[i].coherent = true;
        lines[i].far = loose.farEnd[root];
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

void steadyLines(const std::vector<LineBlock>& previous, std::vector<LineBlock>& lines) {
    if (previous.size() == lines.size()) {
        for (size_t i = 0; i < lines.size(); ++i) {
            LineBlock& now = lines[i];
            const LineBlock& before = previous[i];
            if (!now.coherent || !before.coherent) continue;
            if (now.u[0] * before.u[0] + now.u[1] * before.u[1] + now.u[2] * before.u[2] < kJoinCos) continue;
            now.far = before.far + kFarBlend * (now.far - before.far);
        }
    }
}
