// The two opens of a movie: for a job (video and sound at a requested working size)
// and for the preview (video only, fitted into a panel).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input/audioDecoding.h"
#include "input/myMovie.h"
#include "input/openChecks.h"
#include "input/workingSize.h"
#include "toolbox/debugLog.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace {

enum class OpenKind { job, image };

// Codec names as the log has always shown them: at most 31 characters.
struct CodecName {
    char text[32] = {};
    explicit CodecName(AVCodecID id) { std::snprintf(text, sizeof text, "%s", avcodec_get_name(id)); }
};

// A file name names a file: only the file protocol may open it (and, through it, the
// files of an image-sequence pattern), never a network or a nested protocol.
int openContainer(AVFormatContext** formatCtx, const char* fileName) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int result = avformat_open_input(formatCtx, fileName, nullptr, &options);
    av_dict_free(&options);
    return result;
}

AVCodecContext* contextForStream(const AVStream* stream) {
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    if (ctx == nullptr) return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->pkt_timebase = stream->time_base;
    return ctx;
}

// The codec's sample aspect ratio, or the container's when the codec gives none.
AVRational sampleAspect(const AVCodecContext* ctx, const AVStream* stream) {
    if (ctx->sample_aspect_ratio.num != 0 && ctx->sample_aspect_ratio.den != 0)
        return ctx->sample_aspect_ratio;
    return stream->sample_aspect_ratio;
}

// The sound steps of the job's open up to the decoder (its stream, context, decoder
// and opening); problems leave the movie without sound.
void findAudioDecoder(myMovie& m, const char* codecName) {
    m.pAudioCodec = avcodec_find_decoder(m.pAudioCodecCtx->codec_id);
    if (m.pAudioCodec == nullptr) {
        debugLog("Unsupported audio codec: %s!", codecName);
        avcodec_free_context(&m.pAudioCodecCtx);
        m.audioStream = -1;
    }
}

void openAudioDecoder(myMovie& m) {
    if (m.audioStream == -1) return;
    if (avcodec_open2(m.pAudioCodecCtx, m.pAudioCodec, nullptr) < 0) {
        debugLog("Could not open audio codec.");
        avcodec_free_context(&m.pAudioCodecCtx);
        m.pAudioCodec = nullptr;
        m.audioStream = -1;
    }
}

// Pictures that come from an image reader (stills, image sequences): "image2" or a
// "<codec>_pipe" demuxer.
bool fromImageReader(const AVFormatContext* formatCtx) {
    const char* name = formatCtx->iformat->name;
    const size_t length = std::strlen(name);
    return std::strcmp(name, "image2") == 0 || (length > 5 && std::strcmp(name + length - 5, "_pipe") == 0);
}

}  // namespace

// Pictures up to about 2K decode faster than any job needs on four frame threads;
// larger ones get eight.
constexpr int64_t kFrameThreadPixels = 2300000;

int frameThreadCount(int width, int height, int cores) {
    if (cores <= 1) return 1;
    const int64_t pixels = int64_t{width > 0 ? width : 0} * (height > 0 ? height : 0);
    return std::min(cores, pixels > kFrameThreadPixels ? 8 : 4);
}

namespace {

// Decoder threads change no output; frame threads hold pictures back, which the reads
// drain at the end of the stream. Stills and intra-only codecs get slice threads only:
// a frame-threaded decoder loses the error of a picture that it decodes while being
// drained, so a broken still would read as an empty file instead of failing with -3.
// The preview reads a picture or two: frame threads would decode a picture per thread
// before the first came out, so it gets slice threads only as well.
int openVideoDecoder(myMovie& m, OpenKind kind) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(m.pVideoCodecCtx->codec_id);
    const bool intraOnly = desc != nullptr && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    const bool frameThreads = kind == OpenKind::job && !intraOnly && !fromImageReader(m.pFormatCtx);
    m.pVideoCodecCtx->thread_count =
        frameThreads ? frameThreadCount(m.pVideoCodecCtx->width, m.pVideoCodecCtx->height, av_cpu_count())
                     : 0;
    m.pVideoCodecCtx->thread_type = frameThreads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
    return avcodec_open2(m.pVideoCodecCtx, m.pVideoCodec, nullptr);
}

int makeWorkingFrame(myMovie& m, FrameSize size, OpenKind kind) {
    const char* star = kind == OpenKind::image ? "*** " : "";
    const int64_t bytes = workingFrameBytes(size);
    if (bytes < 0) {
        debugLog("%sWorking frame of %d x %d pixels is not usable (each side 1 or more, at most %d bytes)",
                 star, size.w, size.h, 2147483647);
        return -7;
    }
    m.rgbBuffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bytes)));
    if (m.rgbBuffer == nullptr) {
        debugLog("%sUnable to allocate the working frame of %d x %d pixels", star, size.w, size.h);
        return -7;
    }
    m.workingW = size.w;
    m.workingH = size.h;
    // Filled by hand: the size checks of av_image_fill_arrays would refuse large working
    // frames that the buffer holds perfectly well.
    m.pFrameRGB->data[0] = m.rgbBuffer;
    m.pFrameRGB->linesize[0] = 4 * size.w;
    m.pFrameRGB->width = size.w;
    m.pFrameRGB->height = size.h;
    m.pFrameRGB->format = AV_PIX_FMT_ARGB;
    return 0;
}

