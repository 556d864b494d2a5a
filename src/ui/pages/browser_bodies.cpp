// The live contents of the three file browsers: the module browser, the
// sample browser with its record panel and waveform preview, and the
// instrument browser. The browsers fill the screen state; this only shows it.
#include "ui/pages/browser_bodies.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/pages/render_support.hpp"
#include "ui/state/state.hpp"

namespace vl {

// Draws the lists, sliders, text fields and cursors of three browsers onto the canvas from a
// screen state it leaves unchanged. Each browser works out which entry its first row shows, draws
// the visible rows through the label methods and adds its panels. sample_browser() also walks the
// control table below, which ties a focus number to a screen cell and, for the sliders, to a byte
// and range in the sample header. wave_bitmap() computes the preview as bits, which are then
// painted as pixels. Text cursors and highlights go over text already drawn, so the order of the
// steps matters.
const std::array<PageControl, 13> sample_browser_controls{{
    // id kind focus up down tab shift-tab col row offset mask min max width page-up page-down
    {17, 16, 1, -1, 18, 25, 16, 64, 13, 0, 0, 0, 0, 0, -1, -1},
    {18, 18, 6, 17, 19, 25, 16, 64, 14, 60, 0, 0, 0, 0, -1, -1},
    {19, 17, 11, 18, 20, 25, 16, 64, 15, 18, 16, 0, 0, 0, -1, -1},
    {20, 18, 12, 19, 21, 25, 16, 64, 16, 52, 0, 0, 0, 0, -1, -1},
    {21, 18, 13, 20, 22, 25, 16, 64, 17, 56, 0, 0, 0, 0, -1, -1},
    {22, 17, 14, 21, 23, 25, 16, 64, 18, 18, 32, 0, 0, 0, -1, -1},
    {23, 18, 15, 22, 24, 25, 16, 64, 19, 64, 0, 0, 0, 0, -1, -1},
    {24, 18, 16, 23, 25, 25, 16, 64, 20, 68, 0, 0, 0, 0, -1, -1},
    {25, 9, 2, 24, 26, 15, 17, 63, 33, 19, 0, 0, 64, 0, -1, -1},
    {26, 9, 3, 25, 27, 15, 17, 63, 34, 17, 0, 0, 64, 0, -1, -1},
    {27, 9, 7, 26, 28, 15, 17, 63, 37, 76, 0, 0, 64, 0, -1, -1},
    {28, 14, 8, 27, 29, 15, 17, 63, 38, 77, 0, 0, 32, 8, -1, -1},
    {29, 14, 9, 28, -1, 15, 17, 63, 39, 78, 0, 0, 255, 8, -1, -1},
}};

}  // namespace vl

