// Tracks, media, their samples and the track edits.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/quicktime/AtomWriter.h"
#include "platform/quicktime/ImageDescription.h"
#include "platform/quicktime/MovieRecords.h"
#include "platform/quicktime/QTML.h"

namespace qt::detail {
namespace {
OSErr g_moviesError = noErr;

// Rounds to the nearest unit, as the toolbox converts between time scales.
int64_t rescale(int64_t t, int64_t from, int64_t to) {
    if (from <= 0) return 0;
    const __int128 scaled = (__int128)t * to;
    const __int128 half = from / 2;
    return int64_t(scaled >= 0 ? (scaled + half) / from : -((-scaled + half) / from));
}

// Linear PCM flags of a version-2 sound description.
constexpr uint32_t kLpcmFloat = 1, kLpcmBigEndian = 2, kLpcmSignedInteger = 4, kLpcmPacked = 8;

// The channel layout of mono and stereo sound, as a 'chan' atom (Core Audio's layout
// tags kAudioChannelLayoutTag_Mono and _Stereo, no bitmap, no channel descriptions);
// readers otherwise call the layout unknown. Other counts get none.
void channelLayoutAtom(AtomWriter& w, int channels) {
    if (channels != 1 && channels != 2) return;
    const size_t chan = w.openFull(fourCC("chan"), 0, 0);
    w.u32(channels == 1 ? (100u << 16) | 1 : (101u << 16) | 2);
    w.u32(0);
    w.u32(0);
    w.close(chan);
}

// The sound sample entry, with the channel layout after the description. A rate that
// the version-0 description cannot hold (65536 Hz and above) is written as a version-2
// linear PCM description with the media's rate.
std::vector<uint8_t> soundSampleEntry(const SoundDescription& d, TimeScale mediaRate) {
    AtomWriter w;
    if (mediaRate <= 0xFFFF) {
        const size_t entry = w.open(d.dataFormat);
        w.zeros(6);
        w.u16(uint16_t(d.dataRefIndex));
        w.u16(uint16_t(d.version));
        w.u16(uint16_t(d.revlevel));
        w.u32(uint32_t(d.vendor));
        w.u16(uint16_t(d.numChannels));
        w.u16(uint16_t(d.sampleSize));
        w.u16(uint16_t(d.compressionID));
        w.u16(uint16_t(d.packetSize));
        w.u32(d.sampleRate);
        channelLayoutAtom(w, d.numChannels);
        w.close(entry);
        return std::move(w.bytes());
    }
    uint32_t flags = kLpcmPacked;
    switch (d.dataFormat) {
        case fourCC("fl32"):
        case fourCC("fl64"):
            flags |= kLpcmFloat | kLpcmBigEndian;
            break;
        case fourCC("sowt"):
            flags |= kLpcmSignedInteger;
            break;
        case fourCC("in24"):
        case fourCC("in32"):
        case fourCC("twos"):
            flags |= kLpcmSignedInteger | kLpcmBigEndian;
            break;
        default:
            break;  // 'raw ': unsigned bytes
    }
    const uint32_t bits = uint16_t(d.sampleSize);
    const uint32_t channels = uint16_t(d.numChannels);
    double rate = double(mediaRate);
    uint64_t rateBits;
    std::memcpy(&rateBits, &rate, 8);
    const size_t entry = w.open(fourCC("lpcm"));
    w.zeros(6);
    w.u16(uint16_t(d.dataRefIndex));
    w.u16(2);  // version
    w.u16(0);
    w.u32(0);
    w.u16(3);
    w.u16(16);
    w.u16(0xFFFE);
    w.u16(0);
    w.u32(0x10000);
    w.u32(72);
    w.u64(rateBits);
    w.u32(channels);
    w.u32(0x7F000000);
    w.u32(bits);
    w.u32(flags);
    w.u32(bits / 8 * channels);
    w.u32(1);
    channelLayoutAtom(w, int(channels));
    w.close(entry);
    return std::move(w.bytes());
}

OSErr checkMedia(Media media) {
    if (!qtMoviesStarted()) return qtmlUninitialized;
    if (media == nullptr || media->track == nullptr) return invalidMedia;
    return noErr;
}

// Index (1-based) of the sample entry for desc, adding it when new.
OSErr descriptionIndex(MediaRecord& media, SampleDescriptionHandle desc, uint32_t* index) {
    if (desc == nullptr || *desc == nullptr) return paramErr;
    const long size = GetHandleSize(reinterpret_cast<Handle>(desc));
    const auto* bytes = reinterpret_cast<const uint8_t*>(*desc);
    for (size_t i = 0; i < media.descriptionSources.size(); ++i) {
        const auto& s = media.descriptionSources[i];
        if (long(s.size()) == size && std::memcmp(s.data(), bytes, size) == 0) {
            *index = uint32_t(i + 1);
            return noErr;
        }
    }
    std::vector<uint8_t> entry;
    if (media.type == SoundMediaType) {
        if (size < long(sizeof(SoundDescription))) return paramErr;
        entry = soundSampleEntry(*reinterpret_cast<const SoundDescription*>(bytes), media.timeScale);
    } else {
        if (size < long(sizeof(ImageDescription))) return badImageDescription;
        entry = imageSampleEntry(reinterpret_cast<ImageDescriptionHandle>(desc));
    }
    media.descriptions.push_back(std::move(entry));
    media.descriptionSources.emplace_back(bytes, bytes + size);
    *index = uint32_t(media.descriptions.size());
    return noErr;
}

OSErr addRun(Media media, const uint8_t* data, uint64_t size, int64_t decodeDuration, int64_t displayOffset,
             SampleDescriptionHandle desc, uint64_t count, bool sync, int64_t* decodeTimeOut) {
    if (OSErr e = checkMedia(media); e != noErr) return e;
    if (!media->editing) return mediaEditErr;
    if (data == nullptr || count == 0 || size == 0 || size % count != 0 ||
        size / count > std::numeric_limits<uint32_t>::max() || count > 0xFFFFFFFFu || decodeDuration < 0)
        return paramErr;
    DataHandlerRecord* storage = media->track->movie->storage;
    if (storage == nullptr) return notAllowedToSaveMovieErr;
    uint32_t index = 0;
    if (OSErr e = descriptionIndex(*media, desc, &index); e != noErr) return e;

    SampleRun run;
    run.count = uint32_t(count);
    run.size = uint32_t(size / count);
    run.decodeDuration = decodeDuration;
    run.displayOffset = displayOffset;
    run.sync = sync;
    run.descriptionIndex = index;
    if (OSErr e = storage->append(data, size, &run.offset); e != noErr) return e;

    const int64_t decodeTime = media->decodeDuration;
    const int64_t first = decodeTime + displayOffset;
    const int64_t last = decodeTime + decodeDuration * int64_t(count) + displayOffset;
    if (media->sampleCount == 0) {
        media->displayStart = first;
        media->displayEnd = last;
    } else {
        media->displayStart = std::min(media->displayStart, first);
        media->displayEnd = std::max(media->displayEnd, last);
    }
    media->decodeDuration += decodeDuration * int64_t(count);
    media->sampleCount += int64_t(count);
    media->runs.push_back(run);
    if (decodeTimeOut) *decodeTimeOut = decodeTime;
    return noErr;
}

// Makes a segment boundary at movie time t (t within the track); returns the index of
// the first edit starting at t.
size_t splitEditsAt(TrackRecord& track, int64_t t) {
    int64_t start = 0;
    for (size_t i = 0; i < track.edits.size(); ++i) {
        TrackEdit& e = track.edits[i];
        if (t == start) return i;
        if (t < start + e.duration) {
            TrackEdit second = e;
            const int64_t firstPart = t - start;
            e.duration = firstPart;
            second.duration -= firstPart;
            if (second.mediaTime >= 0 && track.media)
                second.mediaTime +=
                    movieToMediaTime(firstPart, track.movie->timeScale, track.media->timeScale);
            track.edits.insert(track.edits.begin() + i + 1, second);
            return i + 1;
        }
        start += e.duration;
    }
    return track.edits.size();
}
}  // namespace

void setMoviesError(OSErr code) { g_moviesError = code; }

int64_t mediaToMovieTime(int64_t mediaTime, TimeScale mediaScale, TimeScale movieScale) {
    return rescale(mediaTime, mediaScale, movieScale);
}
int64_t movieToMediaTime(int64_t movieTime, TimeScale movieScale, TimeScale mediaScale) {
    return rescale(movieTime, movieScale, mediaScale);
}

int64_t trackDuration(const TrackRecord& track) {
    int64_t d = 0;
    for (const TrackEdit& e : track.edits) d += e.duration;
    return d;
}
}  // namespace qt::detail

