// In-place work on a frame's interleaved sound before it goes to the sound media: the
// byte order of the sample entry, and fitting the channel count to the track's.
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