void logReport(const myMovie& m, const char* fileName, OpenKind kind) {
    const AVStream* stream = m.pFormatCtx->streams[m.videoStream];
    const double frameRate = static_cast<double>(stream->r_frame_rate.num) / stream->r_frame_rate.den;
    const long long duration = stream->duration;
    const double seconds =
        static_cast<double>(stream->duration) * stream->time_base.num / stream->time_base.den;
    const long long frames = stream->nb_frames;
    if (kind == OpenKind::job) {
        debugLog("Movie just opened:");
        debugLog(
            "\tMovie: %s\n\tStream Frame Rate: %g\n\tduration: %lld Stream Time Base units(%g "
            "secs)\n\tstream "
            "time base: %d/%d\n\tnumber of frames: %lld",
            fileName, frameRate, duration, seconds, stream->time_base.num, stream->time_base.den, frames);
        debugLog("\tNative W: %d, Native H: %d, Working W: %d, Working H: %d", m.pVideoCodecCtx->width,
                 m.pVideoCodecCtx->height, m.workingW, m.workingH);
    } else {
        debugLog("Movie just opened (for image):");
        debugLog("Movie: %s, Frame Rate: %g, duration: %lld (%g secs), number of frames: %lld", fileName,
                 frameRate, duration, seconds, frames);
        debugLog("Native W: %d, Native H: %d, Working W: %d, Working H: %d", m.pVideoCodecCtx->width,
                 m.pVideoCodecCtx->height, m.workingW, m.workingH);
    }
}

