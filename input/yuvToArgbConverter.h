// The conversion of a picture placed at its own size, in bands of rows on a pool of
// threads that lives with the converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "input/yuvToArgb.h"

class RowWorkers;

// The whole rectangle on the movie's own row pool; bands of rows on several threads give
// exactly the bytes of one thread.
class YuvToArgbConverter {
public:
    explicit YuvToArgbConverter(int threads);
    ~YuvToArgbConverter();
    YuvToArgbConverter(const YuvToArgbConverter&) = delete;
    YuvToArgbConverter& operator=(const YuvToArgbConverter&) = delete;

    // Sizes the scratch rows for this width; false when memory runs out.
    bool prepare(int width);
    int threads() const { return threads_; }
    // The w x h rectangle at (x0, y0) of the picture into dst (its first pixel).
    void convert(const AVFrame* picture, const YuvMatrix& m, int x0, int y0, int w, int h, uint8_t* dst,
                 ptrdiff_t dstStride);

private:
    int threads_;
    int width_ = 0;
    std::vector<int16_t> scratch_;  // u and v rows per lane
    std::unique_ptr<RowWorkers> workers_;
};
