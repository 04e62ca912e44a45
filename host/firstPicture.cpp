// First pictures of the inputs, decoded with FFmpeg and placed as a job's frame read
// places them (one bicubic scale of the source rectangle into the destination
// rectangle over a filled frame).
#include "firstPicture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace {

// Truncation toward zero, held inside int for absurd shift percentages.
int truncInt(double v) {
    if (!(v == v)) return 0;
    v = std::trunc(v);
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

void clampRect(Rect& r, int W, int H) {
    r.w = std::max(r.w, 8);
    if (r.x + r.w > W) r.x = W - r.w;
    r.h = std::max(r.h, 1);
    if (r.y + r.h > H) r.y = H - r.h;
}

struct FormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct OpenVideo {
    std::unique_ptr<AVFormatContext, FormatClose> format;
    std::unique_ptr<AVCodecContext, CodecContextFree> codec;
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
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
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

Placement placePicture(int W, int H, int FW, int FH, int zoom, int shiftX, int shiftY) {
    const double z = zoom / 100.0, sx = shiftX / 100.0, sy = shiftY / 100.0;
    Rect s{0, 0, W, H}, d{0, 0, FW, FH};
    if (zoom > 0) {
        const double S = 1 + 2 * z;
        s.w = truncInt(W / S);
        s.h = truncInt(H / S);
        s.x = (W - s.w) / 2;
        s.y = (H - s.h) / 2;
        if (sx > 0) {
            const int k = truncInt(sx * (s.x + s.w));
            if (s.x - k >= 0) {
                s.x = truncInt(s.x - sx * (s.x + s.w));
            } else {
                const int o = k - s.x;
                const double r = static_cast<double>(o) / s.w;
                s.w -= o;
                s.x = 0;
                d.x = truncInt(r * FW);
                d.w = truncInt(FW * (1 - r));
            }
        } else if (sx < 0) {
            s.x += truncInt(-sx * ((W - s.w) * 0.5 + s.w));
            if (s.x + s.w > W) {
                const int w = W - s.x;
                d.w = truncInt(static_cast<double>(FW) * w / s.w);
                s.w = w;
            }
        }
        if (sy > 0) {
            s.y += truncInt(sy * ((H - s.h) * 0.5 + s.h));
            if (s.y + s.h > H) {
                const int h = H - s.y;
                d.h = truncInt(static_cast<double>(FH) * h / s.h);
                s.h = h;
            }
        } else if (sy < 0) {
            const int k = truncInt(sy * (s.y + s.h));
            if (s.y + k >= 0) {
                s.y = truncInt(s.y + sy * (s.y + s.h));
            } else {
                const int o = -(s.y + k);
                const double r = static_cast<double>(o) / s.h;
                s.h -= o;
                s.y = 0;
                d.y = truncInt(r * FH);
                d.h = truncInt(FH * (1 - r));
            }
        }
    } else if (zoom < 0) {
        const double S = 1 + 0.9 * z;
        d.w = truncInt(FW * S);
        d.h = truncInt(FH * S);
        d.x = (FW - d.w) / 2;
        d.y = (FH - d.h) / 2;
        const int dw0 = d.w, dh0 = d.h;
        if (sx > 0) {
            d.x += truncInt(sx * ((FW - d.w) * 0.5 + d.w));
            if (FW - d.x <= d.w) d.w = FW - d.x;
            if (d.x + d.w == FW) s.w = truncInt(static_cast<double>(d.w) / dw0 * W);
        } else if (sx < 0) {
            const int x = d.x - truncInt(-sx * ((FW - d.w) * 0.5 + d.w));
            d.x = std::max(x, 0);
            d.w += std::min(x, 0);
            const double r = static_cast<double>(d.w) / dw0;
            s.w = truncInt(r * W);
            s.x = truncInt(W * (1 - r));
        }
        if (sy > 0) {
            const int y = d.y - truncInt(sy * ((FH - d.h) * 0.5 + d.h));
            d.y = std::max(y, 0);
            d.h += std::min(y, 0);
            const double r = static_cast<double>(d.h) / dh0;
            s.h = truncInt(r * H);
            s.y = truncInt(H * (1 - r));
        } else if (sy < 0) {
            d.y += truncInt(-sy * ((FH - d.h) * 0.5 + d.h));
            if (FH - d.y <= d.h) d.h = FH - d.y;
            if (d.y + d.h == FH) s.h = truncInt(static_cast<double>(d.h) / dh0 * H);
        }
    } else {
        if (sx > 0) {
            d.x = truncInt(FW * sx);
            d.w = FW - d.x;
            s.w = truncInt(W * (1 - sx));
        } else if (sx < 0) {
            s.x = truncInt(-W * sx);
            s.w = W - s.x;
            d.w = truncInt(FW * (1 + sx));
        }
        if (sy > 0) {
            s.y = truncInt(H * sy);
            s.h = H - s.y;
            d.h = truncInt(FH * (1 - sy));
        } else if (sy < 0) {
            d.y = truncInt(-FH * sy);
            d.h = FH - d.y;
            s.h = truncInt(H * (1 + sy));
        }
    }
    clampRect(s, W, H);
    clampRect(d, FW, FH);
    return {s, d};
}

bool ownWorkingSize(const std::string& path, int& width, int& height, std::string& error) {
    OpenVideo v;
    if (!openVideo(path, v, error)) return false;
    width = v.codec->width;
    height = v.codec->height;
    const AVRational sar = v.codec->sample_aspect_ratio;
    if (sar.num != 0 && sar.den != 0 && sar.num != sar.den) {
        if (sar.num < sar.den)
            height = truncInt(static_cast<double>(height) * sar.den / sar.num);
        else
            width = truncInt(static_cast<double>(width) * sar.num / sar.den);
    }
    return true;
}

bool decodeFirstPicture(const std::string& path, int width, int height, int zoom, int shiftX, int shiftY,
                        const uint8_t fill[4], FirstPicture& picture, std::string& error) {
    OpenVideo v;
    if (!openVideo(path, v, error)) return false;
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!frame) {
        error = "out of memory";
        return false;
    }
    if (!readFirstFrame(v, frame.get(), error)) return false;

    const int W = v.codec->width, H = v.codec->height;
    const Placement p = placePicture(W, H, width, height, zoom, shiftX, shiftY);
    std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(p.src.w, p.src.h,
                                                            static_cast<AVPixelFormat>(frame->format), p.dst.w,
                                                            p.dst.h, AV_PIX_FMT_ARGB, SWS_BICUBIC, nullptr,
                                                            nullptr, nullptr));
    if (!sws) {
        error = "cannot make the scaling context";
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.argb.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < picture.argb.size(); i += 4) std::copy(fill, fill + 4, picture.argb.begin() + i);

    // The source planes start where the library's frame read starts them: the column
    // offset in proportion to each plane's line size, plane 0 at an even row and the
    // other planes at an even row of half the source row.
    const uint8_t* src[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (frame->data[i] == nullptr) continue;
        const long long ls = frame->linesize[i];
        const long long rows = i == 0 ? 2 * (p.src.y / 2) : 2 * (p.src.y / 4);
        src[i] = frame->data[i] + ls * p.src.x / W + rows * ls;
    }
    uint8_t* dst[4] = {picture.argb.data() + (static_cast<size_t>(p.dst.y) * width + p.dst.x) * 4, nullptr,
                       nullptr, nullptr};
    const int dstStride[4] = {4 * width, 0, 0, 0};
    sws_scale(sws.get(), src, frame->linesize, 0, p.src.h, dst, dstStride);
    return true;
}