namespace vl::ui {
namespace {

// The width is only a minimum: number(7, 3) gives "007", but 1234 keeps its four digits. Callers
// with a fixed field reduce the value first.
std::string number(unsigned v, int width) {
    char b[24];
    std::snprintf(b, sizeof b, "%0*u", width, v);
    return b;
}

// Names from titles and sample records: bytes above 225 shown as blanks.
std::string shown_name(std::string s) {
    // Where char is signed, byte 226 would read as -30 and pass the test without the cast.
    // Replacing in place keeps the length, so a cursor position fits both forms of the name.
    for (char& ch : s)
        if ((unsigned char)ch > 225) ch = ' ';
    return s;
}

// The least significant byte comes first: bytes 1, 2, 0, 0 give 513. The caller must keep at + 3
// inside the header.
uint32_t u32(const SampleHeader& h, std::size_t at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
}

std::string record_text(const SampleHeader& h, std::size_t at, std::size_t n) {
    std::string s;
    // A field that uses all n bytes has no zero at its end, so the count has to stop the loop too.
    for (std::size_t i = 0; i < n && h[at + i] != 0; ++i) s += char(h[at + i]);
    return s;
}

// The ping_pong bit counts only when the on bit is set. The sample panel asks with 0x10 and 0x40
// for one loop and with 0x20 and 0x80 for the other.
std::string loop_state(uint8_t flags, uint8_t on, uint8_t ping_pong) {
    if (!(flags & on)) return "Off";
    return (flags & ping_pong) ? "On Ping Pong" : "On Forwards";
}

}  // namespace

// The wave comes from source and the loop markers from record, which may be different samples. A
// null source gives an empty bitmap and a null record gives no markers. Row 0 is the top.
std::array<std::array<bool, 248>, 32> wave_bitmap(const VlSample* source, const VlSample* record) {
    std::array<std::array<bool, 248>, 32> bits{};
    if (!source) return bits;
    const std::size_t frames = source->pcm.size();
    // The wave also needs bit 0 of header byte 18; without it only the markers can appear.
    if (frames > 0 && (source->header[18] & 1)) {
        // 16.16 fixed point: column x covers frames [x * step, (x + 1) * step).
        const uint64_t step = (uint64_t(frames) << 16) / 248;
        for (int x = 0; x < 248; ++x) {
            std::size_t begin = std::size_t((uint64_t(x) * step) >> 16);
            std::size_t end = std::size_t((uint64_t(x + 1) * step) >> 16);
            // Pulling begin inside the sample keeps begin + 1 <= frames, which clamp() requires of
            // its bounds. With 100 frames a step is less than one frame, so column 0 would span 0
            // to 0 and is widened to 0 to 1.
            begin = std::min(begin, frames - 1);
            end = std::clamp(end, begin + 1, frames);
            // The limits start crossed over, so the first frame read sets both.
            int lo = 127, hi = -128;
            for (std::size_t f = begin; f < end; ++f) {
                const uint16_t v = uint16_t(source->pcm[f]);
                // A 16-bit frame is reduced to its high byte and an 8-bit one uses its low byte;
                // either is then read as signed.
                const int s = int(int8_t(source->sixteen_bit ? (v >> 8) : (v & 0xFF)));
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
            // Rounds downwards for negative values too, where plain division rounds towards zero:
            // -3 gives -2.
            auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
            // Both halves share one word, so adding 2 to each can carry from the low byte into the
            // high one. For 127 and -128 the halves are 63 and -64, the word 0x3FC0 becomes
            // 0x41C2, and h8 is 65 and l8 is -62.
            const uint16_t word = uint16_t(((unsigned(half(hi)) & 0xFF) << 8 | (unsigned(half(lo)) & 0xFF)) + 0x0202);
            const int h8 = int(int8_t(word >> 8)), l8 = int(int8_t(word & 0xFF));
            auto quarter = [](int v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); };
            // Row 16 is the middle, where silence lands with 2 and 2. The 65 and -62 of a full
            // swing have quarters 16 and -16, giving rows 0 to 32, cut to 31.
            const int top = std::clamp(16 - quarter(h8), 0, 31);
            const int bottom = std::min(16 - quarter(l8), 31);
            for (int y = top; y <= bottom; ++y) bits[std::size_t(y)][std::size_t(x)] = true;
        }
    }
    if (record) {
        // Markers in 64 bits; none for an empty length or a point outside it.
        const uint64_t length = u32(record->header, 48);
        auto marker = [&](std::size_t at, bool dotted) {
            const uint64_t point = u32(record->header, at);
            if (length == 0 || point > length) return;
            // Rounds to the nearest of 248 columns: for length 1000, point 500 gives (500 +
            // 123500) / 1000 = 124 and point 1000 gives 247.
            const uint64_t x = (length / 2 + point * 247) / length;
            // A dotted marker lights the even rows; the other kind lights rows in pairs, 1 and 2,
            // 5 and 6, and so on.
            for (int k = 0; k < 32; ++k)
                if (dotted ? (k % 2 == 0) : (((k - 1) & 2) == 0)) bits[std::size_t(k)][std::size_t(x)] = true;
        };
        // Each loop has its own flag bit and pair of points; a loop that is off leaves no markers.
        const uint8_t flags = record->header[18];
        if (flags & 0x10) {
            marker(52, false);
            marker(56, false);
        }
        if (flags & 0x20) {
            marker(64, true);
            marker(68, true);
        }
    }
    return bits;
}

void Canvas::file_label(const State& state, int index, int col, int row, int width, unsigned attr) {
    // A display name that is not empty wins and goes through host_text(), while the plain name
    // goes through text(). An index outside the lists ends as an empty name.
    if (index >= 0 && std::size_t(index) < state.file_display_names.size() &&
        !state.file_display_names[std::size_t(index)].empty()) {
        host_text(col, row, state.file_display_names[std::size_t(index)], width, attr);
        return;
    }
    const std::string name =
        index >= 0 && std::size_t(index) < state.file_names.size() ? state.file_names[std::size_t(index)] : "";
    text(col, row, padded(name, width), attr);
}

void Canvas::directory_label(const State& state, int index, int col, int row, int width, unsigned attr) {
    // Follows the same choice as file_label(), on the directory lists.
    if (index >= 0 && std::size_t(index) < state.directory_display_names.size() &&
        !state.directory_display_names[std::size_t(index)].empty()) {
        host_text(col, row, state.directory_display_names[std::size_t(index)], width, attr);
        return;
    }
    const std::string name = index >= 0 && std::size_t(index) < state.directory_names.size()
                                 ? state.directory_names[std::size_t(index)]
                                 : "";
    text(col, row, padded(name, width), attr);
}

void Canvas::sample_label(const State& state, int index, const std::string& title, int col, int row, int width,
                          unsigned attr) {
    const bool has_display = index >= 0 && std::size_t(index) < state.file_display_names.size() &&
                             !state.file_display_names[std::size_t(index)].empty();
    // A title being edited is drawn as it is, so that it lines up with the text cursor placed over
    // it.
    const bool editing = uint32_t(index) == state.file_cursor && state.sample_focus == 0;
    // Otherwise a title that is empty or has a '?' in it gives way to the file's display name, if
    // there is one.
    if ((title.empty() || title.find('?') != std::string::npos) && has_display && !editing) {
        file_label(state, index, col, row, width, attr);
        return;
    }
    text(col, row, padded(title, width), attr);
}

void Canvas::module_browser(const State& state) {
    // Lists start far enough up that their cursor entry shows.
    auto list = [&](std::size_t count, uint32_t cursor, uint32_t window, int last_row, auto draw) {
        // Taking the maximum first keeps the unsigned subtraction from wrapping. With window 30,
        // cursor 12 starts the list at 0 and cursor 35 at 5, which puts it on row 43. The window
        // must equal last_row - 13 for this to fit.
        const uint64_t first = std::max<uint64_t>(cursor, window) - window;
        for (int row = 13; row <= last_row; ++row) {
            const uint64_t i = first + uint64_t(row - 13);
            if (i >= count) break;
            draw(int(i), row, i == cursor);
        }
    };
    list(state.file_names.size(), state.file_cursor, 30, 43, [&](int i, int row, bool at) {
        file_label(state, i, 3, row, 38, (at && !state.directory_focus) ? 48 : 2);
    });
    list(state.directory_names.size(), state.directory_cursor, 20, 33, [&](int i, int row, bool at) {
        directory_label(state, i, 44, row, 12, (at && state.directory_focus) ? 48 : 2);
    });
    list(state.place_names.size(), state.place_cursor, 20, 33, [&](int i, int row, bool at) {
        host_text(59, row, state.place_names[std::size_t(i)], 7, (at && state.module_focus == 2) ? 48 : 5);
    });
    host_text(51, 37, state.module_search, 26, 5);
    if (state.module_focus <= 3) {
        // Counts characters, not bytes, by skipping the UTF-8 continuation bytes of the form
        // 10xxxxxx. In a longer text the cursor stays on column 76, the last of the field's 26.
        int chars = 0;
        for (unsigned char ch : state.module_search)
            if ((ch & 0xC0) != 0x80) ++chars;
        glyph(51 + std::min(chars, 25), 37, 32, 96);
    }
    host_text(51, 40, state.module_format, 26, 5);
    text(51, 41, state.module_size, 5);
    text(51, 42, state.module_date, 5);
    text(51, 43, state.module_time, 5);
    module_field(state, true, 13, 47, 64);
    module_field(state, false, 13, 46, 64);
    if (state.page == page_load_module) {
        text(44, 35, "[Online catalog]", 35);
    } else {
        for (int row = 15; row <= 23; ++row)
            for (int col = 69; col <= 77; ++col) recolor_cell(col, row, 33);
    }
}

void Canvas::sample_browser(const State& state) {
    // At 8 pixels a cell, 368, 200 is column 46, row 25. The wave is painted into this same area
    // later and sets only its lit pixels, so the area must be blanked first.
    fill(368, 200, 248, 32, 0);
    // The preview's cells keep their pixels; only their attribute changes.
    for (int row = 25; row <= 28; ++row)
        for (int col = 46; col <= 76; ++col)
            if (col < columns() && row < rows()) attributes[std::size_t(row) * columns() + col] = 13;

    const uint64_t cursor = state.file_cursor;
    // Keeps the stored top while the cursor is in view and otherwise moves just far enough: top 0
    // with cursor 35 gives 1, with the cursor on row 47. The result is local, and state.file_top
    // stays as it was.
    uint64_t first;
    if (cursor < state.file_top)
        first = cursor;
    else if (cursor <= uint64_t(state.file_top) + 33)
        first = state.file_top;
    else
        first = cursor - 34;
    const bool list_focus = !state.directory_focus && state.sample_focus < 0;
    const VlSample* record = state.sample_record.get();

    for (int row = 13; row <= 47; ++row)
        glyph(31, row, 168, (list_focus && state.sample_in_library && first + uint64_t(row - 13) == cursor) ? 50 : 2);

    const std::size_t files = state.file_names.size();
    for (int row = 13; row <= 47; ++row) {
        const uint64_t at = first + uint64_t(row - 13);
        if (at >= files) break;
        const std::size_t i = std::size_t(at);
        const bool has_kind = i < state.sample_entry_kinds.size();
        unsigned k = 6;
        if (has_kind) {
            const int kind = state.sample_entry_kinds[i];
            // An entry without a kind gets 6, the same as kind 0.
            k = kind == 0 ? 6 : kind == 1 ? 5 : kind == 4 ? 2 : 3;
        }
        text(2, row, number(unsigned(i + 1), 3), 32);
        std::string title = i < state.entry_titles.size() ? state.entry_titles[i] : state.file_names[i];
        // The cursor entry takes its name from the record itself, so it follows edits made there
        // and not entry_titles.
        if (i == cursor && record) title = record_text(record->header, 20, 25);
        const bool is_cursor = i == cursor;
        sample_label(state, int(i), shown_name(title), 6, row, 25, (is_cursor && list_focus) ? 48 : k);
        // The file name column lights up only in the library; elsewhere the title alone shows the
        // cursor.
        file_label(state, int(i), 32, row, 12,
                   (is_cursor && state.sample_in_library && list_focus) ? 48 : (has_kind ? k : 2));
    }

    // A top beyond the cursor is pulled back to it. Ten rows are shown, so cursor 12 with top 0
    // starts at 3 and lands on row 22.
    uint32_t dfirst = std::min(state.directory_top, state.directory_cursor);
    if (uint8_t(state.directory_cursor - dfirst) >= 10) dfirst = state.directory_cursor - 9;
    for (int row = 13; row <= 22; ++row) {
        const uint32_t i = dfirst + uint32_t(row - 13);
        if (i >= state.directory_names.size()) break;
        directory_label(state, int(i), 46, row, 8,
                        (i == state.directory_cursor && state.directory_focus) ? 48 : state.sample_in_library ? 5 : 2);
    }

    if (record) {
        const SampleHeader& h = record->header;
        // With this field in focus the record's own 12 bytes are drawn, since the text cursor
        // further down is placed by them.
        if (state.sample_focus == 1)
            text(64, 13, padded(shown_name(record_text(h, 4, 12)), 12), 2);
        else
            file_label(state, int(cursor), 64, 13, 12, 2);
        // The remainder keeps seven digits, so 12345678 shows as 2345678 and does not run past the
        // field.
        text(64, 14, number(u32(h, 60) % 10000000, 7), 2);
        text(64, 15, loop_state(h[18], 0x10, 0x40), 2);
        text(64, 16, number(u32(h, 52) % 10000000, 7), 2);
        text(64, 17, number(u32(h, 56) % 10000000, 7), 2);
        text(64, 18, loop_state(h[18], 0x20, 0x80), 2);
        text(64, 19, number(u32(h, 64) % 10000000, 7), 2);
        text(64, 20, number(u32(h, 68) % 10000000, 7), 2);
        if (state.sample_in_library)
            text(64, 21, std::string(record->sixteen_bit ? "16 Bit" : "8 Bit") + (state.sample_stereo ? " Stereo" : ""), 2);
        else
            text(64, 21, record->sixteen_bit ? "16 bits" : "8 bits", 2);
        // A library entry takes its length from the header; otherwise the frames actually held are
        // counted.
        if (state.sample_in_library)
            text(64, 22, std::to_string(u32(h, 48)), 2);
        else
            text(64, 22, number(unsigned(record->pcm.size()), 8), 2);
    }

    for (const PageControl& c : sample_browser_controls) {
        // Kinds 9 and 14 are the sliders, whose offset names a single header byte.
        if (c.kind != 9 && c.kind != 14) continue;
        const bool focused = c.focus == state.sample_focus;
        if (record) {
            const int value = record->header[std::size_t(c.offset)];
            // Checking the range first keeps the unsigned value - c.min from wrapping. A byte
            // outside the range gets no thumb.
            if (value >= c.min && value <= c.max)
                thumb(c.col, c.row, unsigned(value - c.min), unsigned(c.max - c.min),
                           c.kind == 14 ? c.width : -1, (focused && !state.directory_focus) ? 3 : 2);
        }
        if (focused) {
            // Both kinds come to nine cells here: 8 + 1 for kind 14, and (64 + 15) / 8 = 9 for the
            // 0 to 64 range of kind 9.
            const int cells = c.kind == 14 ? c.width + 1 : (c.max - c.min + 15) / 8;
            for (int d = 0; d < cells; ++d) recolor_cell(c.col + d, c.row, 3);
        }
    }
    // These are the two loop switches: adding 4 to the focus gives their rows, 15 and 18. Only the
    // first word is drawn again, so in "On Forwards" just "On" is highlighted.
    if (record && (state.sample_focus == 11 || state.sample_focus == 14)) {
        const uint8_t bit = state.sample_focus == 11 ? 0x10 : 0x20;
        text(64, state.sample_focus + 4, (record->header[18] & bit) ? "On" : "Off", 48);
    }
    // Marks one digit of the number field in focus. The cursor is limited before the conversion to
    // int, so a huge value cannot turn negative.
    for (const PageControl& c : sample_browser_controls)
        if (c.kind == 18 && c.focus == state.sample_focus)
            recolor_cell(c.col + int(std::min<uint32_t>(state.number_cursor, 255)), c.row, 48);

    if (state.wave_preview) {
        // The record lends its markers only when a separate wave_source supplies the picture; a
        // preview of the record itself has none. With neither present the bitmap is empty.
        const VlSample* source = state.wave_source ? state.wave_source.get() : record;
        const auto bits = wave_bitmap(source, state.wave_source ? record : nullptr);
        const uint32_t rgb = color(13);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 248; ++x)
                if (bits[std::size_t(y)][std::size_t(x)]) pixels[std::size_t(200 + y) * width + 368 + x] = rgb;
    }

