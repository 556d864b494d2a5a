#pragma once
// Conversion of raw sample data into signed little-endian PCM, one page of at
// most 32 KB at a time, by an emulated routine on a private machine.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/module.hpp"

namespace vl {

class SamplePcm {
public:
    // Bits of the conversion word.
    enum Word : unsigned {
        sixteen_bit = 0x01,
        is_signed = 0x02,
        big_endian = 0x04,
        delta = 0x08,
        byte_delta = 0x10,
        tx_wave = 0x20,
        two_channels = 0x40,
        second_channel = 0x80,
    };

    static constexpr uint16_t kDataSegment = 0x3000;
    static constexpr uint16_t kStackSegment = 0x7000;
    static constexpr uint64_t kBudget = 1'000'000;
    static constexpr unsigned kMaxPage = 32768;

    SamplePcm();

    // Converts one page and returns its first out_bytes result bytes; carry
    // links consecutive pages of delta-coded data (start it at 0).
    std::vector<uint8_t> convert(const std::vector<uint8_t>& page, unsigned word, unsigned out_bytes,
                                 uint16_t& carry);
    // The same for the `size` bytes at `page`, with the result bytes appended
    // to `out` (left as it was on failure).
    void convert(const uint8_t* page, std::size_t size, unsigned word, unsigned out_bytes, uint16_t& carry,
                 std::vector<uint8_t>& out);

    Core& core() { return machine_.core; }
    EmsMemory& memory() { return machine_.memory; }

private:
    Machine machine_;  // 1 EMS page, 256 handles, frame at 0xD000
};

}  // namespace vl