int openCommon(myMovie& m, const char* fileName, OpenKind kind, const char* label, int sizeW, int sizeH) {
    const bool job = kind == OpenKind::job;
    std::snprintf(m.label, sizeof m.label, "%s", job && label != nullptr ? label : "");
    if (fileName == nullptr) fileName = "";

    // Nothing that may block or that is too large to decode reaches FFmpeg.
    if (refuseNonRegularInput(fileName, m.label)) {
        debugLog(job ? "Couldn't open file: %s" : "*** Couldn't open file: %s", fileName);
        return -2;
    }
    if (refuseDeclaredHeaderSize(fileName, m.label, m.maxInputPixels)) return -6;
    const int opened = openContainer(&m.pFormatCtx, fileName);
    if (opened != 0) {
        debugLog(job ? "Couldn't open file: %s" : "*** Couldn't open file: %s", fileName);
        logOpenFailure(fileName, m.label, opened);
        return -2;
    }
    ProbeOptions probeOptions(m.pFormatCtx->nb_streams, m.maxInputPixels);
    const int info = avformat_find_stream_info(m.pFormatCtx, probeOptions.get());
    if (info < 0) {
        if (job) {
            debugLog("Couldn't find stream information in file: %s", fileName);
        } else {
            debugLog("*** av_find_stream_info error %d: Couldn't find stream information for file: %s", info,
                     fileName);
        }
        return -3;
    }
    av_dump_format(m.pFormatCtx, 0, fileName, 0);

    m.videoStream = -1;
    m.audioStream = -1;
    for (unsigned i = 0; i < m.pFormatCtx->nb_streams; ++i) {
        const AVMediaType type = m.pFormatCtx->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && m.videoStream == -1) m.videoStream = static_cast<int>(i);
        if (job && type == AVMEDIA_TYPE_AUDIO && m.audioStream == -1) m.audioStream = static_cast<int>(i);
    }
    if (m.videoStream == -1) {
        debugLog(
            job ? "Did not find a video stream in file: %s" : "*** Did not find a video stream in file: %s",
            fileName);
        return -4;
    }
    const AVStream* video = m.pFormatCtx->streams[m.videoStream];
    if (refuseStreamSize(video->codecpar->width, video->codecpar->height, fileName, m.label,
                         m.maxInputPixels))
        return -6;
    m.pVideoCodecCtx = contextForStream(video);
    const CodecName videoName(video->codecpar->codec_id);
    if (m.pVideoCodecCtx == nullptr) {
        debugLog(job ? "Could not open video codec." : "*** Could not open video codec: %s", videoName.text);
        return -6;
    }

    CodecName audioName(AV_CODEC_ID_NONE);
    if (job) {
        if (m.audioStream == -1) {
            debugLog("Did not find an audio stream in file: %s", fileName);
        } else {
            const AVStream* audio = m.pFormatCtx->streams[m.audioStream];
            audioName = CodecName(audio->codecpar->codec_id);
            m.pAudioCodecCtx = contextForStream(audio);
            if (m.pAudioCodecCtx == nullptr) {
                debugLog("Could not open audio codec.");
                m.audioStream = -1;
            }
        }
    }

    debugLog("Video Codec %s: %s, id: %d, tag: %d, type: %d", m.label, videoName.text,
             static_cast<int>(m.pVideoCodecCtx->codec_id), static_cast<int>(m.pVideoCodecCtx->codec_tag),
             static_cast<int>(m.pVideoCodecCtx->codec_type));
    if (m.pAudioCodecCtx != nullptr) {
        m.channels = m.pAudioCodecCtx->ch_layout.nb_channels;
        m.sampleRate = m.pAudioCodecCtx->sample_rate;
    } else {
        m.channels = 0;
        m.sampleRate = 0;
    }

    m.pVideoCodec = avcodec_find_decoder(m.pVideoCodecCtx->codec_id);
    if (m.pVideoCodec == nullptr) {
        debugLog(job ? "Unsupported video codec: %s" : "*** Unsupported video codec: %s!", videoName.text);
        return -5;
    }
    if (m.audioStream != -1) findAudioDecoder(m, audioName.text);

    // Also for pictures that grow later in the stream (the option holds at most INT_MAX).
    m.pVideoCodecCtx->max_pixels = std::min<int64_t>(m.maxInputPixels, 2147483647);
    if (openVideoDecoder(m, kind) < 0) {
        debugLog(job ? "Could not open video codec." : "*** Could not open video codec: %s", videoName.text);
        return -6;
    }
    openAudioDecoder(m);

    m.pFrame = av_frame_alloc();
    m.pFrameRGB = av_frame_alloc();
    m.pPacket = av_packet_alloc();
    if (m.audioStream != -1) m.pAudioFrame = av_frame_alloc();
    if (m.pFrameRGB == nullptr) {
        debugLog(job ? "Unable to avcodec_alloc_frame for pFrameRGB"
                     : "*** Unable to avcodec_alloc_frame for pFrameRGB");
        return -7;
    }
    if (m.pFrame == nullptr || m.pPacket == nullptr || (m.audioStream != -1 && m.pAudioFrame == nullptr)) {
        debugLog("%sUnable to allocate the decoding frame or packet", job ? "" : "*** ");
        return -7;
    }

    if (job) {
        const int64_t fileSize = m.pFormatCtx->pb != nullptr ? avio_size(m.pFormatCtx->pb) : 0;
        debugLog("*X*X*X*X*X*X*X* pFormatCtx file_size: %d",
                 static_cast<int>(static_cast<int32_t>(fileSize)));
        debugLog("*X*X*X*X*X*X*X* pFOrmatCtx filename: %s",
                 m.pFormatCtx->url != nullptr ? m.pFormatCtx->url : "");
        debugLog("*X*X*X*X*X*X*X* interlaced_frame: %d", m.pFrame->interlaced_frame);
    }

    const int W = m.pVideoCodecCtx->width;
    const int H = m.pVideoCodecCtx->height;
    const AVRational sar = sampleAspect(m.pVideoCodecCtx, video);
    FrameSize working;
    FrameSize display;
    if (job) {
        if (sizeW == 0 && sizeH == 0) {
            debugLog("       *X*X*X*X*X*X*X* SAMPLE_ASPECT_RATIO: %d/%d, W/H: %d/%d", sar.num, sar.den, W, H);
        }
        working = jobWorkingSize(W, H, sar.num, sar.den, sizeW, sizeH);
        display = working;
    } else {
        working = imageWorkingSize(W, H, sar.num, sar.den, sizeW, sizeH);
        display = imageDisplaySize(W, H, sar.num, sar.den, sizeW, sizeH);
        debugLog("===== Movie HW: %d, %d, Panel HW: %d, %d, Frame HW: %d, %d", W, H, sizeW, sizeH, working.w,
                 working.h);
    }
    if (refuseWorkingSize(working, fileName, m.label)) return -7;
    const int made = makeWorkingFrame(m, working, kind);
    if (made != 0) return made;
    m.displayW = display.w;
    m.displayH = display.h;
    m.pSwsCtx = nullptr;

    m.audioBufSize = 0;
    m.audioBuf = nullptr;
    m.audioBufUsed = 0;
    m.sampleType = 0;
    if (m.audioStream != -1 && !prepareSoundBuffer(m, audioName.text)) {
        avcodec_free_context(&m.pAudioCodecCtx);
        m.pAudioCodec = nullptr;
        m.audioStream = -1;
    }

    logReport(m, fileName, kind);
    return 0;
}

}  // namespace

int myMovie::openMovie(const char* fileName, int requestedW, int requestedH, const char* label) {
    return openCommon(*this, fileName, OpenKind::job, label, requestedW, requestedH);
}

int myMovie::openMovieForImage(const char* fileName, int panelW, int panelH) {
    return openCommon(*this, fileName, OpenKind::image, nullptr, panelW, panelH);
}
