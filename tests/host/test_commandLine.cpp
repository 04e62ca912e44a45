// vexa-composite's command line without running a job: help, the manual page, the
// completion, --version, defaults, ranges, bad arguments, inputs and outputs that are
// refused, each with its exit status and a one-line error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/host/hostRunner.h"
#include "tests/support/testSupport.h"

using namespace hosttest;
using namespace vexatest;
namespace fs = std::filesystem;

namespace {

// A newline at the end of the text adds no empty entry, and empty text gives an empty list, so the
// size is the number of lines printed. Empty lines in the middle are kept as empty strings.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The error is one line naming the program, then at most the pointer to --help.
void expectOneLineError(const HostRun& r, const std::string& mention) {
    // Only standard error is looked at here; the exit status and standard output are left to the
    // caller.
    const auto errLines = lines(r.err);
    // A failed ASSERT returns from this helper only. It keeps errLines[0] from being read in an
    // empty list, while the calling test goes on with its next check.
    ASSERT_FALSE(errLines.empty());
    // rfind with position 0 can match only at the start of the line, so this tests for a prefix.
    EXPECT_EQ(errLines[0].rfind("vexa-composite: ", 0), 0u) << r.err;
    EXPECT_NE(errLines[0].find(mention), std::string::npos) << r.err;
    EXPECT_LE(errLines.size(), 2u) << r.err;
    if (errLines.size() == 2) {
        EXPECT_EQ(errLines[1], "Try 'vexa-composite --help'.");
    }
}

// googletest builds a new fixture for each test, so each one has a ScopedWorkDir of its own and
// makes the files it needs again.
class HostCommandLine : public testing::Test {
protected:
    ScopedWorkDir dir;
};

// The long option names that the help and the manual page must both show. The list is kept by
// hand: an option that is missing here is not looked for by either test, so a new option needs a
// new entry.
const char* const kEveryOption[] = {
    "--simple",      "--blue",          "--size",        "--fps",       "--analysis-interval",
    "--key-level",   "--clear-level",   "--dark",        "--tolerance", "--alpha-bias",
    "--spill",       "--fg-brightness", "--fg-contrast", "--fg-color",  "--bg-brightness",
    "--bg-contrast", "--bg-color",      "--matte",       "--fine",      "--color-only",
    "--crop",        "--fg-scale",      "--fg-shift",    "--bg-scale",  "--bg-shift",
    "--panel-color", "--preview",       "--first-frame", "--still",     "--debug",
    "--output",      "--help",          "--keyer",       "--crf",       "--preset",
    "--audio",       "--luma",          "--overwrite",   "--quiet",     "--verbose",
    "--version",     "--man",           "--bash-completion",
};

TEST_F(HostCommandLine, HelpListsEveryOptionWithMeaningUnitAndDefault) {
    // Both spellings must pass the same checks, so the short one cannot drift into a shorter text.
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
            // An option without a short form starts its line after six spaces; one with a short
            // form follows a comma, as in "-o, --output FILE". Each of the two patterns covers one
            // layout.
            const auto isOptionLine = [&](const std::string& l) {
                return l.rfind(std::string("      ") + option, 0) == 0 ||
                       l.find(std::string(", ") + option) != std::string::npos;
            };
            while (i < helpLines.size() && !isOptionLine(helpLines[i])) ++i;
            // An option that is not found leaves i at helpLines.size(), which fails here too. The
            // assertion also guarantees that the two lines read next exist.
            ASSERT_LT(i + 2, helpLines.size()) << option << " is not in --help";
            EXPECT_FALSE(helpLines[i + 1].empty()) << option;
            EXPECT_NE(helpLines[i + 2].find("unit: "), std::string::npos) << option;
            EXPECT_NE(helpLines[i + 2].find("default: "), std::string::npos) << option;
        }
        EXPECT_NE(r.out.find("-o, --output FILE"), std::string::npos);
        // 130 is the status of a run that was stopped by a signal.
        EXPECT_NE(r.out.find("130"), std::string::npos);  // the exit statuses are listed
    }
}

