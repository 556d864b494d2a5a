#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vl::addons {

// The 32 digest bytes in the standard's order (H0..H7, each big-endian).
using Sha256Digest = std::array<uint8_t, 32>;

// Through the processor's SHA instructions where it has them (an x86 with the SHA
// extensions), otherwise the plain rounds; the same digest either way.
Sha256Digest sha256(const void* data, uint64_t size);
// Always the plain rounds, so the tests check them on every machine.
Sha256Digest sha256_portable(const void* data, uint64_t size);
bool sha256_hardware();
std::string hex(const Sha256Digest& digest);
std::string sha256_hex(const std::vector<unsigned char>& bytes);

}  // namespace vl::addons
