// The instrument pages' control table and editor.
#include "ui/dialogs/instrument_editor.hpp"

#include <algorithm>
#include <string>

#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/dialogs/envelope_editor.hpp"

namespace vl {

namespace {

// Lies beyond the last record byte, 553, so value() gives 0 for it and set() refuses it.
// key_packet() tests for it and takes the new sub-page from the row's mask.
constexpr int32_t tab_offset = 0xFFFF;

// clang-format off
#define VL_TABS(P, D0) \
    {P, 5, 2, 31, 12, 41, 14, 0, 0, tab_offset, 0, -1, 10, 4, 6, 0, " General"}, \
    {P, 6, 2, 43, 12, 53, 14, 0, 0, tab_offset, 1, -1, D0, 5, 7, 0, " Volume"}, \
    {P, 7, 2, 55, 12, 65, 14, 0, 0, tab_offset, 2, -1, D0, 6, 8, 0, " Panning"}, \
    {P, 8, 2, 67, 12, 77, 14, 0, 0, tab_offset, 3, -1, D0, 7, 4, 0, "  Pitch"}
// B is the envelope's flag byte, B + 1 its node count and B + 2 to B + 5 two start and end pairs.
// CARRY and T are the ids that the Down links of rows 17 and 23 lead to, so the page must have
// rows with those ids. The fixed 24 is only an outer bound: set() lowers it to the real node
// count.
#define VL_ENVELOPE(P, B, CARRY, T) \
    {P, 17, 17, 54, 28, 56, 28, 0, 1, B, 1, 10, CARRY, 4, 4, 0, ""}, \
    {P, 18, 17, 54, 32, 56, 32, 0, 1, B, 2, CARRY, 19, 4, 4, 0, ""}, \
    {P, 19, 13, 54, 33, 56, 33, 0, 24, B + 2, 0, 18, 20, 4, 4, 0, ""}, \
    {P, 20, 13, 54, 34, 56, 34, 0, 24, B + 3, 0, 19, 21, 4, 4, 0, ""}, \
    {P, 21, 17, 54, 37, 56, 37, 0, 1, B, 4, 20, 22, 4, 4, 0, ""}, \
    {P, 22, 13, 54, 38, 56, 38, 0, 24, B + 4, 0, 21, 23, 4, 4, 0, ""}, \
    {P, 23, 13, 54, 39, 56, 39, 0, 24, B + 5, 0, 22, T, 4, 4, 0, ""}
// Sits between rows 17 and 18 in the focus order, whatever id the page gives it. CARRY must match
// the value passed to VL_ENVELOPE on the same page, or the links lead elsewhere.
#define VL_CARRY(P, B, CARRY) {P, CARRY, 17, 54, 29, 56, 29, 0, 1, B, 8, 17, 18, 4, 4, 0, ""}

}  // namespace

// The last numbers of a row are links to other ids on the same page, and -1 means no neighbour.
// Ids 4 and 10, and 28 on page 2, are linked to but have no row: key_packet() handles those before
// it looks here. The size is fixed at 65, so adding a row means changing it here and in the
// header.
const std::array<InstrumentControl, 65> instrument_controls{{
    VL_TABS(0, 16),
    {0, 16, 2, 45, 18, 77, 20, 0, 0, 17, 0, 6, 17, 10, 4, 0, "  Note Cut"},
    {0, 17, 2, 45, 21, 77, 23, 0, 0, 17, 1, 16, 18, 10, 4, 0, "  Continue"},
    {0, 18, 2, 45, 24, 77, 26, 0, 0, 17, 2, 17, 19, 10, 4, 0, "  Note Off"},
    {0, 19, 2, 45, 27, 77, 29, 0, 0, 17, 3, 18, 20, 10, 4, 0, "  Note Fade"},
    {0, 20, 2, 45, 33, 60, 35, 0, 0, 18, 0, 19, 21, 10, 24, 0, "  Disabled"},
    {0, 21, 2, 45, 36, 60, 38, 0, 0, 18, 1, 20, 22, 10, 25, 0, "  Note"},
    {0, 22, 2, 45, 39, 60, 41, 0, 0, 18, 2, 21, 23, 10, 26, 0, "  Sample"},
    {0, 23, 2, 45, 42, 60, 44, 0, 0, 18, 3, 22, 28, 10, -1, 0, "  Instrument"},
    {0, 24, 2, 61, 33, 77, 35, 0, 0, 19, 0, 19, 25, 20, 4, 0, "  Note Cut"},
    {0, 25, 2, 61, 36, 77, 38, 0, 0, 19, 1, 24, 26, 21, 4, 0, "  Note Off"},
    {0, 26, 2, 61, 39, 77, 41, 0, 0, 19, 2, 25, 28, 22, 4, 0, "  Note Fade"},
    {0, 28, 16, 56, 47, 68, 47, 0, 12, 4, 0, 22, -1, 4, 10, 0, ""},

    VL_TABS(1, 10),
    VL_ENVELOPE(1, 304, 30, 26),
    {1, 26, 9, 54, 42, 70, 42, 0, 128, 24, 0, 23, 27, 4, 4, 0, ""},
    {1, 27, 14, 54, 43, 70, 43, 0, 256, 20, 0, 26, 29, 4, 4, 0, ""},
    {1, 29, 14, 54, 46, 70, 46, 0, 100, 26, 0, 27, -1, 4, 4, 0, ""},
    VL_CARRY(1, 304, 30),

    VL_TABS(2, 10),
    VL_ENVELOPE(2, 386, 32, 26),
    {2, 26, 17, 54, 42, 56, 42, 0, 1, 25, 128, 23, 27, 4, 4, 0, ""},
    {2, 27, 9, 54, 43, 62, 43, 0, 64, 25, 0, 26, 28, 4, 4, 0, ""},
    {2, 29, 9, 54, 46, 62, 46, -32, 32, 22, 0, 28, 30, 4, 4, 0, ""},
    {2, 30, 9, 54, 47, 62, 47, 0, 64, 27, 0, 29, -1, 4, 4, 0, ""},
    VL_CARRY(2, 386, 32),

    VL_TABS(3, 10),
    VL_ENVELOPE(3, 468, 29, 30),
    {3, 25, 14, 54, 44, 70, 44, 0, 17, 60, 0, 30, 26, 4, 4, 0, ""},
    {3, 26, 14, 54, 45, 70, 45, -1, 127, 61, 0, 25, 27, 4, 4, 0, ""},
    {3, 27, 14, 54, 46, 70, 46, -1, 127, 62, 0, 26, 28, 4, 4, 0, ""},
    {3, 28, 14, 54, 47, 70, 47, -1, 127, 63, 0, 27, -1, 4, 4, 0, ""},
    VL_CARRY(3, 468, 29),
    {3, 30, 14, 54, 42, 70, 42, 0, 127, 58, 0, 23, 31, 4, 4, 0, ""},
    {3, 31, 14, 54, 43, 70, 43, 0, 127, 59, 0, 30, 25, 4, 4, 0, ""},
}};
// clang-format on
#undef VL_TABS
#undef VL_ENVELOPE
#undef VL_CARRY

namespace {

using Record = InstrumentEditor::Record;

// Slots run from 0 to 98, while the numbers stored in the song and in preview cells are one
// higher.
constexpr unsigned instrument_limit = 99;
constexpr unsigned current_instrument_byte = 2509;
// Two bytes per entry from byte 64, so the table ends at 303, just before the first envelope at
// 304.
constexpr unsigned table_entries = 120;

// Semitone of each note key above the octave's C.
constexpr std::array<uint8_t, 29> note_keys{44, 31, 45, 32, 46, 47, 34, 48, 35, 49, 36, 50, 16, 3, 17,
                                            4,  18, 19, 6,  20, 7,  21, 8,  22, 23, 10, 24, 11, 25};

// Both kinds take the same keys and dragging; they differ only in how a mouse position becomes a
// value.
bool is_bar(const InstrumentControl& c) { return c.kind == 9 || c.kind == 14; }

// Changes the caller's index, publishes the one-based number through the editor and scrolls the
// list, so the three stay in step. It does not clamp: callers pass 0 to 98.
void select_instrument(PatternEditor& editor, unsigned& index, InstrumentState& state, unsigned to) {
    index = to;
    editor.set(current_instrument_byte, to + 1, 8);
    InstrumentEditor::reveal_instrument(state, to);
}

}  // namespace

// The song model's blank record: one definition for every emptied slot.
const Record& InstrumentEditor::default_record() {
    // Built once on first use and kept for the life of the program, so header() can hand out its
    // address.
    static const Record record = default_instrument_record();
    return record;
}

// Never returns null: without a song, or past the end of the list, the caller reads the default
// record. Use the pointer at once or copy from it, because commit() may resize the list it points
// into.
const Record* InstrumentEditor::header(const PatternEditor& editor, unsigned index) {
    const VlSong* song = editor.song.get();
    if (song && index < song->instruments.size()) return &song->instruments[index];
    return &default_record();
}

// Null is a normal answer, for instance for focus 4 or 10, which are areas without a row in the
// table.
const InstrumentControl* InstrumentEditor::control(unsigned sub_page, unsigned id) {
    for (const InstrumentControl& c : instrument_controls)
        if (c.page == int32_t(sub_page) && c.id == int32_t(id)) return &c;
    return nullptr;
}

int InstrumentEditor::value(const Record& r, const InstrumentControl& c) {
    // Keeps the index inside the 554 byte record and also turns away tab_offset.
    if (c.offset < 0 || c.offset > 553) return 0;
    const std::size_t at = std::size_t(c.offset);
    // Bit 7 of byte 25 works the other way round: the toggle shows on when the bit is clear. set()
    // inverts it in the same way.
    if (c.kind == 17) return c.offset == 25 ? (r[at] & c.mask) == 0 : (r[at] & c.mask) != 0;
    switch (c.offset) {
        // Low byte first, because the bar reaches 256: bytes 0 and 1 read as 0 + 1 * 256 = 256.
        case 20: return r[20] | r[21] << 8;
        case 22:
        case 61:
        case 62:
        case 63: return int8_t(r[at]);
        // Bit 7 belongs to the toggle that shares this byte, so the bar shows only the low seven
        // bits.
        case 25: return r[25] & 0x7F;
        case 58:
        // Bit 7 is an on flag above a 0 to 127 value. 0x85 reads as 5, while 0x05, with the flag
        // off, reads as -123, so a negative result marks the off state.
        case 59: return int8_t(uint8_t(r[at] - 128));
        default: return r[at];
    }
}

bool InstrumentEditor::commit(PatternEditor& editor, unsigned index, const Record& record) {
    // A slot past the end compares as the default record, so writing a default there neither grows
    // the list nor marks the song modified.
    if (index >= instrument_limit || !editor.song || *header(editor, index) == record) return false;
    auto& list = editor.song->instruments;
    // Slots in between are filled too: with 2 instruments, writing index 5 makes the list 6 long
    // and slots 2 to 4 become defaults.
    if (list.size() < index + 1) list.resize(index + 1, default_record());
    list[index] = record;
    editor.modified = true;
    return true;
}

// Edits a copy and hands it to commit(), so a value that clamps back to the old one leaves the
// song unmodified.
bool InstrumentEditor::set(PatternEditor& editor, unsigned index, const InstrumentControl& c, int v) {
    if (c.offset < 0 || c.offset > 553) return false;
    Record r = *header(editor, index);
    const std::size_t at = std::size_t(c.offset);
    // The buttons of a group share one offset and differ in mask, so storing the mask selects one
    // and deselects the others; v is not used.
    if (c.kind == 2) {
        r[at] = uint8_t(c.mask);
    } else if (c.kind == 17) {
        // This toggle has three states, so v is ignored and the stored bits choose the next one.
        // The byte's bits 0 and 7 go 0x00, 0x81, 0x01 and back to 0x00, while bits 1 to 6, which
        // hold the other envelope toggles, are kept.
        if (c.offset == 468 && c.mask == 1) {
            // Off, then filter envelope, then pitch envelope, then off again.
            uint8_t& f = r[468];
            if (!(f & 1))
                f |= 0x81;
            else if (f & 0x80)
                f &= 0x7F;
            else
                f &= 0xFE;
        } else {
            if (c.offset == 25) v = !v;
            if (v)
                r[at] |= uint8_t(c.mask);
            else
                r[at] &= uint8_t(~c.mask);
        }
    } else {
        // The table's maximum holds for bars; node numbers get a tighter one from the record.
        int high = c.max;
        if (c.kind == 13) {
            // Picks the count byte of the envelope that the field belongs to. A count of 5 allows
            // nodes 0 to 4, and a count of 0 still allows node 0.
            const unsigned count_at = c.offset < 386 ? 305 : c.offset < 468 ? 387 : 469;
            // Counts past 25 are read as 25: node numbers stay inside the envelope.
            high = std::max(0, int(std::min<unsigned>(r[count_at], 25)) - 1);
        }
        // std::clamp needs its upper bound to be no less than the lower one, which the inner max
        // guarantees.
        v = std::clamp(v, c.min, std::max(c.min, high));
        if (c.offset == 58 || c.offset == 59) {
            // Storing a value also turns the on flag in bit 7 on: 5 - 128 becomes 0x85.
            r[at] = uint8_t(v - 128);
        } else if (c.offset == 20) {
            r[20] = uint8_t(v);
            r[21] = uint8_t(v >> 8);
        } else {
            r[at] = uint8_t(v);
        }
        // Keeps each end node at or after its start. Raising a start from 2 to 6 with the end at 4
        // moves the end to 6, and lowering an end below its start puts it back on the start. All
        // three envelopes are checked, whichever one was edited.
        if (c.kind == 13)
            for (unsigned first : {306u, 308u, 388u, 390u, 470u, 472u}) r[first + 1] = std::max(r[first + 1], r[first]);
    }
    return commit(editor, index, r);
}

void InstrumentEditor::reveal_instrument(InstrumentState& state, unsigned index) {
    // The list shows 35 rows, so 64 is the highest top that still fills them: 64 + 34 = 98, the
    // last slot. Taking index as well scrolls up when the instrument lies above the view.
    state.list_top = std::min({state.list_top, index, 64u});
    // Scrolls down just far enough: index 40 with the top at 0 gives a top of 6 and puts the
    // instrument on the last row.
    if (index > state.list_top + 34) state.list_top = index - 34;
}

// Puts the cursor back inside the 120 by 4 table first, then moves the 32 row window by the least
// needed to contain it. Row 119 needs a top of at least 88.
void InstrumentEditor::reveal(InstrumentState& state) {
    state.key_row = std::min(state.key_row, table_entries - 1);
    state.key_column = std::min(state.key_column, 3u);
    if (state.key_top > state.key_row) state.key_top = state.key_row;
    if (state.key_row > state.key_top + 31) state.key_top = state.key_row - 31;
}

bool InstrumentEditor::thumb_mouse(PatternEditor& editor, unsigned index, unsigned sub_page, InstrumentState& state,
                                   int x, int y, bool dragging) {
    // An open number entry owns the input, so the mouse event is reported as handled and changes
    // nothing.
    if (state.entry_open) return true;
    const InstrumentControl* found = nullptr;
    if (!dragging) {
        // Table positions are 8 pixel cells and x2 is inclusive, hence the extra 8 on the right
        // edge.
        for (const InstrumentControl& c : instrument_controls)
            if (c.page == int32_t(sub_page) && is_bar(c) && c.x1 * 8 <= x && x < c.x2 * 8 + 8 && c.y1 * 8 <= y &&
                y < c.y1 * 8 + 8) {
                found = &c;
                break;
            }
    } else if (state.dragged >= 0) {
        // A drag follows the id remembered at the press, not the pointer, so the pointer may leave
        // the bar. The id is looked up on the current sub-page, where it could name another kind
        // of control.
        found = control(sub_page, unsigned(state.dragged));
        if (found && !is_bar(*found)) found = nullptr;
    }
    if (!found) return false;
    state.focus = unsigned(found->id);
    state.dragged = found->id;
    // The 4 is half a cell, which places the middle of a cell on the value; d is negative near the
    // left edge and is clamped below.
    const int64_t d = int64_t(x) - 4 - int64_t(found->x1) * 8;
    int64_t v;
    // Kind 9 maps one pixel to one unit, whatever the length of the bar.
    if (found->kind == 9) {
        v = std::clamp<int64_t>(found->min + d, found->min, found->max);
    } else {
        // Kind 14 spreads its range over the bar's width, so its rows need x2 greater than x1 or
        // the division below has a zero divisor.
        const int64_t w = int64_t(found->x2 - found->x1) * 8;
        const int64_t dd = std::clamp<int64_t>(d, 0, w);
        const int64_t product = int64_t(found->max - found->min) * dd;
        int64_t q = product / w;
        // Rounds to the nearest step, with an exact half going down. On a 0 to 100 bar 128 pixels
        // wide, d = 51 gives 5100 / 128 = 39 with 108 left over, which is more than 64, so the
        // value is 40.
        if (product % w > w / 2) ++q;
        v = found->min + q;
    }
    set(editor, index, *found, int(v));
    return true;
}

// A right click adds one to a node number, the counterpart of the left click in click(), which
// takes one away. set() stops it at the last node.
bool InstrumentEditor::number_right_click(PatternEditor& editor, unsigned index, unsigned sub_page,
                                          InstrumentState& state, int col, int row) {
    if (state.entry_open) return true;
    for (const InstrumentControl& c : instrument_controls) {
        if (c.page != int32_t(sub_page) || c.kind != 13 || col < c.x1 || col > c.x2 || row != c.y1) continue;
        state.focus = unsigned(c.id);
        set(editor, index, c, value(*header(editor, index), c) + 1);
        return true;
    }
    return false;
}

bool InstrumentEditor::text(PatternEditor& editor, unsigned index, bool file_name, unsigned& cursor, unsigned scan_code,
                            unsigned ch) {
    Record r = *header(editor, index);
    if (file_name) {
        // The file name is 12 characters in bytes 4 to 15 and is edited only at its end, so the
        // incoming cursor is ignored and replaced by the new length.
        unsigned length = 0;
        while (length < 12 && r[4 + length] != 0) ++length;
        if (scan_code == scan::backspace) {
            if (length > 0) r[4 + --length] = 0;
        } else if (ch == 127) {
            std::fill(r.begin() + 4, r.begin() + 16, 0);
            length = 0;
        } else if (ch >= 32 && ch <= 255) {
            if (length < 12) {
                r[4 + length++] = uint8_t(ch);
                r[4 + length] = 0;  // byte 16 at the end stays 0
            } else {
                length = 12;
            }
        }
        cursor = length;
        return commit(editor, index, r);
    }
    // The instrument name has 25 editable columns, 0 to 24, in bytes 32 to 56; byte 57 stays 0
    // after an edit to end the text.
    const bool beyond = cursor > 24;
    if (beyond) cursor = 24;
    uint8_t* name = r.data() + 32;
    switch (scan_code) {
        case scan::left:
            if (beyond)
                cursor = 23;
            else if (cursor > 0)
                --cursor;
            // Cursor moves return false because the song has not changed; the result does not say
            // whether the key was used.
            return false;
        case scan::right: cursor = std::min(cursor + 1, 24u); return false;
        case scan::home: cursor = 0; return false;
        case scan::end: cursor = 24; return false;
        case scan::backspace:
            if (cursor > 0) {
                --cursor;
                // Closes the gap by moving the tail one column left, then clears the last column
                // so that its character is not doubled.
                for (unsigned p = cursor; p < 24; ++p) name[p] = name[p + 1];
                name[24] = name[25] = 0;
            }
            return commit(editor, index, r);
        case scan::del:
            for (unsigned p = cursor; p < 24; ++p) name[p] = name[p + 1];
            name[24] = name[25] = 0;
            return commit(editor, index, r);
        default: break;
    }
    if (ch < 32 || ch > 255) return false;
    // Works from the end so that no character is overwritten before it has moved; the one in
    // column 24 drops off. Typing X at column 1 of ABC gives AXBC and leaves the cursor at 2. At
    // column 24 the last character is replaced and the cursor stays.
    for (unsigned p = 24; p > cursor; --p) name[p] = name[p - 1];
    name[cursor] = uint8_t(ch);
    cursor = std::min(cursor + 1, 24u);
    name[25] = 0;
    return commit(editor, index, r);
}

// Each branch changes the copy r and leaves through finish(), which commits once and scrolls the
// cursor into view. False means the key was not used here.
bool InstrumentEditor::note_key(PatternEditor& editor, unsigned index, InstrumentState& state, unsigned scan_code,
                                unsigned ch, bool ctrl, bool alt, bool shift) {
    Record r = *header(editor, index);
    const unsigned e = std::min(state.key_row, table_entries - 1);
    // Entry n is a pair: the note at 2 * n and the one-based sample number, or 0 for none, at 2 *
    // n + 1.
    uint8_t* table = r.data() + 64;
    auto next_row = [&] { state.key_row = std::min(e + 1, table_entries - 1); };
    // Returns true even when nothing changed, since the key has been used up; commit() ignores an
    // equal record.
    auto finish = [&] {
        commit(editor, index, r);
        reveal(state);
        return true;
    };
    if (alt) {
        if (ctrl || shift) return false;
        switch (scan_code) {
            case scan::key_a: {
                for (unsigned n = 0; n < table_entries; ++n) {
                    // Each key plays its own note again, all with the current sample.
                    table[2 * n] = uint8_t(n);
                    table[2 * n + 1] = uint8_t(state.key_sample);
                }
                const VlSong* song = editor.song.get();
                // Sample numbers start at 1, so 0 and numbers past the list copy no name.
                // Otherwise the sample's 26 name bytes replace the instrument's name.
                if (state.key_sample != 0 && song && song->samples.size() >= state.key_sample) {
                    const SampleHeader& h = song->samples[state.key_sample - 1].header;
                    std::copy(h.begin() + 20, h.begin() + 46, r.begin() + 32);
                }
                return finish();
            }
            case scan::up:
            case scan::down:
                // Transposes the whole table by a semitone. Notes stop at 0 and 119, so up and
                // then down does not always restore it: 119 stays 119 and then becomes 118.
                for (unsigned n = 0; n < table_entries; ++n) {
                    uint8_t& note = table[2 * n];
                    if (scan_code == scan::up)
                        note = uint8_t(std::min(note + 1, 119));
                    else if (note > 0)
                        --note;
                }
                return finish();
            case scan::key_n:
                // Continues the row above one semitone higher with the same sample: 60 with sample
                // 3 above gives 61 with sample 3 here. Nothing happens on the first row or after
                // note 119.
                if (e > 0 && table[2 * (e - 1)] <= 118) {
                    table[2 * e] = uint8_t(table[2 * (e - 1)] + 1);
                    table[2 * e + 1] = table[2 * (e - 1) + 1];
                    next_row();
                }
                return finish();
            case scan::key_p:
                // The mirror image, built from the row below and moving upwards; a note of 0 below
                // has nothing under it.
                if (e <= 118 && table[2 * (e + 1)] != 0) {
                    table[2 * e] = uint8_t(table[2 * (e + 1)] - 1);
                    table[2 * e + 1] = table[2 * (e + 1) + 1];
                    if (e > 0) state.key_row = e - 1;
                }
                return finish();
            case scan::insert:
                // Shifts the entire table, not just the rows from the cursor on. The ranges
                // overlap, so the copy must run backward; the last entry is lost.
                std::copy_backward(table, table + 2 * 119, table + 2 * 120);
                table[0] = table[1] = 0;
                return finish();
            case scan::del:
                std::copy(table + 2, table + 2 * 120, table);
                table[2 * 119] = table[2 * 119 + 1] = 0;
                return finish();
            default: return false;
        }
    }
    if (ctrl) return false;
    if (scan_code == scan::tab) {
        state.focus = shift ? 4 : 16;
        return true;
    }
    if (!shift) {
        bool moved = true;
        switch (scan_code) {
            case scan::up:
                // Up on the first row leaves the table for the first tab button.
                if (state.key_row == 0)
                    state.focus = 5;
                else
                    state.key_row = e - 1;
                break;
            case scan::down: next_row(); break;
            // A page is 12 rows, one octave.
            case scan::page_up: state.key_row = e >= 12 ? e - 12 : 0; break;
            case scan::page_down: state.key_row = std::min(e + 12, table_entries - 1); break;
            case scan::home: state.key_row = 0; break;
            case scan::end: state.key_row = table_entries - 1; break;
            case scan::left: state.key_column = state.key_column > 0 ? state.key_column - 1 : 0; break;
            case scan::right: state.key_column = std::min(state.key_column + 1, 3u); break;
            default: moved = false; break;
        }
        if (moved) return finish();
    }
    // Tested after the block for unshifted keys, because these characters may be typed with Shift.
    if (ch == '>' || ch == '\'') {
        state.key_sample = std::min(state.key_sample + 1, 99u);
        return finish();
    }
    if (ch == '<' || ch == ';') {
        state.key_sample = state.key_sample > 0 ? state.key_sample - 1 : 0;
        return finish();
    }
    if (scan_code == scan::enter && !shift) {
        state.key_sample = table[2 * e + 1];
        return finish();
    }
    // The columns are note, octave, sample tens and sample ones, from 0 to 3.
    const unsigned column = std::min(state.key_column, 3u);
    if (column >= 2) {
        uint8_t& sample = table[2 * e + 1];
        if (ch == ' ' || ch == '.') {
            sample = ch == ' ' ? uint8_t(state.key_sample) : 0;
            next_row();
        } else if (ch >= '0' && ch <= '9') {
            const unsigned d = ch - '0';
            // Replaces one decimal digit and keeps the other: with sample 47, typing 3 in the tens
            // gives 7 + 30 = 37, and typing 5 in the ones gives 40 + 5 = 45. The cursor then swaps
            // between the digits and goes down a row after the ones.
            sample = uint8_t(column == 2 ? sample % 10 + 10 * d : sample / 10 * 10 + d);
            state.key_sample = sample;
            state.key_column = column == 2 ? 3 : 2;
            if (column == 3) next_row();
        } else {
            return false;
        }
        return finish();
    }
    if (column == 1) {
        if (ch < '0' || ch > '9') return false;
        // Keeps the semitone and replaces the octave: note 61 with 4 typed is 1 + 48 = 49. The
        // digit 9 gives at most 108 + 11 = 119, so the note stays in range.
        table[2 * e] = uint8_t(table[2 * e] % 12 + 12 * (ch - '0'));
        next_row();
        return finish();
    }
    if (shift || scan_code == scan::space || scan_code == 0) return false;
    const auto it = std::find(note_keys.begin(), note_keys.end(), uint8_t(scan_code));
    if (it == note_keys.end()) return false;
    // The position in note_keys is the semitone, so with octave 5 scan code 44 at position 0 gives
    // 60 and scan code 16 at position 12 gives 72.
    const unsigned note = editor.octave * 12 + unsigned(it - note_keys.begin());
    // A note above the range is refused rather than clamped, so a high key never enters a wrong
    // note.
    if (note > 119) return false;
    table[2 * e] = uint8_t(note);
    table[2 * e + 1] = uint8_t(state.key_sample);
    PatternEditor::Preview preview;
    preview.channel = 0;
    // The cell names the instrument by its one-based number and does not carry the record;
    // finish() commits the new entry before this method returns.
    preview.cell = {uint8_t(note), uint8_t(index + 1), 255, 0, 0};
    preview.flag_a = preview.flag_b = true;
    editor.previews.push_back(preview);
    next_row();
    return finish();
}

bool InstrumentEditor::key(PatternEditor& editor, unsigned& index, unsigned& sub_page, InstrumentState& state,
                           unsigned scan_code, unsigned ch, bool ctrl, bool alt, bool shift) {
    // Builds the packet form that key_packet() reads: the scan code in the low byte, 0x100 for a
    // pressed key and one bit for each modifier.
    const unsigned packet = scan_code | 0x100 | (shift ? 0x200 : 0) | (ctrl ? 0x800 : 0) | (alt ? 0x2000 : 0);
    // Shift+Tab that arrives without a character gets the code 0x0F00, which key_packet() takes as
    // a back tab.
    const unsigned typed = shift && (scan_code & 0xFF) == scan::tab && ch == 0 ? 0x0F00 : ch;
    return key_packet(editor, index, sub_page, state, packet, typed);
}

// The order of the tests matters: an open number entry takes everything, then come the areas
// without a table row, and only then the controls found through the table.
bool InstrumentEditor::key_packet(PatternEditor& editor, unsigned& index, unsigned& sub_page, InstrumentState& state,
                                  unsigned packet, unsigned ch) {
    if (!(packet & 0x100) && ch == 0) return false;
    const unsigned sc = packet & 0xFF;
    // Each mask covers two bits, so either one counts as the modifier; key() sets only the lower.
    const bool shift = packet & 0x600, ctrl = packet & 0x1800, alt = packet & 0x6000;
    const bool any = shift || ctrl || alt;
    const bool back_tab = ch == 0x0F00 || (sc == scan::tab && shift);
    const bool printable = ch >= 32 && ch <= 255;

    if (state.entry_open) {
        const InstrumentControl* c = control(sub_page, state.focus);
        if (sc == scan::esc) {
            state.entry_open = false;
        } else if (sc == scan::enter) {
            const std::string& t = state.entry_text;
            // The length and digit tests come first so that std::stoi cannot throw. A number
            // outside the control's range is dropped, not clamped: 200 on a 0 to 128 bar leaves
            // the old value.
            if (c && !t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char d) { return d >= '0' && d <= '9'; })) {
                const int v = std::stoi(t);
                if (v >= c->min && v <= c->max) set(editor, index, *c, v);
            }
            state.entry_open = false;
        } else if (sc == scan::backspace) {
            if (ctrl)
                state.entry_text.clear();
            else if (!state.entry_text.empty())
                state.entry_text.pop_back();
        } else if (printable && !ctrl && !alt && state.entry_text.size() < 3) {
            state.entry_text += char(ch);
        }
        return true;
    }

    if (sub_page >= 1 && sub_page <= 3 && state.focus == 10) {
        // The envelope editor works on a copy, and commit() stores it only if it differs, whatever
        // the method returns.
        Record r = *header(editor, index);
        const bool used = EnvelopeEditor::key(r, sub_page, state.envelope, state.focus, sc, ch, ctrl, alt, shift);
        commit(editor, index, r);
        return used;
    }
    // This field has no table row, so its links to 27, 29 and 4 are written out here. Its note is
    // byte 23, held within 0 to 119.
    if (sub_page == 2 && state.focus == 28) {
        if (sc == scan::tab) {
            state.focus = 4;
            return true;
        }
        Record r = *header(editor, index);
        const bool raise = ch == '+' || (!any && sc == scan::right);
        const bool lower = ch == '-' || (!any && sc == scan::left);
        if (!any && sc == scan::up) {
            state.focus = 27;
            return true;
        }
        if (!any && sc == scan::down) {
            state.focus = 29;
            return true;
        }
        if (!raise && !lower) return false;
        r[23] = raise ? uint8_t(std::min(r[23] + 1, 119)) : uint8_t(r[23] > 0 ? r[23] - 1 : 0);
        commit(editor, index, r);
        return true;
    }
    if (sub_page == 0 && state.focus == 10) return note_key(editor, index, state, sc, ch, ctrl, alt, shift);

    // Focus 4 is the instrument list, which is the same on all sub-pages.
    if (state.focus == 4) {
        if (alt) {
            Record r = *header(editor, index);
            if (sc == scan::key_c) {
                // Clears the file name and the instrument name but keeps all other settings; the
                // other shortcut replaces the whole record with the default.
                std::fill(r.begin() + 4, r.begin() + 16, 0);
                std::fill(r.begin() + 32, r.begin() + 58, 0);
            } else if (sc == scan::key_w) {
                r = default_record();
            } else {
                return false;
            }
            commit(editor, index, r);
            return true;
        }
        if (back_tab) {
            state.focus = 8;
            return true;
        }
        if (!shift) {
            int step = 0;
            if (!ctrl && sc == scan::up) step = -1;
            if (!ctrl && sc == scan::down) step = 1;
            // With Ctrl the step of 99 is larger than the list, so the clamp below takes it to the
            // first or last slot.
            if (sc == scan::page_up) step = ctrl ? -99 : -16;
            if (sc == scan::page_down) step = ctrl ? 99 : 16;
            // List movement and Tab come before name editing, so they work while a name is being
            // edited and are not passed to text().
            if (step != 0) {
                select_instrument(editor, index, state, unsigned(std::clamp(int(index) + step, 0, int(instrument_limit) - 1)));
                return true;
            }
            if (sc == scan::tab) {
                state.focus = 5;
                return true;
            }
        }
        if (ctrl) return false;
        if (state.name_editing) {
            if (sc == scan::esc || sc == scan::enter)
                state.name_editing = false;
            else
                text(editor, index, false, state.text_cursor, sc, ch);
            return true;
        }
        if (ch == ' ') {
            state.name_editing = true;
            state.text_cursor = 0;
            return true;
        }
        if (sc == scan::right) {
            state.focus = 5;
            return true;
        }
        if (sc == scan::home || sc == scan::end) {
            state.text_cursor = sc == scan::home ? 0 : 24;
            return true;
        }
        return false;
    }

    const InstrumentControl* c = control(sub_page, state.focus);
    if (!c) return false;
    // Follows a link and returns false for a missing neighbour, so the key counts as unused or
    // falls through to the control's own handling.
    auto go = [&](int32_t link) {
        if (link < 0) return false;
        state.focus = unsigned(link);
        state.entry_open = false;
        return true;
    };
    if (c->kind == 2) {
        if (sc == scan::enter) {
            // The focus stays valid after the switch because the tabs have the same ids on each
            // page.
            if (c->offset == tab_offset)
                sub_page = unsigned(c->mask);
            else
                set(editor, index, *c, c->mask);
            return true;
        }
        if (back_tab) return go(c->left);
        if (any) return false;
        switch (sc) {
            case scan::up: return go(c->up);
            case scan::down: return go(c->down);
            case scan::left: return go(c->left);
            case scan::right: return go(c->right);
            case scan::tab: return go(c->right);
            default: return false;
        }
    }
    // -2 stands for a key that does not navigate, as distinct from -1 for a link that leads
    // nowhere.
    int32_t link = -2;
    if (back_tab) {
        link = c->right;
    } else if (!any) {
        if (sc == scan::up) link = c->up;
        if (sc == scan::down) link = c->down;
        // Outside buttons, Tab follows the left link and Shift+Tab the right one, because Left and
        // Right edit most of these controls. Toggles do not use the arrows for editing, so there
        // Right acts like Tab and Left like Shift+Tab. Swapping the two table columns would
        // reverse the order.
        if (sc == scan::tab) link = c->left;
        if (c->kind == 17 && sc == scan::right) link = c->left;
        if (c->kind == 17 && sc == scan::left) link = c->right;
    }
    if (link != -2 && go(link)) return true;

    if (c->kind == 16) {
        if (ch == 127) {
            text(editor, index, true, state.text_cursor, 0, 127);
            return true;
        }
        if (alt || ctrl) return false;
        // 0x10E is Backspace without modifiers. It is passed on as a scan code, while printable
        // characters go through ch with scan code 0.
        if (packet == 0x10E || printable)
            return text(editor, index, true, state.text_cursor, packet == 0x10E ? scan::backspace : 0, ch);
        return false;
    }
    if (alt) return false;
    // Ctrl has a meaning here only as the faster step on a bar.
    if (ctrl && !(is_bar(*c) && (sc == scan::left || sc == scan::right))) return false;
    const int v = value(*header(editor, index), *c);
    if (c->kind == 13) {
        unsigned& digit = state.envelope.digit;
        if (sc == scan::left || sc == scan::backspace) {
            // The digit cursor runs from 0 for hundreds to 2 for ones; a larger stored value is
            // cut to 3 first, so one step brings it back in range.
            digit = digit > 0 ? std::min(digit, 3u) - 1 : 0;
        } else if (sc == scan::right) {
            digit = std::min(digit + 1, 2u);
        } else if (ch == '+' || ch == '-') {
            set(editor, index, *c, ch == '+' ? v + 1 : std::max(v - 1, 0));
        } else if (ch >= '0' && ch <= '9') {
            // Swaps a single digit by adding the difference: 14 with 2 typed in the tens is 14 +
            // 10 * (2 - 1) = 24. set() then limits it to the existing nodes, so with 10 nodes the
            // result is 9.
            const int m = digit == 0 ? 100 : digit == 1 ? 10 : 1;
            set(editor, index, *c, v + m * (int(ch - '0') - (v / m) % 10));
            digit = std::min(digit + 1, 2u);
        } else {
            return false;
        }
        return true;
    }
    if (c->kind == 17) {
        if (ch != ' ') return false;
        set(editor, index, *c, !v);
        return true;
    }
    if (is_bar(*c)) {
        // Shift wins when both modifiers are held. set() clamps the result, so a step near the end
        // stops at the limit.
        const int step = shift ? 4 : ctrl ? 2 : 1;
        if (sc == scan::left || sc == scan::right) {
            set(editor, index, *c, sc == scan::left ? v - step : v + step);
            return true;
        }
        if (sc == scan::home || sc == scan::end) {
            set(editor, index, *c, sc == scan::home ? c->min : c->max);
            return true;
        }
        // The typed digit becomes the first character of the entry, and from the next key on the
        // block at the top of this method takes all input.
        if (ch >= '0' && ch <= '9') {
            state.entry_text = std::string(1, char(ch));
            state.entry_open = true;
            return true;
        }
        if (ch == ' ' && (c->offset == 58 || c->offset == 59)) {
            Record r = *header(editor, index);
            // Flips the on flag and keeps the value below it: 0x85 becomes 0x05 and 0x85 again.
            r[std::size_t(c->offset)] ^= 0x80;
            commit(editor, index, r);
            return true;
        }
    }
    return false;
}

