// The extended host API's entry points: the options record checked and turned into the
// job's JobOptions, then handed to the same job and key code as the specified exports.
#include <cstring>
#include <string>

#include "Vexa_Toolbox.h"
#include "job/jobOptions.h"
#include "job/jobStats.h"
#include "keying/cleanPlateKey.h"
#include "output/outputFile.h"
#include "toolbox/debugLog.h"
#include "toolbox/runCompositeJob.h"

namespace {

// The fields of a record that a host built against an older header does not know stay
// at their defaults: only the first structSize bytes are read.
bool readOptions(const VexaJobOptions* given, JobOptions& out, std::string& why) {
    if (given == nullptr) return true;
    if (given->structSize < 8) {
        why = "VexaJobOptions.structSize " + std::to_string(given->structSize) + " is below 8";
        return false;
    }
    VexaJobOptions o;
    std::memset(&o, 0, sizeof o);
    std::memcpy(&o, given, given->structSize < sizeof o ? given->structSize : sizeof o);
    switch (o.keyer) {
        case VEXA_KEYER_AS_JOB: out.keyer = KeyerChoice::AsJob; break;
        case VEXA_KEYER_SIMPLE: out.keyer = KeyerChoice::Simple; break;
        case VEXA_KEYER_ADVANCED: out.keyer = KeyerChoice::Advanced; break;
        case VEXA_KEYER_CLEAN_PLATE: out.keyer = KeyerChoice::CleanPlate; break;
        default: why = "VexaJobOptions.keyer " + std::to_string(o.keyer) + " names no keyer"; return false;
    }
    if (o.outputPath != nullptr) out.outputPath = o.outputPath;
    out.progress = o.progress;
    out.progressContext = o.progressContext;
    if (o.crf < 0 || o.crf > 51) {
        why = "VexaJobOptions.crf " + std::to_string(o.crf) + " is outside 0 to 51";
        return false;
    }
    out.crf = o.crf;
    if (o.preset != nullptr) out.preset = o.preset;
    switch (o.audioFormat) {
        case VEXA_AUDIO_AS_SOURCE: out.sound = SoundFormat::AsSource; break;
        case VEXA_AUDIO_PCM16: out.sound = SoundFormat::Pcm16; break;
        default: why = "VexaJobOptions.audioFormat " + std::to_string(o.audioFormat) + " names no format"; return false;
    }
    if (o.maxInputPixels < 0) {
        why = "VexaJobOptions.maxInputPixels is negative";
        return false;
    }
    if (o.maxInputPixels > 0) out.maxInputPixels = o.maxInputPixels;
    switch (o.luma) {
        case VEXA_LUMA_OWN: out.fittedLuma = false; break;
        case VEXA_LUMA_FITTED: out.fittedLuma = true; break;
        default: why = "VexaJobOptions.luma " + std::to_string(o.luma) + " names no luma"; return false;
    }
    return true;
}

}  // namespace

extern "C" VEXA_API void vexaInitJobOptions(VexaJobOptions* options) {
    if (options == nullptr) return;
    std::memset(options, 0, sizeof *options);
    options->structSize = sizeof *options;
}

extern "C" VEXA_API const char* vexaRunJob(const CompositeJob* job, const KeySettings* settings,
                                           const VexaJobOptions* options) {
    clearLastFailure();
    JobOptions checked;
    std::string why;
    if (!readOptions(options, checked, why)) {
        lastJobStats() = JobStats{};
        if (job != nullptr) setDebugSwitch(job->debugOn != 0);
        debugLog("*** vexaRunJob: %s", why.c_str());
        return "";
    }
    return runCompositeJob(job, settings, checked);
}

extern "C" VEXA_API int vexaKeyStill(uint8_t* fg, const uint8_t* bg, int32_t width, int32_t height,
                                     const KeySettings* settings, int32_t useSimpleKey, int64_t frameNumber,
                                     const VexaJobOptions* options) {
    clearLastFailure();
    JobOptions checked;
    std::string why;
    if (!readOptions(options, checked, why)) {
        debugLog("*** vexaKeyStill: %s", why.c_str());
        return -1;
    }
    if (checked.keyer == KeyerChoice::CleanPlate) return keyPlatePicture(fg, bg, width, height, settings, frameNumber);
    return vexaKeyPicture(fg, bg, width, height, settings, usesSimpleKey(checked.keyer, useSimpleKey != 0) ? 1 : 0,
                          frameNumber);
}

JobStats& lastJobStats() {
    thread_local JobStats stats;
    return stats;
}

extern "C" VEXA_API int vexaLastJobStats(VexaJobStats* stats) {
    if (stats == nullptr || !lastJobStats().ran) return 0;
    const JobStats& j = lastJobStats();
    VexaJobStats full;
    std::memset(&full, 0, sizeof full);
    full.structSize = stats->structSize;
    full.framesWritten = j.framesWritten;
    full.framesTotal = j.framesTotal;
    full.picturesReplaced = j.picturesReplaced;
    full.picturesRepeated = j.picturesRepeated;
    full.picturesDropped = j.picturesDropped;
    std::memcpy(stats, &full, stats->structSize < sizeof full ? stats->structSize : sizeof full);
    return 1;
}

extern "C" VEXA_API const char* vexaPartialPath(void) { return partialOutputPath(); }

extern "C" VEXA_API const char* vexaLastError(void) { return lastFailure().c_str(); }

extern "C" VEXA_API const char* vexaVersion(void) { return VEXA_VERSION_STRING; }