using namespace qt::detail;

OSErr GetMoviesError() { return g_moviesError; }

Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t trackVolume) {
    if (!qtMoviesStarted()) {
        setMoviesError(qtmlUninitialized);
        return nullptr;
    }
    if (movie == nullptr) {
        setMoviesError(invalidMovie);
        return nullptr;
    }
    auto track = std::unique_ptr<TrackRecord>(new (std::nothrow) TrackRecord);
    if (!track) {
        setMoviesError(memFullErr);
        return nullptr;
    }
    track->movie = movie;
    track->id = movie->nextTrackId++;
    track->width = width;
    track->height = height;
    track->volume = trackVolume;
    movie->tracks.push_back(std::move(track));
    setMoviesError(noErr);
    return movie->tracks.back().get();
}

Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType) {
    OSErr e = noErr;
    if (!qtMoviesStarted())
        e = qtmlUninitialized;
    else if (track == nullptr)
        e = invalidTrack;
    else if (track->media)
        e = invalidMedia;  // one media per track
    else if ((mediaType != VideoMediaType && mediaType != SoundMediaType) || timeScale <= 0 ||
             dataRef != nullptr)
        e = paramErr;
    if (e != noErr) {
        setMoviesError(e);
        return nullptr;
    }
    track->media.reset(new (std::nothrow) MediaRecord);
    if (!track->media) {
        setMoviesError(memFullErr);
        return nullptr;
    }
    track->media->track = track;
    track->media->type = mediaType;
    track->media->timeScale = timeScale;
    setMoviesError(noErr);
    return track->media.get();
}

