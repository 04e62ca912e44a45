// Frame reading: packets are read and decoded until one complete picture is out, the
// sound met on the way is decoded, and the picture is scaled into its place in the
// working frame over the fill colour.
#include <cstring>
#include <memory>

#include "input/audioDecoding.h"
#include "input/colourDetails.h"
#include "input/myMovie.h"
#include "input/parallelScale.h"
#include "input/soundHorizon.h"
#include "input/sourcePlanes.h"
#include "input/yuvToArgbConverter.h"
#include "toolbox/debugLog.h"

namespace {

// The four fill bytes in memory order as one word, so the fill is a plain word loop over
// the byte buffer (through a word type that may alias it).
using PixelWord = uint32_t __attribute__((may_alias));

void fillWorkingFrame(uint8_t* pixels, int64_t count, FillColor color) {
    const uint8_t bytes[4] = {color.a, color.r, color.g, color.b};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    auto* p = reinterpret_cast<PixelWord*>(pixels);
    for (int64_t i = 0; i < count; ++i) p[i] = word;
}

// The scaling context for the placement and the picture; rebuilt when the placement
// changes, and also when the stream changes its size, pixel format or colour
// description, since a context made for another picture would read outside this one.
// 0, or -8 after its lines; built tells whether this call made it.
int ensureScaler(myMovie& m, const AVFrame* frame, int zoom, int shiftX, int shiftY, bool& built) {
    built = false;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const ColourDetails colour = chooseColourDetails(frame);
    if (m.pSwsCtx != nullptr && zoom == m.lastZoom && shiftX == m.lastShiftX && shiftY == m.lastShiftY &&
        frame->width == m.swsNativeW && frame->height == m.swsNativeH && frame->format == m.swsPixelFormat &&
        colour.matrix == m.swsMatrix && colour.fullRange == m.swsFullRange) {
        return 0;
    }
    m.lastZoom = zoom;
    m.lastShiftX = shiftX;
    m.lastShiftY = shiftY;
    sws_freeContext(m.pSwsCtx);
    m.pSwsCtx = nullptr;

    m.placement = placePicture(frame->width, frame->height, m.workingW, m.workingH, zoom, shiftX, shiftY);
    const PictureRect& s = m.placement.src;
    const PictureRect& d = m.placement.dst;
    debugLog("New Context: srcW: %d, srcH: %d, dstW: %d, dstH: %d", s.w, s.h, d.w, d.h);
    debugLog("             srcX: %d, srcY: %d, dstX: %d, dstY: %d", s.x, s.y, d.x, d.y);
    // Accurate rounding and full chroma interpolation: without them the conversion to
    // packed ARGB cuts corners; the scaling itself stays bicubic.
    const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    m.swsThreads = 1;
    m.directConversion = false;
    if (s.w > 0 && s.h > 0 && d.w > 0 && d.h > 0) {
        int threads = scaleThreadCount(s.w, s.h, d.w, d.h);
        // A picture placed at its own size needs no scaling, only the conversion, which
        // our own converter does on the movie's row pool.
        if (s.w == d.w && s.h == d.h && yuvToArgbSupported(format)) {
            if (!m.directConverter || m.directConverter->threads() != threads)
                m.directConverter = std::make_unique<YuvToArgbConverter>(threads);
            m.directConversion = m.directConverter->prepare(s.w);
            if (!m.directConversion)
                debugLog("!!! No memory for the colour conversion's rows; libswscale converts");
        }
        if (m.directConversion) {
            // The context is still made, on one thread, so that every placement builds
            // one with the same lines and the same -8 when it cannot be made.
            m.swsThreads = threads;
            threads = 1;
        } else if (threads > 1 && !m.scaleFrames.prepare()) {
            debugLog("!!! No memory for the scaler's threads; one thread scales");
            threads = 1;
        }
        m.pSwsCtx = createScaleContext(s.w, s.h, format, d.w, d.h, AV_PIX_FMT_ARGB, flags, threads);
        if (!m.directConversion) m.swsThreads = threads;
    }
    if (m.pSwsCtx == nullptr) {
        debugLog("Cannot initialize the conversion context.");
        debugLog("   srcW: %d, srcH: %d, dstW: %d, dstH: %d", s.w, s.h, d.w, d.h);
        m.scalerFailed = true;
        return -8;
    }
    if (applyColourDetails(m.pSwsCtx, format, colour) < 0) {
        debugLog("!!! The scaler refused the colour matrix %d (full range %d); its defaults are used",
                 colour.matrix, colour.fullRange);
    }
    m.swsNativeW = frame->width;
    m.swsNativeH = frame->height;
    m.swsPixelFormat = frame->format;
    m.swsMatrix = colour.matrix;
    m.swsFullRange = colour.fullRange;
    m.directMatrix = yuvMatrix(colour.matrix, colour.fullRange == 1);
    m.scalerFailed = false;
    built = true;
    return 0;
}

int placeAndScale(myMovie& m, const AVFrame* frame, int zoom, int shiftX, int shiftY, FillColor fillColor) {
    bool built = false;
    const int ready = ensureScaler(m, frame, zoom, shiftX, shiftY, built);
    if (ready != 0) return ready;
    const PictureRect& s = m.placement.src;
    const PictureRect& d = m.placement.dst;

    // Only a picture that leaves part of the frame uncovered needs the fill.
    if (m.leavesMargins())
        fillWorkingFrame(m.rgbBuffer, int64_t{m.workingW} * m.workingH, fillColor);

    const SourceStart start =
        sourceStart(static_cast<AVPixelFormat>(frame->format), s.x, s.y, frame->linesize);
    const uint8_t* source[4] = {};
    for (int p = 0; p < 4; ++p) {
        if (frame->data[p] != nullptr) source[p] = frame->data[p] + start.offset[p];
    }
    uint8_t* destination[4] = {m.pFrameRGB->data[0] + static_cast<ptrdiff_t>(m.pFrameRGB->linesize[0]) * d.y +
                                   4 * static_cast<ptrdiff_t>(d.x),
                               m.pFrameRGB->data[1], m.pFrameRGB->data[2], m.pFrameRGB->data[3]};
    if (built) {
        debugLog("SRC: W: %d, H: %d,   W2: %d, H2: %d,   X: %d, Y: %d", frame->width, frame->height, s.w, s.h,
                 s.x, s.y);
        debugLog("DST: W: %d, H: %d,   W2: %d, H2: %d,   X: %d, Y: %d", m.workingW, m.workingH, d.w, d.h, d.x,
                 d.y);
    }
    if (m.directConversion) {
        m.directConverter->convert(frame, m.directMatrix, s.x, s.y, s.w, s.h, destination[0],
                                   m.pFrameRGB->linesize[0]);
        return 0;
    }
    m.scaleFrames.scale(m.pSwsCtx, m.swsThreads, static_cast<AVPixelFormat>(frame->format), source,
                        frame->linesize, s.w, s.h, AV_PIX_FMT_ARGB, destination, m.pFrameRGB->linesize, d.w,
                        d.h);
    return 0;
}

// The end of the input: both decoders are told so, and the sound they still hold goes
// into this read's buffer; the pictures come out one per call.
int startDrain(myMovie& m, int readResult) {
    m.inputEnded = true;
    m.endOfInputResult = readResult;
    avcodec_send_packet(m.pVideoCodecCtx, nullptr);
    m.videoFramesPending = true;
    if (m.audioStream != -1 && !m.audioDrained) return decodeAudioPacket(m, nullptr);
    return 0;
}

}  // namespace

