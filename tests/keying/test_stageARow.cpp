// Stage A's row passes (local key colour, prepared foreground and background, the matte
// step's measures) against the per-pixel functions, in both kernel builds, on rows of
// random bytes under random settings and key grids.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "keying/KernelPath.h"
#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/advancedKeyRows.h"
#include "keying/colorPreparation.h"
#include "keying/matteStep.h"
#include "tests/support/testRng.h"

namespace {

using testing_support::Rng;

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A frame's worth of key state: random settings (brightness and contrast far enough
// out that the corrections clamp at 0 and 255), a random key grid, and a background.
struct StageAFrame {
    KeyState s{};
    std::vector<uint8_t> bg;
    StageAFrame(Rng& rng, int width, int height) {
        s.width = width;
        s.height = height;
        s.keyColorLevel = 50 + rng.below(101);
        s.fgBrightness = rng.below(201);
        s.fgContrast = rng.below(201);
        s.bgBrightness = rng.below(201);
        s.bgContrast = rng.below(201);
        s.fgColorShift = rng.below(201);
        s.bgColorShift = rng.below(201);
        s.blueScreen = rng.below(3) == 0;
        s.screenClearLevel = rng.below(4) == 0 ? 0 : rng.below(80);
        if (rng.below(2) == 0) {
            // Crop margins, now and then past the frame or crossing each other.
            s.cropLeft = rng.below(4) == 0 ? rng.below(130) : rng.below(30);
            s.cropRight = rng.below(4) == 0 ? rng.below(130) : rng.below(30);
            s.cropTop = rng.below(30);
            s.cropBottom = rng.below(30);
        }
        for (int i = 0; i < 400; ++i) {
            s.keyGridR[i] = rng.level(0, 256);
            s.keyGridG[i] = rng.level(0, 256);
            s.keyGridB[i] = rng.level(0, 256);
        }
        bg.resize(static_cast<size_t>(width) * height * 4);
        for (uint8_t& b : bg) b = static_cast<uint8_t>(rng.next());
        s.bgPixels = bg.data();
    }
};

// Foreground bytes: random, with black (the key channel then guarded from 0) and
// saturated pixels among them.
std::vector<uint8_t> foregroundRow(Rng& rng, int width) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (int x = 0; x < width; ++x) {
        uint8_t* p = row.data() + x * 4;
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(rng.next());
        if (rng.below(8) == 0) p[1] = p[2] = p[3] = 0;
        if (rng.below(8) == 0) p[1 + rng.below(3)] = 255;
    }
    return row;
}

// The planes of a row as the per-pixel functions give them, as bits, in the order of
// StageAPlanes.
std::vector<uint64_t> perPixel(const StageAFrame& f, const KeyFrameConstants& c, int y, const uint8_t* fg,
                               StageAMeasures measures) {
    std::vector<uint64_t> bits;
    const GridPosition py = gridPosition(y, c.height);
    for (int x = 0; x < c.width; ++x) {
        const Rgb p = prepareForeground(fg + x * 4, c);
        const Rgb b = prepareBackground(f.s.bgPixels + (static_cast<size_t>(y) * c.width + x) * 4, c);
        const Rgb k =
            localKeyColor(f.s.keyGridR, f.s.keyGridG, f.s.keyGridB, gridPosition(x, c.width), py, c);
        const SquaredMeasures m = squaredMatteMeasures(p, k);
        const MatteMeasures rooted = rootedMeasures(m);
        const bool roots = measures == StageAMeasures::Roots;
        for (double v : {k.r, k.g, k.b, p.r, p.g, p.b, b.r, b.g, b.b, roots ? rooted.dist : m.distSquared,
                         m.q, roots ? rooted.c0 : m.c0Squared})
            bits.push_back(bitsOf(v));
    }
    return bits;
}

std::vector<uint64_t> rowPasses(const StageAFrame& f, const KeyFrameConstants& c, KeyWorkspace& ws, int y,
                                const uint8_t* fg, StageAMeasures measures, bool skipCrop) {
    const StageAPlanes planes = stageARow(f.s, c, ws, y, fg, measures, skipCrop);
    std::vector<uint64_t> bits;
    for (int x = 0; x < c.width; ++x) {
        for (const double* plane : {planes.kr, planes.kg, planes.kb, planes.pr, planes.pg, planes.pb,
                                    planes.br, planes.bg, planes.bb, planes.dist, planes.q, planes.c0})
            bits.push_back(bitsOf(plane[x]));
    }
    return bits;
}

