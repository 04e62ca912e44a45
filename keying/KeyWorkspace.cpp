// Growth of the keyer's working memory.
#include "keying/KeyWorkspace.h"

#include "keying/colorPreparation.h"

namespace {
template <typename T>
void growTo(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}
}  // namespace

void KeyWorkspace::prepareKeyer(int frameWidth, int ringRows) {
    width = frameWidth;
    const size_t w = static_cast<size_t>(frameWidth);
    growTo(ring, w * static_cast<size_t>(ringRows));
    if (ringRows == kRingRows) {
        growTo(ringOpacity, w * kRingRows);
        growTo(columnSums, w * kSmoothingColumnDoubles);
    }
    growTo(columnCells, w);
    growTo(columnFractions, w);
    growTo(stageA, w * kStageAPlanes);
    if (columnsWidth != frameWidth) {
        for (int x = 0; x < frameWidth; ++x) {
            const GridPosition g = gridPosition(x, frameWidth);
            columnCells[x] = g.i;
            columnFractions[x] = g.f;
        }
        columnsWidth = frameWidth;
    }
    keyRowCell = -1;
}

void KeyWorkspace::prepareMargins(size_t stride) { growTo(marginRows, stride * 4); }

void KeyWorkspace::prepareAnalysis(size_t pixels) { growTo(analysisCache, pixels); }

KeyWorkspace& keyWorkspace() {
    thread_local KeyWorkspace workspace;
    return workspace;
}