OSErr BeginMediaEdits(Media media) {
    if (OSErr e = checkMedia(media); e != noErr) return e;
    media->editing = true;
    return noErr;
}

OSErr EndMediaEdits(Media media) {
    if (OSErr e = checkMedia(media); e != noErr) return e;
    if (!media->editing) return mediaEditErr;
    media->editing = false;
    return noErr;
}

OSErr AddMediaSample(Media media, Handle dataIn, long inOffset, unsigned long size,
                     TimeValue durationPerSample, SampleDescriptionHandle sampleDescription,
                     long numberOfSamples, int16_t sampleFlags, TimeValue* sampleTime) {
    if (dataIn == nullptr || *dataIn == nullptr || inOffset < 0 || numberOfSamples <= 0)
        return checkMedia(media) != noErr ? checkMedia(media) : paramErr;
    int64_t decodeTime = 0;
    const OSErr e = addRun(media, reinterpret_cast<const uint8_t*>(*dataIn) + inOffset, size,
                           durationPerSample, 0, sampleDescription, uint64_t(numberOfSamples),
                           (sampleFlags & mediaSampleNotSync) == 0, &decodeTime);
    if (e == noErr && sampleTime) *sampleTime = TimeValue(decodeTime);
    return e;
}

OSErr AddMediaSample2(Media media, const uint8_t* dataIn, uint32_t size, TimeValue64 decodeDurationPerSample,
                      TimeValue64 displayOffset, SampleDescriptionHandle sampleDescription,
                      uint32_t numberOfSamples, MediaSampleFlags sampleFlags,
                      TimeValue64* sampleDecodeTimeOut) {
    return addRun(media, dataIn, size, decodeDurationPerSample, displayOffset, sampleDescription,
                  numberOfSamples, (sampleFlags & mediaSampleNotSync) == 0, sampleDecodeTimeOut);
}

OSErr ExtendMediaDecodeDurationToDisplayEndTime(Media media, Boolean* mediaChanged) {
    if (mediaChanged) *mediaChanged = false;
    if (OSErr e = checkMedia(media); e != noErr) return e;
    if (media->runs.empty() || media->displayEnd <= media->decodeDuration) return noErr;
    SampleRun& last = media->runs.back();
    const int64_t extra = media->displayEnd - media->decodeDuration;
    if (last.count > 1) {
        // Only the run's last sample grows: split it off.
        SampleRun tail = last;
        --last.count;
        tail.offset = last.offset + uint64_t(last.count) * last.size;
        tail.count = 1;
        media->runs.push_back(tail);
    }
    media->runs.back().decodeDuration += extra;
    media->decodeDuration += extra;
    if (mediaChanged) *mediaChanged = true;
    return noErr;
}

