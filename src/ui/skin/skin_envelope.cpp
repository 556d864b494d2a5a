// The envelope graph: grid, scale labels, polyline, markers, voices, handles.
#include "ui/skin/skin_envelope.hpp"

#include <algorithm>

namespace vl::ui::skin {

// Kind 2 is read at 386, kind 3 at 468 and any other kind at 304. A block is six header bytes and
// then three bytes per node, so 25 nodes end at 468 + 80 = 548 at most, inside the 554-byte
// record.
EnvelopeNodes envelope_nodes(const std::array<uint8_t, 554>& record, int32_t kind) {
    EnvelopeNodes e;
    const std::size_t at = kind == 2 ? 386 : kind == 3 ? 468 : 304;
    e.flags = record[at];
    e.count = record[at + 1];
    e.loop_begin = record[at + 2];
    e.loop_end = record[at + 3];
    e.sustain_begin = record[at + 4];
    e.sustain_end = record[at + 5];
    e.base = (kind == 2 || kind == 3 || (e.flags & 0x80)) ? 32 : 0;
    // The stored count is kept in e.count, but no more than 25 nodes are decoded, so loops over
    // the graph must go by nodes.size().
    const int n = std::min<int>(e.count, 25);
    for (int j = 0; j < n; ++j) {
        const std::size_t p = at + 6 + 3 * std::size_t(j);
        EnvelopeNodes::Node node;
        // Kind 1 values are unsigned and the others signed: byte 0xE0 reads as 224 for kind 1 and
        // as -32 otherwise.
        node.value = kind == 1 ? int32_t(record[p]) : int32_t(int8_t(record[p]));
        node.tick = uint32_t(record[p + 1]) | uint32_t(record[p + 2]) << 8;
        e.nodes.push_back(node);
    }
    return e;
}

// The span covers 250 of 256 units after a margin of 3. In a graph 512 pixels wide, tick 0 lands
// at 6 and the last tick at 506. A span below 1 counts as 1, which avoids a division by zero.
int32_t envelope_x(Rect g, uint32_t tick, int32_t span) {
    const uint32_t s = uint32_t(std::max(span, 1));
    const int64_t w = g.right - g.left;
    return int32_t(g.left + (int64_t(uint64_t(tick) * 250 / s) + 3) * w / 256);
}

int32_t envelope_y(Rect g, int32_t value, int32_t base) {
    const int64_t h = g.bottom - g.top;
    return int32_t(g.top + ((((64 - base - value) & 0xFF) * 244 >> 8) + 1) * h / 64);
}

// Sustain is tested first, so a node that is both a sustain and a loop point gets 5.
unsigned envelope_marker(const EnvelopeNodes& e, int32_t j) {
    if ((e.flags & 4) && (j == e.sustain_begin || j == e.sustain_end)) return 5;
    if ((e.flags & 2) && (j == e.loop_begin || j == e.loop_end)) return 1;
    return 0;
}

void draw_envelope(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m) {
    const Canvas::EnvelopeView& v = canvas.envelope_view;
    if (v.width == 0) return;
    const Rect g = map.rect(v.x, v.y, v.x + v.width, v.y + v.height);
    const int32_t w = g.right - g.left, h = g.bottom - g.top;
    if (w <= 0 || h <= 0) return;
    const int32_t S = std::max(v.tick_span, 1);
    auto c = [&](unsigned i) { return colour(canvas, i); };
    s.fill(g, c(0));
    const Colour grid = divide(c(2), 5);
    for (int k = 0; k <= 5; ++k) {
        const int32_t x = g.left + (3 + 50 * k) * w / 256;
        s.fill({x, g.top, x + 1, g.bottom}, grid);
    }
    // These are the lines envelope_y gives for 64, 48, 32, 16 and 0 with base 0, so they must
    // change together with its scale.
    for (int line : {1, 16, 31, 46, 62}) {
        const int32_t y = g.top + line * h / 64;
        s.fill({g.left, y, g.right, y + 1}, grid);
    }
    const EnvelopeNodes e = envelope_nodes(v.record, v.kind);
    for (int k = 1; k <= 3; ++k) {
        const int32_t t = k * S / 4;
        const int32_t x = envelope_x(g, uint32_t(t), S);
        s.text(Font::text, c(1), {x + 3, g.top + 2, x + 6 * m.cell_width, g.top + m.cell_height},
               utf16(std::to_string(t)), Align::left);
    }
    s.text(Font::text, c(1), {g.left + 4, g.bottom - m.cell_height, g.left + 10 * m.cell_width, g.bottom},
           v.kind == 1 ? u"0..64 / ticks" : u"-32..32 / ticks", Align::left);
    s.save_clip();
    // Nodes past the span and handles at the border would otherwise paint outside the graph.
    s.intersect_clip(g);
    std::vector<int32_t> px, py;
    for (const auto& node : e.nodes) {
        px.push_back(envelope_x(g, node.tick, S));
        py.push_back(envelope_y(g, node.value, e.base));
    }
    for (std::size_t j = 0; j < px.size(); ++j) {
        if (j > 0) s.polyline({px[j - 1], py[j - 1], px[j], py[j]}, 2, c(12));
        if (const unsigned mk = envelope_marker(e, int32_t(j))) s.fill({px[j], g.top, px[j] + 1, g.bottom}, c(mk));
    }
    if (v.kind >= 1 && v.kind <= 3) {
        const int slot = v.kind - 1;
        for (const VoiceEnvelope& voice : v.voices) {
            // Voices count instruments from 1, the view from 0.
            if (!(voice.flags & 1) || voice.instrument != v.instrument_index + 1) continue;
            const int32_t pos = voice.position[std::size_t(slot)];
            // Position 0 is drawn only if the flag bit of this kind is set: bit 12, 13 or 14 for
            // kinds 1 to 3.
            if (pos == 0 && !(voice.flags >> (v.kind + 11) & 1)) continue;
            if (pos < 0 || pos >= S) continue;
            const int32_t x = envelope_x(g, uint32_t(pos), S);
            s.fill({x, g.top, x + 1, g.bottom}, divide(c(3), 2));
        }
    }
    // A second pass keeps the handles above all lines. The selected one is a solid 11-pixel
    // square, the others are 9 pixels with a 5-pixel hole.
    for (std::size_t j = 0; j < px.size(); ++j) {
        const bool sel = int32_t(j) == v.selected_node;
        const int32_t r = sel ? 5 : 4, x = px[j], y = py[j];
        s.fill({x - r - 1, y - r - 1, x + r + 2, y + r + 2}, c(0));
        s.fill({x - r, y - r, x + r + 1, y + r + 1}, c(sel ? 3 : 12));
        if (!sel) s.fill({x - 2, y - 2, x + 3, y + 3}, c(0));
    }
    s.restore_clip();
}

}  // namespace vl::ui::skin
