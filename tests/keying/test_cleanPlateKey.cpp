// The clean-plate keyer on small plates made here with their truth: an unevenly lit,
// grainy screen, an opaque olive patch, a half-covering strand, a translucent veil over
// a dark patch; the opacity it gives is read back by keying the same frame over black and
// over white. And its threads, stripes and kernel builds give one thread's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Vexa_Toolbox.h"
#include "keying/KernelPath.h"
#include "keying/KeyWorkers.h"
#include "keying/chromaFootprint.h"
#include "keying/cleanPlateKey.h"
#include "keying/cleanPlateRows.h"
#include "keying/cleanPlateSteady.h"
#include "keyingFrames.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

using keytest::Frame;
using keytest::neutralSettings;

namespace {

constexpr int kW = 320, kH = 180;

uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

uint8_t toByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v))); }

// Where the plate's features lie.
struct Region {
    int x0, y0, x1, y1;
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
const Region kOlive{40, 40, 100, 100};
const Region kStrand{200, 20, 202, 160};  // two columns at half cover
const Region kVeil{240, 60, 290, 120};    // alpha 0.5 over a near-black subject
const Region kScreenOnly{110, 110, 190, 170};
const Region kGreenish{228, 20, 231, 50};  // a thin opaque olive strip
const Region kPane{120, 20, 180, 64};      // an orange pane, 0.35 to 0.65 across, its rim denser
const Region kPaneInside{126, 26, 174, 58};
const Region kDesaturated{20, 120, 100, 170};  // an opaque patch of the screen colour, 60 % greyed
const Region kDesaturatedInside{24, 124, 96, 166};

struct TruthPixel {
    double a, r, g, b;  // straight colour of the subject
};

// The subject over the screen: opacity and straight colour.
TruthPixel subjectAt(int x, int y, bool blue) {
    if (kDesaturated.holds(x, y)) return {1.0, 97, blue ? 105.0 : 145.0, blue ? 145.0 : 105.0};
    if (kOlive.holds(x, y)) return {1.0, 107, 117, 48};
    if (kStrand.holds(x, y)) return {0.5, 200, 200, 200};
    if (kVeil.holds(x, y)) return {0.5, 20, 22, 25};
    if (kGreenish.holds(x, y)) return {1.0, 107, 117, 48};
    if (kPane.holds(x, y)) {
        const bool rim = !kPaneInside.holds(x, y) && (x < 123 || x >= 177 || y < 23 || y >= 61);
        return {rim ? 0.85 : 0.35 + 0.3 * (x - kPane.x0) / (kPane.x1 - kPane.x0), 215, 145, 45};
    }
    return {0.0, 0, 0, 0};
}

using Subject = TruthPixel (*)(int x, int y, bool blue);

// A green (or blue) screen lit from the left, brighter in a broad spot, with grain.
Frame platePicture(bool blue, int frame, Subject subject = subjectAt) {
    Frame f(kW, kH, {255, 0, 0, 0});
    uint32_t seed = 1234u + 77u * static_cast<uint32_t>(frame);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double light = 0.85 + 0.25 * x / kW;
            const double dx = (x - 160.0) / 90.0, dy = (y - 90.0) / 60.0;
            const double spot = 1.0 + 0.15 * std::exp(-(dx * dx + dy * dy));
            const double n = static_cast<double>(nextRandom(seed) % 9) - 4.0;
            double sr = (50 + n) * light * spot, sk = (170 + n) * light * spot, so = (70 - n) * light * spot;
            const TruthPixel t = subject(x, y, blue);
            const double tk = blue ? t.b : t.g, to = blue ? t.g : t.b;
            const double r = t.a * t.r + (1 - t.a) * sr, k = t.a * tk + (1 - t.a) * sk,
                         o = t.a * to + (1 - t.a) * so;
            f.set(x, y, {255, toByte(r), toByte(blue ? o : k), toByte(blue ? k : o)});
        }
    }
    return f;
}

// The keyer's opacity and premultiplied colour of every pixel of frame `frame` of a
// sequence, read from two keyings over black and white.
struct Keyed {
    Frame overBlack{kW, kH, {0, 0, 0, 0}}, overWhite{kW, kH, {0, 0, 0, 0}};
    double alpha(int x, int y) const {
        const auto b = overBlack.at(x, y), w = overWhite.at(x, y);
        return 1.0 - ((w[1] - b[1]) + (w[2] - b[2]) + (w[3] - b[3])) / (3.0 * 255.0);
    }
    double meanAlpha(const Region& r) const {
        double s = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) s += alpha(x, y);
        return s / ((r.x1 - r.x0) * (r.y1 - r.y0));
    }
};

// Grain of up to +-amplitude levels in each channel on its own, over the whole frame.
void addGrain(Frame& f, int frame, int amplitude) {
    uint32_t seed = 991u + 131u * static_cast<uint32_t>(frame);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            auto p = f.at(x, y);
            for (size_t c = 1; c < 4; ++c) {
                const int n =
                    static_cast<int>(nextRandom(seed) % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
                p[c] = toByte(p[c] + n);
            }
            f.set(x, y, p);
        }
}

