// vexa-composite: the command-line host of Vexa_Toolbox. Composites a green- or
// blue-screen foreground over a background (and an overlay) into a QuickTime movie,
// or writes the first frame or a first composite still as a PNG.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "Vexa_Toolbox.h"
#include "fileChecks.h"
#include "firstPicture.h"
#include "input/inputLimits.h"
#include "logDir.h"
#include "movieSummary.h"
#include "options.h"
#include "pngWriter.h"
#include "previewWindow.h"
#include "progressLine.h"
#include "stillComposite.h"
#include "utf16.h"
#include "versionText.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitJobFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitCancelled = 130;

constexpr const char* kRoles[] = {"foreground", "background", "overlay"};
// The library turns the overlay path into a narrow name of at most this many bytes.
constexpr size_t kOverlayPathLimit = 199;

// Standard output as the program found it: only the summary goes there. The library's
// console log (which it prints on standard output) goes to standard error instead.
std::FILE* gSummary = stdout;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(gSummary, format, args);
    va_end(args);
}

// From here on the program's own stdout stream writes to standard error (-v) or nowhere
// (--debug alone: the log is in the debug file), and gSummary to the real standard output.
void separateSummaryFromLog(const HostOptions& o) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0) return;
    std::FILE* summary = fdopen(saved, "w");
    if (summary == nullptr) {
        close(saved);
        return;
    }
    int target = STDERR_FILENO;
    const int devNull = o.debug && !o.verbose ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (devNull >= 0) target = devNull;
    if (dup2(target, STDOUT_FILENO) < 0) {
        std::fclose(summary);
    } else {
        gSummary = summary;
    }
    if (devNull >= 0) close(devNull);
}

// The job reads cancel once per frame; the first signal only sets it. A second signal,
// or a job that has not ended some seconds after the first, ends the program at once,
// removing the unfinished movie (vexaPartialPath) and the log's directory.
KeySettings* gSettings = nullptr;
volatile sig_atomic_t gSignals = 0;
const char* gPartialPath = nullptr;  // the library's buffer, readable in a handler
constexpr unsigned kStopSeconds = 10;

void writeStderr(const char* text, size_t size) {
    const ssize_t ignored = write(STDERR_FILENO, text, size);
    (void)ignored;
}

[[noreturn]] void endAtOnce() {
    if (gPartialPath != nullptr && gPartialPath[0] != '\0') unlink(gPartialPath);
    LogDir::finishFromSignal();
    _exit(kExitCancelled);
}

void onStopSignal(int) {
    gSignals = gSignals + 1;
    if (gSignals > 1) {
        static const char message[] = "\nvexa-composite: stopped at once; the unfinished movie is removed\n";
        writeStderr(message, sizeof message - 1);
        endAtOnce();
    }
    if (gSettings != nullptr) gSettings->cancel = 1;
    alarm(kStopSeconds);
    static const char message[] =
        "\nvexa-composite: stopping after this frame; the movie so far is kept (again to stop at once)\n";
    writeStderr(message, sizeof message - 1);
}

void onStopTimeout(int) {
    static const char message[] =
        "\nvexa-composite: the job did not stop within 10 seconds; stopped at once, the unfinished movie is "
        "removed\n";
    writeStderr(message, sizeof message - 1);
    endAtOnce();
}

void installStopSignals() {
    gPartialPath = vexaPartialPath();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = onStopTimeout;
    sigaction(SIGALRM, &action, nullptr);
}

