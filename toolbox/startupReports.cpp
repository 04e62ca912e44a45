// Start-up reports written into the debug log at the start of every entry point.
#include "toolbox/startupReports.h"

#include <dlfcn.h>

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
}

#include "platform/quicktime/QTML.h"
#include "platform/win32/LastError.h"
#include "toolbox/debugLog.h"

namespace {

// libavdevice's avdevice_version(). The library uses no device, so it is not linked
// (that would load some eighty libraries more at every start): it is loaded for this
// one number when the log is on, and stays loaded. The version built with stands in
// if it cannot be loaded.
unsigned avdeviceVersion() {
    static const unsigned version = [] {
        void* library =
            dlopen("libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR), RTLD_LAZY | RTLD_LOCAL);
        using Version = unsigned (*)();
        const auto query =
            library != nullptr ? reinterpret_cast<Version>(dlsym(library, "avdevice_version")) : nullptr;
        return query != nullptr ? query() : static_cast<unsigned>(LIBAVDEVICE_VERSION_INT);
    }();
    return version;
}

}  // namespace

void ffmpegStartUp() {
    // Codecs and formats register themselves in current FFmpeg; only the report remains.
    debugLog("FFmpeg versions (major.minor.micro):");
    debugLog("\t libavcodec: %d.%d.%d", 52, 72, 2);
    debugLog("\t      build: %u", avcodec_version());
    debugLog("\tlibavformat: %d.%d.%d", 52, 64, 2);
    debugLog("\t      build: %u", avformat_version());
    debugLog("\t   libavtil: %d.%d.%d", 50, 15, 1);
    debugLog("\t      build: %u", avutil_version());
    debugLog("\tlibavdevice: %d.%d.%d", 52, 2, 0);
    debugLog("\t      build: %u", debugSwitch() ? avdeviceVersion() : 0u);
    debugLog("\t libswscale: %d.%d.%d", 0, 11, 0);
    debugLog("\t      build: %u", swscale_version());
}

namespace {
using DirectoryQuery = unsigned long (*)(char*, unsigned long);

void directoryLine(DirectoryQuery query, const char* successFormat, const char* errorFormat) {
    char path[261] = {};
    if (query(path, sizeof path) > 0)
        debugLog(successFormat, path);
    else
        debugLog(errorFormat, static_cast<int>(GetLastError()));
}
}  // namespace

void environmentReport() {
    debugLog("============ Environment Info ============");
    directoryLine(GetQTApplicationDirectory, "QT Application Directory: %s",
                  "***Error calling GetQTApplicationDirectory: %i");
    directoryLine(GetQTComponentDirectory, "QT Component Directory: %s",
                  "***Error calling GetQTComponentDirectory: %i");
    directoryLine(GetQTExtensionDirectory, "QT Extension Directory: %s",
                  "***Error calling GetQTExtensionDirectory: %i");
    directoryLine(GetQTSystemDirectory, "QT System Directory: %s",
                  "***Error calling GetQTSystemDirectory: %i");
    debugLog("================== End ==================");
    std::fflush(nullptr);
}

void quickTimeVersionLine() {
    long response = 0;
    Gestalt(gestaltQuickTime, &response);  // a failed query leaves 0: "0.0.0"
    const auto r = static_cast<unsigned long>(response);
    debugLog("Quick Time version: %d.%d.%d", static_cast<int>((r >> 24) & 0xF),
             static_cast<int>((r >> 20) & 0xF), static_cast<int>((r >> 16) & 0xF));
}
