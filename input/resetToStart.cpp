// Rewind: back to the first picture of the file, decoders emptied.
#include "input/myMovie.h"

int myMovie::resetToStart() {
    avcodec_flush_buffers(pVideoCodecCtx);
    // A drained audio decoder takes no packets until it is flushed; one that was not
    // drained keeps its state.
    if (pAudioCodecCtx != nullptr && audioDrained) avcodec_flush_buffers(pAudioCodecCtx);
    audioDrained = false;
    videoFramesPending = false;
    inputEnded = false;
    endOfInputResult = 0;

    const bool byteSeekable = !(pFormatCtx->iformat->flags & AVFMT_NO_BYTE_SEEK);
    // Streams of transport and program streams carry no index and their timestamps may
    // jump: a timestamp seek can land a whole group of pictures late. Their first
    // picture is at the first byte.
    if ((pFormatCtx->iformat->flags & AVFMT_TS_DISCONT) && byteSeekable) {
        const int result = av_seek_frame(pFormatCtx, -1, 0, AVSEEK_FLAG_BYTE);
        if (result >= 0) return result;
    }

    // The start time is the video stream's own (in its time base); the container's is in
    // AV_TIME_BASE units and is converted. Seeking the video stream lands on the last
    // key frame at or before its first picture, also when the file does not start at 0.
    const AVStream* video = pFormatCtx->streams[videoStream];
    int64_t start = video->start_time;
    if (start == AV_NOPTS_VALUE) {
        start = pFormatCtx->start_time == AV_NOPTS_VALUE
                    ? 0
                    : av_rescale_q(pFormatCtx->start_time, AV_TIME_BASE_Q, video->time_base);
    }
    int result = av_seek_frame(pFormatCtx, videoStream, start, AVSEEK_FLAG_BACKWARD);
    if (result < 0 && byteSeekable) {
        // Streams without timestamps to seek by (raw elementary streams) start at byte 0.
        result = av_seek_frame(pFormatCtx, videoStream, 0, AVSEEK_FLAG_BYTE);
    }
    return result;
}
