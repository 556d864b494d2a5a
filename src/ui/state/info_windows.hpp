#pragma once
// The windows of the Info page: one state, kept by the screen while the
// program runs and stored in VL.CFG (bytes 259..308).
#include <array>
#include <cstdint>

namespace vl {

// One window of the Info page: what it shows (0..10), the first channel it
// tries to show, its first screen row and its height in rows.
struct InfoWindow {
    uint32_t type = 0;
    uint32_t first = 0;
    uint32_t top = 0;
    uint32_t height = 0;
    bool operator==(const InfoWindow&) const = default;
};

// The windows in use, as VL.CFG keeps them: up to five.
struct InfoWindowLayout {
    std::array<InfoWindow, 5> windows{};
    uint32_t count = 0;
    bool operator==(const InfoWindowLayout&) const = default;
};

}  // namespace vl
