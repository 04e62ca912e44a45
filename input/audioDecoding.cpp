// Sound decoding of a movie into its interleaved sound buffer.
#include "input/audioDecoding.h"

#include <climits>
#include <cstring>

#include "input/myMovie.h"
#include "input/soundConverter.h"
#include "toolbox/debugLog.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <memory>

// Turns a movie's audio packets into one growing buffer of interleaved samples, all in the format
// the sound opened with. prepareSoundBuffer allocates the buffer and sets the sampleType that
// decodeAudioPacket relies on; a null packet at the end drains the decoder. A decoded frame is
// interleaved straight into the buffer when it matches the track, and otherwise goes through
// movie.soundConverter. Each append makes room first, writes at audioBufUsed and then advances it.
// A return of 0 lets the read go on, even where sound was dropped or replaced by silence; -5
// reports a failure that ends it.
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

// Planar and packed formats share one type, the packed enum value plus 1: AV_SAMPLE_FMT_S16P
// becomes AV_SAMPLE_FMT_S16 (1) and so type 2. No format gives 0, and one beyond double, such as
// 64-bit integers, gives -1; bytesPerSample answers 0 for both.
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
    // Packed or mono sound already lies in output order in its first plane, so one copy does.
    if (!planar || channels == 1) {
        std::memcpy(out, planes[0], static_cast<size_t>(samples) * channels * bytesPerSample);
        return;
    }
    // Each channel is written in its own pass, one whole frame apart. With 16-bit stereo
    // frameBytes is 4, so channel 1 starts at byte 2 and goes on at 6 and 10.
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
    // The type may be 0 or -1 here and the function still succeeds; appendSound then drops each
    // frame.
    movie.sampleType = logSampleType(ctx->sample_fmt);
    return true;
}

// Makes room for needed bytes after audioBufUsed, at least doubling the buffer so that many small
// appends cause few reallocations. With 1000 bytes, 900 of them used, a need of 200 grows it to
// 2000 and a need of 1500 to 2400. The block may move, so a pointer into audioBuf must be taken
// after this call.
bool ensureSoundRoom(myMovie& movie, int64_t needed) {
    const int64_t want = int64_t{movie.audioBufUsed} + needed;
    if (want <= movie.audioBufSize) return true;
    // The size and fill fields are ints, so a total above INT_MAX is refused; this also keeps the
    // callers' casts to int in range.
    if (want > INT_MAX) return false;
    int64_t size = int64_t{movie.audioBufSize} * 2;
    if (size < want) size = want;
    if (size > INT_MAX) size = INT_MAX;
    auto* grown = static_cast<uint8_t*>(av_realloc(movie.audioBuf, static_cast<size_t>(size)));
    // A failed av_realloc leaves the old block valid, so the sound gathered so far stays in place.
    if (grown == nullptr) return false;
    movie.audioBuf = grown;
    movie.audioBufSize = static_cast<int>(size);
    return true;
}

