// The records behind the toolbox's movie, track, media and storage references. Shared
// by the files of this layer only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/quicktime/Movies.h"

// One AddMediaSample(2) call: count samples of size bytes each, stored contiguously
// at offset in the file (one chunk).
struct SampleRun {
    uint64_t offset = 0;
    uint32_t count = 0;
    uint32_t size = 0;
    int64_t decodeDuration = 0;  // each sample's
    int64_t displayOffset = 0;
    bool sync = true;
    uint32_t descriptionIndex = 0;  // 1-based, into MediaRecord::descriptions
};

// A segment of a track: duration in movie units, mediaTime a media display time or -1
// for an empty segment.
struct TrackEdit {
    int64_t duration = 0;
    int64_t mediaTime = -1;
    Fixed rate = fixed1;
};

struct MediaRecord {
    TrackRecord* track = nullptr;
    OSType type = 0;
    TimeScale timeScale = 0;
    bool editing = false;
    std::vector<SampleRun> runs;
    // Each distinct sample description, as the bytes of its sample entry.
    std::vector<std::vector<uint8_t>> descriptions;
    // What each entry was made from, to find it again without re-encoding it.
    std::vector<std::vector<uint8_t>> descriptionSources;
    int64_t decodeDuration = 0;  // sum over all samples
    int64_t sampleCount = 0;
    // Display times in the decode timeline (decode time + display offset).
    int64_t displayStart = 0;
    int64_t displayEnd = 0;
};

struct TrackRecord {
    MovieRecord* movie = nullptr;
    uint32_t id = 0;
    Fixed width = 0;
    Fixed height = 0;
    int16_t volume = 0;
    std::unique_ptr<MediaRecord> media;
    std::vector<TrackEdit> edits;
};

struct DataHandlerRecord {
    std::string path;
    int fd = -1;
    uint64_t end = 0;          // next byte to write
    uint64_t mdatStart = 0;    // offset of the 'wide' atom, which the mdat header may take over
    OSErr writeError = noErr;  // the first failed write; sticks
    int writeErrno = 0;        // the system's error number of that write (0: none told)
    MovieRecord* movie = nullptr;

    // Appends bytes at the end of the file; remembers and returns a failure.
    OSErr append(const void* data, uint64_t size, uint64_t* offsetOut);
    OSErr writeAt(uint64_t offset, const void* data, uint64_t size);
};

struct MovieRecord {
    TimeScale timeScale = kDefaultMovieTimeScale;
    DataHandlerRecord* storage = nullptr;
    std::vector<std::unique_ptr<TrackRecord>> tracks;
    uint32_t nextTrackId = 1;
    uint32_t creationTime = 0;  // seconds since 1904
};

namespace qt::detail {
void setMoviesError(OSErr code);
int64_t mediaToMovieTime(int64_t mediaTime, TimeScale mediaScale, TimeScale movieScale);
int64_t movieToMediaTime(int64_t movieTime, TimeScale movieScale, TimeScale mediaScale);
int64_t trackDuration(const TrackRecord& track);
// The complete 'moov' atom of the movie.
std::vector<uint8_t> buildMovieAtom(const MovieRecord& movie);
}  // namespace qt::detail
