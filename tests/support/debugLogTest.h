// A test with the debug log on, written in a fresh working directory, and switched off
// and closed again at its end.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

namespace vexatest {

class DebugLogTest : public testing::Test {
protected:
    void SetUp() override { setDebugSwitch(true); }
    void TearDown() override {
        closeDebugFile();
        setDebugSwitch(false);
    }
    ScopedWorkDir dir;
};

}  // namespace vexatest
