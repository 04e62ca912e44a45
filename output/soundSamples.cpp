// Byte reversal and channel fitting of interleaved sound.
#include "output/soundSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// A trailing part of a sample stays as it is: with 7 bytes and a width of 3, bytes 0 to 5 are
// reversed by threes and byte 6 is untouched.
void reverseSampleBytes(uint8_t* sound, unsigned n, int width) {
    // Single bytes have no order, and a width of 0 would keep the loop from advancing.
    if (width < 2) return;
    const unsigned w = unsigned(width);
    for (unsigned at = 0; at + w <= n; at += w) std::reverse(sound + at, sound + at + w);
}

// Six channels cut to two at 2 bytes a sample: 4800 bytes are 400 frames of 12, and 1600 bytes are
// kept.
unsigned packChannels(uint8_t* sound, unsigned n, int soundChannels, int trackChannels, int bytesPerSample) {
    const unsigned inFrame = unsigned(soundChannels) * unsigned(bytesPerSample);
    const unsigned outFrame = unsigned(trackChannels) * unsigned(bytesPerSample);
    if (inFrame == 0) return 0;
    const unsigned frames = n / inFrame;
    // Frames only move towards the front, so memmove in order never overwrites unread data.
    for (unsigned f = 0; f < frames; ++f) std::memmove(sound + f * outFrame, sound + f * inFrame, outFrame);
    return frames * outFrame;
}

// trackChannels must not be below soundChannels, or the unsigned size given to memset wraps round.
// Mono to stereo at 2 bytes turns 960 bytes into 1920.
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

namespace {
// The index counts samples, not bytes; -2 is stored as FE FF on any host.
void put16(uint8_t* out, unsigned i, int v) {
    out[2 * i] = uint8_t(unsigned(v) & 0xFF);
    out[2 * i + 1] = uint8_t((unsigned(v) >> 8) & 0xFF);
}

int floatToPcm16(double x) {
    // Must come before the clamp, which would let a NaN through to lrint.
    if (!(x == x)) return 0;  // NaN
    // 0.5 gives 16384, while 1.0 would give 32768 and is clipped to 32767.
    return int(std::lrint(std::clamp(x * 32768.0, -32768.0, 32767.0)));
}
}  // namespace

unsigned toPcm16(const uint8_t* sound, unsigned n, int bytesPerSample, bool isFloat, uint8_t* out) {
    if (bytesPerSample <= 0) return 0;
    const unsigned w = unsigned(bytesPerSample);
    const unsigned count = n / w;
    if (isFloat && w == 4) {
        for (unsigned i = 0; i < count; ++i) {
            float f;
            std::memcpy(&f, sound + 4 * i, 4);
            put16(out, i, floatToPcm16(double(f)));
        }
    } else if (isFloat && w == 8) {
        for (unsigned i = 0; i < count; ++i) {
            double f;
            std::memcpy(&f, sound + 8 * i, 8);
            put16(out, i, floatToPcm16(f));
        }
    } else if (isFloat) {
        return 0;
    } else if (w == 1) {
        // Unsigned 8-bit sound rests at 0x80: 0x80 becomes 0, 0xFF 32512 and 0 -32768.
        for (unsigned i = 0; i < count; ++i) put16(out, i, (int(sound[i]) - 0x80) * 256);
    } else if (w == 2 || w == 3 || w == 4 || w == 8) {
        // The two most significant bytes of a little-endian sample are its last two.
        for (unsigned i = 0; i < count; ++i) {
            // Lower bytes are dropped without rounding: 56 34 12 becomes 34 12.
            out[2 * i] = sound[w * i + w - 2];
            out[2 * i + 1] = sound[w * i + w - 1];
        }
    } else {
        return 0;
    }
    return count * 2;
}
