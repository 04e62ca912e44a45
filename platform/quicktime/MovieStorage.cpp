// Movie storage: the output file, its 'ftyp'/'wide'/'mdat' layout, samples appended as
// they come, and the movie atom that completes it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/quicktime/AtomWriter.h"
#include "platform/quicktime/MovieRecords.h"
#include "platform/quicktime/QTML.h"

namespace {
using qt::detail::AtomWriter;

// An 8-byte atom header and the three 4-byte fields that CreateMovieStorage writes. mdatStart is
// set from this, so another field there must be counted here too, or AddMovieToStorage would patch
// the wrong bytes.
constexpr uint64_t kFtypSize = 20;
// Seconds from 1904-01-01 to 1970-01-01.
constexpr uint32_t kMacEpochOffset = 2082844800u;

OSErr writeErrorCode(int err) { return err == ENOSPC || err == EDQUOT ? dskFulErr : ioErr; }

OSErr openErrorCode(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return permErr;
        case ENOENT:
        case ENOTDIR:
            return dirNFErr;
        case EEXIST:
            return -48;  // dupFNErr
        case ENOSPC:
            return dskFulErr;
        default:
            return ioErr;
    }
}

// Repeats until all bytes are out, since pwrite may take only some of them. The offset is
// explicit, so patching a header does not disturb where samples go next. errnoOut is set only on
// failure.
OSErr writeAll(int fd, uint64_t offset, const uint8_t* p, uint64_t size, int* errnoOut) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, off_t(offset));
        if (n < 0) {
            // Nothing was written, so the same bytes are tried again at the same offset.
            if (errno == EINTR) continue;
            *errnoOut = errno;
            return writeErrorCode(errno);
        }
        // No progress and no error: going on could loop forever, so this counts as a full disk.
        if (n == 0) {
            *errnoOut = ENOSPC;
            return dskFulErr;
        }
        p += n;
        offset += uint64_t(n);
        size -= uint64_t(n);
    }
    return noErr;
}
}  // namespace

// Records only the first failure, which later calls then report. It never moves end, so it serves
// for patching headers and for the movie atom. A storage without an open file fails without being
// recorded.
OSErr DataHandlerRecord::writeAt(uint64_t offset, const void* data, uint64_t size) {
    if (fd < 0) return fnOpnErr;
    int systemError = 0;
    const OSErr e = writeAll(fd, offset, static_cast<const uint8_t*>(data), size, &systemError);
    if (e != noErr && writeError == noErr) {
        writeError = e;
        writeErrno = systemError;
    }
    return e;
}

// end advances only after the whole block is written, and offsetOut is set only then. After any
// recorded failure nothing more is written.
OSErr DataHandlerRecord::append(const void* data, uint64_t size, uint64_t* offsetOut) {
    if (writeError != noErr) return writeError;  // the file already lacks data
    const OSErr e = writeAt(end, data, size);
    if (e != noErr) return e;
    if (offsetOut) *offsetOut = end;
    end += size;
    return noErr;
}

OSErr CreateMovieStorage(Handle dataRef, OSType dataRefType, OSType, int16_t, long createMovieFileFlags,
                         DataHandler* outDataHandler, Movie* newMovie) {
    if (!qtMoviesStarted()) return qtmlUninitialized;
    if (outDataHandler == nullptr || newMovie == nullptr) return paramErr;
    *outDataHandler = nullptr;
    *newMovie = nullptr;
    if (dataRef == nullptr || *dataRef == nullptr || dataRefType != AliasDataHandlerSubType) return paramErr;

    // Both records stay owned here until the very end, so each early return frees them. The file
    // descriptor is not covered by that and has to be closed by hand.
    auto dh = std::unique_ptr<DataHandlerRecord>(new (std::nothrow) DataHandlerRecord);
    auto movie = std::unique_ptr<MovieRecord>(new (std::nothrow) MovieRecord);
    if (!dh || !movie) return memFullErr;
    // The handle's bytes are read as a path up to the first zero byte, so they must contain a
    // terminator.
    dh->path = *dataRef;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // Without the delete flag an existing file is left alone: O_EXCL makes open fail with EEXIST.
    flags |= (createMovieFileFlags & createMovieFileDeleteCurFile) ? O_TRUNC : O_EXCL;
    dh->fd = open(dh->path.c_str(), flags, 0666);
    if (dh->fd < 0) return openErrorCode(errno);

    AtomWriter w;
    const size_t ftyp = w.open(fourCC("ftyp"));
    w.type(fourCC("qt  "));
    w.u32(0x20050300);
    w.type(fourCC("qt  "));
    w.close(ftyp);
    // The file now runs: 'ftyp' at 0, 'wide' at 20, the 'mdat' header at 28, samples from 36.
    w.u32(8);
    w.type(fourCC("wide"));  // room for a 64-bit 'mdat' header, should the data pass 4 GiB
    // A placeholder, replaced by AddMovieToStorage once the amount of data is known.
    w.u32(0);
    w.type(fourCC("mdat"));
    if (const OSErr e = dh->append(w.bytes().data(), w.bytes().size(), nullptr); e != noErr) {
        close(dh->fd);
        unlink(dh->path.c_str());
        return e;
    }
    dh->mdatStart = kFtypSize;

    // The two records point at each other without owning each other. CloseMovieStorage and
    // DisposeMovie each clear the other's pointer, so they may come in either order.
    movie->storage = dh.get();
    movie->creationTime = uint32_t(uint64_t(std::time(nullptr)) + kMacEpochOffset);
    dh->movie = movie.get();
    *outDataHandler = dh.release();
    *newMovie = movie.release();
    return noErr;
}

