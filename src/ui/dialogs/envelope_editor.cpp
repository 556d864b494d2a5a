// The envelope editor. Node values are stored unbiased (signed for panning and
// pitch); on screen and in the copy slots they run 0..64 with the bias added.
#include "ui/dialogs/envelope_editor.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vl {

namespace {

using Record = EnvelopeEditor::Record;

// Each envelope starts at a base offset b: flags at b, node count at b + 1, four node indices at b
// + 2 to b + 5, then 25 slots of three bytes: the value and a little-endian 16-bit tick.
constexpr unsigned max_nodes = 25;
constexpr unsigned max_tick = 9999;

// Callers pass indices below 25, as nothing is checked here. The cast to int8_t brings back
// negative stored values.
int value_of(const Record& r, unsigned b, unsigned j) { return int8_t(r[b + 6 + 3 * j]); }
void set_value(Record& r, unsigned b, unsigned j, int v) { r[b + 6 + 3 * j] = uint8_t(v); }
void set_tick(Record& r, unsigned b, unsigned j, unsigned t) {
    r[b + 7 + 3 * j] = uint8_t(t);
    r[b + 8 + 3 * j] = uint8_t(t >> 8);
}

// The zero test comes first because n - 1 would wrap around for an empty envelope.
unsigned selected(unsigned node, unsigned n) { return n == 0 ? 0 : std::min({node, n - 1, max_nodes - 1}); }

// Rows of a node's dot: the biased value 64 at the top, 0 at row 61.
int node_row(const Record& r, unsigned type, unsigned j) {
    const unsigned b = EnvelopeEditor::base(type);
    // Multiplying by 244 / 256 squeezes 64 steps into 61 rows, which leaves room for a three-row
    // dot. A biased 32 gives 32 * 244 >> 8 = row 30.
    return int(((64u - unsigned(EnvelopeEditor::bias(r, type)) - unsigned(value_of(r, b, j))) & 0xFFu) * 244u >> 8);
}

int node_column(const Record& r, unsigned type, unsigned j, unsigned span) {
    // The span exceeds the last node's tick, so that node stays left of column 250. It is at least
    // 50, so the division never meets zero.
    return int(EnvelopeEditor::tick(r, type, j) * 250u / span);
}

// Removes node k (k > 0, more than two nodes); loop and sustain nodes follow.
bool delete_node(Record& r, unsigned type, EnvelopeState& state, unsigned k) {
    const unsigned b = EnvelopeEditor::base(type), n = EnvelopeEditor::nodes(r, type);
    // Node 0 and the last two nodes are refused before anything is written.
    if (k == 0 || n <= 2 || k >= n) return false;
    for (unsigned j = k; j + 1 < n; ++j)
        for (unsigned i = 0; i < 3; ++i) r[b + 6 + 3 * j + i] = r[b + 9 + 3 * j + i];
    // Clears the slot freed by the shift, since the last node has been copied one place down.
    for (unsigned i = 0; i < 3; ++i) r[b + 6 + 3 * (n - 1) + i] = 0;
    r[b + 1] = uint8_t(n - 1);
    // Indices above k move down with their nodes. An index equal to k stays and now names the node
    // that followed, and the limit n - 2 catches a removed last node. With n = 4 and k = 1, index
    // 3 becomes 2.
    for (unsigned i = 2; i <= 5; ++i) {
        unsigned v = r[b + i];
        if (v > k) --v;
        r[b + i] = uint8_t(std::min(v, n - 2));
    }
    EnvelopeEditor::normalize(r, type, state);
    return true;
}

// Bit 0 is the on flag. It is tested before being set, so a pitch envelope that is already on
// keeps its 0x80 bit as it was.
void switch_on(Record& r, unsigned type) {
    const unsigned b = EnvelopeEditor::base(type);
    if (type == 3 && !(r[b] & 1)) r[b] |= 0x80;  // an off pitch envelope comes on as a filter
    r[b] |= 1;
}

void start_drag(Record& r, unsigned type, EnvelopeState& state, unsigned j, unsigned old_span) {
    const unsigned n = EnvelopeEditor::nodes(r, type);
    state.node = j;
    state.dragging = true;
    switch_on(r, type);
    // The drag limits are taken once, one tick inside each neighbour, so a dragged node cannot
    // pass or meet another. They hold only while the node list stays unchanged, which is why key()
    // ignores input during a drag.
    state.low_tick = j == 0 ? 0 : EnvelopeEditor::tick(r, type, j - 1) + 1;
    state.high_tick = j + 1 >= n ? max_tick : EnvelopeEditor::tick(r, type, j + 1) - 1;
    const unsigned span = EnvelopeEditor::span(r, type);
    // An insertion that moved the last tick may have rescaled the graph. The pointer is then sent
    // to the dot's centre, 3 columns and 1 row inside its cell, hence 259 and 145 from the graph
    // origin at 256, 144.
    if (span != old_span && n > 0) {
        state.pointer_x = node_column(r, type, j, span) + 259;
        state.pointer_y = node_row(r, type, j) + 145;
        state.grab_x = state.grab_y = 0;
        state.pointer_move = true;
    }
}

}  // namespace

