// The keyers split into stripes between workers give the bytes of the single-threaded
// keyers, on frames of awkward sizes with every setting switched on in combinations;
// and the single-threaded bytes themselves stay those recorded from the first version.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Vexa_Toolbox.h"
#include "keying/KernelPath.h"
#include "keying/KeyState.h"
#include "keying/KeyWorkers.h"
#include "keying/keyFrame.h"
#include "keying/simpleKey.h"
#include "keyingFrames.h"

using keytest::Frame;

namespace {

struct Size {
    int w, h;
};
// Odd widths and heights, frames of 1 ... 7 rows, frames with fewer rows than stripes.
const Size kSizes[] = {{1, 1}, {7, 3}, {33, 17}, {257, 131}, {641, 5},
                       {5, 1}, {9, 2}, {6, 4},   {13, 7},    {40, 6}};
// The tests below use four lanes, so 2 and 3 leave lanes idle while 7 and 16 make lanes take more
// than one stripe.
const int kStripeCounts[] = {2, 3, 7, 16};

// A linear congruential generator that relies on unsigned wrap-around at 32 bits. The low 8 bits
// are dropped because they repeat with short periods. The seed is advanced in the caller, so the
// number and order of draws decide every later pixel.
uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// An unevenly lit screen with noise, a subject with a soft edge, a dark corner and a few
// pixels at 0 and 255, so that every class of the matte step occurs.
Frame screenPlate(int w, int h, bool blue, uint32_t seed) {
    // Colours are built in key space as r, k and o, and assigned to true green and blue only when
    // stored. Each pixel makes three draws (noise, special, alpha) whatever branch it takes, so
    // green and blue plates with one seed hold the same pattern. Adding or moving a draw changes
    // the recorded checksums.
    Frame f(w, h, {255, 0, 0, 0});
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Noise from -7 to 7, shared by the three channels of the pixel.
            const int n = static_cast<int>(nextRandom(seed) % 15) - 7;
            // Shading grows from 0 at the top left to at most 39 at the bottom right. In a 33x17
            // frame the last pixel gets 40 * 48 / 50 = 38, which takes k from 190 to 152 before
            // noise.
            const int light = 40 * (x + y) / (w + h);
            int r = 45 + n - light / 2, k = 190 + n - light, o = 60 - n;
            // The subject is an ellipse centred at half the width and 0.6 of the height. The + 1
            // keeps its radii above one pixel, so even a 1x1 frame has a usable d.
            const double dx = (x - w * 0.5) / (w * 0.3 + 1), dy = (y - h * 0.6) / (h * 0.35 + 1);
            const double d = dx * dx + dy * dy;
            if (d < 1.0) {
                // Full cover up to d = 0.6, then a linear fall to 0 at d = 1; d = 0.8 gives 0.5,
                // an even mix of subject and screen.
                const double cover = d < 0.6 ? 1.0 : (1.0 - d) / 0.4;
                r = static_cast<int>(cover * (210 + n) + (1 - cover) * r);
                k = static_cast<int>(cover * (150 + n) + (1 - cover) * k);
                o = static_cast<int>(cover * (120 + n) + (1 - cover) * o);
            }
            if (x < w / 6 && y < h / 4) r = k = o = 10 + n;  // dark, nearly grey
            // Drawn after the subject and the dark corner so that the extremes override both. Each
            // of the four cases hits about one pixel in 37.
            const uint32_t special = nextRandom(seed) % 37;
            if (special == 0) r = k = o = 0;
            if (special == 1) r = k = o = 255;
            if (special == 2) k = 255;
            if (special == 3) k = 0;
            const uint8_t a = static_cast<uint8_t>(nextRandom(seed));
            // The blue plate stores k in the blue byte and o in the green one, the reverse of the
            // green plate.
            if (blue)
                f.set(x, y, {a, clampByte(r), clampByte(o), clampByte(k)});
            else
                f.set(x, y, {a, clampByte(r), clampByte(k), clampByte(o)});
        }
    }
    return f;
}

