// Byte reversal and channel fitting of interleaved sound.
#include "output/soundSamples.h"

#include <algorithm>
#include <cstring>

void reverseSampleBytes(uint8_t* sound, unsigned n, int width) {
    if (width < 2) return;
    const unsigned w = unsigned(width);
    for (unsigned at = 0; at + w <= n; at += w) std::reverse(sound + at, sound + at + w);
}

unsigned packChannels(uint8_t* sound, unsigned n, int soundChannels, int trackChannels, int bytesPerSample) {
    const unsigned inFrame = unsigned(soundChannels) * unsigned(bytesPerSample);
    const unsigned outFrame = unsigned(trackChannels) * unsigned(bytesPerSample);
    if (inFrame == 0) return 0;
    const unsigned frames = n / inFrame;
    // Frames only move towards the front, so memmove in order never overwrites unread data.
    for (unsigned f = 0; f < frames; ++f) std::memmove(sound + f * outFrame, sound + f * inFrame, outFrame);
    return frames * outFrame;
}

unsigned widenChannels(const uint8_t* sound, unsigned n, int soundChannels, int trackChannels,
                       int bytesPerSample, uint8_t silence, uint8_t* out) {
    const unsigned inFrame = unsigned(soundChannels) * unsigned(bytesPerSample);
    const unsigned outFrame = unsigned(trackChannels) * unsigned(bytesPerSample);
    if (inFrame == 0) return 0;
    const unsigned frames = n / inFrame;
    for (unsigned f = 0; f < frames; ++f) {
        std::memcpy(out + f * outFrame, sound + f * inFrame, inFrame);
        std::memset(out + f * outFrame + inFrame, silence, outFrame - inFrame);
    }
    return frames * outFrame;
}
