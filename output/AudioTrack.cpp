// The sound track: its description, track and media, and each frame's sound appended.
#include <cstring>

#include "output/OutMovieQT.h"
#include "output/soundSamples.h"
#include "toolbox/debugLog.h"

// Sets up the movie's sound track once per job, then appends sound to it piece by piece. PrepAudio
// fixes the sample format, fills the sound description and opens the media for editing; addSound
// later relies on that description, on m_channels and on the conversion flags chosen here. Each
// buffer passes through optional conversion to 16-bit PCM, byte reversal and channel fitting
// before it is appended. PrepAudio needs d->m_movie to exist already, and the media stays open
// until SaveAndCleanup ends its edits.
bool OutMovieQT::PrepAudio(int channels, int sampleRate, int bytesPerSample, bool isFloat) {
    OutMovieData* d = currentOutMovieData();
    const int16_t channelCount = int16_t(channels);
    m_channels = channelCount;
    // A source without sound counts as success: no track is made, and m_hasAudio keeps
    // WriteTrailingSound and SaveAndCleanup away from the null audio media.
    if (channelCount <= 0) {
        m_hasAudio = false;
        return true;
    }
    m_hasAudio = true;
    if (m_settings.pcm16Sound && (bytesPerSample == 2 || bytesPerSample == 4 || bytesPerSample == 8 ||
                                  (!isFloat && (bytesPerSample == 1 || bytesPerSample == 3)))) {
        // Only 16-bit integer input already has the wanted form. A 2-byte float sample has the
        // right width but still needs converting, hence the second test.
        m_convertToPcm16 = bytesPerSample != 2 || isFloat;
        m_sourceIsFloat = isFloat;
        if (m_convertToPcm16)
            debugLog("Sound written as 16-bit PCM from %d-bit %s samples", 8 * bytesPerSample,
                     isFloat ? "floating-point" : "integer");
        // From here on the description is built for the converted samples; the source's own type
        // survives only in m_sourceIsFloat, which addSound hands to toPcm16.
        bytesPerSample = 2;
        isFloat = false;
    }

    d->m_soundDesc = NewHandle(4);
    if (OSErr e = MemError(); e != noErr) {
        reportQTError(e, "NewHandle audio");
        return false;
    }
    SetHandleSize(d->m_soundDesc, sizeof(SoundDescription));
    if (OSErr e = MemError(); e != noErr) {
        reportQTError(e, "SetHandleSize audio");
        return false;
    }

    // The handle is dereferenced only after SetHandleSize, because resizing may move the block and
    // leave an earlier pointer stale.
    SoundDescription& desc = *reinterpret_cast<SoundDescriptionPtr>(*d->m_soundDesc);
    std::memset(&desc, 0, sizeof desc);
    desc.descSize = sizeof(SoundDescription);
    desc.dataRefIndex = 1;
    desc.numChannels = channelCount;
    desc.sampleSize = int16_t(8 * bytesPerSample);
    if (sampleRate >= 0 && sampleRate <= 0xFFFF) {
        // The rate is 16.16 fixed point, so the whole number goes into the upper half: 48000
        // (0xBB80) becomes 0xBB800000. The largest rate that fits is 65535.
        desc.sampleRate = uint32_t(sampleRate) << 16;
    } else {
        // The 16.16 field cannot hold it; the track keeps the rate as its time scale and
        // the file describes the sound in the newer form that can.
        desc.sampleRate = 0;
        debugLog("!!! %d samples per second do not fit the sound description's rate field", sampleRate);
    }
    if (isFloat) {
        if (bytesPerSample == 4) {
            desc.dataFormat = fourCC("fl32");
            debugLog("!!!!!!!!!!!! 32 bits FLOAT audio format");
        } else if (bytesPerSample == 8) {
            desc.dataFormat = fourCC("fl64");
            debugLog("!!!!!!!!!!!! 64 bits FLOAT audio format");
        } else {
            desc.dataFormat = fourCC("raw ");
            debugLog(
                "*** Unexpected audio format in OutMovieQT::PrepAudio: float values not of 32 or 64 bits");
        }
    } else {
        switch (bytesPerSample) {
            case 1:
                desc.dataFormat = fourCC("raw ");
                debugLog("!!!!!!!!!!!! 8 bits audio format");
                break;
            case 2:
                // 'sowt' is little-endian 16-bit PCM, which is why addSound reverses the wider
                // samples but leaves 2-byte ones as they are.
                desc.dataFormat = fourCC("sowt");
                debugLog("!!!!!!!!!!!! 16 bits audio format");
                break;
            case 3:
                desc.dataFormat = fourCC("in24");
                debugLog("!!!!!!!!!!!! 24 bits audio format");
                break;
            case 4:
                desc.dataFormat = fourCC("in32");
                break;
            default:
                desc.dataFormat = fourCC("raw ");
                debugLog(
                    "*** Unexpected audio format in OutMovieQT::PrepAudio: int values not of 8, 16, 24, or "
                    "32 bits");
                break;
        }
    }

    debugLog("out file Audio:");
    debugLog("                %d samples per second", sampleRate);
    debugLog("                %d channels", channels);
    debugLog("                %d bytes per sample", bytesPerSample);
    debugLog("%s", isFloat ? "                is floating point" : "                is integer");

    // A sound track has no picture, so its width and height are 0; 0x100 is full volume in 8.8
    // fixed point.
    d->m_audioTrack = NewMovieTrack(d->m_movie, 0, 0, 0x100);
    if (OSErr e = GetMoviesError(); e != noErr) {
        reportQTError(e, "NewMovieTrack audio");
        return false;
    }
    // With the sample rate as the media's time scale, one sample frame lasts exactly one unit,
    // which is the duration of 1 that addSound passes.
    d->m_audioMedia = NewTrackMedia(d->m_audioTrack, SoundMediaType, sampleRate, nullptr, 0);
    if (OSErr e = GetMoviesError(); e != noErr) {
        reportQTError(e, "NewTrackMedia (audio)");
        return false;
    }
    // Samples can be added to the media only between this call and the matching EndMediaEdits.
    if (OSErr e = BeginMediaEdits(d->m_audioMedia); e != noErr) {
        reportQTError(e, "BeginMediaEdits audio");
        return false;
    }
    return true;
}

