// A step of the job on its thread: its result and log lines arrive when the job takes
// them, a dropped step leaves no line, and an exception of the step reaches the taker.
#include <gtest/gtest.h>

#include <stdexcept>

#include "job/jobTask.h"
#include "tests/support/debugLogTest.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {
class JobTaskTest : public DebugLogTest {};
}  // namespace

TEST_F(JobTaskTest, LinesAreWrittenWhenTheReadIsTaken) {
    JobTask ahead;
    ahead.start([] {
        debugLog("read %d", 1);
        return -541478725;
    });
    EXPECT_TRUE(ahead.pending());
    debugLog("before the take");
    EXPECT_EQ(ahead.take(), -541478725);
    EXPECT_FALSE(ahead.pending());
    EXPECT_EQ(debugLines(), (std::vector<std::string>{"before the take", "read 1"}));
}

TEST_F(JobTaskTest, DroppedReadLeavesNoLine) {
    JobTask ahead;
    ahead.start([] {
        debugLog("never taken");
        return 0;
    });
    ahead.drop();
    ahead.start([] { return 7; });
    EXPECT_EQ(ahead.take(), 7);
    debugLog("end");
    EXPECT_EQ(debugLines(), std::vector<std::string>{"end"});
}

TEST_F(JobTaskTest, ExceptionReachesTheTaker) {
    JobTask ahead;
    ahead.start([]() -> int { throw std::runtime_error("bad read"); });
    EXPECT_THROW(ahead.take(), std::runtime_error);
    ahead.start([] { return 3; });
    EXPECT_EQ(ahead.take(), 3);
}