// With grain, that much more of it in every frame (addGrain).
Keyed keySequence(bool blue, int frames, Subject subject = subjectAt, int grain = 0) {
    Keyed k;
    KeySettings s = neutralSettings();
    s.blueScreen = blue;
    s.spillLevel = 25;
    for (int pass = 0; pass < 2; ++pass) {
        const Frame bg(kW, kH, pass == 0 ? keytest::Pixel{255, 0, 0, 0} : keytest::Pixel{255, 255, 255, 255});
        for (int f = 1; f <= frames; ++f) {
            Frame fg = platePicture(blue, f, subject);
            if (grain > 0) addGrain(fg, f, grain);
            cleanPlateKey(fg.data(), bg.data(), kW, kH, s, f);
            if (f == frames) (pass == 0 ? k.overBlack : k.overWhite) = fg;
        }
    }
    return k;
}

class CleanPlateKeyPlate : public ::testing::TestWithParam<bool> {};

TEST_P(CleanPlateKeyPlate, ClearsTheScreenKeepsTheOliveOpaqueAndTheStrandPartial) {
    const bool blue = GetParam();
    const Keyed k = keySequence(blue, 3);
    // The whole screen, grain and the hot spot included, goes clear.
    EXPECT_LT(k.meanAlpha(kScreenOnly), 0.005);
    for (int y = kScreenOnly.y0; y < kScreenOnly.y1; ++y)
        for (int x = kScreenOnly.x0; x < kScreenOnly.x1; ++x) ASSERT_LT(k.alpha(x, y), 0.05) << x << "," << y;
    // The olive, a green only 10 above its red, stays opaque and keeps its colour.
    EXPECT_GT(k.meanAlpha(kOlive), 0.98);
    const auto olive = k.overBlack.at(70, 70);
    EXPECT_NEAR(olive[1], 107, 6);
    EXPECT_NEAR(blue ? olive[3] : olive[2], blue ? 48 : 117, 12);
    // The strand keeps a partial opacity, and its colour unmixed from the plate.
    const double strand = k.meanAlpha(kStrand);
    EXPECT_GT(strand, 0.3);
    EXPECT_LT(strand, 0.85);
    // A tinted pane over the screen keeps its partial opacity though its colour has no
    // lead in the key channel at all, and a patch of the screen's colour, 60 % greyed,
    // stays opaque.
    const double pane = k.meanAlpha(kPaneInside);
    EXPECT_GT(pane, 0.3);
    EXPECT_LT(pane, 0.75);
    EXPECT_GT(k.meanAlpha(kDesaturatedInside), 0.9);  // its own measure reads it about half clear
    // The veil over a dark subject is not taken for darker screen.
    const double veil = k.meanAlpha(kVeil);
    EXPECT_GT(veil, 0.35);
    EXPECT_LT(veil, 0.85);
}

// More grain than the plate above carries (up to +-4 and +-6 levels more in each
// channel): the pane and the desaturated patch keep their colour lines, though their
// pixels lie farther from them. (With the line spreads alone, a blue screen's patch read
// 0.85 and its pane 0.94.)
TEST_P(CleanPlateKeyPlate, AGrainierPlateKeepsItsPaneAndItsScreenColouredPatch) {
    for (int grain : {4, 6}) {
        const Keyed k = keySequence(GetParam(), 3, subjectAt, grain);
        EXPECT_LT(k.meanAlpha(kScreenOnly), 0.005) << grain;
        EXPECT_GT(k.meanAlpha(kOlive), 0.98) << grain;
        const double pane = k.meanAlpha(kPaneInside);
        EXPECT_GT(pane, 0.3) << grain;
        EXPECT_LT(pane, 0.75) << grain;
        EXPECT_GT(k.meanAlpha(kDesaturatedInside), 0.9) << grain;
    }
}

// A pane whose tint is like the colour of an opaque body it partly covers, whose edge
// under the pane is soft: the blocks of the pane over the screen join, along the pane's
// gradient of cover and the body's soft edge, one region with the pane over the body,
// whose farthest blocks are on a line of another direction than the pane's own.
const Region kBody{170, 30, 260, 150};       // its left edge soft over 12 px
const Region kLongPane{60, 40, 220, 140};    // 0.35 to 0.65 from left to right, its rim denser
const Region kLongPaneOverScreen{66, 46, 164, 134};
TruthPixel paneOverBodyAt(int x, int y, bool) {
    const double body[3] = {230, 185, 60}, tint[3] = {215, 145, 45};
    const double cover = kBody.holds(x, y) ? std::min(1.0, (x - kBody.x0 + 0.5) / 12.0) : 0.0;
    if (!kLongPane.holds(x, y)) return {cover, body[0], body[1], body[2]};
    const bool rim = x < kLongPane.x0 + 3 || x >= kLongPane.x1 - 3 || y < kLongPane.y0 + 3 || y >= kLongPane.y1 - 3;
    const double a = rim ? 0.85 : 0.35 + 0.3 * (x - kLongPane.x0) / (kLongPane.x1 - kLongPane.x0);
    // The pane over the body over the screen, as one straight-alpha subject.
    const double total = a + (1 - a) * cover;
    TruthPixel t{total, 0, 0, 0};
    double* c[3] = {&t.r, &t.g, &t.b};
    for (int i = 0; i < 3; ++i) *c[i] = (a * tint[i] + (1 - a) * cover * body[i]) / total;
    return t;
}