Frame backgroundPlate(int w, int h, uint32_t seed) {
    Frame f(w, h, {255, 0, 0, 0});
    // Two draws per pixel, for alpha and then green. Their order is fixed because a braced list is
    // evaluated from left to right; as plain function arguments they could swap between compilers.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.set(x, y,
                  {static_cast<uint8_t>(nextRandom(seed)), static_cast<uint8_t>(x * 255 / w),
                   static_cast<uint8_t>(nextRandom(seed)), static_cast<uint8_t>((x + 3 * y) & 0xFF)});
    return f;
}

// The common starting point of the combinations. Clearing, dark threshold and spill are all
// nonzero here, so even "plain" runs with these settings in use.
KeySettings baseSettings() {
    KeySettings s = keytest::neutralSettings();
    s.screenClearLevel = 25;
    s.darkThreshold = 15;
    s.keyTolerance = 120;
    s.spillLevel = 50;
    return s;
}

// The name serves twice: in failure messages and as the key of a recorded checksum. apply is a
// plain function pointer, so its lambdas cannot capture anything.
struct Combination {
    const char* name;
    void (*apply)(KeySettings&);
};

// Four different amounts, so that exchanged sides would change the result.
void crops(KeySettings& s) {
    s.cropTop = 10;
    s.cropBottom = 15;
    s.cropLeft = 7;
    s.cropRight = 12;
}

// Order matters: the checksum table is compared entry by entry in this order, and the thread test
// picks fineAlpha by index 1. New entries need a matching line at the same place in the table.
const Combination kCombinations[] = {
    {"plain", [](KeySettings&) {}},
    {"fineAlpha", [](KeySettings& s) { s.fineAlpha = 1; }},
    {"showMatte", [](KeySettings& s) { s.showMatte = 1; }},
    {"showMatteFineAlpha",
     [](KeySettings& s) {
         s.showMatte = 1;
         s.fineAlpha = 1;
     }},
    {"colorOnly", [](KeySettings& s) { s.colorOnly = 1; }},
    {"colorOnlyFineAlpha",
     [](KeySettings& s) {
         s.colorOnly = 1;
         s.fineAlpha = 1;
     }},
    {"blueScreen", [](KeySettings& s) { s.blueScreen = 1; }},
    {"blueScreenFineAlphaCrops",
     [](KeySettings& s) {
         s.blueScreen = 1;
         s.fineAlpha = 1;
         crops(s);
     }},
    {"cropsFineAlpha",
     [](KeySettings& s) {
         crops(s);
         s.fineAlpha = 1;
     }},
    {"everything",
     [](KeySettings& s) {
         s.fineAlpha = s.showMatte = s.colorOnly = s.blueScreen = 1;
         crops(s);
     }},
    {"correctionsBiasFineAlpha",
     [](KeySettings& s) {
         s.fineAlpha = 1;
         s.alphaBias = 150;
         s.spillLevel = 0;
         s.darkThreshold = 0;
         s.fgBrightness = 120;
         s.fgContrast = 90;
         s.fgColorShift = 130;
         s.bgBrightness = 80;
         s.bgContrast = 115;
         s.bgColorShift = 70;
     }},
    {"levelToleranceFineAlpha",
     [](KeySettings& s) {
         s.fineAlpha = 1;
         s.keyColorLevel = 80;
         s.keyTolerance = 60;
         s.screenClearLevel = 5;
         s.darkThreshold = 40;
         s.spillLevel = 120;
     }},
};

