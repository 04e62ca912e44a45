// The two main entry points: Trevallo runs a compositing job between a start and a
// stop of the movie toolbox; getFirstFrame gives the preview bitmap and frame rate.
#include <ctime>
#include <string>

#include "Vexa_Toolbox.h"
#include "job/getFirstFrameFFmpeg.h"
#include "job/jobStats.h"
#include "job/readVideosFFmpeg.h"
#include "platform/quicktime/QTML.h"
#include "toolbox/debugLog.h"
#include "toolbox/runCompositeJob.h"
#include "toolbox/startupReports.h"

namespace {
// The job as Trevallo specifies it: the start-up reports, the toolbox started, the job,
// the toolbox stopped and the log closed.
const char* runJobBetweenStartAndStop(const CompositeJob* job, const KeySettings* settings,
                                      const JobOptions& options) {
    if (job == nullptr || settings == nullptr) {
        debugLog("*** Trevallo() called with a null %s record",
                 job == nullptr ? "CompositeJob" : "KeySettings");
        return kEmptyResult;
    }
    lastJobStats() = JobStats{};
    lastJobStats().ran = true;
    setDebugSwitch(job->debugOn != 0);
    debugLog("-- Started Trevallo --");
    const std::time_t start = std::time(nullptr);

    environmentReport();
    quickTimeVersionLine();
    clearLastFailure();  // what the reports could not find does not stop a job

    const OSErr initErr = InitializeQTML(0);
    if (initErr != noErr) {
        reportQTFailure(initErr, "InitializeQTML");
        debugLog("*** InitializeQTML() returned error");
        return kEmptyResult;
    }
    try {
        const OSErr enterErr = EnterMovies();
        if (enterErr != noErr) {
            reportQTFailure(enterErr, "EnterMovies");
            TerminateQTML();
            debugLog("*** EnterMovies returned error");
            return kEmptyResult;
        }
        ffmpegStartUp();

        const char* result = readVideosFFmpeg(*job, *settings, options);
        if (result[0] == '\0') debugLog("Error return from readVideosFFmpeg()");

        // After a job that made a writer, its teardown already stopped the toolbox once;
        // these stops then find nothing left and do nothing.
        ExitMovies();
        TerminateQTML();

        const std::time_t end = std::time(nullptr);
        debugLog("Time spent in Trevallo: %u seconds",
                 static_cast<unsigned>(static_cast<uint32_t>(end - start)));
        debugLog("Bye-Bye from Trevallo().");
        closeDebugFile();
        return result;
    } catch (...) {
        debugLog("xxx Catch All Exception catcher for Trevallo");
        return kEmptyResult;
    }
}
}  // namespace

extern "C" VEXA_API const char* Trevallo(const CompositeJob* job, const KeySettings* settings) {
    return runCompositeJob(job, settings, JobOptions{});
}

const char* runCompositeJob(const CompositeJob* job, const KeySettings* settings, const JobOptions& options) {
    clearLastFailure();
    const char* result = runJobBetweenStartAndStop(job, settings, options);
    if (result[0] != '\0')
        clearLastFailure();  // a finished job may have logged what it overcame
    else
        noteFailureIfNone("the job failed");
    return result;
}

extern "C" VEXA_API HBITMAP getFirstFrame(const char* path, int32_t panelWidth, int32_t panelHeight,
                                          FirstFrameInfo* info, int32_t scale, int32_t shiftX, int32_t shiftY,
                                          int32_t debugOn) {
    clearLastFailure();
    setDebugSwitch(debugOn != 0);
    if (path == nullptr || info == nullptr) {
        debugLog("*** getFirstFrame() called with a null %s", path == nullptr ? "path" : "FirstFrameInfo");
        return nullptr;
    }
    debugLog("getFirstFrame URL:    %s", path);
    debugLog("              width:  %d", panelWidth);
    debugLog("              height: %d", panelHeight);
    ffmpegStartUp();
    try {
        HBITMAP bitmap = getFirstFrameFFmpeg(path, panelWidth, panelHeight, *info, scale, shiftX, shiftY);
        if (bitmap == nullptr)
            noteFailureIfNone("the first frame of " + std::string(path) + " cannot be read (error " +
                              std::to_string(info->errorCode) + ")");
        else
            clearLastFailure();
        return bitmap;
    } catch (...) {
        // A host process must survive whatever a movie file does to the decoder.
        debugLog("xxx Catch All Exception catcher for getFirstFrame");
        return nullptr;
    }
}