TEST_P(CleanPlateKeyPlate, APaneKeepsItsOpacityBesideABodyOfALikeColour) {
    const Keyed k = keySequence(GetParam(), 3, paneOverBodyAt);
    const double pane = k.meanAlpha(kLongPaneOverScreen);  // truly 0.36 to 0.56
    EXPECT_GT(pane, 0.3);
    EXPECT_LT(pane, 0.7);
    EXPECT_GT(k.meanAlpha({224, 36, 254, 144}), 0.98);  // the body beside it stays opaque
}

// A pane whose tint leads in the key channel as much as the screen does (a violet pane
// on a blue screen): the key lead reads it as screen, and only the red it adds tells.
TruthPixel leadingPaneAt(int x, int y, bool blue) {
    if (!kPane.holds(x, y)) return {0.0, 0, 0, 0};
    const bool rim = !kPaneInside.holds(x, y);
    return {rim ? 0.85 : 0.5, 150, blue ? 70.0 : 250.0, blue ? 250.0 : 70.0};
}

TEST_P(CleanPlateKeyPlate, APaneTintedLikeTheScreensLeadKeepsSomeOpacity) {
    const Keyed k = keySequence(GetParam(), 3, leadingPaneAt);
    const double pane = k.meanAlpha(kPaneInside);  // truly 0.5
    EXPECT_GT(pane, 0.2);
    EXPECT_LT(pane, 0.75);
    EXPECT_LT(k.meanAlpha(kScreenOnly), 0.02);
}

// A still pane whose key channel moves by up to two levels from frame to frame, as an
// H.264 plate's does: keyed as a sequence, its opacity moves much less from one frame to
// the next than when each frame is keyed alone.
TEST_P(CleanPlateKeyPlate, AStillPanesOpacityMovesLessInASequenceThanFrameByFrame) {
    const bool blue = GetParam();
    KeySettings s = neutralSettings();
    s.blueScreen = blue;
    s.spillLevel = 25;
    const Frame base = platePicture(blue, 1);
    auto frameAt = [&](int f) {
        Frame fg = base;
        uint32_t seed = 99u + 31u * static_cast<uint32_t>(f);
        for (int y = kPaneInside.y0; y < kPaneInside.y1; ++y)
            for (int x = kPaneInside.x0; x < kPaneInside.x1; ++x) {
                auto p = fg.at(x, y);
                const int k = blue ? 3 : 2;
                p[k] = static_cast<uint8_t>(p[k] + static_cast<int>(nextRandom(seed) % 5) - 2);
                fg.set(x, y, p);
            }
        return fg;
    };
    // The opacities of frames 7 and 8, keyed over black and white, in a sequence or alone.
    auto opacities = [&](bool sequence) {
        std::array<Keyed, 2> k;
        for (int pass = 0; pass < 2; ++pass) {
            const Frame bg(kW, kH, pass == 0 ? keytest::Pixel{255, 0, 0, 0} : keytest::Pixel{255, 255, 255, 255});
            for (int f = sequence ? 1 : 7; f <= 8; ++f) {
                Frame fg = frameAt(f);
                cleanPlateKey(fg.data(), bg.data(), kW, kH, s, sequence ? f : 1);
                if (f >= 7) (pass == 0 ? k[f - 7].overBlack : k[f - 7].overWhite) = fg;
            }
        }
        double moved = 0;
        for (int y = kPaneInside.y0; y < kPaneInside.y1; ++y)
            for (int x = kPaneInside.x0; x < kPaneInside.x1; ++x)
                moved += std::abs(k[1].alpha(x, y) - k[0].alpha(x, y));
        return moved / ((kPaneInside.x1 - kPaneInside.x0) * (kPaneInside.y1 - kPaneInside.y0));
    };
    const double alone = opacities(false), sequence = opacities(true);
    // The foreground's steadying alone leaves 0.38 to 0.46 of it; with the opacities' 0.15
    // to 0.21.
    EXPECT_GT(alone, 0.0005);
    EXPECT_LT(sequence, 0.3 * alone);
}

