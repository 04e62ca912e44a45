// Growth of the keyer's working memory.
#include "keying/KeyWorkspace.h"

namespace {
template <typename T>
void growTo(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}
}  // namespace

void KeyWorkspace::prepareKeyer(int frameWidth) {
    width = frameWidth;
    const size_t w = static_cast<size_t>(frameWidth);
    growTo(ring, w * kRingRows);
    growTo(columns, w);
    growTo(columnSums, w * 4);
    growTo(lastRowsFg, w * 4 * 2);
}

void KeyWorkspace::prepareAnalysis(size_t pixels) { growTo(analysisCache, pixels); }

KeyWorkspace& keyWorkspace() {
    thread_local KeyWorkspace workspace;
    return workspace;
}
