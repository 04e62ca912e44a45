// First pictures of the inputs, decoded with FFmpeg and placed and converted as a job's
// frame read does it (one bicubic scale of the source rectangle into the destination
// rectangle over a filled frame, with the picture's own colour matrix and range), so
// that --still shows the job's first frame to the byte.
#include "firstPicture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "ffmpegHandles.h"
#include "input/yuvToArgb.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Placement arithmetic in 64 bits with saturating truncation, so that absurd
// percentages cannot overflow; the final clamp brings the rectangles back inside.
constexpr int64_t kLimit = int64_t{1} << 40;

int64_t trunc64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(kLimit)) return kLimit;
    if (v <= -static_cast<double>(kLimit)) return -kLimit;
    return static_cast<int64_t>(v);
}

int64_t limit(int64_t v) { return std::clamp(v, -kLimit, kLimit); }

struct Rect64 {
    int64_t x, y, w, h;
};

// The minimum length first, then the start moved back so the rectangle ends inside; a
// side shorter than the minimum is taken whole.
void clampSide(int64_t& start, int64_t& length, int64_t minimum, int64_t size) {
    if (length < minimum) length = minimum;
    if (start + length > size) start = size - length;
    length = std::min(length, size);
    start = std::clamp<int64_t>(start, 0, size - length);
}

bool isYuv(const AVPixFmtDescriptor* desc) {
    return desc != nullptr && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
}

// The source matrix and range of the conversion, as the frame describes them; untagged
// pictures get BT.709 from 1280 x 720 up and BT.601 below. fullRange -1: the scaler's
// own range (limited, but for the JPEG formats).
void sourceColour(const AVFrame* frame, int& matrix, int& fullRange) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    switch (frame->colorspace) {
        case AVCOL_SPC_BT709:
            matrix = SWS_CS_ITU709;
            break;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            matrix = SWS_CS_ITU601;
            break;
        case AVCOL_SPC_FCC:
            matrix = SWS_CS_FCC;
            break;
        case AVCOL_SPC_SMPTE240M:
            matrix = SWS_CS_SMPTE240M;
            break;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            matrix = SWS_CS_BT2020;
            break;
        default:
            matrix = (frame->width >= 1280 || frame->height >= 720) ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
    fullRange = -1;
    if (frame->color_range == AVCOL_RANGE_JPEG) {
        fullRange = 1;
    } else if (frame->color_range == AVCOL_RANGE_MPEG) {
        fullRange = 0;
    } else if (format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
               format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
               format == AV_PIX_FMT_YUVJ411P) {
        fullRange = 1;
    }
}

void applyColourDetails(SwsContext* sws, const AVFrame* frame) {
    if (!isYuv(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format)))) return;
    int matrix = 0, fullRange = -1;
    sourceColour(frame, matrix, fullRange);
    int *invTable = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) < 0)
        return;
    if (fullRange >= 0) srcRange = fullRange;
    sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), srcRange, table, dstRange, brightness,
                             contrast, saturation);
}

// Where each plane's rows and columns of the source rectangle start: the rectangle's
// corner moved to a whole chroma sample (a whole byte for bit-packed formats), then
// each plane's own subsampling and component step.
void sourceOffsets(AVPixelFormat format, int srcX, int srcY, const int linesize[4], ptrdiff_t offset[4]) {
    for (int p = 0; p < 4; ++p) offset[p] = 0;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return;
    const bool bitstream = desc->flags & AV_PIX_FMT_FLAG_BITSTREAM;
    const bool yuv = isYuv(desc);
    int alignX = 1 << desc->log2_chroma_w;
    if (bitstream && alignX < 8) alignX = 8;
    const int alignY = 1 << desc->log2_chroma_h;
    const int x0 = srcX - srcX % alignX, y0 = srcY - srcY % alignY;
    int step[4] = {};
    bool chroma[4] = {}, samples[4] = {};
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        samples[comp.plane] = true;
        step[comp.plane] = std::max(step[comp.plane], comp.step);
        if (yuv && (c == 1 || c == 2)) chroma[comp.plane] = true;
    }
    for (int p = 0; p < 4; ++p) {
        if (!samples[p] || ((desc->flags & AV_PIX_FMT_FLAG_PAL) && p == 1)) continue;
        const int x = chroma[p] ? x0 >> desc->log2_chroma_w : x0;
        const int y = chroma[p] ? y0 >> desc->log2_chroma_h : y0;
        const ptrdiff_t column =
            bitstream ? (static_cast<ptrdiff_t>(x) * step[p]) >> 3 : static_cast<ptrdiff_t>(x) * step[p];
        offset[p] = static_cast<ptrdiff_t>(y) * linesize[p] + column;
    }
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct OpenVideo {
    FormatPtr format;
    CodecContextPtr codec;
    int stream = -1;
};