namespace {

// The format the movie's sound opened with, which every frame is made into.
SoundShape trackFormat(const myMovie& movie) {
    SoundShape f;
    // Undoes the plus 1 of sampleTypeOf, so the result is a packed format; it means something only
    // for a sampleType above 0.
    f.format = static_cast<AVSampleFormat>(movie.sampleType - 1);
    f.channels = movie.channels;
    f.rate = movie.sampleRate;
    return f;
}

SoundShape formatOf(const AVFrame* frame) {
    SoundShape f;
    f.format = static_cast<AVSampleFormat>(frame->format);
    f.channels = frame->ch_layout.nb_channels;
    // The mask member of the layout union is valid only in native order; other orders store
    // something else there, so they get 0.
    f.channelMask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    f.rate = frame->sample_rate;
    return f;
}

bool sameAsTrack(const SoundShape& f, const SoundShape& track) {
    // A planar frame matches its packed track, since interleaving is all it needs. The channel
    // mask is not compared, so a different layout with the same channel count also matches.
    return av_get_packed_sample_fmt(f.format) == track.format && f.channels == track.channels &&
           f.rate == track.rate;
}

// Seconds since the container's start, for log lines; 0 without a timestamp. With a time base of
// 1/48000 and a start_time of 500000 microseconds, start is 24000, so pts 72000 gives 1.0.
double secondsOf(const myMovie& movie, int64_t pts) {
    if (pts == AV_NOPTS_VALUE) return 0;
    const AVStream* s = movie.pFormatCtx->streams[movie.audioStream];
    const int64_t start = movie.pFormatCtx->start_time == AV_NOPTS_VALUE
                              ? 0
                              : av_rescale_q(movie.pFormatCtx->start_time, AV_TIME_BASE_Q, s->time_base);
    return double(pts - start) * av_q2d(s->time_base);
}

const char* formatName(AVSampleFormat f) {
    const char* name = av_get_sample_fmt_name(f);
    return name != nullptr ? name : "none";
}

// Converts sound into the buffer; planes null: what the converter still holds. 0, or -5.
int appendConverted(myMovie& movie, const uint8_t* const* planes, int samples) {
    SoundConverter& c = *movie.soundConverter;
    const int frameBytes = movie.channels * bytesPerSample(movie.sampleType);
    // The bound is the most frames this call may produce, while audioBufUsed grows only by those
    // made. For 16-bit stereo, a bound of 1100 reserves 4400 bytes, and 1024 frames made use 4096
    // of them.
    const int bound = c.outputBound(samples);
    if (bound <= 0) return 0;
    if (!ensureSoundRoom(movie, int64_t{bound} * frameBytes)) {
        debugLog("*** Unable to grow the sound buffer to hold %lld more bytes",
                 static_cast<long long>(int64_t{bound} * frameBytes));
        return -5;
    }
    const int made = c.convert(planes, samples, movie.audioBuf + movie.audioBufUsed, bound);
    if (made > 0) movie.audioBufUsed += made * frameBytes;
    return 0;
}

// Ends a conversion: the samples the converter still holds follow the converted ones.
int finishConversion(myMovie& movie) {
    // A source with 0 channels is taken as no conversion under way, so this may be called before
    // any direct append and at the end of the stream.
    if (!movie.soundConverter || movie.soundConverter->from().channels == 0) return 0;
    const int flushed = appendConverted(movie, nullptr, 0);
    movie.soundConverter->release();
    return flushed;
}

// 0, or -5 when the sound of one picture cannot be held at all.
int appendSound(myMovie& movie, const AVFrame* frame) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const SoundShape in = formatOf(frame);
    const SoundShape track = trackFormat(movie);
    if (movie.sampleType <= 0 || movie.channels <= 0 || channels <= 0 || format == AV_SAMPLE_FMT_NONE) {
        debugLog(
            "!!! Sound frame of %d samples dropped: format %d, %d channels do not match the movie's sound",
            frame->nb_samples, static_cast<int>(format), channels);
        return 0;
    }
    // Kept as the length of a later lost packet that states no duration.
    movie.lastSoundSamples = frame->nb_samples;
    const bool matches = sameAsTrack(in, track);
    // The first frame is reported only if it differs from the track; later ones whenever the
    // format differs from the frame before.
    if (!(in == movie.lastSoundFormat) && (movie.lastSoundFormat.channels != 0 || !matches)) {
        // Said once where it changes, with what it changes to.
        debugLog(
            "!!! %s sound changes at %.3f s to %d Hz, %d channels, %s%s", movie.label,
            secondsOf(movie, frame->best_effort_timestamp), in.rate, in.channels, formatName(in.format),
            matches ? ": the sound's own format again" : ", which is converted to the sound's own format");
    }
    movie.lastSoundFormat = in;
    if (!matches) {
        if (!movie.soundConverter) movie.soundConverter = std::make_unique<SoundConverter>();
        // A run of frames in one foreign format keeps its converter. On a change the old
        // conversion is flushed first, because its remaining samples belong before this frame.
        if (!movie.soundConverter->configuredFor(in, track)) {
            if (const int flushed = finishConversion(movie); flushed != 0) return flushed;
            if (!movie.soundConverter->configure(in, track)) {
                debugLog(
                    "!!! Sound frame of %d samples dropped: it cannot be converted to %d Hz, %d channels, %s",
                    frame->nb_samples, track.rate, track.channels, formatName(track.format));
                return 0;
            }
        }
        return appendConverted(movie, frame->extended_data, frame->nb_samples);
    }
    // Samples left from an earlier conversion must enter the buffer before this directly copied
    // frame, or the sound would be out of order.
    if (const int flushed = finishConversion(movie); flushed != 0) return flushed;

