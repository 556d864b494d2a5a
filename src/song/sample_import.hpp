#pragma once
// A sample described by a browser row, decoded from the bytes of the file the
// row came from (a single sample file, or the module or bank of a library row).
#include <array>
#include <cstdint>
#include <vector>

#include "song/vl_song.hpp"

namespace vl {

class SampleImport {
public:
    // Which channel of two-channel data to keep.
    enum class Channel : uint8_t { first = 0, second = 1, left = 0, right = 1 };

    // Decodes the sample that `row` describes in `file`; every failure is a
    // vl::CoreError and nothing is returned then.
    static VlSample load(const std::vector<uint8_t>& file, const std::array<uint8_t, 96>& row, Channel channel);
};

}  // namespace vl
