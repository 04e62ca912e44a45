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
                                const uint8_t* fg, StageAMeasures measures) {
    const StageAPlanes planes = stageARow(f.s, c, ws, y, fg, measures);
    std::vector<uint64_t> bits;
    for (int x = 0; x < c.width; ++x) {
        for (const double* plane : {planes.kr, planes.kg, planes.kb, planes.pr, planes.pg, planes.pb,
                                    planes.br, planes.bg, planes.bb, planes.dist, planes.q, planes.c0})
            bits.push_back(bitsOf(plane[x]));
    }
    return bits;
}

TEST(StageARow, BothBuildsGiveThePerPixelValues) {
    Rng rng{20261222};
    const bool avx2 = kernelPath() == KernelPath::Avx2;
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + rng.below(203), height = 1 + rng.below(90);
        const StageAFrame frame(rng, width, height);
        const KeyFrameConstants c = deriveKeyConstants(frame.s);
        // Two rows one after the other through one workspace: near the top or bottom
        // they share a grid position, and the second reuses the first's key colour.
        const int y = rng.below(height);
        const int rows[2] = {y, y + 1 < height ? y + 1 : y};
        for (const StageAMeasures measures : {StageAMeasures::Roots, StageAMeasures::Squares}) {
            for (const bool portable : {true, false}) {
                if (!portable && !avx2) continue;
                forcePortableKernels(portable);
                KeyWorkspace ws;
                ws.prepareKeyer(width, 0);
                for (const int row : rows) {
                    const std::vector<uint8_t> fg = foregroundRow(rng, width);
                    EXPECT_EQ(rowPasses(frame, c, ws, row, fg.data(), measures),
                              perPixel(frame, c, row, fg.data(), measures))
                        << "round " << round << ", width " << width << ", row " << row
                        << (portable ? ", portable" : ", AVX2") << (frame.s.blueScreen ? ", blue" : "");
                }
                forcePortableKernels(false);
            }
        }
    }
}

}  // namespace
