// The debug log and the toolbox error report.
#include "toolbox/debugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/MessageBox.h"

namespace {
// Process-wide and unlocked: every call of the library runs on one host thread at a time.
bool g_debugOn = false;
FILE* g_debugFile = nullptr;
}  // namespace

void setDebugSwitch(bool on) { g_debugOn = on; }
bool debugSwitch() { return g_debugOn; }
bool debugFileOpen() { return g_debugFile != nullptr; }

namespace {
// Messages of a thread that works for the host's thread are held here and written by
// the host's thread, so that the log has one writer.
thread_local std::vector<std::string>* t_capture = nullptr;

// Held in place of the "QuickTime Error" box that a thread working for the host's
// thread may not show itself; the host's thread shows it where the lines are written.
const std::string kHeldQuickTimeBox("\x01QuickTime Error box");

void showQuickTimeBox() {
    MessageBoxW(nullptr, u"A QuickTime error has occured.\n ()", u"QuickTime Error", MB_OK);
}

void writeMessage(const char* message) {
    std::printf("%s\n", message);
    std::fflush(stdout);

    if (g_debugFile == nullptr) {
        g_debugFile = std::fopen(kDebugFileName, "w");
        if (g_debugFile != nullptr)
            std::printf("Created debug output file: %s\n", kDebugFileName);
        else
            std::printf("*** Failure creating debug output file: %s\n", kDebugFileName);
        std::fflush(nullptr);
        if (g_debugFile == nullptr) return;  // the next message tries again
    }
    std::fprintf(g_debugFile, "%s\n", message);
    std::fflush(g_debugFile);
}
}  // namespace

namespace {
std::mutex g_failureMutex;
std::string g_firstFailure;
bool g_failureSeen = false;

void keepFirstFailure(const char* message) {
    const std::lock_guard<std::mutex> lock(g_failureMutex);
    if (g_failureSeen) return;
    g_failureSeen = true;
    g_firstFailure = message + 4;
}
}  // namespace

void clearFirstFailureLine() {
    const std::lock_guard<std::mutex> lock(g_failureMutex);
    g_failureSeen = false;
    g_firstFailure.clear();
}

std::string firstFailureLine() {
    const std::lock_guard<std::mutex> lock(g_failureMutex);
    return g_firstFailure;
}

void debugLog(const char* format, ...) {
    // Failure lines are formatted even when the log is off, for the host's error text;
    // everything else is then not even formatted.
    const bool failure = std::strncmp(format, "*** ", 4) == 0;
    if (!g_debugOn && !failure) return;

    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (failure) keepFirstFailure(message);
    if (!g_debugOn) return;

    if (t_capture != nullptr) {
        t_capture->emplace_back(message);
        return;
    }
    writeMessage(message);
}

DebugLogCapture::DebugLogCapture() : previous_(t_capture) { t_capture = &lines_; }

DebugLogCapture::~DebugLogCapture() { t_capture = previous_; }

std::vector<std::string> DebugLogCapture::take() { return std::exchange(lines_, {}); }

void debugLogLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (t_capture != nullptr) {
            t_capture->push_back(line);
        } else if (line == kHeldQuickTimeBox) {
            showQuickTimeBox();
        } else if (g_debugOn) {
            writeMessage(line.c_str());
        }
    }
}

void closeDebugFile() {
    if (g_debugFile == nullptr) return;
    debugLog("CLOSING DEBUG FILE");
    std::fclose(g_debugFile);
    g_debugFile = nullptr;
}

void reportQTFailure(int32_t code, const char* operationName) {
    debugLog("DEBUG: (%i [%x]) %s\n", code, static_cast<unsigned>(code), operationName);
    debugLog("*** Abandon Trevallo()...\n");
    if (t_capture != nullptr)
        t_capture->push_back(kHeldQuickTimeBox);  // even with the log switched off
    else
        showQuickTimeBox();
}

int reportQTError(int32_t code, const char* operationName) {
    if (code == 0) return 0;
    reportQTFailure(code, operationName);
    return 1;
}
