// The writer object, its toolbox state, the output file with its movie storage, the
// job set-up and the teardown.
#include "output/OutMovieQT.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/quicktime/CFString.h"
#include "platform/quicktime/QTML.h"
#include "toolbox/debugLog.h"

namespace {
// The compression session's callback has no context of its own; only one writer
// exists at a time.
OutMovieData* g_outMovieData = nullptr;
constexpr const char* kOutFileName = "temp_kpf_comp.mov";
}  // namespace

OutMovieData* currentOutMovieData() { return g_outMovieData; }

// Creates the toolbox state and publishes it through g_outMovieData, so the free functions that
// serve the compression session can reach it. No file is touched yet; that waits for
// CreateOutFile.
OutMovieQT::OutMovieQT(int width, int height, int fpsNum, int fpsDen, WriterSettings settings)
    : m_settings(std::move(settings)) {
    m_channels = 0;
    m_hasAudio = false;
    m_data = new OutMovieData;
    g_outMovieData = m_data;
    // Worked out in 64 bits: a rate whose numbers do not fit (refused by writerAccepts
    // before a job makes its writer) leaves both 0, and no session can then be made.
    const int64_t widen = unsigned(fpsDen) < 10u ? 10 : 1;
    // A small frame duration is scaled up by ten together with the time scale, leaving the rate
    // unchanged: 25/1 becomes 250 units per second with 10 per frame, while 30000/1001 stays as it
    // is. The unsigned comparison leaves a negative denominator unscaled.
    const int64_t timeScale = int64_t(fpsNum) * widen, minDuration = int64_t(fpsDen) * widen;
    if (timeScale >= INT32_MIN && timeScale <= INT32_MAX && minDuration >= INT32_MIN &&
        minDuration <= INT32_MAX) {
        m_data->m_timeScale = int(timeScale);
        m_data->m_minDuration = int(minDuration);
    }
    m_fileName = new char[std::strlen(kOutFileName) + 1];
    std::strcpy(m_fileName, kOutFileName);
    m_width = width;
    m_height = height;
    m_fpsNum = fpsNum;
    m_fpsDen = fpsDen;
    debugLog("Created new OutMovieQT object: file: %s, fps: %d/%d, time scale: %d, min duration: %d",
             m_fileName, fpsNum, fpsDen, m_data->m_timeScale, m_data->m_minDuration);
}

// Takes effect only if called before CreateOutFile, which reads both names. The strings are
// copied, so the caller keeps its own.
void OutMovieQT::writeInto(const char* fileName, const std::string& writePath) {
    delete[] m_fileName;
    m_fileName = new char[std::strlen(fileName) + 1];
    std::strcpy(m_fileName, fileName);
    m_writePath = writePath;
}

bool OutMovieQT::CreateOutFile() {
    OutMovieData* d = g_outMovieData;
    const char* file = m_writePath.empty() ? m_fileName : m_writePath.c_str();
    // Opening for writing shows early, with a plain errno, whether the path can be written. It
    // also creates or empties the file, and is closed again before the movie storage opens the
    // same path.
    FILE* test = std::fopen(file, "w");
    if (test == nullptr) {
        debugLog("*** Error in fopen_s: %i", errno);
        return false;
    }
    std::fclose(test);

    const auto* allocator = static_cast<const CFAllocatorRef*>(QTGetCFConstant("kCFAllocatorDefault"));
    // A null allocator means the default one to Core Foundation, so a failed constant lookup is
    // harmless.
    CFStringRef path =
        CFStringCreateWithCString(allocator ? *allocator : nullptr, file, kCFStringEncodingUTF8);
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    OSErr err = QTNewDataReferenceFromFullPathCFString(path, kQTWindowsPathStyle, 0, &dataRef, &dataRefType);
    CFRelease(path);
    if (err != noErr) {
        reportQTError(err, "QTNewDataReferenceFromFullPathCFString");
        return false;
    }
    // The delete flag lets the storage replace the file that the test above has just left there.
    err = CreateMovieStorage(dataRef, dataRefType, fourCC("TVOD"), smCurrentScript,
                             createMovieFileDeleteCurFile | createMovieFileDontCreateResFile,
                             &d->m_dataHandler, &d->m_movie);
    DisposeHandle(dataRef);
    if (err != noErr) {
        // Cleared so that the destructor does not close or dispose of anything after a failed
        // creation.
        d->m_dataHandler = nullptr;
        d->m_movie = nullptr;
        reportQTError(err, "CreateMovieStorage");
        return false;
    }
    return true;
}

// Each member is tested because set-up may have stopped at any step. Media go before their tracks,
// and the storage is closed before the movie is disposed of.
OutMovieData::~OutMovieData() {
    debugLog("+++ In OutMovieData() destuctor");
    if (m_soundDesc) DisposeHandle(m_soundDesc);
    if (m_session) ICMCompressionSessionRelease(m_session);
    if (m_videoMedia) DisposeTrackMedia(m_videoMedia);
    if (m_audioMedia) DisposeTrackMedia(m_audioMedia);
    if (m_videoTrack) DisposeMovieTrack(m_videoTrack);
    if (m_audioTrack) DisposeMovieTrack(m_audioTrack);
    if (m_dataHandler) CloseMovieStorage(m_dataHandler);
    if (m_movie) DisposeMovie(m_movie);
}

// The file comes first because PrepAudio adds its track to the movie that CreateOutFile makes.
int OutMovieQT::PrepMovie(int channels, int sampleRate, int bytesPerSample, bool isFloat) {
    CreateOutFile();
    PrepAudio(channels, sampleRate, bytesPerSample, isFloat);
    return createCompressionSession(m_width, m_height, g_outMovieData->m_timeScale,
                                    &g_outMovieData->m_session, g_outMovieData->m_minDuration, m_settings);
}

OutMovieQT::~OutMovieQT() {
    debugLog("+++ In OutMovieQT destructor");
    if (m_data != nullptr) {
        // Cleared before the delete so that currentOutMovieData never hands out freed state; the
        // comparison spares a pointer that belongs to another writer.
        if (g_outMovieData == m_data) g_outMovieData = nullptr;
        delete m_data;
        m_data = nullptr;
    }
    delete[] m_fileName;
    m_fileName = nullptr;
    // The toolbox is shut down last, since deleting m_data above still calls into it.
    ExitMovies();
    TerminateQTML();
}
