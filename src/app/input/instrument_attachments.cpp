/*
 * Connects a RoadShell's instrument entries to the functions that do the work of the instrument
 * pages. The attach call moves its parts into one shared block, and the callables it installs go
 * through a common wrapper that asks for a fresh page context and then runs the page function.
 * Pointer events are routed here too, offered to the graphical controls before the page's text
 * cells.
 */
#include "app/input/instrument_attachments.hpp"

#include <memory>
#include <stdexcept>

#include "app/pages/envelope_mouse.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace vl {

// A press on pages 2..5: the thumb bars, the envelope graph, then the page's
// cells; the right button: the node numbers, then the graph's node removal.
// A move during a drag: the dragged bar or the envelope.
bool instrument_mouse(PageContext& c, const RoadSongPages::InstrumentPointer& e) {
    ui::State& view = c.view;
    InstrumentState& st = view.instrument_state;
    // The sub-page counts from 0, so page 3 gives 1. The value is unsigned: a page below 2 would
    // wrap to a huge number, so callers must be on pages 2..5.
    unsigned index = view.instrument, sub = view.page - 2;
    EnvelopeMouse envelope{e.x, e.y, e.right, e.dragging, e.hi_res, e.alt, e.radius_x, e.radius_y};
    // A drag stays with what it grabbed: a bar index of 0 or more means a thumb bar, otherwise the
    // envelope gets the move. Without a page pixel the move is reported as unused.
    if (e.dragging) {
        if (st.dragged >= 0) return e.pixel && InstrumentEditor::thumb_mouse(c.editor, index, sub, st, e.x, e.y, true);
        return e.pixel && instrument_envelope_mouse(c, envelope);
    }
    if (e.right) {
        if (InstrumentEditor::number_right_click(c.editor, index, sub, st, e.col, e.row)) return true;
        return e.pixel && instrument_envelope_mouse(c, envelope);
    }
    // The first control that takes the press ends the search. A press without a page pixel skips
    // both and can still reach the cells.
    if (e.pixel && InstrumentEditor::thumb_mouse(c.editor, index, sub, st, e.x, e.y, false)) return true;
    if (e.pixel && instrument_envelope_mouse(c, envelope)) return true;
    if (e.twice) return false;  // the page's cells take single presses only
    InstrumentEditor::click(c.editor, index, sub, st, e.col, e.row);
    // The locals passed to the click are stored back afterwards, the sub-page with its 2 added
    // again for the view.
    view.instrument = index;
    c.memory.instrument_page_index = sub;
    view.page = ui::Page(sub + 2);
    return true;
}

void attach_instrument_pages(RoadShell& s, InstrumentAttachParts parts) {
    // Both checks come before the first assignment, so a throw leaves the shell as it was.
    if (!parts.hooks.number) throw std::logic_error("The instrument pages lack the hook number");
    if (!parts.hooks.dialog) throw std::logic_error("The instrument pages lack the hook dialog");
    // The callables share this block by copying the pointer. It holds references to the audition
    // state and the play channel, which must therefore outlive the shell's callables.
    auto shared = std::make_shared<InstrumentAttachParts>(std::move(parts));
    // The context lives on the stack for one call, so nothing may keep a pointer to it afterwards.
    const auto with = [shared](auto&& f) {
        PageContext c = shared->context();
        InstrumentPageParts p{shared->audition, shared->play_channel, shared->hooks};
        return f(c, p);
    };
    s.pages.instrument_packet = [with](const KeyPacket& k) {
        return with([&](PageContext& c, InstrumentPageParts&) { return instrument_packet(c, k.packet, k.character); });
    };
    // The low byte is the scan code; the mask cuts off the pressed bit 0x100 and the modifiers,
    // which travel separately.
    s.pages.instrument_key = [with](const KeyPacket& k) {
        return with([&](PageContext& c, InstrumentPageParts& p) {
            return instrument_key(c, p, k.packet & 0xFF, k.character, k.packet & keys::any_ctrl,
                                  k.packet & keys::any_alt, k.packet & keys::any_shift);
        });
    };
    s.pages.instrument_release = [with](uint32_t scan) {
        with([&](PageContext& c, InstrumentPageParts& p) {
            InstrumentAudition::release(c, p, scan);
            return true;
        });
    };
    s.pages.instrument_mouse = [with](const RoadSongPages::InstrumentPointer& e) {
        return with([&](PageContext& c, InstrumentPageParts&) { return instrument_mouse(c, e); });
    };
    s.pages.envelope_escape = [with] {
        return with([](PageContext& c, InstrumentPageParts&) { return envelope_gesture_escape(c); });
    };
    s.pages.envelope_key = [with](const KeyPacket& k) {
        return with([&](PageContext& c, InstrumentPageParts&) {
            return envelope_gesture_key(c, k.packet & 0xFF, k.packet & keys::any_ctrl, k.packet & keys::any_shift);
        });
    };
    s.pages.envelope_finish = [with] {
        with([](PageContext& c, InstrumentPageParts&) {
            envelope_gesture_finish(c);
            return true;
        });
    };
    s.commands.instrument_list = [with] {
        with([](PageContext& c, InstrumentPageParts&) {
            show_instruments(c);
            return true;
        });
    };
}

}  // namespace vl
