// The editor module's view routines: the cell drawers and colour pickers, the
// track view list (which channels are shown side by side, in which of the five
// formats) and the five track views that draw one channel of the unpacked
// pattern into the text screen at 0xB000. Like the rest of the module body,
// every memory access spends one unit of the machine's budget.
#include <array>
#include <cstdint>

#include "editor/editor_data.hpp"
#include "editor/editor_routines.hpp"
#include "editor/pattern_editor.hpp"
#include "editor/routine_support.hpp"

namespace vl::pe {
namespace {

// Entry numbers that view_execute matches after adding 0x8000 to its argument. The ctrl1 to ctrl5
// and ctrl_shift1 to ctrl_shift4 ranges must stay consecutive, because the view number is found by
// subtracting the first of the range.
enum : uint16_t {
    r_draw_2instrument = 0x8002,
    r_draw_2note = 0x8003,
    r_draw_3note = 0x8004,
    r_check_width = 0x8012,
    r_convhexal = 0x8015,
    r_channel_colour = 0x8018,
    r_select_colour = 0x803F,
    r_clear_views = 0x8060,
    r_ctrl0 = 0x8061,
    r_ctrl1 = 0x8062,
    r_ctrl5 = 0x8066,
    r_ctrl_shift1 = 0x806B,
    r_ctrl_shift4 = 0x806E,
    r_toggle_division = 0x809D,
    r_toggle_tracking = 0x80A2,
    r_view_left = 0x80A7,
    r_view_right = 0x80A8,
    r_view_track = 0x80A9,
    r_view_all_small = 0x80B2,
    r_view_common = 0x80B3,
    r_view_compress = 0x80B4,
    r_view_full = 0x80B5,
    r_view_note = 0x80B6,
    r_view_tiny = 0x80B7,
};

// Offsets handed to call() for routines that work on the same registers, so arguments are loaded
// into registers first and the ones still needed are put back afterwards.
enum : uint16_t {
    s_song_segment = 0xC0D9,
    s_draw_string = 0xC101,
    s_invert_cursor = 0xC103,
    s_info_line = 0xC108,
};

// An entry word holds the channel in its low byte and the view in its high byte, so 0x0305 is
// channel 5 in view 3. Readers treat a low byte of 0xFF as the end, while remove_entry looks for
// the whole word.
constexpr uint16_t kEnd = 0xFFFF;
constexpr unsigned kListWords = 100;
constexpr unsigned kRowsDrawn = 32;
// 80 cells of two bytes each; subtracting it from DI moves up one text row.
constexpr uint16_t kRowBytesOnScreen = 160;

struct Emu : RoutineCore {
    // One text cell at ES:DI, then DI moves on.
    void put(uint8_t character, uint8_t attribute) {
        // The character is the low byte and the attribute the high byte. The cell goes out as one
        // 16-bit write, which costs one access instead of two.
        wr(16, c.es, c.di, character | (uint32_t{attribute} << 8));
        c.di = static_cast<uint16_t>(c.di + 2);
    }
};

// ---------------------------------------------------------------------------
// Cell drawers and colours

void draw_2instrument(Emu& e) {
    // Takes the number in AL and the attribute in CH. Zero means no instrument and shows two marks
    // instead of 00.
    Core& c = e.c;
    const uint8_t v = c.al;
    e.step();
    if (v == 0) {
        e.put(173, c.ch);
        e.put(173, c.ch);
    } else {
        // CL is overwritten with the units digit, so a caller that keeps a row number in CL must
        // load it again; view_routine does so for each row.
        c.cl = static_cast<uint8_t>(v % 10);
        e.put(static_cast<uint8_t>(48 + v / 10), c.ch);
        e.put(static_cast<uint8_t>(48 + c.cl), c.ch);
    }
}

// The marks of the three notes that are not pitches: none, cut, off.
uint8_t note_mark(uint8_t note) { return note == 253 ? 173 : note == 254 ? 94 : 205; }

// Takes the note in AL, the attribute in CH and, in BX, the offset within CS of a table with two
// characters per semitone. For pitches DL is lost. Note 61 gives octave 5 and semitone 1, so the
// name is read at BX + 2 and the last cell is '5'.
void draw_note(Emu& e, bool three) {
    Core& c = e.c;
    const uint8_t n = c.al;
    e.step();
    if (n >= 253) {
        const uint8_t mark = note_mark(n);
        for (int i = three ? 3 : 2; i > 0; --i) e.put(mark, c.ch);
        return;
    }
    const uint8_t octave = static_cast<uint8_t>(n / 12);
    c.dl = static_cast<uint8_t>(n % 12);
    const uint16_t name = static_cast<uint16_t>(c.bx + 2 * c.dl);
    const uint8_t letter = static_cast<uint8_t>(e.rd(8, c.cs, name));
    const uint8_t second = static_cast<uint8_t>(e.rd(8, c.cs, static_cast<uint16_t>(name + 1)));
    if (three) {
        e.put(letter, c.ch);
        e.put(second, c.ch);
    } else {
        e.step();
        // With two cells there is no room for the second character of the name. A '-' there is
        // shown by turning the letter to lower case (67 becomes 99); otherwise the letter stays as
        // it is.
        e.put(second == 45 ? static_cast<uint8_t>(letter + 32) : letter, c.ch);
    }
    e.put(static_cast<uint8_t>(48 + octave), c.ch);
}

void convhexal(Emu& e) {
    Core& c = e.c;
    e.step();
    // Only the low four bits of AL count, and the attribute comes from AH, not CH as in the other
    // drawers. Digit 10 gives 55 + 10 = 65, 'A'.
    const uint8_t digit = c.al & 15;
    e.put(static_cast<uint8_t>(digit < 10 ? 48 + digit : 55 + digit), c.ah);
}

// Returns the attribute in AH for the channel in BP. AX is saved around the call because the song
// segment comes back in it, and AL must survive; DS is put back as well.
void channel_colour(Emu& e) {
    Core& c = e.c;
    const uint16_t ds_ = c.ds;
    const uint16_t ax = c.ax;
    e.call(s_song_segment);
    const uint16_t song = c.ax;
    c.ax = ax;
    c.ah = (e.rd(8, song, 64u + c.bp) & 0x80) ? 16 : 19;
    c.ds = ds_;
}

// Takes the row in CL and the channel in BP, and returns the attribute in CH and the row in AX.
// The marked block wins over the cursor row, which wins over the highlights. With major 16 and
// minor 4, row 32 gets 230, row 36 gets 246 and row 5 gets 6.
void select_colour(Emu& e) {
    Core& c = e.c;
    const uint8_t r = c.cl;
    const uint16_t channel = c.bp;
    const uint8_t major = e.v8(ds::highlight_major);
    const uint8_t minor = e.v8(ds::highlight_minor);
    uint8_t a = 6;
    // A highlight of zero is switched off; testing it first also keeps the remainder from dividing
    // by zero. Major is tried before minor, since a row may be a multiple of both.
    if (major != 0 && r % major == 0) a = 230;
    else if (minor != 0 && r % minor == 0) a = 246;
    bool done = false;
    // All four block edges are inclusive. Bit 7 is set in both highlight attributes, so
    // highlighted rows inside the block become 150 and plain ones 134.
    if (e.v16(ds::block_marked) != 0 && e.v16(ds::block_left) <= channel &&
        channel <= e.v16(ds::block_right) && e.v16(ds::block_top) <= r && r <= e.v16(ds::block_bottom)) {
        a = (a & 0x80) ? 150 : 134;
        done = true;
    }
    if (!done && r == e.v16(ds::cursor_row) && (e.v8(ds::editor_flags) & 2)) a = 22;
    c.ch = a;
    c.ax = r;
}

// Adds up the widths of the listed views, plus 2 for a list that is not empty and one column
// between neighbours when division is on. Carry set means too wide. Three views of 10 with
// division on make 30 + 2 + 2 = 34, which leaves (74 - 34) / 14 = 2 grid channels.
void check_width(Emu& e) {
    Core& c = e.c;
    uint32_t width = 0, n = 0;
    for (unsigned i = 0; i < kListWords; ++i) {
        const uint16_t word = e.v16(static_cast<uint16_t>(ds::view_list + 2 * i));
        if ((word & 0xFF) == 0xFF) break;
        // Entries of the width table are four bytes apart and indexed by the view number from the
        // high byte; the width is the first word.
        width += static_cast<uint16_t>(e.rd(16, D, ds::view_widths + 4u * (word >> 8)));
        ++n;
    }
    if (n > 0) {
        width += 2;
        if (e.v8(ds::division) != 0) width += n - 1;
    }
    e.step();
    // Returning before the two writes keeps the last accepted layout in memory. The callers that
    // undo a change rely on this, as they do not measure again after restoring the old value.
    if (width >= 76) {
        c.flag(Cpu::CF, true);
        return;
    }
    e.wr(16, D, ds::view_list_width, width);
    // Widths 74 and 75 are accepted but leave no grid channel; the test keeps 74 - 75 from
    // wrapping to a huge unsigned number.
    e.wr(16, D, ds::grid_channels, width < 74 ? (74 - width) / 14 : 0);
    c.flag(Cpu::CF, false);
}

// Not a pure test: when the list fits, its width and grid channel count have already been stored.
bool fits(Emu& e) {
    check_width(e);
    return !e.c.is_set(Cpu::CF);
}

// ---------------------------------------------------------------------------
// The track view list

uint16_t list_at(unsigned i) { return static_cast<uint16_t>(ds::view_list + 2 * i); }

// The cursor channel's entry, or the end word; kListWords when a full list
// has neither (nothing may then be added).
unsigned find_entry(Emu& e) {
    const uint16_t channel = e.v16(ds::cursor_channel);
    for (unsigned i = 0; i < kListWords; ++i) {
        const uint16_t word = e.v16(list_at(i));
        // The end test comes with the match in the same pass, so the result is also the place
        // where a new entry may be appended.
        if ((word & 0xFF) == 0xFF || (word & 0xFF) == channel) return i;
    }
    return kListWords;
}

// The index test comes first so that index 100, from a full list or from stepping past the last
// entry, is never read.
bool is_end(Emu& e, unsigned i) { return i >= kListWords || (e.v16(list_at(i)) & 0xFF) == 0xFF; }

// Removes entry i: the words after it move one place forward up to and
// including the first 0xFFFF.
void remove_entry(Emu& e, unsigned i) {
    for (; i + 1 < kListWords; ++i) {
        const uint16_t next = e.v16(list_at(i + 1));
        e.wr(16, D, list_at(i), next);
        // Words after the first 0xFFFF are left alone, so the list stays terminated at its new
        // length.
        if (next == kEnd) return;
    }
    // Reached when no end word was found while moving: the last slot, whose word has moved
    // forward, becomes the end.
    e.wr(16, D, list_at(kListWords - 1), kEnd);
}

// Fills all 100 words, so that an entry later written over an end word is followed by another one.
// The grid count is set directly because check_width would give an empty list 74 / 14 = 5 channels
// instead of the default.
void clear_views(Emu& e) {
    e.rep_stos(16, D, list_at(0), kEnd, kListWords);
    e.wr(16, D, ds::view_list_width, 0);
    e.wr(16, D, ds::grid_channels, e.v16(ds::default_channels));
    e.wr(8, D, ds::view_tracking, 0);
}

void ctrl0(Emu& e) {
    const unsigned i = find_entry(e);
    // A cursor channel without an entry leaves the list and the stored widths as they are.
    if (is_end(e, i)) return;
    remove_entry(e, i);
    check_width(e);
}

// Changes the view of the cursor channel, or appends the channel by overwriting the end word. A
// list that would become too wide gets its old word back, which for an append is the end word
// again.
void set_view(Emu& e, unsigned view) {
    const unsigned i = find_entry(e);
    if (i >= kListWords) return;
    const uint16_t old = e.v16(list_at(i));
    e.wr(16, D, list_at(i), (e.v16(ds::cursor_channel) & 0xFF) | (view << 8));
    if (!fits(e)) e.wr(16, D, list_at(i), old);
}

// Steps the cursor channel through the states: not listed, views 0 to 4, then removed. 0x0305
// becomes 0x0405, and the next call takes that entry out.
void view_track(Emu& e) {
    const unsigned i = find_entry(e);
    if (i >= kListWords) return;
    const uint16_t old = e.v16(list_at(i));
    const unsigned view = (old & 0xFF) == 0xFF ? 0 : (old >> 8) + 1u;
    if (view >= 5) {
        remove_entry(e, i);
        check_width(e);
        return;
    }
    const uint16_t channel = e.v16(ds::cursor_channel) & 0xFF;
    unsigned tried = view;
    e.wr(16, D, list_at(i), channel | (tried << 8));
    // While the list is too wide, higher view numbers are tried in turn. If the search gives up,
    // the old word returns and the stored widths still match it, since no failed check wrote them.
    while (!fits(e)) {
        ++tried;
        if (tried >= 4) {
            e.wr(16, D, list_at(i), old);
            return;
        }
        e.wr(16, D, list_at(i), channel | (tried << 8));
    }
}

void toggle_tracking(Emu& e) {
    Core& c = e.c;
    // Only bit 0 is flipped; other bits of the byte are kept.
    const uint8_t flag = static_cast<uint8_t>(e.v8(ds::view_tracking) ^ 1);
    e.wr(8, D, ds::view_tracking, flag);
    const uint16_t ds_ = c.ds, si = c.si;
    // The message is passed as DS:SI, so both registers are set for the call and restored after
    // it.
    c.ds = D;
    c.si = (flag & 1) ? text::tracking_on : text::tracking_off;
    e.call(s_info_line);
    c.ds = ds_;
    c.si = si;
}

// Lists channels 0 to n - 1 all in one view. The counts are the most that fit: view 1 draws 10
// cells, so 7 channels take 70 + 2 = 72 columns, and with division 6 take 60 + 2 + 5 = 67, while 7
// would need 78. A change to view widths or to the limit in check_width needs new counts here.
void quick_setup(Emu& e, unsigned view) {
    static constexpr unsigned off[5] = {0, 7, 10, 24, 36};
    static constexpr unsigned on[5] = {0, 6, 9, 18, 24};
    const bool division = e.v8(ds::division) != 0;
    const unsigned n = division ? on[view] : off[view];
    for (unsigned i = 0; i < n; ++i) e.wr(16, D, list_at(i), i | (view << 8));
    // For view 1 this clears words 6 to 12 with division on, or 7 to 99 with it off. Either way an
    // end word directly follows the new entries.
    const unsigned clear = division ? off[view] : kListWords - n;
    for (unsigned i = n; i < n + clear && i < kListWords; ++i) e.wr(16, D, list_at(i), kEnd);
    check_width(e);
    // Tracking is switched on if it was off; it is never switched off here, and the message
    // appears only on a change.
    if ((e.v8(ds::view_tracking) & 1) == 0) toggle_tracking(e);
}

void toggle_division(Emu& e) {
    e.wr(8, D, ds::division, e.v8(ds::division) ^ 1);
    // Turning division on can push the list over the limit; flipping the bit again undoes it, and
    // the stored widths were not touched.
    if (!fits(e)) e.wr(8, D, ds::division, e.v8(ds::division) ^ 1);
}

// Moves the cursor to the neighbour in list order, which need not be the next channel number.
// Nothing happens at either end of the list or when the cursor channel is not in it.
void view_step(Emu& e, bool right) {
    const unsigned i = find_entry(e);
    if (is_end(e, i)) return;
    if (!right) {
        if (i == 0) return;
        e.wr(16, D, ds::cursor_channel, e.v16(list_at(i - 1)) & 0xFF);
        return;
    }
    if (is_end(e, i + 1)) return;
    e.wr(16, D, ds::cursor_channel, e.v16(list_at(i + 1)) & 0xFF);
}

// ---------------------------------------------------------------------------
// The five track views

struct ViewKind {
    uint16_t header;
    // Offset within the header text where the two digits of the channel number are written.
    uint16_t digit;
};
// Indexed by view number, in the same order as the cases of draw_row and the high byte of a list
// entry.
constexpr ViewKind kinds[5] = {{ds::text_channel_full, 9},
                               {ds::text_channel_compress, 8},
                               {ds::text_channel_small, 5},
                               {ds::text_channel_note, 1},
                               {ds::text_channel_tiny, 0}};

// SI = header text, BX = digit position, DL = channel; draws the header on the
// row above ES:DI. Returns BP = channel, CH = 32, DH = 10, DL = 12.
void view_common(Emu& e) {
    // The header text is patched in place before drawing, so each call overwrites the number left
    // by the last one. Channel 9 is shown as 10.
    Core& c = e.c;
    const uint16_t ds_ = c.ds, es_ = c.es, di = c.di;
    const uint8_t channel = c.dl;
    const uint8_t number = static_cast<uint8_t>(channel + 1);
    const uint16_t at = static_cast<uint16_t>(c.si + c.bx);
    e.wr(8, D, at, 48 + number / 10);
    e.wr(8, D, static_cast<uint16_t>(at + 1), 48 + number % 10);
    c.bp = channel;
    channel_colour(e);
    c.ds = D;
    // The header goes one row above the first pattern row, so DI must lie at least one text row
    // into the screen. AH still holds the attribute from channel_colour here.
    c.di = static_cast<uint16_t>(di - kRowBytesOnScreen);
    e.call(s_draw_string);
    c.ds = ds_, c.es = es_, c.di = di;
    c.bp = channel;
    c.ch = kRowsDrawn;
    c.dh = 10;
    c.dl = 12;
}

// The five bytes in the order they lie in the buffer. The drawers take note 253, instrument 0,
// volume 255, and command and parameter 0 as empty.
struct Cell {
    uint8_t note, instrument, volume, command, parameter;
};

Cell read_cell(Emu& e, uint16_t segment, uint16_t at) {
    // One 32-bit read and one byte read make two accesses; reading the fields singly would spend a
    // different amount of the budget.
    const uint32_t first = e.rd(32, segment, at);
    const uint8_t parameter = static_cast<uint8_t>(e.rd(8, segment, static_cast<uint16_t>(at + 4)));
    return Cell{static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first >> 16),
                static_cast<uint8_t>(first >> 24), parameter};
}

uint8_t add(uint8_t a, int d) { return static_cast<uint8_t>(a + d); }

// Loads the registers that the cell drawers expect, so the views can be written as plain calls.
// The note methods also need BX to point at the note names.
struct Painter {
    Emu& e;
    uint8_t a;  // the row attribute