// A pane with no denser part of its tint (no rim, nothing of it over the subject), whose
// cover rises from 0.3 to 0.7 across it, over the screen beside an opaque olive body
// whose outer 12 px the screen's light has spilled onto (mixed in, up to 35 % at its
// edge): amber over a green screen; over a blue one grey, a tint so faint against the
// screen that the plate's grain (here more of it, as a coded picture's chroma noise
// adds) turns its blocks' lines. Per pixel the pane's denser side is an opaque colour
// too; as a region it is a veil over the screen, and it reads partial to its densest
// side, while the spilled body stays opaque.
const Region kTintPane{200, 40, 296, 136};
const Region kTintPaneDensest{280, 46, 294, 130};  // truly 0.64 to 0.69
const Region kSpilledBody{40, 40, 140, 140};
TruthPixel veilBesideBodyAt(int x, int y, bool blue) {
    if (kTintPane.holds(x, y)) {
        const double a = 0.3 + 0.4 * (x - kTintPane.x0 + 0.5) / (kTintPane.x1 - kTintPane.x0);
        return blue ? TruthPixel{a, 160, 155, 150} : TruthPixel{a, 230, 150, 40};
    }
    if (!kSpilledBody.holds(x, y)) return {0.0, 0, 0, 0};
    const int edge = std::min(std::min(x - kSpilledBody.x0, kSpilledBody.x1 - 1 - x),
                              std::min(y - kSpilledBody.y0, kSpilledBody.y1 - 1 - y));
    const double spill = 0.35 * std::exp(-edge / 12.0);
    const double screenG = blue ? 70 : 170, screenB = blue ? 170 : 70;
    return {1.0, 107 + (50 - 107) * spill, 117 + (screenG - 117) * spill, 48 + (screenB - 48) * spill};
}

