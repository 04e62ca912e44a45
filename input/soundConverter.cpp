// Sound conversion and the channel mixing coefficients.
#include "input/soundConverter.h"

#include <cmath>

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

enum class Side { Left, Right, Centre, None };

// Where a channel belongs in stereo, and its weight there.
Side sideOf(AVChannel c, double& weight) {
    // The -3 dB weight, about 0.707, holds unless a front pair case replaces it. It is also set
    // for Side::None, so callers must go by the returned side.
    weight = M_SQRT1_2;
    switch (c) {
        case AV_CHAN_FRONT_LEFT:
        case AV_CHAN_STEREO_LEFT:
            weight = 1.0;
            return Side::Left;
        case AV_CHAN_FRONT_RIGHT:
        case AV_CHAN_STEREO_RIGHT:
            weight = 1.0;
            return Side::Right;
        case AV_CHAN_FRONT_LEFT_OF_CENTER:
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_TOP_FRONT_LEFT:
        case AV_CHAN_TOP_BACK_LEFT:
        case AV_CHAN_WIDE_LEFT:
        case AV_CHAN_SURROUND_DIRECT_LEFT:
        case AV_CHAN_TOP_SIDE_LEFT:
        case AV_CHAN_BOTTOM_FRONT_LEFT:
            return Side::Left;
        case AV_CHAN_FRONT_RIGHT_OF_CENTER:
        case AV_CHAN_BACK_RIGHT:
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_TOP_FRONT_RIGHT:
        case AV_CHAN_TOP_BACK_RIGHT:
        case AV_CHAN_WIDE_RIGHT:
        case AV_CHAN_SURROUND_DIRECT_RIGHT:
        case AV_CHAN_TOP_SIDE_RIGHT:
        case AV_CHAN_BOTTOM_FRONT_RIGHT:
            return Side::Right;
        case AV_CHAN_FRONT_CENTER:
        case AV_CHAN_BACK_CENTER:
        case AV_CHAN_TOP_CENTER:
        case AV_CHAN_TOP_FRONT_CENTER:
        case AV_CHAN_TOP_BACK_CENTER:
        case AV_CHAN_BOTTOM_FRONT_CENTER:
            return Side::Centre;
        default:  // the LFE channels, and channels of no known place
            return Side::None;
    }
}

}  // namespace

// The caller owns the returned layout and releases it with av_channel_layout_uninit.
AVChannelLayout layoutOf(const SoundShape& f) {
    AVChannelLayout layout{};
    // The mask counts only if it names exactly f.channels channels. A six-channel mask on a
    // two-channel shape falls through to the default layout for two.
    if (f.channelMask != 0 && av_channel_layout_from_mask(&layout, f.channelMask) == 0 &&
        layout.nb_channels == f.channels)
        return layout;
    av_channel_layout_uninit(&layout);
    av_channel_layout_default(&layout, f.channels);
    return layout;
}

std::vector<double> downmixCoefficients(const AVChannelLayout& in, int outChannels) {
    const int n = in.nb_channels;
    std::vector<double> m(size_t(outChannels) * size_t(n), 0.0);
    if (n == 1) {
        for (int o = 0; o < outChannels; ++o) m[size_t(o) * n] = 1.0;
        return m;
    }
    std::vector<double> left(size_t(n), 0.0), right(size_t(n), 0.0);
    // Two channels are taken by position, whatever the layout calls them.
    if (n == 2) {
        left[0] = 1.0;
        right[1] = 1.0;
    } else {
        for (int i = 0; i < n; ++i) {
            double w = 0;
            const Side side = sideOf(av_channel_layout_channel_from_index(&in, unsigned(i)), w);
            // A centre channel passes both tests and so enters both sides; Side::None passes
            // neither and keeps its zeros.
            if (side == Side::Left || side == Side::Centre) left[size_t(i)] = w;
            if (side == Side::Right || side == Side::Centre) right[size_t(i)] = w;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (outChannels == 1) {
            // For 5.1 in mono, front left gets 0.5, the centre 0.707 and a surround about 0.354.
            m[size_t(i)] = 0.5 * (left[size_t(i)] + right[size_t(i)]);
        } else {
            m[size_t(i)] = left[size_t(i)];
            m[size_t(n) + size_t(i)] = right[size_t(i)];
        }
    }
    return m;
}

SoundConverter::~SoundConverter() { release(); }

// swr_free also nulls the pointer, so a second call is harmless. Samples still held in the context
// are lost; drain them through convert first if they matter.
void SoundConverter::release() {
    swr_free(&context_);
    from_ = to_ = SoundShape{};
}

// The old context goes first, so a failure leaves the converter unconfigured rather than on its
// former shapes. Options and matrix must be set before swr_init, and each step runs only if those
// before it succeeded.
bool SoundConverter::configure(const SoundShape& from, const SoundShape& to) {
    release();
    AVChannelLayout inLayout = layoutOf(from), outLayout = layoutOf(to);
    int result = swr_alloc_set_opts2(&context_, &outLayout, to.format, to.rate, &inLayout, from.format,
                                     from.rate, 0, nullptr);
    // Mixing in doubles for wide samples, floats for the rest; the conversion to an
    // integer output clips.
    const AVSampleFormat packedIn = av_get_packed_sample_fmt(from.format);
    // Comparing packed forms lets planar formats such as S32P count as wide too.
    const AVSampleFormat packedOut = av_get_packed_sample_fmt(to.format);
    const bool wide = packedIn == AV_SAMPLE_FMT_S32 || packedIn == AV_SAMPLE_FMT_DBL ||
                      packedOut == AV_SAMPLE_FMT_S32 || packedOut == AV_SAMPLE_FMT_DBL;
    if (result >= 0)
        result = av_opt_set_sample_fmt(context_, "internal_sample_fmt",
                                       wide ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_FLTP, 0);
    // With equal channel counts, or more than two outputs, no matrix is set and libswresample
    // chooses the mixing itself.
    if (result >= 0 && (from.channels != to.channels) && to.channels <= 2) {
        const std::vector<double> m = downmixCoefficients(inLayout, to.channels);
        // The stride is counted in matrix entries, one row being from.channels long.
        result = swr_set_matrix(context_, m.data(), from.channels);
    }
    if (result >= 0) result = swr_init(context_);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (result < 0) {
        release();
        return false;
    }
    // Recorded after success, so configuredFor matches only a context that is ready.
    from_ = from;
    to_ = to;
    return true;
}

// The bound includes samples held back from earlier calls, so it can exceed what the new input
// alone would give. Use it to size the buffer for convert.
int SoundConverter::outputBound(int samples) const {
    return context_ != nullptr ? swr_get_out_samples(context_, samples) : 0;
}

int SoundConverter::convert(const uint8_t* const* planes, int samples, uint8_t* out, int capacity) {
    if (context_ == nullptr) return -1;
    // One plane pointer is enough because the output is packed; a planar target would need one for
    // each channel.
    uint8_t* outPlanes[1] = {out};
    // Null input with a count of 0 asks swr_convert to drain, so samples is ignored then. Output
    // beyond capacity stays in the context for a later call.
    return swr_convert(context_, outPlanes, capacity,
                       planes != nullptr ? const_cast<const uint8_t**>(planes) : nullptr,
                       planes != nullptr ? samples : 0);
}
