// The versions of everything a movie is made with. x264 states its build only in the
// stream it writes (its "x264 - core N rR" SEI message), so one tiny frame is encoded
// through the same libavcodec encoder the library uses and that message is read.
#include "versionText.h"

#include <cstring>
#include <string>

#include "Vexa_Toolbox.h"
#include "ffmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

std::string dotted(unsigned v) {
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
}

// "core 164 r3095 baee400", or why it is not known.
std::string x264Build() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) return "not in this FFmpeg";
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!ctx || !frame || !packet) return "unknown (out of memory)";
    ctx->width = 16;
    ctx->height = 16;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 25};
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return "unknown (the encoder does not open)";
    frame->width = 16;
    frame->height = 16;
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return "unknown (out of memory)";
    for (int plane = 0; plane < 3; ++plane)
        std::memset(frame->data[plane], 128, static_cast<size_t>(frame->linesize[plane]) * (plane ? 8 : 16));
    frame->pts = 0;
    std::string stream;
    if (avcodec_send_frame(ctx.get(), frame.get()) >= 0 && avcodec_send_frame(ctx.get(), nullptr) >= 0) {
        while (avcodec_receive_packet(ctx.get(), packet.get()) >= 0) {
            stream.append(reinterpret_cast<const char*>(packet->data), packet->size);
            av_packet_unref(packet.get());
        }
    }
    const size_t at = stream.find("x264 - core ");
    if (at == std::string::npos) return "unknown (no version in its stream)";
    const size_t start = at + std::strlen("x264 - ");
    const size_t end = stream.find(" - ", start);
    return stream.substr(start, end == std::string::npos ? 32 : end - start);
}

}  // namespace

void printVersions(std::FILE* out) {
    std::fprintf(out, "vexa-composite %s\n", VEXA_HOST_VERSION);
    std::fprintf(out, "libVexa_Toolbox %s\n", vexaVersion());
    std::fprintf(out, "FFmpeg %s (libavformat %s, libavcodec %s, libavutil %s, libswscale %s)\n", av_version_info(),
                 dotted(avformat_version()).c_str(), dotted(avcodec_version()).c_str(),
                 dotted(avutil_version()).c_str(), dotted(swscale_version()).c_str());
    std::fprintf(out, "x264 %s\n", x264Build().c_str());
}