bool openVideo(const std::string& path, OpenVideo& v, std::string& error) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        error = "cannot open: " + avError(rc);
        return false;
    }
    v.format.reset(raw);
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0) {
        error = "cannot read stream information: " + avError(rc);
        return false;
    }
    // The lowest-numbered video stream, as the library takes it.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            v.stream = static_cast<int>(i);
            break;
        }
    if (v.stream < 0) {
        error = "no video stream";
        return false;
    }
    const AVCodecParameters* par = raw->streams[v.stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (decoder == nullptr) {
        error = std::string("no decoder for ") + avcodec_get_name(par->codec_id);
        return false;
    }
    v.codec.reset(avcodec_alloc_context3(decoder));
    if (!v.codec || avcodec_parameters_to_context(v.codec.get(), par) < 0) {
        error = "cannot set the decoder up";
        return false;
    }
    rc = avcodec_open2(v.codec.get(), decoder, nullptr);
    if (rc < 0) {
        error = "cannot open the decoder: " + avError(rc);
        return false;
    }
    return true;
}

bool readFirstFrame(OpenVideo& v, AVFrame* frame, std::string& error) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        error = "out of memory";
        return false;
    }
    for (;;) {
        int rc = av_read_frame(v.format.get(), packet.get());
        if (rc < 0) break;
        if (packet->stream_index == v.stream) {
            rc = avcodec_send_packet(v.codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                error = "decoding failed: " + avError(rc);
                return false;
            }
            rc = avcodec_receive_frame(v.codec.get(), frame);
            if (rc == 0) return true;
            if (rc != AVERROR(EAGAIN)) {
                error = "decoding failed: " + avError(rc);
                return false;
            }
        } else {
            av_packet_unref(packet.get());
        }
    }
    avcodec_send_packet(v.codec.get(), nullptr);
    if (avcodec_receive_frame(v.codec.get(), frame) == 0) return true;
    error = "no picture in the file";
    return false;
}

}  // namespace

Placement placePicture(int W0, int H0, int FW0, int FH0, int zoom, int shiftX, int shiftY) {
    const int64_t W = std::max(W0, 0), H = std::max(H0, 0), FW = std::max(FW0, 0), FH = std::max(FH0, 0);
    const double z = zoom / 100.0, sx = shiftX / 100.0, sy = shiftY / 100.0;
    Rect64 s{0, 0, W, H}, d{0, 0, FW, FH};
    if (zoom > 0) {
        const double S = 1.0 + 2.0 * z;
        s.w = trunc64(W / S);
        s.h = trunc64(H / S);
        s.x = (W - s.w) / 2;
        s.y = (H - s.h) / 2;
        if (sx > 0) {
            const int64_t k = trunc64(sx * (s.x + s.w));
            if (s.x - k >= 0) {
                s.x = trunc64(s.x - sx * (s.x + s.w));
            } else {
                const int64_t o = k - s.x;
                const double r = static_cast<double>(o) / s.w;
                s.w = limit(s.w - o);
                s.x = 0;
                d.x = trunc64(r * FW);
                d.w = trunc64(FW * (1.0 - r));
            }
        } else if (sx < 0) {
            s.x = limit(s.x + trunc64(-sx * ((W - s.w) * 0.5 + s.w)));
            if (s.x + s.w > W) {
                const int64_t w = W - s.x;
                d.w = trunc64(static_cast<double>(FW) * w / s.w);
                s.w = w;
            }
        }
        if (sy > 0) {
            s.y = limit(s.y + trunc64(sy * ((H - s.h) * 0.5 + s.h)));
            if (s.y + s.h > H) {
                const int64_t h = H - s.y;
                d.h = trunc64(static_cast<double>(FH) * h / s.h);
                s.h = h;
            }
        } else if (sy < 0) {
            const int64_t k = trunc64(sy * (s.y + s.h));
            if (s.y + k >= 0) {
                s.y = trunc64(s.y + sy * (s.y + s.h));
            } else {
                const int64_t o = -(s.y + k);
                const double r = static_cast<double>(o) / s.h;
                s.h = limit(s.h - o);
                s.y = 0;
                d.y = trunc64(r * FH);
                d.h = trunc64(FH * (1.0 - r));
            }
        }
    } else if (zoom < 0) {
        const double S = 1.0 + 0.9 * z;
        d.w = trunc64(FW * S);
        d.h = trunc64(FH * S);
        d.x = (FW - d.w) / 2;
        d.y = (FH - d.h) / 2;
        const int64_t dw0 = d.w, dh0 = d.h;
        if (sx > 0) {
            d.x = limit(d.x + trunc64(sx * ((FW - d.w) * 0.5 + d.w)));
            if (FW - d.x <= d.w) d.w = FW - d.x;
            if (d.x + d.w == FW) s.w = trunc64(static_cast<double>(d.w) / dw0 * W);
        } else if (sx < 0) {
            const int64_t x = d.x - trunc64(-sx * ((FW - d.w) * 0.5 + d.w));
            d.x = std::max<int64_t>(x, 0);
            d.w = limit(d.w + std::min<int64_t>(x, 0));
            const double r = static_cast<double>(d.w) / dw0;
            s.w = trunc64(r * W);
            s.x = trunc64(W * (1.0 - r));
        }
        if (sy > 0) {
            const int64_t y = d.y - trunc64(sy * ((FH - d.h) * 0.5 + d.h));
            d.y = std::max<int64_t>(y, 0);
            d.h = limit(d.h + std::min<int64_t>(y, 0));
            const double r = static_cast<double>(d.h) / dh0;
            s.h = trunc64(r * H);
            s.y = trunc64(H * (1.0 - r));
        } else if (sy < 0) {
            d.y = limit(d.y + trunc64(-sy * ((FH - d.h) * 0.5 + d.h)));
            if (FH - d.y <= d.h) d.h = FH - d.y;
            if (d.y + d.h == FH) s.h = trunc64(static_cast<double>(d.h) / dh0 * H);
        }
    } else {
        if (sx > 0) {
            d.x = trunc64(FW * sx);
            d.w = FW - d.x;
            s.w = trunc64(W * (1.0 - sx));
        } else if (sx < 0) {
            s.x = trunc64(-W * sx);
            s.w = W - s.x;
            d.w = trunc64(FW * (1.0 + sx));
        }
        if (sy > 0) {
            s.y = trunc64(H * sy);
            s.h = H - s.y;
            d.h = trunc64(FH * (1.0 - sy));
        } else if (sy < 0) {
            d.y = trunc64(-FH * sy);
            d.h = FH - d.y;
            s.h = trunc64(H * (1.0 + sy));
        }
    }
    clampSide(s.x, s.w, 8, W);
    clampSide(s.y, s.h, 1, H);
    clampSide(d.x, d.w, 8, FW);
    clampSide(d.y, d.h, 1, FH);
    const auto toRect = [](const Rect64& r) {
        return Rect{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                    static_cast<int>(r.h)};
    };
    return {toRect(s), toRect(d)};
}

