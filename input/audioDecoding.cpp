// Sound decoding of a movie into its interleaved sound buffer.
#include "input/audioDecoding.h"

#include <climits>
#include <cstring>

#include "input/myMovie.h"
#include "toolbox/debugLog.h"

extern "C" {
#include <libavutil/mem.h>
}

int bytesPerSample(int sampleType) {
    switch (sampleType) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
        case 4:
            return 4;
        case 5:
            return 8;
        default:
            return 0;
    }
}

int sampleTypeOf(AVSampleFormat format) {
    if (format == AV_SAMPLE_FMT_NONE) return 0;
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if (packed >= AV_SAMPLE_FMT_U8 && packed <= AV_SAMPLE_FMT_DBL) return packed + 1;
    return -1;
}

int logSampleType(AVSampleFormat format) {
    const int type = sampleTypeOf(format);
    switch (type) {
        case 0:
            debugLog("             audio type: SAMPLE_FMT_NONE");
            break;
        case 1:
            debugLog("             audio type: unsigned 8 bits");
            break;
        case 2:
            debugLog("             audio type: signed 16 bits");
            break;
        case 3:
            debugLog("             audio type: signed 32 bits");
            break;
        case 4:
            debugLog("             audio type: float 32 bits");
            break;
        case 5:
            debugLog("             audio type: double 64 bits");
            break;
        default:
            debugLog(
                "             *** Unreconized format type: %d (base 0) out of %d (count, but not valid if "
                "dynamicly linking to libavcodec).",
                static_cast<int>(format), static_cast<int>(AV_SAMPLE_FMT_NB));
            break;
    }
    return type;
}

void interleaveSamples(const uint8_t* const* planes, bool planar, int channels, int samples,
                       int bytesPerSample, uint8_t* out) {
    if (!planar || channels == 1) {
        std::memcpy(out, planes[0], static_cast<size_t>(samples) * channels * bytesPerSample);
        return;
    }
    const size_t frameBytes = static_cast<size_t>(channels) * bytesPerSample;
    for (int c = 0; c < channels; ++c) {
        const uint8_t* in = planes[c];
        uint8_t* o = out + static_cast<size_t>(c) * bytesPerSample;
        for (int i = 0; i < samples; ++i) {
            std::memcpy(o, in, bytesPerSample);
            in += bytesPerSample;
            o += frameBytes;
        }
    }
}

bool prepareSoundBuffer(myMovie& movie, const char* audioCodecName) {
    movie.audioBuf = static_cast<uint8_t*>(av_malloc(kInitialAudioBufSize));
    if (movie.audioBuf == nullptr) {
        debugLog("*** Unable to allocate the sound buffer of %d bytes; the movie plays without sound.",
                 kInitialAudioBufSize);
        return false;
    }
    movie.audioBufSize = kInitialAudioBufSize;
    movie.audioBufUsed = 0;
    const AVCodecContext* ctx = movie.pAudioCodecCtx;
    debugLog("Audio Codec %s: %s, id: %d, tag: %d, type: %d", movie.label, audioCodecName,
             static_cast<int>(ctx->codec_id), static_cast<int>(ctx->codec_tag),
             static_cast<int>(ctx->codec_type));
    debugLog("             sample rate: %d, channels: %d", ctx->sample_rate, ctx->ch_layout.nb_channels);
    movie.sampleType = logSampleType(ctx->sample_fmt);
    return true;
}

namespace {

// Makes room for needed more bytes; the buffer at least doubles so that growing stays rare.
bool ensureRoom(myMovie& movie, int64_t needed) {
    const int64_t want = int64_t{movie.audioBufUsed} + needed;
    if (want <= movie.audioBufSize) return true;
    if (want > INT_MAX) return false;
    int64_t size = int64_t{movie.audioBufSize} * 2;
    if (size < want) size = want;
    if (size > INT_MAX) size = INT_MAX;
    auto* grown = static_cast<uint8_t*>(av_realloc(movie.audioBuf, static_cast<size_t>(size)));
    if (grown == nullptr) return false;
    movie.audioBuf = grown;
    movie.audioBufSize = static_cast<int>(size);
    return true;
}

// 0, or -5 when the sound of one picture cannot be held at all.
int appendSound(myMovie& movie, const AVFrame* frame) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    if (sampleTypeOf(format) != movie.sampleType || movie.sampleType <= 0 || channels != movie.channels) {
        debugLog(
            "!!! Sound frame of %d samples dropped: format %d, %d channels do not match the movie's sound",
            frame->nb_samples, static_cast<int>(format), channels);
        return 0;
    }
    const int bytes = bytesPerSample(movie.sampleType);
    const int64_t size = int64_t{frame->nb_samples} * channels * bytes;
    if (!ensureRoom(movie, size)) {
        debugLog("*** Unable to grow the sound buffer to hold %lld more bytes", static_cast<long long>(size));
        return -5;
    }
    interleaveSamples(frame->extended_data, av_sample_fmt_is_planar(format), channels, frame->nb_samples,
                      bytes, movie.audioBuf + movie.audioBufUsed);
    movie.audioBufUsed += static_cast<int>(size);
    return 0;
}

}  // namespace

int decodeAudioPacket(myMovie& movie, const AVPacket* packet) {
    if (packet != nullptr && packet->size == 0) {
        // The decoder takes nothing from an empty packet (and an empty packet would
        // mean "drain" to it).
        debugLog("No audio frame return from avcodec_decode_audio3(): %d", 0);
        return 0;
    }
    int result = avcodec_send_packet(movie.pAudioCodecCtx, packet);
    if (result < 0 && !(packet == nullptr && result == AVERROR_EOF)) {
        av_packet_unref(movie.pPacket);
        debugLog("Error return from avcodec_decode_audio3(): %d", result);
        return -5;
    }
    if (packet == nullptr) movie.audioDrained = true;
    for (;;) {
        result = avcodec_receive_frame(movie.pAudioCodecCtx, movie.pAudioFrame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) {
            av_packet_unref(movie.pPacket);
            debugLog("Error return from avcodec_decode_audio3(): %d", result);
            return -5;
        }
        const int appended = appendSound(movie, movie.pAudioFrame);
        av_frame_unref(movie.pAudioFrame);
        if (appended < 0) {
            av_packet_unref(movie.pPacket);
            return appended;
        }
    }
}
