// vexa-composite's command line without running a job: help, defaults, bad arguments,
// unreadable inputs and outputs, each with its exit status and a one-line error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/host/hostRunner.h"
#include "tests/support/testSupport.h"

using namespace hosttest;
using namespace vexatest;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The error is one line naming the program, then at most the pointer to --help.
void expectOneLineError(const HostRun& r, const std::string& mention) {
    const auto errLines = lines(r.err);
    ASSERT_FALSE(errLines.empty());
    EXPECT_EQ(errLines[0].rfind("vexa-composite: ", 0), 0u) << r.err;
    EXPECT_NE(errLines[0].find(mention), std::string::npos) << r.err;
    EXPECT_LE(errLines.size(), 2u) << r.err;
    if (errLines.size() == 2) {
        EXPECT_EQ(errLines[1], "Try 'vexa-composite --help'.");
    }
}

class HostCommandLine : public testing::Test {
protected:
    ScopedWorkDir dir;
};

const char* const kEveryOption[] = {
    "--simple",      "--blue",          "--size",        "--fps",       "--analysis-interval",
    "--key-level",   "--clear-level",   "--dark",        "--tolerance", "--alpha-bias",
    "--spill",       "--fg-brightness", "--fg-contrast", "--fg-color",  "--bg-brightness",
    "--bg-contrast", "--bg-color",      "--matte",       "--fine",      "--color-only",
    "--crop",        "--fg-scale",      "--fg-shift",    "--bg-scale",  "--bg-shift",
    "--panel-color", "--preview",       "--first-frame", "--still",     "--debug",
    "--output",      "--help",
};

TEST_F(HostCommandLine, HelpListsEveryOptionWithMeaningUnitAndDefault) {
    for (const char* flag : {"--help", "-h"}) {
        const HostRun r = runHost(flag);
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_NE(r.out.find("Usage: vexa-composite [options] FOREGROUND BACKGROUND [OVERLAY]"),
                  std::string::npos);
        const auto helpLines = lines(r.out);
        for (const char* option : kEveryOption) {
            // The option's own line, then its meaning, then [field; unit; default].
            size_t i = 0;
            const auto isOptionLine = [&](const std::string& l) {
                return l.rfind(std::string("      ") + option, 0) == 0 ||
                       l.find(std::string(", ") + option) != std::string::npos;
            };
            while (i < helpLines.size() && !isOptionLine(helpLines[i])) ++i;
            ASSERT_LT(i + 2, helpLines.size()) << option << " is not in --help";
            EXPECT_FALSE(helpLines[i + 1].empty()) << option;
            EXPECT_NE(helpLines[i + 2].find("unit: "), std::string::npos) << option;
            EXPECT_NE(helpLines[i + 2].find("default: "), std::string::npos) << option;
        }
        EXPECT_NE(r.out.find("-o, --output FILE"), std::string::npos);
        EXPECT_NE(r.out.find("130"), std::string::npos);  // the exit statuses are listed
    }
}

// The defaults that --help states for the key parameters: the neutral 100s, no crop or
// placement, and the chosen key levels.
TEST_F(HostCommandLine, HelpStatesTheDefaults) {
    const HostRun r = runHost("--help");
    struct Row {
        const char* field;
        const char* value;
    } const rows[] = {
        {"KeySettings.analysisInterval", "10"},
        {"KeySettings.keyColorLevel", "100"},
        {"KeySettings.screenClearLevel", "20"},
        {"KeySettings.darkThreshold", "15"},
        {"KeySettings.keyTolerance", "100"},
        {"KeySettings.alphaBias", "100"},
        {"KeySettings.spillLevel", "25"},
        {"KeySettings.fgBrightness", "100"},
        {"KeySettings.fgContrast", "100"},
        {"KeySettings.fgColorShift", "100"},
        {"KeySettings.bgBrightness", "100"},
        {"KeySettings.bgContrast", "100"},
        {"KeySettings.bgColorShift", "100"},
        {"cropRight", "0,0,0,0"},
        {"KeySettings.fgScale", "0"},
        {"fgShiftY", "0,0"},
        {"KeySettings.bgScale", "0"},
        {"bgShiftY", "0,0"},
        {"panelHeight", "0x0"},
        {"CompositeJob.panelColor", "0xFF000000"},
        {"(host)", "composite.mov"},
    };
    for (const Row& row : rows) {
        bool found = false;
        for (const std::string& l : lines(r.out))
            if (l.find(row.field) != std::string::npos &&
                l.find(std::string("; default: ") + row.value + "]") != std::string::npos)
                found = true;
        EXPECT_TRUE(found) << row.field << " default " << row.value;
    }
}

