#pragma once
// The instrument pages' envelope graph drawn as vectors.
#include <cstdint>
#include <vector>

#include "ui/skin/skin_frame.hpp"

namespace vl::ui::skin {

// One envelope of the 554-byte instrument record, as the graph reads it.
struct EnvelopeNodes {
    uint8_t flags = 0;
    uint8_t count = 0;  // as stored
    uint8_t loop_begin = 0, loop_end = 0, sustain_begin = 0, sustain_end = 0;
    struct Node {
        int32_t value = 0;
        uint32_t tick = 0;
    };
    std::vector<Node> nodes;  // at most 25
    int32_t base = 0;         // 32 for panning, pitch and a volume envelope with flag bit 7
};
EnvelopeNodes envelope_nodes(const std::array<uint8_t, 554>& record, int32_t kind);

// Tick and value to window pixels inside the graph rectangle g.
int32_t envelope_x(Rect g, uint32_t tick, int32_t span);
int32_t envelope_y(Rect g, int32_t value, int32_t base);
// Colour index of the node's marker line: 5 sustain, 1 loop, 0 none.
unsigned envelope_marker(const EnvelopeNodes& e, int32_t node);

void draw_envelope(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m);

}  // namespace vl::ui::skin
