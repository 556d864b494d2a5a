// Pages on a canvas larger than 640 x 400 (and the module browser at any
// size): the page is drawn at 80 x 50 on the reference canvas, then its
// fixed controls are copied into place, frames stretched, and lists and text
// areas drawn again at their full length. Every copy and list is recorded so
// that mouse points map back to reference cells.
#include <algorithm>
#include <cstdio>
#include <string>

#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/adaptive/adaptive_draw.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/pages/help_page.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "ui/dialogs/message_editor.hpp"
#include "ui/pages/pattern_text.hpp"
#include "ui/pages/render_support.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// Zero-padded to width but not cut: 7 with width 3 gives 007, while 1234 stays four digits.
std::string digits(unsigned v, int width) {
    char b[24];
    std::snprintf(b, sizeof b, "%0*u", width, v);
    return b;
}

// The first entry that keeps `cursor` on a list of `visible` rows.
int first_shown(uint32_t cursor, int visible) {
    if (visible <= 0 || int64_t(cursor) < visible) return 0;
    // With 35 rows a cursor at 40 gives 6, so entries 6..40 show and the cursor sits on the last
    // one.
    return int(int64_t(cursor) - visible + 1);
}

// Characters of UTF-8 text; a lead byte with its continuation bytes counts once.
int utf8_length(const std::string& s) {
    int n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        const unsigned char b = (unsigned char)s[i];
        std::size_t extra = 0;
        if (b >= 0xC2 && b <= 0xDF)
            extra = 1;
        else if (b >= 0xE0 && b <= 0xEF)
            extra = 2;
        else if (b >= 0xF0 && b <= 0xF4)
            extra = 3;
        // k counts the lead byte and the continuation bytes found. C3 A9 advances by two and
        // counts one; C3 41 lacks its continuation, so each byte counts alone and the loop still
        // moves on.
        std::size_t k = 1;
        while (k <= extra && i + k < s.size() && ((unsigned char)s[i + k] & 0xC0) == 0x80) ++k;
        i += (k == extra + 1) ? k : 1;
    }
    return n;
}

// These are the same five flags that adaptive_page clears for its first reference render; a new
// number entry has to be added in both places.
bool number_entry_open(const State& s) {
    return s.instrument_state.entry_open || s.variables.entry_open || s.orders.entry_open ||
           s.palette_entry_open || s.browser_controls.number_entry_open;
}

}  // namespace

