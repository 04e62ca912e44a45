// The private directory a job runs in (the library writes its movie and log into the
// current directory), and moving files out of it.
#pragma once

#include <string>

class WorkDir {
public:
    WorkDir() = default;
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    // Makes a fresh directory under $TMPDIR (or /tmp) and enters it; false with a reason.
    bool create(std::string& error);
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Leaves the directory in place at the end (it holds something the user still needs).
    void keep() { keep_ = true; }

private:
    std::string path_;
    std::string previous_;
    bool keep_ = false;
};

// Moves from to to, replacing to; falls back to copy and remove across file systems.
bool moveFile(const std::string& from, const std::string& to, std::string& error);
