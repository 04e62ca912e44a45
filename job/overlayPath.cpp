// UTF-16 to UTF-8 for the overlay path. Each unit below 256 becoming one byte would
// make every non-ASCII name unopenable on a UTF-8 file system, so the real encoding is
// used; only what cannot be encoded, or does not fit, fails.
#include "job/overlayPath.h"

#include <cstdint>
#include <cstring>

bool overlayPathEmpty(const char16_t* path) { return path == nullptr || path[0] == 0; }

bool overlayPathToUtf8(const char16_t* path, char (&out)[kOverlayPathBytes], const char*& why) {
    out[0] = 0;
    why = nullptr;
    if (path == nullptr) return true;
    size_t n = 0;
    auto put = [&](uint8_t byte) {
        if (n + 1 >= kOverlayPathBytes) return false;
        out[n++] = static_cast<char>(byte);
        return true;
    };
    for (const char16_t* p = path; *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) {
                why = "an unpaired UTF-16 surrogate";
                out[0] = 0;
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            why = "an unpaired UTF-16 surrogate";
            out[0] = 0;
            return false;
        }
        bool fits;
        if (c < 0x80) {
            fits = put(uint8_t(c));
        } else if (c < 0x800) {
            fits = put(uint8_t(0xC0 | (c >> 6))) && put(uint8_t(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            fits = put(uint8_t(0xE0 | (c >> 12))) && put(uint8_t(0x80 | ((c >> 6) & 0x3F))) &&
                   put(uint8_t(0x80 | (c & 0x3F)));
        } else {
            fits = put(uint8_t(0xF0 | (c >> 18))) && put(uint8_t(0x80 | ((c >> 12) & 0x3F))) &&
                   put(uint8_t(0x80 | ((c >> 6) & 0x3F))) && put(uint8_t(0x80 | (c & 0x3F)));
        }
        if (!fits) {
            why = "a name longer than 199 bytes";
            out[0] = 0;
            return false;
        }
    }
    out[n] = 0;
    return true;
}