TEST_P(CleanPlateKeyPlate, ARimlessPaneOverTheScreenReadsPartialToItsDensestSide) {
    const bool blue = GetParam();
    const Keyed k = keySequence(blue, 3, veilBesideBodyAt, blue ? 6 : 0);
    const double pane = k.meanAlpha({204, 46, 292, 130}), densest = k.meanAlpha(kTintPaneDensest);
    EXPECT_GT(pane, 0.3);  // truly 0.5
    EXPECT_LT(pane, 0.65);
    EXPECT_GT(densest, 0.5);
    EXPECT_LT(densest, 0.9);  // as its region's far end, taken for opaque, it read 0.99
    // The body inside its spilled rim stays opaque (the rim's most spilled pixels read a
    // little clear, as its colour is the screen's mixed in), and the screen goes clear.
    EXPECT_GT(k.meanAlpha({52, 52, 128, 128}), 0.99);
    EXPECT_GT(k.meanAlpha(kSpilledBody), 0.93);
    EXPECT_LT(k.meanAlpha({150, 150, 310, 175}), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Screens, CleanPlateKeyPlate, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Blue" : "Green"); });

// A pale strand three pixels wide over a blue screen, whose chroma (as a 4:2:0 picture's,
// coded and brought back up) is spread over nine columns: the strand's chroma is mostly
// the screen's, its luma its own. Unmixed at the spread opacity, the strand's colour
// comes back pale, not the screen's blue.
const Region kPaleStrand{158, 20, 161, 160};
TruthPixel paleStrandAt(int x, int y, bool) {
    return kPaleStrand.holds(x, y) ? TruthPixel{0.8, 200, 190, 120} : TruthPixel{0.0, 0, 0, 0};
}

void spreadChromaAcross(Frame& f) {
    const double wr = 0.2126, wg = 0.7152, wb = 0.0722, tent[9] = {1, 2, 3, 4, 4, 4, 3, 2, 1};
    std::vector<double> y(kW), cr(kW), cb(kW);
    for (int row = 0; row < kH; ++row) {
        for (int x = 0; x < kW; ++x) {
            const auto p = f.at(x, row);
            y[x] = wr * p[1] + wg * p[2] + wb * p[3];
            cr[x] = p[1] - y[x];
            cb[x] = p[3] - y[x];
        }
        for (int x = 0; x < kW; ++x) {
            double r = 0, b = 0;
            for (int i = 0; i < 9; ++i) {
                const int j = std::clamp(x + i - 4, 0, kW - 1);
                r += tent[i] * cr[j] / 24;
                b += tent[i] * cb[j] / 24;
            }
            const double g = y[x] - (wr * r + wb * b) / wg;
            f.set(x, row, {255, toByte(y[x] + r), toByte(g), toByte(y[x] + b)});
        }
    }
}

// The strand's middle column keyed over black (its premultiplied colour), averaged down
// the strand, after three frames.
std::array<double, 3> paleStrandOverBlack(bool spreadChroma) {
    KeySettings s = neutralSettings();
    s.blueScreen = true;
    s.spillLevel = 25;
    const Frame black(kW, kH, {255, 0, 0, 0});
    Frame fg(kW, kH, {0, 0, 0, 0});
    for (int f = 1; f <= 3; ++f) {
        fg = platePicture(true, f, paleStrandAt);
        if (spreadChroma) spreadChromaAcross(fg);
        cleanPlateKey(fg.data(), black.data(), kW, kH, s, f);
    }
    std::array<double, 3> mean{};
    for (int y = 40; y < 140; ++y)
        for (int i = 0; i < 3; ++i)
            mean[static_cast<size_t>(i)] += fg.at(159, y)[static_cast<size_t>(i) + 1] / 100.0;
    return mean;
}

TEST(CleanPlateKey, ABlueScreensThinStrandKeepsItsColourThroughSpreadChroma) {
    // 0.8 of (200, 190, 120): pale, its blue below its red. Unmixed at the pixel's own
    // opacity it keeps the screen's blue, 50 above its red. (The chroma the strand lends
    // its neighbours reads as some cover there too, which keeps it from coming back whole.)
    const auto [r, g, b] = paleStrandOverBlack(true);
    EXPECT_NEAR(r, 160, 15);
    EXPECT_NEAR(g, 152, 15);
    EXPECT_LT(b, r);
}

TEST(CleanPlateKey, ChromaOfEachPixelsOwnIsUnmixedAtThePixelsOpacity) {
    // The same strand in a picture whose chroma is its pixels' own (4:4:4, RGB). Unmixed
    // at the spread opacity (the footprint assumed when none is set), its chroma would be
    // raised past its own, its blue driven to 0; with the picture's own footprint it is
    // unmixed at the pixel's opacity.
    const double truth[3] = {160, 152, 96};
    const auto error = [&](const std::array<double, 3>& c) {
        return std::abs(c[0] - truth[0]) + std::abs(c[1] - truth[1]) + std::abs(c[2] - truth[2]);
    };
    const double spread = error(paleStrandOverBlack(false));
    const ChromaFootprintScope own(ChromaFootprint::Pixel);
    const std::array<double, 3> kept = paleStrandOverBlack(false);
    EXPECT_LT(error(kept), 70);
    EXPECT_LT(error(kept), spread / 2);
    EXPECT_GT(kept[2], 60);
}

// A pixel is still when no channel moved more than 3 levels since the frame before's
// steadied colour; only a still pixel's partial opacity is held, by 3/4, and the held
// value is the next frame's previous.
TEST(CleanPlateSteady, OpacitiesAreHeldOnlyWherePartialAndTheColourStoodStill) {
    struct Case {
        int change;  // levels added to the pixel's green since the frame before
        float alpha, previous, expected;
    };
    const Case cases[] = {
        {0, 0.5f, 0.3f, 0.5f + (0.3f - 0.5f) * 0.75f},  // still and partial: held
        {-3, 0.2f, 0.6f, 0.2f + (0.6f - 0.2f) * 0.75f},  // the grain's largest still change
        {4, 0.5f, 0.3f, 0.5f},                           // moved: its own
        {40, 0.9f, 0.1f, 0.9f},                          // motion: its own
        {0, 0.0f, 0.3f, 0.0f},                           // clear stays clear
        {0, 1.0f, 0.3f, 1.0f},                           // opaque stays opaque
    };
    for (bool portable : {false, true}) {
        forcePortableKernels(portable);
        for (const Case& c : cases) {
            // The colour of the frame before, as steadied, then this frame's.
            const uint8_t before[4] = {255, 60, 120, 80};
            uint8_t previousRow[4], row[4] = {255, 60, static_cast<uint8_t>(120 + c.change), 80};
            std::memcpy(previousRow, before, 4);
            uint8_t still = 9;
            steadyRow(row, previousRow, &still, 1);
            EXPECT_EQ(still, std::abs(c.change) <= 3 ? 1 : 0) << c.change;
            float alpha = c.alpha, previous = c.previous;
            steadyOpacities(&alpha, &previous, &still, 1);
            EXPECT_EQ(alpha, c.expected) << c.change << " " << c.alpha;
            EXPECT_EQ(previous, c.expected);
        }
    }
    forcePortableKernels(false);
}

// The row's steadying gives the same bytes in both builds, the AVX2 one's eight-pixel
// steps and the portable tail alike: every change from -255 to 255 in each channel
// (the grain's few levels, the blend's edge at 10, motion), alpha bytes of every value.
TEST(CleanPlateSteady, RowsAreTheSameInBothBuilds) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int width : {1, 7, 8, 9, 15, 16, 17, 33, 1920}) {
        std::vector<uint8_t> fg(static_cast<size_t>(width) * 4), previous(fg.size());
        for (size_t i = 0; i < fg.size(); ++i) {
            fg[i] = static_cast<uint8_t>(next());
            // Mostly small changes, where the hold is partial, some of any size.
            const int change =
                next() % 4 == 0 ? static_cast<int>(next() % 511) - 255 : static_cast<int>(next() % 25) - 12;
            previous[i] = static_cast<uint8_t>(std::clamp(fg[i] + change, 0, 255));
        }
        std::vector<uint8_t> out[2], kept[2], still[2];
        for (int portable : {0, 1}) {
            forcePortableKernels(portable != 0);
            out[portable] = fg;
            kept[portable] = previous;
            still[portable].assign(static_cast<size_t>(width), 9);
            steadyRow(out[portable].data(), kept[portable].data(), still[portable].data(), width);
        }
        forcePortableKernels(false);
        EXPECT_EQ(out[0], out[1]) << width;
        EXPECT_EQ(kept[0], kept[1]) << width;
        EXPECT_EQ(still[0], still[1]) << width;
        EXPECT_EQ(out[0], kept[0]) << width;
    }
}

