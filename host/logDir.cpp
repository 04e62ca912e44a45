// The log's directory beside the output.
#include "logDir.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryLogName = "debug_KPF_2.txt";

// Plain buffers, so that a signal handler can use them; one log directory per process.
char gDir[PATH_MAX];
// Built from an absolute besideFile, this path stays valid whatever directory the process is in.
char gLog[PATH_MAX];
char gKeep[PATH_MAX];
// Empty when the current directory could not be read; finish() then stays where it is.
char gPrevious[PATH_MAX];

// Text of exactly PATH_MAX bytes is refused too, because the terminating zero needs a byte.
bool copyInto(char (&buffer)[PATH_MAX], const std::string& text) {
    if (text.size() >= sizeof buffer) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

LogDir::~LogDir() {
    std::string ignored;
    finish(ignored);
}

bool LogDir::create(const std::string& besideFile, std::string& error) {
    const fs::path beside(besideFile);
    // For "/out/a.mov" this gives "/out/.a.mov.log.XXXXXX"; mkdtemp overwrites the six X in place
    // with a unique suffix.
    std::string pattern = (beside.parent_path() / ("." + beside.filename().string() + ".log.XXXXXX")).string();
    if (getcwd(gPrevious, sizeof gPrevious) == nullptr) gPrevious[0] = '\0';
    // The length test covers the longer log path as well, so neither copyInto below can fail.
    if (pattern.size() + 1 + std::strlen(kLibraryLogName) >= PATH_MAX || mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a directory for the library's log beside '" + besideFile +
                "': " + std::strerror(errno ? errno : ENAMETOOLONG);
        return false;
    }
    copyInto(gDir, pattern);
    copyInto(gLog, pattern + "/" + kLibraryLogName);
    if (chdir(gDir) != 0) {
        error = "cannot enter '" + pattern + "': " + std::strerror(errno);
        rmdir(gDir);
        // An empty gDir means there is no directory to clean up, so finish() and the signal
        // handler do nothing.
        gDir[0] = '\0';
        return false;
    }
    return true;
}

void LogDir::keepAs(const std::string& path) {
    if (!copyInto(gKeep, path)) gKeep[0] = '\0';
}

bool LogDir::finish(std::string& error) {
    // Makes a repeated call harmless, such as the destructor's after an explicit finish().
    if (gDir[0] == '\0') return true;
    bool ok = true;
    if (gKeep[0] != '\0') {
        if (access(gLog, F_OK) != 0) {
            error = "the library wrote no debug log";
            ok = false;
        } else if (rename(gLog, gKeep) != 0) {
            error = std::string("cannot keep the debug log as '") + gKeep + "': " + std::strerror(errno);
            ok = false;
        }
    }
    // rmdir removes only an empty directory, so a log still there must go first; after a
    // successful rename this finds nothing.
    unlink(gLog);
    rmdir(gDir);
    if (gPrevious[0] != '\0' && chdir(gPrevious) != 0) {
        // The previous directory went away; every path the program still uses is absolute.
    }
    gDir[0] = '\0';
    gKeep[0] = '\0';
    return ok;
}

void LogDir::finishFromSignal() {
    if (gDir[0] == '\0') return;
    // A log that cannot be renamed is deleted, or rmdir would fail.
    if (gKeep[0] == '\0' || rename(gLog, gKeep) != 0) unlink(gLog);
    rmdir(gDir);
}
