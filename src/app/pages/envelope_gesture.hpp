#pragma once
// The hi-res skin's own envelope gestures on the instrument pages' graph
// (canvas pixels 256..511 x 144..207): grabbing the nearest node within a
// pointer radius, dragging it between its neighbours, an Alt drag that bends
// a curved run of new nodes between two nodes, removing with the right
// button; and the one remembered gesture that Ctrl+Z / Ctrl+Y undo and
// restore. Portable; records are edited in place.
#include <array>
#include <cstdint>

#include "ui/state/page_states.hpp"

namespace vl {

struct HiResEnvelopeGesture {
    using Record = std::array<uint8_t, 554>;

    uint32_t type = 0;        // envelope 1..3 of the remembered gesture
    uint32_t instrument = 0;  // its slot
    bool active = false;      // a hi-res drag runs
    bool curve = false;       // the drag is an Alt curve
    const char* label = "";   // the status line's hint from `begin`
    Record before{};
    Record after{};
    bool has_change = false;
    bool undone = false;
    uint32_t offset = 304;  // 304, 386 or 468
    uint32_t bias = 0;
    uint32_t scale = 50;    // ticks across the graph
    uint32_t segment = 0;   // curve: the node that starts the bent segment
    uint32_t points = 0;    // curve: nodes inserted
    int32_t x0 = 0, y0 = 0;
    uint32_t value0 = 0, tick0 = 0;

    // A press in the hi-res layout; true when it was on the graph.
    bool begin(Record& record, unsigned type, unsigned instrument, EnvelopeState& state, int x, int y, bool remove,
               bool alt, unsigned radius_x, unsigned radius_y);
    // A move with the button held while active: the grabbed node follows, or
    // the curve is bent again from `before`.
    void drag(Record& record, EnvelopeState& state, int x, int y) const;
};

// Envelope bytes of a record: flags, count, loops, then 25 nodes (value, tick).
namespace envelope_bytes {
unsigned offset(unsigned type);  // 304, 386, 468
unsigned bias(const std::array<uint8_t, 554>& record, unsigned type);
unsigned scale(const std::array<uint8_t, 554>& record, unsigned type);
unsigned tick(const std::array<uint8_t, 554>& record, unsigned offset, unsigned node);
int pixel_x(unsigned tick, unsigned scale);
int pixel_y(unsigned biased_value);
}  // namespace envelope_bytes

}  // namespace vl