    const int bytes = bytesPerSample(movie.sampleType);
    const int64_t size = int64_t{frame->nb_samples} * channels * bytes;
    if (!ensureSoundRoom(movie, size)) {
        debugLog("*** Unable to grow the sound buffer to hold %lld more bytes", static_cast<long long>(size));
        return -5;
    }
    // extended_data reaches all planes, whereas data holds only the first eight.
    interleaveSamples(frame->extended_data, av_sample_fmt_is_planar(format), channels, frame->nb_samples,
                      bytes, movie.audioBuf + movie.audioBufUsed);
    movie.audioBufUsed += static_cast<int>(size);
    return 0;
}

// A sound packet the decoder refuses: silence of its length takes its place, so the
// sound after it stays in step with the pictures. 0, or -5.
int silenceForLostPacket(myMovie& movie, const AVPacket* packet, int error) {
    const AVStream* s = movie.pFormatCtx->streams[movie.audioStream];
    int64_t samples = movie.lastSoundSamples;
    // The packet's own duration is preferred, then the last frame's length, then the codec's fixed
    // frame size. A duration of 21 in a 1/1000 time base at 48000 Hz gives 1008 samples.
    if (packet->duration > 0 && movie.sampleRate > 0)
        samples = av_rescale_q(packet->duration, s->time_base, AVRational{1, movie.sampleRate});
    if (samples <= 0 && movie.pAudioCodecCtx->frame_size > 0) samples = movie.pAudioCodecCtx->frame_size;
    const int bytes = bytesPerSample(movie.sampleType);
    // Lengths above ten seconds (480000 samples at 48000 Hz) are not believed and add nothing, so
    // a wild duration cannot swell the buffer.
    if (movie.sampleType <= 0 || movie.channels <= 0 || samples <= 0 ||
        samples > movie.sampleRate * int64_t{10})
        samples = 0;
    debugLog("!!! %s sound packet at %.3f s cannot be decoded (%d): %lld samples of silence take its place",
             movie.label, secondsOf(movie, packet->pts), error, static_cast<long long>(samples));
    const int64_t size = samples * movie.channels * bytes;
    if (size == 0) return 0;
    if (!ensureSoundRoom(movie, size)) {
        debugLog("*** Unable to grow the sound buffer to hold %lld more bytes", static_cast<long long>(size));
        return -5;
    }
    // Unsigned 8-bit sound rests at its midpoint 0x80; in the signed and floating types silence is
    // all zero bytes.
    std::memset(movie.audioBuf + movie.audioBufUsed, movie.sampleType == 1 ? 0x80 : 0, size_t(size));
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
    // End of file on a null packet only means that draining has already begun, so the loop below
    // may still run.
    if (result < 0 && !(packet == nullptr && result == AVERROR_EOF)) {
        // A damaged packet costs its own sound only; running out of memory ends the read.
        if (packet != nullptr && result != AVERROR(ENOMEM))
            return silenceForLostPacket(movie, packet, result);
        av_packet_unref(movie.pPacket);
        debugLog("Error return from avcodec_decode_audio3(): %d", result);
        return -5;
    }
    if (packet == nullptr) movie.audioDrained = true;
    // One packet may yield several frames or none, so frames are taken until the decoder asks for
    // more input, which also leaves it ready for the next packet.
    for (;;) {
        result = avcodec_receive_frame(movie.pAudioCodecCtx, movie.pAudioFrame);
        if (result == AVERROR(EAGAIN)) return 0;
        // This comes only after draining; the converter's remaining samples are then the last of
        // the sound.
        if (result == AVERROR_EOF) return finishConversion(movie);
        if (result < 0) {
            // While draining there is no packet whose length silence could fill, so an error then
            // ends the read.
            if (packet != nullptr && result != AVERROR(ENOMEM))
                return silenceForLostPacket(movie, packet, result);
            av_packet_unref(movie.pPacket);
            debugLog("Error return from avcodec_decode_audio3(): %d", result);
            return -5;
        }
        const int appended = appendSound(movie, movie.pAudioFrame);
        // The samples have been copied by now, so the frame is released before the result is
        // checked, on success and failure alike.
        av_frame_unref(movie.pAudioFrame);
        if (appended < 0) {
            av_packet_unref(movie.pPacket);
            return appended;
        }
    }
}
