// MessageBoxW over X11, or standard error when there is no display.
#include "platform/win32/MessageBox.h"

#include <cstdio>

#include "platform/win32/MessageDialog.h"

namespace win32 {
namespace {
MessageBoxHook g_hook;
}

void setMessageBoxHook(MessageBoxHook hook) { g_hook = std::move(hook); }

std::string toUtf8(const char16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
}  // namespace win32

int MessageBoxW(HWND_OWNER, const char16_t* text, const char16_t* caption, unsigned) {
    const std::string t = win32::toUtf8(text);
    const std::string c = win32::toUtf8(caption);
    if (win32::g_hook) return win32::g_hook(t, c);
    if (win32::showMessageDialog(t, c)) return IDOK;
    // No display to show it on, and no user to wait for.
    std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    std::fflush(stderr);
    return IDOK;
}