// Patches the 'mdat' size, writes the movie atom behind the samples, cuts the file there and syncs
// it. end stays at the end of the samples, so later samples overwrite this movie atom and another
// call must then write a new one.
OSErr AddMovieToStorage(Movie movie, DataHandler dh) {
    if (!qtMoviesStarted()) return qtmlUninitialized;
    if (movie == nullptr) return invalidMovie;
    if (dh == nullptr || dh->fd < 0 || movie->storage != dh) return paramErr;
    if (dh->writeError != noErr) return dh->writeError;

    const uint64_t mdatEnd = dh->end;
    // With 1000 bytes of samples end is 1036, giving 1036 - 20 - 8 = 1008: the samples and their
    // 8-byte header.
    const uint64_t mdatSize = mdatEnd - dh->mdatStart - 8;  // without the 'wide' atom
    AtomWriter header;
    if (mdatSize <= 0xFFFFFFFFu) {
        header.u32(uint32_t(mdatSize));
        header.type(fourCC("mdat"));
        if (OSErr e = dh->writeAt(dh->mdatStart + 8, header.bytes().data(), 8); e != noErr) return e;
    } else {
        // The 'wide' atom and the 'mdat' header become one 16-byte 64-bit header.
        header.u32(1);
        // A 32-bit size of 1 says that the real size follows the type as 64 bits. The header then
        // fills bytes 20 to 35, so the samples still start at 36 and the offsets recorded for them
        // stay valid.
        header.type(fourCC("mdat"));
        header.u64(mdatEnd - dh->mdatStart);
        if (OSErr e = dh->writeAt(dh->mdatStart, header.bytes().data(), 16); e != noErr) return e;
    }

    const std::vector<uint8_t> moov = qt::detail::buildMovieAtom(*movie);
    if (OSErr e = dh->writeAt(mdatEnd, moov.data(), moov.size()); e != noErr) return e;
    // A second call replaces the movie atom of the first.
    if (ftruncate(dh->fd, off_t(mdatEnd + moov.size())) != 0) {
        // ftruncate bypasses writeAt, so its failure is recorded here. No earlier error can be
        // lost, since getting this far means that writeError is still noErr.
        dh->writeErrno = errno;
        dh->writeError = writeErrorCode(errno);
        return dh->writeError;
    }
    // Filesystems that allocate late report a full disk only here; a movie that did not
    // reach the disk is not complete.
    if (fdatasync(dh->fd) != 0 && errno != EINVAL && errno != EROFS) {
        dh->writeErrno = errno;
        dh->writeError = writeErrorCode(errno);
        return dh->writeError;
    }
    return noErr;
}

int GetMovieStorageSystemError(DataHandler dh) {
    return dh == nullptr || dh->writeError == noErr ? 0 : dh->writeErrno;
}

// Does not write the movie atom; AddMovieToStorage must come before. The record is deleted even
// when close fails, so dh is invalid afterwards, while the movie lives on without storage.
OSErr CloseMovieStorage(DataHandler dh) {
    if (dh == nullptr) return paramErr;
    OSErr result = noErr;
    if (dh->fd >= 0 && close(dh->fd) != 0) result = ioErr;
    if (dh->movie != nullptr) dh->movie->storage = nullptr;
    delete dh;
    return result;
}

// Frees the tracks and their media along with the movie. The storage stays open and still has to
// be closed.
void DisposeMovie(Movie movie) {
    if (movie == nullptr) return;
    if (movie->storage != nullptr) movie->storage->movie = nullptr;
    delete movie;
}

TimeScale GetMovieTimeScale(Movie movie) {
    qt::detail::setMoviesError(movie == nullptr ? invalidMovie : noErr);
    return movie == nullptr ? 0 : movie->timeScale;
}

TimeValue GetMovieDuration(Movie movie) {
    if (movie == nullptr) {
        qt::detail::setMoviesError(invalidMovie);
        return 0;
    }
    int64_t d = 0;
    for (const auto& t : movie->tracks) d = std::max(d, qt::detail::trackDuration(*t));
    qt::detail::setMoviesError(noErr);
    return TimeValue(d);
}
