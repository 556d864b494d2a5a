/*
 * Turns a mouse press and the moves after it into edits of one envelope's 82-byte block inside an
 * instrument record. A press first fixes the geometry and a copy of the record, then removes a
 * node, picks a segment to bend, or grabs or creates a node. Moves are computed from the values
 * stored at the press, not from the previous move, so rounding errors do not build up. A drag is
 * therefore only meaningful after a press that left the gesture active. The byte helpers supply
 * the layout and the pixel mapping that both steps share.
 */
#include "app/pages/envelope_gesture.hpp"

#include <algorithm>
#include <cmath>

#include "ui/dialogs/envelope_editor.hpp"

namespace vl {

namespace envelope_bytes {

unsigned offset(unsigned type) { return type == 2 ? 386 : type == 3 ? 468 : 304; }

// Added to a stored value to give a height of 0..64. Types 2 and 3 hold signed values, so -32
// becomes 0 and 32 becomes 64; type 1 does so only while bit 0x80 of its flags is set.
unsigned bias(const std::array<uint8_t, 554>& r, unsigned type) {
    return type == 1 ? ((r[304] & 0x80) ? 32 : 0) : 32;
}

unsigned tick(const std::array<uint8_t, 554>& r, unsigned base, unsigned node) {
    return unsigned(r[base + 7 + 3 * node]) | unsigned(r[base + 8 + 3 * node]) << 8;
}

// The last node's tick rounded down to a multiple of 50, plus 50: a last tick of 120 gives 150,
// and 50 gives 100. The result is at least 50, so the divisions by it never meet zero.
unsigned scale(const std::array<uint8_t, 554>& r, unsigned type) {
    const unsigned base = offset(type), count = std::min<unsigned>(r[base + 1], 25);
    if (count == 0) return 50;
    return tick(r, base, count - 1) / 50 * 50 + 50;
}

int pixel_x(unsigned t, unsigned scale) { return 259 + int(t * 250 / scale); }

// Height 64 lands on row 145 and height 0 on row 206, so 64 levels span 61 pixels; dragging uses
// the inverse ratio 64 / 61.
int pixel_y(unsigned biased) { return 145 + int((64 - int(biased)) * 244 / 256); }

}  // namespace envelope_bytes

namespace {

using namespace envelope_bytes;

// The mask wraps the sum back into a byte: a stored 0xE0 (-32) with bias 32 gives 0x100, hence 0.
unsigned biased(const std::array<uint8_t, 554>& r, unsigned base, unsigned node, unsigned b) {
    return (unsigned(r[base + 6 + 3 * node]) + b) & 0xFF;
}

void put_node(std::array<uint8_t, 554>& r, unsigned base, unsigned node, int value, unsigned t) {
    r[base + 6 + 3 * node] = uint8_t(value);
    r[base + 7 + 3 * node] = uint8_t(t);
    r[base + 8 + 3 * node] = uint8_t(t >> 8);
}

// The envelope is switched on; the pitch envelope marks that it was off.
void switch_on(std::array<uint8_t, 554>& r, unsigned type, unsigned base) {
    // The test has to come before bit 0 is set, or the envelope would never look switched off.
    if (type == 3 && !(r[base] & 1)) r[base] |= 0x80;
    r[base] |= 1;
}

constexpr const char* no_segment = "Curve needs a segment and a free VL envelope point (25 maximum).";
constexpr const char* too_close = "Curve needs at least two ticks between the endpoints.";

}  // namespace

// False means only that the press missed the graph, and then nothing has changed. A press on the
// graph returns true even when it just leaves a hint in the label or finds no node to remove.
bool HiResEnvelopeGesture::begin(Record& r, unsigned kind, unsigned slot, EnvelopeState& state, int x, int y,
                                 bool remove, bool alt, unsigned rx, unsigned ry) {
    if (x < 256 || x > 511 || y < 144 || y > 207) return false;
    type = kind;
    instrument = slot;
    // Taken ahead of any edit, since cancelling, undoing and re-bending a curve all start from
    // this copy. It replaces the previously remembered gesture.
    before = after = r;
    has_change = false;
    label = "";
    offset = envelope_bytes::offset(kind);
    bias = envelope_bytes::bias(r, kind);
    // Fixed for the whole drag, so moving the last node does not change the tick width of a pixel
    // under the pointer.
    scale = envelope_bytes::scale(r, kind);
    const unsigned base = offset;
    unsigned count = std::min<unsigned>(r[base + 1], 25);

    const auto finish_right = [&] {
        after = r;
        has_change = r != before;
        return true;
    };
    const auto start_drag = [&] {
        active = true;
        state.dragging = true;
        state.pointer_move = false;
        state.tick_span = int32_t(scale);
        return true;
    };

    curve = false;
    int hit = -1;
    if (count == 0) {
        if (remove) return finish_right();
        curve = alt;
    } else {
        curve = alt;
        double best = 0;
        const double wx = rx ? double(rx) : 1.0, wy = ry ? double(ry) : 1.0;
        for (unsigned i = 0; i < count; ++i) {
            const double dx = (x - pixel_x(tick(r, base, i), scale)) / wx;
            const double dy = (y - pixel_y(biased(r, base, i, bias))) / wy;
            const double d = dx * dx + dy * dy;
            // The grab area is an ellipse: with radii of 6, a node 3 pixels across and 4 down
            // scores 25/36 and is hit. On equal distance the later node wins.
            if (d <= 1.0 && (hit < 0 || d <= best)) {
                hit = int(i);
                best = d;
            }
        }
    }

    if (remove) {
        if (hit >= 0) {
            state.node = unsigned(hit);
            unsigned focus = 10;
            EnvelopeEditor::key(r, kind, state, focus, 211, 0, false, false, false);
        }
        return finish_right();
    }

    if (alt) {
        // The tick under the pointer; x = 384 at scale 100 gives 125 * 100 / 250 = 50. Left of
        // pixel 259 the unsigned subtraction would wrap, so tick 0 is used there.
        const unsigned T = x > 259 ? std::min<unsigned>(9999, unsigned(x - 259) * scale / 250) : 0;
        int k = -1;
        for (unsigned i = 0; i + 1 < count; ++i)
            if (tick(r, base, i) <= T && T <= tick(r, base, i + 1)) {
                k = int(i);
                break;
            }
        if (k < 0 || count >= 25) {
            label = no_segment;
            return true;
        }
        const unsigned gap = tick(r, base, unsigned(k) + 1) - tick(r, base, unsigned(k));
        if (gap < 2) {
            label = too_close;
            return true;
        }
        segment = unsigned(k);
        // Limited by the free node slots, by six, and by the whole ticks strictly between the
        // ends. With 20 nodes and a gap of 4 that is min(5, 6, 3) = 3. Nothing is inserted until
        // the pointer moves vertically.
        points = std::min({25 - count, 6u, gap - 1});
        y0 = y;
        state.node = unsigned(k);
        return start_drag();
    }

    if (count == 0) {
        // An empty envelope first gets its two end nodes at full height.
        r[base + 1] = 2;
        put_node(r, base, 0, int(64 - bias), 0);
        put_node(r, base, 1, int(64 - bias), 50);
        count = 2;
        hit = -1;
    }
    if (hit >= 0) {
        state.node = unsigned(hit);
        switch_on(r, kind, base);
    } else {
        // Cleared first, so that after the call the flag tells whether this press made the editor
        // take hold of a node.
        state.dragging = false;
        state.pointer_move = false;
        EnvelopeEditor::mouse(r, kind, state, x, y, false, false, 0);
        if (!state.dragging) return true;
        // Read again because the editor works on the record and may have changed the node count.
        count = std::min<unsigned>(r[base + 1], 25);
    }
    const unsigned n = std::min(state.node, count - 1);
    x0 = x;
    y0 = y;
    tick0 = tick(r, base, n);
    value0 = biased(r, base, n, bias);
    if (n == 0) {
        state.low_tick = state.high_tick = 0;  // the first node stays at tick 0
    } else {
        // Neighbours keep their order and distinct ticks: between nodes at 10 and 20 the grabbed
        // one may move over 11..19.
        state.low_tick = tick(r, base, n - 1) + 1;
        state.high_tick = n + 1 < count ? tick(r, base, n + 1) - 1 : 9999;
    }
    return start_drag();
}

void HiResEnvelopeGesture::drag(Record& r, EnvelopeState& state, int x, int y) const {
    if (!active) return;
    const unsigned base = offset;
    if (!curve) {
        const unsigned n = state.node;
        long t = long(tick0) + std::lround(double(x - x0) * scale / 250.0);
        // When the neighbours leave no free tick the range is empty; the node then keeps its tick
        // and only its height follows.
        if (state.high_tick >= state.low_tick) {
            t = std::clamp<long>(t, long(state.low_tick), long(state.high_tick));
            r[base + 7 + 3 * n] = uint8_t(t);
            r[base + 8 + 3 * n] = uint8_t(t >> 8);
        }
        const long v = std::clamp<long>(long(value0) - std::lround(double(y - y0) * 64 / 61.0), 0, 64);
        r[base + 6 + 3 * n] = uint8_t(v - long(bias));
        return;
    }
    // A curve is bent again from the record at the press at every move.
    std::copy(before.begin() + base, before.begin() + base + 82, r.begin() + base);
    // Back at the starting height the restored envelope stands, with no nodes inserted.
    if (y == y0) return;
    const unsigned k = segment, m = points, count = std::min<unsigned>(r[base + 1], 25);
    const double E = biased(r, base, k, bias), F = biased(r, base, k + 1, bias);
    const unsigned t0 = tick(r, base, k), span = tick(r, base, k + 1) - t0;
    // The control point of a quadratic curve. The curve's middle moves half as far as this point,
    // hence 128 / 61 in place of 64 / 61, which keeps the middle level with the pointer's travel.
    const double G = double(y0 - y) * 128 / 61 + (E + F) / 2;
    // Runs from the last node down, so no node is overwritten before it has been moved up by m
    // slots.
    for (unsigned i = count; i-- > k + 1;) {
        const unsigned from = base + 6 + 3 * i, to = base + 6 + 3 * (i + m);
        std::copy(r.begin() + from, r.begin() + from + 3, r.begin() + to);
    }
    for (unsigned j = 1; j <= m; ++j) {
        // Since the span is at least m + 1, the ticks are distinct: span 10 with six nodes gives
        // 1, 2, 4, 5, 7 and 8. The height is then taken at the truncated tick, not at the ideal
        // fraction.
        const unsigned L = span * j / (m + 1);
        const double f = double(L) / span;
        const long v = std::clamp<long>(std::lround((1 - f) * (1 - f) * E + 2 * (1 - f) * f * G + f * f * F), 0, 64);
        put_node(r, base, k + j, int(v - long(bias)), t0 + L);
    }
    r[base + 1] = uint8_t(count + m);
    // The loop bytes are node numbers; those beyond the segment's start must shift with their
    // nodes.
    for (unsigned i = 2; i <= 5; ++i)
        if (r[base + i] > k) r[base + i] = uint8_t(r[base + i] + m);
    switch_on(r, type, base);
    state.node = k + (m + 1) / 2;
    state.pointer_move = false;
}

}  // namespace vl
