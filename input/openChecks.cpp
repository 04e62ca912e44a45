// Refusals of an open before anything is decoded, with the lines that say why.
#include "input/openChecks.h"

#include <climits>
#include <cstring>

#include "input/inputLimits.h"
#include "toolbox/debugLog.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

const char* inputRole(const char* label) {
    if (label == nullptr) return "movie";
    if (std::strcmp(label, "fg") == 0) return "foreground";
    if (std::strcmp(label, "bg") == 0) return "background";
    if (std::strcmp(label, "ov") == 0) return "overlay";
    return "movie";
}

bool refuseNonRegularInput(const char* fileName, const char* label) {
    const char* kind = nonRegularInputKind(fileName);
    if (kind == nullptr) return false;
    debugLog("*** The %s '%s' is %s, not a regular file: refused, since a read of it could wait for ever",
             inputRole(label), fileName, kind);
    return true;
}

namespace {
void logAboveBudget(const char* fileName, const char* label, int64_t width, int64_t height, int64_t budget) {
    debugLog(
        "*** The %s '%s' declares pictures of %lld x %lld pixels, above the input budget of %lld pixels: "
        "refused before decoding",
        inputRole(label), fileName, static_cast<long long>(width), static_cast<long long>(height),
        static_cast<long long>(budget));
}
}  // namespace

bool refuseDeclaredHeaderSize(const char* fileName, const char* label, int64_t budget) {
    int64_t width = 0, height = 0;
    if (!declaredYuv4mpegSize(fileName, width, height) || !pixelsAbove(width, height, budget)) return false;
    logAboveBudget(fileName, label, width, height, budget);
    return true;
}

bool refuseStreamSize(int width, int height, const char* fileName, const char* label, int64_t budget) {
    if (width <= 0 || height <= 0) {
        // The probe decodes a picture to learn the size of a file that does not state it;
        // limited to the budget, it learns nothing from a larger one.
        debugLog(
            "*** The %s '%s' states no picture size within the input budget of %lld pixels (its picture "
            "is larger, or its size cannot be read): refused before decoding",
            inputRole(label), fileName, static_cast<long long>(budget));
        return true;
    }
    if (!pixelsAbove(width, height, budget)) return false;
    logAboveBudget(fileName, label, width, height, budget);
    return true;
}

bool refuseWorkingSize(FrameSize size, const char* fileName, const char* label) {
    // Sizes of 0 or less are the working frame's own refusal, with its own line.
    if (size.w <= 0 || size.h <= 0 || workingSizeWithinLimits(size)) return false;
    debugLog(
        "*** The %s '%s' would need a working frame of %d x %d pixels, above the limit of %d pixels a "
        "side and %lld pixels in all",
        inputRole(label), fileName, size.w, size.h, kMaxWorkingSide,
        static_cast<long long>(kMaxWorkingPixels));
    return true;
}

void logOpenFailure(const char* fileName, const char* label, int result) {
    char words[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, words, sizeof words);
    debugLog("*** The %s '%s' cannot be opened: %s (FFmpeg %d)", inputRole(label), fileName, words, result);
}

ProbeOptions::ProbeOptions(unsigned streams, int64_t budget) : dictionaries_(streams, nullptr) {
    const int64_t limit = budget > INT_MAX ? INT_MAX : budget;
    for (AVDictionary*& d : dictionaries_) av_dict_set_int(&d, "max_pixels", limit, 0);
}

ProbeOptions::~ProbeOptions() {
    for (AVDictionary*& d : dictionaries_) av_dict_free(&d);
}
