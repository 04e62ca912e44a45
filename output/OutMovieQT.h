// OutMovieQT: the job's output writer. Turns the composited ARGB32 frames and the
// foreground's sound into "temp_kpf_comp.mov": an H.264 video track fed by a
// compression session and an uncompressed sound track.
#pragma once

#include <atomic>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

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

class OutMovieQT {
public:
    OutMovieQT(int width, int height, int fpsNum, int fpsDen);
    ~OutMovieQT();  // the teardown: releases everything and stops the toolbox once
    OutMovieQT(const OutMovieQT&) = delete;
    OutMovieQT& operator=(const OutMovieQT&) = delete;

    bool CreateOutFile();
    int PrepMovie(int channels, int sampleRate, int bytesPerSample, bool isFloat);
    bool PrepAudio(int channels, int sampleRate, int bytesPerSample, bool isFloat);
    // 0, -1 (pixel buffer), -2 (encode), -3 (sound). Rewrites the sound buffer in place.
    int WriteAFrame(AVFrame* frame, uint8_t* sound, unsigned soundBytes, int soundChannels,
                    int bytesPerSample);
    void SaveAndCleanup(int64_t totalFrameCount);

    char* m_fileName = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_fpsNum = 0;
    int m_fpsDen = 0;
    bool m_hasAudio = false;
    int m_channels = 0;
};
