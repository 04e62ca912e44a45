#include "platform/win32/LastError.h"

namespace {
thread_local uint32_t g_lastError = 0;
}

uint32_t GetLastError() { return g_lastError; }
void SetLastError(uint32_t code) { g_lastError = code; }