// The defaults that --help states for the key parameters: the neutral 100s, no crop or
// placement, and the chosen key levels.
TEST_F(HostCommandLine, HelpStatesTheDefaults) {
    const HostRun r = runHost("--help");
    // field is text from the bracketed line of an option and value is its stated default. Where
    // one option sets several fields, such as the four sides of the crop, the row names only the
    // last of them.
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
        {"VexaJobOptions.outputPath", "composite.mov"},
        {"VexaJobOptions.crf", "the writer's normal quality"},
        {"VexaJobOptions.audioFormat", "keep"},
        {"VexaJobOptions.luma", "fitted"},
    };
    for (const Row& row : rows) {
        // The field and its default must stand on the same line. The closing bracket in the
        // pattern pins the whole value: a default of 10 is not found in "; default: 100]".
        bool found = false;
        for (const std::string& l : lines(r.out))
            if (l.find(row.field) != std::string::npos &&
                l.find(std::string("; default: ") + row.value + "]") != std::string::npos)
                found = true;
        // EXPECT lets the loop go on, so one run reports every row that differs.
        EXPECT_TRUE(found) << row.field << " default " << row.value;
    }
    // The ranges, as the parser checks them.
    for (const char* range : {"KeySettings.spillLevel; unit: level; range: 0 to 200;",
                              "KeySettings.fgShiftX, fgShiftY; unit: percent; range: -100 to 100;",
                              "VexaJobOptions.crf; unit: quality step; range: 1 to 51;",
                              "KeySettings.darkThreshold; unit: level (0-255 scale); range: 0 to 255;"})
        EXPECT_NE(r.out.find(range), std::string::npos) << range;
}

