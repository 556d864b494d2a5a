/*
 * Turns mouse positions into bar values, help navigation and wheel scrolling. A press in
 * scalar_mouse finds a bar by its rectangle and stores its index in state.dragged_bar; later drags
 * reuse that index, and the pixel column becomes a value for the editor or the song header.
 * open_help picks a context from the current page, remembers that page and switches to help. The
 * remaining functions are plain lookups that change no state and, where they take a position,
 * expect character cells instead of pixels.
 */
#include "ui/pages/input_geometry.hpp"

#include <algorithm>
#include <array>

#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/pages/help_page.hpp"

namespace vl::ui {
namespace {

// The row counts text rows of 8 pixels, while left and width are pixels: {23, 320, 16, ...} covers
// y 184 to 191 and x 320 to 335.
struct Bar {
    int row, left, width, min, max;
};
// Pattern editor options: a bar of ((maximum + 15) / 8) cells, the row count's
// bar sized for its span of 168.
constexpr std::array<Bar, 5> option_bars{{
    {23, 320, 16, 0, 8},
    {26, 320, 24, 0, 16},
    {29, 320, 40, 0, 32},
    {32, 320, 136, 0, 128},
    {35, 320, 176, 32, 200},
}};
// These bars share one width whatever their maximum, so values are scaled: 200 pixels of travel
// plus 4 at either end. scalar_mouse branches on the index, so the order matters.
constexpr std::array<Bar, 3> midi_bars{{
    {23, 200, 208, 0, 200},
    {24, 200, 208, 0, 127},
    {28, 200, 208, 0, 32},
}};

template <std::size_t N>
int hit(const std::array<Bar, N>& bars, int x, int y) {
    for (std::size_t i = 0; i < N; ++i) {
        const Bar& b = bars[i];
        if (y >= b.row * 8 && y <= b.row * 8 + 7 && x >= b.left && x <= b.left + b.width - 1) return int(i);
    }
    return -1;
}

}  // namespace

// One pixel is one step, counted from 4 pixels inside the bar's left edge; the last bar starts at
// 32. Bar 4 at x = 424 gives 100 + 32 = 132. Positions beyond either end stop at the limits.
int option_bar_value(int bar, int x) {
    int value = std::max(x - 324, 0);
    if (bar == 4) value += 32;
    return std::min(value, option_bars[std::size_t(std::clamp(bar, 0, 4))].max);
}

int midi_bar_value(int bar, int x) {
    const int p = std::clamp(x - 204, 0, 200);
    const int max = midi_bars[std::size_t(std::clamp(bar, 0, 2))].max;
    // Adding 100, half the divisor, rounds to the nearest value: x = 304 gives p = 100, and with a
    // maximum of 127 that is 12800 / 200 = 64.
    return std::min((p * max + 100) / 200, max);
}

bool scalar_mouse(State& state, PatternEditor& editor, int x, int y, bool dragging) {
    const bool options = state.page == page_pattern_options;
    const bool midi = state.page == page_midi && !state.midi.output_page;
    if (!options && !midi) return false;
    const int count = options ? int(option_bars.size()) : int(midi_bars.size());
    int bar;
    if (dragging) {
        // A drag ignores y, so the pointer may leave the bar's row. The range check turns away an
        // index that does not fit this page, such as 3 or 4 from the options page on the MIDI
        // page.
        bar = state.dragged_bar;
        if (bar < 0 || bar >= count) return false;
    } else {
        bar = options ? hit(option_bars, x, y) : hit(midi_bars, x, y);
        if (bar < 0) return false;
    }
    if (options) {
        state.dragged_bar = bar;
        state.options_focus = bar;
        // The bar's index doubles as the option number and the focus number.
        editor.set_option(uint32_t(bar), uint32_t(option_bar_value(bar, x)));
        return true;
    }
    state.dragged_bar = bar;
    const int value = midi_bar_value(bar, x);
    if (bar == 0) {
        state.midi.focus = 13;
        editor.set(pe::ds::midi_amplification, uint32_t(value), 8);
    } else if (bar == 1) {
        state.midi.focus = 14;
        editor.set(pe::ds::c5_note, uint32_t(value), 8);
    } else {
        state.midi.focus = 20;
        // This value goes straight into the song header, so the modified flag is set by hand.
        // Without a song the focus still moves and the click counts as consumed.
        if (editor.song) {
            editor.song->header[53] = uint8_t(std::min(value, 32));
            editor.modified = true;
        }
    }
    return true;
}

void open_help(State& state) {
    // Without this return, help would record itself as the page to go back to.
    if (state.page == page_help) return;
    uint32_t context = 0;
    switch (state.page) {
        case page_pattern:
        case page_pattern_options: context = 1; break;
        case page_samples: context = 2; break;
        case page_instrument_general:
        case page_instrument_volume:
        case page_instrument_panning:
        case page_instrument_pitch: context = 7; break;
        case page_orders: context = state.order_list_variant ? 4 : 0; break;
        case page_variables: context = 5; break;
        case page_load_module: context = 3; break;
        case page_message: context = 12; break;
        case page_palette: context = 10; break;
        case page_info: context = 9; break;
        case page_load_sample:
        case page_sample_library: context = 6; break;
        case page_load_instrument:
        case page_instrument_library: context = 8; break;
        case page_midi: context = state.midi.output_page ? 11 : 13; break;
        default: context = 0; break;
    }
    const uint32_t lines = original_help_lengths[context];
    HelpDisplay& h = state.help;
    h.context = context;
    h.return_page = state.page;
    h.windows_help = 0;
    // Restores the last scroll position for this context, capped so the final screenful stays
    // filled: 100 lines in 32 rows allow at most 68. The comparison keeps the unsigned subtraction
    // from wrapping when the text is shorter than the window.
    h.top = std::min(h.remembered_top[context], lines > h.rows ? lines - h.rows : 0u);
    state.page = page_help;
}

bool help_done_hit(Page page, int col, int row) {
    return page == page_help && col >= 34 && col <= 45 && row >= 46 && row <= 48;
}

int wheel_target(Page page, int col, int row) {
    auto in = [&](int c0, int c1, int r0, int r1) { return col >= c0 && col <= c1 && row >= r0 && row <= r1; };
    switch (page) {
        case page_pattern:
            if (row > 14) return 1;
            break;
        case page_samples:
            if (in(2, 34, 13, 47)) return 1;
            break;
        case page_instrument_general:
        case page_instrument_volume:
        case page_instrument_panning:
        case page_instrument_pitch:
            // Rows 13 to 47 and, below, columns 32 to 41 match where the instrument page draws its
            // list and keyboard table, so they must move together.
            if (col >= 2 && col <= 30) return (row >= 13 && row <= 47) ? 1 : 0;
            if (page == page_instrument_general && in(32, 41, 16, 47)) return 4;
            break;
        case page_help:
            if (row >= 13 && row <= 44) return 1;
            break;
        case page_load_module:
        case page_save_module:
            if (in(3, 40, 13, 43)) return 2;
            if (in(44, 55, 13, 33)) return 3;
            break;
        case page_message:
            if (row >= 13 && row <= 46) return 1;
            break;
        case page_info: return 1;
        case page_load_sample:
        case page_sample_library:
            if (in(6, 43, 13, 47)) return 2;
            if (in(46, 53, 13, 22)) return 3;
            break;
        case page_load_instrument:
        case page_instrument_library:
            if (in(6, 61, 13, 47)) return 2;
            if (in(64, 71, 16, 47)) return 3;
            break;
        default: break;
    }
    if (page == page_orders && in(2, 9, 15, 46)) return 1;
    return 0;
}

int wheel_row_delta(Page page, int notches, unsigned step) {
    // A step of 0 counts as 1 so the wheel still moves; two notches at step 4 give 8 rows.
    if (page == page_pattern) return notches * int(step == 0 ? 1 : step);
    return notches * 3;
}

}  // namespace vl::ui