TEST(ChromaFootprint, FollowsTheFormatsSubsamplingAtThePlacedSize) {
    struct Case {
        AVPixelFormat format;
        int sourceW, sourceH, placedW, placedH;
        ChromaFootprint expected;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, 1920, 1080, 1920, 1080, ChromaFootprint::AcrossAndDown},
        {AV_PIX_FMT_NV12, 1280, 720, 1920, 1080, ChromaFootprint::AcrossAndDown},
        {AV_PIX_FMT_YUVJ420P, 640, 480, 640, 480, ChromaFootprint::AcrossAndDown},
        {AV_PIX_FMT_YUV422P10LE, 1920, 1080, 1920, 1080, ChromaFootprint::Across},
        {AV_PIX_FMT_YUV444P, 1920, 1080, 1920, 1080, ChromaFootprint::Pixel},
        {AV_PIX_FMT_RGB24, 1920, 1080, 1920, 1080, ChromaFootprint::Pixel},
        {AV_PIX_FMT_GBRP, 1920, 1080, 1920, 1080, ChromaFootprint::Pixel},
        {AV_PIX_FMT_GRAY8, 1920, 1080, 1920, 1080, ChromaFootprint::Pixel},
        // 4:2:0 at half its size: a chroma sample covers one placed pixel.
        {AV_PIX_FMT_YUV420P, 3840, 2160, 1920, 1080, ChromaFootprint::Pixel},
        {AV_PIX_FMT_YUV420P, 3840, 2160, 3000, 1080, ChromaFootprint::Across},
        {AV_PIX_FMT_NONE, 1920, 1080, 1920, 1080, ChromaFootprint::AcrossAndDown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chromaFootprintOf(c.format, c.sourceW, c.sourceH, c.placedW, c.placedH), c.expected)
            << av_get_pix_fmt_name(c.format) << " " << c.sourceW << "x" << c.sourceH << " at " << c.placedW
            << "x" << c.placedH;
    EXPECT_EQ(currentChromaFootprint(), ChromaFootprint::AcrossAndDown);
    {
        const ChromaFootprintScope outer(ChromaFootprint::Pixel);
        {
            const ChromaFootprintScope inner(ChromaFootprint::Across);
            EXPECT_EQ(currentChromaFootprint(), ChromaFootprint::Across);
        }
        EXPECT_EQ(currentChromaFootprint(), ChromaFootprint::Pixel);
    }
    EXPECT_EQ(currentChromaFootprint(), ChromaFootprint::AcrossAndDown);
}

// The inside's search on a grid of 12 x 8 blocks: screen all round, a ring of opaque
// blocks (columns 4 to 9, rows 1 to 6) around a region of partial ones, and a column of
// partial blocks beside the ring (column 1, rows 2 to 5), all of even colours. The walled
// region is the subject's inside unless its colour is the one beside the ring, or a hole
// through it lets the screen in.
TEST(CleanPlateInside, AWalledRegionOfTheColourOfATranslucentOneBesideIsNoInside) {
    constexpr int bw = 12, bh = 8, w = bw * kBlockSide, h = bh * kBlockSide;
    const keytest::Pixel screen{255, 50, 170, 70}, ring{255, 60, 60, 70}, pane{255, 130, 160, 60};
    const keytest::Pixel patch{255, 100, 110, 110};
    struct Case {
        keytest::Pixel walled;
        int clearInOne;  // clear pixels of the walled block at column 5, row 2
        bool inside;
    } cases[] = {
        {pane, 0, false},                 // the pane over a hole, as beside the ring
        {{255, 136, 166, 52}, 0, false},  // within 12 levels of it
        {patch, 0, true},                 // a desaturated patch of another colour
        {patch, 15, true},                // with a speckle of clear pixels
        {patch, 16, false},               // with a hole a quarter of a block wide: a way in
    };
    for (const Case& c : cases) {
        Frame f(w, h, screen);
        std::vector<OpacityBlock> blocks(static_cast<size_t>(bw) * bh);
        const int pixels = kBlockSide * kBlockSide;
        for (int by = 0; by < bh; ++by) {
            for (int bx = 0; bx < bw; ++bx) {
                OpacityBlock& b = blocks[static_cast<size_t>(by) * bw + bx];
                b.pixels = pixels;
                const bool inRing = bx >= 4 && bx <= 9 && by >= 1 && by <= 6;
                const bool walled = bx >= 5 && bx <= 8 && by >= 2 && by <= 5;
                const bool beside = bx == 1 && by >= 2 && by <= 5;
                keytest::Pixel colour = screen;
                if (walled) {
                    colour = c.walled;
                    if (bx == 5 && by == 2) b.clear = c.clearInOne;
                } else if (inRing) {
                    colour = ring;
                    b.opaque = pixels;
                } else if (beside) {
                    colour = pane;
                } else {
                    b.clear = pixels;
                }
                for (int y = by * kBlockSide; y < (by + 1) * kBlockSide; ++y)
                    for (int x = bx * kBlockSide; x < (bx + 1) * kBlockSide; ++x) f.set(x, y, colour);
            }
        }
        InsideSearch search;
        std::vector<uint8_t> inside;
        findInsideBlocks(blocks, bw, bh, f.data(), w, h, search, inside);
        // The middle of the walled region has every neighbour walled too.
        for (int by = 3; by <= 4; ++by)
            for (int bx = 6; bx <= 7; ++bx)
                EXPECT_EQ(inside[static_cast<size_t>(by) * bw + bx] != 0, c.inside)
                    << int(c.walled[1]) << "," << int(c.walled[2]) << "," << int(c.walled[3]) << " block "
                    << bx << "," << by;
    }
}

