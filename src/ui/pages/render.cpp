// The render pass: every paint redraws the whole screen from the screen
// state, the pattern editor and the song. Only the palette, the canvas size
// and the spectrum history survive from one frame to the next.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/pages/palette_controls.hpp"
#include "ui/pages/render_support.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {

std::string padded(std::string s, int width) {
    // A negative width would turn into a huge size_t and make resize throw, so it is held at 0.
    s.resize(std::size_t(std::max(width, 0)), ' ');
    return s;
}

std::string zero_padded(unsigned v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*u", width, v);
    return buf;
}

namespace {

struct MenuRow {
    int left, top, right, bottom, item_left, item_right, items;
    int base, first_col, end_col;  // highlight row of item 0 and its columns [first, end)
};
// Indexed by page - page_main_menu, so the entries must keep the order of the menu pages in Page.
// Item n is highlighted on row base + 3 * n: in the second entry, item 6 is on row 21 + 18 = 39.
constexpr std::array<MenuRow, 5> menu_rows{{
    {6, 14, 38, 46, 8, 36, 9, 19, 9, 35},
    {25, 16, 54, 42, 27, 52, 7, 21, 28, 51},
    {25, 16, 59, 48, 27, 57, 9, 21, 28, 56},
    {25, 23, 57, 37, 27, 55, 3, 28, 28, 54},
    {20, 23, 56, 34, 22, 54, 2, 28, 23, 53},
}};

// Relies on the menu pages being contiguous in Page. render indexes menu_rows on the strength of
// this test, so the range must span exactly its five entries.
bool is_menu(Page p) { return p >= page_main_menu && p <= page_instrument_menu; }

bool same(const Palette& a, const Palette& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
    return true;
}

// Derives the modern skin's colours in a copy and leaves the given palette alone; preset 2 passes
// through unchanged. Colour 0 is lifted to at least 2 per component, colour 2 is drawn 8% towards
// its own mean, and colour 7 becomes a near grey around 18 with a trace of colour 2. For colour 2
// = (10, 20, 30) the mean is 20, which gives colour 2 (11, 20, 29) and colour 7 (16, 18, 19).
Palette modern_of(const Palette& p) {
    if (same(p, palette_presets[2].colours)) return p;
    Palette out = p;
    const PaletteColour c2 = p[2];
    const float m = float(c2.r + c2.g + c2.b) / 3.0f;
    out[0] = {std::max<uint8_t>(p[0].r, 2), std::max<uint8_t>(p[0].g, 2), std::max<uint8_t>(p[0].b, 2)};
    auto tint = [&](uint8_t c) { return uint8_t(std::trunc(0.92f * float(c) + 0.08f * m + 0.5f)); };
    out[2] = {tint(c2.r), tint(c2.g), tint(c2.b)};
    auto dark = [&](uint8_t c) { return uint8_t(std::clamp(int(std::trunc(18.0f + 0.15f * (float(c) - m))), 0, 63)); };
    out[7] = {dark(c2.r), dark(c2.g), dark(c2.b)};
    return out;
}

std::string number(unsigned v, int width, bool hex = false) {
    char b[24];
    std::snprintf(b, sizeof b, hex ? "%0*X" : "%0*u", width, v);
    return b;
}

// The File Menu with the shell's seven actions in order, each a button three
// rows below the last, inside the taller box of the menu's geometry.
void file_menu(Canvas& c) {
    static const char* const labels[7] = {
        " Load...           (F9)", " New...        (Ctrl-N)", " Save Current  (Ctrl-S)", " Save As...       (F10)",
        " Render WAV...          ", " Online catalog...      ", " Quit          (Ctrl-Q)"};
    c.box(25, 16, 54, 42, 3);
    c.box(26, 17, 53, 41, 0);
    c.text(30, 18, "File Menu", 35);
    for (int i = 0; i < 7; ++i) {
        // The text row 21 + 3 * i has to agree with the base and the step of 3 used with
        // menu_rows, or the highlight would miss the labels.
        c.box(27, 20 + 3 * i, 52, 22 + 3 * i, 28);
        c.text(28, 21 + 3 * i, labels[i], 32);
    }
    c.text(46, 33, "[New]", 33);
}

}  // namespace