// Left out of the comparison: the key colour and the measures (planes 0 to 2 and 9 to
// 11) of the crop margins' pixels, which stage A skips there when asked to.
void maskCrop(const KeyFrameConstants& c, int y, std::vector<uint64_t>& bits) {
    for (int x = 0; x < c.width; ++x) {
        if (!(x < c.left || c.width - x < c.right || y < c.top || c.height - y < c.bottom)) continue;
        for (int plane : {0, 1, 2, 9, 10, 11}) bits[static_cast<size_t>(x) * kStageAPlanes + plane] = 0;
    }
}

// The AVX2 build stores Q as 0 where a bound shows it below twice screenClearLevel:
// such a Q is put back to the per-pixel one, so that the comparison sees every other
// bit, and only where the per-pixel Q is below that limit indeed. Returns how many.
int acceptScreenZeros(const KeyFrameConstants& c, StageAMeasures measures, bool portable,
                      std::vector<uint64_t>& passes, const std::vector<uint64_t>& reference) {
    if (portable || measures != StageAMeasures::Squares) return 0;
    const double limit = 2.0 * c.screenClearLevel;
    int accepted = 0;
    for (size_t i = 10; i < passes.size(); i += kStageAPlanes) {
        double q;
        std::memcpy(&q, &reference[i], sizeof q);
        if (passes[i] != reference[i] && passes[i] == bitsOf(0.0) && q < limit) {
            passes[i] = reference[i];
            ++accepted;
        }
    }
    return accepted;
}

TEST(StageARow, BothBuildsGiveThePerPixelValues) {
    Rng rng{20261222};
    const bool avx2 = kernelPath() == KernelPath::Avx2;
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + rng.below(203), height = 1 + rng.below(90);
        const StageAFrame frame(rng, width, height);
        const KeyFrameConstants c = deriveKeyConstants(frame.s);
        // Three rows one after the other through one workspace: near the top or bottom
        // they share a grid position, and a later one reuses an earlier one's key colour
        // (not a cropped row's).
        const int y = rng.below(height);
        const int rows[3] = {y, y + 1 < height ? y + 1 : y, y + 2 < height ? y + 2 : y};
        for (const StageAMeasures measures : {StageAMeasures::Roots, StageAMeasures::Squares}) {
            for (const bool skipCrop : {false, true}) {
                for (const bool portable : {true, false}) {
                    if (!portable && !avx2) continue;
                    forcePortableKernels(portable);
                    KeyWorkspace ws;
                    ws.prepareKeyer(width, 0);
                    for (const int row : rows) {
                        const std::vector<uint8_t> fg = foregroundRow(rng, width);
                        std::vector<uint64_t> passes =
                            rowPasses(frame, c, ws, row, fg.data(), measures, skipCrop);
                        std::vector<uint64_t> reference = perPixel(frame, c, row, fg.data(), measures);
                        acceptScreenZeros(c, measures, portable, passes, reference);
                        if (skipCrop) {
                            maskCrop(c, row, passes);
                            maskCrop(c, row, reference);
                        }
                        EXPECT_EQ(passes, reference)
                            << "round " << round << ", width " << width << ", row " << row
                            << (portable ? ", portable" : ", AVX2") << (frame.s.blueScreen ? ", blue" : "")
                            << (skipCrop ? ", crop skipped" : "");
                    }
                    forcePortableKernels(false);
                }
            }
        }
    }
}

// The first rows of a frame share one grid position; when the top ones are cropped, the
// first kept row still makes the key colour they left out.
TEST(StageARow, FirstKeptRowUnderACropMakesItsKeyColour) {
    Rng rng{5};
    StageAFrame frame(rng, 64, 400);
    frame.s.cropTop = 1;  // 4 rows; rows 0 ... 9 share the grid position
    frame.s.cropLeft = frame.s.cropRight = frame.s.cropBottom = 0;
    const KeyFrameConstants c = deriveKeyConstants(frame.s);
    ASSERT_EQ(c.top, 4);
    for (const bool portable : {true, false}) {
        if (!portable && kernelPath() != KernelPath::Avx2) continue;
        forcePortableKernels(portable);
        KeyWorkspace ws;
        ws.prepareKeyer(64, 0);
        for (int y = 0; y < 6; ++y) {
            const std::vector<uint8_t> fg = foregroundRow(rng, 64);
            std::vector<uint64_t> passes =
                rowPasses(frame, c, ws, y, fg.data(), StageAMeasures::Squares, true);
            std::vector<uint64_t> reference = perPixel(frame, c, y, fg.data(), StageAMeasures::Squares);
            acceptScreenZeros(c, StageAMeasures::Squares, portable, passes, reference);
            maskCrop(c, y, passes);
            maskCrop(c, y, reference);
            EXPECT_EQ(passes, reference) << "row " << y << (portable ? ", portable" : ", AVX2");
        }
        forcePortableKernels(false);
    }
}

