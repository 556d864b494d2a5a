/*
 * Turns the Sample List page's keys and pointer into slot changes, panel edits and audition notes.
 * Panel input runs through with_input(), which carries the control state from the screen record
 * into a short-lived SampleMainInput and back. A change of slot first puts the current waveform
 * view away under the old number, so it must happen before view.sample moves. The held key, last
 * note and channel are reached through audition(), so that keys, mouse and releases share one set.
 */
#include "app/pages/sample_page.hpp"

#include <algorithm>
#include <string>

#include "app/pages/navigate.hpp"
#include "app/pages/sample_controls.hpp"
#include "app/pages/sample_main_input.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"

namespace vl {
namespace {

constexpr unsigned vk_tab = 0x09, vk_return = 0x0D, vk_prior = 0x21, vk_next = 0x22, vk_end = 0x23, vk_home = 0x24,
                   vk_up = 0x26, vk_down = 0x28, vk_add = 0x6B, vk_subtract = 0x6D, vk_oem_comma = 0xBC,
                   vk_oem_period = 0xBE, vk_oem_3 = 0xC0;
constexpr unsigned shift_bits = 0x600, ctrl_bits = 0x1800, alt_bits = 0x6000;

// Where the audition's held key, last note and channel live.
struct Audition {
    uint32_t& held;
    uint32_t& last_note;
    uint32_t& channel;
};
// Each of the three falls back on its own to the page memory when the host gives no pointer. The
// members are references, so writing through a returned Audition changes the owner's value.
Audition audition(PageContext& c) {
    PageHost& h = c.host;
    PageMemory& m = c.memory;
    return {h.sample_held_key ? *h.sample_held_key : m.sample_held_key,
            h.sample_last_note ? *h.sample_last_note : m.sample_last_note,
            h.sample_play_channel ? *h.sample_play_channel : m.sample_play_channel};
}

// Plays on the current channel without advancing it, unlike play(); C5 speed edits use this to
// sound again in place.
void preview(PageContext& c, unsigned note) {
    if (c.host.preview_sample) c.host.preview_sample(c.view.sample, note, audition(c).channel);
}

// A note that starts from the page: on the next channel in multichannel mode.
void play(PageContext& c, unsigned note) {
    uint32_t& channel = audition(c).channel;
    // The channel advances before the note starts and wraps from 63 to 0.
    if (c.memory.sample_multichannel) channel = (channel + 1) & 63;
    preview(c, note);
}

// The panel's state between calls lives in the screen record.
template <class Body>
auto with_input(ui::State& view, Body&& body) {
    // The result is held until the state is stored. An exception from `body` skips the store, so
    // the screen record then keeps its earlier control state.
    SampleMainInput input;
    input.load(view.sample_controls);
    const auto result = body(input);
    input.store(view.sample_controls);
    return result;
}

// Returns the control's id and cell, or -1 with `col` and `row` untouched. The waveform buttons
// share focus 10, so `button` picks among ids 37..40: button 2 is id 39.
int32_t focused_control_col_row(int32_t focus, uint32_t button, int& col, int& row) {
    for (const PageControl& k : sample_page_controls()) {
        if (k.focus != focus) continue;
        if (focus == 10 && k.id != int32_t(37 + (button & 3))) continue;
        col = k.col;
        row = k.row;
        return k.id;
    }
    return -1;
}

}  // namespace

namespace {

// Slot n becomes the one whose waveform view the page shows: the current
// view is kept for the slot it belonged to.
void change_wave_view(PageContext& c, unsigned n) {
    ui::State& view = c.view;
    view.preview_sample = -1;
    // Views are kept by slot number, which means nothing in another song, so a change of song
    // empties the store.
    if (c.memory.sample_views_song.lock() != c.editor.song) {
        c.memory.sample_wave_views.clear();
        c.memory.sample_views_song = c.editor.song;
    }
    // view.sample must still be the old slot here, as it is the key the view is kept under. A slot
    // without a kept view starts with a fresh one.
    c.memory.sample_wave_views[view.sample] = view.wave_editor;
    const auto kept = c.memory.sample_wave_views.find(n);
    view.wave_editor = kept != c.memory.sample_wave_views.end() ? kept->second : SampleWaveEditor{};
}

}  // namespace

void follow_current_number(PageContext& c) {
    ui::State& view = c.view;
    const uint32_t number = c.editor.get(2509, 8);
    if (number == c.memory.current_number) return;
    // The raw number is remembered, not the clamped one, so an out-of-range value is handled once
    // and not on every call.
    c.memory.current_number = number;
    const unsigned n = std::clamp(number, 1u, 99u) - 1;
    if (n != view.sample) {
        change_wave_view(c, n);
        view.sample = n;
    }
    // Set even when the sample was already current, since the instrument may have differed.
    view.instrument = n;
}

void select_sample(PageContext& c, unsigned n) {
    ui::State& view = c.view;
    n = std::min(n, 98u);
    if (n != view.sample) {
        change_wave_view(c, n);
        pages::call(c.host.reset_live_midi);
        uint32_t& held = audition(c).held;
        if (held != 0) {
            // Cleared before the host is called, so a later key-up or lost capture finds nothing
            // left to release.
            held = 0;
            pages::call(c.host.release_sample);
        }
        for (uint8_t& note : c.editor.midi_notes) {
            // Entries hold the channel plus 1, with 0 for none: a 5 releases channel 4.
            if (note != 0 && c.host.release_channel) c.host.release_channel(note - 1u);
            note = 0;
        }
    }
    view.sample = n;
    // Written even when the slot is unchanged. The remembered current_number is not updated, so
    // the next follow_current_number() can notice the number, find the slot already chosen and
    // only bring view.instrument along.
    c.editor.set(2509, n + 1, 8);
}

bool sample_panel_key(PageContext& c, unsigned packet, unsigned ch) {
    ui::State& view = c.view;
    bool heard = false;
    const bool used = with_input(view, [&](SampleMainInput& input) {
        const bool r = input.key(c.editor, view.sample, view.sample_focus, view.sample_value, view.number_cursor,
                                 view.text_cursor, packet, ch);
        // Copied out because `input` is gone once with_input() returns; the preview then starts
        // after the control state has been stored.
        heard = input.audition;
        return r;
    });
    if (used && heard) preview(c, audition(c).last_note);
    return used;
}

// The tests run in order and the first match returns: page-wide keys come first, then those of the
// number column, then plain list movement. Moving a test changes which focus gets the key.
void sample_page_key_down(PageContext& c, unsigned vk, unsigned packet, bool repeat) {
    ui::State& view = c.view;
    const bool ctrl = packet & ctrl_bits, shift = packet & shift_bits, alt = packet & alt_bits;
    const unsigned scan = packet & 0xFF;
    if (vk == vk_oem_3 && !shift && !ctrl) {
        const bool solo = c.host.toggle_sample_solo && c.host.toggle_sample_solo(view.sample);
        c.status = solo ? "Solo sample enabled" : "Sample solo disabled";
        return;
    }
    if (vk == vk_prior || vk == vk_next) {
        // From the first slot to the last is 98 steps, so 99 rows covers the whole list from
        // anywhere.
        const int rows = ctrl ? 99 : 16;
        navigate(c, vk == vk_prior ? -rows : rows, 0);
        return;
    }
    if (vk == vk_end && view.sample_focus == 0) {
        view.sample_focus = -1;
        return;
    }
    if (vk == vk_home && view.sample_focus < 0) {
        view.sample_focus = 0;
        view.text_cursor = 0;
        return;
    }
    if (ctrl && (vk == vk_add || vk == vk_subtract)) {
        const SampleHeader& h = SampleControls::sample(c.editor, view.sample).header;
        // The C5 speed is little-endian at offset 60: bytes 0x44, 0xAC, 0, 0 read as 44100.
        const uint32_t c5 = uint32_t(h[60]) | uint32_t(h[61]) << 8 | uint32_t(h[62]) << 16 | uint32_t(h[63]) << 24;
        SampleControls::set(c.editor, view.sample, 6, SampleControls::retune(c5, vk == vk_add));
        return;
    }
    if (view.sample_focus < 0) {
        if (vk == vk_oem_comma || vk == vk_oem_period) {
            uint32_t& channel = audition(c).channel;
            // The channel stops at 0 and 63 here, where play() wraps; the status line shows it as
            // 1..64.
            if (vk == vk_oem_comma && channel > 0) --channel;
            if (vk == vk_oem_period && channel < 63) ++channel;
            c.status = "Using channel " + std::to_string(channel + 1) + " for playback";
            return;
        }
        if (vk == vk_return) {
            if (c.host.open_sample_browser) c.host.open_sample_browser();
            return;
        }
    }
    if (vk == vk_tab && !ctrl && !shift && !alt && view.sample_focus <= 0) {
        view.sample_focus = 2;
        return;
    }
    // Only the number column plays notes, as the same keys are text in the name column.
    if (!ctrl && !shift && !alt && view.sample_focus < 0 &&
        (scan == SampleAudition::space || SampleAudition::plays(scan, c.editor.octave))) {
        if (repeat) return;  // a held key repeats; it does not start again
        Audition a = audition(c);
        const SampleAudition::Result r = SampleAudition::key(a.held, a.last_note, scan, true, c.editor.octave, false);
        // Only the start of a note is acted on here; its end comes through sample_key_up() or
        // release_sample_audition().
        if (r.event && !r.release) play(c, r.note);
        return;
    }
    // A focused panel control keeps Up and Down from moving the list.
    if (view.sample_focus > 0) return;
    if ((vk == vk_up || vk == vk_down) && !ctrl && !shift && !alt) navigate(c, vk == vk_up ? -1 : 1, 0);
}

void sample_key_up(PageContext& c, unsigned scan) {
    Audition a = audition(c);
    const SampleAudition::Result r = SampleAudition::key(a.held, a.last_note, scan, false, c.editor.octave, false);
    if (r.event && r.release) pages::call(c.host.release_sample);
}

void release_sample_audition(PageContext& c) {
    uint32_t& held = audition(c).held;
    if (held == 0) return;
    // Clearing the held key first makes a second call do nothing.
    held = 0;
    pages::call(c.host.release_sample);
}

// Finds the panel under the pointer and converts the pixel to the fixed 640 x 400 page that
// SampleMainInput works in, so the controls need not know where the layout put them.
SampleMouse sample_main_mouse(PageContext& c, int px, int py, int columns, int rows, bool hi_res, bool dragging,
                              bool right) {
    ui::State& view = c.view;
    const ui::SamplePageLayout g(columns, rows, hi_res);
    const ui::SamplePageLayout::Panel* region = nullptr;
    auto canvas_width = [](const ui::SamplePageLayout::Panel& p) { return p.stretch ? p.stretch : p.width; };
    if (dragging) {
        // A drag stays with the panel of the control it moves.
        int col = -1, row = -1;
        // Using the focused control's panel lets a drag go on when the pointer leaves it; if no
        // panel holds that control, the pointer's position decides below.
        if (focused_control_col_row(view.sample_focus, view.sample_value, col, row) >= 0)
            for (const auto& p : g.panels)
                if (col >= p.source_col && col < p.source_col + p.width && row >= p.source_row &&
                    row < p.source_row + p.height) {
                    region = &p;
                    break;
                }
    }
    if (!region)
        for (const auto& p : g.panels)
            if (px >= 8 * p.col && px < 8 * (p.col + canvas_width(p)) && py >= 8 * p.row &&
                py < 8 * (p.row + p.height)) {
                region = &p;
                break;
            }
    if (!region) return SampleMouse::unused;
    // For a panel 20 cells wide drawn 40 wide at column 30, pixel 400 is 160 into the panel and
    // scales to 80 past its source edge. Rows are only shifted, not scaled.
    int offset = px - 8 * region->col;
    if (region->stretch) offset = offset * region->width / region->stretch;
    const int x = 8 * region->source_col + offset, y = py - 8 * (region->row - region->source_row);

    bool heard = false;
    int32_t dragged = -1;
    const bool used = with_input(view, [&](SampleMainInput& input) {
        const bool r = input.mouse(c.editor, view.sample, view.sample_focus, view.sample_value, view.number_cursor,
                                   view.text_cursor, x, y, dragging, right);
        heard = input.audition;
        // Read after the mouse call, which may begin or end a drag; a number of 0 or more makes
        // the window capture the pointer.
        dragged = input.thumb.dragging;
        return r;
    });
    if (!used) return SampleMouse::unused;
    if (heard) preview(c, audition(c).last_note);
    return dragged >= 0 ? SampleMouse::capture : SampleMouse::used;
}

SampleMouse sample_list_press(PageContext& c, int col, int row, int columns, int rows, bool hi_res) {
    ui::State& view = c.view;
    if (view.sample_controls.number_entry_open) return SampleMouse::used;  // the entry keeps the pointer out
    const ui::SamplePageLayout g(columns, rows, hi_res);
    if (col < 2 || col >= g.list_right || row < 13 || row > 12 + g.list_rows) return SampleMouse::unused;
    const int n = g.list_rows;
    // The list scrolls just enough to show the current slot on its last row: with 35 rows and slot
    // 50, `first` is 16 and row 47 is slot 50. This has to be worked out before select_sample()
    // changes view.sample.
    const int first = int(view.sample) < n ? 0 : int(view.sample) + 1 - n;
    const int slot = row - 13 + first;
    if (slot > 98) return SampleMouse::used;
    select_sample(c, unsigned(slot));
    const bool past_name = col >= g.play_column;
    // Columns 2..4 and those past the name focus the number column. A click in the name puts the
    // text cursor under the pointer, column 5 being character 0.
    view.sample_focus = col <= 4 || past_name ? -1 : 0;
    view.text_cursor = uint32_t(std::clamp(col - 5, 0, 24));
    if (!past_name) return SampleMouse::used;
    Audition a = audition(c);
    // The press stands in for the space key; clearing the held key first lets it count as a new
    // one.
    a.held = 0;
    const SampleAudition::Result r =
        SampleAudition::key(a.held, a.last_note, SampleAudition::space, true, c.editor.octave, false);
    play(c, r.note);
    return SampleMouse::capture;
}

bool cancel_sample_value_edit(PatternEditor& editor, ui::State& view) {
    if (!view.sample_controls.number_entry_open) return false;
    // Passing the panel its own Esc packet leaves the cancelling to the code that handles the key.
    // The result is ignored, since an entry was open either way.
    with_input(view, [&](SampleMainInput& input) {
        return input.key(editor, view.sample, view.sample_focus, view.sample_value, view.number_cursor,
                         view.text_cursor, 0x101, 0);
    });
    return true;
}

}  // namespace vl
