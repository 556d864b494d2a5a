#pragma once
// Decoder of the block-coded sample data of native files. There is no
// compressor: the writers always store plain data.
#include <cstdint>
#include <vector>

namespace vl {

// Decodes `count` values starting at `offset` of `file`. `conversion` is the
// sample header's conversion byte (bit 0 signed output, bit 2 second summing
// stage; bits 1 and 3 are refused). Two-channel data comes back interleaved.
// Throws vl::CoreError.
std::vector<int16_t> decode_compressed_sample(const std::vector<uint8_t>& file, uint64_t offset, uint64_t count,
                                              bool sixteen_bit, uint8_t conversion);

}  // namespace vl
