/*
 * Reads and writes 16- and 32-bit values one byte at a time, lowest first, so the result does not
 * depend on the host's byte order or alignment. The free functions leave room checks to the caller
 * or grow a vector; View checks the bounds before its value reads and throws CoreError when they
 * fail.
 */
#pragma once
// Little-endian byte helpers shared by the native file readers and writers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error.hpp"

namespace vl::bytes {

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void append16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append32(std::vector<uint8_t>& out, uint32_t v) {
    append16(out, v & 0xFFFF);
    append16(out, v >> 16);
}
// Stops at the terminator, which is not written.
inline void append(std::vector<uint8_t>& out, const char* text) {
    for (; *text != '\0'; ++text) out.push_back(static_cast<uint8_t>(*text));
}

// A bounds-checked view of an input: every read outside it throws
// vl::CoreError with the view's message.
class View {
public:
    View(const std::vector<uint8_t>& data, const char* message) : data_(data), message_(message) {}

    std::size_t size() const { return data_.size(); }
    // Not checked: call need() or has() first for the bytes to be read through it.
    const uint8_t* ptr(uint64_t offset) const { return data_.data() + offset; }

    // The count is compared with what is left after offset, since offset + count could wrap. With
    // 10 bytes, offset 8 and count 4 throw because 4 > 2.
    void need(uint64_t offset, uint64_t count) const {
        if (offset > data_.size() || count > data_.size() - offset) throw CoreError(message_);
    }
    bool has(uint64_t offset, uint64_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    uint8_t u8(uint64_t offset) const {
        need(offset, 1);
        return data_[offset];
    }
    uint16_t u16(uint64_t offset) const {
        need(offset, 2);
        return get16(ptr(offset));
    }
    uint32_t u32(uint64_t offset) const {
        need(offset, 4);
        return get32(ptr(offset));
    }
    bool signature(uint64_t offset, const char* magic) const {
        need(offset, 4);
        return std::memcmp(ptr(offset), magic, 4) == 0;
    }

private:
    // Held by reference, so the vector must outlive the view.
    const std::vector<uint8_t>& data_;
    const char* message_;
};

}  // namespace vl::bytes
