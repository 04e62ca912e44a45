// The job's output file: made under a unique name beside its final name, renamed into
// place when the movie is complete, removed otherwise.
#include "output/outputFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "toolbox/debugLog.h"

namespace {

// A signal handler may read this at any moment, so it is never seen half written: the
// first byte, written last, makes the string non-empty only when the rest is in place.
char g_partialPath[4096];

void publishPartialPath(const std::string& path) {
    volatile char* out = g_partialPath;
    out[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (size_t i = 1; i < path.size(); ++i) out[i] = path[i];
    out[path.size()] = '\0';
    std::atomic_thread_fence(std::memory_order_release);
    out[0] = path[0];
}

void clearPartialPath() {
    volatile char* out = g_partialPath;
    out[0] = '\0';
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// A regular file is replaced and a symbolic link is replaced itself (its target is never
// written); anything else at the final name is left alone.
bool finalNameTakesAMovie(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;  // no such name yet, or the rename will say why
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
    debugLog("*** The output %s is %s, not a movie file; it is left as it is", path.c_str(), kindOf(st.st_mode));
    return false;
}

std::string randomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        // Only the name's uniqueness rests on it, and O_EXCL guards that anyway.
        const unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761u ^ static_cast<unsigned long>(clock());
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
    }
    std::string s;
    for (unsigned char b : bytes) s += kLetters[b % (sizeof kLetters - 1)];
    return s;
}

}  // namespace

const char* partialOutputPath() { return g_partialPath; }

OutputFile::OutputFile(std::string finalPath) : final_(std::move(finalPath)) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create() {
    const size_t slash = final_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : final_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        debugLog("*** The output %s names a directory, not a movie file", final_.c_str());
        return false;
    }
    if (!finalNameTakesAMovie(final_)) return false;

    int fd = -1;
    std::string name;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = dir + "." + base + "." + randomSuffix();
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        debugLog("*** The output movie cannot be created beside %s: %s", final_.c_str(), std::strerror(err));
        debugLog("*** Error in fopen_s: %i", err);
        return false;
    }
    close(fd);
    if (name.size() >= sizeof g_partialPath) {
        // The system takes no longer path than this either, so this is a safeguard only.
        unlink(name.c_str());
        debugLog("*** The output path %s is too long", final_.c_str());
        return false;
    }
    temp_ = name;
    made_ = true;
    publishPartialPath(temp_);
    debugLog("The movie is written into %s and becomes %s when complete", temp_.c_str(), final_.c_str());
    return true;
}

bool OutputFile::commit() {
    if (!made_) return false;
    // The movie's bytes reach the disk before its name does, so that a crash after the
    // rename cannot leave an empty or half file under the final name.
    if (const int fd = open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
        fsync(fd);
        close(fd);
    }
    if (!finalNameTakesAMovie(final_)) {
        discard();
        return false;
    }
    if (rename(temp_.c_str(), final_.c_str()) != 0) {
        debugLog("*** The movie cannot be renamed to %s: %s", final_.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    made_ = false;
    clearPartialPath();
    return true;
}

void OutputFile::discard() {
    if (!made_) return;
    clearPartialPath();
    unlink(temp_.c_str());
    made_ = false;
}
