#include "ui/state/page_states.hpp"

namespace vl {

EnvelopeState::Copy EnvelopeState::default_copy() {
    // Flags, node count, loop begin and end, sustain begin and end, then nodes of
    // a value byte and a 16-bit tick: two nodes at the middle value, ticks 0 and 100.
    Copy c{};
    c[1] = 2;
    c[6] = 32;
    c[9] = 32;
    c[10] = 100;
    return c;
}

std::array<EnvelopeState::Copy, 10> EnvelopeState::default_copies() {
    std::array<Copy, 10> all;
    all.fill(default_copy());
    return all;
}

}  // namespace vl