// A type other than 2 or 3 falls back to the volume envelope.
unsigned EnvelopeEditor::base(unsigned type) { return type == 2 ? 386 : type == 3 ? 468 : 304; }

unsigned EnvelopeEditor::nodes(const Record& record, unsigned type) {
    // The stored count is limited so that a larger byte cannot lead loops past the node slots.
    return std::min<unsigned>(record[base(type) + 1], max_nodes);
}

int EnvelopeEditor::bias(const Record& record, unsigned type) {
    // Panning and pitch use 32 whatever their flags say; volume does so only when bit 0x80 is set.
    return type != 1 || (record[base(type)] & 0x80) ? 32 : 0;
}

unsigned EnvelopeEditor::tick(const Record& record, unsigned type, unsigned node) {
    // Limiting the node index keeps the read inside the envelope even for a neighbour past the
    // last slot.
    const unsigned at = base(type) + 7 + 3 * std::min(node, max_nodes - 1);
    return unsigned(record[at]) | unsigned(record[at + 1]) << 8;
}

unsigned EnvelopeEditor::span(const Record& record, unsigned type) {
    const unsigned n = nodes(record, type);
    // A last tick of 120 gives 150, and so does exactly 100, so the last node never sits on the
    // right edge.
    return n == 0 ? 50 : tick(record, type, n - 1) / 50 * 50 + 50;
}

void EnvelopeEditor::normalize(const Record& record, unsigned type, EnvelopeState& state) {
    state.node = selected(state.node, nodes(record, type));
}

