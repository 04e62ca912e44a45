// Counted start and stop of the toolbox layer; version and directory queries.
#include "platform/quicktime/QTML.h"

#include <dlfcn.h>
extern "C" {
#include <libavcodec/avcodec.h>
}
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/win32/LastError.h"

namespace {
int g_qtmlStarts = 0;
int g_movieStarts = 0;
OSErr g_failInitialize = noErr;
OSErr g_failEnterMovies = noErr;
const long* g_gestaltOverride = nullptr;

// Version 1.0.0 of this layer, in the toolbox's packing.
constexpr long kLayerVersion = 0x01000000;

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory holding the shared object that contains address.
bool objectDirectory(const void* address, std::string& out) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == 0) {
        SetLastError(ENOENT);
        return false;
    }
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) {
        SetLastError(static_cast<uint32_t>(errno));
        return false;
    }
    out = directoryOf(resolved);
    return true;
}

unsigned long copyOut(const std::string& dir, char* buffer, unsigned long size) {
    if (buffer == nullptr || size == 0) {
        SetLastError(EINVAL);
        return 0;
    }
    if (dir.size() + 1 > size) {
        SetLastError(ENAMETOOLONG);
        return 0;
    }
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<unsigned long>(dir.size());
}

int anchor;  // an address inside this library
}  // namespace

OSErr InitializeQTML(long) {
    if (g_failInitialize != noErr) {
        const OSErr e = g_failInitialize;
        g_failInitialize = noErr;
        return e;
    }
    ++g_qtmlStarts;
    return noErr;
}

void TerminateQTML() {
    if (g_qtmlStarts > 0) --g_qtmlStarts;
}

OSErr EnterMovies() {
    if (g_qtmlStarts == 0) return qtmlUninitialized;
    if (g_failEnterMovies != noErr) {
        const OSErr e = g_failEnterMovies;
        g_failEnterMovies = noErr;
        return e;
    }
    ++g_movieStarts;
    return noErr;
}

void ExitMovies() {
    if (g_movieStarts > 0) --g_movieStarts;
}

bool qtMoviesStarted() { return g_qtmlStarts > 0 && g_movieStarts > 0; }

OSErr Gestalt(OSType selector, long* response) {
    if (response == nullptr) return paramErr;
    if (selector != gestaltQuickTime) return -5551;  // gestaltUndefSelectorErr
    *response = g_gestaltOverride != nullptr ? *g_gestaltOverride : kLayerVersion;
    return noErr;
}

// Application: the directory that holds this library. Component: the one that holds
// the codec library (libavcodec) the layer encodes with. Extension: the directory of
// the running program. System: the system's library directory that holds libc.
unsigned long GetQTApplicationDirectory(char* buffer, unsigned long size) {
    std::string dir;
    if (!objectDirectory(&anchor, dir)) return 0;
    return copyOut(dir, buffer, size);
}

unsigned long GetQTComponentDirectory(char* buffer, unsigned long size) {
    std::string dir;
    if (!objectDirectory(reinterpret_cast<const void*>(&avcodec_version), dir)) return 0;
    return copyOut(dir, buffer, size);
}

unsigned long GetQTExtensionDirectory(char* buffer, unsigned long size) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        SetLastError(static_cast<uint32_t>(errno));
        return 0;
    }
    exe[n] = 0;
    return copyOut(directoryOf(exe), buffer, size);
}

unsigned long GetQTSystemDirectory(char* buffer, unsigned long size) {
    std::string dir;
    if (!objectDirectory(reinterpret_cast<const void*>(&std::strlen), dir)) return 0;
    return copyOut(dir, buffer, size);
}

namespace qt::testing {
void failNextInitializeQTML(OSErr code) { g_failInitialize = code; }
void failNextEnterMovies(OSErr code) { g_failEnterMovies = code; }
void overrideGestaltResponse(const long* response) { g_gestaltOverride = response; }
int qtmlStarts() { return g_qtmlStarts; }
int movieStarts() { return g_movieStarts; }
}  // namespace qt::testing