int myMovie::getNextFrame(int64_t& pts, AVRational& timeBase, int zoom, int shiftX, int shiftY,
                          FillColor fillColor) {
    audioBufUsed = 0;
    lastReadPlaced = false;
    const AVRational streamTimeBase = pFormatCtx->streams[videoStream]->time_base;
    for (;;) {
        if (videoFramesPending) {
            const int received = avcodec_receive_frame(pVideoCodecCtx, pFrame);
            if (received == 0) {
                // The decoder carries each packet's pts to the picture made from it.
                pts = pFrame->pts;
                timeBase = streamTimeBase;
                const int placed = placeAndScale(*this, pFrame, zoom, shiftX, shiftY, fillColor);
                if (placed != 0) {
                    av_frame_unref(pFrame);
                    return placed;
                }
                // Kept until the next read, so that the picture can be placed again.
                if (pLastPicture == nullptr) pLastPicture = av_frame_alloc();
                if (pLastPicture != nullptr) {
                    av_frame_unref(pLastPicture);
                    av_frame_move_ref(pLastPicture, pFrame);
                    lastReadPlaced = true;
                } else {
                    av_frame_unref(pFrame);
                }
                bytesPerPixel = 4;
                ++picturesRead;
                return 0;
            }
            if (received == AVERROR_EOF) return endOfInputResult;
            if (received != AVERROR(EAGAIN)) {
                debugLog("Error return from avcodec_decode_video(): %d", received);
                return -3;
            }
            videoFramesPending = false;
        }
        if (inputEnded) return endOfInputResult;

        const int read = av_read_frame(pFormatCtx, pPacket);
        if (read != 0) {
            const int drained = startDrain(*this, read);
            if (drained != 0) return drained;
            continue;
        }
        if (pPacket->stream_index == videoStream) {
            timeBase = streamTimeBase;
            notePicturePacket(*this, *pPacket);
            if (pPacket->size == 0) {
                // An empty packet gives the decoder nothing (and would mean "drain" to it).
                debugLog("No frame return from avcodec_decode_video(): %d", 0);
            } else {
                const int sent = avcodec_send_packet(pVideoCodecCtx, pPacket);
                if (sent < 0) {
                    av_packet_unref(pPacket);
                    debugLog("Error return from avcodec_decode_video(): %d", sent);
                    return -3;
                }
                videoFramesPending = true;
            }
        } else if (audioStream != -1 && pPacket->stream_index == audioStream &&
                   !soundPastPictures(*this, *pPacket)) {
            const int decoded = decodeAudioPacket(*this, pPacket);
            if (decoded != 0) return decoded;
        }
        av_packet_unref(pPacket);
    }
}

int myMovie::placeAgain(int zoom, int shiftX, int shiftY, FillColor fillColor) {
    if (!lastReadPlaced || pLastPicture == nullptr) return 1;
    return placeAndScale(*this, pLastPicture, zoom, shiftX, shiftY, fillColor);
}

int myMovie::placeHeldPicture(const AVFrame* picture, int zoom, int shiftX, int shiftY, FillColor fillColor) {
    if (picture == nullptr || picture->data[0] == nullptr) return 1;
    return placeAndScale(*this, picture, zoom, shiftX, shiftY, fillColor);
}
