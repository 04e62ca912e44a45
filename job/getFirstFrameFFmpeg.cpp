// The first-frame preview and frame-rate probe: the foreground's first picture as a
// bitmap for the host, and the frame rate from the stream's stated rate or from the
// timestamps of the second and third pictures.
#include "job/getFirstFrameFFmpeg.h"

#include <cstdint>
#include <memory>

#include "input/myMovie.h"
#include "job/frameRateProbe.h"
#include "platform/gdiplus/GdiPlus.h"
#include "toolbox/debugLog.h"

namespace {

// A, R, G, B in memory becomes B, G, R, A: the order of a 32-bit ARGB GDI+ bitmap.
void toGdiPlusOrder(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + 4 * i;
        const uint8_t a = p[0], r = p[1];
        p[0] = p[3];
        p[1] = p[2];
        p[2] = r;
        p[3] = a;
    }
}

HBITMAP bitmapOfWorkingFrame(myMovie& movie, GpBitmap*& bitmap) {
    HBITMAP handle = nullptr;
    bitmap = nullptr;
    if (GdipCreateBitmapFromScan0(movie.workingW, movie.workingH, 4 * movie.workingW, PixelFormat32bppARGB,
                                  movie.rgbBuffer, &bitmap) == Ok)
        GdipCreateHBITMAPFromBitmap(bitmap, &handle, 0xFF000000);
    if (handle == nullptr) debugLog("*** The first frame could not be made into a bitmap");
    return handle;
}

void logStreamFacts(const AVStream* s) {
    debugLog("================================================");
    debugLog("frames:     %lld", static_cast<long long>(s->nb_frames));
    debugLog("r_fps:      %g (%u/%u)", av_q2d(s->r_frame_rate), unsigned(s->r_frame_rate.num),
             unsigned(s->r_frame_rate.den));
    debugLog("timebase:   %g (%u/%u)", av_q2d(s->time_base), unsigned(s->time_base.num),
             unsigned(s->time_base.den));
    debugLog("1/timebase: %g", double(s->time_base.den) / double(s->time_base.num));
    debugLog("duration:   %lld", static_cast<long long>(s->duration));
    debugLog("avg fps:    %g (%u/%u)", av_q2d(s->avg_frame_rate), unsigned(s->avg_frame_rate.num),
             unsigned(s->avg_frame_rate.den));
    debugLog("================================================");
}

}  // namespace

HBITMAP getFirstFrameFFmpeg(const char* path, int panelW, int panelH, FirstFrameInfo& info, int zoom,
                            int shiftX, int shiftY) {
    auto movie = std::make_unique<myMovie>();
    // Container formats register themselves in current FFmpeg.
    const int openStatus = movie->openMovieForImage(path, panelW, panelH);
    if (openStatus != 0) {
        debugLog("*** ERROR: %d - on return from myMovie::openMovieForImage()", openStatus);
        info.errorCode = openStatus;
        return nullptr;
    }
    info.displayW = movie->displayW;
    info.displayH = movie->displayH;
    debugLog("Movie W&H: %d, %d, Panel W&H: %d, %d, Frame W&H: %d %d", movie->pVideoCodecCtx->width,
             movie->pVideoCodecCtx->height, panelW, panelH, movie->workingW, movie->workingH);

    int64_t pts = 0;
    AVRational timeBase{0, 1};
    const int readStatus = movie->getNextFrame(pts, timeBase, zoom, shiftX, shiftY, defaultFillColor);
    if (readStatus != 0) {
        debugLog("*** ERROR: %d - on return from myMovie::getNextFrame()", readStatus);
        info.errorCode = readStatus;
        movie->closeMovie();
        return nullptr;
    }

    toGdiPlusOrder(movie->rgbBuffer, size_t(movie->workingW) * size_t(movie->workingH));
    GpBitmap* bitmap = nullptr;
    HBITMAP handle = bitmapOfWorkingFrame(*movie, bitmap);

    const AVStream* stream = movie->pFormatCtx->streams[movie->videoStream];
    if (debugSwitch()) logStreamFacts(stream);

    TimestampPair stamps;
    if (movie->getNextFrame(stamps.ts1, stamps.tb1, zoom, shiftX, shiftY, defaultFillColor) != 0) {
        debugLog(
            "*** Second call to getNextFrame faild in getFirstFrameFFmpeg, using default values for "
            "timestamps");
        stamps = TimestampPair::defaults();
    } else if (movie->getNextFrame(stamps.ts2, stamps.tb2, zoom, shiftX, shiftY, defaultFillColor) != 0) {
        debugLog(
            "*** Third call to getNextFrame faild in getFirstFrameFFmpeg, using default values for "
            "timestamps");
        stamps = TimestampPair::defaults();
    }
    debugLog("* * * * * * * * * * * * * * * * * * *");

    const FrameRateChoice rate = chooseFrameRate(stream->r_frame_rate, stamps);
    debugLog(rate.fromStream ? "==> USING STREAM FPS" : "==> USING TIMESTAMP FPS (2nd and 3rd frames)");
    info.frameRateNum = rate.num;
    info.frameRateDen = rate.den;

    debugLog("MOVIE FPS for %s", path);
    debugLog("\t FPS: %u/%u (%g)", info.frameRateNum, info.frameRateDen,
             info.frameRateDen != 0 ? double(info.frameRateNum) / double(info.frameRateDen) : 0.0);
    debugLog("\tstream r_frame_rate: %u/%u (%g)", unsigned(rate.streamNum), unsigned(rate.streamDen),
             double(rate.streamNum) / double(rate.streamDen));
    debugLog("\tTimestamp1: %lld, Timestamp2: %lld, Difference: %lld", static_cast<long long>(stamps.ts1),
             static_cast<long long>(stamps.ts2),
             static_cast<long long>(static_cast<uint64_t>(stamps.ts2) - static_cast<uint64_t>(stamps.ts1)));
    debugLog("\ttime_base1: %d / %d", stamps.tb1.num, stamps.tb1.den);
    debugLog("\ttime_base2: %d / %d", stamps.tb2.num, stamps.tb2.den);
    debugLog("\ttimestamp fps: %u/%u (%g)", unsigned(stamps.tb2.den), unsigned(rate.timestampDen),
             rate.timestampRate);

    movie->closeMovie();
    if (bitmap != nullptr) GdipDisposeImage(bitmap);  // the handle keeps its own copy
    return handle;
}
