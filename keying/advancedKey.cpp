// The advanced keyer's frame pipeline: stage A (preparation and matte step), stage B
// (refinement) and the output of every row, top to bottom, through a five-row ring.
#include <cstring>

#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkers.h"
#include "keying/KeyWorkspace.h"
#include "keying/advancedKeyRows.h"
#include "keying/keyFrame.h"
#include "keying/matteStep.h"
#include "keying/outputPixel.h"
#include "keying/refineStep.h"
#include "toolbox/debugLog.h"

void refineRow(const KeyFrameConstants& c, RingPixel* row, uint8_t* outRow) {
    if (c.showMatte) {
        // The diagnostic view as it stands: no exchange, no compositing. Nothing reads
        // the refined values afterwards, so the refinement itself is skipped.
        for (int x = 0; x < c.width; ++x) {
            uint8_t* out = outRow + x * 4;
            out[1] = truncToByte(row[x].ur);
            out[2] = truncToByte(row[x].ug);
            out[3] = truncToByte(row[x].ub);
        }
        return;
    }
    for (int x = 0; x < c.width; ++x) refinePixel(row[x], c);
}

void compositeRow(const KeyFrameConstants& c, const RingPixel* row, uint8_t* outRow) {
    for (int x = 0; x < c.width; ++x) compositePixel(row[x], c, outRow + x * 4);
}

namespace {

// A stripe of the advanced keyer is worth a worker from about this many pixels on.
constexpr int64_t kMinPixelsPerStripe = 4096;

void copyMargins(const KeyState& s, int y0, int y1, KeyWorkspace& ws) {
    const size_t stride = static_cast<size_t>(s.width) * 4;
    ws.prepareMargins(stride);
    const int rows[4] = {y0 - 2, y0 - 1, y1, y1 + 1};
    for (int i = 0; i < 4; ++i) {
        if (rows[i] < 0 || rows[i] >= s.height || (rows[i] >= y0 && rows[i] < y1)) continue;
        std::memcpy(ws.marginRows.data() + i * stride, s.fgPixels + rows[i] * stride, stride);
    }
}

}  // namespace

void keyStripeRows(const KeyState& s, const KeyFrameConstants& c, KeyWorkspace& ws, int y0, int y1,
                   const uint8_t* margins) {
    const int width = c.width, height = c.height;
    const size_t stride = static_cast<size_t>(width) * 4;
    const bool plain = !c.fineAlpha && !c.showMatte && !c.colorOnly;
    const bool oneRowAtATime = !c.fineAlpha || c.showMatte;
    ws.prepareKeyer(width, plain ? 0 : (oneRowAtATime ? 1 : kRingRows));
    // Every output row depends only on the foreground as it was read: rows of other
    // stripes come from the copies made before any stripe wrote.
    auto fgRow = [&](int y) -> const uint8_t* {
        if (y >= y0 && y < y1) return s.fgPixels + y * stride;
        return margins + (y < y0 ? y - (y0 - 2) : 2 + (y - y1)) * stride;
    };
    if (plain) {
        // Rows are independent and every pixel is keyed straight from its row's planes.
        const StageAMeasures measures = matteRowsMeasures();
        for (int y = y0; y < y1; ++y) {
            const StageAPlanes planes = stageARow(s, c, ws, y, fgRow(y), measures, true);
            plainKeyRow(c, planes, y, s.outPixels + y * stride);
        }
        return;
    }
    if (oneRowAtATime) {
        // Rows are independent: one ring row serves them all and stays in cache.
        RingPixel* row = ws.ringRow(0);
        for (int y = y0; y < y1; ++y) {
            uint8_t* outRow = s.outPixels + y * stride;
            prepareRow(s, c, ws, y, fgRow(y), row);
            refineRow(c, row, outRow);
            if (!c.showMatte) compositeRow(c, row, outRow);
        }
        return;
    }
    // Fine smoothing: row t is written once rows t - 2 ... t + 2 are in the ring; the
    // last two rows of the frame are written from the foreground's bytes as read.
    const int first = y0 - 2 < 0 ? 0 : y0 - 2;
    const int end = y1 + 2 > height ? height : y1 + 2;
    for (int y = first; y < end; ++y) {
        RingPixel* row = ws.ringRow(y);
        if (c.colorOnly) {
            prepareRow(s, c, ws, y, fgRow(y), row);
            refineRow(c, row, nullptr);
        } else {
            refinedRingRow(c, stageARow(s, c, ws, y, fgRow(y), matteRowsMeasures(), true), y, row);
        }
        // The smoothing reads the opacities of five rows per row: from a plane of their own.
        double* opacity = ws.ringOpacityRow(y);
        for (int x = 0; x < width; ++x) opacity[x] = row[x].a;
        if (y >= y0 && y < y1 && y >= height - 2) {
            writeLastRow(c, row, s.fgPixels + y * stride, s.bgPixels + y * stride, s.outPixels + y * stride);
        }
        const int t = y - 2;
        if (t >= y0 && t < y1 && t < height - 2) {
            const RingPixel* window[kRingRows];
            const double* opacities[kRingRows];
            for (int i = 0; i < kRingRows; ++i) {
                const int r = t - 2 + i;
                window[i] = r >= 0 ? ws.ringRow(r) : nullptr;
                opacities[i] = r >= 0 ? ws.ringOpacityRow(r) : nullptr;
            }
            smoothRow(c, window, opacities, ws.columnSums.data(), s.outPixels + t * stride);
        }
    }
}

void advancedKey(KeyState& state) {
    if (state.width <= 0 || state.height <= 0) return;
    if (state.fgPixels == nullptr || state.bgPixels == nullptr || state.outPixels == nullptr) {
        debugLog("*** advancedKey: no picture to key");
        return;
    }
    const KeyFrameConstants constants = deriveKeyConstants(state);
    const bool margins = constants.fineAlpha && !constants.showMatte;
    KeyWorkers* workers = currentKeyWorkers();
    const int stripes =
        workers == nullptr ? 1 : workers->stripesFor(state.width, state.height, kMinPixelsPerStripe);
    if (margins && stripes > 1) {
        // Keying is in place: the rows a stripe reads beyond its own are copied before any
        // stripe starts writing.
        forEachStripe(state.width, state.height, kMinPixelsPerStripe,
                      [&](int y0, int y1, int, KeyWorkspace& ws) { copyMargins(state, y0, y1, ws); });
    }
    forEachStripe(state.width, state.height, kMinPixelsPerStripe, [&](int y0, int y1, int, KeyWorkspace& ws) {
        keyStripeRows(state, constants, ws, y0, y1, ws.marginRows.data());
    });
}
