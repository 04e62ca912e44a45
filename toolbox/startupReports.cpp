// Start-up reports written into the debug log at the start of every entry point.
#include "toolbox/startupReports.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include "platform/quicktime/QTML.h"
#include "platform/win32/LastError.h"
#include "toolbox/debugLog.h"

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
    // The library uses no device: the version it was built with, so that it need not load
    // libavdevice (and the many libraries behind it) for this line alone.
    debugLog("\t      build: %u", static_cast<unsigned>(LIBAVDEVICE_VERSION_INT));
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
