// The sound path of a movie: sample-type codes, the sound steps of the job's open, and
// the decoding of sound packets into the movie's interleaved sound buffer.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/samplefmt.h>
}

class myMovie;

inline constexpr int kInitialAudioBufSize = 576000;

// The movie's code of a decoder sample format: the packed format's number plus one;
// planar formats have the code of their packed twin, since they are interleaved.
// 0 for none, -1 for formats without a code.
int sampleTypeOf(AVSampleFormat format);

// Logs the sample-type line of an open and returns the code.
int logSampleType(AVSampleFormat format);

// Writes samples frames of channels channels, planar (one plane per channel) or packed,
// into out as interleaved samples.
void interleaveSamples(const uint8_t* const* planes, bool planar, int channels, int samples,
                       int bytesPerSample, uint8_t* out);

// The sound steps of openMovie that come after the working frame (buffer, lines).
// Returns false when the buffer cannot be had (the movie then has no sound).
bool prepareSoundBuffer(myMovie& movie, const char* audioCodecName);

// Makes room in audioBuf for needed more bytes after audioBufUsed; the buffer at least
// doubles so that growing stays rare. False when memory runs out.
bool ensureSoundRoom(myMovie& movie, int64_t needed);

// Decodes one packet of the audio stream (null: drains the decoder) and appends its
// sound to audioBuf. 0, or -5 after the decoder's error line.
int decodeAudioPacket(myMovie& movie, const AVPacket* packet);
