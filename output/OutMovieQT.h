// OutMovieQT: the job's output writer. Turns the composited ARGB32 frames and the
// foreground's sound into "temp_kpf_comp.mov": an H.264 video track fed by a
// compression session and an uncompressed sound track.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/quicktime/ImageCompression.h"
#include "platform/quicktime/Movies.h"

// The toolbox objects of one writer, reached through a library-wide reference because
// the compression session's callback gets no context.
struct OutMovieData {
    ~OutMovieData();

    Movie m_movie = nullptr;
    Handle m_soundDesc = nullptr;
    DataHandler m_dataHandler = nullptr;
    ICMCompressionSessionRef m_session = nullptr;
    Media m_videoMedia = nullptr;
    Media m_audioMedia = nullptr;
    Track m_videoTrack = nullptr;
    Track m_audioTrack = nullptr;
    int m_timeScale = 0;
    std::atomic<int> outFrameCount{0};
    int m_minDuration = 0;
    int64_t m_displayTime = 0;
};

// The state of the writer that exists now, or null.
OutMovieData* currentOutMovieData();

// What a job asks of the writer beside the specified movie; the defaults give exactly it.
struct WriterSettings {
    int crf = 0;              // the encoder's constant rate factor, 1..51; 0: the normal quality
    std::string preset;       // x264 speed preset; empty: the normal speed
    bool pcm16Sound = false;  // the sound as 16-bit signed little-endian, whatever its source type
    bool fittedLuma = false;  // the picture's Y fitted to its 4:2:0 chroma
};

class OutMovieQT {
public:
    OutMovieQT(int width, int height, int fpsNum, int fpsDen, WriterSettings settings = {});
    ~OutMovieQT();  // the teardown: releases everything and stops the toolbox once
    OutMovieQT(const OutMovieQT&) = delete;
    OutMovieQT& operator=(const OutMovieQT&) = delete;

    // The movie that the writer makes instead of "temp_kpf_comp.mov" in the current
    // directory (m_fileName, the name its messages give), and the file CreateOutFile
    // writes it into until it is complete.
    void writeInto(const char* fileName, const std::string& writePath);
    bool CreateOutFile();
    int PrepMovie(int channels, int sampleRate, int bytesPerSample, bool isFloat);
    bool PrepAudio(int channels, int sampleRate, int bytesPerSample, bool isFloat);
    // 0, -1 (pixel buffer), -2 (encode), -3 (sound). Rewrites the sound buffer in place.
    int WriteAFrame(AVFrame* frame, uint8_t* sound, unsigned soundBytes, int soundChannels,
                    int bytesPerSample);
    // The foreground's sound read after its last picture (with no picture of its own),
    // appended behind the last frame's: 0, or -3. The sound track is trimmed to the
    // video's length when the movie is saved.
    int WriteTrailingSound(uint8_t* sound, unsigned soundBytes, int soundChannels, int bytesPerSample);
    // True only when the movie was written into its storage, so the file is complete.
    bool SaveAndCleanup(int64_t totalFrameCount);

    char* m_fileName = nullptr;
    std::string m_writePath;  // empty: m_fileName itself
    int m_width = 0;
    int m_height = 0;
    int m_fpsNum = 0;
    int m_fpsDen = 0;
    bool m_hasAudio = false;
    int m_channels = 0;

private:
    // The sound step of WriteAFrame: 0, or -3.
    int addSound(uint8_t* sound, unsigned soundBytes, int soundChannels, int bytesPerSample);
    // True when a write to the movie's file has failed; the first time, logs why in the
    // system's words ("No space left on device").
    bool writeFailed();

    OutMovieData* m_data = nullptr;
    WriterSettings m_settings;
    int64_t m_framesHanded = 0;
    // Only for frames with fewer channels than the track, which must grow.
    std::vector<uint8_t> m_widenedSound;
    // Only when the sound is written as 16-bit PCM from another sample type.
    bool m_convertToPcm16 = false;
    bool m_sourceIsFloat = false;
    std::vector<uint8_t> m_pcm16Sound;
    bool m_toldNarrowSound = false;
    bool m_toldMovieFull = false;
    bool m_toldWriteFailure = false;
    bool m_toldWidthlessSound = false;
};

// frameDuration: every frame's display duration in timeScale units (0: none stated).
OSStatus createCompressionSession(int width, int height, int timeScale, ICMCompressionSessionRef* sessionOut,
                                  int frameDuration = 0, const WriterSettings& settings = {});
// The video media counts time in the session's scale times this power of two, the
// first to reach kFinestVideoScale units per second, as ffmpeg's muxer does: readers
// (ffmpeg's among them) time each packet by one unit of a scale coarser than a
// millisecond, which made the frames of a 250-unit movie last 4 ms in a stream copy.
inline constexpr int64_t kFinestVideoScale = 10000;
int64_t videoMediaScaleFactor(TimeScale frameScale);
// A frame's duration in the video media's units, for the writer's time scale and
// frame duration.
int64_t videoMediaFrameDuration(int timeScale, int frameDuration);

// The movie's time fields are 32 bits (signed where they may be negative). Composition
// offsets and the edit's start span up to this many frames of reordering delay, and
// readers (ffmpeg's) drop composition offsets of 2^28 units or more as invalid, so a
// frame may last at most kLongestVideoFrame media units; and the media's display
// duration, which goes into its track as a signed 32-bit value, ends the movie: it then
// takes no more frames (at 25/1, 37 hours of them).
inline constexpr int kMostFramesOfDelay = 8;
inline constexpr int64_t kLongestVideoFrame = ((int64_t(1) << 28) - 1) / kMostFramesOfDelay;
inline constexpr int64_t kLongestVideoMedia = INT32_MAX;

// Whether a job at fpsNum/fpsDen with these settings can be written; when not, logs a
// "***" line that names the limit. Called before the job writes anything.
bool writerAccepts(int fpsNum, int fpsDen, const WriterSettings& settings);
OSStatus writeEncodedFrameToMovie(void* context, ICMCompressionSessionRef session, OSStatus status,
                                  ICMEncodedFrameRef encodedFrame, void* reserved);
OSStatus createVideoMedia(ImageDescriptionHandle imageDescription, TimeScale timeScale);