void InstrumentEditor::click(PatternEditor& editor, unsigned& index, unsigned& sub_page, InstrumentState& state,
                             int col, int row) {
    if (state.entry_open) return;
    // Brings the scroll position into range first, since the row clicked is turned into a slot
    // from list_top.
    reveal_instrument(state, index);
    // The area is 25 columns by 35 rows, matching the name's columns and the window in
    // reveal_instrument(). Row 20 with the top at 10 selects slot 17.
    if (col >= 5 && col <= 29 && row >= 13 && row <= 47) {
        state.text_cursor = unsigned(col - 5);
        state.focus = 4;
        select_instrument(editor, index, state, std::min(state.list_top + unsigned(row - 13), instrument_limit - 1));
        return;
    }
    if (sub_page == 0 && col >= 32 && col <= 41 && row >= 16 && row <= 47) {
        state.focus = 10;
        state.key_row = std::min(state.key_top + unsigned(row - 16), table_entries - 1);
        // Columns 32 to 37 select the note, 38 and 39 the octave, 40 the sample tens and 41 the
        // sample ones.
        state.key_column = col == 41 ? 3 : col == 40 ? 2 : col >= 38 ? 1 : 0;
        reveal(state);
        return;
    }
    if (sub_page == 2 && col >= 54 && col <= 56 && row == 45) {
        state.focus = 28;
        return;
    }
    for (const InstrumentControl& c : instrument_controls) {
        if (c.page != int32_t(sub_page) || col < c.x1 || col > c.x2 || row < c.y1 || row > c.y2) continue;
        state.entry_open = false;
        // Must be set before the switch, because the button case sends a key that acts on the
        // focused control.
        state.focus = unsigned(c.id);
        const int v = value(*header(editor, index), c);
        switch (c.kind) {
            // Sends an unmodified Enter, so clicking a button and pressing Enter on it take the
            // same path.
            case 2: key_packet(editor, index, sub_page, state, 0x11C, 13); break;
            // One cell is 8 pixels and so 8 units, which agrees with thumb_mouse(): six cells from
            // the left of a bar that starts at 0 give 48.
            case 9: set(editor, index, c, c.min + (col - c.x1) * 8); break;
            // Only as fine as a cell and rounded toward zero: on the 0 to 256 bar, 16 cells wide,
            // the fourth cell after the first gives 256 * 4 / 16 = 64. The max avoids a zero
            // divisor.
            case 14: set(editor, index, c, c.min + (c.max - c.min) * (col - c.x1) / std::max(c.x2 - c.x1, 1)); break;
            case 13: set(editor, index, c, std::max(v - 1, 0)); break;
            case 16: state.text_cursor = unsigned(col - c.x1); break;
            case 17: set(editor, index, c, !v); break;
            default: break;
        }
        return;
    }
}

}  // namespace vl
