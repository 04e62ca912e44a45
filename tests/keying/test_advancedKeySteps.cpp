// The advanced keyer's per-pixel steps with literal inputs and hand-computed results.
#include <gtest/gtest.h>

#include <cmath>

#include "keying/KeyFrameConstants.h"
#include "keying/colorPreparation.h"
#include "keying/matteStep.h"
#include "keying/outputPixel.h"
#include "keying/refineStep.h"

namespace {

KeyFrameConstants constants(int sc = 0, int dk = 0, int tol = 100) {
    KeyState s{};
    s.width = 640;
    s.height = 100;
    s.keyColorLevel = 100;
    s.screenClearLevel = sc;
    s.darkThreshold = dk;
    s.keyTolerance = tol;
    s.alphaBias = 100;
    s.fgBrightness = s.fgContrast = s.fgColorShift = 100;
    s.bgBrightness = s.bgContrast = s.bgColorShift = 100;
    s.keyColorG = 200;
    return deriveKeyConstants(s);
}

const Rgb kKey{20, 200, 38};
const Rgb kSubject{200, 100, 50};

void expectRgb(const MatteResult& m, double r, double g, double b, double tolerance = 0.0) {
    EXPECT_NEAR(m.ur, r, tolerance);
    EXPECT_NEAR(m.ug, g, tolerance);
    EXPECT_NEAR(m.ub, b, tolerance);
}

TEST(ChannelOpacity, BelowAndAboveTheKeyAndTheGuardedEnds) {
    EXPECT_DOUBLE_EQ(channelOpacity(100, 200), 0.5);          // 1 - 100 / 200
    EXPECT_DOUBLE_EQ(channelOpacity(230, 200), 30.0 / 55.0);  // (230 - 200) / (255 - 200)
    EXPECT_DOUBLE_EQ(channelOpacity(255, 255), 0.0);          // would be 0 / 0
    EXPECT_DOUBLE_EQ(channelOpacity(100, 0), 100.0 / 255.0);
}

TEST(MatteStep, PixelEqualToTheKeyIsTransparent) {
    const MatteResult m = matteStep(kKey, kKey, 100, 50, constants(20, 10));
    EXPECT_EQ(m.kind, MatteClass::CropOrKey);
    EXPECT_EQ(m.a, 0.0);
    expectRgb(m, 255, 0, 0);
}

// Pr = 200 > Pg + 40: no search, a = 1 and U = P exactly.
TEST(MatteStep, PlainlySubjectPixelKeepsItsColour) {
    const MatteResult m = matteStep(kSubject, kKey, 100, 50, constants(20, 10));
    EXPECT_EQ(m.kind, MatteClass::Searched);
    EXPECT_EQ(m.a, 1.0);
    expectRgb(m, 200, 100, 50);
}

struct CropCase {
    int x, y;
    bool cropped;
};

class MatteCropTest : public ::testing::TestWithParam<CropCase> {};

// W = 640, H = 100, all margins 10 %: left = right = 64, top = bottom = 10. Cropped when
// x < 64, 640 - x < 64 (x >= 577), y < 10 or 100 - y < 10 (y >= 91).
TEST_P(MatteCropTest, MarginsOfTheWholeDimension) {
    const CropCase c = GetParam();
    KeyState s{};
    s.width = 640;
    s.height = 100;
    s.cropLeft = s.cropRight = s.cropTop = s.cropBottom = 10;
    s.keyColorLevel = s.keyTolerance = s.alphaBias = 100;
    s.fgBrightness = s.fgContrast = s.fgColorShift = 100;
    const KeyFrameConstants k = deriveKeyConstants(s);
    const MatteResult m = matteStep(kSubject, kKey, c.x, c.y, k);
    EXPECT_EQ(m.a, c.cropped ? 0.0 : 1.0);
}

INSTANTIATE_TEST_SUITE_P(Edges, MatteCropTest,
                         ::testing::Values(CropCase{63, 50, true}, CropCase{64, 50, false},
                                           CropCase{576, 50, false}, CropCase{577, 50, true},
                                           CropCase{100, 9, true}, CropCase{100, 10, false},
                                           CropCase{100, 90, false}, CropCase{100, 91, true}));

// P (30, 190, 50) against K (20, 200, 38): Q = D - (140 x D) / 255 = 19.2 with D = 42.7.
// With sc 20 (2 sc = 40 > 19.2) and c = 212.6 > 2 dk it is plain screen; with sc 5 it is not.
TEST(MatteStep, PlainScreenNeedsQBelowTwiceTheClearLevel) {
    const Rgb p{30, 190, 50};
    const MatteResult screen = matteStep(p, kKey, 100, 50, constants(20, 10));
    EXPECT_EQ(screen.kind, MatteClass::PlainScreen);
    EXPECT_EQ(screen.a, 0.0);
    expectRgb(screen, 100, 255, 0);
    EXPECT_EQ(matteStep(p, kKey, 100, 50, constants(5, 10)).kind, MatteClass::Searched);
}

// c = sqrt(2^2 + 2^2) <= 20, dk > 5, Pg < 50: opacity stays 255, G drops to max(R, B).
TEST(MatteStep, DarkGreyLosesItsGreen) {
    const Rgb p{30, 32, 30};
    const MatteResult m = matteStep(p, kKey, 100, 50, constants(0, 10));
    EXPECT_EQ(m.kind, MatteClass::DarkGrey);
    EXPECT_EQ(m.a, 255.0);
    expectRgb(m, 30, 30, 30);
    EXPECT_EQ(matteStep(p, kKey, 100, 50, constants(0, 5)).kind, MatteClass::Searched);  // dk <= 5: off
}

// Variant R, tolerance 100, K (20, 200, 20), P (60, 121, 40): at opacity a the unmixed
// colour is Ur = 20 + 40 / a, Ug = 200 - 79 / a, Ub = 20 + 20 / a; the search stops at
// Ug < Ub + 20, i.e. a < 99 / 160 = 0.61875 (the other tests only below 0.6056).
// Coarse steps: 1, 0.9, 0.8, 0.7 go on, 0.6 stops. Channel opacities (0.17, 0.395, 0.085)
// are lower. Unmixed at 0.6: (52 / 0.6, 41 / 0.6, 32 / 0.6).
TEST(MatteStep, CoarseSearchWithNeutralTolerance) {
    const Rgb k{20, 200, 20}, p{60, 121, 40};
    const MatteResult m = matteStep(p, k, 100, 50, constants());
    EXPECT_NEAR(m.a, 0.6, 1e-12);
    expectRgb(m, 52 / 0.6, 41 / 0.6, 32 / 0.6, 1e-9);
}

// The fine pass resumes at 0.6 + 0.1 and steps by 0.005: the first a below 0.61875 is 0.615.
TEST(MatteStep, FineSearchResumesAboveTheCoarseResult) {
    const Rgb k{20, 200, 20}, p{60, 121, 40};
    KeyFrameConstants c = constants();
    c.fineAlpha = true;
    const MatteResult m = matteStep(p, k, 100, 50, c);
    double resumed = 1.0;
    for (int i = 0; i < 4; ++i) resumed -= 0.1;
    resumed += 0.1;
    for (int i = 0; i < 17; ++i) resumed -= 0.005;
    EXPECT_EQ(m.a, resumed);
    EXPECT_NEAR(m.a, 0.615, 1e-12);
    // Unmixed at 0.615: (60 - 20 x 0.385) / 0.615, (121 - 200 x 0.385) / 0.615, (40 - 7.7) / 0.615.
    expectRgb(m, 52.3 / 0.615, 44.0 / 0.615, 32.3 / 0.615, 1e-9);
}

// U at a = 1 is P, and Ug = 30 < Ub + 20 = 60 stops at once: the fine pass stays at 1.
TEST(MatteStep, FineSearchKeepsAnOpacityOfOne) {
    const Rgb k{20, 200, 20}, p{60, 30, 40};
    KeyFrameConstants c = constants();
    c.fineAlpha = true;
    const MatteResult m = matteStep(p, k, 100, 50, c);
    EXPECT_EQ(m.a, 1.0);
    expectRgb(m, 60, 30, 40);
}

// Variant B (Pr < Pb) that never stops: searched a < 0 and channel opacities 0, so the
// stored opacity is the floor 0.001. C is raised by 10 (Cr - Kr < 0) to (20, 210, 48);
// U = ((20 - 19.98), (210 - 199.8), (48 - 37.962)) / 0.001 = (20, 10200, 10038), then
// scaled by s = 210 / 10220.
TEST(MatteStep, VariantBNeverFallsBelowTheFloor) {
    const Rgb p{10, 200, 38};
    const MatteResult m = matteStep(p, kKey, 100, 50, constants());
    EXPECT_EQ(m.a, 0.001);
    const double s = 210.0 / 10220.0;
    expectRgb(m, 20 * s, 10200 * s, 10038 * s, 1e-6);
}

// The same in variant R (Pr >= Pb) ends at 0 and unmixes to black.
TEST(MatteStep, VariantRCanReachZero) {
    const Rgb p{20, 200, 10};
    const MatteResult m = matteStep(p, kKey, 100, 50, constants());
    EXPECT_EQ(m.a, 0.0);
    expectRgb(m, 0, 0, 0);
}

// Key channels of exactly 0 or 255 would divide by zero.
TEST(MatteStep, GuardedKeyChannelsGiveFiniteResults) {
    const Rgb keys[] = {{0, 0, 0}, {255, 255, 255}, {0, 255, 0}, {255, 0, 255}};
    const Rgb pixels[] = {{0, 0, 0}, {255, 255, 255}, {200, 100, 50}, {20, 200, 40}, {10, 1, 200}};
    for (const bool fine : {false, true}) {
        KeyFrameConstants c = constants(20, 10);
        c.fineAlpha = fine;
        for (const Rgb& k : keys) {
            for (const Rgb& p : pixels) {
                const MatteResult m = matteStep(p, k, 100, 50, c);
                EXPECT_TRUE(std::isfinite(m.a) && std::isfinite(m.ur) && std::isfinite(m.ug) &&
                            std::isfinite(m.ub))
                    << k.r << "," << k.g << "," << k.b << " / " << p.r << "," << p.g << "," << p.b;
            }
        }
    }
}

struct MatteViewCase {
    Rgb p, k;
    int alphaBias;
    double r, g, b;
};

class MatteViewTest : public ::testing::TestWithParam<MatteViewCase> {};

TEST_P(MatteViewTest, DiagnosticColours) {
    const MatteViewCase c = GetParam();
    KeyFrameConstants k = constants(20, 10);
    k.showMatte = true;
    k.alphaBias = c.alphaBias;
    const MatteResult m = matteStep(c.p, c.k, 100, 50, k);
    EXPECT_EQ(m.a, 1.0);
    expectRgb(m, c.r, c.g, c.b, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, MatteViewTest,
    ::testing::Values(MatteViewCase{{20, 200, 38}, {20, 200, 38}, 100, 50, 150, 50},  // key colour, Pg <= Kg
                      MatteViewCase{
                          {30, 190, 50}, {20, 200, 38}, 100, 50, 150, 50},  // plain screen, Pg <= Kg
                      MatteViewCase{{24, 203, 40}, {20, 200, 38}, 100, 100, 255, 100},  // key colour, Pg > Kg
                      MatteViewCase{{200, 100, 50}, {20, 200, 38}, 100, 40, 40, 200},   // subject, a = 1
                      // a = 0.6: grey 200 x 0.6 = 120, Pb < Pr so R gets 55 x 0.6 = 33
                      MatteViewCase{{60, 121, 40}, {20, 200, 20}, 100, 153, 120, 120},
                      // alphaBias 150: 0.6 + 0.5 clamped to 1: grey 200, R 255
                      MatteViewCase{{60, 121, 40}, {20, 200, 20}, 150, 255, 200, 200}));

RingPixel ringPixel(double a, double ur, double ug, double ub, double pg = 200, bool greenDominant = true) {
    return RingPixel{a, ur, ug, ub, 0, 0, 0, pg, greenDominant};
}

KeyFrameConstants refineConstants(int sp, int dk = 0, int bias = 100, int sc = 0) {
    KeyFrameConstants c = constants(sc, dk);
    c.spillLevel = sp;
    c.alphaBias = bias;
    return c;
}

// U (0, 255, 0): chroma = 255 sqrt 2 = 360.62, sat = 360.62. spillLevel 40 (400 > 360.62):
// m = 255, w = 39.3755, t = (w / 2000) x 255 = 5.02038; G stays 255, B = t; then
// t2 = (400 / 2000) x 255 = 51 and c -> 0.8 c + 51: (51, 255, 55.01631). Clearing then
// sets a = 0 (G far above R + 50 and B + 50).
TEST(RefinePixel, StrongSpillAtFortyButNotAtThirtySix) {
    RingPixel px = ringPixel(0.5, 0, 255, 0);
    refinePixel(px, refineConstants(40));
    EXPECT_DOUBLE_EQ(px.ur, 51.0);
    EXPECT_NEAR(px.ug, 255.0, 1e-9);
    EXPECT_NEAR(px.ub, 55.0163052426758, 1e-9);
    EXPECT_EQ(px.a, 0.0);

    for (const int sp : {36, 0}) {
        RingPixel off = ringPixel(0.5, 0, 255, 0);
        refinePixel(off, refineConstants(sp));
        EXPECT_EQ(off.ur, 0.0);
        EXPECT_EQ(off.ug, 255.0);
        EXPECT_EQ(off.ub, 0.0);
    }
}

TEST(RefinePixel, StrongSpillNeedsAGreenDominantPixel) {
    RingPixel px = ringPixel(0.5, 0, 255, 0, 200, false);
    refinePixel(px, refineConstants(40));
    EXPECT_EQ(px.ug, 255.0);
    EXPECT_EQ(px.ub, 0.0);
}

// U (100, 110, 100): sat = (sqrt 200 x 255) / 110 = 32.784 < 40, m = 110:
// R = B = (100 x sat) / 40 + ((40 - sat) x 110) / 40 = 101.80399, G = 110.
TEST(RefinePixel, WeakSpillPullsTowardTheBrightestChannel) {
    RingPixel px = ringPixel(1.0, 100, 110, 100, 200, false);
    refinePixel(px, refineConstants(40));
    EXPECT_NEAR(px.ur, 101.80398958170138, 1e-9);
    EXPECT_NEAR(px.ug, 110.0, 1e-9);
    EXPECT_NEAR(px.ub, 101.80398958170138, 1e-9);
    EXPECT_EQ(px.a, 1.0);
}

struct BiasCase {
    int bias;
    double in, out;
};

class OpacityBiasTest : public ::testing::TestWithParam<BiasCase> {};

TEST_P(OpacityBiasTest, ShiftsPartialOpacitiesThenClamps) {
    const BiasCase c = GetParam();
    RingPixel px = ringPixel(c.in, 100, 100, 100);
    refinePixel(px, refineConstants(0, 0, c.bias));
    EXPECT_NEAR(px.a, c.out, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Values, OpacityBiasTest,
                         ::testing::Values(BiasCase{100, 0.3, 0.3}, BiasCase{150, 0.3, 0.8},
                                           BiasCase{150, 0.6, 1.0}, BiasCase{150, 0.005, 0.005},
                                           BiasCase{150, 1.0, 1.0}, BiasCase{150, 0.0, 0.0},
                                           BiasCase{50, 0.3, 0.0},
                                           BiasCase{100, 255.0, 1.0}));  // the untouched 255

// U (5, 5, 5) with dk 10 (15 < 20): a = (|200 - 150| x 1.25) / 200 = 0.3125; dk 0: off.
TEST(RefinePixel, DarknessSetsTheShadowOpacity) {
    RingPixel px = ringPixel(0.7, 5, 5, 5, 150);
    refinePixel(px, refineConstants(0, 10));
    EXPECT_EQ(px.a, 0.3125);
    RingPixel off = ringPixel(0.7, 0, 0, 0, 150);
    refinePixel(off, refineConstants(0, 0));
    EXPECT_NEAR(off.a, 0.7, 1e-15);
}

// Yb = 0: d = 130 -> 0, L = 130, q = 0.5 / (0.375 + 16.25 / 125) = 0.5 / 0.505,
// e = 0.5 x (q - 1) x 100 = -0.4950495. Background (250, 200, 100):
// Yb = (11.4 + 117.4) + 74.75 = 203.55, d = trunc(-73.55) = -73, L = 57,
// q = 0.5 / (0.375 + 0.057) = 1.1574074, e = 7.8703704.
TEST(EdgeLight, DarkAndBrightBackgrounds) {
    EXPECT_NEAR(edgeLight(0.5, 0, 0, 0, false), -0.4950495049504950, 1e-12);
    EXPECT_NEAR(edgeLight(0.5, 250, 200, 100, false), 7.870370370370370, 1e-12);
    // A blue screen's planes hold G and B exchanged: the same true colour, the same light.
    EXPECT_NEAR(edgeLight(0.5, 250, 100, 200, true), 7.870370370370370, 1e-12);
}

struct WriteCase {
    double r, g, b;
    bool blue;
    uint8_t expected[3];
};

class WriteOutputTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteOutputTest, ScalesClampsTruncatesAndExchanges) {
    const WriteCase c = GetParam();
    uint8_t px[4] = {77, 0, 0, 0};
    writeOutputPixel(c.r, c.g, c.b, c.blue, px);
    EXPECT_EQ(px[0], 77);
    EXPECT_EQ(px[1], c.expected[0]);
    EXPECT_EQ(px[2], c.expected[1]);
    EXPECT_EQ(px[3], c.expected[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOutputTest,
    ::testing::Values(WriteCase{300, 600, 100, false, {127, 255, 42}},    // x 255/600: 127.5, 42.5
                      WriteCase{510, 100, 20, false, {255, 50, 10}},      // x 255/510
                      WriteCase{-5, 100.9, 255.5, false, {0, 100, 255}},  // x 255/255.5; -5 -> 0
                      WriteCase{10.9, 20.9, 30.9, true, {10, 30, 20}}));  // G place into byte 3

KeyFrameConstants compositeConstants(int brightness = 100) {
    KeyState s{};
    s.width = 4;
    s.height = 4;
    s.keyColorLevel = s.keyTolerance = s.alphaBias = 100;
    s.fgBrightness = brightness;
    s.fgContrast = s.fgColorShift = 100;
    s.bgBrightness = s.bgContrast = s.bgColorShift = 100;
    return deriveKeyConstants(s);
}

TEST(CompositePixel, OpaqueTransparentAndEdge) {
    uint8_t px[4] = {9, 0, 0, 0};
    compositePixel(RingPixel{1.0, 200, 100, 50, 10, 20, 30, 100, false}, compositeConstants(), px);
    EXPECT_EQ((std::array<uint8_t, 4>{px[0], px[1], px[2], px[3]}),
              (std::array<uint8_t, 4>{9, 200, 100, 50}));
    compositePixel(RingPixel{0.0, 200, 100, 50, 10, 20, 30, 100, false}, compositeConstants(), px);
    EXPECT_EQ((std::array<uint8_t, 3>{px[1], px[2], px[3]}), (std::array<uint8_t, 3>{10, 20, 30}));
    // a 0.5 over black: (100, 50, 25) + e (-0.495): 99.5, 49.5, 24.5.
    compositePixel(RingPixel{0.5, 200, 100, 50, 0, 0, 0, 100, false}, compositeConstants(), px);
    EXPECT_EQ((std::array<uint8_t, 3>{px[1], px[2], px[3]}), (std::array<uint8_t, 3>{99, 49, 24}));
    // Brightness 150: offset 50, gain 50 / 4 + 100 = 112: ((100 + 50 - 126) x 112) / 100 + 126 = 152.88.
    compositePixel(RingPixel{1.0, 100, 100, 100, 0, 0, 0, 100, false}, compositeConstants(150), px);
    EXPECT_EQ((std::array<uint8_t, 3>{px[1], px[2], px[3]}), (std::array<uint8_t, 3>{152, 152, 152}));
}

TEST(GridPosition, BetweenCellCentresAndClamped) {
    struct Case {
        int p, size, i;
        double f;
    };
    const Case cases[] = {{0, 40, 0, 0.0},    // -0.5 -> 0
                          {3, 40, 1, 0.0},    // 60 / 40 - 0.5 = 1
                          {9, 10, 17, 0.5},   // 180 / 10 - 0.5 = 17.5
                          {39, 40, 18, 0.0},  // 19 -> 18
                          {4, 5, 15, 0.5}};   // 80 / 5 - 0.5 = 15.5
    for (const Case& c : cases) {
        const GridPosition g = gridPosition(c.p, c.size);
        EXPECT_EQ(g.i, c.i) << c.p << "/" << c.size;
        EXPECT_DOUBLE_EQ(g.f, c.f) << c.p << "/" << c.size;
    }
}

// A plane holding its own index 20 y + x interpolates to 20 x 2.5 + 3.25 = 53.25.
TEST(LocalKeyColor, BilinearAndRaisedRed) {
    double plane[400];
    for (int i = 0; i < 400; ++i) plane[i] = i;
    EXPECT_DOUBLE_EQ(interpolateGrid(plane, {3, 0.25}, {2, 0.5}), 53.25);

    // Grey 100 through the colour balance: U = 43.7 - 43.6 = 0.1, V = 0, so
    // G = 100 - 0.0394, B = 100 + 0.2028; R < B is raised by half the gap: 100.1014.
    double grey[400];
    for (double& v : grey) v = 100.0;
    const Rgb k = localKeyColor(grey, grey, grey, {0, 0.0}, {0, 0.0}, compositeConstants());
    EXPECT_NEAR(k.r, 100.1014, 1e-9);
    EXPECT_NEAR(k.g, 99.9606, 1e-9);
    EXPECT_NEAR(k.b, 100.2028, 1e-9);
}

TEST(PrepareForeground, BlueScreenExchangeAndRaisedKeyChannel) {
    KeyFrameConstants c = compositeConstants();
    const uint8_t black[4] = {255, 0, 0, 0};
    EXPECT_EQ(prepareForeground(black, c).g, 1.0);
    c.blueScreen = true;
    const uint8_t px[4] = {255, 200, 100, 50};
    const Rgb p = prepareForeground(px, c);
    EXPECT_EQ(p.g, 50.0);
    EXPECT_EQ(p.b, 100.0);
    const Rgb b = prepareBackground(px, c);
    EXPECT_EQ(b.g, 50.0);
    EXPECT_EQ(b.b, 100.0);
    EXPECT_EQ(prepareForeground(black, c).g, 1.0);
}

}  // namespace
