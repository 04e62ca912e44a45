// The fuzzers hand the library a file, as a host does: the mutated bytes are written
// to a private temporary file first.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

inline const std::string& fuzzFilePath() {
    static const std::string path = "/tmp/vexa_fuzz_" + std::to_string(getpid()) + ".bin";
    return path;
}

inline bool writeFuzzFile(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(fuzzFilePath().c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
