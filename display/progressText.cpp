// The progress line of the preview and the percentage it shows.
#include "display/progressText.h"

#include <cinttypes>
#include <climits>
#include <cstdio>

std::u16string progressText(int percent, int64_t frameNumber, int64_t totalFrames) {
    char narrow[100];
    if (totalFrames != 0)
        std::snprintf(narrow, sizeof narrow, "Percent Finished: %d%% ( %" PRId64 " / %" PRId64 " )", percent,
                      frameNumber, totalFrames);
    else
        std::snprintf(narrow, sizeof narrow, "Current Frame: %" PRId64, frameNumber);
    // Digits, signs and ASCII words only: each byte is one UTF-16 unit.
    std::u16string text;
    for (const char* p = narrow; *p != 0; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return text;
}

int progressPercent(int64_t frameNumber, int64_t totalFrames) {
    if (totalFrames == 0) return 0;
    const double percent = static_cast<double>(frameNumber) / static_cast<double>(totalFrames) * 100.0;
    // A stated total far below the real count must not overflow the int.
    if (percent >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (percent <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(percent);
}