    if (record && (state.sample_focus == 0 || state.sample_focus == 1)) {
        const std::string name = state.sample_focus == 0 ? record_text(record->header, 20, 25)
                                                         : record_text(record->header, 4, 12);
        // The cursor may stand just behind the last character, where a blank is shown. Limiting it
        // to the name's length also keeps the index below valid.
        const uint32_t p = std::min<uint32_t>(state.text_cursor, uint32_t(name.size()));
        const unsigned ch = p < name.size() ? (unsigned char)shown_name(name)[p] : 32;
        if (state.sample_focus == 0) {
            // Title cursors are drawn only on rows 13 to 47, the part of the list on screen.
            if (cursor >= first && cursor <= first + 34) glyph(6 + int(p), 13 + int(cursor - first), ch, 48);
        } else {
            glyph(64 + int(p), 13, ch, 48);
        }
    }

    const unsigned info = state.sample_in_library ? 5 : 2;
    text(53, 44, state.sample_info_lines[0], info);
    if (state.sample_in_library) {
        text(53, 45, number(unsigned(state.sample_size), 9), info);
    } else {
        uint64_t size = state.sample_size;
        // Without a stored size the bytes are worked out from the frames: 1000 frames at 16 bits
        // make 2000.
        if (size == 0 && record) size = record->sixteen_bit ? record->pcm.size() * 2 : record->pcm.size();
        text(53, 45, std::to_string(size), info);
    }
    text(53, 46, state.sample_info_lines[1], info);
    text(53, 47, state.sample_info_lines[2], info);
    text(0, sample_navigation_row, sample_navigation_bar, 35);
    host_text(sample_folder_column, sample_navigation_row, state.module_directory, sample_folder_width, 33);