// Rows of screen: each pixel its key colour times a level near 1 plus noise, so that Q
// falls on both sides of twice screenClearLevel, much of it close to the limit, where
// a bound that is too loose would call a pixel screen. Both builds give the per-pixel
// values (Q as above).
TEST(StageARow, ScreenRowsKeepTheirScreenTest) {
    Rng rng{20261223};
    const bool avx2 = kernelPath() == KernelPath::Avx2;
    int accepted = 0, nearLimit = 0;
    for (int round = 0; round < 200; ++round) {
        const int width = 4 + rng.below(200);
        StageAFrame frame(rng, width, 60);
        frame.s.cropLeft = frame.s.cropRight = frame.s.cropTop = frame.s.cropBottom = 0;
        if (rng.below(3) != 0) {
            // Neutral corrections, so that a pixel's bytes are nearly its prepared colour
            // (and the corrections give every byte itself).
            frame.s.fgBrightness = frame.s.fgContrast = frame.s.fgColorShift = 100;
            if (rng.below(2) == 0) frame.s.bgBrightness = frame.s.bgContrast = 100;
            frame.s.keyColorLevel = 100;
        }
        frame.s.screenClearLevel = 1 + rng.below(60);
        for (int i = 0; i < 400; ++i) {
            frame.s.keyGridR[i] = rng.level(10, 90);
            frame.s.keyGridG[i] = rng.level(120, 230);
            frame.s.keyGridB[i] = rng.level(10, 110);
        }
        const KeyFrameConstants c = deriveKeyConstants(frame.s);
        const int y = rng.below(60);
        const double noise = rng.uniform(0.0, 12.0);
        std::vector<uint8_t> fg(static_cast<size_t>(width) * 4);
        const GridPosition py = gridPosition(y, c.height);
        for (int x = 0; x < width; ++x) {
            const Rgb k = localKeyColor(frame.s.keyGridR, frame.s.keyGridG, frame.s.keyGridB,
                                        gridPosition(x, c.width), py, c);
            const double level = rng.uniform(0.6, 1.15);
            auto byte = [&](double v) {
                v = v * level + rng.uniform(-noise, noise);
                return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            };
            uint8_t* p = fg.data() + x * 4;
            p[0] = 255;
            p[1] = byte(k.r);
            p[2 + c.blueScreen] = byte(k.g);
            p[3 - c.blueScreen] = byte(k.b);
        }
        const std::vector<uint64_t> reference = perPixel(frame, c, y, fg.data(), StageAMeasures::Squares);
        for (size_t i = 10; i < reference.size(); i += kStageAPlanes) {
            double q;
            std::memcpy(&q, &reference[i], sizeof q);
            const double limit = 2.0 * c.screenClearLevel;
            if (q < limit && q > limit * 0.7) ++nearLimit;
        }
        for (const bool portable : {true, false}) {
            if (!portable && !avx2) continue;
            forcePortableKernels(portable);
            KeyWorkspace ws;
            ws.prepareKeyer(width, 0);
            std::vector<uint64_t> passes =
                rowPasses(frame, c, ws, y, fg.data(), StageAMeasures::Squares, true);
            accepted += acceptScreenZeros(c, StageAMeasures::Squares, portable, passes, reference);
            EXPECT_EQ(passes, reference) << "round " << round << ", width " << width << ", row " << y
                                         << (portable ? ", portable" : ", AVX2");
            forcePortableKernels(false);
        }
    }
    // The rows come close to the limit, and the bound decides many of their pixels.
    EXPECT_GT(nearLimit, 500) << accepted;
    if (avx2) {
        EXPECT_GT(accepted, 1000) << nearLimit;
    }
}

}  // namespace
