// Opens mutated bytes as a job's input and reads, rewinds and reads again.
#include <cstdint>

#include "fuzz/fuzzInput.h"
#include "input/myMovie.h"

// Silences FFmpeg's log, then plays each input through one myMovie: open, up to twelve reads,
// rewind, up to three more, close.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeFuzzFile(data, size)) return 0;
    myMovie movie;
    if (movie.openMovie(fuzzFilePath().c_str(), 96, 64, "fg") != 0) return 0;
    // The varied arguments take both signs; the third runs from -50 to 60.
    for (int i = 0; i < 12; ++i)
        if (movie.getNextFrame(i % 3 == 0 ? 40 : -30, i % 2 ? 20 : -60, 10 * i - 50, defaultFillColor) != 0)
            break;
    movie.resetToStart();
    for (int i = 0; i < 3; ++i)
        if (movie.getNextFrame(0, 0, 0, defaultFillColor) != 0) break;
    movie.closeMovie();
    return 0;
}
