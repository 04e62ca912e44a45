// The next frame's background read, done on a thread of the job while the current
// frame is overlaid, shown and written. The background's working frame is free from
// the end of keying until the next frame is keyed, and its read depends on nothing that
// happens in between; its log lines are written by the job's thread when the frame is
// used, and dropped with a read that no frame uses (the job ended first).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Vexa_Toolbox.h"

class myMovie;

class BackgroundReadAhead {
public:
    BackgroundReadAhead(myMovie& background, const KeySettings& settings, int64_t& bgFrameNumber);
    ~BackgroundReadAhead();  // waits for a read in flight; the thread ends with the job
    BackgroundReadAhead(const BackgroundReadAhead&) = delete;
    BackgroundReadAhead& operator=(const BackgroundReadAhead&) = delete;

    // Begins the next frame's read.
    void start();
    // This frame's read: the one begun earlier (its lines written now), or one done now.
    void take();
    // Waits for a read in flight and forgets it.
    void discard();

private:
    void read();
    void work();
    void wait(std::unique_lock<std::mutex>& lock);

    myMovie& background_;
    const KeySettings& settings_;
    int64_t& bgFrameNumber_;
    const bool threaded_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;  // a read is asked for or running
    bool pending_ = false;    // a read was begun and not yet taken or discarded
    bool stop_ = false;
    std::vector<std::string> lines_;
    std::exception_ptr error_;
};
