// Building QuickTime atoms: big-endian fields appended to a byte vector, with atom
// sizes filled in when the atom is closed.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/quicktime/QTTypes.h"

namespace qt::detail {

class AtomWriter {
public:
    std::vector<uint8_t>& bytes() { return out_; }

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void u64(uint64_t v) {
        u32(uint32_t(v >> 32));
        u32(uint32_t(v));
    }
    void type(OSType t) { u32(t); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void raw(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    // A Pascal string in a field of fieldSize bytes (0: just the counted string).
    void pascal(const char* s, size_t fieldSize) {
        size_t n = std::strlen(s);
        if (fieldSize != 0 && n > fieldSize - 1) n = fieldSize - 1;
        u8(uint8_t(n));
        raw(s, n);
        if (fieldSize != 0) zeros(fieldSize - 1 - n);
    }

    // Opens an atom; returns the position to give close().
    size_t open(OSType t) {
        const size_t at = out_.size();
        u32(0);
        type(t);
        return at;
    }
    size_t openFull(OSType t, uint8_t version, uint32_t flags) {
        const size_t at = open(t);
        u32((uint32_t(version) << 24) | (flags & 0xFFFFFF));
        return at;
    }
    void close(size_t at) {
        const uint32_t size = uint32_t(out_.size() - at);
        out_[at] = uint8_t(size >> 24);
        out_[at + 1] = uint8_t(size >> 16);
        out_[at + 2] = uint8_t(size >> 8);
        out_[at + 3] = uint8_t(size);
    }

    // The 3 × 3 identity matrix of a movie or track header.
    void identityMatrix() {
        const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
        for (uint32_t v : m) u32(v);
    }

private:
    std::vector<uint8_t> out_;
};

}  // namespace qt::detail
