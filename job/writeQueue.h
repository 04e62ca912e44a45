// The writes of a job's finished frames, done one after the other on a thread of the
// job while the job's own thread goes on with the next frame. A write can be handed
// over while the one before it is still under way, so the writer never waits for the
// job's thread between frames. What a write logs, and any "QuickTime Error" box it
// raises, is held and written (shown) by the job's thread when it takes the write's
// result, oldest first. A write handed over behind one that failed is never done. With
// one core each write runs in place when it is handed over.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WriteQueue {
public:
    WriteQueue();
    ~WriteQueue();  // waits for the write under way; later ones are not done
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Hands over a write: 0 for success, anything else for failure.
    void push(std::function<int()> write);
    // Writes handed over whose results are not yet taken.
    int outstanding() const { return static_cast<int>(items_.size()); }
    // Waits for the oldest write, writes its lines and returns its result (or passes on
    // its exception). The result of a write not done because an earlier one failed is
    // kNotDone.
    int takeOldest();

    static constexpr int kNotDone = -1000;

private:
    struct Item {
        std::function<int()> write;
        bool done = false;
        int result = 0;
        std::vector<std::string> lines;
        std::exception_ptr error;
    };
    void work();
    void run(Item& item);

    const bool threaded_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Item> items_;  // oldest first; a deque keeps references to items
    size_t next_ = 0;         // the first item not yet begun
    bool failed_ = false;     // a write failed: none after it is done
    bool stop_ = false;
};
