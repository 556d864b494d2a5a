// The pattern editor page: channel headers, rows of cell texts, highlights,
// the marked block, the playback row and the cursor, plus the editor's own
// track views in the plain layout.
#include <algorithm>
#include <cstdio>
#include <string>

#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/pages/pattern_text.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {

namespace {

// The first two are glyph codes drawn with plain attributes; small_empty is used only together
// with attribute bit 3, in the narrow layout's one-cell fields.
constexpr char centred_dot = char(173);
constexpr unsigned separator = 168;
constexpr unsigned small_empty = 184;

std::string two_digits(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*u", 2, v);
    return b;
}

// Values 0 to 64 and 128 to 192 both print as 00 to 64. The lettered ranges hold ten values each,
// so 87 falls in the one starting at 85 and gives "C2", and 200 gives "G7". Whatever is left over,
// such as 125 or 255, prints as empty.
std::string volume_text(uint8_t v) {
    if (v <= 64) return two_digits(v);
    static constexpr struct {
        unsigned first;
        char letter;
    } ranges[] = {{65, 'A'}, {75, 'B'}, {85, 'C'}, {95, 'D'}, {105, 'E'}, {115, 'F'}, {193, 'G'}, {203, 'H'}};
    for (const auto& r : ranges)
        if (v >= r.first && v < r.first + 10) return std::string{r.letter, char('0' + v - r.first)};
    if (v >= 128 && v <= 192) return two_digits(v - 128u);
    return "..";
}

// The views the editor drew last. While one of its routines is running (a
// dialog's nested message loop paints), the machine must not be entered
// again; the screen then shows the last completed views of that editor.
const PatternEditor::ViewFrame* track_views(PatternEditor& editor) {
    // One frame is cached for all editors, so the owner's address is kept to stop one editor from
    // being shown another's views. The returned pointer refers to this shared frame, whose
    // contents the next completed call replaces.
    static const PatternEditor* owner = nullptr;
    static PatternEditor::ViewFrame last;
    if (editor.call_depth > 0) return owner == &editor ? &last : nullptr;
    // The new frame is completed before it replaces the cached one, so a nested paint during
    // render_views() still finds the previous frame whole.
    PatternEditor::ViewFrame frame = editor.render_views();
    last = std::move(frame);
    owner = &editor;
    return &last;
}

}  // namespace

// Twelve notes make an octave: 60 gives "C-5" and 119, the highest, gives "B-9". 254 and 255 have
// marks of their own, and 120 to 253 print as empty.
std::string note_text(uint8_t note) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note <= 119) return std::string(names[note % 12]) + char('0' + note / 12);
    if (note == 254) return "^^^";
    if (note == 255) return "===";
    return "...";
}

// Builds the 13-character form that the layouts below cut up by position: note at 0, instrument at
// 4, volume at 7, effect at 10, parameter at 11. For example {60, 1, 64, 1, 15} becomes "C-5 01 64
// A0F". Changing a width here means changing those offsets too.
std::string cell_text(const std::array<uint8_t, 5>& cell) {
    std::string t = note_text(cell[0]) + ' ' + (cell[1] == 0 ? std::string("..") : two_digits(cell[1])) + ' ' +
                    volume_text(cell[2]);
    // Runs before the effect is appended, so empty notes, instruments and volumes get centred dots
    // while an empty effect keeps its ordinary full stop.
    std::replace(t.begin(), t.end(), '.', centred_dot);
    t += ' ';
    t += cell[3] == 0 ? '.' : char(cell[3] + 64);
    char b[8];
    std::snprintf(b, sizeof b, "%0*X", 2, unsigned(cell[4]));
    return t + b;
}

