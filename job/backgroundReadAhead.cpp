/*
 * Runs one background read at a time on a worker thread that the first start() creates, and hands
 * its log lines and exception to whoever calls take(). While requested_ is set, the worker uses
 * the background, the frame number, lines_ and error_ without the lock, so start(), take(),
 * discard() and the destructor first wait for it to clear. One condition variable carries both the
 * request and its completion.
 */
#include "job/backgroundReadAhead.h"

#include "job/inputLooping.h"
#include "toolbox/debugLog.h"

BackgroundReadAhead::BackgroundReadAhead(myMovie& background, const KeySettings& settings,
                                         int64_t& bgFrameNumber)
    : background_(background),
      settings_(settings),
      bgFrameNumber_(bgFrameNumber),
      threaded_(std::thread::hardware_concurrency() > 1) {}

BackgroundReadAhead::~BackgroundReadAhead() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wait(lock);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundReadAhead::read() {
    DebugLogCapture capture;
    try {
        readBackgroundFrame(background_, settings_, bgFrameNumber_);
    } catch (...) {
        // An exception leaving the thread's function would end the process, so it is kept for
        // take() to rethrow on the caller's thread.
        error_ = std::current_exception();
    }
    lines_ = capture.take();
}

void BackgroundReadAhead::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stop_; });
        if (stop_ && !requested_) return;
        lock.unlock();
        read();
        lock.lock();
        // Cleared only after the read, under the lock: this is what hands lines_ and error_ over
        // to the waiting thread.
        requested_ = false;
        wake_.notify_all();
    }
}

void BackgroundReadAhead::wait(std::unique_lock<std::mutex>& lock) {
    wake_.wait(lock, [this] { return !requested_; });
}

void BackgroundReadAhead::start() {
    if (!threaded_) return;  // one core: take() reads in place
    std::unique_lock<std::mutex> lock(mutex_);
    wait(lock);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&BackgroundReadAhead::work, this);
        } catch (const std::system_error&) {
            return;  // no thread to be had: take() reads in place
        }
    }
    requested_ = true;
    pending_ = true;
    lock.unlock();
    wake_.notify_all();
}

void BackgroundReadAhead::take() {
    std::vector<std::string> lines;
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wait(lock);
        // Nothing was begun, so the read runs here on the caller's thread and its exceptions pass
        // straight through.
        if (!pending_) {
            lock.unlock();
            readBackgroundFrame(background_, settings_, bgFrameNumber_);
            return;
        }
        pending_ = false;
        lines.swap(lines_);
        std::swap(error, error_);
    }
    // The lines go out before the rethrow, so a failed read still leaves its log.
    debugLogLines(lines);
    if (error) std::rethrow_exception(error);
}

void BackgroundReadAhead::discard() {
    std::unique_lock<std::mutex> lock(mutex_);
    wait(lock);
    pending_ = false;
    lines_.clear();
    error_ = nullptr;
}