TimeValue64 GetMediaDisplayDuration(Media media) {
    if (OSErr e = checkMedia(media); e != noErr) {
        setMoviesError(e);
        return 0;
    }
    setMoviesError(noErr);
    return media->sampleCount == 0 ? 0 : media->displayEnd - media->displayStart;
}

TimeValue GetMediaDuration(Media media) {
    if (OSErr e = checkMedia(media); e != noErr) {
        setMoviesError(e);
        return 0;
    }
    setMoviesError(noErr);
    return TimeValue(std::min<int64_t>(media->decodeDuration, std::numeric_limits<TimeValue>::max()));
}

TimeScale GetMediaTimeScale(Media media) {
    if (OSErr e = checkMedia(media); e != noErr) {
        setMoviesError(e);
        return 0;
    }
    setMoviesError(noErr);
    return media->timeScale;
}

long GetMediaSampleCount(Media media) {
    if (OSErr e = checkMedia(media); e != noErr) {
        setMoviesError(e);
        return 0;
    }
    setMoviesError(noErr);
    return long(media->sampleCount);
}

Track GetMediaTrack(Media media) {
    if (OSErr e = checkMedia(media); e != noErr) {
        setMoviesError(e);
        return nullptr;
    }
    setMoviesError(noErr);
    return media->track;
}

OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                           Fixed mediaRate) {
    if (!qtMoviesStarted()) return qtmlUninitialized;
    if (track == nullptr) return invalidTrack;
    if (!track->media) return invalidMedia;
    MediaRecord& media = *track->media;
    if (trackStart < 0 || mediaTime < 0 || mediaDuration <= 0 || mediaRate != fixed1) return paramErr;
    if (media.editing) return editingNotAllowed;
    const int64_t displayLength = media.sampleCount == 0 ? 0 : media.displayEnd - media.displayStart;
    if (int64_t(mediaTime) + mediaDuration > displayLength) return badEditList;

    TrackEdit edit;
    edit.mediaTime = mediaTime;
    // The segment's length in movie units is rounded up, as ffmpeg's muxer rounds it:
    // a segment that ends before its media would cut the last frame short (and media
    // shorter than one movie unit still gets a unit, so that it is not lost).
    const TimeScale movieScale = track->movie->timeScale;
    edit.duration =
        media.timeScale <= 0
            ? 1
            : int64_t(((__int128)mediaDuration * movieScale + media.timeScale - 1) / media.timeScale);
    edit.duration = std::max<int64_t>(1, edit.duration);
    edit.rate = mediaRate;

    const int64_t length = trackDuration(*track);
    if (trackStart > length) {
        track->edits.push_back(TrackEdit{trackStart - length, -1, fixed1});
        track->edits.push_back(edit);
    } else {
        const size_t at = splitEditsAt(*track, trackStart);
        track->edits.insert(track->edits.begin() + at, edit);
    }
    return noErr;
}

TimeValue GetTrackDuration(Track track) {
    if (!qtMoviesStarted()) {
        setMoviesError(qtmlUninitialized);
        return 0;
    }
    if (track == nullptr) {
        setMoviesError(invalidTrack);
        return 0;
    }
    setMoviesError(noErr);
    return TimeValue(std::min<int64_t>(trackDuration(*track), std::numeric_limits<TimeValue>::max()));
}

OSErr DeleteTrackSegment(Track track, TimeValue startTime, TimeValue duration) {
    if (!qtMoviesStarted()) return qtmlUninitialized;
    if (track == nullptr) return invalidTrack;
    if (startTime < 0 || duration <= 0) return paramErr;
    const int64_t length = trackDuration(*track);
    if (startTime >= length) return noErr;
    const int64_t end = std::min<int64_t>(length, int64_t(startTime) + duration);
    const size_t first = splitEditsAt(*track, startTime);
    const size_t last = splitEditsAt(*track, end);
    track->edits.erase(track->edits.begin() + first, track->edits.begin() + last);
    return noErr;
}

void DisposeTrackMedia(Media media) {
    if (media == nullptr || media->track == nullptr) return;
    media->track->media.reset();
}

void DisposeMovieTrack(Track track) {
    if (track == nullptr || track->movie == nullptr) return;
    auto& tracks = track->movie->tracks;
    tracks.erase(
        std::remove_if(tracks.begin(), tracks.end(), [track](const auto& t) { return t.get() == track; }),
        tracks.end());
}
