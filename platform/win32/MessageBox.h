// MessageBoxW: a small modal dialog with a caption, a text and one OK button on the X
// display when one is reachable; otherwise caption and text go to standard error.
#pragma once

#include <functional>
#include <string>

using HWND_OWNER = void*;
inline constexpr unsigned MB_OK = 0;
inline constexpr int IDOK = 1;

int MessageBoxW(HWND_OWNER owner, const char16_t* text, const char16_t* caption, unsigned type);

namespace win32 {
// UTF-16 to UTF-8 for showing the texts; unpaired surrogates become U+FFFD.
std::string toUtf8(const char16_t* text);

// Replaces the dialog (tests: no window may wait for a user). An empty function
// restores the real one.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption)>;
void setMessageBoxHook(MessageBoxHook hook);
}  // namespace win32
