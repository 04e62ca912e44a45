// myMovie: one input file opened with FFmpeg, its decoders, and the ARGB32 working frame
// of a fixed size into which every decoded picture is scaled and placed.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include "input/inputLimits.h"
#include "input/parallelScale.h"
#include "input/placement.h"
#include "input/soundConverter.h"
#include "input/yuvToArgbConverter.h"

// Four bytes in ARGB32 order (A, R, G, B) written wherever the placed picture does not reach.
struct FillColor {
    uint8_t a, r, g, b;
};

// Opaque mid-grey: the fill of every background, overlay and first-frame read.
inline constexpr FillColor defaultFillColor{0xFF, 0x80, 0x80, 0x80};

class myMovie {
public:
    myMovie() = default;
    ~myMovie();
    // Puts replacement (workingW * workingH * 4 bytes from av_malloc) in the place of the
    // working frame's buffer and returns the buffer that held it. Every read and every
    // placement writes the whole working frame, so its earlier content never matters.
    uint8_t* exchangeWorkingFrame(uint8_t* replacement);
    myMovie(const myMovie&) = delete;
    myMovie& operator=(const myMovie&) = delete;

    // For a job: video and sound, the requested working size (0 x 0: the movie's own,
    // pixel aspect applied), a role label ("fg", "bg", "ov"). 0, or -2 ... -7.
    int openMovie(const char* fileName, int requestedW, int requestedH, const char* label);
    // For the preview: video only, the working size fitted into the panel.
    int openMovieForImage(const char* fileName, int panelW, int panelH);
    void closeMovie();

    // Reads up to one complete picture and places it in the working frame. 0, the
    // negative result of the read (end of stream), -3, -5 or -8.
    int getNextFrame(int64_t& pts, AVRational& timeBase, int zoom, int shiftX, int shiftY,
                     FillColor fillColor);
    int getNextFrame(int zoom, int shiftX, int shiftY, FillColor fillColor);

    // Back to the first picture; the seek's result (negative on failure).
    int resetToStart();

    // Places the picture that the last read returned once more, for another placement:
    // for a read done ahead of its frame, whose settings changed in the meantime. 0, or
    // -8 after its lines; 1 when the last read returned no picture (nothing is changed).
    int placeAgain(int zoom, int shiftX, int shiftY, FillColor fillColor);
    // Places a picture of this movie kept from an earlier read (a reference the caller
    // holds): for a frame that shows that picture again. 0, or -8 after its lines.
    int placeHeldPicture(const AVFrame* picture, int zoom, int shiftX, int shiftY, FillColor fillColor);
    // Whether the last placement leaves part of the working frame uncovered, to the fill.
    bool leavesMargins() const {
        const PictureRect& d = placement.dst;
        return d.x != 0 || d.y != 0 || d.w != workingW || d.h != workingH;
    }

    char label[4] = {};
    AVFormatContext* pFormatCtx = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    AVCodecContext* pVideoCodecCtx = nullptr;  // owned by the movie
    AVCodecContext* pAudioCodecCtx = nullptr;  // owned by the movie, or null
    const AVCodec* pVideoCodec = nullptr;
    const AVCodec* pAudioCodec = nullptr;
    AVFrame* pFrame = nullptr;
    int audioBufSize = 0;
    uint8_t* audioBuf = nullptr;
    int audioBufUsed = 0;
    int channels = 0;
    int sampleRate = 0;
    int sampleType = 0;
    AVFrame* pFrameRGB = nullptr;  // data[0] = rgbBuffer, linesize[0] = 4 * workingW
    uint8_t* rgbBuffer = nullptr;  // workingW * workingH * 4 bytes, A R G B, from av_malloc
    int bytesPerPixel = 0;
    int workingW = 0;
    int workingH = 0;
    int displayW = 0;
    int displayH = 0;
    SwsContext* pSwsCtx = nullptr;
    int lastZoom = 0;
    int lastShiftX = 0;
    int lastShiftY = 0;

    // Implementation state of the current FFmpeg (helpers of the input code may add
    // members below this line).
    AVPacket* pPacket = nullptr;      // reused by every read
    AVFrame* pAudioFrame = nullptr;   // receives decoded sound before it is interleaved
    bool videoFramesPending = false;  // the video decoder may hold a picture to receive
    bool inputEnded = false;          // the demuxer reported the end; decoders drained
    int endOfInputResult = 0;         // the read result returned once the drain is done
    bool audioDrained = false;        // the audio decoder was drained and needs a flush
    // What the scaling context was built for beside the placement: the picture's own
    // size, pixel format and colour description, and the placement it gave.
    int swsNativeW = 0;
    int swsNativeH = 0;
    int swsPixelFormat = -1;
    int swsMatrix = -1;
    int swsFullRange = -1;
    Placement placement;
    // Threads of the scaling context (its slice threads live and are joined with it),
    // and the frame descriptions that hand pictures to them.
    int swsThreads = 1;
    SliceScaleFrames scaleFrames;
    // Pictures placed at their own size skip libswscale: our converter, with the
    // matrix of the picture's colour description, does them on its own threads.
    bool directConversion = false;
    std::unique_ptr<YuvToArgbConverter> directConverter;
    YuvMatrix directMatrix{};
    // The picture the last read returned, while that read was the last one.
    AVFrame* pLastPicture = nullptr;
    bool lastReadPlaced = false;
    // Sound decoded in another rate, channel count or sample format than the stream
    // opened with is converted to that; the format of the sound decoded last tells
    // where it changes.
    std::unique_ptr<SoundConverter> soundConverter;
    SoundShape lastSoundFormat;
    int lastSoundSamples = 0;  // of the last decoded sound frame: the size of a lost one
    // Where the pictures end on the container's clock (seconds; below 0 while unknown):
    // sound packets well past it are not decoded.
    double picturesEnd = -1;
    double picturesStatedEnd = -1;  // from the container; below 0 when it states none
    bool picturesStatedEndRead = false;
    bool toldSoundPastPictures = false;
    // Set before an open: the largest picture (width x height) the input may declare or
    // decode; an input above it is refused before any of its pictures is decoded.
    int64_t maxInputPixels = kDefaultMaxInputPixels;
    // Pictures this movie's reads have placed (its decodes, for a still read once).
    int64_t picturesRead = 0;
    // The last read's -8: its picture cannot be scaled into its place (a fault of the
    // input's size that every later read would meet again).
    bool scalerFailed = false;

private:
    void releaseAll();
};

// Frame threads of a job's video decoder for pictures of this size on this many cores.
// Each thread holds a picture back until all have one, so more threads than the
// decoding speed needs only delay the first picture, and every picture after a rewind:
// 4 up to about 2K (8 above), never more than the cores, 1 on one core.
int frameThreadCount(int width, int height, int cores);

// Bytes per sample of a sample-type code: 1 for 1, 2 for 2, 4 for 3 and 4, 8 for 5, else 0.
int bytesPerSample(int sampleType);
