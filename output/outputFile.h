// Where a job's movie is written: a new file under a unique name beside the movie's
// final name, renamed over that name only once the movie is complete, so that the final
// name never holds half a movie and never leads the writer through a link or into a
// device. The temporary file's path is published for a host's signal handler.
#pragma once

#include <string>

class OutputFile {
public:
    explicit OutputFile(std::string finalPath);
    ~OutputFile();  // removes the temporary file unless it was renamed into place
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file (exclusively, never through a link): false, with a "***"
    // line, when the final name holds something other than a regular file or a link, or
    // when no file can be made beside it.
    bool create();
    // The file the writer writes into; valid after create().
    const std::string& writePath() const { return temp_; }
    const std::string& finalPath() const { return final_; }
    // Flushes the movie to the disk and renames it over the final name: false, with a
    // "***" line, when that fails (the temporary file is then removed).
    bool commit();

private:
    void discard();

    std::string final_;
    std::string temp_;
    bool made_ = false;
};

// The temporary file being written now, or "": a buffer that lives as long as the
// process and is only ever seen whole (a signal handler may read it).
const char* partialOutputPath();
