// The private job directory and moving its results out.
#include "workDir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// Gives a job a fresh directory as its current directory, and moves files between paths, also
// across file systems. create records the old directory first and sets path_ as soon as the new
// one exists, so the destructor also clears up when entering it failed. The destructor steps back
// to the old directory before it deletes the new one, and does nothing while path_ is empty.
WorkDir::~WorkDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::current_path(previous_, ec);
    if (!keep_) fs::remove_all(path_, ec);
}

bool WorkDir::create(std::string& error) {
    std::error_code ec;
    previous_ = fs::current_path(ec).string();
    if (ec) {
        error = "cannot read the current directory: " + ec.message();
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vexa-composite.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a working directory " + pattern + ": " + std::strerror(errno);
        return false;
    }
    path_ = pattern;
    fs::current_path(path_, ec);
    if (ec) {
        error = "cannot enter " + path_ + ": " + ec.message();
        return false;
    }
    return true;
}

bool moveFile(const std::string& from, const std::string& to, std::string& error) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) {
        error = ec.message();
        return false;
    }
    // Across file systems: copy next to the target first, so that a failed copy never
    // leaves a half-written file under the target's name.
    const std::string partial = to + ".partial";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        error = ec.message();
        std::error_code ignored;
        fs::remove(partial, ignored);
        return false;
    }
    // The target is already complete, so a source that cannot be removed still counts as a
    // successful move.
    fs::remove(from, ec);
    return true;
}
