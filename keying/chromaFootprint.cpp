/*
 * Derives a footprint from a pixel format's chroma subsampling and the scaling between decoded and
 * placed size, and keeps a separate current footprint per thread, which scope objects replace and
 * then restore. Nested scopes must therefore end in reverse order, on the thread that began them.
 */
#include "keying/chromaFootprint.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {
thread_local ChromaFootprint current = ChromaFootprint::AcrossAndDown;

// With log2Step 1, 1920 pixels placed at 1920 pass (7680 > 5760); placed at 1440, exactly one and
// a half, they don't.
bool spans(int log2Step, int source, int placed) {
    // (1 << log2Step) source pixels per sample, placed * (1 << log2Step) / source pixels.
    return log2Step > 0 && source > 0 && 2.0 * placed * (1 << log2Step) > 3.0 * source;
}
}  // namespace

ChromaFootprint chromaFootprintOf(AVPixelFormat format, int sourceW, int sourceH, int placedW, int placedH) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr) return ChromaFootprint::AcrossAndDown;
    if ((d->flags & AV_PIX_FMT_FLAG_RGB) != 0 || d->nb_components < 3) return ChromaFootprint::Pixel;
    const bool across = spans(d->log2_chroma_w, sourceW, placedW);
    const bool down = spans(d->log2_chroma_h, sourceH, placedH);
    if (down) return ChromaFootprint::AcrossAndDown;
    return across ? ChromaFootprint::Across : ChromaFootprint::Pixel;
}

ChromaFootprintScope::ChromaFootprintScope(ChromaFootprint footprint) : previous_(current) {
    current = footprint;
}
ChromaFootprintScope::~ChromaFootprintScope() { current = previous_; }

ChromaFootprint currentChromaFootprint() { return current; }
