#pragma once
// Identification of browsed files: what kind of sample or library a file is,
// with the sample's name, length, loop and rate, filled into its browser row.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/module.hpp"

namespace vl {

class SampleMetadata {
public:
    static constexpr uint64_t kBudget = 100'000;
    static constexpr unsigned kMaxIndex = 619;
    static constexpr uint16_t kListSegment = 0x3000;

    // Builds the machine and installs the identification module.
    SampleMetadata();

    // Identifies one file: `row` as the folder listing made it, `bytes` the
    // head of the file (the browser passes its first 5,536 bytes), `index` the
    // entry's position in the listing (0..619). Returns the filled row.
    std::array<uint8_t, 96> inspect(const std::array<uint8_t, 96>& row, const std::vector<uint8_t>& bytes,
                                    unsigned index);

    // Display name of a type code.
    static std::string format(unsigned code);

    Core& core() { return machine_.core; }
    EmsMemory& memory() { return machine_.memory; }

private:
    Machine machine_;  // 1 EMS page, 256 handles, frame at 0xD000

    std::array<uint8_t, 96> run_module(const std::array<uint8_t, 96>& row, const std::vector<uint8_t>& bytes,
                                       unsigned index);
};

}  // namespace vl
