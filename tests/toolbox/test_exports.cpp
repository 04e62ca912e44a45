// The small exports, the records' layout and the entry points' start and stop sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Vexa_Toolbox.h"
#include "platform/quicktime/QTML.h"
#include "platform/win32/MessageBox.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

TEST(SmallExports, AnswerAsDocumented) {
    EXPECT_EQ(fnVexa_Toolbox(), 42);
    EXPECT_EQ(nVexa_Toolbox, 0);
    ::Test();
    const char* first = StringReturnTest();
    EXPECT_STREQ(first, "test videos\\Test Movie.mov");
    EXPECT_EQ(StringReturnTest(), first);
    CVexa_Toolbox a, b;
    EXPECT_EQ(&(a = b), &a);
}

TEST(SmallExports, Test2WritesOneLineAndReturnsFlushResult) {
    testing::internal::CaptureStdout();
    const int32_t result = Test2("abc");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Test2: abc\n");
    EXPECT_EQ(result, 0);
}

// The shared library's dynamic symbol table holds the header's exports and nothing else
// (no implementation symbols of the standard library's templates for the library's own
// classes). The C names are read from the header; the C++ ones are the two it declares.
TEST(SmallExports, DynamicSymbolsAreTheHeadersExportsOnly) {
    std::set<std::string> declared = {"fnVexa_Toolbox()", "CVexa_Toolbox::CVexa_Toolbox()",
                                      "CVexa_Toolbox::operator=(CVexa_Toolbox const&)"};
    const std::string header = readFile(std::string(VEXA_SOURCE_DIR) + "/include/Vexa_Toolbox.h");
    const std::regex exported(R"(VEXA_API\s+(?:extern\s+)?[\w\s\*]*?\b(\w+)\s*(?:\(|;))");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), exported); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    declared.erase("CVexa_Toolbox");  // the class, whose members are listed above
    declared.erase("__attribute__");  // the macro's own definition
    EXPECT_GE(declared.size(), 20u);

    std::set<std::string> defined;
    std::istringstream table(capture("nm -D --defined-only --demangle '" + std::string(VEXA_SHARED_LIBRARY) + "'"));
    for (std::string line; std::getline(table, line);) {
        // "address type name"; the name may hold spaces (a C++ signature).
        const size_t type = line.find(' ');
        if (type == std::string::npos || line.size() < type + 3) continue;
        defined.insert(line.substr(type + 3));
    }
    // Marks the linker puts into every shared library.
    for (const char* mark : {"__bss_start", "_edata", "_end", "_init", "_fini"}) defined.erase(mark);
    EXPECT_EQ(defined, declared);
}

namespace {
// Every test of an entry point runs in its own directory with the message box muted.
class EntryPoint : public testing::Test {
protected:
    void SetUp() override {
        win32::setMessageBoxHook([this](const std::string& text, const std::string& caption) {
            boxes.push_back(caption + "|" + text);
            return IDOK;
        });
    }
    void TearDown() override {
        win32::setMessageBoxHook({});
        closeDebugFile();
        setDebugSwitch(false);
        qt::testing::overrideGestaltResponse(nullptr);
    }
    CompositeJob job() const {
        CompositeJob j{};
        j.fgPath = "missing_fg.mov";
        j.bgPath = "missing_bg.mov";
        j.overlayPath = u"";
        j.debugOn = 1;
        j.frameRateNum = 25;
        j.frameRateDen = 1;
        return j;
    }
    ScopedWorkDir dir;
    KeySettings settings{};
    std::vector<std::string> boxes;
};
}  // namespace

TEST_F(EntryPoint, FailedInitializeQTMLRunsNothingElse) {
    qt::testing::failNextInitializeQTML(-2092);
    const CompositeJob j = job();
    EXPECT_STREQ(Trevallo(&j, &settings), "");
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "DEBUG: (-2092 [fffff7d4]) InitializeQTML"));
    EXPECT_TRUE(hasLine(lines, "*** Abandon Trevallo()..."));
    EXPECT_EQ(lines.back(), "*** InitializeQTML() returned error");
    EXPECT_FALSE(hasLineContaining(lines, "FFmpeg versions"));
    EXPECT_FALSE(hasLineContaining(lines, "About to open"));
    EXPECT_EQ(boxes, std::vector<std::string>{"QuickTime Error|A QuickTime error has occured.\n ()"});
    EXPECT_EQ(qt::testing::qtmlStarts(), 0);
    EXPECT_TRUE(debugFileOpen());  // only a job that got past the start-up closes it
}

