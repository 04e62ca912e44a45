#include "job/readAhead.h"

#include <system_error>

#include "toolbox/debugLog.h"

ReadAhead::ReadAhead() : threaded_(std::thread::hardware_concurrency() > 1) {}

ReadAhead::~ReadAhead() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitIdle(lock);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ReadAhead::runRead() {
    DebugLogCapture capture;
    try {
        result_ = read_();
    } catch (...) {
        error_ = std::current_exception();
    }
    lines_ = capture.take();
    read_ = nullptr;
}

void ReadAhead::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return running_ || stop_; });
        if (!running_) return;
        lock.unlock();
        runRead();
        lock.lock();
        running_ = false;
        wake_.notify_all();
    }
}

void ReadAhead::waitIdle(std::unique_lock<std::mutex>& lock) {
    wake_.wait(lock, [this] { return !running_; });
}

void ReadAhead::start(std::function<int()> read) {
    std::unique_lock<std::mutex> lock(mutex_);
    waitIdle(lock);
    read_ = std::move(read);
    pending_ = true;
    if (threaded_ && !thread_.joinable()) {
        try {
            thread_ = std::thread(&ReadAhead::work, this);
        } catch (const std::system_error&) {
            // No thread to be had: read in place.
        }
    }
    if (!thread_.joinable()) {
        lock.unlock();
        runRead();
        return;
    }
    running_ = true;
    lock.unlock();
    wake_.notify_all();
}

int ReadAhead::take() {
    std::vector<std::string> lines;
    std::exception_ptr error;
    int result;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitIdle(lock);
        pending_ = false;
        lines.swap(lines_);
        std::swap(error, error_);
        result = result_;
    }
    debugLogLines(lines);
    if (error) std::rethrow_exception(error);
    return result;
}

void ReadAhead::drop() {
    std::unique_lock<std::mutex> lock(mutex_);
    waitIdle(lock);
    pending_ = false;
    lines_.clear();
    error_ = nullptr;
}
