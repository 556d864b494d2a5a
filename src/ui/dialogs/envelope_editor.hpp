#pragma once
// Edits one of the three envelopes of an instrument record in place: keys on
// the Volume, Panning and Pitch sub-pages, the mouse on the 256 x 64 graph at
// canvas pixel (256, 144), and the pixel map the page drawer paints.
#include <array>
#include <cstdint>

#include "ui/state/page_states.hpp"

namespace vl {

class EnvelopeEditor {
public:
    using Record = std::array<uint8_t, 554>;
    using Map = std::array<uint8_t, 16384>;

    // Envelope offset of type 1 (volume), 2 (panning) or 3 (pitch/filter).
    static unsigned base(unsigned type);
    // Nodes in use (at most 25) and the bias that makes a value 0..64.
    static unsigned nodes(const Record& record, unsigned type);
    static int bias(const Record& record, unsigned type);
    static unsigned tick(const Record& record, unsigned type, unsigned node);
    // The ticks the graph spans: 50 without nodes, else the last tick rounded
    // down to 50 plus 50.
    static unsigned span(const Record& record, unsigned type);

    // One key (scan code, typed character, modifiers); returns whether it was used.
    static bool key(Record& record, unsigned type, EnvelopeState& state, unsigned& focus, unsigned scan, unsigned ch,
                    bool ctrl, bool alt, bool shift);
    // The 256 x 64 graph, row-major, 1 = lit.
    static Map graph(const Record& record, unsigned type, unsigned selected);
    // Canvas-pixel mouse; `dragging` for moves with the button held.
    static bool mouse(Record& record, unsigned type, EnvelopeState& state, int x, int y, bool remove, bool dragging,
                      unsigned radius);
    // Keeps the selected node inside the envelope.
    static void normalize(const Record& record, unsigned type, EnvelopeState& state);
};

// Key packet scan codes (low byte) of the instrument pages; cursor and other
// extended keys carry 0x80.
namespace scan {
inline constexpr unsigned esc = 1, backspace = 14, tab = 15, key_w = 17, key_p = 25, enter = 28, key_a = 30,
                          key_c = 46, key_n = 49, space = 57, home = 0xC7, up = 0xC8, page_up = 0xC9, left = 0xCB,
                          right = 0xCD, end = 0xCF, down = 0xD0, page_down = 0xD1, insert = 0xD2, del = 0xD3;
}

}  // namespace vl