TEST(CleanPlateKey, SettingsDoWhatTheySay) {
    KeySettings s = neutralSettings();
    s.spillLevel = 25;
    const Frame bg(kW, kH, {255, 0, 0, 0});
    auto keyed = [&](const KeySettings& settings) {
        Frame fg = platePicture(false, 1);
        cleanPlateKey(fg.data(), bg.data(), kW, kH, settings, 1);
        return fg;
    };
    const Frame plain = keyed(s);
    // showMatte: the opacity as grey, white on the olive, black on the screen.
    KeySettings matte = s;
    matte.showMatte = 1;
    const Frame m = keyed(matte);
    EXPECT_EQ(m.at(70, 70)[1], 255);
    EXPECT_EQ(m.at(70, 70)[2], 255);
    EXPECT_EQ(m.at(150, 140)[1], 0);
    // Crop margins: the left 20 % takes the background, the olive in it included.
    KeySettings crop = s;
    crop.cropLeft = 20;
    const Frame c = keyed(crop);
    EXPECT_EQ(c.at(63, 70), (keytest::Pixel{255, 0, 0, 0}));
    EXPECT_EQ(c.at(90, 70), plain.at(90, 70));
    // alphaBias raises every opacity: the screen is no longer clear.
    KeySettings bias = s;
    bias.alphaBias = 200;
    const auto raised = keyed(bias).at(150, 140);
    EXPECT_GT(raised[1] + raised[2] + raised[3], 60);
    // Foreground brightness lightens the subject, not the background under the screen.
    KeySettings bright = s;
    bright.fgBrightness = 140;
    const Frame b = keyed(bright);
    EXPECT_GT(b.at(70, 70)[1], plain.at(70, 70)[1] + 20);
    EXPECT_EQ(b.at(150, 140), plain.at(150, 140));
    // spillLevel 0 keeps a partly covering pixel's green lead over max(R, B); 25 takes it
    // down (in proportion to the screen's share of the pixel). An opaque colour keeps its
    // own lead either way: the olive patch, whose colour the unmixing has restored.
    KeySettings noSpill = s;
    noSpill.spillLevel = 0;
    const Frame unlimited = keyed(noSpill);
    auto lead = [](const keytest::Pixel& p) { return int{p[2]} - std::max(int{p[1]}, int{p[3]}); };
    int partlyLeading = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int opacity = m.at(x, y)[1];
            if (opacity < 13 || opacity > 242 || lead(unlimited.at(x, y)) <= 5) continue;
            ++partlyLeading;
            EXPECT_LT(lead(plain.at(x, y)), lead(unlimited.at(x, y))) << x << "," << y;
        }
    }
    EXPECT_GT(partlyLeading, 10);
    EXPECT_GT(lead(plain.at(70, 70)), 5);
    EXPECT_EQ(plain.at(70, 70), unlimited.at(70, 70));
}

// A frame of noise over a screen with subject blobs, for the byte-identity checks.
Frame noisyPicture(int w, int h, uint32_t seed) {
    Frame f(w, h, {255, 0, 0, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = nextRandom(seed);
            const bool subject = ((x / 5 + y / 3) % 4) == 0;
            f.set(x, y,
                  {static_cast<uint8_t>(v), static_cast<uint8_t>(subject ? v % 256 : 40 + v % 20),
                   static_cast<uint8_t>(subject ? (v >> 8) % 256 : 160 + (v >> 8) % 30),
                   static_cast<uint8_t>(subject ? (v >> 16) % 256 : 50 + (v >> 16) % 20)});
        }
    return f;
}

// Three frames keyed one after another, with the settings in kinds that take every path.
std::vector<uint8_t> keyThreeFrames(int w, int h, const KeySettings& s) {
    std::vector<uint8_t> all;
    const Frame bg = noisyPicture(w, h, 99u);
    for (int f = 1; f <= 3; ++f) {
        Frame fg = noisyPicture(w, h, 7u * f);
        cleanPlateKey(fg.data(), bg.data(), w, h, s, f);
        all.insert(all.end(), fg.bytes.begin(), fg.bytes.end());
    }
    return all;
}

TEST(CleanPlateKey, ThreadsStripesAndKernelBuildsGiveOneThreadsBytes) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {7, 3}, {333, 17}, {64, 64}, {5, 130}};
    KeySettings kinds[4] = {neutralSettings(), neutralSettings(), neutralSettings(), neutralSettings()};
    kinds[0].spillLevel = 25;
    kinds[1].blueScreen = 1;
    kinds[1].cropLeft = 10;
    kinds[1].cropBottom = 30;
    kinds[1].fgBrightness = 120;
    kinds[1].bgColorShift = 140;
    kinds[2].fgColorShift = 70;
    kinds[2].fgContrast = 130;
    kinds[2].analysisInterval = 2;
    kinds[3].showMatte = 1;
    for (const Size& size : sizes) {
        for (const KeySettings& s : kinds) {
            const std::vector<uint8_t> one = keyThreeFrames(size.w, size.h, s);
            for (int stripes : {2, 3, 7, 16}) {
                KeyWorkers workers(4);
                workers.forceStripes(stripes);
                ASSERT_EQ(keyThreeFrames(size.w, size.h, s), one) << size.w << "x" << size.h << " " << stripes;
            }
            forcePortableKernels(true);
            const std::vector<uint8_t> portable = keyThreeFrames(size.w, size.h, s);
            forcePortableKernels(false);
            ASSERT_EQ(portable, one) << size.w << "x" << size.h;
        }
    }
}

