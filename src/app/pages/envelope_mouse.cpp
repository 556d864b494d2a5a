/*
 * Connects pointer and key events on the instrument envelope pages to the gesture kept in the page
 * memory and to the song's instrument records. An event works on a copy of the record, which is
 * committed only once the event is accepted. A press remembers the record before it, moves commit
 * their result as they go, and the end of the drag stores what was left. Undo and restore then
 * swap the two remembered envelopes, while Esc puts the first one back and forgets the change.
 */
#include "app/pages/envelope_mouse.hpp"

#include <algorithm>

#include "ui/dialogs/envelope_editor.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace vl {
namespace {

bool envelope_page(ui::Page p) { return p >= ui::page_instrument_volume && p <= ui::page_instrument_pitch; }

constexpr const char* hint = "HQ envelope: drag point; Alt-drag curve; Ctrl+Z undo; Esc cancel drag.";

// Compares the 82 bytes of a single envelope, so edits elsewhere in the instrument do not stand in
// the way of undo.
bool same_envelope(const HiResEnvelopeGesture::Record& a, const HiResEnvelopeGesture::Record& b, unsigned base) {
    return std::equal(a.begin() + base, a.begin() + base + 82, b.begin() + base);
}

}  // namespace

void envelope_radius(const ui::Canvas& canvas, int viewport_width, int viewport_height, unsigned& rx,
                     unsigned& ry) {
    const auto& v = canvas.envelope_view;
    rx = ry = 6;
    if (v.width <= 0 || v.height <= 0 || viewport_width <= 0 || viewport_height <= 0) return;
    // Converts a fixed window distance to canvas pixels, so a larger window gives a smaller
    // radius. A view 256 wide on a canvas of 640 in a 1280-pixel viewport gives 1792 * 640 / (256
    // * 1280) = 3. The 64-bit arithmetic keeps the products from overflowing.
    rx = unsigned(std::max<int64_t>(2, int64_t(1792) * canvas.width / (int64_t(v.width) * viewport_width)));
    ry = unsigned(std::max<int64_t>(2, int64_t(448) * canvas.height / (int64_t(v.height) * viewport_height)));
}

bool instrument_envelope_mouse(PageContext& c, const EnvelopeMouse& e) {
    ui::State& view = c.view;
    if (!envelope_page(view.page) || view.instrument_state.entry_open) return false;
    HiResEnvelopeGesture& g = c.memory.hi_res_envelope;
    EnvelopeState& state = view.instrument_state.envelope;
    // The three pages follow one another in number, and the page number less 2 serves as the
    // envelope type 1..3.
    const unsigned type = view.page - 2, index = view.instrument;
    HiResEnvelopeGesture::Record record = *InstrumentEditor::header(c.editor, index);
    if (!e.hi_res) {
        const HiResEnvelopeGesture::Record before = record;
        if (!EnvelopeEditor::mouse(record, type, state, e.x, e.y, e.remove, e.dragging, 4)) return false;
        if (!e.dragging) {
            g.type = type;
            g.instrument = index;
            g.offset = envelope_bytes::offset(type);
            g.before = before;
            g.after = record;
            // The standard layout also marks its drag active, so finishing and Esc work on it in
            // the same way. The result stored at the press is provisional until the drag finishes.
            g.active = state.dragging;
            g.undone = false;
            g.curve = false;
            g.has_change = before != record;
        }
    } else if (!e.dragging) {
        if (!g.begin(record, type, index, state, e.x, e.y, e.remove, e.alt, e.radius_x, e.radius_y)) return false;
        c.status = *g.label ? g.label : hint;
    } else {
        // Moves after a press that started no drag, or after Esc, are not claimed.
        if (!g.active) return false;
        g.drag(record, state, e.x, e.y);
    }
    // Undo and restore answer only while the focus is 10, so using the graph with the mouse also
    // enables those keys.
    view.instrument_state.focus = 10;
    InstrumentEditor::commit(c.editor, index, record);
    // A warp the state asks for is the road's to carry out (it knows the window).
    return true;
}

bool envelope_gesture_escape(PageContext& c) {
    HiResEnvelopeGesture& g = c.memory.hi_res_envelope;
    if (!g.active) return false;
    HiResEnvelopeGesture::Record record = *InstrumentEditor::header(c.editor, g.instrument);
    // Only this envelope's bytes go back into the current record; the rest of the instrument keeps
    // its present state.
    std::copy(g.before.begin() + g.offset, g.before.begin() + g.offset + 82, record.begin() + g.offset);
    g.active = false;
    // With the change forgotten and the drag inactive, a later finish returns early and Ctrl+Z
    // finds nothing to undo.
    g.has_change = false;
    InstrumentEditor::commit(c.editor, g.instrument, record);
    c.status = "Envelope drag cancelled.";
    return true;
}

bool envelope_gesture_key(PageContext& c, unsigned scan, bool ctrl, bool shift) {
    ui::State& view = c.view;
    constexpr unsigned key_z = 0x2C, key_y = 0x15;
    if (!ctrl || !envelope_page(view.page) || view.instrument_state.focus != 10) return false;
    const bool undo = scan == key_z && !shift, restore = scan == key_y || (scan == key_z && shift);
    if (!undo && !restore) return false;
    HiResEnvelopeGesture& g = c.memory.hi_res_envelope;
    const unsigned type = view.page - 2;
    // Undo needs a change not yet undone, and restore needs one that is, so the two alternate. A
    // mismatch still consumes the key.
    if (g.type != type || g.instrument != view.instrument || !g.has_change || g.active || g.undone != restore)
        return true;
    HiResEnvelopeGesture::Record record = *InstrumentEditor::header(c.editor, g.instrument);
    // Only the envelope the gesture left (or found) is replaced.
    if (!same_envelope(record, undo ? g.after : g.before, g.offset)) return true;
    const HiResEnvelopeGesture::Record& source = undo ? g.before : g.after;
    std::copy(source.begin() + g.offset, source.begin() + g.offset + 82, record.begin() + g.offset);
    g.undone = undo;
    InstrumentEditor::commit(c.editor, g.instrument, record);
    EnvelopeEditor::normalize(record, type, view.instrument_state.envelope);
    c.status = undo ? "Envelope edit undone." : "Envelope edit restored.";
    return true;
}

// Reads the result from the song, where the moves have already committed it. The early return
// preserves what a right-button removal or a cancelled drag has recorded. A drag that ends where
// it began counts as no change.
void envelope_gesture_finish(PageContext& c) {
    HiResEnvelopeGesture& g = c.memory.hi_res_envelope;
    if (!g.active) return;
    g.after = *InstrumentEditor::header(c.editor, g.instrument);
    g.has_change = g.after != g.before;
    g.undone = false;
    g.active = false;
}

}  // namespace vl
