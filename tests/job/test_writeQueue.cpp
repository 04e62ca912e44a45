// The job's frame writes: done one after the other in the order handed over, their
// lines given when taken, oldest first; nothing done behind a failed or throwing write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "job/writeQueue.h"
#include "tests/support/debugLogTest.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {
class WriteQueueTest : public DebugLogTest {};
}  // namespace

TEST_F(WriteQueueTest, WritesRunInOrderAndTheirLinesComeWhenTaken) {
    WriteQueue writes;
    std::vector<int> order;
    for (int i = 1; i <= 3; ++i) {
        writes.push([i, &order] {
            std::this_thread::sleep_for(std::chrono::milliseconds(4 - i));  // later ones quicker
            order.push_back(i);
            debugLog("write %d", i);
            return 0;
        });
    }
    EXPECT_EQ(writes.outstanding(), 3);
    debugLog("job line");
    EXPECT_EQ(writes.takeOldest(), 0);
    debugLog("between");
    EXPECT_EQ(writes.takeOldest(), 0);
    EXPECT_EQ(writes.takeOldest(), 0);
    EXPECT_EQ(writes.outstanding(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(debugLines(),
              (std::vector<std::string>{"job line", "write 1", "between", "write 2", "write 3"}));
}

TEST_F(WriteQueueTest, NothingIsDoneBehindAFailedWrite) {
    for (bool throws : {false, true}) {
        WriteQueue writes;
        std::atomic<int> done{0};
        writes.push([&done] { return ++done, 0; });
        writes.push([&done, throws]() -> int {
            ++done;
            debugLog("failing");
            if (throws) throw std::runtime_error("no memory");
            return -2;
        });
        writes.push([&done] {
            debugLog("never");
            return ++done, 0;
        });
        EXPECT_EQ(writes.takeOldest(), 0);
        if (throws)
            EXPECT_THROW(writes.takeOldest(), std::runtime_error);
        else
            EXPECT_EQ(writes.takeOldest(), -2);
        EXPECT_EQ(writes.takeOldest(), WriteQueue::kNotDone);
        writes.push([&done] { return ++done, 0; });
        EXPECT_EQ(writes.takeOldest(), WriteQueue::kNotDone);
        EXPECT_EQ(done, 2);
    }
    EXPECT_EQ(debugLines(), (std::vector<std::string>{"failing", "failing"}));
}

TEST_F(WriteQueueTest, GoingAwayWaitsForTheWriteUnderWayOnly) {
    std::atomic<int> done{0};
    {
        WriteQueue writes;
        std::promise<void> begun;
        writes.push([&done, &begun] {
            begun.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return ++done, 0;
        });
        begun.get_future().wait();  // the first is under way, however busy the machine
        writes.push([&done] { return ++done, 0; });
    }
    EXPECT_GE(done, 1);  // the write under way finishes; the one behind it may not begin
    EXPECT_LE(done, 2);
    EXPECT_TRUE(debugLines().empty());  // lines of writes never taken are dropped
}
