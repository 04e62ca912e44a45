/*
 * Passes each read's sound on in the foreground's own buffer, mixed to stereo where a downmix was
 * set up. Sound of left-out pictures waits in carried_ and is put before the next sound taken;
 * sound read after the input's end waits in held_ until takeTrailingSound() trims it.
 * samplesTaken_ counts the sample frames handed over, and that trim depends on it.
 */
#include "job/foregroundSound.h"

#include <algorithm>
#include <cstring>

#include "input/audioDecoding.h"
#include "input/myMovie.h"
#include "toolbox/debugLog.h"

ForegroundSound::ForegroundSound(const myMovie& fg)
    : inChannels_(fg.channels),
      channels_(fg.channels),
      bytesPerSample_(bytesPerSample(fg.sampleType)),
      sampleRate_(fg.sampleRate) {
    if (fg.audioBuf == nullptr || fg.channels <= 2 || bytesPerSample_ == 0) return;
    SoundShape from;
    // The foreground's sample type is numbered one above AVSampleFormat.
    from.format = static_cast<AVSampleFormat>(fg.sampleType - 1);
    from.channels = fg.channels;
    // The layout's mask is meaningful only in native order and is used only if its channel count
    // agrees with the foreground's.
    if (fg.pAudioCodecCtx != nullptr && fg.pAudioCodecCtx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
        fg.pAudioCodecCtx->ch_layout.nb_channels == fg.channels)
        from.channelMask = fg.pAudioCodecCtx->ch_layout.u.mask;
    from.rate = fg.sampleRate;
    SoundShape to = from;
    to.channels = 2;
    to.channelMask = 0;
    if (!downmix_.configure(from, to)) {
        debugLog(
            "!!! The %d channels of the foreground's sound cannot be mixed to stereo; the first two are kept",
            fg.channels);
        return;
    }
    mixing_ = true;
    channels_ = 2;
    debugLog("The foreground's %d channels of sound are mixed to stereo", fg.channels);
}

void ForegroundSound::mixInPlace(myMovie& fg) {
    if (!mixing_) return;
    // For 6 channels of 2 bytes, 12288 bytes are 1024 samples, which become 4096 bytes of stereo.
    const int samples = fg.audioBufUsed / (inChannels_ * bytesPerSample_);
    // Fewer channels out than in: the mix fits where the sound was.
    const int outFrame = channels_ * bytesPerSample_;
    mixed_.resize(size_t(samples) * size_t(outFrame));
    const uint8_t* planes[1] = {fg.audioBuf};
    const int made = std::max(samples > 0 ? downmix_.convert(planes, samples, mixed_.data(), samples) : 0, 0);
    if (made > 0) std::memcpy(fg.audioBuf, mixed_.data(), size_t(made) * size_t(outFrame));
    // A conversion that fails or makes nothing leaves the read with no sound, never with unmixed
    // bytes.
    fg.audioBufUsed = made * outFrame;
}

void ForegroundSound::carryReadSound(myMovie& fg) {
    if (fg.audioBuf == nullptr || fg.audioBufUsed <= 0 || bytesPerSample_ == 0) return;
    mixInPlace(fg);
    carried_.insert(carried_.end(), fg.audioBuf, fg.audioBuf + fg.audioBufUsed);
    fg.audioBufUsed = 0;
}

void ForegroundSound::takeReadSound(myMovie& fg) { take(fg, fg.inputEnded); }

void ForegroundSound::take(myMovie& fg, bool holdBack) {
    if (fg.audioBuf == nullptr || bytesPerSample_ == 0) return;
    // Mixing comes before the carried bytes are joined on, as those were mixed when they were
    // carried and must not be mixed twice.
    if (fg.audioBufUsed > 0) mixInPlace(fg);
    if (!carried_.empty()) {
        const size_t carried = carried_.size();
        if (!ensureSoundRoom(fg, int64_t(carried))) {
            debugLog("*** No memory for %zu bytes of sound of pictures left out; the sound is left out too",
                     carried);
        } else {
            // The carried sound is the earlier one, so the new sound moves up to make room; the
            // ranges may overlap, hence memmove.
            std::memmove(fg.audioBuf + carried, fg.audioBuf, size_t(fg.audioBufUsed));
            std::memcpy(fg.audioBuf, carried_.data(), carried);
            fg.audioBufUsed += static_cast<int>(carried);
        }
        carried_.clear();
    }
    if (fg.audioBufUsed <= 0) return;
    // Held sound is not counted yet: takeTrailingSound() adds only the part it keeps.
    if (holdBack) {
        held_.insert(held_.end(), fg.audioBuf, fg.audioBuf + fg.audioBufUsed);
        fg.audioBufUsed = 0;
        return;
    }
    samplesTaken_ += fg.audioBufUsed / (channels_ * bytesPerSample_);
}

int ForegroundSound::takeTrailingSound(myMovie& fg, int64_t frames, int rateNum, int rateDen) {
    if (bytesPerSample_ == 0 || rateNum <= 0) return 0;
    take(fg, true);
    const int outFrame = channels_ * bytesPerSample_;
    // Sample frames up to the video's end, rounded up so that nothing the track keeps is missing.
    const __int128 end = (__int128(frames) * rateDen * sampleRate_ + rateNum - 1) / rateNum;
    // One frame at 30000/1001 and 48000 Hz lasts 1601.6 samples, so the end is 1602; with 1500
    // already taken, 102 may still be kept. If more was taken than the video lasts, the room is
    // zero and all held sound goes.
    const int64_t room = std::max<int64_t>(0, int64_t(end) - samplesTaken_);
    const int64_t kept = std::min<int64_t>(room, int64_t(held_.size() / size_t(outFrame)));
    held_.resize(size_t(kept) * size_t(outFrame));
    samplesTaken_ += kept;
    return static_cast<int>(held_.size());
}
