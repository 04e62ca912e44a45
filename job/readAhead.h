// One read of an input done on a thread of the job while the job's own thread does
// other work of the frame. What the read logs is held and written by the job's thread
// when it takes the result, so the log reads as if the read had happened there; a read
// that is never taken (the job ended first) is dropped with its lines. With one core the
// read runs in place when it is begun.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ReadAhead {
public:
    ReadAhead();
    ~ReadAhead();  // waits for a read in flight; the thread ends with the job
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Begins read; the previous one must have been taken or dropped.
    void start(std::function<int()> read);
    // True while a read is begun and neither taken nor dropped.
    bool pending() const { return pending_; }
    // Waits for the read begun, writes its log lines and returns its result (or
    // passes on its exception).
    int take();
    // Waits for a read in flight and forgets it and its lines.
    void drop();

private:
    void work();
    void runRead();
    void waitIdle(std::unique_lock<std::mutex>& lock);

    const bool threaded_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<int()> read_;
    bool running_ = false;  // a read is asked for or running on the thread
    bool pending_ = false;
    bool stop_ = false;
    int result_ = 0;
    std::vector<std::string> lines_;
    std::exception_ptr error_;
};
