// The job's progress on standard error: frames done of the total, percent, frames per
// second and the time left. On a terminal one line is redrawn in place a few times a
// second; elsewhere (a pipe, a log file) a plain line is printed every few seconds.
#pragma once

#include <chrono>
#include <cstdint>

class ProgressLine {
public:
    explicit ProgressLine(bool terminal);
    // The library's progress callback: context is a ProgressLine.
    static void report(void* context, int64_t framesWritten, int64_t framesTotal, int32_t finished);
    // Ends a redrawn line before other messages follow it.
    void close();

private:
    void show(int64_t frames, int64_t total, bool last);

    bool terminal_;
    bool open_ = false;  // a redrawn line is on the screen without its line break
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point shown_;
};