TEST_F(HostCommandLine, BadArgumentsExitWithStatus2AndSayWhy) {
    // A readable picture stands in for both files, so in the rows that name it twice the argument
    // under test is what is left to complain about.
    makeSolid("fg.png", 16, 16, 1, "green");
    // The --spill rows grow on purpose: 99999 fits 32 bits, 99999999999 does not, and
    // 99999999999999999999 does not fit 64 bits either. All three must be reported as out of
    // range, with the digits as typed, rather than wrap round to a value that passes.
    struct Case {
        const char* args;
        // Text that must stand in the first error line. For --fps there are two limits: 2147483647
        // fails the bound on one part of the fraction, while 1001/1 has parts in range but a rate
        // above 1000. The decimal 0.001 is quoted with its fraction, 1/1000, which is below 1/100.
        const char* mention;
    } const cases[] = {
        {"", "FOREGROUND and BACKGROUND"},
        {"fg.png", "FOREGROUND and BACKGROUND"},
        {"fg.png fg.png fg.png extra.mov", "too many files: 'extra.mov'"},
        {"--bogus fg.png fg.png", "unknown option '--bogus'"},
        {"-x fg.png fg.png", "unknown option '-x'"},
        {"--spill abc fg.png fg.png", "'--spill': 'abc' is not a whole number"},
        {"--spill 99999999999 fg.png fg.png", "'--spill': '99999999999' is outside 0 to 200"},
        {"--spill 99999 fg.png fg.png", "'--spill': '99999' is outside 0 to 200"},
        {"--spill 99999999999999999999 fg.png fg.png", "'--spill': '99999999999999999999' is outside 0 to 200"},
        {"--key-level -1 fg.png fg.png", "'--key-level': '-1' is outside 0 to 400"},
        {"--clear-level 256 fg.png fg.png", "'--clear-level': '256' is outside 0 to 255"},
        {"--dark 300 fg.png fg.png", "'--dark': '300' is outside 0 to 255"},
        {"--alpha-bias 201 fg.png fg.png", "'--alpha-bias': '201' is outside 0 to 200"},
        {"--fg-contrast 401 fg.png fg.png", "'--fg-contrast': '401' is outside 0 to 400"},
        {"--fg-scale 1001 fg.png fg.png", "'--fg-scale': '1001' is outside -100 to 1000"},
        {"--bg-scale -101 fg.png fg.png", "'--bg-scale': '-101' is outside -100 to 1000"},
        {"--fg-shift 101,0 fg.png fg.png", "'--fg-shift': '101' is outside -100 to 100"},
        {"--bg-shift 0,-101 fg.png fg.png", "'--bg-shift': '-101' is outside -100 to 100"},
        {"--analysis-interval 1000001 fg.png fg.png", "'1000001' is outside 1 to 1000000"},
        {"--crf 0 fg.png fg.png", "'--crf': '0' is outside 1 to 51"},
        {"--crf 52 fg.png fg.png", "'--crf': '52' is outside 1 to 51"},
        {"--preset fastest fg.png fg.png", "'fastest' names no preset (ultrafast, superfast"},
        {"--audio mp3 fg.png fg.png", "'mp3' names no sound format (keep, pcm16)"},
        {"--luma sharp fg.png fg.png", "'sharp' names no luma (fitted, own)"},
        {"--keyer chroma fg.png fg.png", "'chroma' names no keyer (simple, advanced, cleanplate)"},
        {"--simple --keyer advanced fg.png fg.png", "ask for two keyers"},
        {"-q -v fg.png fg.png", "contradict each other"},
        {"--fps 2147483647/1 fg.png fg.png", "'--fps': '2147483647' is outside 1 to 1000000"},
        {"--fps 1/2147483647 fg.png fg.png", "'--fps': '2147483647' is outside 1 to 1000000"},
        {"--fps 1001/1 fg.png fg.png", "'1001/1' (1001/1) is outside 1/100 to 1000 frames per second"},
        {"--fps 1/101 fg.png fg.png", "is outside 1/100 to 1000 frames per second"},
        {"--fps 0.001 fg.png fg.png", "'0.001' (1/1000) is outside"},
        {"--fps 29.9.7 fg.png fg.png", "'29.9.7' is no frame rate"},
        {"--fps secam fg.png fg.png", "'--fps'"},
        {"--size 16385x100 fg.png fg.png", "'16385' is outside 0 to 16384"},
        {"--size hd721 fg.png fg.png", "is neither WxH nor one of vga"},
        {"fg.png fg.png --spill", "'--spill' needs a value N"},
        {"fg.png fg.png -o", "'--output' needs a value FILE"},
        {"--simple=1 fg.png fg.png", "'--simple' takes no value"},
        {"--crop 1,2,3 fg.png fg.png", "needs 4 numbers"},
        {"--crop 0,0,0,101 fg.png fg.png", "'101' is outside 0 to 100"},
        {"--crop 1,2,3,4,5 fg.png fg.png", "needs 4 numbers"},
        {"--size 100x0 fg.png fg.png", "give both sides"},
        {"--size 4x4 fg.png fg.png", "too small"},
        {"--size big fg.png fg.png", "'--size'"},
        {"--fps 0/1 fg.png fg.png", "'--fps': '0' is outside 1 to 1000000"},
        {"--fps 25/0 fg.png fg.png", "'--fps': '0' is outside 1 to 1000000"},
        {"--fg-shift 10 fg.png fg.png", "needs 2 numbers"},
        {"--panel-color 0xZZ000000 fg.png fg.png", "not a colour"},
        {"--analysis-interval 0 fg.png fg.png", "'--analysis-interval': '0' is outside 1"},
        {"--first-frame fg.png", "the FOREGROUND file is missing"},
    };
    for (const Case& c : cases) {
        // A failure is then printed with the arguments of its row.
        SCOPED_TRACE(c.args);
        const HostRun r = runHost(c.args);
        // 2 stands for a refused command line or file; a job that starts and then fails gives 1.
        EXPECT_EQ(r.status, 2);
        expectOneLineError(r, c.mention);
        // Errors belong on standard error, so a script that reads standard output gets nothing
        // from a refused call.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // composite.mov is the default output name, so its absence after all rows shows that no
    // refused command line went on to a job.
    EXPECT_FALSE(fileExists("composite.mov"));
}

TEST_F(HostCommandLine, UnreadableInputsAreNamedAndExitWith2) {
    makeSolid("fg.png", 16, 16, 1, "green");
    // The directory serves two rows, once as an input and once as an output name.
    std::filesystem::create_directory("folder");
    { std::ofstream("text.mov") << "this is no movie\n"; }
    // The row with ./text.mov spells the background's path in another way, so comparing the two
    // names as text would miss that they are one file. Its background is no movie, yet the clash
    // of names is what must be reported.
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
        {"text.mov fg.png", "cannot decode the foreground 'text.mov': it cannot be opened as a movie or picture"},
        {"fg.png fg.png -o no_such_dir/out.mov", "cannot write the output"},
        {"fg.png fg.png -o folder", "cannot write the output 'folder': the movie is QuickTime"},
        {"--first-frame no_such_dir/f.png fg.png", "cannot write the first frame"},
        {"fg.png text.mov -o ./text.mov", "the output './text.mov' is the background; choose another name"},
        {"--first-frame fg.png fg.png", "is the foreground; choose another name"},
        {"--first-frame first.png fg.png", "'first.png' exists and is kept; -y (--overwrite) replaces it"},
    };
    { std::ofstream("first.png") << "an earlier picture\n"; }
    // first.png has to exist before this loop: the last row relies on it being there to be kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const HostRun r = runHost(c.args);
        EXPECT_EQ(r.status, 2);
        expectOneLineError(r, c.mention);
    }
    // The rows without -o would have written to this default name.
    EXPECT_FALSE(fileExists("composite.mov"));
}