TEST_F(HostCommandLine, BadArgumentsExitWithStatus2AndSayWhy) {
    makeSolid("fg.png", 16, 16, 1, "green");
    struct Case {
        const char* args;
        const char* mention;
    } const cases[] = {
        {"", "FOREGROUND and BACKGROUND"},
        {"fg.png", "FOREGROUND and BACKGROUND"},
        {"fg.png fg.png fg.png extra.mov", "too many files: 'extra.mov'"},
        {"--bogus fg.png fg.png", "unknown option '--bogus'"},
        {"-x fg.png fg.png", "unknown option '-x'"},
        {"--spill abc fg.png fg.png", "'--spill': 'abc' is not a whole number"},
        {"--spill 99999999999 fg.png fg.png", "'--spill': '99999999999' is outside"},
        {"fg.png fg.png --spill", "'--spill' needs a value N"},
        {"fg.png fg.png -o", "'--output' needs a value FILE"},
        {"--simple=1 fg.png fg.png", "'--simple' takes no value"},
        {"--crop 1,2,3 fg.png fg.png", "needs 4 numbers"},
        {"--crop 0,0,0,101 fg.png fg.png", "'101' is outside 0 ... 100"},
        {"--size 100x0 fg.png fg.png", "give both sides"},
        {"--size 4x4 fg.png fg.png", "too small"},
        {"--size big fg.png fg.png", "'--size'"},
        {"--fps 0/1 fg.png fg.png", "'--fps': '0' is outside"},
        {"--fps 25/0 fg.png fg.png", "'--fps': '0' is outside"},
        {"--fg-shift 10 fg.png fg.png", "needs 2 numbers"},
        {"--panel-color 0xZZ000000 fg.png fg.png", "not a colour"},
        {"--analysis-interval 0 fg.png fg.png", "'--analysis-interval': '0' is outside 1"},
        {"--first-frame fg.png", "the FOREGROUND file is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const HostRun r = runHost(c.args);
        EXPECT_EQ(r.status, 2);
        expectOneLineError(r, c.mention);
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(fileExists("composite.mov"));
}

TEST_F(HostCommandLine, UnreadableInputsAreNamedAndExitWith2) {
    makeSolid("fg.png", 16, 16, 1, "green");
    std::filesystem::create_directory("folder");
    { std::ofstream("text.mov") << "this is no movie\n"; }
    struct Case {
        const char* args;
        const char* mention;
    } const cases[] = {
        {"missing_fg.mov fg.png", "cannot read the foreground 'missing_fg.mov': No such file or directory"},
        {"fg.png missing_bg.mov", "cannot read the background 'missing_bg.mov': No such file or directory"},
        {"fg.png fg.png missing_ov.mov",
         "cannot read the overlay 'missing_ov.mov': No such file or directory"},
        {"folder fg.png", "cannot read the foreground 'folder': it is a directory"},
        {"--first-frame f.png missing_fg.mov", "cannot read the foreground 'missing_fg.mov'"},
        {"--still s.png fg.png missing_bg.mov", "cannot read the background 'missing_bg.mov'"},
        {"text.mov fg.png", "cannot decode the foreground"},
        {"fg.png fg.png -o no_such_dir/out.mov", "cannot write the output"},
        {"fg.png fg.png -o folder", "cannot write the output 'folder': it is a directory"},
        {"--first-frame no_such_dir/f.png fg.png", "cannot write the first frame"},
        {"fg.png text.mov -o ./text.mov", "is the background; choose another name"},
        {"--first-frame fg.png fg.png", "is the foreground; choose another name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const HostRun r = runHost(c.args);
        EXPECT_EQ(r.status, 2);
        expectOneLineError(r, c.mention);
    }
    EXPECT_FALSE(fileExists("composite.mov"));
}

TEST_F(HostCommandLine, UnreadableFileIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    makeSolid("fg.png", 16, 16, 1, "green");
    std::filesystem::copy_file("fg.png", "locked.png");
    std::filesystem::permissions("locked.png", std::filesystem::perms::none);
    const HostRun r = runHost("fg.png locked.png");
    EXPECT_EQ(r.status, 2);
    expectOneLineError(r, "cannot read the background 'locked.png': Permission denied");
}

// A job that fails in the library (here: its foreground cannot be decoded at all) leaves
// no output, and the program points to --debug and the log's place.
TEST_F(HostCommandLine, NoWorkFilesAreLeftInTheCurrentDirectory) {
    makeSolid("fg.png", 16, 16, 1, "green");
    { std::ofstream("text.mov") << "this is no movie\n"; }
    runHost("text.mov fg.png --debug");
    EXPECT_FALSE(fileExists("temp_kpf_comp.mov"));
    EXPECT_FALSE(fileExists("debug_KPF_2.txt"));
}

}  // namespace
