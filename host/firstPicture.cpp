// First pictures of the inputs, decoded with FFmpeg and placed and converted as a job's
// frame read does it, with the frame read's own placement, colour choice and converter
// (their sources are compiled into the host): the converter at the picture's own size,
// else one bicubic scale of the source rectangle into the destination rectangle over a
// filled frame, so that --still shows the job's first frame to the byte.
#include "firstPicture.h"

#include <algorithm>
#include <memory>

#include "ffmpegHandles.h"
#include "input/colourDetails.h"
#include "input/inputLimits.h"
#include "input/sourcePlanes.h"
#include "input/yuvToArgb.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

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

// The words for a picture above the input budget, as the library says them.
std::string aboveBudget(int64_t width, int64_t height) {
    return "it declares pictures of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, above the input budget of " + std::to_string(kDefaultMaxInputPixels) + " pixels";
}

bool openVideo(const std::string& path, OpenVideo& v, std::string& error) {
    // FFmpeg's reader of YUV4MPEG turns a size it cannot hold into "device or resource
    // busy"; its header says the size in words first.
    int64_t declaredW = 0, declaredH = 0;
    if (declaredYuv4mpegSize(path.c_str(), declaredW, declaredH) &&
        pixelsAbove(declaredW, declaredH, kDefaultMaxInputPixels)) {
        error = aboveBudget(declaredW, declaredH);
        return false;
    }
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
    if (par->width > 0 && par->height > 0 && pixelsAbove(par->width, par->height, kDefaultMaxInputPixels)) {
        error = aboveBudget(par->width, par->height);
        return false;
    }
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

// Decodes pictures in order into frame until one is shown at target or later (any
// picture when target is AV_NOPTS_VALUE); at the end of the file the last picture
// decoded is taken.
bool readPictureAt(OpenVideo& v, int64_t target, AVFrame* frame, std::string& error) {
    PacketPtr packet(av_packet_alloc());
    FramePtr last(av_frame_alloc());
    if (!packet || !last) {
        error = "out of memory";
        return false;
    }
    bool haveLast = false;
    // 1: frame holds the picture wanted; 0: more input needed; -1: failed.
    auto take = [&]() {
        for (;;) {
            const int rc = avcodec_receive_frame(v.codec.get(), frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
            if (rc < 0) {
                error = "decoding failed: " + avError(rc);
                return -1;
            }
            const int64_t shown = frame->best_effort_timestamp;
            if (target == AV_NOPTS_VALUE || shown == AV_NOPTS_VALUE || shown >= target) return 1;
            av_frame_unref(last.get());
            av_frame_move_ref(last.get(), frame);
            haveLast = true;
        }
    };
    for (;;) {
        int rc = av_read_frame(v.format.get(), packet.get());
        if (rc < 0) break;
        if (packet->stream_index != v.stream) {
            av_packet_unref(packet.get());
            continue;
        }
        rc = avcodec_send_packet(v.codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
            error = "decoding failed: " + avError(rc);
            return false;
        }
        if (const int got = take(); got != 0) return got > 0;
    }
    avcodec_send_packet(v.codec.get(), nullptr);
    if (const int got = take(); got != 0) return got > 0;
    if (haveLast) {
        av_frame_unref(frame);
        av_frame_move_ref(frame, last.get());
        return true;
    }
    error = "no picture in the file";
    return false;
}

// The presentation time of picture index (from 0) of the stream, by its frame rate; a
// seek to the key picture before it, so that decoding starts near it.
int64_t seekToPicture(OpenVideo& v, int64_t index) {
    if (index <= 0) return AV_NOPTS_VALUE;
    AVStream* stream = v.format->streams[v.stream];
    const AVRational rate = av_guess_frame_rate(v.format.get(), stream, nullptr);
    if (rate.num <= 0 || rate.den <= 0) return AV_NOPTS_VALUE;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t target = start + av_rescale_q(index, av_inv_q(rate), stream->time_base);
    if (av_seek_frame(v.format.get(), v.stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(v.codec.get());
    return target;
}

}  // namespace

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
    return decodePicture(path, 0, width, height, zoom, shiftX, shiftY, fill, picture, error);
}

bool decodePicture(const std::string& path, int64_t index, int width, int height, int zoom, int shiftX,
                   int shiftY, const uint8_t fill[4], FirstPicture& picture, std::string& error) {
    OpenVideo v;
    if (!openVideo(path, v, error)) return false;
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        error = "out of memory";
        return false;
    }
    if (!readPictureAt(v, seekToPicture(v, index), frame.get(), error)) return false;

    const auto format = static_cast<AVPixelFormat>(frame->format);
    const Placement p = placePicture(frame->width, frame->height, width, height, zoom, shiftX, shiftY);
    picture.width = width;
    picture.height = height;
    picture.argb.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < picture.argb.size(); i += 4) std::copy(fill, fill + 4, picture.argb.begin() + i);
    uint8_t* const corner = picture.argb.data() + (static_cast<size_t>(p.dst.y) * width + p.dst.x) * 4;

    const ColourDetails colour = chooseColourDetails(frame.get());
    if (p.src.w == p.dst.w && p.src.h == p.dst.h && yuvToArgbSupported(format)) {
        // At its own size the frame read converts with its own converter; so does this.
        std::vector<int16_t> scratch(yuvToArgbScratchEntries(p.src.w));
        yuvToArgbBand(yuvSource(frame.get()), yuvMatrix(colour.matrix, colour.fullRange == 1), p.src.x,
                      p.src.y, p.src.w, 0, p.src.h, corner, ptrdiff_t{4} * width, scratch.data());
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
    applyColourDetails(sws.get(), format, colour);

    const SourceStart start = sourceStart(format, p.src.x, p.src.y, frame->linesize);
    const uint8_t* src[4] = {};
    for (int i = 0; i < 4; ++i)
        if (frame->data[i] != nullptr) src[i] = frame->data[i] + start.offset[i];
    uint8_t* dst[4] = {corner, nullptr, nullptr, nullptr};
    const int dstStride[4] = {4 * width, 0, 0, 0};
    sws_scale(sws.get(), src, frame->linesize, 0, p.src.h, dst, dstStride);
    return true;
}