// Draws one frame in layers. Presentation records and cell arrays are reset, then the page goes
// either to a body that takes over and returns early, or through the fixed path of layout, header
// and page body. A menu page draws the pattern page first as a backdrop and its own items last.
// The origins are moved for a few calls and then put back to 0, since whatever is drawn next would
// be displaced otherwise.
void Canvas::render(const State& state, PatternEditor& editor, const VlSong* song) {
    const Page page = state.page;
    modern = state.modern;
    menu_open = is_menu(page);
    help_page = page == page_help;
    if (modern) modern_palette = modern_of(palette);

    // Presentation records start empty every frame.
    clear_presentation();
    startup_shown = false;
    menu = MenuPresentation{};
    if (menu_open) {
        const MenuRow& g = menu_rows[page - page_main_menu];
        menu.shown = true;
        menu.left = g.left;
        menu.item_left = g.item_left;
        menu.item_right_end = g.item_right + 1;
        menu.item_count = g.items;
        menu.right_end = g.right + 1;
        if (modern) {
            // The modern skin moves the menu box up to row 12, and row_shift carries that offset
            // to the drawing calls below. A box on rows 16..42 gets top 12, bottom_end 39
            // (exclusive) and row_shift -4.
            menu.top = 12;
            menu.bottom_end = g.bottom - g.top + 13;
            menu.row_shift = 12 - g.top;
        } else {
            menu.top = g.top;
            menu.bottom_end = g.bottom + 1;
            menu.row_shift = 0;
        }
        // This is the upper edge of the first item's button; its text, at base, is one row further
        // down.
        menu.first_item_row = menu.top + 4;
    }

    origin_col = 0;
    origin_row = 0;
    std::fill(pixels.begin(), pixels.end(), color(2));
    std::fill(attributes.begin(), attributes.end(), uint16_t(32));
    std::fill(characters.begin(), characters.end(), 32u);

    const int cols = columns();
    if (page == page_help && state.nfo_open && state.nfo_document) {
        box(0, 0, cols - 1, rows() - 1, 4);
        origin_col = (cols - 80) / 2;
        header(state, editor.octave, song);
        origin_col = 0;
        text(cols / 2 >= 14 ? cols / 2 - 12 : 2, 11, "Song notes view - NFO", 32);
        nfo.document = state.nfo_document;
        nfo.first_line = state.nfo_top;
        nfo.zoom = state.nfo_zoom;
        nfo.fit = state.nfo_fit;
        return;
    }

    const bool small = width <= 640 && height <= 400;
    // The fixed sample page remains only for the classic skin on a canvas of at most 640 x 400, so
    // the page_samples case below can count on both.
    if (page == page_samples && !(!modern && small)) {
        adaptive_samples(state, editor, song);
        return;
    }
    // On a small canvas just the two module browsers adapt, and reference_pass sends even those to
    // their fixed body. On a larger one the listed pages and the menus keep the fixed path, so the
    // spectrum test below is met on small canvases only.
    bool adaptive;
    if (small)
        adaptive = (page == page_load_module || page == page_save_module) && !reference_pass;
    else
        adaptive = !(page == page_pattern || page == page_samples || page == page_info ||
                     page == page_load_messages || page == page_online_catalog || menu_open);
    if (adaptive) {
        adaptive_page(state, editor, song);
        return;
    }

    if (page == page_spectrum) {
        spectrum(state);
        return;
    }
    if (menu_open) {
        layout(0);
        pattern(state, editor, song);
    }
    if (page == page_info && state.info_expanded) {
        info(state, song);
        return;
    }
    origin_row = menu.row_shift;
    layout(page == page_info || page == page_load_messages ? 0 : int(page));
    origin_row = 0;
    // The catalog page fills the whole canvas: no top panel under it, nor one
    // that the hi-res skin would paint over its first rows.
    if (page != page_online_catalog) {
        origin_col = (cols - 80) / 2;
        header(state, editor.octave, song);
        origin_col = 0;
    }

    switch (page) {
        case page_pattern: pattern(state, editor, song); break;
        case page_samples: samples(state, song); break;
        case page_instrument_general:
        case page_instrument_volume:
        case page_instrument_panning:
        case page_instrument_pitch: instruments(state, song); break;
        case page_orders: orders(state, song); break;
        case page_variables: variables(state, song); break;
        case page_help: help_body(state); break;
        case page_load_module:
        case page_save_module: module_browser(state); break;
        case page_message: message_page(*this, state, song); break;
        case page_pattern_options: {
            static constexpr unsigned minimum[5] = {0, 0, 0, 0, 32}, maximum[5] = {8, 16, 32, 128, 200};
            for (unsigned i = 0; i < 5; ++i) {
                const int row = 23 + 3 * int(i);
                const unsigned range = maximum[i] - minimum[i];
                // Clamping first keeps the unsigned value - minimum from wrapping. The number's
                // column follows the length of the bar: the fifth option has range 168 and prints
                // at 41 + 183 / 8 = 63.
                const unsigned value = std::clamp(editor.option_value(i), minimum[i], maximum[i]);
                thumb(40, row, value - minimum[i], range, -1, 2);
                text(41 + int(range + 15) / 8, row, number(value, 3), state.options_focus == int(i) ? 48 : 33);
            }
            glyph(editor.option_value(5) != 0 ? 40 : 52, 38, 175, state.options_focus == 5 ? 48 : 32);
            break;
        }
        case page_palette:
            if (modern) text(2, 12, "Modern preview / RGB controls: Ferrow source", 33);
            for (const PaletteControl& control : palette_controls) {
                const bool focused = control.id == state.palette_focus;
                // A bar's value is an index into the palette, read afresh here, so an edit shows
                // at the next paint. A button's value is a preset number and plays no part in
                // drawing.
                if (control.kind == 9)
                    thumb(control.x1, control.y1, palette_byte(palette, control.value), 63, -1, focused ? 3 : 2);
                else
                    text(control.x1 + 1, control.y1 + 1, control.label, focused ? 35 : 32);
            }
            if (state.palette_entry_open) {
                layout(105);
                std::string typed = state.palette_entry_text.substr(0, 4);
                typed.resize(4, ' ');
                text(44, 26, typed, 2);
                // The cursor stays on the fourth cell once three or more characters are typed.
                glyph(44 + int(std::min<std::size_t>(state.palette_entry_text.size(), 3)), 26, 32, 48);
            }
            break;
        case page_info: info(state, song); break;
        case page_load_sample:
        case page_sample_library: sample_browser(state); break;
        case page_load_instrument:
        case page_instrument_library: instrument_browser(state); break;
        case page_keyboard:
            for (int i = 0; i < 256; ++i) {
                const int row = 15 + i / 8;
                text(2 + 3 * (i % 8), row, number(state.key_log[std::size_t(i)], 2, true), 2);
                text(29 + 3 * (i % 8), row, number(unsigned(i), 2, true), state.key_down[std::size_t(i)] ? 3 : 2);
            }
            break;
        case page_midi: midi(state, editor, song); break;
        case page_load_messages: {
            const int rws = rows();
            for (int c = 1; c <= cols - 2; ++c) glyph(c, 11, 154, 33);
            text((cols - 11) / 2, 11, "Load Module", 32);
            box(1, 12, cols - 2, rws - 2, 27);
            const int count = int(state.load_messages.size());
            // The list ends on row rws - 4: with 50 rows k stops at 32, which is row 46. The last
            // message gets colour 5.
            for (int k = 0; k < count && k < rws - 17; ++k)
                host_text(3, 14 + k, state.load_messages[std::size_t(k)], cols - 6, k == count - 1 ? 5 : 2);
            break;
        }
        case page_online_catalog: online_catalog(state); break;
        default: break;
    }

    if (!menu_open) return;
    origin_row = menu.row_shift;
    const MenuRow& g = menu_rows[page - page_main_menu];
    if (page == page_playback_menu) {
        text(28, 42, " Calculate Length            ", 32);
        text(28, 45, " Driver Screen               ", 32);
        text(46, 45, "[Exclusive]", 33);
    } else if (page == page_file_menu) {
        file_menu(*this);
    }
    // An index outside the menu leaves all items plain. This runs after the labels are drawn,
    // because drawing them later would bring back their own colours.
    if (state.menu_item >= 0 && state.menu_item < g.items)
        for (int c = g.first_col; c < g.end_col; ++c) recolor_cell(c, g.base + 3 * state.menu_item, 35);
    origin_row = 0;
}

}  // namespace vl::ui
