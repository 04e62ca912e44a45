// The debug log and the toolbox error report.
#include "toolbox/debugLog.h"

#include <cstdarg>
#include <cstdio>

#include "platform/win32/MessageBox.h"

namespace {
// Process-wide and unlocked: every call of the library runs on one host thread at a time.
bool g_debugOn = false;
FILE* g_debugFile = nullptr;
}  // namespace

void setDebugSwitch(bool on) { g_debugOn = on; }
bool debugSwitch() { return g_debugOn; }
bool debugFileOpen() { return g_debugFile != nullptr; }

void debugLog(const char* format, ...) {
    if (!g_debugOn) return;  // switched off: not even formatted

    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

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

void closeDebugFile() {
    if (g_debugFile == nullptr) return;
    debugLog("CLOSING DEBUG FILE");
    std::fclose(g_debugFile);
    g_debugFile = nullptr;
}

void reportQTFailure(int32_t code, const char* operationName) {
    debugLog("DEBUG: (%i [%x]) %s\n", code, static_cast<unsigned>(code), operationName);
    debugLog("*** Abandon Trevallo()...\n");
    MessageBoxW(nullptr, u"A QuickTime error has occured.\n ()", u"QuickTime Error", MB_OK);
}

int reportQTError(int32_t code, const char* operationName) {
    if (code == 0) return 0;
    reportQTFailure(code, operationName);
    return 1;
}
