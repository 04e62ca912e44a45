// Sound conversion with libswresample: decoded sound of one rate, channel layout and
// sample format made into another, with our own mixing of surround channels to
// stereo (centre and surrounds at -3 dB, LFE left out) where the channels become fewer.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;

struct SoundShape {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;  // packed or planar
    int channels = 0;
    uint64_t channelMask = 0;  // which channels they are; 0: the usual layout of that many
    int rate = 0;
    bool operator==(const SoundShape&) const = default;
};

// Coefficients (out channels x in channels, row by row) that mix the channels of in into
// outChannels (1 or 2): one channel is copied to every output; two stay as they are;
// more are mixed to stereo with the left-side channels into the left, the right-side
// ones into the right, each at -3 dB but the front pair, the centre channels into both
// at -3 dB, the LFE into neither; mono takes the two halves of that stereo.
std::vector<double> downmixCoefficients(const AVChannelLayout& in, int outChannels);

// The layout a SoundShape names.
AVChannelLayout layoutOf(const SoundShape& f);

class SoundConverter {
public:
    SoundConverter() = default;
    ~SoundConverter();
    SoundConverter(const SoundConverter&) = delete;
    SoundConverter& operator=(const SoundConverter&) = delete;

    // Ready to take sound of from to to (to packed); false when libswresample refuses.
    bool configure(const SoundShape& from, const SoundShape& to);
    bool configuredFor(const SoundShape& from, const SoundShape& to) const {
        return context_ != nullptr && from == from_ && to == to_;
    }
    const SoundShape& from() const { return from_; }
    // The most sample frames converting samples more of them can give.
    int outputBound(int samples) const;
    // Converts samples frames (planes as from lays them out; null: what the converter
    // still holds) into out, at most capacity frames. Frames written, or negative.
    int convert(const uint8_t* const* planes, int samples, uint8_t* out, int capacity);
    void release();

private:
    SwrContext* context_ = nullptr;
    SoundShape from_, to_;
};
