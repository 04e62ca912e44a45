// The debug log and the toolbox error report.
#include "toolbox/debugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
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
thread_local std::string t_lastFailure;

bool isFailureLine(const char* text) {
    return std::strncmp(text, "***", 3) == 0 || std::strncmp(text, "xxx", 3) == 0;
}

// The first failure line of a call names its cause; what follows is mostly its
// consequences. Its words are kept without the marker, on one line. A line that names
// no cause is passed over.
void recordFailureLine(const char* line) {
    if (!t_lastFailure.empty()) return;
    const char* text = line + 3;
    while (*text == ' ') ++text;
    std::string one;
    for (const char* c = text; *c; ++c) one += static_cast<unsigned char>(*c) < ' ' ? ' ' : *c;
    while (!one.empty() && one.back() == ' ') one.pop_back();
    if (one.rfind("Abandon Trevallo()", 0) == 0) return;
    t_lastFailure = std::move(one);
}

// Held in place of the "QuickTime Error" box that a thread working for the host's
// thread may not show itself; the host's thread shows it where the lines are written.
const std::string kHeldQuickTimeBox("\x01QuickTime Error box");
// Held in place of a failure text that the host's thread records as its own.
constexpr char kHeldFailureNote = '\x02';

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

void debugLog(const char* format, ...) {
    // Switched off, nothing is formatted but a failure's line: its words are the call's
    // error text.
    if (!g_debugOn && !isFailureLine(format)) return;

    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    if (t_capture != nullptr) {
        t_capture->emplace_back(message);
        return;
    }
    if (isFailureLine(message)) recordFailureLine(message);
    if (g_debugOn) writeMessage(message);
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
        } else if (!line.empty() && line[0] == kHeldFailureNote) {
            noteFailureIfNone(line.substr(1));
        } else {
            if (isFailureLine(line.c_str())) recordFailureLine(line.c_str());
            if (g_debugOn) writeMessage(line.c_str());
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
    // The line above names no cause; the host is told which call failed.
    const std::string why = std::string(operationName) + " failed (" + std::to_string(code) + ")";
    if (t_capture != nullptr) {
        t_capture->push_back(kHeldFailureNote + why);
        t_capture->push_back(kHeldQuickTimeBox);  // even with the log switched off
    } else {
        noteFailureIfNone(why);
        showQuickTimeBox();
    }
}

int reportQTError(int32_t code, const char* operationName) {
    if (code == 0) return 0;
    reportQTFailure(code, operationName);
    return 1;
}

void clearLastFailure() { t_lastFailure.clear(); }

const std::string& lastFailure() { return t_lastFailure; }

void noteFailureIfNone(const std::string& text) {
    if (t_lastFailure.empty()) t_lastFailure = text;
}
