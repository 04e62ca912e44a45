// What an input may be before anything of it is decoded: a regular file (a pipe or a
// device could block a read for ever, where neither a cancel nor a signal reaches it),
// a picture within a pixel budget, and a working size the writer can encode. Plain
// functions without logging, so that a host can ask the same questions first.
#pragma once

#include <cstdint>

#include "input/workingSize.h"

// The largest working frame: the encoder takes at most 16384 pixels a side, and 2^28
// pixels (1 GiB as ARGB32) bound each of the job's five frames of that size.
inline constexpr int kMaxWorkingSide = 16384;
inline constexpr int64_t kMaxWorkingPixels = int64_t{1} << 28;
// The pixel budget of an input picture (width x height as the file declares it) unless
// a host's options give another.
inline constexpr int64_t kDefaultMaxInputPixels = int64_t{1} << 28;

// True when a picture of width x height (both positive) has more than budget pixels.
bool pixelsAbove(int64_t width, int64_t height, int64_t budget);

// True for a working size of at most kMaxWorkingSide a side and kMaxWorkingPixels in all.
bool workingSizeWithinLimits(FrameSize size);

// The local file that FFmpeg's file protocol opens for name: name itself, or what follows
// a "file:" prefix; null when name starts with another protocol's prefix ("http:",
// "concat:"), which the library's opens do not allow anyway.
const char* localPathOf(const char* name);

// Why name may not be opened as an input, in words ("a named pipe (FIFO)", "a character
// device", ...), or null for a regular file, a name that is not a local path, and a name
// that does not exist (an image-sequence pattern, or a missing file FFmpeg then reports).
const char* nonRegularInputKind(const char* name);

// The picture size that a YUV4MPEG header at the start of the file declares, read without
// FFmpeg (whose reader turns a size it cannot hold into a misleading "device or resource
// busy"); false when the file is not one or declares no size.
bool declaredYuv4mpegSize(const char* name, int64_t& width, int64_t& height);
