// Where the pictures end, and the sound packets past it.
#include "input/soundHorizon.h"

#include <algorithm>

#include "input/myMovie.h"
#include "toolbox/debugLog.h"

namespace {

double secondsAt(const AVStream* s, int64_t t) { return double(t) * av_q2d(s->time_base); }

// The video stream's end as the container states it, on the streams' common clock;
// below 0 where it states none or only guesses it from the bit rate.
double statedPicturesEnd(const myMovie& m) {
    const AVStream* v = m.pFormatCtx->streams[m.videoStream];
    // Transport streams may jump in time; their stated length is a guess from either end.
    if (v->duration == AV_NOPTS_VALUE || v->duration <= 0 ||
        m.pFormatCtx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE ||
        (m.pFormatCtx->iformat->flags & AVFMT_TS_DISCONT))
        return -1;
    const int64_t start = v->start_time == AV_NOPTS_VALUE ? 0 : v->start_time;
    return secondsAt(v, start + v->duration);
}

}  // namespace

void notePicturePacket(myMovie& movie, const AVPacket& packet) {
    const int64_t t = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (t == AV_NOPTS_VALUE) return;
    const AVStream* v = movie.pFormatCtx->streams[movie.videoStream];
    movie.picturesEnd = std::max(movie.picturesEnd, secondsAt(v, t + std::max<int64_t>(packet.duration, 0)));
}

bool soundPastPictures(myMovie& movie, const AVPacket& packet) {
    if (!movie.picturesStatedEndRead) {
        movie.picturesStatedEnd = statedPicturesEnd(movie);
        movie.picturesStatedEndRead = true;
    }
    if (packet.pts == AV_NOPTS_VALUE) return false;
    double horizon = -1;
    if (movie.picturesStatedEnd >= 0)
        horizon = std::max(movie.picturesStatedEnd, movie.picturesEnd) + kSoundPastStatedEnd;
    else if (movie.picturesEnd >= 0)
        horizon = movie.picturesEnd + kSoundPastLastPicture;
    if (horizon < 0) return false;
    const double at = secondsAt(movie.pFormatCtx->streams[movie.audioStream], packet.pts);
    if (!(at > horizon)) return false;  // (a stream without a usable time base keeps its sound)
    if (!movie.toldSoundPastPictures)
        debugLog("!!! %s sound goes on past its pictures: the sound from %.3f s on is not kept", movie.label,
                 at);
    movie.toldSoundPastPictures = true;
    return true;
}
