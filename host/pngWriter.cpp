// PNG files through libavcodec's PNG encoder, fed RGBA.
#include "pngWriter.h"

#include <cstdio>
#include <memory>

#include "ffmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace {

// Copies one picture into an RGBA frame, has libavcodec encode it and writes the resulting packets
// to a file. Encoding is started before the output file is opened, so a missing encoder or a
// rejected frame leaves an existing file at that path untouched. Later failures can leave a
// partial file behind. Each failure returns false with its reason in error.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, int stride,
              PixelOrder order, bool opaque, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) {
        error = "this FFmpeg has no PNG encoder";
        return false;
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!ctx || !frame || !packet) {
        error = "out of memory";
        return false;
    }
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_RGBA;
    ctx->time_base = AVRational{1, 25};
    int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) {
        error = "cannot open the PNG encoder: " + avError(rc);
        return false;
    }
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = width;
    frame->height = height;
    rc = av_frame_get_buffer(frame.get(), 0);
    if (rc < 0) {
        error = "cannot allocate a frame: " + avError(rc);
        return false;
    }
    // Offsets of the channels within a source pixel. In BGRA order the bytes 10 20 30 255 are read
    // as r=30, g=20, b=10, a=255.
    const int a = order == PixelOrder::ARGB ? 0 : 3;
    const int r = order == PixelOrder::ARGB ? 1 : 2;
    const int g = order == PixelOrder::ARGB ? 2 : 1;
    const int b = order == PixelOrder::ARGB ? 3 : 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = pixels + static_cast<size_t>(y) * stride;
        // The encoder frame's rows may be padded for alignment, so they are stepped by linesize
        // and not by width * 4.
        uint8_t* dst = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
        for (int x = 0; x < width; ++x, src += 4, dst += 4) {
            dst[0] = src[r];
            dst[1] = src[g];
            dst[2] = src[b];
            dst[3] = opaque ? 255 : src[a];
        }
    }
    rc = avcodec_send_frame(ctx.get(), frame.get());
    // The null frame tells the encoder that no more input follows. Without it the receive loop
    // would end with EAGAIN instead of AVERROR_EOF and count as a failure.
    if (rc >= 0) rc = avcodec_send_frame(ctx.get(), nullptr);
    if (rc < 0) {
        error = "PNG encoding failed: " + avError(rc);
        return false;
    }
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot create the file";
        return false;
    }
    bool wrote = false;
    while ((rc = avcodec_receive_packet(ctx.get(), packet.get())) >= 0) {
        const bool ok =
            std::fwrite(packet->data, 1, packet->size, file.get()) == static_cast<size_t>(packet->size);
        av_packet_unref(packet.get());
        if (!ok) {
            error = "write error";
            return false;
        }
        wrote = true;
    }
    if (rc != AVERROR_EOF || !wrote) {
        error = "PNG encoding failed: " + avError(rc);
        return false;
    }
    // Buffered bytes may reach the disk only at this close, so its result decides success.
    // release() gives up ownership first, so that FileClose does not close the file a second time.
    if (std::fclose(file.release()) != 0) {
        error = "write error";
        return false;
    }
    return true;
}
