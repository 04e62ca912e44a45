// The overlay's UTF-16 path as the UTF-8 name that FFmpeg opens.
#pragma once

#include <cstddef>

inline constexpr size_t kOverlayPathBytes = 200;  // 199 bytes and the terminating NUL

// Converts path into out. On a sequence that is not valid UTF-16, or a result longer
// than 199 bytes, out is the empty string, why names the cause and false is returned.
bool overlayPathToUtf8(const char16_t* path, char (&out)[kOverlayPathBytes], const char*& why);

// True when path is null or empty: the job has no overlay.
bool overlayPathEmpty(const char16_t* path);
