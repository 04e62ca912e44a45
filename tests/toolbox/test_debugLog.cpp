// The debug log and the toolbox error report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/win32/MessageBox.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {
class DebugLog : public testing::Test {
protected:
    void SetUp() override {
        win32::setMessageBoxHook([this](const std::string& text, const std::string& caption) {
            boxes.push_back(caption + "|" + text);
            return IDOK;
        });
    }
    void TearDown() override {
        setDebugSwitch(true);
        closeDebugFile();
        setDebugSwitch(false);
        win32::setMessageBoxHook({});
    }
    ScopedWorkDir dir;
    std::vector<std::string> boxes;
};
}  // namespace

TEST_F(DebugLog, SwitchedOffFormatsAndWritesNothing) {
    setDebugSwitch(false);
    testing::internal::CaptureStdout();
    debugLog("%s", static_cast<const char*>(nullptr) + 1);  // would crash if formatted
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fileExists("debug_KPF_2.txt"));
    EXPECT_EQ(reportQTError(-108, "NewHandle audio"), 1);
    EXPECT_EQ(boxes.size(), 1u);  // the box is shown whatever the switch says
    EXPECT_FALSE(fileExists("debug_KPF_2.txt"));
}

TEST_F(DebugLog, FirstMessageCreatesFileAndGoesToBoth) {
    setDebugSwitch(true);
    testing::internal::CaptureStdout();
    debugLog("-- Started Trevallo --");
    debugLog("second %d", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-- Started Trevallo --\nCreated debug output file: debug_KPF_2.txt\nsecond 2\n");
    EXPECT_EQ(readFile("debug_KPF_2.txt"), "-- Started Trevallo --\nsecond 2\n");
}

TEST_F(DebugLog, LongMessageIsCutAfter1023Characters) {
    setDebugSwitch(true);
    const std::string longText(2000, 'x');
    debugLog("%s", longText.c_str());
    EXPECT_EQ(readFile("debug_KPF_2.txt"), std::string(1023, 'x') + "\n");
}

TEST_F(DebugLog, ClosingThenLoggingMakesTheFileAnew) {
    setDebugSwitch(true);
    debugLog("old");
    closeDebugFile();
    EXPECT_EQ(readFile("debug_KPF_2.txt"), "old\nCLOSING DEBUG FILE\n");
    EXPECT_FALSE(debugFileOpen());
    debugLog("new");
    EXPECT_EQ(readFile("debug_KPF_2.txt"), "new\n");
}

TEST_F(DebugLog, FailedOpenGoesToConsoleAndRetries) {
    std::filesystem::create_directory("debug_KPF_2.txt");  // a name in use: fopen fails
    setDebugSwitch(true);
    testing::internal::CaptureStdout();
    debugLog("one");
    debugLog("two");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "one\n*** Failure creating debug output file: debug_KPF_2.txt\n"
              "two\n*** Failure creating debug output file: debug_KPF_2.txt\n");
    std::filesystem::remove("debug_KPF_2.txt");
    debugLog("three");
    EXPECT_EQ(readFile("debug_KPF_2.txt"), "three\n");
}

TEST_F(DebugLog, ReportQTErrorLinesAndBox) {
    setDebugSwitch(true);
    EXPECT_EQ(reportQTError(0, "nothing"), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fileExists("debug_KPF_2.txt"));

    EXPECT_EQ(reportQTError(-108, "NewHandle audio"), 1);
    EXPECT_EQ(readFile("debug_KPF_2.txt"),
              "DEBUG: (-108 [ffffff94]) NewHandle audio\n\n*** Abandon Trevallo()...\n\n");
    EXPECT_EQ(boxes, std::vector<std::string>{"QuickTime Error|A QuickTime error has occured.\n ()"});
}

TEST_F(DebugLog, CapturedLinesAreWrittenLaterInOrderByTheOwningThread) {
    setDebugSwitch(true);
    std::vector<std::string> held;
    std::thread worker([&] {
        DebugLogCapture capture;
        debugLog("from the worker %d", 1);
        debugLog("from the worker %d", 2);
        held = capture.take();
    });
    worker.join();
    EXPECT_FALSE(fileExists("debug_KPF_2.txt"));  // nothing written by the worker
    debugLog("first");
    debugLogLines(held);
    EXPECT_EQ(readFile("debug_KPF_2.txt"), "first\nfrom the worker 1\nfrom the worker 2\n");
}

// A worker's box waits for the owning thread, which shows it in its place among the
// lines, also with the log switched off.
TEST_F(DebugLog, CapturedBoxIsShownByTheOwningThread) {
    for (bool logOn : {true, false}) {
        setDebugSwitch(logOn);
        boxes.clear();
        std::vector<std::string> held;
        std::thread worker([&] {
            DebugLogCapture capture;
            reportQTError(-34, "AddMediaSample (audio)");
            held = capture.take();
        });
        worker.join();
        EXPECT_TRUE(boxes.empty()) << "shown by the worker";
        debugLogLines(held);
        EXPECT_EQ(boxes.size(), 1u) << logOn;
    }
    setDebugSwitch(true);
    EXPECT_EQ(readFile("debug_KPF_2.txt"),
              "DEBUG: (-34 [ffffffde]) AddMediaSample (audio)\n\n*** Abandon Trevallo()...\n\n");
}

TEST(MessageBox, WithoutDisplayReturnsAtOnce) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"text \u00e9", u"Caption", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: text \u00e9\n");
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}