bool EnvelopeEditor::key(Record& r, unsigned type, EnvelopeState& state, unsigned& focus, unsigned scan_code,
                         unsigned ch, bool ctrl, bool alt, bool shift) {
    if (state.dragging) return true;
    const unsigned b = base(type), n = nodes(r, type);
    normalize(r, type, state);
    const unsigned k = state.node;
    const int g = bias(r, type);
    const bool plain = !ctrl && !alt && !shift;
    const bool horizontal = scan_code == scan::left || scan_code == scan::right;

    // Ctrl with an arrow selects a neighbour in either mode. Plain arrows do so only outside edit
    // mode, because there they change the tick instead.
    if (horizontal && ((ctrl && !alt && !shift) || (plain && !state.editing))) {
        if (scan_code == scan::left)
            state.node = k == 0 ? 0 : std::min(n - 1, k - 1);
        else
            state.node = n == 0 ? 0 : std::min(n - 1, k + 1);
        return true;
    }
    if (scan_code == scan::enter && plain) {
        state.editing = !state.editing;
        if (state.editing) switch_on(r, type);
        return true;
    }
    // These keys leave the graph only outside edit mode; while editing, they adjust the selected
    // node further down.
    if (!ctrl && !alt && !state.editing) {
        if (scan_code == scan::tab) {
            focus = 4;
            return true;
        }
        if (scan_code == scan::up && !shift) {
            focus = 5;
            return true;
        }
        if (scan_code == scan::down && !shift) {
            focus = 17;
            return true;
        }
    }
    if (scan_code == scan::insert && plain) {
        // A new node needs a free slot, a following node and a gap of at least two ticks, so that
        // a whole tick lies between the neighbours.
        if (r[b + 1] < max_nodes && k + 1 < n && tick(r, type, k + 1) >= tick(r, type, k) + 2) {
            // Copies from the top down so that no node is overwritten before it has moved. Slot k
            // + 1 becomes free and the old next node is then at k + 2.
            for (unsigned j = n; j > k + 1; --j)
                for (unsigned i = 0; i < 3; ++i) r[b + 6 + 3 * j + i] = r[b + 3 + 3 * j + i];
            // Averages the two biased values and removes the bias again: 40 and 60 give 50. Ticks
            // 10 and 12 give 11.
            const int v = ((value_of(r, b, k) + g + value_of(r, b, k + 2) + g) / 2 & 0x7F) - g;
            set_value(r, b, k + 1, v);
            set_tick(r, b, k + 1, (tick(r, type, k) + tick(r, type, k + 2)) / 2);
            r[b + 1] = uint8_t(r[b + 1] + 1);
            for (unsigned i = 2; i <= 5; ++i)
                if (r[b + i] > k) r[b + i] = uint8_t(r[b + i] + 1);
        }
        return true;
    }
    if (scan_code == scan::del && plain) {
        delete_node(r, type, state, k);
        return true;
    }
    if (alt && !ctrl && !shift && scan_code >= 2 && scan_code <= 11) {
        // Scan codes 2 to 10 store to slots 1 to 9 and code 11 to slot 0, matching the digits that
        // paste them back.
        EnvelopeState::Copy& copy = state.copies[scan_code == 11 ? 0 : scan_code - 1];
        std::copy_n(r.begin() + b, copy.size(), copy.begin());
        copy[0] &= 0x7F;
        // Storing values with the bias added lets a slot move between envelope types: 64 saved
        // from an unbiased volume envelope is stored as 32 when pasted into panning, the top in
        // both.
        for (unsigned j = 0; j < max_nodes; ++j) copy[6 + 3 * j] = uint8_t(copy[6 + 3 * j] + g);
        return true;
    }
    if (state.editing && n > 0 && !ctrl) {
        int delta = 0;
        switch (scan_code) {
            case scan::up: delta = alt ? 8 : 1; break;
            case scan::down: delta = alt ? -8 : -1; break;
            case scan::page_up: delta = alt ? 0 : 8; break;
            case scan::page_down: delta = alt ? 0 : -8; break;
            default: break;
        }
        if (delta != 0) {
            // Limits are applied on the biased scale: 60 plus 8 stops at 64, which is stored as 32
            // when the bias is 32.
            set_value(r, b, k, std::clamp(value_of(r, b, k) + g + delta, 0, 64) - g);
            return true;
        }
        const int t = int(tick(r, type, k));
        const int low = k == 0 ? 0 : int(tick(r, type, k - 1)) + 1;
        const int high = k + 1 >= n ? int(max_tick) : int(tick(r, type, k + 1)) - 1;
        // The lowest int marks that no tick key matched, since a real target may be negative
        // before it is clamped.
        int target = std::numeric_limits<int>::min();
        switch (scan_code) {
            case scan::left: target = t - (alt ? 16 : 1); break;
            case scan::right: target = t + (alt ? 16 : 1); break;
            case scan::tab:
                if (!alt) target = t + (shift ? -16 : 16);
                break;
            case scan::home:
                if (!alt) target = low;
                break;
            case scan::end:
                if (!alt) target = high;
                break;
            default: break;
        }
        if (target != std::numeric_limits<int>::min()) {
            // Node 0 keeps its tick here, though the key still counts as used. std::clamp needs
            // low <= high, which fails when neighbours leave no free tick. With tick 20 and the
            // next node at 30, Tab aims at 36 and stops at 29.
            if (k > 0 && low <= high) set_tick(r, b, k, unsigned(std::clamp(target, low, high)));
            return true;
        }
    }
    if (ch >= '0' && ch <= '9' && !shift && !ctrl && !alt) {
        const EnvelopeState::Copy& copy = state.copies[ch - '0'];
        std::copy(copy.begin(), copy.end(), r.begin() + b);
        // The bias was read before the copy replaced the flag byte. All 25 slots are converted,
        // matching what the store step did.
        for (unsigned j = 0; j < max_nodes; ++j) set_value(r, b, j, int8_t(r[b + 6 + 3 * j]) - g);
        normalize(r, type, state);
        return true;
    }
    return false;
}

