#pragma once
// Writers of little- and big-endian fields into a file image that grows to
// hold them, for the tests that build browsed files field by field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vl::test::byte_fill {

using Bytes = std::vector<uint8_t>;

// `n` bytes of `s` (all of it when n is 0) at `at`.
inline void put(Bytes& b, std::size_t at, const char* s, std::size_t n = 0) {
    if (!n) n = std::strlen(s);
    if (b.size() < at + n) b.resize(at + n);
    std::memcpy(b.data() + at, s, n);
}
inline void put16(Bytes& b, std::size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline void be16(Bytes& b, std::size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline void be32(Bytes& b, std::size_t at, uint32_t v) {
    be16(b, at, static_cast<uint16_t>(v >> 16));
    be16(b, at + 2, static_cast<uint16_t>(v));
}

}  // namespace vl::test::byte_fill
