#pragma once
// Edits one of the three envelopes of an instrument record in place: keys on
// the Volume, Panning and Pitch sub-pages, the mouse on the 256 x 64 graph at
// canvas pixel (256, 144), and the pixel map the page drawer paints.
#include <array>
#include <cstdint>

#include "ui/page_states.hpp"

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

// Scan codes of the keys the instrument pages use.
namespace scan {
inline constexpr unsigned tab = 15, enter = 28, home = 71, up = 72, page_up = 73, left = 75, right = 77, end = 79,
                          down = 80, page_down = 81, insert = 82, del = 83;
}

}  // namespace vl
