// Work on a frame's interleaved sound before it goes to the sound media: the byte order
// of the sample entry, fitting the channel count to the track's (both in place), and
// the conversion to 16-bit PCM.
#pragma once

#include <cstdint>

// Reverses the bytes of every width-byte sample among the first n bytes.
void reverseSampleBytes(uint8_t* sound, unsigned n, int width);

// Keeps the first trackChannels of every sample frame of soundChannels samples, packed
// at the front; returns the bytes kept. soundChannels must not be below trackChannels.
unsigned packChannels(uint8_t* sound, unsigned n, int soundChannels, int trackChannels, int bytesPerSample);

// Copies every sample frame of soundChannels samples to out with trackChannels samples,
// the missing channels silent; returns the bytes written (out holds enough).
unsigned widenChannels(const uint8_t* sound, unsigned n, int soundChannels, int trackChannels,
                       int bytesPerSample, uint8_t silence, uint8_t* out);

// Converts the whole samples among the first n bytes (little-endian, bytesPerSample
// wide: 1 unsigned, 2, 3, 4 or 8 signed, or 4 and 8 floating point) to 16-bit signed
// little-endian samples in out (which holds n / bytesPerSample * 2 bytes); returns the
// bytes written. Integers keep their top 16 bits; floats are scaled by 32768, rounded
// to the nearest and clipped (NaN becomes silence), as ffmpeg converts them. A width
// of no such sample type gives 0.
unsigned toPcm16(const uint8_t* sound, unsigned n, int bytesPerSample, bool isFloat, uint8_t* out);
