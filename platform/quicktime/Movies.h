// The movie toolbox's movies, their storage, tracks and media, as the writer uses them.
// A movie's storage is a QuickTime file written by this layer: samples go to the file's
// 'mdat' as they are added, the movie atom is written by AddMovieToStorage.
#pragma once

#include <cstdint>

#include "platform/quicktime/CFString.h"
#include "platform/quicktime/MacMemory.h"
#include "platform/quicktime/QTTypes.h"

using Movie = struct MovieRecord*;
using Track = struct TrackRecord*;
using Media = struct MediaRecord*;
using DataHandler = struct DataHandlerRecord*;

// Every sample description starts with these fields (native byte order in memory).
struct SampleDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
};
using SampleDescriptionHandle = SampleDescription**;

// The version-0 sound description, 36 bytes; sampleRate is unsigned 16.16.
struct SoundDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revlevel;
    int32_t vendor;
    int16_t numChannels;
    int16_t sampleSize;
    int16_t compressionID;
    int16_t packetSize;
    uint32_t sampleRate;
};
static_assert(sizeof(SoundDescription) == 36);
using SoundDescriptionPtr = SoundDescription*;
using SoundDescriptionHandle = SoundDescription**;

using MediaSampleFlags = uint32_t;
inline constexpr MediaSampleFlags mediaSampleNotSync = 1;
inline constexpr MediaSampleFlags mediaSampleDroppable = 1u << 27;

inline constexpr OSType VideoMediaType = fourCC("vide");
inline constexpr OSType SoundMediaType = fourCC("soun");

inline constexpr long createMovieFileDeleteCurFile = 1L << 31;
inline constexpr long createMovieFileDontCreateResFile = 1L << 28;
inline constexpr int16_t smCurrentScript = -2;
inline constexpr Fixed fixed1 = 0x10000;
inline constexpr TimeScale kDefaultMovieTimeScale = 600;

// Status of the last movie call that gives no status of its own.
OSErr GetMoviesError();

// Creates (with createMovieFileDeleteCurFile: replaces) the file named by dataRef and
// writes its 'ftyp', 'wide' and the start of 'mdat'. The new movie is empty, time
// scale 600.
OSErr CreateMovieStorage(Handle dataRef, OSType dataRefType, OSType creator, int16_t scriptTag,
                         long createMovieFileFlags, DataHandler* outDataHandler, Movie* newMovie);
// Writes the 'moov' atom and completes the file. Fails when any sample write of this
// storage failed before, or when this write fails.
OSErr AddMovieToStorage(Movie movie, DataHandler dh);
// This port's own: the system's error number (errno) of the storage's first failed
// write, 0 while every write succeeded (or for no storage).
int GetMovieStorageSystemError(DataHandler dh);
OSErr CloseMovieStorage(DataHandler dh);
void DisposeMovie(Movie movie);
TimeScale GetMovieTimeScale(Movie movie);
TimeValue GetMovieDuration(Movie movie);

Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t trackVolume);
// dataRef null: the samples are kept in the movie's storage.
Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType);
OSErr BeginMediaEdits(Media media);
OSErr EndMediaEdits(Media media);

// numberOfSamples samples of size ÷ numberOfSamples bytes each, durationPerSample long,
// from (*dataIn) + inOffset. The data is written to the storage before this returns.
OSErr AddMediaSample(Media media, Handle dataIn, long inOffset, unsigned long size,
                     TimeValue durationPerSample, SampleDescriptionHandle sampleDescription,
                     long numberOfSamples, int16_t sampleFlags, TimeValue* sampleTime);
OSErr AddMediaSample2(Media media, const uint8_t* dataIn, uint32_t size, TimeValue64 decodeDurationPerSample,
                      TimeValue64 displayOffset, SampleDescriptionHandle sampleDescription,
                      uint32_t numberOfSamples, MediaSampleFlags sampleFlags,
                      TimeValue64* sampleDecodeTimeOut);
OSErr ExtendMediaDecodeDurationToDisplayEndTime(Media media, Boolean* mediaChanged);
TimeValue64 GetMediaDisplayDuration(Media media);
TimeValue GetMediaDuration(Media media);
TimeScale GetMediaTimeScale(Media media);
Track GetMediaTrack(Media media);
long GetMediaSampleCount(Media media);

// mediaTime is a display time of the media (0: its first displayed instant),
// mediaDuration in media units, trackStart in movie units.
OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                           Fixed mediaRate);
TimeValue GetTrackDuration(Track track);
OSErr DeleteTrackSegment(Track track, TimeValue startTime, TimeValue duration);

void DisposeTrackMedia(Media media);
void DisposeMovieTrack(Track track);
