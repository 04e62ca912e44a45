// The refusals of an open, each with its "***" line naming the input by its role and
// name: a file that is not a regular file, a picture above the input budget, a working
// size above the limits; the cause of an open FFmpeg refused; and the probe's options
// that keep the stream probe itself from decoding a picture above the budget.
#pragma once

#include <cstdint>
#include <vector>

#include "input/workingSize.h"

struct AVDictionary;

// The role word of a movie's label: "foreground", "background", "overlay", else "movie".
const char* inputRole(const char* label);

// Each returns true (after its line) when the open must stop.
bool refuseNonRegularInput(const char* fileName, const char* label);
bool refuseDeclaredHeaderSize(const char* fileName, const char* label, int64_t budget);
bool refuseStreamSize(int width, int height, const char* fileName, const char* label, int64_t budget);
bool refuseWorkingSize(FrameSize size, const char* fileName, const char* label);

// The words of FFmpeg's result for an open that failed.
void logOpenFailure(const char* fileName, const char* label, int result);

// One dictionary per stream for avformat_find_stream_info, each limiting the decoder
// that the probe may run to budget pixels a picture.
class ProbeOptions {
public:
    ProbeOptions(unsigned streams, int64_t budget);
    ~ProbeOptions();
    ProbeOptions(const ProbeOptions&) = delete;
    ProbeOptions& operator=(const ProbeOptions&) = delete;
    AVDictionary** get() { return dictionaries_.empty() ? nullptr : dictionaries_.data(); }

private:
    std::vector<AVDictionary*> dictionaries_;
};