void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char* format, ...) {
    std::fputs("vexa-composite: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// NAME.ext -> NAME.debug.txt, next to the output.
std::string debugLogPathFor(const std::string& output) {
    fs::path p(output);
    p.replace_extension(".debug.txt");
    return p.string();
}

struct BitmapFree {
    void operator()(VexaBitmap* b) const { vexaDeleteBitmap(b); }
};
using Bitmap = std::unique_ptr<VexaBitmap, BitmapFree>;

Bitmap firstFrame(const HostOptions& o, const std::string& path, int panelW, int panelH,
                  FirstFrameInfo& info) {
    info = FirstFrameInfo{};
    return Bitmap(getFirstFrame(path.c_str(), panelW, panelH, &info, o.settings.fgScale, o.settings.fgShiftX,
                                o.settings.fgShiftY, o.libraryLog() ? 1 : 0));
}

// What getFirstFrame's error code says about a file, in words.
std::string firstFrameFailure(int code) {
    switch (code) {
        case -2: return "it cannot be opened as a movie or picture";
        case -3: return "its streams or its first picture cannot be read";
        case -4: return "it holds no video stream";
        case -5: return "its video codec is not supported";
        case -6: return "its video decoder cannot be opened";
        case -7: return "no working frame of its size can be made (too large for the panel, or out of memory)";
        case -8: return "its picture cannot be converted";
        case 1: return "it holds no picture";
        default: break;
    }
    const std::string why = vexaLastError();
    return why.empty() ? "the library cannot read it (code " + std::to_string(code) + ")" : why;
}

// The words for getFirstFrame's failure, with the library's own line where it gave one.
std::string firstFrameFailureText(int code) {
    std::string text = firstFrameFailure(code);
    const std::string why = vexaLastError();
    if (!why.empty() && text.find(why) == std::string::npos) text += " (" + why + ")";
    return text;
}

int runFirstFrame(const HostOptions& o, const std::string& fg, const std::string& given,
                  const std::string& png) {
    FirstFrameInfo info;
    Bitmap bitmap = firstFrame(o, fg, o.panelWidth, o.panelHeight, info);
    VexaBitmapInfo bi{};
    if (!bitmap || vexaGetBitmapInfo(bitmap.get(), &bi) != 1) {
        complain("cannot decode the foreground '%s': %s", given.c_str(), firstFrameFailureText(info.errorCode).c_str());
        return kExitBadInput;
    }
    std::string error;
    if (!writePng(png, bi.pixels, bi.width, bi.height, bi.stride, PixelOrder::BGRA, false, error)) {
        complain("cannot write '%s': %s", png.c_str(), error.c_str());
        return kExitJobFailed;
    }
    const double fps =
        info.frameRateDen != 0 ? static_cast<double>(info.frameRateNum) / info.frameRateDen : 0.0;
    say("first frame:   %s (%d x %d pixels)\n", png.c_str(), bi.width, bi.height);
    say("display size:  %d x %d\n", info.displayW, info.displayH);
    say("frame rate:    %u/%u (%.3f frames per second)\n", info.frameRateNum, info.frameRateDen, fps);
    return kExitOk;
}

// False, with the limit named, for a working size the library would refuse, so that
// the still and the job say the same.
bool withinWorkingLimits(const HostOptions& o, const std::string& given, int w, int h) {
    if (workingSizeWithinLimits(FrameSize{w, h})) return true;
    complain("the working size %d x %d%s is above the limit of %d pixels a side and %lld pixels in all%s", w, h,
             o.panelWidth != 0 ? "" : (" (the foreground '" + given + "' at its own size)").c_str(),
             kMaxWorkingSide, static_cast<long long>(kMaxWorkingPixels),
             o.panelWidth != 0 ? "" : "; give a smaller one with --size");
    return false;
}

// The job's working size: the --size, else the foreground's own (pixel aspect applied).
bool workingSize(const HostOptions& o, const std::string& fg, const std::string& given, int& w, int& h) {
    if (o.panelWidth != 0) {
        w = o.panelWidth;
        h = o.panelHeight;
    } else {
        std::string error;
        if (!ownWorkingSize(fg, w, h, error)) {
            complain("cannot decode the foreground '%s': %s", given.c_str(), error.c_str());
            return false;
        }
    }
    return withinWorkingLimits(o, given, w, h);
}

int runStill(const HostOptions& o, const std::vector<std::string>& inputs,
             const std::vector<std::string>& given, const std::string& png) {
    const auto start = std::chrono::steady_clock::now();
    if (o.libraryLog()) {
        // Switches the library's log on (only its two entry points do) for vexaKeyPicture.
        FirstFrameInfo info;
        firstFrame(o, inputs[0], 0, 0, info);
    }
    int w = 0, h = 0;
    if (!workingSize(o, inputs[0], given[0], w, h)) return kExitBadInput;
    FirstPicture still;
    int failed = -1;
    std::string error;
    if (!composeStill(o, inputs, w, h, still, failed, error)) {
        if (failed < 0) {
            complain("cannot key the still: %s", error.c_str());
            return kExitJobFailed;
        }
        complain("cannot decode the %s '%s': %s", kRoles[failed], given[failed].c_str(), error.c_str());
        return kExitBadInput;
    }
    // The movie carries no alpha, so the still shows the picture as the movie will.
    if (!writePng(png, still.argb.data(), w, h, 4 * w, PixelOrder::ARGB, true, error)) {
        complain("cannot write '%s': %s", png.c_str(), error.c_str());
        return kExitJobFailed;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    say("still:         %s (%d x %d pixels, first frames composited in %.2f s)\n", png.c_str(), w, h,
                seconds);
    return kExitOk;
}

struct JobPaths {
    std::vector<std::string> inputs;  // absolute
    std::vector<std::string> given;   // as on the command line, for messages
    std::string output;               // absolute
    bool outputExisted = false;       // a file was at the output before the job
    std::string debugLog;             // absolute; kept only with --debug
};

int runJob(HostOptions& o, const JobPaths& paths) {
    const std::string& fg = paths.inputs[0];
    // The other inputs only need to show that they decode: their first picture, decoded
    // on one thread into a tiny frame, while the library looks at the foreground.
    std::vector<std::string> errors(paths.inputs.size());
    std::vector<char> decoded(paths.inputs.size(), 1);
    std::thread others([&paths, &errors, &decoded] {
        for (size_t i = 1; i < paths.inputs.size(); ++i) {
            static constexpr uint8_t kGrey[4] = {0xFF, 0x80, 0x80, 0x80};
            FirstPicture picture;
            decoded[i] = decodeFirstPicture(paths.inputs[i], 16, 16, 0, 0, 0, kGrey, picture, errors[i]);
            if (!decoded[i]) return;
        }
    });
    // A foreground the library would refuse for its size is named with the limit; one
    // that does not decode is left to the library's own words below.
    int ownW = o.panelWidth, ownH = o.panelHeight;
    std::string sizeError;
    if ((o.panelWidth != 0 || ownWorkingSize(fg, ownW, ownH, sizeError)) &&
        !withinWorkingLimits(o, paths.given[0], ownW, ownH)) {
        others.join();
        return kExitBadInput;
    }
    // The probe panel only needs a size: with one, the display size has the pixel aspect
    // applied, which is the job's own working size when no --size is given. A small
    // panel keeps the preview picture small.
    FirstFrameInfo info;
    bool foregroundDecodes = static_cast<bool>(firstFrame(o, fg, 64, 64, info));
    // A picture far wider than high (or the reverse) fits the small panel in no row at
    // all (error -7, as for a frame that cannot be allocated): once more in a panel that
    // leaves it a row.
    if (!foregroundDecodes && info.errorCode == -7)
        foregroundDecodes = static_cast<bool>(firstFrame(o, fg, 4096, 4096, info));
    others.join();
    if (!foregroundDecodes) {
        complain("cannot decode the foreground '%s': %s", paths.given[0].c_str(),
                 firstFrameFailureText(info.errorCode).c_str());
        return kExitBadInput;
    }
    for (size_t i = 1; i < paths.inputs.size(); ++i) {
        if (!decoded[i]) {
            complain("cannot decode the %s '%s': %s", kRoles[i], paths.given[i].c_str(), errors[i].c_str());
            return kExitBadInput;
        }
    }
    int32_t num = o.frameRateNum, den = o.frameRateDen;
    if (!o.fpsGiven()) {
        num = static_cast<int32_t>(info.frameRateNum);
        den = static_cast<int32_t>(info.frameRateDen);
        if (num <= 0 || den <= 0) {
            complain("cannot tell the frame rate of '%s' (%u/%u); give one with --fps N/D",
                     paths.given[0].c_str(), info.frameRateNum, info.frameRateDen);
            return kExitBadInput;
        }
    }

    std::u16string overlay;
    if (paths.inputs.size() > 2) {
        const std::string& name = paths.inputs[2];
        if (name.size() > kOverlayPathLimit || !utf8ToUtf16(name, overlay)) {
            // The library takes the overlay by a UTF-16 name of limited length; the
            // process's own name for an open descriptor of it is short and ASCII, and
            // FFmpeg tells the format from the contents. The descriptor stays open
            // until the program ends.
            const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
            const std::string short_ = "/proc/self/fd/" + std::to_string(fd);
            if (fd < 0 || !utf8ToUtf16(short_, overlay)) {
                complain("cannot hand the overlay '%s' to the library: its name is too long or not UTF-8",
                         paths.given[2].c_str());
                return kExitBadInput;
            }
        }
    }

    int workW = o.panelWidth, workH = o.panelHeight;
    if (workW == 0) {
        workW = info.displayW;
        workH = info.displayH;
    }
    PreviewWindow preview;
    CompositeJob job{};
    if (o.preview) {
        int winW = 0, winH = 0;
        previewWindowSize(workW, workH, winW, winH);
        std::string why;
        if (preview.open(winW, winH, "vexa-composite: " + fs::path(fg).filename().string(), why)) {
            job.window = preview.id();
        } else {
            const char* display = std::getenv("DISPLAY");
            complain("%s (DISPLAY=%s); going on without preview", why.c_str(),
                     display != nullptr ? display : "");
        }
    }
    job.fgPath = fg.c_str();
    job.bgPath = paths.inputs[1].c_str();
    job.overlayPath = overlay.c_str();
    job.panelColor = o.panelColor;
    job.panelWidth = o.panelWidth;
    job.panelHeight = o.panelHeight;
    job.debugOn = o.libraryLog() ? 1 : 0;
    job.useSimpleKey = o.useSimpleKey;
    job.frameRateNum = num;
    job.frameRateDen = den;
    VexaJobOptions extra;
    vexaInitJobOptions(&extra);
    extra.keyer = o.keyer;
    extra.crf = o.crf;
    extra.preset = o.preset.empty() ? nullptr : o.preset.c_str();
    extra.audioFormat = o.audioFormat;
    extra.luma = o.luma;

    extra.outputPath = paths.output.c_str();
    ProgressLine progress(isatty(STDERR_FILENO) == 1);
    if (!o.quiet) {
        extra.progress = ProgressLine::report;
        extra.progressContext = &progress;
    }
    std::fflush(stdout);
    // A signal during the checks before: the job is not started at all.
    const auto start = std::chrono::steady_clock::now();
    const char* result = gSignals == 0 ? vexaRunJob(&job, &o.settings, &extra) : "";
    const std::string why = gSignals == 0 ? vexaLastError() : "";
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.close();

    const bool written = result != nullptr && *result != '\0';
    if (!written && gSignals != 0) {
        // A job stopped before its first frame leaves what was at the output alone.
        complain("cancelled before the first frame: no movie was written%s",
                 paths.outputExisted ? "; the existing output is untouched" : "");
        return kExitCancelled;
    }
    if (!written) {
        complain("the job failed: %s", why.empty() ? "the library gave no reason" : why.c_str());
        if (workW % 2 != 0 || workH % 2 != 0)
            complain("the working size %d x %d is odd; the H.264 movie may need even sides (try --size)",
                     workW, workH);
        if (o.debug)
            complain("the library's log is in '%s'", paths.debugLog.c_str());
        else
            complain("re-run with --debug for the library's log (it will be written to '%s')",
                     paths.debugLog.c_str());
        return kExitJobFailed;
    }
    std::string error;
    MovieSummary summary;
    if (!summarizeMovie(paths.output, summary, error))
        complain("cannot read the written movie back: %s", error.c_str());
    // The library replaces a damaged picture and retimes a variable-rate foreground; a
    // movie that still holds fewer frames than the foreground states, less the pictures
    // shown twice and with those left out, ended early and says so. Only a count that
    // the foreground states is compared: counting its packets would read it once more.
    VexaJobStats stats{};
    stats.structSize = sizeof stats;
    const bool haveStats = vexaLastJobStats(&stats) == 1;
    const int64_t expected =
        haveStats ? summary.frames - stats.picturesRepeated + stats.picturesDropped : summary.frames;
    MovieSummary foreground;
    std::string foregroundError;
    if (!gSignals && summarizeMovie(fg, foreground, foregroundError, false) && foreground.frames > expected)
        complain(
            "warning: the foreground '%s' holds %lld frames, the movie %lld: the job ended at a picture "
            "that could not be read%s",
            paths.given[0].c_str(), static_cast<long long>(foreground.frames),
            static_cast<long long>(summary.frames),
            o.debug ? " (see the library's log)" : " (--debug keeps the library's log)");
    if (gSignals)
        say("cancelled: the movie holds %lld frames\n", static_cast<long long>(summary.frames));
    else
        say("done\n");
    say("output:        %s\n", paths.output.c_str());
    say("frames:        %lld\n", static_cast<long long>(summary.frames));
    say("duration:      %.3f s at %d/%d frames per second\n", summary.seconds, num, den);
    say("wall time:     %.2f s (%.1f frames per second)\n", wall,
                wall > 0 ? static_cast<double>(summary.frames) / wall : 0.0);
    if (haveStats) {
        if (stats.picturesReplaced > 0)
            say("replaced:      %lld damaged foreground picture%s by the last good one\n",
                static_cast<long long>(stats.picturesReplaced), stats.picturesReplaced == 1 ? "" : "s");
        if (stats.picturesRepeated > 0 || stats.picturesDropped > 0)
            say("retimed:       %lld pictures shown twice, %lld left out (variable frame rate)\n",
                static_cast<long long>(stats.picturesRepeated), static_cast<long long>(stats.picturesDropped));
    }
    if (o.debug) say("debug log:     %s\n", paths.debugLog.c_str());
    return gSignals ? kExitCancelled : kExitOk;
}

// Whether an existing output may be replaced: -y, or yes to the question on a terminal.
bool mayReplace(const HostOptions& o, const std::string& given) {
    if (o.overwrite) return true;
    if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1) {
        complain("'%s' exists and is kept; -y (--overwrite) replaces it", given.c_str());
        return false;
    }
    std::fprintf(stderr, "vexa-composite: '%s' exists; replace it? [y/N] ", given.c_str());
    char answer[64] = {};
    if (std::fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y'))
        return true;
    complain("'%s' is kept", given.c_str());
    return false;
}

// Checks one output and whether it may be replaced; empty given: none wanted.
bool checkOutputFile(const HostOptions& o, const char* what, const std::string& given, bool movie,
                     const std::vector<FileId>& inputs, std::string& path) {
    if (given.empty()) return true;
    OutputCheck check;
    std::string error;
    const std::vector<const char*> roles(std::begin(kRoles), std::begin(kRoles) + inputs.size());
    if (!checkOutput(what, given, movie, inputs, roles, check, error)) {
        complain("%s", error.c_str());
        return false;
    }
    if (check.exists && !mayReplace(o, given)) return false;
    path = check.path;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!parseCommandLine(argc, argv, options, error)) {
        complain("%s", error.c_str());
        std::fputs("Try 'vexa-composite --help'.\n", stderr);
        return kExitBadInput;
    }
    if (options.informationOnly()) {
        av_log_set_level(AV_LOG_QUIET);  // the version probe's encoder reports its frame otherwise
        if (options.help) printHelp(stdout);
        if (options.version) printVersions(stdout);
        if (options.manual) printManual(stdout, VEXA_HOST_VERSION);
        if (options.completion) printBashCompletion(stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitJobFailed;
    }
    // FFmpeg's own messages (stream dumps, scaler notes, demuxer complaints) only with
    // -v: the program reports every failure in its own words.
    if (!options.verbose) av_log_set_level(AV_LOG_FATAL);
    separateSummaryFromLog(options);

    // Everything named on the command line is checked and made absolute before anything
    // is started (the library's log may need another current directory).
    JobPaths paths;
    std::vector<FileId> ids;
    const size_t inputCount = options.previewOnly() && options.stillPng.empty() ? 1 : options.inputs.size();
    for (size_t i = 0; i < inputCount; ++i) {
        FileId id;
        if (!checkInput(kRoles[i], options.inputs[i], id, error)) {
            complain("%s", error.c_str());
            return kExitBadInput;
        }
        ids.push_back(id);
        paths.inputs.push_back(absolutePath(options.inputs[i]));
        paths.given.push_back(options.inputs[i]);
    }
    std::string firstFramePng, stillPng;
    if (!checkOutputFile(options, "first frame", options.firstFramePng, false, ids, firstFramePng) ||
        !checkOutputFile(options, "still", options.stillPng, false, ids, stillPng) ||
        !checkOutputFile(options, "output", options.previewOnly() ? std::string() : options.output, true, ids,
                         paths.output))
        return kExitBadInput;
    paths.debugLog = debugLogPathFor(
        options.previewOnly() ? (firstFramePng.empty() ? stillPng : firstFramePng) : paths.output);
    if (options.debug) {
        // The log replaces an earlier one of the same name, but never an input.
        OutputCheck check;
        const std::vector<const char*> roles(std::begin(kRoles), std::begin(kRoles) + ids.size());
        if (!checkOutput("debug log", paths.debugLog, false, ids, roles, check, error)) {
            complain("%s", error.c_str());
            return kExitBadInput;
        }
    }

    paths.outputExisted = !paths.output.empty() && fs::exists(paths.output);
    // From here on a signal stops the job; before, during the question whether to
    // replace an output, it ends the program as usual.
    gSettings = &options.settings;
    installStopSignals();
    // The library writes its log into the current directory: with the log on, that is a
    // directory of the program's own beside the output.
    LogDir logDir;
    if (options.libraryLog()) {
        const std::string& beside = !paths.output.empty() ? paths.output : !firstFramePng.empty() ? firstFramePng : stillPng;
        if (!logDir.create(beside, error)) {
            complain("%s", error.c_str());
            return kExitJobFailed;
        }
        if (options.debug) logDir.keepAs(paths.debugLog);
    }

    int status = kExitOk;
    if (options.previewOnly()) {
        if (!firstFramePng.empty())
            status = runFirstFrame(options, paths.inputs[0], paths.given[0], firstFramePng);
        if (status == kExitOk && !stillPng.empty())
            status = runStill(options, paths.inputs, paths.given, stillPng);
        if (options.debug && status == kExitOk) say("debug log:     %s\n", paths.debugLog.c_str());
    } else {
        status = runJob(options, paths);
    }
    if (!logDir.finish(error)) complain("%s", error.c_str());
    if (options.debug && status == kExitBadInput) complain("the library's log is in '%s'", paths.debugLog.c_str());
    return status;
}