// Names that are not files to read or write, and outputs that would destroy something:
// all refused before anything is started, whatever -y says; a FIFO input is refused at
// once instead of blocking the job's open.
TEST_F(HostCommandLine, FilesThatAreNoRegularFilesAreRefused) {
    // The two pictures are separate files, so a clash with the output can be blamed on the
    // background alone.
    makeSolid("fg.png", 16, 16, 1, "green");
    makeSolid("bg.png", 16, 16, 1, "blue");
    // The name ends in .mov, so the rule about the output's ending cannot be what refuses it.
    fs::create_directory("folder.mov");
    // This is an ASSERT because the FIFO rows and the check at the end mean nothing without the
    // FIFO.
    ASSERT_EQ(mkfifo("pipe.mov", 0600), 0);
    // A symbolic link and a hard link reach bg.png under names that differ from it, and the hard
    // link does not even resolve to that path. The program has to compare the files themselves to
    // see that an output would overwrite its input.
    fs::create_symlink("bg.png", "bg_link.mov");
    fs::create_hard_link("bg.png", "bg_hard.mov");
    // The target's directory does not exist either, and the last check makes sure that it was not
    // created.
    fs::create_symlink("nowhere/nothing.mov", "dangling.mov");
    // A device node of our own where that is allowed, else the system's null device.
    std::string device = "/dev/null";
    // Making a device node needs root, hence the test of the user first. Device 1, 3 is the null
    // device on Linux, so both choices behave alike, and with a node of its own a run as root does
    // not aim -y at the system's /dev/null.
    if (geteuid() == 0 && mknod("null.mov", S_IFCHR | 0600, makedev(1, 3)) == 0) device = "null.mov";
    { std::ofstream("kept.mov") << "an earlier movie\n"; }
    // The fields are std::string and not const char* because one row is joined with the device's
    // name at run time.
    struct Case {
        std::string args;
        std::string mention;
    } const cases[] = {
        {"- bg.png", "cannot read the foreground from standard input ('-')"},
        {"fg.png -", "cannot read the background from standard input ('-')"},
        {"pipe.mov bg.png", "cannot read the foreground 'pipe.mov': it is a FIFO (named pipe), not a regular file"},
        {"fg.png pipe.mov", "cannot read the background 'pipe.mov': it is a FIFO (named pipe)"},
        {"fg.png bg.png /dev/null", "cannot read the overlay '/dev/null': it is a character device"},
        {"-y fg.png bg.png -o -", "cannot write the output to standard output ('-')"},
        {"-y fg.png bg.png -o out.mkv", "cannot write the output 'out.mkv': the movie is QuickTime, so its name "
                                         "must end in .mov (or .qt)"},
        {"-y fg.png bg.png -o out", "must end in .mov (or .qt)"},
        {"-y fg.png bg.png -o pipe.mov", "cannot write the output 'pipe.mov': it is a FIFO (named pipe); the "
                                         "output must be a regular file or a new name"},
        {"-y fg.png bg.png -o folder.mov", "cannot write the output 'folder.mov': it is a directory"},
        {"-y fg.png bg.png -o " + device, "it is a character device"},
        {"-y fg.png bg.png -o dangling.mov", "cannot write the output 'dangling.mov': it is a symbolic link to nothing"},
        {"-y fg.png bg.png -o bg_link.mov", "the output 'bg_link.mov' is the background; choose another name"},
        {"-y fg.png bg.png -o bg_hard.mov", "the output 'bg_hard.mov' is the background; choose another name"},
        {"fg.png bg.png -o kept.mov", "'kept.mov' exists and is kept; -y (--overwrite) replaces it"},
        {"-y --still bg_link.mov fg.png bg.png", "the still 'bg_link.mov' is the background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The steady clock is not moved by changes of the system time, so the difference is true
        // elapsed time.
        const auto start = std::chrono::steady_clock::now();
        const HostRun r = runHost(c.args);
        // Opening a FIFO for reading waits for a writer, and nothing here writes to pipe.mov. A
        // quick end shows that it was refused by its type, before any open could block.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(r.status, 2);
        expectOneLineError(r, c.mention);
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Nothing was made or replaced.
    EXPECT_EQ(readFile("kept.mov"), "an earlier movie\n");
    // A program that replaced an output by renaming a new file over it would leave a regular file
    // here, so the type is checked and not just the name.
    EXPECT_TRUE(fs::is_fifo("pipe.mov"));
    EXPECT_TRUE(fs::is_directory("folder.mov"));
    EXPECT_TRUE(fs::is_empty("folder.mov"));
    EXPECT_TRUE(fs::is_character_file(device));
    // A file named "-" would mean that the dash was taken as an ordinary name, and "nowhere" that
    // the dangling link was followed and its directory made.
    for (const char* name : {"out.mkv", "out", "-", "composite.mov", "nowhere"}) EXPECT_FALSE(fs::exists(name)) << name;
}

// The debug log is written next to the output as NAME.debug.txt: never over an input.
TEST_F(HostCommandLine, DebugLogNeverReplacesAnInput) {
    makeSolid("fg.png", 16, 16, 1, "green");
    // The copy is a readable picture under the name that the log gets for -o out.mov, so only the
    // clash with the log is left to refuse.
    fs::copy_file("fg.png", "out.debug.txt");
    const HostRun r = runHost("--debug fg.png out.debug.txt -o out.mov");
    EXPECT_EQ(r.status, 2);
    // The helper looks for one text at a time, so two calls check two parts of the same line.
    expectOneLineError(r, "the debug log");
    expectOneLineError(r, "is the background; choose another name");
}

TEST_F(HostCommandLine, VersionNamesTheProgramLibraryFFmpegAndX264) {
    const HostRun r = runHost("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    const auto l = lines(r.out);
    // The lines are indexed up to l[3] below, so a wrong count has to end the test here.
    ASSERT_EQ(l.size(), 4u) << r.out;
    EXPECT_EQ(l[0], "vexa-composite 1.0.0");
    EXPECT_EQ(l[1], "libVexa_Toolbox 1.0.0");
    EXPECT_EQ(l[2].rfind("FFmpeg ", 0), 0u) << l[2];
    // Only the major numbers are fixed. Building against FFmpeg libraries with other major
    // versions makes this fail until the list is changed with them.
    for (const char* lib : {"libavformat 59.", "libavcodec 59.", "libavutil 57.", "libswscale 6."})
        EXPECT_NE(l[2].find(lib), std::string::npos) << l[2];
    // What follows the prefix depends on the x264 that is linked, so it is left open.
    EXPECT_EQ(l[3].rfind("x264 core ", 0), 0u) << l[3];
}

// The manual page is made from the option table: every option is in it, and man renders
// it without a warning.
TEST_F(HostCommandLine, ManualPageHoldsEveryOptionAndRendersCleanly) {
    const HostRun r = runHost("--man");
    // An ASSERT, because without a page the checks below would only repeat the same failure.
    ASSERT_EQ(r.status, 0);
    // The doubled backslash is a single one in the page: roff writes a plain minus as \-.
    EXPECT_EQ(r.out.rfind(".TH VEXA\\-COMPOSITE 1 ", 0), 0u) << r.out.substr(0, 80);
    { std::ofstream("page.1") << r.out; }
    // The fixed width keeps line breaks the same on every terminal, and col -b removes the
    // overstrikes used for bold type, which would otherwise split the option names. Only the
    // messages of man itself go to warnings.txt, since the redirection stands before the pipe.
    const std::string text = capture("MANWIDTH=100 MAN_KEEP_FORMATTING=0 man -l page.1 2>warnings.txt | col -b");
    EXPECT_EQ(readFile("warnings.txt"), "");
    // The search runs on the rendered text and not on the source, so a name that is lost in
    // formatting is noticed as well.
    for (const char* option : kEveryOption) EXPECT_NE(text.find(option), std::string::npos) << option;
    for (const char* section : {"SYNOPSIS", "OPTIONS", "EXIT STATUS", "SIGNALS", "PROGRESS", "range: 0 to 200"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
}

// The completion offers the options and the named values of --keyer, --preset, --audio,
// --luma, --fps and --size.
TEST_F(HostCommandLine, BashCompletionOffersOptionsAndNames) {
    const HostRun r = runHost("--bash-completion");
    ASSERT_EQ(r.status, 0);
    { std::ofstream("completion.bash") << r.out; }
    // An empty last word is written as '' so that bash keeps it as a word of its own; without it
    // the option would be the word being completed. The --spill row expects no offer, as that
    // option takes a number.
    struct Case {
        const char* words;  // the command line so far; the last word is being completed
        const char* offered;
    } const cases[] = {
        {"vexa-composite --ke", "--keyer --key-level"},
        {"vexa-composite --keyer ''", "simple advanced cleanplate"},
        {"vexa-composite --audio ''", "keep pcm16"},
        {"vexa-composite --luma ''", "fitted own"},
        {"vexa-composite --preset very", "veryfast veryslow"},
        {"vexa-composite --fps nt", "ntsc ntsc-film"},
        {"vexa-composite --size hd", "hd480 hd720 hd1080"},
        {"vexa-composite -q --ove", "--overwrite"},
        {"vexa-composite --spill ''", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Bash fills COMP_WORDS and COMP_CWORD itself when a user presses Tab; here they are set
        // by hand and the function is called directly. COMP_CWORD is the index of the last word:
        // for "vexa-composite --keyer ''" there are three words, so it is 2. The offers come back
        // joined by spaces.
        const std::string script = "source ./completion.bash; COMP_WORDS=(" + std::string(c.words) +
                                   "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vexa_composite; "
                                   "echo \"${COMPREPLY[*]}\"";
        // The stream is a temporary that is closed at the end of this statement, so the script is
        // complete on disk before bash reads it.
        std::ofstream("complete.sh") << script << "\n";
        std::string offered = capture("bash complete.sh");
        while (!offered.empty() && offered.back() == '\n') offered.pop_back();
        // The whole text is compared, so an extra offer or another order fails too.
        EXPECT_EQ(offered, c.offered);
    }
}

// What --fps and --size accept besides N/D and WxH, seen where the program reports it
// (the still's size; the job's rate in its summary, when the library runs jobs).
TEST_F(HostCommandLine, SizeNamesGiveTheirSizes) {
    // 32 x 18 has the same 16:9 shape as the four sizes below, so the expected numbers hold
    // whether the pictures are fitted or stretched.
    makeSolid("fg.png", 32, 18, 1, "green");
    makeSolid("bg.png", 32, 18, 1, "blue");
    // The last row writes its size with a capital X, which must be accepted like the small one.
    struct Case {
        const char* size;
        const char* width;
        const char* height;
    } const cases[] = {
        {"hd720", "1280", "720"}, {"hd1080", "1920", "1080"}, {"4k", "3840", "2160"}, {"640X360", "640", "360"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Each pass writes s.png again, so from the second one on -y is needed to replace it.
        const HostRun r = runHost(std::string("-y --size ") + c.size + " --still s.png fg.png bg.png");
        // Going on after a failure would read the still of the pass before, so the test ends here.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(probeVideo("s.png", "width"), c.width);
        EXPECT_EQ(probeVideo("s.png", "height"), c.height);
    }
}

// cmake --install puts the manual page and the completion where man and bash-completion
// look, made by this very program.
TEST_F(HostCommandLine, InstallPlacesTheManualPageAndTheCompletion) {
    // The prefix is relative and so lies in the test's own directory, which leaves the system's
    // folders alone. The output of cmake is kept in a file and shown only if the install fails.
    ASSERT_EQ(run("cmake --install '" VEXA_BINARY_DIR "' --prefix prefix >install.log 2>&1"), 0)
        << readFile("install.log");
    // The installed files must equal what the program prints now, byte for byte, so a page left
    // from an earlier build is caught.
    EXPECT_EQ(readFile("prefix/share/man/man1/vexa-composite.1"), runHost("--man").out);
    EXPECT_EQ(readFile("prefix/share/bash-completion/completions/vexa-composite"),
              runHost("--bash-completion").out);
}

TEST_F(HostCommandLine, UnreadableFileIsNamed) {
    // Permission bits do not stop root, so the file would open and the expected error would not
    // come.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    makeSolid("fg.png", 16, 16, 1, "green");
    std::filesystem::copy_file("fg.png", "locked.png");
    // With no bits set, even the owner cannot open the file. It can still be deleted, since that
    // depends on the directory's permissions.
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
    // The status and the messages are not checked in this test; only leftovers count. The option
    // stands after the file names, where it must work as well.
    runHost("text.mov fg.png --debug");
    // This is the name under which the library leaves a job's movie in the current directory, the
    // same one that libraryComposites looks for.
    EXPECT_FALSE(fileExists("temp_kpf_comp.mov"));
    EXPECT_FALSE(fileExists("debug_KPF_2.txt"));
}

}  // namespace