TEST_F(EntryPoint, FailedEnterMoviesStopsQTML) {
    qt::testing::failNextEnterMovies(-108);
    const CompositeJob j = job();
    EXPECT_STREQ(Trevallo(&j, &settings), "");
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "DEBUG: (-108 [ffffff94]) EnterMovies"));
    EXPECT_EQ(lines.back(), "*** EnterMovies returned error");
    EXPECT_FALSE(hasLineContaining(lines, "FFmpeg versions"));
    EXPECT_EQ(qt::testing::qtmlStarts(), 0);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(EntryPoint, FailedJobStillStopsToolboxAndClosesLog) {
    const CompositeJob j = job();
    EXPECT_STREQ(Trevallo(&j, &settings), "");
    EXPECT_EQ(qt::testing::qtmlStarts(), 0);
    EXPECT_EQ(qt::testing::movieStarts(), 0);
    EXPECT_FALSE(debugFileOpen());
    const auto lines = debugLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "-- Started Trevallo --");
    EXPECT_TRUE(hasLine(lines, "============ Environment Info ============"));
    EXPECT_TRUE(hasLine(lines, "================== End =================="));
    EXPECT_TRUE(hasLine(lines, "Quick Time version: 1.0.0"));
    EXPECT_TRUE(hasLine(lines, "FFmpeg versions (major.minor.micro):"));
    EXPECT_TRUE(hasLine(lines, "\t libavcodec: 52.72.2"));
    EXPECT_TRUE(hasLine(lines, "\t      build: " + std::to_string(avcodec_version())));
    EXPECT_TRUE(hasLine(lines, "Error return from readVideosFFmpeg()"));
    EXPECT_TRUE(hasLine(lines, "Time spent in Trevallo: 0 seconds") ||
                hasLine(lines, "Time spent in Trevallo: 1 seconds"));
    EXPECT_EQ(lines[lines.size() - 2], "Bye-Bye from Trevallo().");
    EXPECT_EQ(lines.back(), "CLOSING DEBUG FILE");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EntryPoint, DirectoriesAreRealOrReportTheirError) {
    const CompositeJob j = job();
    Trevallo(&j, &settings);
    const auto lines = debugLines();
    for (const char* name : {"Application", "Component", "Extension", "System"}) {
        const std::string ok = std::string("QT ") + name + " Directory: /";
        const std::string err = std::string("***Error calling GetQT") + name + "Directory: ";
        EXPECT_TRUE(hasLineContaining(lines, ok) || hasLineContaining(lines, err)) << name;
    }
}

TEST_F(EntryPoint, VersionLineTakesBits16To27) {
    const long response = 0xF7661234;  // top 4 and low 16 bits are ignored
    qt::testing::overrideGestaltResponse(&response);
    const CompositeJob j = job();
    Trevallo(&j, &settings);
    EXPECT_TRUE(hasLine(debugLines(), "Quick Time version: 7.6.6"));
}

TEST_F(EntryPoint, SwitchedOffWritesNothing) {
    CompositeJob j = job();
    j.debugOn = 0;
    testing::internal::CaptureStdout();
    EXPECT_STREQ(Trevallo(&j, &settings), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fileExists("debug_KPF_2.txt"));
}

TEST_F(EntryPoint, NullRecordsFailWithoutCrash) {
    const CompositeJob j = job();
    setDebugSwitch(true);
    EXPECT_STREQ(Trevallo(nullptr, &settings), "");
    EXPECT_STREQ(Trevallo(&j, nullptr), "");
    FirstFrameInfo info{};
    EXPECT_EQ(getFirstFrame(nullptr, 0, 0, &info, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(getFirstFrame("x.mov", 0, 0, nullptr, 0, 0, 0, 1), nullptr);
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "*** Trevallo() called with a null CompositeJob record"));
    EXPECT_TRUE(hasLine(lines, "*** Trevallo() called with a null KeySettings record"));
    EXPECT_TRUE(hasLine(lines, "*** getFirstFrame() called with a null path"));
    EXPECT_EQ(qt::testing::qtmlStarts(), 0);
}

TEST_F(EntryPoint, GetFirstFrameLogsItsArgumentsAndLeavesLogOpen) {
    FirstFrameInfo info{};
    getFirstFrame("nothing_here.mov", 400, 300, &info, 0, 0, 0, 1);
    const auto lines = debugLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "getFirstFrame URL:    nothing_here.mov");
    EXPECT_EQ(lines[1], "              width:  400");
    EXPECT_EQ(lines[2], "              height: 300");
    EXPECT_TRUE(hasLine(lines, "FFmpeg versions (major.minor.micro):"));
    EXPECT_TRUE(debugFileOpen());
    EXPECT_EQ(qt::testing::qtmlStarts(), 0);
}