EnvelopeEditor::Map EnvelopeEditor::graph(const Record& r, unsigned type, unsigned selected_node) {
    Map m{};
    auto lit = [&](int col, int row, uint8_t v = 1) {
        if (col >= 0 && row >= 0 && col <= 255 && row <= 63) m[std::size_t(row) * 256 + std::size_t(col)] = v;
    };
    const unsigned b = base(type), n = nodes(r, type), s_span = span(r, type);
    for (int row = 0; row < 64; row += 2) lit(3, row);
    // The dotted axis runs through the centre row of a dot: row 62 for a biased 0, row 31 for a
    // biased 32.
    const int axis = type == 1 || (r[b] & 0x80) ? 62 : 31;
    for (int col = 1; col < 256; col += 2) lit(col, axis);
    if (n == 0) return m;
    const unsigned sel = std::min(selected_node, n - 1);
    const uint8_t flags = r[b];
    int px = 0, pf = 0, py = 0;
    for (unsigned j = 0; j < n; ++j) {
        const int x = node_column(r, type, j, s_span);
        // Same formula as node_row, but kept in 1/256 of a row so that the connecting line can use
        // a fractional slope.
        const int f = int(((64u - unsigned(bias(r, type)) - unsigned(value_of(r, b, j))) & 0xFFu) * 244u);
        const int y = f >> 8;
        for (int row = y; row <= y + 2; ++row)
            for (int col = x + 2; col <= x + 4; ++col) lit(col, row);
        // The selected dot gets a bar on either side, with a cleared column between so the bars
        // stay distinct.
        if (j == sel)
            for (int row = y; row <= y + 2; ++row) {
                lit(x, row);
                lit(x + 1, row, 0);
                lit(x + 5, row, 0);
                lit(x + 6, row);
            }
        // The nodes named by bytes 2 and 3 get a solid line, those of bytes 4 and 5 a dotted one.
        // A node in both pairs shows only the solid line when both flags are set.
        if ((flags & 2) && (j == r[b + 2] || j == r[b + 3])) {
            lit(x + 3, 0, 0);
            for (int row = 1; row < 64; ++row) lit(x + 3, row);
        } else if ((flags & 4) && (j == r[b + 4] || j == r[b + 5])) {
            for (int row = 0; row < 64; row += 2) lit(x + 3, row);
        }
        if (j > 0) {
            if (x == px) {
                const int step = y > py ? 1 : -1;
                for (int e = py; e != y; e += step) lit(x + 3, e + 1);
            } else if (x > px) {
                // Slope in 1/256 row per column. Each column lights as many rows as the line
                // crosses, at least one, so steep lines have no gaps. From 0 to 15616 over 10
                // columns the slope is 1561, and the first column lights rows 7 down to 2.
                const int h = (f - pf) / (x - px);
                int ff = pf;
                for (int c = px; c < x; ++c) {
                    const int e = ff + h;
                    const int count = std::max(1, std::abs(ff / 256 - e / 256));
                    const int start = e / 256 + 1;
                    for (int i = 0; i < count; ++i) lit(c + 3, h >= 0 ? start - i : start + i);
                    ff = e;
                }
            }
        }
        px = x, pf = f, py = y;
    }
    return m;
}