    void cell(uint8_t character, uint8_t attribute) { e.put(character, attribute); }
    void blank(uint8_t attribute) { cell(32, attribute); }
    void note3(uint8_t n) {
        e.c.al = n;
        e.c.ch = a;
        draw_note(e, true);
    }
    void note2(uint8_t n) {
        e.c.al = n;
        e.c.ch = a;
        draw_note(e, false);
    }
    void instrument2(uint8_t i, uint8_t attribute) {
        e.c.al = i;
        e.c.ch = attribute;
        draw_2instrument(e);
        // The instrument may have its own attribute; CH goes back to the row attribute afterwards.
        e.c.ch = a;
    }
    void hex(uint8_t digit, uint8_t attribute) {
        e.c.al = digit;
        e.c.ah = attribute;
        convhexal(e);
    }
    void parameter2(uint8_t p, uint8_t attribute) {
        hex(static_cast<uint8_t>(p >> 4), attribute);
        hex(static_cast<uint8_t>(p & 15), attribute);
    }
    // Command 0 shows as '.', command 1 as 'A'.
    void command(uint8_t command, uint8_t attribute) { cell(command == 0 ? 46 : add(64, command), attribute); }
    // Two cells: volume or panning digits, or an effect letter and digit.
    void volume2(uint8_t v, uint8_t volume, uint8_t panning, uint8_t effect) {
        e.step();
        if (v == 255) {
            cell(173, volume);
            cell(173, volume);
            return;
        }
        // Bit 7 separates panning from volume, and 0 to 64 in the low bits is a plain number: 192
        // shows as 64 in the panning attribute.
        const uint8_t low = v & 127;
        if (low <= 64) {
            const uint8_t attribute = v >= 128 ? panning : volume;
            cell(static_cast<uint8_t>(48 + low / 10), attribute);
            cell(static_cast<uint8_t>(48 + low % 10), attribute);
            return;
        }
        // The remaining values become a letter and a digit, ten per letter. 70 gives k = 5 and
        // shows as A5; 193 has low = 65, gives k = 60 and shows as G0.
        const uint8_t k = static_cast<uint8_t>(v < 128 ? low - 65 : low - 5);
        cell(static_cast<uint8_t>(65 + k / 10), effect);
        cell(static_cast<uint8_t>(48 + k % 10), effect);
    }
    void marks(int n) {
        for (int i = 0; i < n; ++i) cell(173, a);
    }
};

// Puts two decimal digits into one character code, one per nibble: 47 becomes 0x47. This lets view
// 2 show a number in a single cell.
uint8_t packed_decimal(uint8_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// The views fill 13, 10, 7, 3 and 2 cells per row. These counts have to agree with the width table
// used by check_width and with the field offsets used for the cursor.
void draw_row(Emu& e, unsigned view, const Cell& x, uint8_t a) {
    Painter p{e, a};
    switch (view) {
    case 0:
        p.note3(x.note);
        p.blank(a);
        p.instrument2(x.instrument, a);
        p.blank(a);
        p.volume2(x.volume, a, add(a & 0xF0, 2), a);
        p.blank(a);
        p.command(x.command, a);
        p.parameter2(x.parameter, a);
        return;
    case 1:
        p.note3(x.note);
        // There are no blanks between fields in this view, so alternating attributes keep
        // neighbours apart.
        p.instrument2(x.instrument, add(a, -4));
        p.volume2(x.volume, a, add(a & 0xF0, 2), a);
        p.command(x.command, add(a, -4));
        p.parameter2(x.parameter, add(a, -4));
        return;
    case 2: {
        p.note3(x.note);
        if (x.instrument == 0) p.cell(184, add(a, -4));
        else p.cell(packed_decimal(x.instrument), add(a, 4));
        const uint8_t v = x.volume;
        if (v == 255) p.cell(184, a);
        else if (v <= 64) p.cell(packed_decimal(v), add(a, 6));
        else if (v >= 128 && v <= 192) p.cell(packed_decimal(static_cast<uint8_t>(v - 128)), add(a, 4));
        else if (v < 128) {
            // Volume effects start at tens nibble 10, so they do not collide with plain volumes:
            // 70 gives k = 5 and code 0xA5.
            const uint8_t k = static_cast<uint8_t>(v - 65);
            p.cell(static_cast<uint8_t>((k / 10 + 10) * 16 + k % 10), add(a, 6));
        } else {
            // Values 193 to 212 map to characters 226 to 245, the same range that the cursor code
            // in view_routine tests for.
            p.cell(static_cast<uint8_t>(226 + (v - 193)), a);
        }
        p.command(x.command, add(a, -4));
        p.cell(x.parameter, add(a, 4));
        return;
    }
    case 3:
        // Three cells cannot hold a whole pattern cell, so the first field present is shown, in
        // the order note, instrument, volume, effect. Each branch fills exactly three cells, which
        // overwrites whatever was there.
        if (x.note != 253) {
            p.note3(x.note);
        } else if (x.instrument != 0) {
            p.blank(a);
            p.instrument2(x.instrument, a);
        } else if (x.volume != 255) {
            p.blank(add(a, -4));
            p.volume2(x.volume, add(a, -4), add(a, -5), a);
        } else if (x.command != 0 || x.parameter != 0) {
            p.command(x.command, add(a, -4));
            p.parameter2(x.parameter, add(a, -4));
        } else {
            p.marks(3);
        }
        return;
    default:
        if (x.note != 253) {
            p.note2(x.note);
        } else if (x.instrument != 0) {
            p.instrument2(x.instrument, a);
        } else if (x.volume != 255) {
            p.volume2(x.volume, add(a, -4), add(a, -5), a);
        } else if (x.command != 0 || x.parameter != 0) {
            p.command(x.command, add(a, -4));
            // The parameter byte itself is used as the character code, which keeps the effect to
            // two cells.
            p.cell(x.parameter, add(a, 4));
        } else {
            p.marks(2);
        }
        return;
    }
}

// ViewNote and ViewTiny draw the cursor row again to show the field that the
// cursor column points at.
void draw_cursor_field(Emu& e, unsigned view, const Cell& x, uint8_t a, unsigned column) {
    // Columns 0 and 1 stand for the note, 2 and 3 the instrument, 4 and 5 the volume, and the rest
    // the effect.
    Painter p{e, a};
    const bool note = view == 3;
    if (column <= 1) {
        // A note that is present was already drawn by draw_row. Without one, the marks replace the
        // lower field that draw_row chose, so the cursor does not appear to be on it.
        if (x.note == 253) p.marks(note ? 3 : 2);
    } else if (column <= 3) {
        if (note) p.blank(a);
        p.instrument2(x.instrument, a);
    } else if (column <= 5) {
        if (note) p.blank(add(a, -4));
        if (x.volume == 255) {
            p.cell(173, add(a, -4));
            p.cell(173, add(a, -4));
        } else {
            p.volume2(x.volume, add(a, -4), add(a, -5), a);
        }
    } else {
        p.command(x.command, add(a, -4));
        if (note) p.parameter2(x.parameter, add(a, -4));
        else p.cell(x.parameter, add(a, 4));
    }
}

// Expects the first cell at DS:SI, the text position at ES:DI, the top row in CL, the channel in
// DL and the note names in BX. The inputs are copied first because the header and cell drawers
// change these registers.
void view_routine(Emu& e, unsigned view) {
    Core& c = e.c;
    const uint16_t buffer = c.ds;
    const uint16_t first_cell = c.si;
    const uint16_t first_text = c.di;
    const uint8_t top = c.cl;
    const uint8_t channel = c.dl;
    c.si = kinds[view].header;
    // BX carries the digit position into view_common and must then point at the note names again
    // for draw_note.
    const uint16_t bx = c.bx;
    c.bx = kinds[view].digit;
    view_common(e);
    c.bx = bx;
    const auto text_row = [&](unsigned i) { return static_cast<uint16_t>(first_text + kRowBytesOnScreen * i); };
    const auto buffer_row = [&](unsigned i) { return static_cast<uint16_t>(first_cell + kRowBytes * i); };
    for (unsigned i = 0; i < kRowsDrawn; ++i) {
        // CL and BP are loaded for each row, as select_colour reads them and instrument drawing
        // destroys CL.
        c.cl = static_cast<uint8_t>(top + i);
        c.bp = channel;
        select_colour(e);
        const uint8_t a = c.ch;
        const Cell x = read_cell(e, buffer, buffer_row(i));
        c.di = text_row(i);
        draw_row(e, view, x, a);
    }
    const uint16_t cursor_channel = e.v16(ds::cursor_channel);
    const uint16_t cursor_row = e.v16(ds::cursor_row);
    const uint16_t top_row = e.v16(ds::top_row);
    const uint16_t column = e.v16(ds::cursor_column);
    // A cursor row above or below the 32 rows drawn is not on this screen.
    const bool row_shown = cursor_row >= top_row && unsigned(cursor_row - top_row) < kRowsDrawn;
    const unsigned shown = static_cast<unsigned>(cursor_row - top_row);
    e.step();
    // Views 3 and 4 show one field per row, so the field under the cursor may be hidden. It is
    // drawn now, before the cursor code reads the screen back.
    if ((view == 3 || view == 4) && cursor_channel == channel && row_shown && column <= 8) {
        c.cl = static_cast<uint8_t>(cursor_row);
        c.bp = channel;
        select_colour(e);
        const uint8_t a = c.ch;
        const Cell x = read_cell(e, buffer, buffer_row(shown));
        c.di = text_row(shown);
        draw_cursor_field(e, view, x, a, column);
    }
    // The cursor; in template mode it spans the clipboard's width.
    uint32_t t = 1;
    const uint16_t clipboard = e.v16(ds::clipboard);
    // The first word of the clipboard segment is its width in channels. The wide cursor needs
    // template mode, no shift state and the note column.
    if (e.v8(ds::template_mode) != 0 && e.v8(ds::shift_state) == 0 && column == 0 && clipboard != 0)
        t = e.rd(16, clipboard, 0);
    e.step();
    // Each call handles just its own channel, so a wide cursor is built up over several calls:
    // cursor channel 4 with t = 3 covers channels 4, 5 and 6.
    if (row_shown && column <= 8 && cursor_channel <= channel && channel < cursor_channel + t) {
        // Nine bytes per view, one per cursor column. The low nibble is the first cell and the
        // high nibble the number of extra cells: 0x24 starts 4 cells (8 bytes) in and covers 3
        // cells.
        const uint16_t field = static_cast<uint16_t>(ds::field_offsets + 9 * view + column);
        const uint8_t p = e.v8(field);
        const uint8_t following = e.v8(static_cast<uint16_t>(field + 1));
        const uint16_t at = static_cast<uint16_t>(text_row(shown) + 2 * (p & 15));
        const uint16_t word = static_cast<uint16_t>(e.rd(16, c.es, at));
        const uint8_t character = static_cast<uint8_t>(word), attribute = static_cast<uint8_t>(word >> 8);
        // Row attributes have low nibble 6, so bit 3 appears only after adding 4 or 6, as is done
        // for cells that pack two digits into one character. Those cells, the 184 mark and the 226
        // to 245 characters take the special cursor.
        if ((attribute & 8) || character == 184 || (character >= 226 && character <= 245)) {
            c.di = at;
            c.dx = word;
            // When the next column has the same field byte, both columns share one cell. AH tells
            // the routine which case it is, and DX passes the original character and attribute.
            c.ah = following == p ? 0x0F : 0xF0;
            e.call(s_invert_cursor);
            // The cell is replaced by character 246 after the call, so the word already passed in
            // DX is still the original one.
            e.wr(16, c.es, at, 246 | (0x30 << 8));
        } else {
            for (unsigned k = 0; k <= unsigned(p >> 4); ++k) {
                const uint16_t cell = static_cast<uint16_t>(at + 2 * k);
                // Writing just the attribute byte leaves the character readable under the cursor.
                e.wr(8, c.es, static_cast<uint16_t>(cell + 1), 0x30);
            }
        }
    }
    c.ax = 1;
}

}  // namespace

// Returns false when the entry is not one of these routines. The drawers and views in the switch
// use the registers as the caller set them, and so run before DS is changed.
bool view_execute(Core& core, unsigned entry) {
    Emu e{core};
    const uint16_t at = static_cast<uint16_t>(0x8000 + entry);
    switch (at) {
    case r_draw_2instrument: draw_2instrument(e); return true;
    case r_draw_2note: draw_note(e, false); return true;
    case r_draw_3note: draw_note(e, true); return true;
    case r_check_width: check_width(e); return true;
    case r_convhexal: convhexal(e); return true;
    case r_channel_colour: channel_colour(e); return true;
    case r_select_colour: select_colour(e); return true;
    case r_view_common: view_common(e); return true;
    case r_view_full: view_routine(e, 0); return true;
    case r_view_compress: view_routine(e, 1); return true;
    case r_view_all_small: view_routine(e, 2); return true;
    case r_view_note: view_routine(e, 3); return true;
    case r_view_tiny: view_routine(e, 4); return true;
    default: break;
    }
    // The list routines run as key commands and return AX = 1.
    const uint16_t ds_ = core.ds;
    // DS stays at D after a key command that succeeds; it is restored only when no routine
    // matches.
    core.ds = D;
    if (at == r_clear_views) clear_views(e);
    else if (at == r_ctrl0) ctrl0(e);
    else if (at >= r_ctrl1 && at <= r_ctrl5) set_view(e, at - r_ctrl1);
    else if (at >= r_ctrl_shift1 && at <= r_ctrl_shift4) quick_setup(e, at - r_ctrl_shift1 + 1u);
    else if (at == r_toggle_division) toggle_division(e);
    else if (at == r_toggle_tracking) toggle_tracking(e);
    else if (at == r_view_left) view_step(e, false);
    else if (at == r_view_right) view_step(e, true);
    else if (at == r_view_track) view_track(e);
    else {
        core.ds = ds_;
        return false;
    }
    core.ax = 1;
    return true;
}

}  // namespace vl::pe
