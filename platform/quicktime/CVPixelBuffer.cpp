// Pixel buffers over caller memory.
#include "platform/quicktime/CVPixelBuffer.h"

#include <new>

// Wraps caller memory in a reference-counted record without copying the pixels. Creation checks
// the geometry and starts the count at one; retain and release move it, and the accessors give
// zero or null for a null buffer. The count is a plain int, so retains and releases from several
// threads need outside locking.
struct CVPixelBufferRecord {
    size_t width, height, bytesPerRow;
    OSType format;
    void* base;
    CVPixelBufferReleaseBytesCallback release;
    void* releaseRefCon;
    int references;
};

CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef, size_t width, size_t height, OSType pixelFormatType,
                                      void* baseAddress, size_t bytesPerRow,
                                      CVPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      const void*, CVPixelBufferRef* pixelBufferOut) {
    if (pixelBufferOut == nullptr) return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    if (pixelFormatType != k32ARGBPixelFormat) return kCVReturnInvalidPixelFormat;
    // The width limit is tested before 4 * width is formed, so a row's byte count stays below
    // 2^31. When creation fails the release callback is not called, and the memory stays the
    // caller's.
    if (baseAddress == nullptr || width == 0 || height == 0 || width > 0x7FFFFFFF / 4 ||
        height > 0x7FFFFFFF || bytesPerRow < 4 * width)
        return kCVReturnInvalidArgument;
    auto* b = new (std::nothrow) CVPixelBufferRecord{
        width, height, bytesPerRow, pixelFormatType, baseAddress, releaseCallback, releaseRefCon, 1};
    if (b == nullptr) return kCVReturnInvalidArgument;
    *pixelBufferOut = b;
    return 0;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer) {
    if (buffer) ++buffer->references;
    return buffer;
}

void CVPixelBufferRelease(CVPixelBufferRef buffer) {
    if (buffer == nullptr || --buffer->references > 0) return;
    // The callback runs before the record is deleted because its arguments are read from the
    // record.
    if (buffer->release) buffer->release(buffer->releaseRefCon, buffer->base);
    delete buffer;
}

size_t CVPixelBufferGetWidth(CVPixelBufferRef b) { return b ? b->width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef b) { return b ? b->height : 0; }
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef b) { return b ? b->bytesPerRow : 0; }
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef b) { return b ? b->format : 0; }
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef b) { return b ? b->base : nullptr; }