bool EnvelopeEditor::mouse(Record& r, unsigned type, EnvelopeState& state, int x, int y, bool remove, bool dragging,
                           unsigned radius) {
    state.pointer_move = false;
    const unsigned b = base(type), n = nodes(r, type), s_span = span(r, type);
    const int g = bias(r, type);
    if (dragging) {
        if (!state.dragging) return false;
        normalize(r, type, state);
        const unsigned k = state.node;
        // With no nodes there is nothing to move: node 0's bytes are not part of the envelope.
        if (n > 0 && state.low_tick <= state.high_tick) {
            const int64_t xx = std::max<int64_t>(std::min<int64_t>(std::max<int64_t>(int64_t(x) - state.grab_x, 0), 639) - 259, 0);
            // Inverse of node_column, rounded to nearest: with span 100, 125 pixels give tick 50,
            // which is drawn at column 125 again.
            const int64_t t = (xx * s_span + 125) / 250;
            set_tick(r, b, k, unsigned(std::clamp<int64_t>(t, state.low_tick, state.high_tick)));
            const int64_t yy =
                std::min<int64_t>(std::max<int64_t>(std::min<int64_t>(std::max<int64_t>(int64_t(y) - state.grab_y, 0), 399) - 144, 0), 61);
            // Maps rows 0 to 61 back to 64 to 0; row 30 gives 64 - 31 = 33 before the bias is
            // taken off.
            set_value(r, b, k, int(64 - 64 * yy / 61) - g);
            const unsigned new_span = span(r, type);
            // Moving the last node can change the scale under the pointer. Going from tick 99 to
            // 100 raises the span from 100 to 150 and puts the node at column 166, so the pointer
            // is asked to go to x = 425. Left where it was, it would stand for a different tick.
            if (new_span != s_span) {
                state.pointer_x = node_column(r, type, k, new_span) + 259;
                state.pointer_y = node_row(r, type, k) + 145;
                state.grab_x = state.grab_y = 0;
                state.pointer_move = true;
            }
        }
        return true;
    }
    if (state.dragging) return true;
    if (x < 256 || x > 511 || y < 144 || y > 207) return false;

    int found = -1;
    for (unsigned j = 0; j < n && found < 0; ++j) {
        const int nx = node_column(r, type, j, s_span), ny = node_row(r, type, j);
        if (nx + 258 <= x && x <= nx + 260 && ny + 144 <= y && y <= ny + 146) found = int(j);
    }
    // Without a direct hit, the nearest dot centre within the radius is taken. A distance equal to
    // the radius counts, and on a tie the lower index wins.
    if (found < 0 && radius > 0) {
        int64_t best = int64_t(radius) * radius;
        for (unsigned j = 0; j < n; ++j) {
            const int64_t dx = x - (node_column(r, type, j, s_span) + 259), dy = y - (node_row(r, type, j) + 145);
            const int64_t d = dx * dx + dy * dy;
            if (d <= best && (found < 0 || d < best)) {
                best = d;
                found = int(j);
            }
        }
    }
    state.grab_x = state.grab_y = 0;
    // Remembers how far off centre the dot was grabbed, so later moves can subtract it. With
    // radius 0 the offset stays zero.
    if (found >= 0 && radius > 0) {
        state.grab_x = x - (node_column(r, type, unsigned(found), s_span) + 259);
        state.grab_y = y - (node_row(r, type, unsigned(found)) + 145);
    }
    if (remove) {
        if (found >= 0) {
            // The node is selected even if delete_node then refuses to remove it.
            state.node = unsigned(found);
            delete_node(r, type, state, unsigned(found));
        }
        return true;
    }
    // On an empty envelope this only switches it on and begins a drag that moves nothing.
    if (n == 0 || found >= 0) {
        start_drag(r, type, state, found < 0 ? 0 : unsigned(found), s_span);
        return true;
    }
    if (r[b + 1] >= max_nodes) return true;
    const unsigned e = x <= 259 ? 0 : std::min<unsigned>(unsigned((int64_t(x - 259) * s_span + 125) / 250), max_tick);
    unsigned at = n;
    for (unsigned j = 0; j < n; ++j)
        if (tick(r, type, j) >= e) {
            at = j;
            break;
        }
    // A click on a tick already in use adds nothing, which keeps ticks distinct.
    if (at < n && tick(r, type, at) == e) return true;
    for (unsigned j = n; j > at; --j)
        for (unsigned i = 0; i < 3; ++i) r[b + 6 + 3 * j + i] = r[b + 3 + 3 * j + i];
    set_value(r, b, at, 64 - 64 * std::min(y - 144, 61) / 61 - g);
    set_tick(r, b, at, e);
    r[b + 1] = uint8_t(n + 1);
    // Runs after the shift: an index equal to at must also grow, because that node has moved up
    // one place.
    for (unsigned i = 2; i <= 5; ++i)
        if (r[b + i] >= at) r[b + i] = uint8_t(r[b + i] + 1);
    // Passes the span from before the insertion so that start_drag can notice a change of scale.
    start_drag(r, type, state, at, s_span);
    return true;
}

}  // namespace vl
