// Plane start offsets of a source rectangle.
#include "input/sourcePlanes.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

SourceStart sourceStart(AVPixelFormat format, int srcX, int srcY, const int linesize[4]) {
    SourceStart start;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return start;
    const bool bitstream = desc->flags & AV_PIX_FMT_FLAG_BITSTREAM;
    const bool yuv = !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
    int alignX = 1 << desc->log2_chroma_w;
    if (bitstream && alignX < 8) alignX = 8;  // pixels packed into bytes: start on a byte
    const int alignY = 1 << desc->log2_chroma_h;
    start.x = srcX - srcX % alignX;
    start.y = srcY - srcY % alignY;

    // Per plane: the largest step of its components (for a packed 4:2:2 plane that is
    // the step of a whole Y-U-Y-V group) and whether it holds subsampled chroma.
    int step[4] = {};
    bool chroma[4] = {};
    bool samples[4] = {};
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        samples[comp.plane] = true;
        if (comp.step > step[comp.plane]) step[comp.plane] = comp.step;
        if (yuv && (c == 1 || c == 2)) chroma[comp.plane] = true;
    }
    for (int p = 0; p < 4; ++p) {
        if (!samples[p] || ((desc->flags & AV_PIX_FMT_FLAG_PAL) && p == 1)) continue;
        const int x = chroma[p] ? start.x >> desc->log2_chroma_w : start.x;
        const int y = chroma[p] ? start.y >> desc->log2_chroma_h : start.y;
        const std::ptrdiff_t column = bitstream ? (static_cast<std::ptrdiff_t>(x) * step[p]) >> 3
                                                : static_cast<std::ptrdiff_t>(x) * step[p];
        start.offset[p] = static_cast<std::ptrdiff_t>(y) * linesize[p] + column;
    }
    return start;
}
