// The hard key: every pixel outside the crop margins or dominated by the screen colour
// takes the background pixel, alpha included.
#include "keying/simpleKey.h"

#include <cmath>
#include <cstring>

#include "input/myMovie.h"
#include "keying/KernelPath.h"
#include "keying/KeyWorkers.h"
#include "toolbox/debugLog.h"

namespace {

// A stripe of the hard key is worth a worker from about this many pixels on.
constexpr int64_t kMinPixelsPerStripe = 65536;

// A percent of half the dimension, floored. The percent enters as unsigned, so a
// negative one gives a huge margin; 64 bits keep that from overflowing.
int64_t halfMargin(int dimension, int32_t percent, bool dimensionFirst) {
    const double half = static_cast<double>(static_cast<uint32_t>(dimension)) * 0.5;
    const double share = static_cast<double>(static_cast<uint32_t>(percent)) * 0.01;
    return static_cast<int64_t>(std::floor(dimensionFirst ? half * share : share * half));
}

// For byte values G > 1.2 x B (the double 1.2 times the byte, rounded to double) is
// exactly the integer test 5G > 6B: the rounded product never falls below 6B / 5.
inline bool dominates(int key, int other1, int other2) {
    return (5 * key > 6 * other1) & (5 * key > 6 * other2) & (key > 30);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are read little-endian");

// The tested columns first ... end - 1 of a row, branch-free over whole pixels so that
// they vectorise: the bytes A, R, G, B of a pixel are bits 0, 8, 16 and 24 of its
// little-endian word; the key channel (G, or B on a blue screen) sits at kKeyShift.
template <int kKeyShift, int kOther1Shift, int kOther2Shift>
[[gnu::always_inline]] inline void keyPixels(uint8_t* fg, const uint8_t* bg, int64_t first, int64_t end) {
    for (int64_t x = first; x < end; ++x) {
        uint32_t p, b;
        std::memcpy(&p, fg + x * 4, 4);
        std::memcpy(&b, bg + x * 4, 4);
        const int key = static_cast<int>((p >> kKeyShift) & 0xFF);
        const int other1 = static_cast<int>((p >> kOther1Shift) & 0xFF);
        const int other2 = static_cast<int>((p >> kOther2Shift) & 0xFF);
        const uint32_t out = dominates(key, other1, other2) ? b : p;
        std::memcpy(fg + x * 4, &out, 4);
    }
}

[[gnu::always_inline]] inline void keyRowBody(uint8_t* fg, const uint8_t* bg, int width, int64_t left,
                                              int64_t lastKept, bool rowKept, bool blueScreen) {
    // memmove: a host may hand the same picture as both.
    if (!rowKept) {
        std::memmove(fg, bg, static_cast<size_t>(width) * 4);
        return;
    }
    // Columns before left and after lastKept take the background whatever they hold.
    const int64_t first = left < 0 ? 0 : (left > width ? width : left);
    const int64_t end = lastKept + 1 < first ? first : (lastKept + 1 > width ? width : lastKept + 1);
    std::memmove(fg, bg, static_cast<size_t>(first) * 4);
    if (blueScreen)
        keyPixels<24, 16, 8>(fg, bg, first, end);
    else
        keyPixels<16, 24, 8>(fg, bg, first, end);
    std::memmove(fg + end * 4, bg + end * 4, static_cast<size_t>(width - end) * 4);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void keyRowAvx2(uint8_t* fg, const uint8_t* bg, int width, int64_t left,
                                        int64_t lastKept, bool rowKept, bool blueScreen) {
    keyRowBody(fg, bg, width, left, lastKept, rowKept, blueScreen);
}
#endif

void keyRowPortable(uint8_t* fg, const uint8_t* bg, int width, int64_t left, int64_t lastKept, bool rowKept,
                    bool blueScreen) {
    keyRowBody(fg, bg, width, left, lastKept, rowKept, blueScreen);
}

// Whether a pixel takes the background: outside the crop window (x < left, x > lastKept
// or a row outside it), or its key channel dominates.
void keyRow(uint8_t* fg, const uint8_t* bg, int width, int64_t left, int64_t lastKept, bool rowKept,
            bool blueScreen) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        keyRowAvx2(fg, bg, width, left, lastKept, rowKept, blueScreen);
        return;
    }
#endif
    keyRowPortable(fg, bg, width, left, lastKept, rowKept, blueScreen);
}

}  // namespace

void simpleKey(uint8_t* fg, const uint8_t* bg, int width, int height, const KeySettings& settings) {
    if (width <= 0 || height <= 0) return;
    if (fg == nullptr || bg == nullptr) {
        debugLog("*** simpleKey: no picture to key");
        return;
    }
    const int64_t left = halfMargin(width, settings.cropLeft, true);
    const int64_t right = halfMargin(width, settings.cropRight, false);
    const int64_t top = halfMargin(height, settings.cropTop, true);
    const int64_t bottom = halfMargin(height, settings.cropBottom, false);
    // Both upper bounds are inclusive: x <= W - right, y <= H - bottom.
    const int64_t lastColumn = static_cast<int64_t>(width) - right;
    const int64_t lastRow = static_cast<int64_t>(height) - bottom;
    const bool blue = settings.blueScreen != 0;
    const size_t stride = static_cast<size_t>(width) * 4;
    forEachStripe(width, height, kMinPixelsPerStripe, [&](int y0, int y1, int, KeyWorkspace&) {
        for (int y = y0; y < y1; ++y) {
            const bool rowKept = y >= top && y <= lastRow;
            keyRow(fg + y * stride, bg + y * stride, width, left, lastColumn, rowKept, blue);
        }
    });
}

void simpleKey(myMovie& foreground, const KeySettings& settings, const myMovie& background) {
    simpleKey(foreground.rgbBuffer, background.rgbBuffer, foreground.workingW, foreground.workingH, settings);
}
