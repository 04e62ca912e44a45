// Source matrix and range of the ARGB conversion.
#include "input/colourDetails.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "platform/ffmpeg/declaredValue.h"

namespace {

// The component count rules out grey formats, which have one component, or two with alpha. A
// format without a descriptor counts as not YUV too, so applyColourDetails leaves its context
// alone.
bool isYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc != nullptr && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
}

// These formats imply full range by themselves, which matters only when the stream declares no
// range.
bool isJpegFormat(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

}  // namespace

ColourDetails chooseColourDetails(const AVFrame* picture) {
    return chooseColourDetails(declaredValue(picture->colorspace), declaredValue(picture->color_range),
                               static_cast<AVPixelFormat>(picture->format), picture->width, picture->height);
}

// ensureScaler compares both fields with those of its current context, so a change in either one
// rebuilds the scaler.
ColourDetails chooseColourDetails(int space, int range, AVPixelFormat format, int width, int height) {
    ColourDetails d;
    switch (space) {
        case AVCOL_SPC_BT709:
            d.matrix = SWS_CS_ITU709;
            break;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            d.matrix = SWS_CS_ITU601;
            break;
        case AVCOL_SPC_FCC:
            d.matrix = SWS_CS_FCC;
            break;
        case AVCOL_SPC_SMPTE240M:
            d.matrix = SWS_CS_SMPTE240M;
            break;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            d.matrix = SWS_CS_BT2020;
            break;
        default:
            // Either side is enough for BT.709: 1280x536 gets it by its width, while 720x576 gets
            // BT.601.
            d.matrix = (width >= 1280 || height >= 720) ? SWS_CS_ITU709 : SWS_CS_ITU601;
            break;
    }
    // A declared range wins over the format: YUVJ420P declared as MPEG gives 0. With neither hint
    // fullRange stays -1.
    if (range == AVCOL_RANGE_JPEG) {
        d.fullRange = 1;
    } else if (range == AVCOL_RANGE_MPEG) {
        d.fullRange = 0;
    } else if (isJpegFormat(format)) {
        d.fullRange = 1;
    }
    return d;
}

int applyColourDetails(SwsContext* context, AVPixelFormat format, const ColourDetails& details) {
    if (!isYuv(format)) return 0;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // The setter takes all settings at once, so the current ones are read first and those not
    // changed here are handed back as they were.
    if (sws_getColorspaceDetails(context, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) < 0) {
        return -1;
    }
    // With -1 the range just read from the context stays in force.
    if (details.fullRange >= 0) srcRange = details.fullRange;
    return sws_setColorspaceDetails(context, sws_getCoefficients(details.matrix), srcRange, table, dstRange,
                                    brightness, contrast, saturation);
}
