// The first-frame preview on mutated bytes, through the export a host calls.
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

#include "Vexa_Toolbox.h"
#include "fuzz/fuzzInput.h"

// Turns FFmpeg's log off once, then for each input writes the bytes to a file, asks for its first
// frame as a bitmap, touches the last pixel and deletes the bitmap.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeFuzzFile(data, size)) return 0;
    FirstFrameInfo info{};
    HBITMAP bitmap = getFirstFrame(fuzzFilePath().c_str(), 120, 90, &info, 0, 0, 0, 0);
    VexaBitmapInfo bits{};
    if (vexaGetBitmapInfo(bitmap, &bits) == 1 && bits.width > 0 && bits.height > 0) {
        // Volatile keeps this read from being optimised away.
        volatile uint8_t last = bits.pixels[size_t(bits.height - 1) * bits.stride + 4 * (bits.width - 1) + 3];
        (void)last;
    }
    vexaDeleteBitmap(bitmap);
    return 0;
}
