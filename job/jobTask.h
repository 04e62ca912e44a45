// One step of a frame (the read of an input, the write of the finished frame) done on a
// thread of the job while the job's own thread does other work of the frame. What the
// step logs, and any "QuickTime Error" box it raises, is held and written (shown) by the
// job's thread when it takes the result, so the log reads as if the step had happened
// there; a step that is never taken (the job ended first) is dropped with its lines.
// With one core the step runs in place when it is begun.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class JobTask {
public:
    JobTask();
    ~JobTask();  // waits for a step in flight; the thread ends with the job
    JobTask(const JobTask&) = delete;
    JobTask& operator=(const JobTask&) = delete;

    // Begins step; the previous one must have been taken or dropped.
    void start(std::function<int()> step);
    // True while a step is begun and neither taken nor dropped.
    bool pending() const { return pending_; }
    // Waits for the step begun, writes its log lines and returns its result (or
    // passes on its exception).
    int take();
    // Waits for a step in flight and forgets it and its lines.
    void drop();

private:
    void work();
    void runStep();
    void waitIdle(std::unique_lock<std::mutex>& lock);

    const bool threaded_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<int()> step_;
    bool running_ = false;  // a step is asked for or running on the thread
    bool pending_ = false;
    bool stop_ = false;
    int result_ = 0;
    std::vector<std::string> lines_;
    std::exception_ptr error_;
};
