// The toolbox's allocators, strings and named constants, and data references made
// from a path.
#pragma once

#include <cstdint>

#include "platform/quicktime/MacMemory.h"

using CFAllocatorRef = const struct CFAllocatorRecord*;
using CFStringRef = const struct CFStringRecord*;
using CFStringEncoding = uint32_t;

inline constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// The address of the toolbox constant of that name ("kCFAllocatorDefault"), or null.
const void* QTGetCFConstant(const char* constantName);

// Null when cString is null, the encoding unknown, or a byte outside the encoding.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cString,
                                      CFStringEncoding encoding);
void CFRelease(CFStringRef string);
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);

using QTPathStyle = uint32_t;
inline constexpr QTPathStyle kQTPOSIXPathStyle = 0;
inline constexpr QTPathStyle kQTWindowsPathStyle = 2;
inline constexpr OSType AliasDataHandlerSubType = fourCC("alis");

// A data reference (a handle holding the path) of type 'alis'. Both path styles name
// a native path here.
OSErr QTNewDataReferenceFromFullPathCFString(CFStringRef filePath, QTPathStyle pathStyle, uint32_t flags,
                                             Handle* outDataRef, OSType* outDataRefType);
