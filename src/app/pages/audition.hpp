#pragma once
// The note keys of the sample and instrument pages that may be held: which
// scan code holds which note, and which channel each auditioned note sounds on.
#include <algorithm>
#include <array>
#include <cstdint>

namespace vl {

struct AuditionState {
    uint32_t sample_held_key = 0;  // 0 none
    uint32_t last_note = 60;
    uint32_t space_channel = 0;    // channel + 1 of the Space key's note, 0 none
    std::array<uint8_t, 128> own_note_map{};
    uint8_t* note_map = nullptr;   // the map in use; null means the own map
    std::array<uint32_t, 256> held_keys{};  // by scan code: note + 1, 0 none

    uint8_t* map() { return note_map ? note_map : own_note_map.data(); }
    // Forgets every held note; nothing is sent to the host.
    void clear() {
        sample_held_key = 0;
        std::fill_n(map(), 128, uint8_t{0});
        held_keys.fill(0);
        space_channel = 0;
    }
};

}  // namespace vl