int OutMovieQT::WriteTrailingSound(uint8_t* sound, unsigned soundBytes, int soundChannels,
                                   int bytesPerSample) {
    if (!m_hasAudio || soundBytes == 0) return 0;
    return addSound(sound, soundBytes, soundChannels, bytesPerSample);
}

// Order matters here: conversion changes the sample width, and the byte reversal, frame size and
// channel fitting all work with the new width. The caller's buffer may be rewritten on the way.
// Sound that yields no whole sample frame returns 0, so only a failed append gives -3.
int OutMovieQT::addSound(uint8_t* sound, unsigned soundBytes, int soundChannels, int bytesPerSample) {
    OutMovieData* d = currentOutMovieData();
    if (bytesPerSample <= 0 || sound == nullptr) {
        // No sample frames can be told apart; nothing of it can go into the track.
        if (!m_toldWidthlessSound)
            debugLog(
                "*** Sound of %u bytes with a sample width of %d cannot be added; sound without a width is "
                "left out",
                soundBytes, bytesPerSample);
        m_toldWidthlessSound = true;
        return 0;
    }
    if (m_convertToPcm16) {
        const unsigned samples = soundBytes / unsigned(bytesPerSample);
        // Each source sample becomes two bytes: 1000 bytes of 4-byte samples are 250 samples and
        // need 500 bytes. The buffer only grows, so later calls reuse it.
        if (m_pcm16Sound.size() < size_t(samples) * 2) m_pcm16Sound.resize(size_t(samples) * 2);
        soundBytes = toPcm16(sound, soundBytes, bytesPerSample, m_sourceIsFloat, m_pcm16Sound.data());
        sound = m_pcm16Sound.data();
        bytesPerSample = 2;
    }
    // 4-byte samples, and the 3- and 8-byte ones, are stored most significant byte
    // first, as their sample entries ('in24', 'in32', 'fl32', 'fl64') declare.
    if (bytesPerSample == 3 || bytesPerSample == 4 || bytesPerSample == 8)
        reverseSampleBytes(sound, soundBytes, bytesPerSample);

    // Bytes of one sample frame in the track, after any conversion: 4 for 16-bit stereo.
    const unsigned trackFrame = unsigned(m_channels) * unsigned(bytesPerSample);
    unsigned n = soundBytes;
    uint8_t* data = sound;
    if (soundChannels > m_channels) {
        n = packChannels(sound, soundBytes, soundChannels, m_channels, bytesPerSample);
    } else if (soundChannels == m_channels) {
        // With 4-byte frames, 1003 bytes are cut to 1000; a partial frame would put the channels
        // of the following sound out of step.
        n -= n % trackFrame;  // whole sample frames only
    } else if (soundChannels > 0) {
        // Dropping the sound would shift all later sound against the video; the
        // missing channels are silent instead.
        if (!m_toldNarrowSound)
            debugLog("!!! Sound with %d channels for a track of %d: the missing channels are silent",
                     soundChannels, m_channels);
        m_toldNarrowSound = true;
        // For 16-bit mono going into a stereo track, 1000 bytes hold 500 frames, which take 2000
        // bytes once widened.
        const unsigned frames = soundBytes / (unsigned(soundChannels) * unsigned(bytesPerSample));
        if (m_widenedSound.size() < size_t(frames) * trackFrame)
            m_widenedSound.resize(size_t(frames) * trackFrame);
        // Silence depends on the format: 8-bit 'raw ' samples are unsigned with their midpoint at
        // 0x80, while the wider integer and float samples are silent at 0.
        n = widenChannels(sound, soundBytes, soundChannels, m_channels, bytesPerSample,
                          bytesPerSample == 1 ? 0x80 : 0, m_widenedSound.data());
        data = m_widenedSound.data();
    } else {
        n = 0;
    }
    if (n == 0) return 0;  // not one whole sample frame

    // A Handle is a pointer to a pointer, so the address of the local data pointer serves as one
    // without allocating. The count is in sample frames, not bytes: 2000 bytes of 16-bit stereo
    // are 500.
    const OSErr err = AddMediaSample(d->m_audioMedia, reinterpret_cast<Handle>(&data), 0, n, 1,
                                     reinterpret_cast<SampleDescriptionHandle>(d->m_soundDesc),
                                     long(n / trackFrame), 0, nullptr);
    if (err != noErr) {
        // Called for its log line, which gives the system's reason when the storage itself failed;
        // the result is -3 either way.
        writeFailed();
        reportQTError(err, "AddMediaSample (audio)");
        debugLog("*** AddMediaSample failed: %d", int(err));
        return -3;
    }
    return 0;
}
