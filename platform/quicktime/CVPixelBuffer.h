// Pixel buffers: caller memory wrapped, not copied, for the compression session.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/quicktime/CFString.h"
#include "platform/quicktime/QTTypes.h"

using CVReturn = int32_t;
using CVPixelBufferRef = struct CVPixelBufferRecord*;
using CVPixelBufferReleaseBytesCallback = void (*)(void* releaseRefCon, const void* baseAddress);

// 32-bit ARGB, memory order A, R, G, B.
inline constexpr OSType k32ARGBPixelFormat = 32;

CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef allocator, size_t width, size_t height,
                                      OSType pixelFormatType, void* baseAddress, size_t bytesPerRow,
                                      CVPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      const void* pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer);
// The last release calls the release callback.
void CVPixelBufferRelease(CVPixelBufferRef buffer);

size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer);
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer);
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer);
