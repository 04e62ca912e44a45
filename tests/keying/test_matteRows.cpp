// The advanced keyer's rows after stage A (the plain key's composite and the fine key's
// ring row): their four-lane build against the per-pixel functions, on rows of random
// and of threshold values, for every class, rule and setting they meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "keying/KernelPath.h"
#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/advancedKeyRows.h"
#include "keying/matteStep.h"
#include "tests/support/testRng.h"

namespace {

using testing_support::Rng;

StageAPlanes planesOf(std::vector<double>& data, int width) {
    double* p = data.data();
    const size_t w = static_cast<size_t>(width);
    return {p,         p + w,     p + 2 * w, p + 3 * w, p + 4 * w,  p + 5 * w,
            p + 6 * w, p + 7 * w, p + 8 * w, p + 9 * w, p + 10 * w, p + 11 * w};
}

// One row of stage A planes, owned, with dist and c0 squared.
struct Row {
    int width;
    std::vector<double> data, rooted;
    explicit Row(int w) : width(w), data(static_cast<size_t>(w) * kStageAPlanes) {}
    StageAPlanes planes() { return planesOf(data, width); }
    // The planes in the form the current kernel build takes from stage A.
    StageAPlanes planesForKernels() {
        if (matteRowsMeasures() == StageAMeasures::Squares) return planes();
        rooted = data;
        const StageAPlanes p = planesOf(rooted, width);
        for (int x = 0; x < width; ++x) {
            p.dist[x] = std::sqrt(p.dist[x]);
            p.c0[x] = std::sqrt(p.c0[x]);
        }
        return p;
    }
};

// A pixel whose distance from grey, squared as the keyer computes it ((G - B)^2 +
// (R - G)^2), is t^2 or the double next to it on either side, where the rounded root
// may be t itself; px when the search finds none.
Rgb nearGreyDistance(Rng& rng, double t, Rgb px) {
    const double a = rng.uniform(0.2, 0.95) * t;
    const double side = std::sqrt(t * t - a * a);
    const double highest = 255.0 - side;
    if (t <= 0.0 || highest <= a) return px;
    const double g = rng.uniform(a, highest < 49.0 ? highest : 49.0 + rng.below(2) * (highest - 49.0));
    const double b = g - a;
    double target = t * t;
    if (rng.below(3) != 0) target = std::nextafter(target, rng.below(2) == 0 ? 0.0 : 1e9);
    double r = g + side;
    for (int i = 0; i < 64; ++i) {
        const double c = (g - b) * (g - b) + (r - g) * (r - g);
        if (c == target) return {r, g, b};
        r = std::nextafter(r, c < target ? 1e9 : 0.0);
    }
    return px;
}

// Pixel x's prepared colour and key colour, and the measures they give.
void setPixel(const StageAPlanes& p, int x, const Rgb& px, const Rgb& k) {
    p.pr[x] = px.r;
    p.pg[x] = px.g;
    p.pb[x] = px.b;
    p.kr[x] = k.r;
    p.kg[x] = k.g;
    p.kb[x] = k.b;
    const SquaredMeasures m = squaredMatteMeasures(px, k);
    p.dist[x] = m.distSquared;
    p.q[x] = m.q;
    p.c0[x] = m.c0Squared;
}

// Pixels of every kind: near the key, screen with noise, dark grey, shadows, subject,
// saturated colours, and the exact thresholds of the classification.
void fillRow(Row& row, Rng& rng, int darkThreshold) {
    StageAPlanes p = row.planes();
    const Rgb key{rng.level(0, 120), rng.level(100, 256), rng.level(0, 140)};
    for (int x = 0; x < row.width; ++x) {
        Rgb k{key.r + rng.uniform(-6, 6), key.g + rng.uniform(-6, 6), key.b + rng.uniform(-6, 6)};
        if (rng.below(40) == 0) k.g = 0.0;  // the guarded divisor
        if (rng.below(40) == 0) k.r = 0.0;
        Rgb px;
        switch (rng.below(11)) {
            case 0:  // near the key
                px = {k.r + rng.uniform(-3, 3), k.g + rng.uniform(-3, 3), k.b + rng.uniform(-3, 3)};
                break;
            case 1:  // screen with noise
                px = {k.r + rng.uniform(-15, 15), k.g + rng.uniform(-25, 25), k.b + rng.uniform(-15, 15)};
                break;
            case 2: {  // dark and nearly grey
                const double v = rng.level(0, 60);
                px = {v + rng.uniform(-8, 8), v + rng.uniform(-8, 8), v + rng.uniform(-8, 8)};
                break;
            }
            case 3:  // shadow on the screen
                px = {k.r * 0.5, k.g * rng.uniform(0.2, 0.9), k.b * 0.5};
                break;
            case 4:  // subject
                px = {rng.level(90, 256), rng.level(40, 200), rng.level(20, 256)};
                break;
            case 5:  // greenish subject, which the search handles
                px = {rng.level(40, 200), rng.level(60, 256), rng.level(20, 200)};
                break;
            case 6:  // the exact values the tests compare with
                px = {static_cast<double>(rng.below(4) * 85), static_cast<double>(rng.below(6) * 50),
                      static_cast<double>(rng.below(4) * 85)};
                break;
            case 7:  // bright, near a bright key: soft edges over a bright background pass 255
                k = {rng.level(40, 120), rng.level(225, 256), rng.level(40, 120)};
                px = {rng.level(180, 256), rng.level(235, 256), rng.level(180, 256)};
                break;
            case 8:  // the key's R and G with less B: every channel opacity 0
                px = {k.r, k.g, k.b - rng.level(4, 40)};
                break;
            case 9:  // pure key channel below a key above 255: plain screen, and shaded
                     // under a dark threshold near 180
                k.g = rng.level(256, 300);
                px = {0.0, 255.0, 0.0};
                break;
            default:
                px = {rng.level(0, 256), rng.level(0, 256), rng.level(0, 256)};
        }
        auto byteRange = [](double v) { return v < 0 ? 0.0 : (v > 255 ? 255.0 : v); };
        px = {byteRange(px.r), byteRange(px.g), byteRange(px.b)};
        // Ties between the channels and with the key, which the tests compare.
        switch (rng.below(10)) {
            case 0:
                px.b = px.r;
                break;
            case 1:
                px.g = k.g < 1.0 ? 1.0 : (k.g > 255.0 ? 255.0 : k.g);
                break;
            default:
                break;
        }
        // Exactly at and a few units in the last place beside the thresholds on the
        // measures (4 from the key, 20 and twice the dark threshold from grey), where a
        // measure's rounded root may land on the threshold itself.
        const int ulps = rng.below(5) - 2;
        auto nudged = [ulps](double v) {
            for (int i = 0; i < ulps; ++i) v = std::nextafter(v, 1e9);
            for (int i = 0; i > ulps; --i) v = std::nextafter(v, -1e9);
            return v;
        };
        switch (rng.below(14)) {
            case 0:
                k = {nudged(px.r + 4.0), px.g, px.b};
                break;
            case 1:
                px = nearGreyDistance(rng, 20.0, px);
                break;
            case 2:
                px = nearGreyDistance(rng, 2.0 * darkThreshold, px);
                break;
            default:
                break;
        }
        px = {byteRange(px.r), byteRange(px.g), byteRange(px.b)};
        if (px.g == 0.0) px.g = 1.0;
        setPixel(p, x, px, k);
        const double floor = rng.below(3) == 0 ? 200.0 : 0.0;  // bright backgrounds light soft edges
        p.br[x] = rng.level(floor, 256);
        p.bg[x] = rng.level(floor, 256);
        p.bb[x] = rng.level(floor, 256);
    }
}

KeyFrameConstants randomConstants(Rng& rng, int width, int height) {
    KeyState s{};
    s.width = width;
    s.height = height;
    s.keyColorLevel = 80 + rng.below(41);
    s.screenClearLevel = rng.below(60);
    // Small, large, negative (every pixel is then further from grey) and usual.
    switch (rng.below(6)) {
        case 0:  // off (up to 5), or just above, where the dark grey class begins
            s.darkThreshold = rng.below(11);
            break;
        case 1:
            s.darkThreshold = rng.below(2) == 0 ? 178 + rng.below(3) : 150 + rng.below(100);
            break;
        case 2:
            s.darkThreshold = -1 - rng.below(30);
            break;
        default:
            s.darkThreshold = rng.below(80);
    }
    s.keyTolerance = 60 + rng.below(120);
    s.alphaBias = 70 + rng.below(61);
    s.spillLevel = rng.below(5) == 0 ? 0 : rng.below(120);
    s.cropLeft = rng.below(3) == 0 ? rng.below(30) : 0;
    s.cropRight = rng.below(3) == 0 ? rng.below(30) : 0;
    s.cropTop = rng.below(3) == 0 ? rng.below(30) : 0;
    s.cropBottom = rng.below(3) == 0 ? rng.below(30) : 0;
    s.fgColorShift = 80 + rng.below(41);
    s.bgColorShift = 80 + rng.below(41);
    // Now and then a bright, contrasty foreground, whose soft edges pass 255.
    const bool bright = rng.below(3) == 0;
    s.fgBrightness = bright ? 120 + rng.below(11) : 70 + rng.below(61);
    s.fgContrast = bright ? 120 + rng.below(11) : 70 + rng.below(61);
    s.bgBrightness = 70 + rng.below(61);
    s.bgContrast = 70 + rng.below(61);
    s.blueScreen = rng.below(3) == 0;
    s.keyColorG = rng.below(10) == 0 ? 0.0 : rng.level(60, 256);
    return deriveKeyConstants(s);
}

// The refined ring row of the fine key, field by field as bits.
std::vector<uint64_t> ringed(KeyFrameConstants c, Row& planes, int y, bool portable) {
    c.fineAlpha = true;
    std::vector<RingPixel> row(static_cast<size_t>(c.width));
    forcePortableKernels(portable);
    refinedRingRow(c, planes.planesForKernels(), y, row.data());
    forcePortableKernels(false);
    std::vector<uint64_t> bits;
    for (const RingPixel& px : row) {
        for (double v : {px.a, px.ur, px.ug, px.ub, px.br, px.bg, px.bb, px.pg}) {
            uint64_t b;
            std::memcpy(&b, &v, sizeof b);
            bits.push_back(b);
        }
        bits.push_back(px.greenDominant ? 1u : 0u);
        bits.push_back(px.fixed);
    }
    return bits;
}

std::vector<uint8_t> keyed(const KeyFrameConstants& c, Row& planes, int y, bool portable, uint8_t alphaSeed) {
    std::vector<uint8_t> out(static_cast<size_t>(c.width) * 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(alphaSeed + i * 7);
    forcePortableKernels(portable);
    plainKeyRow(c, planes.planesForKernels(), y, out.data());
    forcePortableKernels(false);
    return out;
}

// The plain row's bytes, and the fine key's refined ring row, on both builds.
TEST(MatteRows, FourLanesGiveThePerPixelBytes) {
    if (kernelPath() != KernelPath::Avx2) GTEST_SKIP() << "no AVX2 on this machine";
    Rng rng{20261222};
    const int widths[] = {1, 3, 4, 5, 8, 37, 64, 203};
    int rows = 0;
    for (int round = 0; round < 600; ++round) {
        const int width = widths[round % std::size(widths)];
        const int height = 1 + rng.below(90);
        const KeyFrameConstants c = randomConstants(rng, width, height);
        Row row(width);
        fillRow(row, rng, c.darkThreshold);
        const int y = rng.below(height);
        const uint8_t seed = static_cast<uint8_t>(round);
        const std::vector<uint8_t> lanes = keyed(c, row, y, false, seed);
        const std::vector<uint8_t> reference = keyed(c, row, y, true, seed);
        ASSERT_EQ(lanes, reference) << "round " << round << " width " << width << " row " << y;
        ASSERT_EQ(ringed(c, row, y, false), ringed(c, row, y, true))
            << "fine, round " << round << " width " << width << " row " << y;
        ++rows;
    }
    EXPECT_EQ(rows, 600);
}

// Runs of screen in a row, with the measures they give: pixels at or near their key
// colour, or the key colour at another level with noise (mostly plain screen); screen
// in shadow under a greyish key, near where the dark grey class begins; and pure key
// channel below a key above 255, which a dark threshold near 180 shades.
void screenRuns(Row& row, Rng& rng) {
    StageAPlanes p = row.planes();
    for (int x = rng.below(6); x < row.width;) {
        const int end = std::min(row.width, x + 4 + rng.below(40));
        const int kind = rng.below(4);
        const double noise = kind == 1 ? rng.uniform(0.0, 0.5) : rng.uniform(0.0, 8.0);
        for (; x < end; ++x) {
            if (kind == 2) p.kg[x] = rng.level(256, 300);
            if (kind == 1) {
                // A greyish key, about G / 2.3 from grey: in shadow at G 38 ... 52 it is
                // about 20 from grey, where the dark grey class begins.
                const double g = rng.level(100, 250), angle = rng.uniform(0.2, 1.3);
                const double fromGrey = g / rng.uniform(2.0, 2.6);
                p.kr[x] = g - fromGrey * std::cos(angle);
                p.kg[x] = g;
                p.kb[x] = g - fromGrey * std::sin(angle);
            }
            const Rgb k{p.kr[x], p.kg[x], p.kb[x]};
            const double level = kind == 1 ? rng.uniform(38.0, 52.0) / k.g : rng.uniform(0.7, 1.1);
            const bool atKey = kind == 0 && rng.below(3) == 0;
            auto channel = [&](double v) {
                v = atKey ? v + rng.uniform(-2.5, 2.5) : v * level + rng.uniform(-noise, noise);
                return v < 0 ? 0.0 : (v > 255 ? 255.0 : v);
            };
            const Rgb px = kind == 2 ? Rgb{0.0, 255.0, 0.0}
                                     : Rgb{channel(k.r), std::max(1.0, channel(k.g)), channel(k.b)};
            setPixel(p, x, px, k);
        }
        x += rng.below(12);  // the row's own pixels between runs
    }
}

// Rows mostly of screen, whose quads are often wholly of the classes that show the
// background, beside their edges: both builds give the same bytes.
TEST(MatteRows, ScreenRunsGiveThePerPixelBytes) {
    if (kernelPath() != KernelPath::Avx2) GTEST_SKIP() << "no AVX2 on this machine";
    Rng rng{20261223};
    for (int round = 0; round < 1500; ++round) {
        const int width = 1 + rng.below(160);
        const int height = 1 + rng.below(90);
        const KeyFrameConstants c = randomConstants(rng, width, height);
        Row row(width);
        fillRow(row, rng, c.darkThreshold);
        screenRuns(row, rng);
        const int y = rng.below(height);
        const uint8_t seed = static_cast<uint8_t>(round);
        ASSERT_EQ(keyed(c, row, y, false, seed), keyed(c, row, y, true, seed))
            << "round " << round << " width " << width << " row " << y;
        ASSERT_EQ(ringed(c, row, y, false), ringed(c, row, y, true))
            << "fine, round " << round << " width " << width << " row " << y;
    }
}

// Bright greenish pixels near a bright key over a bright background, with a bright,
// contrasty foreground: their soft edges pass 255 and are scaled back channel by channel.
TEST(MatteRows, BrightSoftEdgesGiveThePerPixelBytes) {
    if (kernelPath() != KernelPath::Avx2) GTEST_SKIP() << "no AVX2 on this machine";
    KeyState s{};
    s.width = 22 * 22 * 8;
    s.height = 10;
    s.keyColorLevel = 100;
    s.screenClearLevel = 10;
    s.darkThreshold = 20;
    s.keyTolerance = 100;
    s.alphaBias = 100;
    s.fgBrightness = s.fgContrast = 130;
    s.fgColorShift = s.bgBrightness = s.bgContrast = s.bgColorShift = 100;
    s.keyColorG = 200;
    for (bool blue : {false, true}) {
        s.blueScreen = blue;
        const KeyFrameConstants c = deriveKeyConstants(s);
        Row row(s.width);
        StageAPlanes p = row.planes();
        int x = 0;
        for (int kg = 150; kg <= 255; kg += 15) {
            for (int pr = 150; pr <= 255; pr += 5) {
                for (int pg = 150; pg <= 255; pg += 5) {
                    if (x == s.width) break;
                    const Rgb px{static_cast<double>(pr), static_cast<double>(pg),
                                 static_cast<double>(255 - pr / 8)};
                    const Rgb k{60.0, static_cast<double>(kg), 60.0};
                    const SquaredMeasures m = squaredMatteMeasures(px, k);
                    p.pr[x] = px.r, p.pg[x] = px.g, p.pb[x] = px.b;
                    p.kr[x] = k.r, p.kg[x] = k.g, p.kb[x] = k.b;
                    p.dist[x] = m.distSquared, p.q[x] = m.q, p.c0[x] = m.c0Squared;
                    p.br[x] = 250.0 - (x % 3), p.bg[x] = 252.0, p.bb[x] = 251.0 + (x % 5) * 0.75;
                    ++x;
                }
            }
        }
        ASSERT_EQ(x, s.width);
        EXPECT_EQ(keyed(c, row, 4, false, 1), keyed(c, row, 4, true, 1)) << "blue " << blue;
    }
}

// The fine smoothing of a row: its four-lane plain pixels against the per-pixel path,
// on windows of five ring rows whose opacities come in runs (so that whole windows are
// of one opacity, transparent, soft or opaque) and whose bright colours pass 255.
TEST(MatteRows, SmoothedRowsGiveThePerPixelBytes) {
    if (kernelPath() != KernelPath::Avx2) GTEST_SKIP() << "no AVX2 on this machine";
    Rng rng{31};
    // The thresholds of the smoothing and of the edge light among them.
    const double opacities[] = {0.0, 0.0, 1.0, 0.3, 0.5, 0.85, 0.97, 0.25, 0.95, 0.2, 0.9};
    const int kinds = static_cast<int>(std::size(opacities));
    for (int round = 0; round < 200; ++round) {
        const int width = 1 + rng.below(90);
        KeyFrameConstants c{};
        c.width = width;
        c.height = 5 + rng.below(5);
        c.blueScreen = rng.below(2) == 0;
        std::vector<RingPixel> rows(static_cast<size_t>(width) * kRingRows);
        std::vector<double> opacity(rows.size());
        // Runs of columns of one opacity, which most of the five rows keep.
        std::vector<double> column(static_cast<size_t>(width));
        double a = 0.0;
        for (double& v : column) {
            if (rng.below(6) == 0) a = rng.below(4) == 0 ? rng.uniform(0, 1) : opacities[rng.below(kinds)];
            v = a;
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            a = rng.below(32) == 0 ? opacities[rng.below(kinds)] : column[i % static_cast<size_t>(width)];
            const double top = rng.below(3) == 0 ? 320.0 : 256.0;
            rows[i] = {a,
                       rng.level(0, top),
                       rng.level(0, top),
                       rng.level(0, top),
                       rng.level(150, 256),
                       rng.level(150, 256),
                       rng.level(150, 256),
                       rng.level(0, 256),
                       rng.below(2) == 0};
            opacity[i] = a;
        }
        // The window of a row near the top or the bottom has rows outside the frame.
        const int missingTop = rng.below(4) == 0 ? 1 + rng.below(2) : 0;
        const int missingBottom = missingTop == 0 && rng.below(4) == 0 ? 1 + rng.below(2) : 0;
        const RingPixel* window[kRingRows];
        const double* opacityRows[kRingRows];
        for (int i = 0; i < kRingRows; ++i) {
            const bool outside = i < missingTop || i >= kRingRows - missingBottom;
            window[i] = outside ? nullptr : rows.data() + i * width;
            opacityRows[i] = outside ? nullptr : opacity.data() + i * width;
        }
        std::vector<double> sums(static_cast<size_t>(width) * kSmoothingColumnDoubles);
        std::vector<uint8_t> lanes(static_cast<size_t>(width) * 4, 9), reference(lanes);
        smoothRow(c, window, opacityRows, sums.data(), lanes.data());
        forcePortableKernels(true);
        smoothRow(c, window, opacityRows, sums.data(), reference.data());
        forcePortableKernels(false);
        ASSERT_EQ(lanes, reference) << "round " << round << " width " << width;
    }
}

// The alpha byte of every pixel is left as it was, on both builds.
TEST(MatteRows, AlphaBytesStay) {
    Rng rng{7};
    const KeyFrameConstants c = randomConstants(rng, 37, 10);
    Row row(37);
    fillRow(row, rng, c.darkThreshold);
    for (bool portable : {false, true}) {
        const std::vector<uint8_t> out = keyed(c, row, 5, portable, 3);
        for (size_t x = 0; x < 37; ++x) EXPECT_EQ(out[x * 4], static_cast<uint8_t>(3 + x * 4 * 7)) << x;
    }
}

}  // namespace