// Works out the layout first, then draws the frame, the track views, the channel headers and the
// rows. Within a cell the order matters: text, then tints, then hover, then cursor, since each
// later step recolours what the earlier ones left.
void Canvas::pattern(const State& state, PatternEditor& editor, const VlSong* song) {
    const bool hi = editor.hi_res;
    const int density = std::clamp(editor.density, 0, 2);
    // F is the width of a channel with its separating cell: 13 characters of full text, 10 without
    // the spaces, or 7 one-cell glyphs, plus one. The later F == 14, 11 and 8 tests pick the cell
    // format from it.
    const int F = !hi ? 14 : (density == 0 ? 14 : density == 1 ? 11 : 8);
    // N is the number of channels that fit, and M the width of the track view list to their left,
    // which exists only in the plain layout. Both set the columns for everything that follows.
    const int N = hi ? std::clamp(editor.visible_channels, 0, 1 << 16) : int(editor.get(pe::ds::grid_channels, 16));
    const int M = hi ? 0 : int(editor.get(pe::ds::view_list_width, 16));
    const int X0 = M + 5;
    const bool fixed = hi && editor.fixed_channels && editor.visible_channels > 0;
    // Sizes beyond any window are cut to keep the column arithmetic small.
    const int view_width = std::clamp(editor.view_width, 6, 1 << 16);
    // Gives the left edge of channel j. In fixed mode the division is done on the product, so
    // rounding doesn't add up: 74 cells over 4 channels start at 0, 18, 37 and 55 and end at
    // exactly 74. Channel widths may thus differ by one, which is why W is taken as a difference
    // each time.
    auto start = [&](int j) -> int {
        if (!hi) return 14 * j;
        if (fixed) return int(int64_t(j) * (view_width - 6) / editor.visible_channels);
        return j * F;
    };
    const int R = hi ? std::clamp(editor.visible_rows, 0, 1 << 16) : 32;
    // The stored attribute of a cell (after the origin); 0 off the canvas.
    auto attr_at = [&](int col, int row) -> unsigned {
        const int64_t c = int64_t(col) + origin_col, r = int64_t(row) + origin_row;
        if (c < 0 || r < 0 || c >= columns() || r >= rows()) return 0;
        return attributes[std::size_t(r * columns() + c)];
    };

    // The song's pattern when it holds one; otherwise the editor's buffer and
    // its own row count, so no row past the editor's last one is asked for.
    const VlPattern* pat = nullptr;
    if (song && state.current_pattern < song->patterns.size()) {
        const VlPattern& p = song->patterns[state.current_pattern];
        // Cells are indexed as row * 64 + channel, so a pattern with fewer cells than its row
        // count implies is refused and the editor's buffer is used instead.
        if (p.rows > 0 && p.cells.size() >= std::size_t(p.rows) * 64) pat = &p;
    }
    const uint32_t row_count = pat ? pat->rows : editor.get(pe::ds::last_row, 16) + 1;
    // Scrolling stops when the last row reaches the bottom: with 64 rows, 32 visible and top_row
    // 50, the first row is 32. A pattern that fits starts at 0, which also keeps row_count - R
    // from wrapping below zero.
    const uint32_t first_row =
        row_count > uint32_t(R) ? std::min<uint32_t>(uint32_t(std::max(editor.top_row, 0)), row_count - R) : 0;
    // The same limit for channels: with 5 visible and left_channel 62 the first is 59. More than
    // 64 visible channels would make the limit negative, hence the outer max.
    const int first_channel = std::max(0, std::min(editor.left_channel, 64 - std::max(N, 1)));
    const int shown = std::min(N, 64 - first_channel);

    // Frame.
    if (N > 0) {
        const int w = !hi ? 14 * N : (fixed ? view_width - 6 : N * F);
        box(M + 4, 14, M + 4 + w, 15 + R, 27);
    }
    if (M > 0) {
        if (N > 0)
            box(1, 14, M, 47, 27);
        else
            box(4, 14, M + 3, 47, 27);
        if (const PatternEditor::ViewFrame* views = track_views(editor)) {
            // Draws one 80-column screen word straight into the pixels, where attribute bit 3
            // (0x800 in the word) picks the small font. A non-zero mask marks a cursor: it forces
            // colours 0 on 3 and flips the masked pixels in every glyph line, so 0xF0 inverts only
            // the left half of the cell.
            auto draw_word = [&](uint32_t index, uint32_t word, uint32_t mask) {
                const int col = int(index % 80) + origin_col, row = int(index / 80) + origin_row;
                if (col < 0 || row < 0 || col >= columns() || row >= rows()) return;
                const unsigned ch = word & 0xFF, a = (word >> 8) & 0xFF;
                const auto& font = (word & 0x800) ? small_font : pattern_font;
                uint32_t fg = color(a & 7), bg = color(a >> 4);
                if (mask != 0) {
                    fg = color(0);
                    bg = color(3);
                }
                for (int y = 0; y < 8; ++y) {
                    const unsigned bits = font[ch * 8 + y] ^ (mask & 0xFF);
                    uint32_t* p = &pixels[std::size_t(row * 8 + y) * width + std::size_t(col) * 8];
                    for (int b = 0; b < 8; ++b) p[b] = (bits & (0x80 >> b)) ? fg : bg;
                }
                // The font bit moves from bit 3 to bit 8 in the stored attribute, leaving the low
                // byte for the colours. A cursor cell is stored as plain 48.
                attributes[std::size_t(row) * columns() + col] =
                    uint16_t(mask != 0 ? 48 : (((a & 8) << 5) | (a & 0xF7)));
            };
            // Indices 1120 to 3759 are rows 14 to 46 of the 80-column page, and 0xFFFF marks a
            // cell the views left alone. Cursors follow afterwards because they redraw cells
            // already painted here.
            for (uint32_t i = 1120; i <= 3759; ++i)
                if (views->cells[i] != 0xFFFF) draw_word(i, views->cells[i], 0);
            for (const auto& o : views->cursors)
                if (o.cell <= 3759) draw_word(o.cell, o.word, o.mask);
        }
        if (editor.get(pe::ds::division, 8) != 0) {
            const auto cols = editor.view_columns();
            // Puts a line to the right of each view except the last. Writing the test as k + 1 <
            // size also handles an empty list, where size - 1 would wrap.
            for (std::size_t k = 0; k + 1 < cols.size(); ++k)
                for (int r = 15; r <= 46; ++r) glyph(int(cols[k].x + cols[k].width), r, separator, 2);
        }
    }

    // Channel headers.
    for (int j = 0; j < shown; ++j) {
        const int n = first_channel + j + 1;
        const int W = start(j + 1) - start(j);
        std::string label = (F == 14 ? " Channel " + two_digits(unsigned(n)) + " " : " Ch " + two_digits(unsigned(n)));
        // The label is cut or padded to leave the separating cell free, so a header always fills
        // its channel.
        label.resize(std::size_t(std::max(W - 1, 0)), ' ');
        // Bit 7 of the channel's header byte, one per channel from offset 64, marks it as
        // disabled.
        const bool disabled = song && (song->header[std::size_t(64 + n - 1)] & 0x80);
        text(X0 + start(j), 14, label, disabled ? 16 : 19);
        if (modern)
            pattern_labels.push_back({(X0 + start(j)) * 8, (M + 4 + start(j + 1)) * 8, (15 + R) * 8,
                                      "Channel " + two_digits(unsigned(n)), uint8_t(disabled),
                                      uint8_t(n == editor.channel + 1), uint8_t(n == state.hover_channel + 1)});
    }

    const unsigned major = editor.get(pe::ds::highlight_major, 8);
    const unsigned minor = editor.get(pe::ds::highlight_minor, 8);
    const int format = hi ? density : 0;
    for (int k = 0; k < R; ++k) {
        const uint32_t r = first_row + uint32_t(k);
        if (r >= row_count) break;
        const int P = 15 + k;
        // The zero tests guard the modulo, so a highlight of 0 is simply off. The major one wins
        // where both match: with 16 and 4, row 16 gets 230, row 4 gets 246 and row 5 stays 6.
        const unsigned A = (major && r % major == 0) ? 230 : (minor && r % minor == 0) ? 246 : 6;
        char num[16];
        std::snprintf(num, sizeof num, "%0*u", 3, r);
        const bool play_row = state.playing && state.current_pattern == state.play_pattern && r == state.play_row;
        text(N == 0 ? 1 : M + 1, P, num, play_row ? 35 : 32);
        if (N == 0) continue;
        for (int j = 0; j < shown; ++j) {
            const int c = first_channel + j;
            const int x = X0 + start(j);
            const int W = start(j + 1) - start(j);
            const std::array<uint8_t, 5> cell =
                pat ? pat->cells[std::size_t(r) * 64 + std::size_t(c)] : editor.cell(r, uint32_t(c));
            const std::string T = cell_text(cell);
            const bool sel = editor.selected(r, uint32_t(c));
            const unsigned C = sel ? 112 : A;
            // Fixed mode can make a channel wider than its text; this fills the spare cells with
            // the row's attribute so highlights and marked blocks have no gaps.
            for (int b = F - 1; b < W - 1; ++b) glyph(x + b, P, 32, C);
            if (F == 14) {
                text(x, P, T, C);
            } else if (F == 11) {
                // Drops the spaces at positions 3, 6 and 9, so "C-5 01 64 A0F" becomes
                // "C-50164A0F".
                text(x, P, T.substr(0, 3) + T.substr(4, 2) + T.substr(7, 2) + T.substr(10, 3), C);
            } else {
                text(x, P, T.substr(0, 3), C);
                const unsigned i = cell[1];
                // Two decimal digits share one cell by packing them as nibbles: instrument 12
                // selects glyph 0x12. Bit 3 of the attribute asks for the small font that holds
                // these pairs.
                glyph(x + 3, P, i == 0 ? small_empty : (i / 10) * 16 + i % 10, C | 8);
                const unsigned v = cell[2];
                unsigned vg;
                // Masking off bit 7 treats 0 to 64 and 128 to 192 alike. Lettered volumes are
                // packed from their text: "C2" gives 12 * 16 + 2 = 194.
                if ((v & 0x7F) <= 64)
                    vg = ((v & 0x7F) / 10) * 16 + (v & 0x7F) % 10;
                else if (v == 255)
                    vg = small_empty;
                else
                    vg = unsigned(((unsigned char)T[7] - 55) * 16 + ((unsigned char)T[8] - 48)) & 0xFF;
                glyph(x + 4, P, vg, C | 8);
                glyph(x + 5, P, (unsigned char)T[10], C);
                glyph(x + 6, P, cell[4], C | 8);
            }
            if (modern) {
                // Only an entirely empty effect turns into centred dots; effect 0 with a non-zero
                // parameter keeps its digits.
                if (cell[3] == 0 && cell[4] == 0) {
                    if (F == 14)
                        for (int d = 10; d <= 12; ++d) glyph(x + d, P, 173, C);
                    else if (F == 11)
                        for (int d = 7; d <= 9; ++d) glyph(x + d, P, 173, C);
                    else {
                        glyph(x + 5, P, 173, C);
                        glyph(x + 6, P, small_empty, C | 8);
                    }
                }
                // A marked cell skips the tints, so the block keeps one colour throughout.
                if (!sel) {
                    auto tint = [&](int from, int count, unsigned colour) {
                        for (int d = 0; d < count; ++d) {
                            const int col = x + from + d;
                            const unsigned a = attr_at(col, P);
                            // Replaces only the low three bits, so the row highlight behind the
                            // text and the font bit survive.
                            recolor_cell(col, P, (a & ~7u) | colour);
                        }
                    };
                    if (cell[1] != 0) tint(F == 14 ? 4 : 3, F == 8 ? 1 : 2, 3);
                    if (cell[2] != 255) tint(F == 14 ? 7 : F == 11 ? 5 : 4, F == 8 ? 1 : 2, 2);
                    if (cell[3] != 0) tint(F == 14 ? 10 : F == 11 ? 7 : 5, F == 8 ? 2 : 3, 5);
                }
                // The bound x + F - 2 is the last text cell, so the separator and any filler cells
                // don't react to the mouse.
                if (state.hover_row == P && state.hover_col >= x && state.hover_col <= x + F - 2) {
                    // The offset within the cell selects the field. A gap belongs to the field on
                    // its left: in the full layout offset 6 still lights the instrument at 4 and
                    // 5.
                    const int h = state.hover_col - x;
                    int from = 0, count = 3;
                    if (F == 14) {
                        if (h >= 10) from = 10, count = 3;
                        else if (h >= 7) from = 7, count = 2;
                        else if (h >= 4) from = 4, count = 2;
                    } else if (F == 11) {
                        if (h >= 7) from = 7, count = 3;
                        else if (h >= 5) from = 5, count = 2;
                        else if (h >= 3) from = 3, count = 2;
                    } else {
                        if (h >= 5) from = 5, count = 2;
                        else if (h == 4) from = 4, count = 1;
                        else if (h == 3) from = 3, count = 1;
                    }
                    for (int d = 0; d < count; ++d) {
                        const int col = x + from + d;
                        const unsigned a = attr_at(col, P);
                        // Keeps the foreground and bit 8 and replaces only the background, so
                        // tinted digits stay readable and small glyphs keep their font.
                        recolor_cell(col, P, (a & 0x10F) | 0xF0);
                    }
                }
            } else if (j + 1 < shown) {
                glyph(x + W - 1, P, separator, (C & 0xF0) | 2);
            }
            if (r == state.current_row && c == editor.channel) {
                const int field = std::clamp(editor.column, 0, 8);
                // The offset must match the text format drawn above, so the plain layout passes 0
                // whatever the density is.
                const int offset = int(PatternEditor::field_column(uint32_t(format), uint32_t(field)));
                // Field 0 is given two cells and the others one. The cursor comes last so that
                // neither tint nor hover can cover it.
                for (int d = 0; d < (field == 0 ? 2 : 1); ++d) {
                    const int col = x + offset + d;
                    const unsigned a = attr_at(col, P);
                    recolor_cell(col, P, (a & 8) ? 0x130 : 48);
                }
            }
        }
    }
}

}  // namespace vl::ui