// Runs in a fixed order: render the reference page, draw the common frame, place the page's own
// panels and lists, then lay an open number popup on top. Later panel records win in source_point,
// so the order of the copies also decides where a click goes.
void Canvas::adaptive_page(const State& state, PatternEditor& editor, const VlSong* song) {
    adaptive_active = true;
    if (!reference) reference = std::make_shared<Canvas>();
    Canvas& ref = *reference;
    ref.palette = palette;
    {
        // A copy of the state with the number entries closed keeps the popup out of the panels,
        // which would otherwise be moved or stretched with pieces of it.
        State copy = state;
        copy.instrument_state.entry_open = false;
        copy.variables.entry_open = 0;
        copy.orders.entry_open = 0;
        copy.palette_entry_open = false;
        copy.browser_controls.number_entry_open = false;
        ref.reference_pass = true;
        ref.render(copy, editor, song);
        ref.reference_pass = false;
    }

    const int cols = columns(), rws = rows();
    // Spare columns and rows beyond 80 x 50, with the shares used to spread panels: 140 columns
    // give S = 60, H = 30, T3 = 20, T23 = 40 and Q = 15. At 80 x 50 they are all 0, so a position
    // such as T3 + 31 is reference column 31.
    const int S = cols - 80, E = rws - 50, H = S / 2, T3 = S / 3, T23 = 2 * S / 3, Q = S / 4;
    auto copy = [&](int c, int r, int w, int h, int x, int y, int w2 = -1, int h2 = -1) {
        copy_panel(ref, c, r, w, h, x, y, w2, h2);
    };
    // Only records a list for the mouse; the rows are drawn separately and must use the same first
    // entry and row count. scol and srow name the reference cell that a hit maps to.
    auto list = [&](int kind, int col, int row, int columns_, int rows_, int first, int count, int scol, int srow,
                    int per_item) {
        lists.push_back({kind, col, row, columns_, rows_, first, count, scol, srow, per_item});
    };

    // Common frame: background, top panel, divider and the page's caption.
    wide_box(*this, 0, 0, 79, 49, 4, true);  // the render pass cleared the canvas to colour 2
    copy(1, 1, 78, 9, H + 1, 1);
    header_presentation = ref.header_presentation;
    if (modern && song) header_band = {(width - 24) * 58 / 76 + 16, 70, width - 8, 80, song->header[49]};
    for (int c = 1; c <= cols - 2; ++c) glyph(c, 11, 154, 33);
    {
        const int rc = ref.columns();
        auto at = [&](int c) { return ref.characters[std::size_t(11) * rc + c]; };
        int j = 1;
        while (j <= 78 && at(j) == 154) ++j;
        // j and k close in on the caption by skipping the divider glyph 154 from both ends. A row
        // of nothing but dividers leaves j at 79 and copies nothing; a 20-column caption on 140
        // columns lands at 60.
        if (j <= 78) {
            int k = 78;
            while (k > j && at(k) == 154) --k;
            const int w = k - j + 1;
            copy(j, 11, w, 1, (cols - w) / 2, 11);
        }
    }

    const Page page = state.page;
    switch (page) {
        case page_instrument_general:
        case page_instrument_volume:
        case page_instrument_panning:
        case page_instrument_pitch: {
            // The instrument list.
            wide_box(*this, 4, 12, T3 + 30, rws - 2, 27);
            // 50 rows show 35 instruments; taller canvases stop at 99, the number of list entries,
            // which then leaves blank rows in the box.
            const int n = std::min(rws - 15, 99);
            const int f = first_shown(state.instrument, n);
            list(0, 5, 13, T3 + 25, n, f, 99, 5, 13, 1);
            const auto record_of = [&](int k) -> const InstrumentRecord* {
                return song && std::size_t(k) < song->instruments.size() ? &song->instruments[std::size_t(k)]
                                                                         : nullptr;
            };
            for (int k = f; k < f + n && k <= 98; ++k) {
                const int y = 13 + k - f;
                text(2, y, digits(unsigned(k + 1), 2), 32);
                std::string name;
                if (const InstrumentRecord* r = record_of(k))
                    for (std::size_t b = 0; b < 25 && (*r)[32 + b] != 0; ++b) name += char((*r)[32 + b]);
                std::string shown = name;
                shown.resize(std::size_t(T3 + 25), ' ');
                const bool current = uint32_t(k) == state.instrument;
                text(5, y, shown, current ? 48 : 6);
                if (current && state.instrument_state.name_editing) {
                    const uint32_t cursor = state.instrument_state.text_cursor;
                    glyph(5 + int(cursor), y, cursor < name.size() ? (unsigned char)name[cursor] : 32u, 3);
                }
            }
            // The four tab buttons spread over the right-hand area.
            for (int t = 0, x = T3 + 31; t < 4; ++t, x += (S - T3) / 3 + 12) copy(31 + 12 * t, 12, 11, 3, x, 12);
            if (page == page_instrument_general) {
                wide_box(*this, T3 + 31, 15, T3 + 42, rws - 2, 27);
                // The key table has 120 rows, one per note, so a canvas above 138 rows gains no
                // further entries here.
                const int z = std::min(rws - 18, 120);
                const uint32_t key_row = state.instrument_state.key_row;
                const int g = first_shown(key_row, z);
                list(1, T3 + 32, 16, 10, z, g, 120, 32, 16, 1);
                const InstrumentRecord* r = record_of(int(state.instrument));
                const InstrumentRecord& rec = r ? *r : InstrumentEditor::default_record();
                const bool table_focus = state.instrument_state.focus == 10;
                for (int k = g; k < g + z && k <= 119; ++k) {
                    const int y = 16 + k - g;
                    // Each note owns two bytes from offset 64: the mapped note, then the sample
                    // number, where 0 prints as two dots. Note 60 is read from 184 and 185.
                    const unsigned mapped = rec[std::size_t(64 + 2 * k)], smp = rec[std::size_t(65 + 2 * k)];
                    std::string row = note_text(uint8_t(k)) + char(168) + note_text(uint8_t(mapped)) + ' ' +
                                      (smp ? digits(smp, 2) : std::string(".."));
                    const bool at = uint32_t(k) == key_row && table_focus;
                    text(T3 + 32, y, row, at ? 48 : 2);
                    if (at) {
                        static constexpr int offset[4] = {4, 6, 8, 9};
                        recolor_cell(T3 + 32 + offset[std::min<uint32_t>(state.instrument_state.key_column, 3)], y,
                                     3);
                    }
                }
                // d is the width from column T3 + 44 to the right edge, 36 on 80 columns, where
                // each stretch m below comes to 0.
                const int d = cols - (T3 + 44);
                text((d - 1 - 15) / 2 + T3 + 44, 16, "New Note Action", 32);
                text((d - 1 - 29) / 2 + T3 + 44, 32, "Duplicate Check Type & Action", 32);
                for (int py : {120, 240, 360}) line(8 * (T3 + 44), py, 8 * cols - 16, py, 0);
                // Each strip is copied in three parts so that only one column is stretched and its
                // ends keep their shape. On 140 columns d = 76 and m = 40: column 74 fills 94..134
                // and the right end follows at 135.
                int m = std::max(d - 36, 0);
                for (int r0 : {18, 21, 24, 27}) {
                    copy(45, r0, 29, 3, T3 + 45, r0);
                    copy(74, r0, 1, 3, T3 + 74, r0, m + 1, 3);
                    copy(75, r0, 3, 3, T3 + 75 + m, r0);
                }
                // The lower rows hold two strips side by side. On 140 columns h = 36, the left one
                // grows by 20, and the right one starts at a = 101 and also grows by 20.
                const int h = (d - 3) / 2;
                m = std::max(h - 16, 0);
                for (int r0 : {33, 36, 39, 42}) {
                    copy(45, r0, 13, 3, T3 + 45, r0);
                    copy(58, r0, 1, 3, T3 + 58, r0, m + 1, 3);
                    copy(59, r0, 2, 3, T3 + 59 + m, r0);
                }
                const int a = T3 + 45 + h;
                m = std::max(d - 3 - h - 17, 0);
                for (int r0 : {33, 36, 39}) {
                    copy(61, r0, 14, 3, a, r0);
                    copy(75, r0, 1, 3, a + 14, r0, m + 1, 3);
                    copy(76, r0, 2, 3, a + 15 + m, r0);
                }
                copy(44, 46, 35, 3, T3 + 44, 46);
            } else if (modern && cols - (T3 + 31) > 76) {
                // The controls fit side by side here: 29 columns from T3 + 31 and 44 columns from
                // cols - 46 need at least 75 columns. That lets the envelope box end at rws - 17
                // instead of rws - 24.
                copy(31, 15, 48, 2, T3 + 31, 15);
                wide_box(*this, T3 + 31, 17, cols - 3, rws - 17, 27);
                // copy_panel scales envelope_view along with this panel when the view lies wholly
                // inside it, so the stretched frame and its record stay together.
                copy(32, 18, 32, 8, T3 + 32, 18, cols - (T3 + 31) - 17, rws - 35);
                copy(65, 18, 12, 8, cols - 15, 18);
                copy(35, 27, 29, 14, T3 + 31, rws - 15);
                copy(33, 41, 44, 8, cols - 46, rws - 15);
                text(T3 + 32, rws - 16, "Drag point / Alt: curve / Ctrl-Z: undo", 33);
            } else {
                copy(31, 15, 48, 2, T3 + 31, 15);
                wide_box(*this, T3 + 31, 17, cols - 3, rws - 24, 27);
                copy(32, 18, 32, 8, T3 + 32, 18, S - T3 + 32, rws - 42);
                copy(65, 18, 12, 8, cols - 15, 18);
                // The control block keeps its 48 columns and is centred in the space right of the
                // list.
                copy(31, 27, 48, 22, T3 + 31 + (S - T3) / 2, rws - 23);
            }
            break;
        }

        case page_load_module:
        case page_save_module: {
            // File list.
            wide_box(*this, 2, 12, T23 + 41, rws - 11, 27);
            int v = rws - 24;
            int f = first_shown(state.file_cursor, v);
            list(2, 3, 13, T23 + 37, v, f, int(state.file_names.size()), 3, 13, 1);
            for (int k = f; k < f + v && k < int(state.file_names.size()); ++k)
                file_label(state, k, 3, 13 + k - f, T23 + 37,
                           (uint32_t(k) == state.file_cursor && !state.directory_focus) ? 48 : 2);
            // Directory list.
            wide_box(*this, T23 + 43, 12, cols - 24, rws - 21, 27);
            v = rws - 34;
            const int g = first_shown(state.directory_cursor, v);
            list(3, T23 + 44, 13, cols - T23 - 68, v, g, int(state.directory_names.size()), 44, 13, 1);
            for (int l = g; l < g + v && l < int(state.directory_names.size()); ++l)
                directory_label(state, l, T23 + 44, 13 + l - g, cols - T23 - 68,
                                (uint32_t(l) == state.directory_cursor && state.directory_focus) ? 48 : 2);
            // Place list.
            const bool wide_places = page == page_load_module && modern;
            // The wide form uses the space up to cols - 4; on the save page the narrow box leaves
            // room for the controls copied to cols - 11 below.
            const int w = wide_places ? 18 : 7, offset = wide_places ? -3 : -13;
            wide_box(*this, cols - 22, 12, cols + offset, rws - 21, 27);
            const int p = first_shown(state.place_cursor, v);
            list(6, cols - 21, 13, w, v, p, int(state.place_names.size()), 59, 13, 1);
            for (int l = p; l < p + v && l < int(state.place_names.size()); ++l)
                host_text(cols - 21, 13 + l - p, state.place_names[std::size_t(l)], w,
                          (uint32_t(l) == state.place_cursor && state.module_focus == 2) ? 48 : 5);
            if (page == page_save_module)
                copy(69, 12, 9, 12, cols - 11, 12);
            else
                copy(44, 35, 34, 1, T23 + 43, rws - 20);
            // Search and file information, its right edge stretched.
            const int n = cols - (T23 + 43), m = std::max(n - 36, 0);
            // Same three-part stretch as on the instrument page: on 140 columns m = 21, so column
            // 76 fills 115..136 and the right border lands on 137.
            copy(44, 36, 32, 9, T23 + 43, rws - 19);
            copy(76, 36, 1, 9, T23 + 75, rws - 19, m + 1, 9);
            copy(77, 36, 1, 9, T23 + 76 + m, rws - 19);
            if (modern) {
                wide_box(*this, T23 + 49, rws - 19, cols - 3, rws - 17, 27);
                // The search text is drawn again over the copied panel to use the wider box. Its
                // cursor counts characters, not bytes, and stops at the last cell of the field.
                host_text(T23 + 50, rws - 18, state.module_search, n - 10, 6);
                if (state.module_focus <= 3)
                    glyph(T23 + 50 + std::min(utf8_length(state.module_search), n - 11), rws - 18, 32, 96);
            }
            // Name and directory fields at full width.
            wide_box(*this, 12, rws - 9, cols - 3, rws - 7, 27);
            wide_box(*this, 12, rws - 6, cols - 3, rws - 4, 27);
            copy(3, 46, 9, 1, 3, rws - 8);
            copy(3, 47, 9, 1, 3, rws - 5);
            module_field(state, false, 13, rws - 8, cols - 16);
            module_field(state, true, 13, rws - 5, cols - 16);
            // The long fields map column for column onto reference rows 46 and 47.
            panels.push_back({104, 368, 8 * (cols - 16), 8, 104, 8 * (rws - 8), 8 * (cols - 16), 8});
            // 104, 368 and 376 are 8 times column 13 and rows 46 and 47. The source is as wide as
            // the field itself, so x passes through unchanged even beyond column 79 of the
            // reference page.
            panels.push_back({104, 376, 8 * (cols - 16), 8, 104, 8 * (rws - 5), 8 * (cols - 16), 8});
            break;
        }

        case page_orders: {
            // Each panel takes its sliders' three-digit values too (columns 41..43 and 75..77).
            copy(19, 14, 25, 34, T3 + 19, E / 2 + 14);
            copy(53, 14, 25, 34, T23 + 53, E / 2 + 14);
            const int step = modern ? 2 : 1, w = modern ? 8 : 3;
            wide_box(*this, 5, 14, modern ? 14 : 9, rws - 3, 27);
            // v counts orders, not rows: a 100-row canvas has 82 rows inside the box, which is 41
            // orders in the modern look and 82 otherwise.
            const int v = (rws - 18) / step;
            const int f = first_shown(state.order_cursor, v);
            const int count = song ? int(song->orders.size()) : 0;
            list(4, 6, 15, w, v * step, f, count, 6, 15, step);
            for (int i = f, t = 15; i < f + v; ++i, t += step) {
                const unsigned na = state.play_mode == 2 && state.audible_order == uint32_t(i) ? 35 : 32;
                const std::string num = digits(unsigned(i), 3);
                text(2, t, num, na);
                // A row past the song's end, or without a song, reads as 255 and shows the same
                // dashes as a stored 255.
                const unsigned entry = song && i < count ? song->orders[std::size_t(i)] : 255;
                const std::string value = entry == 255 ? "---" : entry == 254 ? "+++" : digits(entry, 3);
                const unsigned va = uint32_t(i) == state.order_cursor ? 48 : 2;
                text(6, t, value, va);
                if (modern) {
                    order_labels.push_back({1, t, 4, step, num, na});
                    order_labels.push_back({6, t, w, step, value, va});
                }
            }
            break;
        }

        case page_variables:
            copy(1, 13, 55, 25, Q + 1, E / 3 + 13);
            copy(1, 39, 78, 1, H + 1, rws - 11);
            copy(2, 40, 77, 9, H + 2, rws - 10);
            break;

        case page_help: {
            const HelpDisplay& h = state.help;
            wide_box(*this, 1, 12, cols - 2, rws - 5, 27);
            const uint32_t lines =
                h.windows_help ? 94u : (h.context < 16 ? original_help_lengths[h.context] : 0u);
            list(5, 2, 13, cols - 4, rws - 18, int(h.top), int(lines), 2, 13, 1);
            if (modern && h.windows_help) {
                port_help_cards(state);
            } else {
                // The 80-column help drawer shows 32 lines; run it once per 32
                // rows with the top moved on, then put back what lies below the
                // text area and right of the 80 columns it covers.
                const std::vector<uint32_t> saved_pixels = pixels;
                // The snapshot already holds the frame and its box, so restoring from it undoes
                // what the help passes draw below or beside the text area.
                const std::vector<uint16_t> saved_attributes = attributes;
                const std::vector<uint32_t> saved_characters = characters;
                State chunk = state;
                for (int shown = 0; shown < rws - 18; shown += 32) {
                    // Moving the text and the drawing origin by the same 32 lines joins the passes
                    // without a gap. 100 rows take three, at 0, 32 and 64; the last one reaches
                    // past row 94, and what falls there is put back below.
                    chunk.help.top = h.top + uint32_t(shown);
                    origin_col = H;
                    origin_row = shown;
                    help_body(chunk);
                }
                // The origin must return to zero, or later drawing would stay shifted.
                origin_col = 0;
                origin_row = 0;
                auto keep = [&](int c, int r) { return r >= rws - 5 || c > H + 78 || c < 1 || c > cols - 2; };
                for (int r = 0; r < rws; ++r)
                    for (int c = 0; c < cols; ++c) {
                        if (!keep(c, r) || r < 13) continue;
                        const std::size_t i = std::size_t(r) * cols + c;
                        attributes[i] = saved_attributes[i];
                        characters[i] = saved_characters[i];
                        for (int y = 8 * r; y < 8 * r + 8; ++y)
                            std::copy_n(&saved_pixels[std::size_t(y) * width + 8 * c], 8,
                                        &pixels[std::size_t(y) * width + 8 * c]);
                    }
            }
            copy(34, 46, 12, 3, (cols - 12) / 2, rws - 4);
            help_footer(cols, rws);
            break;
        }

        case page_message: {
            wide_box(*this, 1, 12, cols - 2, rws - 2, 27);
            list(5, 2, 13, cols - 4, rws - 15, 0, 0, 2, 13, 1);
            if (!state.message) break;  // no message editor: the box stays empty
            const MessageEditor& me = *state.message;
            const std::string body = me.text();
            const bool editing = me.editing();
            const uint32_t top = me.top(), at = me.position();
            const unsigned colour = me.character_color();
            int64_t r = 0, c = 0;
            // The loop runs one step past the text so that the end gets a cell too, and the edit
            // cursor can stand there.
            for (std::size_t p = 0; p <= body.size(); ++p) {
                const bool end = p == body.size();
                const unsigned ch = end ? 13u : (unsigned char)body[p];
                // r and c are positions in the text, not on the canvas. Lines are not wrapped:
                // columns from cols - 4 on are counted but not drawn, and top only selects the
                // rows shown.
                if (r >= int64_t(top) && r < int64_t(top) + rws - 15 && c < cols - 4) {
                    unsigned g, a;
                    if (!end && ch == 32) {
                        g = 32;
                        a = 3;
                    } else if (ch == 13) {
                        g = editing ? 20 : 0;
                        a = (editing ? 1 : 3) + (end ? 1 : 0);
                    } else {
                        g = ch;
                        a = colour;
                    }
                    // The cursor keeps bit 3 of the cell's colour and replaces the rest: 1 becomes
                    // 0x30, 9 becomes 0x38.
                    if (editing && p == at) a = (a & 8) | 0x30;
                    message_cell(*this, int(c) + 2, int(r - int64_t(top)) + 13, g, a, true);
                }
                if (ch == 13) {
                    ++r;
                    c = 0;
                } else {
                    ++c;
                }
            }
            break;
        }

        case page_pattern_options: copy(10, 18, 60, 26, H + 10, E / 2 + 18); break;

        case page_palette:
            for (int k = 0; k < 7; ++k) {
                const int r = 13 + 5 * k;
                // k * E / 6 spreads the seven rows of blocks: with E = 30 each moves 5 rows
                // further than the one above, and the last moves by all 30.
                copy(2, r, 22, 5, 2 + S / 4, r + k * E / 6);
                copy(29, r, 22, 5, 29 + 2 * S / 4, r + k * E / 6);
            }
            copy(55, 13, 23, 35, cols - 25, E / 2 + 13);
            break;

        case page_load_sample:
        case page_sample_library:
        case page_load_instrument:
        case page_instrument_library: {
            const bool samples = page == page_load_sample || page == page_sample_library;
            // R is the column where the right-hand panels begin; the list box ends just before it.
            // 80 columns give 45 for samples and 63 for instruments.
            const int R = samples ? cols - 35 : cols - 17;
            // The entry list at full length.
            wide_box(*this, 5, 12, R - 1, rws - 2, 27);
            const int v = rws - 15;
            const int f = first_shown(state.file_cursor, v);
            const int files = int(state.file_names.size());
            list(2, 6, 13, R - 7, v, f, files, 6, 13, 1);
            const VlSample* record = state.sample_record.get();
            for (int k = f; k < f + v && k < files; ++k) {
                const int y = 13 + k - f;
                const std::size_t i = std::size_t(k);
                const bool current = uint32_t(k) == state.file_cursor && !state.directory_focus;
                const bool has_kind =
                    samples ? i < state.sample_entry_kinds.size() : i < state.instrument_entry_kinds.size();
                const int kind = has_kind ? (samples ? state.sample_entry_kinds[i] : state.instrument_entry_kinds[i])
                                          : (samples ? 0 : 2);
                unsigned a;
                if (samples)
                    a = current && state.sample_focus < 0 ? 48
                                                          : (!has_kind || kind == 0 ? 6 : kind == 1 ? 5 : kind == 4 ? 2 : 3);
                else
                    a = current ? 48 : (!has_kind ? 7 : kind == 1 ? 5 : kind == 2 ? 7 : 3);
                text(2, y, digits(unsigned(k + 1), 3), 32);
                std::string title = i < state.entry_titles.size() ? state.entry_titles[i] : state.file_names[i];
                // The selected sample takes its title from the loaded record, up to 25 bytes or
                // the first zero, instead of the listed title.
                if (samples && current && record) {
                    title.clear();
                    for (std::size_t b = 0; b < 25 && record->header[20 + b] != 0; ++b)
                        title += char(record->header[20 + b]);
                }
                for (char& ch : title)
                    if ((unsigned char)ch > 225) ch = ' ';
                // The title takes columns 6..H + 30, the separator H + 31, and the file name
                // starts at H + 32, so these widths have to change together.
                sample_label(state, k, title, 6, y, H + 25, a);
                glyph(H + 31, y, 168, 2);
                if (samples) {
                    if (current && record && state.sample_focus == 0) {
                        const uint32_t cursor = std::min<uint32_t>(state.text_cursor, 24);
                        const unsigned ch = cursor < title.size() ? (unsigned char)title[cursor] : 32u;
                        glyph(6 + int(cursor), y, ch, 3);
                    }
                    file_label(state, k, H + 32, y, R - H - 33, a);
                } else {
                    // The name is 18 columns shorter here to leave room for the sample count at R
                    // - 18 and the size at R - 7, each behind a separator.
                    file_label(state, k, H + 32, y, R - H - 51, a);
                    glyph(R - 19, y, 168, 2);
                    std::string count;
                    if (kind > 7) {
                        count = "..Module..";
                    } else if (kind >= 3) {
                        const int n = i < state.instrument_sample_counts.size() ? state.instrument_sample_counts[i] : 0;
                        count = n == 0 ? "No Samples" : n == 1 ? "1 Sample" : std::to_string(n) + " Samples";
                    }
                    count.resize(10, ' ');
                    text(R - 18, y, count, a);
                    glyph(R - 8, y, 168, 2);
                    std::string size;
                    if (kind >= 3 && i < state.instrument_sizes.size())
                        size = std::to_string(state.instrument_sizes[i]) + "k";
                    size.resize(6, ' ');
                    text(R - 7, y, size, a);
                }
            }
            if (samples) {
                copy(45, 12, 33, 12, R, 12);
                copy(45, 30, 33, 19, R, rws - 20);
                wide_box(*this, R, 24, cols - 3, rws - 21, 27);
                // Only the height is stretched: 31 columns stay 31, while 4 rows become rws - 46,
                // which is 54 on a 100-row canvas.
                copy(46, 25, 31, 4, R + 1, 25, 31, rws - 46);
                copy(0, 49, 38, 1, 0, rws - 1);
                host_text(38, rws - 1, state.module_directory, cols - 39, 33);
                // The directory list keeps its ten reference rows and arrives with the copied
                // panel, so only its first entry is worked out here for the mouse record. With top
                // 0 and cursor 12 it becomes 3, showing 3..12.
                uint32_t top = std::min(state.directory_top, state.directory_cursor);
                if (uint8_t(state.directory_cursor - top) >= 9) top = state.directory_cursor - 9;
                list(3, R + 1, 13, 8, 10, int(top), int(state.directory_names.size()), 46, 13, 1);
            } else {
                copy(64, 13, 15, 2, R + 1, 13);
                wide_box(*this, R, 15, cols - 8, rws - 2, 27);
                const int dv = rws - 18;
                const int g = first_shown(state.directory_cursor, dv);
                list(3, R + 1, 16, 8, dv, g, int(state.directory_names.size()), 64, 16, 1);
                for (int l = g; dv > 0 && l < g + dv && l < int(state.directory_names.size()); ++l)
                    directory_label(state, l, R + 1, 16 + l - g, 8,
                                    (uint32_t(l) == state.directory_cursor && state.directory_focus) ? 48 : 5);
            }
            break;
        }

        case page_keyboard:
            copy(1, 13, 25, 35, Q + 1, E / 2 + 13);
            copy(28, 13, 25, 35, H + 28, E / 2 + 13);
            copy(53, 14, 25, 3, cols - 27, E / 2 + 14);
            break;

        // The whole reference page is stretched, frame included, over everything drawn so far. Its
        // panel is the newest record and covers the canvas, so it is found ahead of the earlier
        // panels.
        case page_spectrum: copy(0, 0, 80, 50, 0, 0, cols, rws); break;

        case page_midi:
            if (!state.midi.output_page) {
                copy(2, 13, 52, 9, Q + 2, E / 3 + 13);
                copy(2, 22, 53, 11, Q + 2, E / 3 + 22);
                copy(54, 12, 25, 8, cols - 26, E / 3 + 12);
                copy(55, 20, 24, 7, cols - 25, E / 3 + 20);
                copy(2, 34, 31, 6, Q + 2, rws - 16);
                break;
            }
            [[fallthrough]];
        // Pages without a layout of their own, and the MIDI output page, are centred in one piece
        // below the divider.
        default: copy(1, 12, 78, 37, H + 1, E / 2 + 12); break;
    }

    // An open number entry: draw the page once more with it and copy its popup.
    if (number_entry_open(state)) {
        // Rendering again replaces the reference picture, so this must follow all other copies.
        // The popup is centred, and its panel, recorded last, is found before the panels beneath
        // it.
        ref.render(state, editor, song);
        copy(29, 24, 22, 5, (cols - 80) / 2 + 29, (rws - 50) / 2 + 24);
    }
}

}  // namespace vl::ui
