// The advanced keyer's frame pipeline: stage A (preparation and matte step), stage B
// (refinement) and the output of every row, top to bottom, through a five-row ring.
#include <cstring>

#include "keying/KeyFrameConstants.h"
#include "keying/KeyWorkspace.h"
#include "keying/advancedKeyRows.h"
#include "keying/colorPreparation.h"
#include "keying/keyFrame.h"
#include "keying/matteStep.h"
#include "keying/outputPixel.h"
#include "keying/refineStep.h"
#include "toolbox/debugLog.h"

void prepareRow(const KeyState& s, const KeyFrameConstants& c, const GridPosition* columns, int y,
                RingPixel* row) {
    const size_t stride = static_cast<size_t>(c.width) * 4;
    const uint8_t* fg = s.fgPixels + y * stride;
    const uint8_t* bg = s.bgPixels + y * stride;
    const GridPosition py = gridPosition(y, c.height);
    for (int x = 0; x < c.width; ++x) {
        const Rgb k = localKeyColor(s.keyGridR, s.keyGridG, s.keyGridB, columns[x], py, c);
        const Rgb p = prepareForeground(fg + x * 4, c);
        const Rgb b = prepareBackground(bg + x * 4, c);
        RingPixel& px = row[x];
        px.pg = p.g;
        px.greenDominant = greenDominant(p);
        px.br = b.r;
        px.bg = b.g;
        px.bb = b.b;
        if (c.colorOnly) {
            px.a = 255.0;
            px.ur = p.r;
            px.ug = p.g;
            px.ub = p.b;
        } else {
            const MatteResult m = matteStep(p, k, x, y, c);
            px.a = m.a;
            px.ur = m.ur;
            px.ug = m.ug;
            px.ub = m.ub;
        }
    }
}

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

void keyFrameRows(const KeyState& s, const KeyFrameConstants& c, KeyWorkspace& ws) {
    const int width = c.width, height = c.height;
    const size_t stride = static_cast<size_t>(width) * 4;
    ws.prepareKeyer(width);
    for (int x = 0; x < width; ++x) ws.columns[x] = gridPosition(x, width);
    const bool lastRowsApart = c.fineAlpha && !c.showMatte;
    for (int y = 0; y < height; ++y) {
        RingPixel* row = ws.ringRow(y);
        const uint8_t* fgRow = s.fgPixels + y * stride;
        uint8_t* outRow = s.outPixels + y * stride;
        // The last rows are written from the foreground's bytes as read; on frames of
        // two or three rows the plain compositing below overwrites them first.
        if (lastRowsApart && y >= height - 2) {
            std::memcpy(ws.lastRowsFg.data() + (y - (height - 2)) * stride, fgRow, stride);
        }
        prepareRow(s, c, ws.columns.data(), y, row);
        refineRow(c, row, outRow);
        if (c.showMatte) continue;
        if (c.fineAlpha && y >= 2) {
            const RingPixel* window[kRingRows];
            for (int i = 0; i < kRingRows; ++i) {
                const int r = y - 4 + i;
                window[i] = r >= 0 ? ws.ringRow(r) : nullptr;
            }
            smoothRow(c, window, ws.columnSums.data(), s.outPixels + (y - 2) * stride);
        } else {
            compositeRow(c, row, outRow);
        }
    }
    if (lastRowsApart) {
        // A frame of one row has only its last row.
        for (int r = height - 2; r < height; ++r) {
            if (r < 0) continue;
            writeLastRow(c, ws.ringRow(r), ws.lastRowsFg.data() + (r - (height - 2)) * stride,
                         s.bgPixels + r * stride, s.outPixels + r * stride);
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
    keyFrameRows(state, constants, keyWorkspace());
}