    // The number box lies over the page, so it is drawn after everything else.
    if (state.browser_controls.number_entry_open) {
        layout(105);
        std::string digits;
        for (char ch : state.browser_controls.number_entry_text) {
            // Stops at a zero character or after four digits, whichever comes first.
            if (ch == 0 || digits.size() >= 4) break;
            digits += ch;
        }
        text(44, 26, digits, 2);
        // The box's cursor follows the digits: two digits put it on column 46, and four on column
        // 48.
        glyph(digits.size() >= 4 ? 48 : 44 + int(digits.size()), 26, 32, 48);
    }
}

void Canvas::instrument_browser(const State& state) {
    const uint64_t cursor = state.file_cursor;
    // Starting from the smaller value covers a cursor above the stored top. Below the window,
    // cursor 40 with top 0 starts the list at 6, which places the cursor on row 47.
    uint64_t first = std::min<uint64_t>(cursor, state.instrument_top);
    if (cursor > first + 34) first = cursor - 34;
    const std::size_t files = state.file_names.size();
    const bool cursor_exists = cursor < files;
    for (int row = 13; row <= 47; ++row) {
        const bool on_cursor = first + uint64_t(row - 13) == cursor;
        // In an empty list the cursor points at no entry, so the dividers stay unlit.
        const unsigned a = (on_cursor && !state.directory_focus && cursor_exists) ? 50 : 2;
        glyph(31, row, 168, a);
        glyph(44, row, 168, a);
        glyph(55, row, 168, a);
    }
    for (int row = 13; row <= 47; ++row) {
        const uint64_t at = first + uint64_t(row - 13);
        if (at >= files) break;
        const std::size_t i = std::size_t(at);
        const bool has_kind = i < state.instrument_entry_kinds.size();
        const int kind = has_kind ? state.instrument_entry_kinds[i] : -1;
        // The cursor's 48 replaces this colour while the list has the focus, on every column of
        // the row but the number.
        unsigned v = !has_kind ? 7 : kind == 1 ? 5 : kind == 2 ? 7 : 3;
        if (i == cursor && !state.directory_focus) v = 48;
        text(2, row, number(unsigned(i + 1), 3), 32);
        const std::string title = i < state.entry_titles.size() ? state.entry_titles[i] : state.file_names[i];
        sample_label(state, int(i), shown_name(title), 6, row, 25, v);
        file_label(state, int(i), 32, row, 12, v);
        // Kinds 3 to 7 show a sample count, and a missing count reads as "No Samples". Higher
        // kinds show the word "Module", while kinds below 3 leave this column and the size empty.
        if (kind >= 3 && kind <= 7) {
            const int n = i < state.instrument_sample_counts.size() ? state.instrument_sample_counts[i] : 0;
            const std::string s = n == 0 ? "No Samples" : n == 1 ? "1 Sample" : std::to_string(n) + " Samples";
            text(45, row, padded(s, 10), v);
        } else if (kind > 7) {
            text(45, row, std::string(2, char(154)) + "Module" + std::string(2, char(154)), v);
        }
        if (kind >= 3) {
            const int size = i < state.instrument_sizes.size() ? state.instrument_sizes[i] : 0;
            text(56, row, padded(std::to_string(size) + "k", 6), v);
        }
    }
    text(64, 13, "Available", 32);
    text(64, 14, "Samples: " + std::to_string(state.available_samples), 32);
    // This list does not scroll: the first 32 directories fill rows 16 to 47.
    for (uint32_t i = 0; i < 32 && i < state.directory_names.size(); ++i)
        directory_label(state, int(i), 64, 16 + int(i), 8,
                        (i == state.directory_cursor && state.directory_focus) ? 48 : 5);
}

}  // namespace vl::ui
