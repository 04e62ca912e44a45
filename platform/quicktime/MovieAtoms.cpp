// The 'moov' atom of a movie, by the QuickTime File Format: movie header, and per track
// its header, edit list and media with the sample tables.
#include <algorithm>
#include <limits>

#include "platform/quicktime/AtomWriter.h"
#include "platform/quicktime/MovieRecords.h"

namespace qt::detail {
namespace {

// Pins a 64-bit time to the 32-bit field instead of letting it wrap: -5 becomes 0, and 0x100000005
// becomes 0xFFFFFFFF.
uint32_t clamp32(int64_t v) {
    return uint32_t(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
}

void writeTrackHeader(AtomWriter& w, const MovieRecord& movie, const TrackRecord& track) {
    const size_t tkhd = w.openFull(fourCC("tkhd"), 0, 0xF);  // enabled, in movie, preview, poster
    w.u32(movie.creationTime);
    w.u32(movie.creationTime);
    w.u32(track.id);
    w.u32(0);
    w.u32(clamp32(trackDuration(track)));
    w.zeros(8);
    w.u16(0);  // layer
    w.u16(0);  // alternate group
    w.u16(uint16_t(track.volume));
    w.u16(0);
    w.identityMatrix();
    w.u32(uint32_t(track.width));
    w.u32(uint32_t(track.height));
    w.close(tkhd);
}

// A track without edits gets no 'edts' atom at all. The media is dereferenced unchecked, which
// holds because buildMovieAtom skips tracks that have none.
void writeEditList(AtomWriter& w, const TrackRecord& track) {
    if (track.edits.empty()) return;
    const MediaRecord& media = *track.media;
    const size_t edts = w.open(fourCC("edts"));
    const size_t elst = w.openFull(fourCC("elst"), 0, 0);
    w.u32(uint32_t(track.edits.size()));
    for (const TrackEdit& e : track.edits) {
        // One entry mixes two time scales: the duration is in movie units, the media time after it
        // in units of the media's own scale.
        w.u32(clamp32(e.duration));
        // Edits name display times; the file's media time counts from the first decode.
        w.u32(e.mediaTime < 0 ? 0xFFFFFFFFu : clamp32(e.mediaTime + media.displayStart));
        w.u32(uint32_t(e.rate));
    }
    w.close(elst);
    w.close(edts);
}

// Used twice per track: as 'mhlr' it names the kind of media, as 'dhlr' the way its data is
// reached.
void writeHandler(AtomWriter& w, OSType componentType, OSType subtype, const char* name) {
    const size_t hdlr = w.openFull(fourCC("hdlr"), 0, 0);
    w.type(componentType);
    w.type(subtype);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.pascal(name, 0);
    w.close(hdlr);
}

// Derives every table from the same list of runs, in file order. The counts of the runs must add
// up to media.sampleCount, since 'stsz' announces sampleCount entries but writes one per sample of
// each run.
void writeSampleTable(AtomWriter& w, const MediaRecord& media) {
    const auto& runs = media.runs;
    const size_t stbl = w.open(fourCC("stbl"));

    const size_t stsd = w.openFull(fourCC("stsd"), 0, 0);
    w.u32(uint32_t(media.descriptions.size()));
    // Each description is already a complete sample entry, so it is copied as it stands. Their
    // order matters: descriptionIndex in the runs counts from 1 in this list.
    for (const auto& d : media.descriptions) w.raw(d.data(), d.size());
    w.close(stsd);

    // Time to sample: runs of equal decode durations.
    std::vector<std::pair<uint32_t, int64_t>> stts;
    // Neighbouring runs of equal duration merge: runs of 3 and 2 samples lasting 100, then 1
    // sample lasting 50, give the entries (5, 100) and (1, 50). Only neighbours may merge, as the
    // table is read in sample order.
    for (const SampleRun& r : runs) {
        if (!stts.empty() && stts.back().second == r.decodeDuration)
            stts.back().first += r.count;
        else
            stts.emplace_back(r.count, r.decodeDuration);
    }
    const size_t sttsAt = w.openFull(fourCC("stts"), 0, 0);
    w.u32(uint32_t(stts.size()));
    for (const auto& [count, duration] : stts) {
        w.u32(count);
        w.u32(clamp32(duration));
    }
    w.close(sttsAt);

    // Without a 'ctts' atom every sample is displayed at its decode time, so the table is needed
    // only when some offset is not zero.
    const bool hasOffsets =
        std::any_of(runs.begin(), runs.end(), [](const SampleRun& r) { return r.displayOffset != 0; });
    if (hasOffsets) {
        const bool negative =
            std::any_of(runs.begin(), runs.end(), [](const SampleRun& r) { return r.displayOffset < 0; });
        std::vector<std::pair<uint32_t, int64_t>> ctts;
        for (const SampleRun& r : runs) {
            if (!ctts.empty() && ctts.back().second == r.displayOffset)
                ctts.back().first += r.count;
            else
                ctts.emplace_back(r.count, r.displayOffset);
        }
        // Version 0 offsets are read as unsigned; a single negative offset therefore switches the
        // whole table to version 1, where they are signed.
        const size_t at = w.openFull(fourCC("ctts"), negative ? 1 : 0, 0);
        w.u32(uint32_t(ctts.size()));
        for (const auto& [count, offset] : ctts) {
            w.u32(count);
            // Clamped as a signed value first, then stored as its bit pattern: -100 is written as
            // 0xFFFFFF9C. Positive offsets stop at INT32_MAX, so they read the same in both
            // versions.
            w.u32(uint32_t(int32_t(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX))));
        }
        w.close(at);
    }

    // A missing 'stss' means that every sample is a sync sample, so the table appears as soon as
    // one run is not. If no run is sync, an empty table is written, which says that there are
    // none.
    if (std::any_of(runs.begin(), runs.end(), [](const SampleRun& r) { return !r.sync; })) {
        std::vector<uint32_t> sync;
        // Sample numbers start at 1 and advance over non-sync runs too: a sync run of 1, a
        // non-sync run of 2 and a sync run of 1 list samples 1 and 4.
        uint32_t sample = 1;
        for (const SampleRun& r : runs) {
            if (r.sync)
                for (uint32_t i = 0; i < r.count; ++i) sync.push_back(sample + i);
            sample += r.count;
        }
        const size_t stss = w.openFull(fourCC("stss"), 0, 0);
        w.u32(uint32_t(sync.size()));
        for (uint32_t s : sync) w.u32(s);
        w.close(stss);
    }

    // Every run is one chunk.
    struct StscEntry {
        uint32_t firstChunk, samplesPerChunk, descriptionIndex;
    };
    std::vector<StscEntry> stsc;
    // An entry holds for all chunks up to the next entry's firstChunk, so a run adds one only when
    // its sample count or description changes. Runs of 4, 4 and 2 samples with the same
    // description give (1, 4) and (3, 2).
    for (size_t i = 0; i < runs.size(); ++i) {
        if (stsc.empty() || stsc.back().samplesPerChunk != runs[i].count ||
            stsc.back().descriptionIndex != runs[i].descriptionIndex)
            stsc.push_back({uint32_t(i + 1), runs[i].count, runs[i].descriptionIndex});
    }
    const size_t stscAt = w.openFull(fourCC("stsc"), 0, 0);
    w.u32(uint32_t(stsc.size()));
    for (const StscEntry& e : stsc) {
        w.u32(e.firstChunk);
        w.u32(e.samplesPerChunk);
        w.u32(e.descriptionIndex);
    }
    w.close(stscAt);

    // The lambda reads runs[0] only when there is a run to compare. With no runs all_of is true,
    // which is why the branch below also tests for an empty list before using runs[0].
    const bool constantSize =
        std::all_of(runs.begin(), runs.end(), [&](const SampleRun& r) { return r.size == runs[0].size; });
    const size_t stsz = w.openFull(fourCC("stsz"), 0, 0);
    if (constantSize && !runs.empty()) {
        w.u32(runs[0].size);
        w.u32(uint32_t(media.sampleCount));
    } else {
        // A common size of 0 tells the reader that a list with one size per sample follows.
        w.u32(0);
        w.u32(uint32_t(media.sampleCount));
        for (const SampleRun& r : runs)
            for (uint32_t i = 0; i < r.count; ++i) w.u32(r.size);
    }
    w.close(stsz);

    // One chunk starting beyond 0xFFFFFFFF turns the whole table into 'co64', because a table
    // cannot mix entry widths. The offsets count from the start of the file, not from the start of
    // 'mdat'.
    const bool wide =
        std::any_of(runs.begin(), runs.end(), [](const SampleRun& r) { return r.offset > 0xFFFFFFFFu; });
    const size_t stco = w.openFull(wide ? fourCC("co64") : fourCC("stco"), 0, 0);
    w.u32(uint32_t(runs.size()));
    for (const SampleRun& r : runs) {
        if (wide)
            w.u64(r.offset);
        else
            w.u32(uint32_t(r.offset));
    }
    w.close(stco);

    w.close(stbl);
}

void writeMedia(AtomWriter& w, const MovieRecord& movie, const MediaRecord& media) {
    // Every type other than video takes the sound branch, for the handler name as well as for the
    // media header.
    const bool video = media.type == VideoMediaType;
    const size_t mdia = w.open(fourCC("mdia"));

    const size_t mdhd = w.openFull(fourCC("mdhd"), 0, 0);
    w.u32(movie.creationTime);
    w.u32(movie.creationTime);
    w.u32(uint32_t(media.timeScale));
    // In units of the media's time scale written just before, unlike the durations in the track
    // and movie headers, which are in movie units.
    w.u32(clamp32(media.decodeDuration));
    w.u16(0);  // language
    w.u16(0);  // quality
    w.close(mdhd);

    writeHandler(w, fourCC("mhlr"), media.type, video ? "Video Media Handler" : "Sound Media Handler");

    const size_t minf = w.open(fourCC("minf"));
    if (video) {
        const size_t vmhd = w.openFull(fourCC("vmhd"), 0, 1);
        w.u16(0x40);  // dither copy
        w.u16(0x8000);
        w.u16(0x8000);
        w.u16(0x8000);
        w.close(vmhd);
    } else {
        const size_t smhd = w.openFull(fourCC("smhd"), 0, 0);
        w.u16(0);  // balance
        w.u16(0);
        w.close(smhd);
    }
    writeHandler(w, fourCC("dhlr"), fourCC("alis"), "Alias Data Handler");
    const size_t dinf = w.open(fourCC("dinf"));
    const size_t dref = w.openFull(fourCC("dref"), 0, 0);
    w.u32(1);
    const size_t alis = w.openFull(fourCC("alis"), 0, 1);  // the data is in this file
    w.close(alis);
    w.close(dref);
    w.close(dinf);
    writeSampleTable(w, media);
    w.close(minf);

    w.close(mdia);
}
}  // namespace

// Only reads the movie, so it can run again after more samples have been added. Atoms must be
// closed in the reverse order of their opening, as the nesting in the file follows from it.
std::vector<uint8_t> buildMovieAtom(const MovieRecord& movie) {
    AtomWriter w;
    const size_t moov = w.open(fourCC("moov"));

    int64_t duration = 0;
    // The movie lasts as long as its longest track; without tracks the duration stays 0.
    for (const auto& t : movie.tracks) duration = std::max(duration, trackDuration(*t));

    const size_t mvhd = w.openFull(fourCC("mvhd"), 0, 0);
    w.u32(movie.creationTime);
    w.u32(movie.creationTime);
    w.u32(uint32_t(movie.timeScale));
    w.u32(clamp32(duration));
    w.u32(fixed1);  // preferred rate
    w.u16(0x100);   // preferred volume
    w.zeros(10);
    w.identityMatrix();
    w.zeros(6 * 4);  // preview, poster, selection and current times
    w.u32(movie.nextTrackId);
    w.close(mvhd);

    for (const auto& t : movie.tracks) {
        // A track without samples has nothing to describe or play; readers reject a
        // sample table without a sample description, so it is left out.
        if (!t->media || t->media->sampleCount == 0) continue;
        const size_t trak = w.open(fourCC("trak"));
        writeTrackHeader(w, movie, *t);
        writeEditList(w, *t);
        writeMedia(w, movie, *t->media);
        w.close(trak);
    }

    w.close(moov);
    return std::move(w.bytes());
}
}  // namespace qt::detail
