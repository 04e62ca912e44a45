// myMovie's lifetime: the close, and the destructor that releases whatever an open
// acquired, also after a failed open or when closeMovie was never called.
#include "input/myMovie.h"

extern "C" {
#include <libavutil/mem.h>
}

myMovie::~myMovie() { releaseAll(); }

void myMovie::closeMovie() { releaseAll(); }

uint8_t* myMovie::exchangeWorkingFrame(uint8_t* replacement) {
    uint8_t* held = rgbBuffer;
    rgbBuffer = replacement;
    if (pFrameRGB != nullptr) pFrameRGB->data[0] = rgbBuffer;
    return held;
}

// The close's order: frames and working frame, decoders, container, scaler, sound.
// Every pointer is left null, so a second release does nothing.
void myMovie::releaseAll() {
    av_frame_free(&pFrame);
    av_frame_free(&pLastPicture);
    lastReadPlaced = false;
    av_freep(&rgbBuffer);
    av_frame_free(&pFrameRGB);
    avcodec_free_context(&pVideoCodecCtx);
    avcodec_free_context(&pAudioCodecCtx);
    avformat_close_input(&pFormatCtx);
    sws_freeContext(pSwsCtx);
    pSwsCtx = nullptr;
    swsThreads = 1;
    scaleFrames.release();
    directConversion = false;
    directConverter.reset();
    av_freep(&audioBuf);
    soundConverter.reset();
    av_frame_free(&pAudioFrame);
    av_packet_free(&pPacket);
    pVideoCodec = nullptr;
    pAudioCodec = nullptr;
    audioBufSize = 0;
    audioBufUsed = 0;
}

int myMovie::getNextFrame(int zoom, int shiftX, int shiftY, FillColor fillColor) {
    int64_t pts = 0;
    AVRational timeBase{0, 1};
    return getNextFrame(pts, timeBase, zoom, shiftX, shiftY, fillColor);
}
