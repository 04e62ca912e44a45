// Toolbox strings, the default allocator and data references from paths.
#include "platform/quicktime/CFString.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/quicktime/QTML.h"

// Backs the opaque allocator and string refs with small records and turns a path string into a
// data reference. A string is a heap record holding its own copy of the text, which CFRelease
// deletes. The allocator is a static record that nothing here allocates from, as the allocator
// argument is ignored.
struct CFAllocatorRecord {
    int unused;
};
struct CFStringRecord {
    std::string text;
};

namespace {
const CFAllocatorRecord g_defaultAllocatorRecord{0};
const CFAllocatorRef g_defaultAllocator = &g_defaultAllocatorRecord;
}  // namespace

const void* QTGetCFConstant(const char* constantName) {
    // The result is the address of the variable holding the ref, so a caller dereferences it once
    // to get the allocator.
    if (constantName != nullptr && std::strcmp(constantName, "kCFAllocatorDefault") == 0)
        return &g_defaultAllocator;
    return nullptr;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cString, CFStringEncoding encoding) {
    if (cString == nullptr) return nullptr;
    if (encoding == kCFStringEncodingASCII) {
        for (const char* c = cString; *c; ++c)
            if (static_cast<unsigned char>(*c) > 0x7F) return nullptr;
    } else if (encoding != kCFStringEncodingUTF8) {
        return nullptr;
    }
    return new (std::nothrow) CFStringRecord{cString};
}

void CFRelease(CFStringRef string) { delete string; }

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding) {
    return string != nullptr ? string->text.c_str() : nullptr;
}

OSErr QTNewDataReferenceFromFullPathCFString(CFStringRef filePath, QTPathStyle pathStyle, uint32_t flags,
                                             Handle* outDataRef, OSType* outDataRefType) {
    if (!qtMoviesStarted()) return qtmlUninitialized;
    if (outDataRef == nullptr || outDataRefType == nullptr) return paramErr;
    *outDataRef = nullptr;
    *outDataRefType = 0;
    if (filePath == nullptr || filePath->text.empty() || flags != 0) return paramErr;
    if (pathStyle != kQTPOSIXPathStyle && pathStyle != kQTWindowsPathStyle) return paramErr;

    const std::string& path = filePath->text;
    // The terminating zero goes into the handle too: a path of 6 bytes gives a handle of 7.
    Handle h = NewHandle(static_cast<long>(path.size() + 1));
    // Both outputs are still null and zero here, so a failed call leaves no half-made reference.
    if (h == nullptr) return MemError();
    std::memcpy(*h, path.c_str(), path.size() + 1);
    *outDataRef = h;
    *outDataRefType = AliasDataHandlerSubType;
    return noErr;
}
