// The debug log: one printf-style trace of every stage, to standard output and to
// "debug_KPF_2.txt" in the current directory while the debug switch is on, and the
// report of a failed toolbox call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void setDebugSwitch(bool on);
bool debugSwitch();

// Formats at most 1023 characters; both outputs are flushed before it returns.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While one exists, the messages of its thread are held instead of written; the thread
// that the work was done for writes them with debugLogLines, in order. The "QuickTime
// Error" box of reportQTError is held the same way (also with the log switched off) and
// shown by that thread in its place among the lines.
class DebugLogCapture {
public:
    DebugLogCapture();
    ~DebugLogCapture();
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;
    std::vector<std::string> take();

private:
    std::vector<std::string> lines_;
    std::vector<std::string>* previous_;
};
void debugLogLines(const std::vector<std::string>& lines);

// The failure of this thread's current call of the library, as one line: the words of
// the first "***" or "xxx" line it logged that names a cause (recorded also with the log
// switched off, and on the thread that writes held lines, in the lines' order), or what
// noteFailureIfNone said. Every entry point clears it when it starts.
void clearLastFailure();
const std::string& lastFailure();
// A cause said in words where the call logged no failure line of its own (yet).
void noteFailureIfNone(const std::string& text);

// Logs "CLOSING DEBUG FILE" and closes the debug file, if it is open.
void closeDebugFile();
bool debugFileOpen();

// Two log lines and the "QuickTime Error" message box for a non-zero code; returns 1
// then, 0 (and does nothing) for code 0.
int reportQTError(int32_t code, const char* operationName);

// The three steps of reportQTError for a code known to be non-zero.
void reportQTFailure(int32_t code, const char* operationName);

inline constexpr const char* kDebugFileName = "debug_KPF_2.txt";