bool ownWorkingSize(const std::string& path, int& width, int& height, std::string& error) {
    OpenVideo v;
    if (!openVideo(path, v, error)) return false;
    width = v.codec->width;
    height = v.codec->height;
    AVRational sar = v.codec->sample_aspect_ratio;
    if (sar.num == 0 || sar.den == 0) sar = v.format->streams[v.stream]->sample_aspect_ratio;
    if (sar.num != 0 && sar.den != 0 && sar.num != sar.den) {
        const double stretched = sar.num < sar.den ? static_cast<double>(height) * sar.den / sar.num
                                                   : static_cast<double>(width) * sar.num / sar.den;
        if (!(stretched >= 1 && stretched < 2147483648.0)) {
            error = "unusable pixel aspect ratio";
            return false;
        }
        (sar.num < sar.den ? height : width) = static_cast<int>(stretched);
    }
    return true;
}

bool decodeFirstPicture(const std::string& path, int width, int height, int zoom, int shiftX, int shiftY,
                        const uint8_t fill[4], FirstPicture& picture, std::string& error) {
    OpenVideo v;
    if (!openVideo(path, v, error)) return false;
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        error = "out of memory";
        return false;
    }
    if (!readFirstFrame(v, frame.get(), error)) return false;

    const auto format = static_cast<AVPixelFormat>(frame->format);
    const Placement p = placePicture(frame->width, frame->height, width, height, zoom, shiftX, shiftY);
    picture.width = width;
    picture.height = height;
    picture.argb.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < picture.argb.size(); i += 4) std::copy(fill, fill + 4, picture.argb.begin() + i);
    uint8_t* const corner = picture.argb.data() + (static_cast<size_t>(p.dst.y) * width + p.dst.x) * 4;

    if (p.src.w == p.dst.w && p.src.h == p.dst.h && yuvToArgbSupported(format)) {
        // At its own size the frame read converts with its own converter; so does this.
        int matrix = 0, fullRange = -1;
        sourceColour(frame.get(), matrix, fullRange);
        std::vector<int16_t> scratch(yuvToArgbScratchEntries(p.src.w));
        yuvToArgbBand(yuvSource(frame.get()), yuvMatrix(matrix, fullRange == 1), p.src.x, p.src.y, p.src.w, 0,
                      p.src.h, corner, ptrdiff_t{4} * width, scratch.data());
        return true;
    }
    // Accurate rounding and full chroma interpolation, as the job's frame reads convert.
    SwsPtr sws(sws_getContext(p.src.w, p.src.h, format, p.dst.w, p.dst.h, AV_PIX_FMT_ARGB,
                              SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                              nullptr));
    if (!sws) {
        error = "cannot make the scaling context";
        return false;
    }
    applyColourDetails(sws.get(), frame.get());

    ptrdiff_t offset[4];
    sourceOffsets(format, p.src.x, p.src.y, frame->linesize, offset);
    const uint8_t* src[4] = {};
    for (int i = 0; i < 4; ++i)
        if (frame->data[i] != nullptr) src[i] = frame->data[i] + offset[i];
    uint8_t* dst[4] = {corner, nullptr, nullptr, nullptr};
    const int dstStride[4] = {4 * width, 0, 0, 0};
    sws_scale(sws.get(), src, frame->linesize, 0, p.src.h, dst, dstStride);
    return true;
}