// The noise above holds few colour lines; the plates hold panes, strands and feathered
// patches that do, in a crop whose columns and rows end inside a block (and, on the blue
// screen's grainier veil plate, lines held within the grain's allowance and a veil).
TEST(CleanPlateKey, PlatesWithColourLinesGiveOneThreadsBytesInEveryBuild) {
    struct Case {
        bool blue;
        Subject subject;
        int grain;
    };
    const Case cases[] = {{false, subjectAt, 0}, {true, subjectAt, 0}, {true, veilBesideBodyAt, 6}};
    auto keyPlates = [](const Case& k, int w, int h) {
        std::vector<uint8_t> all;
        const Frame bg = noisyPicture(w, h, 5u);
        KeySettings s = neutralSettings();
        s.blueScreen = k.blue;
        s.spillLevel = 25;
        for (int f = 1; f <= 3; ++f) {
            Frame plate = platePicture(k.blue, f, k.subject);
            if (k.grain > 0) addGrain(plate, f, k.grain);
            Frame fg(w, h, {0, 0, 0, 0});
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) fg.set(x, y, plate.at(x + kW - w, y));
            cleanPlateKey(fg.data(), bg.data(), w, h, s, f);
            all.insert(all.end(), fg.bytes.begin(), fg.bytes.end());
        }
        return all;
    };
    for (const Case& k : cases) {
        for (int w : {kW, kW - 3}) {
            const int h = w == kW ? kH : kH - 5;
            const std::vector<uint8_t> one = keyPlates(k, w, h);
            for (int stripes : {3, 7}) {
                KeyWorkers workers(4);
                workers.forceStripes(stripes);
                ASSERT_EQ(keyPlates(k, w, h), one) << w << "x" << h << " " << stripes;
            }
            forcePortableKernels(true);
            const std::vector<uint8_t> portable = keyPlates(k, w, h);
            forcePortableKernels(false);
            ASSERT_EQ(portable, one) << w << "x" << h << (k.blue ? " blue" : " green");
        }
    }
}

// Two threads keying at once (a job and a host's preview) each carry their own plate:
// each gives the bytes it gives alone.
TEST(CleanPlateKey, TwoThreadsKeyingAtOnceEachGiveTheirOwnBytes) {
    KeySettings blue = neutralSettings();
    blue.blueScreen = 1;
    const KeySettings green = neutralSettings();
    const std::vector<uint8_t> aloneA = keyThreeFrames(96, 40, green), aloneB = keyThreeFrames(61, 75, blue);
    std::vector<std::vector<uint8_t>> a(20), b(20);
    std::thread other([&] {
        for (auto& r : b) r = keyThreeFrames(61, 75, blue);
    });
    for (auto& r : a) r = keyThreeFrames(96, 40, green);
    other.join();
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i], aloneA) << i;
        EXPECT_EQ(b[i], aloneB) << i;
    }
}

TEST(CleanPlateKey, StillsStartAfreshAtFrameOne) {
    // A still keyed as frame 1 gives the same bytes whatever was keyed before it.
    const KeySettings s = neutralSettings();
    const Frame bg(kW, kH, {255, 10, 20, 30});
    Frame first = platePicture(false, 1);
    ASSERT_EQ(keyPlatePicture(first.data(), bg.data(), kW, kH, &s, 1), 0);
    Frame other = platePicture(true, 5);
    KeySettings blue = s;
    blue.blueScreen = 1;
    ASSERT_EQ(keyPlatePicture(other.data(), bg.data(), kW, kH, &blue, 1), 0);
    Frame again = platePicture(false, 1);
    ASSERT_EQ(keyPlatePicture(again.data(), bg.data(), kW, kH, &s, 1), 0);
    EXPECT_EQ(again.bytes, first.bytes);
    EXPECT_EQ(keyPlatePicture(nullptr, bg.data(), kW, kH, &s, 1), -1);
    EXPECT_EQ(keyPlatePicture(again.data(), bg.data(), 0, kH, &s, 1), -1);
}

}  // namespace
