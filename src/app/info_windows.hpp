#pragma once
// The windows of the Info page: one state, kept by the screen while the
// program runs and stored in VL.CFG (bytes 259..308).
#include <array>
#include <cstdint>

namespace vl {

// One window of the Info page: what it shows, the first channel row shown,
// its screen row and its height in rows. VL.CFG keeps up to five of them.
struct InfoWindow {
    int32_t type = 0;
    int32_t first_channel = 0;
    int32_t top_row = 0;
    int32_t height = 0;
    bool operator==(const InfoWindow&) const = default;
};

struct InfoWindowLayout {
    std::array<InfoWindow, 5> windows{};
    uint32_t count = 0;
    bool operator==(const InfoWindowLayout&) const = default;
};

}  // namespace vl