// Xor first, then multiply modulo 2^64, so the order of the bytes counts. Passing the previous
// result as h continues the hash, as if the buffers were joined end to end.
uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The analysis results of the key state, as bytes.
std::vector<uint8_t> analysisBytes(const KeyState& s) {
    // Fields are added one by one to keep the buffer pointers and any padding out, which may
    // differ between equal runs. Doubles are compared by their bits, so even a difference in the
    // last place shows.
    std::vector<uint8_t> out;
    auto add = [&out](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    add(&s.keyColorR, sizeof(double));
    add(&s.keyColorG, sizeof(double));
    add(&s.keyColorB, sizeof(double));
    add(s.keyGridR, sizeof s.keyGridR);
    add(s.keyGridG, sizeof s.keyGridG);
    add(s.keyGridB, sizeof s.keyGridB);
    add(s.keyGridCount, sizeof s.keyGridCount);
    return out;
}

// The analysis is copied out of the shared state, so that a result survives the next frame keyed.
struct Keyed {
    Frame picture;
    std::vector<uint8_t> analysis;
};

// Frame 1 of a fresh key state, through the job's dispatch.
Keyed keyAdvanced(const Size& size, const Combination& combination) {
    KeySettings s = baseSettings();
    // Comes before the plate is made, because the combination decides whether the screen is green
    // or blue.
    combination.apply(s);
    // The seeds depend only on the size, so two calls with the same arguments key identical
    // pictures and any difference comes from the workers.
    Frame fg = screenPlate(size.w, size.h, s.blueScreen != 0, 17u + size.w * 31u + size.h);
    const Frame bg = backgroundPlate(size.w, size.h, 5u + size.h);
    // Without this reset, measurements from the previous combination or size could leak into the
    // result.
    keyState() = KeyState{};
    keyFrame(fg.data(), bg.data(), fg.w, fg.h, s, 1);
    return {fg, analysisBytes(keyState())};
}

// Always crops, and draws its plates from seeds of its own. The workers, if there are some, are
// not passed in: the keyer picks up whichever are current when this runs.
Frame keySimple(const Size& size, bool blue) {
    KeySettings s = baseSettings();
    crops(s);
    s.blueScreen = blue ? 1 : 0;
    Frame fg = screenPlate(size.w, size.h, blue, 3u + size.w);
    const Frame bg = backgroundPlate(size.w, size.h, 9u + size.h);
    simpleKey(fg.data(), bg.data(), fg.w, fg.h, s);
    return fg;
}

Frame blended(const Size& size) {
    Frame fg = screenPlate(size.w, size.h, false, 11u + size.h);
    // The background plate serves as overlay because its alpha bytes are random, which gives the
    // blend many degrees of cover.
    const Frame overlay = backgroundPlate(size.w, size.h, 23u + size.w);
    blendOverlay(fg.data(), overlay.data(), fg.w, fg.h);
    return fg;
}

// Reads the kernel's count for this process, which is specific to Linux. "Threads:" is 8
// characters long and stoi skips the blanks after it. Where the file or the line is absent the
// result is -1, which the caller has to check.
int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

class KeyingStripes : public ::testing::TestWithParam<int> {};

// Every combination and size, keyed by stripes, against the same frame keyed on the
// calling thread alone.
TEST_P(KeyingStripes, AdvancedKeyAndAnalysisGiveTheSingleThreadedBytes) {
    const int stripes = GetParam();
    for (const Combination& combination : kCombinations) {
        for (const Size& size : kSizes) {
            // Must run before the workers exist: constructing KeyWorkers makes them current, and
            // keying then uses them without being told. They go at the end of each pass, so the
            // next size again starts alone.
            const Keyed alone = keyAdvanced(size, combination);
            KeyWorkers workers(4);
            // Needed because most of these frames are too small to be split by the workers' own
            // choice.
            workers.forceStripes(stripes);
            const Keyed split = keyAdvanced(size, combination);
            EXPECT_EQ(alone.analysis, split.analysis) << combination.name << " " << size.w << "x" << size.h;
            EXPECT_EQ(alone.picture.bytes, split.picture.bytes)
                << combination.name << " " << size.w << "x" << size.h;
        }
    }
}

TEST_P(KeyingStripes, SimpleKeyAndOverlayBlendGiveTheSingleThreadedBytes) {
    const int stripes = GetParam();
    for (const Size& size : kSizes) {
        for (bool blue : {false, true}) {
            const Frame alone = keySimple(size, blue);
            KeyWorkers workers(4);
            workers.forceStripes(stripes);
            EXPECT_EQ(alone.bytes, keySimple(size, blue).bytes)
                << size.w << "x" << size.h << " blue " << blue;
        }
        // The workers of the loop above have been destroyed by now, so this blend runs on the
        // calling thread alone.
        const Frame alone = blended(size);
        KeyWorkers workers(4);
        workers.forceStripes(stripes);
        EXPECT_EQ(alone.bytes, blended(size).bytes) << size.w << "x" << size.h;
    }
}

INSTANTIATE_TEST_SUITE_P(Stripes, KeyingStripes, ::testing::ValuesIn(kStripeCounts));

// One lane runs all stripes in turn on the calling thread: the same bytes again.
TEST(KeyingStripesOneLane, StripesInTurnGiveTheSingleThreadedBytes) {
    for (const Combination& combination : kCombinations) {
        const Size size{33, 17};
        const Keyed alone = keyAdvanced(size, combination);
        KeyWorkers workers(1);
        workers.forceStripes(5);
        EXPECT_EQ(alone.picture.bytes, keyAdvanced(size, combination).picture.bytes) << combination.name;
    }
}

// The machine's own choice of stripes for a frame large enough to split.
TEST(KeyingStripesMachine, DefaultWorkersGiveTheSingleThreadedBytes) {
    const Size size{320, 180};
    for (const Combination& combination : kCombinations) {
        const Keyed alone = keyAdvanced(size, combination);
        KeyWorkers workers;
        EXPECT_EQ(alone.picture.bytes, keyAdvanced(size, combination).picture.bytes) << combination.name;
    }
}

// vexaKeyPicture keys with workers of its own: a job's bytes.
TEST(KeyingStripesMachine, KeyedPictureGivesTheSingleThreadedBytes) {
    const Size size{320, 180};
    for (const Combination& combination : kCombinations) {
        KeySettings s = baseSettings();
        combination.apply(s);
        const Keyed alone = keyAdvanced(size, combination);
        // Sizes and seeds must repeat those in keyAdvanced exactly, or the two pictures would
        // differ before any keying.
        Frame fg = screenPlate(size.w, size.h, s.blueScreen != 0, 17u + size.w * 31u + size.h);
        const Frame bg = backgroundPlate(size.w, size.h, 5u + size.h);
        // keyAdvanced has just left its measurement in the shared state; the export has to start
        // from the same empty state.
        keyState() = KeyState{};
        ASSERT_EQ(vexaKeyPicture(fg.data(), bg.data(), size.w, size.h, &s, 0, 1), 0);
        EXPECT_EQ(alone.picture.bytes, fg.bytes) << combination.name;
    }
    // The export's own workers must be deregistered when it returns, or later keying would reach
    // for workers that are gone.
    EXPECT_EQ(currentKeyWorkers(), nullptr);
}

// Golden checksums of the single-threaded bytes over all sizes, recorded from the
// keyers before they were split or vectorised: any change of arithmetic or order shows.
void expectRecordedChecksums() {
    struct Golden {
        const char* name;
        uint64_t checksum;
    };
    // The included text supplies the initialiser lines, one name and checksum each: first the
    // combinations, then the simple key on green and on blue, then the overlay blend.
    const Golden kGolden[] = {
#include "keyingChecksums.inc"
    };
    // Collects every computed line in the syntax of the table, including those that match, so that
    // the printout is a complete set.
    std::string fresh;
    bool same = true;
    size_t i = 0;
    // Compares by position and name together. The index moves on after a mismatch too, so one
    // wrong checksum does not upset the entries after it, and the bounds test comes first so that
    // a short table is never read past its end.
    auto check = [&](const char* name, uint64_t h) {
        char line[128];
        std::snprintf(line, sizeof line, "    {\"%s\", 0x%016llxull},\n", name,
                      static_cast<unsigned long long>(h));
        fresh += line;
        const bool ok =
            i < std::size(kGolden) && std::strcmp(kGolden[i].name, name) == 0 && kGolden[i].checksum == h;
        EXPECT_TRUE(ok) << name;
        same = same && ok;
        ++i;
    };
    for (const Combination& combination : kCombinations) {
        // A single hash runs through all sizes, the picture and then the analysis of each. A
        // failure therefore names the combination but not the size.
        uint64_t h = 1469598103934665603ull;
        for (const Size& size : kSizes) {
            const Keyed k = keyAdvanced(size, combination);
            h = fnv1a(k.picture.data(), k.picture.bytes.size(), h);
            h = fnv1a(k.analysis.data(), k.analysis.size(), h);
        }
        check(combination.name, h);
    }
    // Green comes before blue, as in the table.
    for (bool blue : {false, true}) {
        uint64_t h = 1469598103934665603ull;
        for (const Size& size : kSizes) {
            const Frame f = keySimple(size, blue);
            h = fnv1a(f.data(), f.bytes.size(), h);
        }
        check(blue ? "simpleKeyBlue" : "simpleKeyGreen", h);
    }
    uint64_t h = 1469598103934665603ull;
    for (const Size& size : kSizes) {
        const Frame f = blended(size);
        h = fnv1a(f.data(), f.bytes.size(), h);
    }
    check("blendOverlay", h);
    // Catches surplus table entries, which the comparisons above would never reach.
    EXPECT_EQ(i, std::size(kGolden));
    if (!same) std::printf("Checksums of this build:\n%s", fresh.c_str());
}

TEST(KeyingChecksums, SingleThreadedBytesAreTheRecordedOnes) { expectRecordedChecksums(); }

// The portable build of the row kernels gives the same bytes as the machine's (AVX2
// where it has it).
TEST(KeyingChecksums, PortableKernelsGiveTheRecordedBytes) {
    // The switch outlives this test, so it has to be undone at the end. The checks in between are
    // EXPECT and not ASSERT, which lets a failure still reach that last call.
    forcePortableKernels(true);
    EXPECT_EQ(kernelPath(), KernelPath::Portable);
    expectRecordedChecksums();
    forcePortableKernels(false);
}

// Covers no jobs at all, fewer jobs than lanes, and more. A job left out shows as 0 in its slot
// and a repeated one as 2.
TEST(RowWorkers, EveryJobRunsOnceWhateverTheLanes) {
    for (int lanes : {1, 2, 5}) {
        RowWorkers workers(lanes);
        for (int jobs : {0, 1, 2, 3, 17}) {
            std::vector<int> runs(static_cast<size_t>(jobs), 0);
            // Needs no lock, as each job number has a counter of its own. Reading the counters
            // after run also relies on run returning only when all jobs are done.
            auto body = [&runs](int job) { ++runs[static_cast<size_t>(job)]; };
            workers.run(jobs, body);
            EXPECT_EQ(runs, std::vector<int>(static_cast<size_t>(jobs), 1)) << lanes << " lanes, " << jobs;
        }
    }
}

// Threads start only when a frame is split, and none outlives the workers' owner.
TEST(RowWorkers, ThreadsStartLazilyAndAreJoined) {
    // Differences from this count are tested, since the test program may already have threads of
    // its own.
    const int before = threadCount();
    ASSERT_GT(before, 0);
    {
        KeyWorkers workers(3);
        EXPECT_EQ(threadCount(), before);
        EXPECT_EQ(currentKeyWorkers(), &workers);
        // A 33x17 frame would otherwise stay whole and start no thread.
        workers.forceStripes(3);
        Keyed k = keyAdvanced({33, 17}, kCombinations[1]);
        // Three lanes make two new threads, because the calling thread is the third lane.
        EXPECT_EQ(threadCount(), before + 2);
        {
            // Workers nest: the inner ones become current, and their destruction brings back the
            // outer ones, not null.
            KeyWorkers inner(1);
            EXPECT_EQ(currentKeyWorkers(), &inner);
        }
        EXPECT_EQ(currentKeyWorkers(), &workers);
    }
    EXPECT_EQ(currentKeyWorkers(), nullptr);
    EXPECT_EQ(threadCount(), before);
}

// The results fit a third argument that sets the pixels wanted per stripe. 100x100 at 5000 gives
// 10000 / 5000 = 2, while 1920x1080 would give 414 and is held to 4 * 8 = 32. With 0 the rows are
// the limit, so 100x3 gives 3, and an empty frame still counts as one stripe.
TEST(RowWorkers, SmallFramesAreNotSplit) {
    KeyWorkers workers(8);
    EXPECT_EQ(workers.stripesFor(1, 1, 0), 1);
    EXPECT_EQ(workers.stripesFor(100, 3, 0), 3);
    EXPECT_EQ(workers.stripesFor(100, 100, 5000), 2);
    EXPECT_EQ(workers.stripesFor(1920, 1080, 5000), 32);  // four per lane
    EXPECT_EQ(workers.stripesFor(0, 0, 0), 1);
    KeyWorkers single(1);
    // With one lane a split gains nothing, so even a large frame stays whole unless stripes are
    // forced.
    EXPECT_EQ(single.stripesFor(1920, 1080, 5000), 1);
    RowWorkers one(1);
    EXPECT_EQ(one.lanes(), 1);
}

}  // namespace
