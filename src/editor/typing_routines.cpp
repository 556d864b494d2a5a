// The emulated editor routines of typing: cell entry by cursor column and the
// cursor advance after an entry, cursor movement and the entry settings,
// playback requests, pattern switching, reverting and undo restore, the play
// mark, channel muting and the editor's toggles. Each runs with CS = DS =
// 0x2000, reads its arguments from the registers and the data segment, and
// returns AX = 1 when it took the key. Other routines and the host services
// are reached through far calls, as the module's own code reaches them.
#include <algorithm>
#include <array>
#include <string>

#include "core/error.hpp"
#include "editor/editor_data.hpp"
#include "editor/editor_routines.hpp"
#include "editor/pattern_editor.hpp"
#include "editor/routine_support.hpp"

namespace vl::pe {
namespace {

// Offsets of the names this file calls, looked up once.
struct Offsets {
    uint16_t play_note = symbol("Music_PlayNote");
    uint16_t key_down = symbol("K_IsKeyDown");
    uint16_t partial = symbol("networkpartialpattern");
    uint16_t goto_next = symbol("pe_gotonextinput");
    uint16_t goto_next4 = symbol("pe_gotonextinput4");
    uint16_t last_channel = symbol("Music_GetLastChannel");
    uint16_t clear_tables = symbol("I_ClearTables");
    uint16_t song_segment = symbol("Music_GetSongSegment");
    uint16_t play_part = symbol("Music_PlayPartSong");
    uint16_t play_pattern = symbol("Music_PlayPattern");
    uint16_t get_pattern = symbol("Music_GetPattern");
    uint16_t decode = symbol("DecodePattern");
    uint16_t new_pattern = symbol("NewPattern");
    uint16_t add_undo = symbol("PE_AddToUndoBuffer");
    uint16_t f2 = symbol("Glbl_F2");
    uint16_t solo = symbol("Music_SoloChannel");
    uint16_t toggle = symbol("Music_ToggleChannel");
    uint16_t unmute = symbol("Music_UnmuteAll");
    uint16_t scroll_lock = symbol("K_SetScrollLock");
    uint16_t play_mode = symbol("Music_GetPlayMode");
    uint16_t next_order = symbol("music_nextorder");
    uint16_t last_order = symbol("music_lastorder");
    uint16_t map_ems = symbol("E_MapAvailableEMSMemory");
    uint16_t page_frame = symbol("E_GetEMSPageFrame");
};

// Built on the first call and not at program start, so the name lookups run when a routine first
// needs them.
const Offsets& off() {
    static const Offsets o;
    return o;
}

// Adds helpers but no data of its own. It must stay an aggregate, since run_routine builds it from
// the core in braces.
struct Ctx : RoutineCore {
    // A byte of the cell at ES:DI.
    uint8_t at(unsigned i) {
        c.tick();
        return static_cast<uint8_t>(c.read(8, c.es, static_cast<uint16_t>(c.di + i)));
    }
    // The offset wraps within 16 bits as DI does, and only the low byte of the value is stored.
    // ES:DI has to point at the cell before a column routine runs.
    void put(unsigned i, uint32_t v) {
        c.tick();
        c.write(8, c.es, static_cast<uint16_t>(c.di + i), v & 0xFF);
    }
    // The cell of the current buffer at row r, channel ch.
    uint8_t buffer8(uint32_t r, uint32_t ch, unsigned i) {
        // Goes through the buffer segment variable instead of ES:DI, so it can reach another cell
        // without disturbing the registers.
        c.tick();
        return static_cast<uint8_t>(c.read(8, v16(ds::buffer_segment), r * kRowBytes + ch * 5 + i));
    }
    // The order list starts at byte 256 of the song segment. The index wraps at 256 entries, and
    // the call leaves the segment in AX, so a caller's AX is lost.
    uint8_t order(uint32_t i) {
        call(off().song_segment);
        c.tick();
        return static_cast<uint8_t>(c.read(8, c.ax, 256 + (i & 0xFF)));
    }
    uint16_t column() { return v16(ds::cursor_column); }
    uint16_t skip() { return v16(ds::skip_value); }
};


// Plays the five bytes at segment:offset on a channel.
void play(Ctx& x, uint16_t segment, uint16_t offset, uint16_t channel, uint8_t flags) {
    Core& c = x.c;
    // The registers that carry the arguments are put back, because the column routines still need
    // the key in DL after a note has been played.
    const uint16_t ds_ = c.ds, si = c.si, ax = c.ax, dx = c.dx;
    c.ds = segment;
    c.si = offset;
    c.ax = channel;
    c.dh = flags;
    x.call(off().play_note);
    c.ds = ds_, c.si = si, c.ax = ax, c.dx = dx;
}

// The low byte of CX is the number of cells changed and the high byte is 1, so 257 announces a
// single cell.
void partial(Ctx& x, uint16_t cx) {
    const uint16_t kept = x.c.cx;
    x.c.cx = cx;
    x.call(off().partial);
    x.c.cx = kept;
}

// The column routines continue, without a return address, at the routine
// whose offset BX holds.
void jump_bx(Ctx& x) {
    const uint16_t target = x.c.bx;
    // The table of routines covers this range alone; any other offset in BX has no body to run.
    if (target < module::kEntryBase || target >= module::kEntryBase + kRoutineCount)
        throw CoreError("Invalid editor indirect jump");
    pattern_execute(x.c, target - module::kEntryBase);
}
// Passes control on as a jump would, so the caller must return straight after it. The target goes
// through BX and costs one instruction.
void continue_at(Ctx& x, uint16_t target) {
    x.c.tick();
    x.c.bx = target;
    jump_bx(x);
}

// ---------------------------------------------------------------------------
// The cursor advance after an entry

void down(Ctx& x) {
    x.c.ds = D;
    // A step of 0 still moves one row. A target beyond the last row leaves the cursor where it is:
    // from row 60 of a pattern ending at 63, a step of 4 does nothing.
    const uint32_t step = x.skip() == 0 ? 1 : x.skip();
    const uint32_t r = x.row() + step;
    if (r <= x.last()) x.s16(ds::cursor_row, r);
    x.done();
}

// Moves on by the cursor step. If the target row lies past the end, neither row nor channel
// changes. A step of 0 advances by channel instead, and in the note column the channels flagged
// for multichannel entry form a ring of their own.
void goto_next4(Ctx& x) {
    const uint16_t skip = x.skip();
    const uint16_t last = x.last();
    uint32_t r = uint32_t{x.row()} + skip;
    if (r <= last) {
        x.s16(ds::cursor_row, r);
        uint16_t ch = x.channel();
        if (x.column() != 0 || x.v8(static_cast<uint16_t>(ds::multichannel + ch)) == 0) {
            // Without a row step the entry moves right, and from channel 63 it continues at
            // channel 0 of the next row, if there is one.
            if (skip == 0) {
                if (ch < 63) {
                    x.s16(ds::cursor_channel, ch + 1u);
                } else if (r < last) {
                    x.s16(ds::cursor_channel, 0);
                    x.s16(ds::cursor_row, r + 1);
                }
            }
        } else {
            unsigned found = ch;
            bool wrapped = false;
            // Looks for the next flagged channel to the right, going round after 63. With channels
            // 2 and 5 flagged, 5 leads to 2 with wrapped set. The 64th try is the channel itself,
            // so a lone flagged channel finds itself.
            for (unsigned i = 1; i <= 64; ++i) {
                const unsigned k = (ch + i) & 63;
                if (ch + i > 63) wrapped = true;
                if (x.v8(static_cast<uint16_t>(ds::multichannel + k)) != 0) {
                    found = k;
                    break;
                }
            }
            x.s16(ds::cursor_channel, found);
            // A full turn round the ring means that the row is complete. The step is 0 here, so
            // down moves one row.
            if (skip == 0 && wrapped) {
                x.changed();
                down(x);
            }
        }
    }
    x.changed();
    x.done();
}

// Two-digit fields are typed left to right: the first digit moves to the second column, and the
// second digit returns to the first column before the cursor advances.
void goto_next(Ctx& x) {
    const uint16_t col = x.column();
    const auto stay = [&](uint32_t to) {
        x.s16(ds::cursor_column, to);
        x.changed();
        x.done();
    };
    switch (col) {
    case 0:
    case 1: goto_next4(x); return;
    case 2: stay(3); return;
    case 3: x.s16(ds::cursor_column, 2); goto_next4(x); return;
    case 4: stay(5); return;
    case 5: x.s16(ds::cursor_column, 4); goto_next4(x); return;
    case 6:
        // With effect_cursor at 0 a command advances at once; otherwise the cursor goes on to the
        // parameter.
        if (x.v8(ds::effect_cursor) == 0) goto_next4(x);
        else stay(7);
        return;
    case 7: stay(8); return;
    default:
        // Returns to where the next entry starts: column 7 when commands and parameters are typed
        // apart, column 6 when they are typed together.
        x.s16(ds::cursor_column, x.v8(ds::effect_cursor) == 0 ? 7 : 6);
        goto_next4(x);
        return;
    }
}

// After an entry in the note column: with Shift held the next note of a
// chord goes to the next channel of the same row.
void advance(Ctx& x) {
    if (x.v8(ds::shift_state) == 0) {
        goto_next(x);
        return;
    }
    // A step of 0 makes goto_next move by channel. The real step is put back afterwards, and
    // shift_moved tells release_shift to return to the anchor and take that step.
    const uint16_t skip = x.skip();
    x.s16(ds::skip_value, 0);
    x.s8(ds::shift_moved, 1);
    goto_next(x);
    x.s16(ds::skip_value, skip);
    x.done();
}

// ---------------------------------------------------------------------------
// Cell entry

void enter_note(Ctx& x, uint8_t note) {
    // The cell is filled before it is played, because play reads it from the buffer, and advance
    // comes last because it moves the channel the others use. Fields outside the edit mask keep
    // what the cell had.
    x.s8(ds::last_note, note);
    x.put(0, note);
    const uint8_t mask = x.v8(ds::edit_mask);
    if (mask & 1) x.put(1, x.v8(ds::current_instrument));
    if (mask & 2) x.put(2, x.v8(ds::last_volume));
    if (mask & 4) {
        x.put(3, x.v8(ds::last_effect));
        x.put(4, x.v8(ds::last_parameter));
    }
    play(x, x.c.es, x.c.di, x.channel(), 32);
    partial(x, 257);
    advance(x);
}

// The clipboard block's width and height, when there is one.
struct Block {
    uint16_t segment = 0, width = 0, height = 0;
};
// The block starts with a word each for width and height, and its cells begin at byte 4. A segment
// of 0 means an empty clipboard and leaves all sizes at 0.
Block clipboard(Ctx& x) {
    Block b;
    b.segment = x.v16(ds::clipboard);
    if (b.segment != 0) {
        b.width = static_cast<uint16_t>(x.c.read(16, b.segment, 0));
        b.height = static_cast<uint16_t>(x.c.read(16, b.segment, 2));
    }
    return b;
}

void template_note(Ctx& x, uint8_t note) {
    const Block b = clipboard(x);
    if (b.segment == 0) {
        x.dialog(dialog::no_block_data, 2);
        x.done();
        return;
    }
    // Byte 4 is the note of the block's first cell, from which the transposition is measured, so
    // it must be a real pitch.
    if (x.c.read(8, b.segment, 4) > 119) {
        x.dialog(dialog::template_error, 2);
        x.done();
        return;
    }
    static const char* const routines[] = {"pe_templateoverwrite", "pe_templatemixpattern",
                                           "pe_templatemixclipboard", "pe_templatenotesonly"};
    const uint8_t mode = x.v8(ds::template_mode);
    x.changed();
    // The stamping routine uses DI for its own walk, so the cell address is kept across the call.
    const uint16_t es = x.c.es, di = x.c.di;
    x.c.al = note;
    // Modes 1 to 4 select entries 0 to 3, and the mask keeps any other value inside the array. The
    // note to stamp travels in AL.
    x.call(symbol(routines[(mode - 1) & 3]));
    x.c.es = es, x.c.di = di;
    partial(x, 257);
    const uint16_t ch = x.channel(), r = x.row();
    // A block one row high sounds as a chord: each stamped channel is played, stopping at channel
    // 63.
    if (b.height == 1) {
        const uint16_t buffer = x.v16(ds::buffer_segment);
        for (uint32_t k = ch; k < std::min<uint32_t>(ch + b.width, 64); ++k)
            play(x, buffer, static_cast<uint16_t>(r * kRowBytes + 5 * k), static_cast<uint16_t>(k), 32);
    }
    if (x.skip() != 0) return goto_next(x);
    // Without a cursor step the next stamp goes directly below this one. From row 60 a block of 8
    // rows in a pattern ending at 63 leaves the cursor on 63.
    x.s16(ds::cursor_row, std::min<uint32_t>(uint32_t{r} + b.height, x.last()));
    x.done();
}

void note_column(Ctx& x) {
    Core& c = x.c;
    if (c.cl == 0) return x.done(0);
    // Drops the two Shift bits, so a note key matches the table with or without Shift; Shift is
    // dealt with later, in advance.
    const uint16_t packet = c.cx & 0xF9FF;
    // Entries are four bytes, the key packet and then the note within the octave, and the word
    // 0xFFFF ends the table.
    for (uint16_t at = ds::note_keys;; at = static_cast<uint16_t>(at + 4)) {
        const uint16_t key = x.v16(at);
        if (key == 0xFFFF) break;
        if (key != packet) continue;
        // Base octave 5 and table note 2 give 62.
        const uint32_t note = uint32_t{x.v16(ds::base_octave)} * 12 + x.v16(static_cast<uint16_t>(at + 2));
        const uint16_t bx = c.bx;
        c.bx = 58;
        x.call(off().key_down);
        c.bx = bx;
        // With ZF clear the note is just previewed with the current instrument: the cell and the
        // cursor stay as they are, and AX is 0.
        if (!c.is_set(Cpu::ZF)) {
            if (note <= 119) {
                // Note in the low byte and instrument in the high byte: note 60 with instrument 3
                // is stored as 0x033C, read back as the first two bytes of a cell.
                x.s16(ds::preview_cell, note + 256u * x.v8(ds::current_instrument));
                play(x, D, ds::preview_cell, x.channel(), 32);
            }
            return x.done(0);
        }
        // The key counts as taken even though the pitch is out of range, so nothing else tries to
        // interpret it.
        if (note > 119) return x.done();
        if (x.v8(ds::template_mode) != 0) return template_note(x, static_cast<uint8_t>(note));
        return enter_note(x, static_cast<uint8_t>(note));
    }
    const uint8_t ch = c.dl;
    uint32_t value = 0;
    switch (ch) {
    case '.': value = 253; break;
    case '1':
    case '!': value = 254; break;
    case '`':
    case '~': value = 255; break;
    // Space repeats the last entry with the usual mask, instrument and cursor advance.
    case ' ': return enter_note(x, x.v8(ds::last_note));
    case '4':
    case '$':
        // Plays the cell as it stands and moves on without writing to it.
        play(x, c.es, c.di, x.channel(), 32);
        return advance(x);
    case '8': {
        const uint16_t buffer = x.v16(ds::buffer_segment);
        const uint32_t r = x.row();
        // Plays the cursor's whole row, channel by channel, and then steps down.
        for (uint16_t k = 0; k < 64; ++k) play(x, buffer, static_cast<uint16_t>(r * kRowBytes + 5 * k), k, 0);
        return down(x);
    }
    default: return x.done(0);
    }
    // In template mode a block one row high widens the entry, so that clearing covers the same
    // channels as a stamp would.
    uint32_t count = 1;
    if (x.v8(ds::template_mode) != 0) {
        const Block b = clipboard(x);
        if (b.segment != 0 && b.height == 1) count = b.width;
    }
    // A template wider than the channels left stops at channel 63.
    count = std::min<uint32_t>(count, 64 - std::min<uint32_t>(x.channel(), 63));
    const uint8_t mask = x.v8(ds::edit_mask);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned b = 5 * i;
        x.put(b, value);
        // The mask selects which fields are emptied here. An empty volume is 255, because 0 is a
        // volume of its own; the other fields are empty at 0.
        if (mask & 1) x.put(b + 1, 0);
        if (mask & 2) x.put(b + 2, 255);
        if (mask & 4) {
            x.put(b + 3, 0);
            x.put(b + 4, 0);
        }
    }
    x.s8(ds::last_note, value);
    partial(x, static_cast<uint16_t>(0x100 | (count & 0xFF)));
    advance(x);
}

bool digit(uint8_t ch) { return ch >= '0' && ch <= '9'; }

void octave_column(Ctx& x) {
    if (x.c.cl == 0 || !digit(x.c.dl)) return x.done(0);
    const uint8_t note = x.at(0);
    // Keeps the note within its octave and replaces the octave: note 61 with key 4 becomes 49.
    // Special values such as 253 are left alone.
    if (note <= 120) x.put(0, note % 12 + 12 * (x.c.dl - '0'));
    partial(x, 257);
    goto_next(x);
}

void instrument_column(Ctx& x, bool tens) {
    const uint8_t ch = x.c.dl;
    if (x.c.cl == 0) return x.done(0);
    if (ch == ' ' || ch == '.') {
        // Space and '.' fill the whole field at once, so the cursor skips the second digit and
        // advances directly. Clearing does not change the current instrument.
        x.put(1, ch == ' ' ? x.v8(ds::current_instrument) : 0);
        return continue_at(x, off().goto_next4);
    }
    if (!digit(ch)) return x.done(0);
    const unsigned d = ch - '0';
    const unsigned instrument = x.at(1);
    // The other digit is kept: on instrument 27, key 4 gives 47 in the tens column and 24 in the
    // ones column.
    const unsigned value = tens ? d * 10 + instrument % 10 : instrument / 10 * 10 + d;
    x.put(1, value);
    // The typed number also becomes the current instrument, so later notes use it.
    x.s8(ds::current_instrument, value);
    continue_at(x, off().goto_next);
}

void volume_pan(Ctx& x) {
    // The mode byte switches between 0 and 128, so it can be OR-ed straight onto a typed volume.
    const uint8_t mode = x.v8(ds::volume_pan_mode) ^ 0x80;
    x.s8(ds::volume_pan_mode, mode);
    x.info(mode == 128 ? text::panning_control : text::volume_control);
    x.done();
}

// The volume column's base value: 0 for an empty byte, else its volume,
// panning or effect amount.
unsigned volume_base(uint8_t v) {
    if (v == 255) return 0;
    // Bit 7 is removed first, so 160 gives 32. What remains from 65 up is an effect value and
    // counts from there: 87 gives 22.
    unsigned base = v & 0x7F;
    if (base >= 65) base -= 65;
    return base;
}

// Space, '.' and the grave accent of both volume columns; false for others.
bool volume_common(Ctx& x) {
    const uint8_t ch = x.c.dl;
    if (ch == '`') {
        volume_pan(x);
        return true;
    }
    if (ch == ' ' || ch == '.') {
        // Writing '.' leaves last_volume as it was, so a later space still brings back the last
        // value typed.
        x.put(2, ch == ' ' ? x.v8(ds::last_volume) : 255);
        continue_at(x, off().goto_next4);
        return true;
    }
    return false;
}

void volume_first(Ctx& x) {
    if (x.c.cl == 0) return x.done(0);
    if (volume_common(x)) return;
    const uint8_t ch = x.c.dl;
    // The ones digit survives when the tens digit or the effect letter is typed over it.
    const unsigned u = volume_base(x.at(2)) % 10;
    unsigned value;
    if (digit(ch)) {
        // Key 6 on a ones digit of 7 would make 67 and is held at 64. The limit comes before the
        // mode bit is added, so it holds for panning too.
        value = std::min(static_cast<unsigned>(ch - '0') * 10 + u, 64u) | x.v8(ds::volume_pan_mode);
    } else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'h') {
        const unsigned k = (ch | 0x20) - 'a';
        // Each letter owns ten values. 'c' with ones digit 4 gives 65 + 20 + 4 = 89, while 'g' and
        // 'h' start at 193 and 203, with bit 7 set.
        value = k <= 5 ? 65 + 10 * k + u : (k == 6 ? 193 : 203) + u;
    } else {
        return x.done(0);
    }
    x.put(2, value);
    x.s8(ds::last_volume, value);
    continue_at(x, off().goto_next);
}

void volume_second(Ctx& x) {
    if (x.c.cl == 0) return x.done(0);
    if (volume_common(x)) return;
    const uint8_t ch = x.c.dl;
    if (!digit(ch)) return x.done(0);
    const uint8_t v = x.at(2);
    unsigned value = volume_base(v) / 10 * 10 + (ch - '0');
    // A cell that is empty or holds a plain volume or panning is limited to 64 and takes the
    // present mode.
    if (v == 255 || (v & 0x7F) <= 64) {
        value = std::min(value, 64u) | x.v8(ds::volume_pan_mode);
    } else {
        // An effect keeps its letter: 89 has base 24, key 7 makes it 27, and the result is 92. Bit
        // 7 is carried over for the upper group.
        value += 65;
        if (v & 0x80) value += 128;
    }
    x.put(2, value);
    x.s8(ds::last_volume, value);
    continue_at(x, off().goto_next);
}

void command_column(Ctx& x) {
    if (x.c.cl == 0) return x.done(0);
    const uint8_t ch = x.c.dl;
    unsigned value;
    if (ch == ' ') value = x.v8(ds::last_effect);
    else if (ch == '.') value = 0;
    else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') value = (ch | 0x20) - 'a' + 1u;
    else return x.done(0);
    x.put(3, value);
    // '.' is remembered as command 0, so a following space repeats the empty command, unlike in
    // the volume column.
    x.s8(ds::last_effect, value);
    partial(x, 257);
    goto_next(x);
}

void parameter_column(Ctx& x, bool high) {
    if (x.c.cl == 0) return x.done(0);
    const uint8_t ch = x.c.dl;
    if (ch == '.' || ch == ' ') {
        const unsigned value = ch == ' ' ? x.v8(ds::last_parameter) : 0;
        x.put(4, value);
        x.s8(ds::last_parameter, value);
        return continue_at(x, off().goto_next4);
    }
    unsigned h;
    if (digit(ch)) h = ch - '0';
    else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'f') h = (ch | 0x20) - 'a' + 10u;
    else return x.done(0);
    const unsigned p = x.at(4);
    // Replaces one hex digit: on 0x3C, key 'a' gives 0xAC in the high column and 0x3A in the low
    // one.
    const unsigned value = high ? (p & 0x0F) | (h << 4) : (p & 0xF0) | h;
    x.put(4, value);
    x.s8(ds::last_parameter, value);
    continue_at(x, off().goto_next);
}

void alt0(Ctx& x) {
    x.s16(ds::skip_value, 0);
    x.c.ax = 0;
    x.info(ds::text_cursor_step);
    x.done();
}

// ---------------------------------------------------------------------------
// Cursor movement and entry settings

void up(Ctx& x) {
    const uint16_t step = x.skip() == 0 ? 1 : x.skip();
    const uint16_t r = x.row();
    // A step that would pass row 0 is refused as a whole, not shortened.
    if (r >= step) x.s16(ds::cursor_row, r - step);
    x.done();
}

// Empty means that both bytes are 0; a parameter without a command counts as content.
bool effect_empty(Ctx& x, uint32_t r, uint32_t ch) { return x.buffer8(r, ch, 3) == 0 && x.buffer8(r, ch, 4) == 0; }

void left(Ctx& x) {
    const uint16_t col = x.column();
    if (col != 0) {
        x.s16(ds::cursor_column, col - 1u);
        return x.done();
    }
    const uint16_t ch = x.channel();
    if (ch == 0) return x.done();
    x.s16(ds::cursor_channel, ch - 1u);
    // Coming from the right, the cursor skips the parameter columns of an empty effect and lands
    // on the command, provided effect_cursor is set.
    const bool six = x.v8(ds::effect_cursor) != 0 && effect_empty(x, x.row(), ch - 1u);
    x.s16(ds::cursor_column, six ? 6 : 8);
    x.done();
}

void right(Ctx& x) {
    const uint16_t next = x.column() + 1;
    const uint16_t ch = x.channel();
    // Columns 7 and 8 open when effect_cursor is 0 or the cell already has an effect; otherwise
    // column 6 leads straight to the next channel.
    if (next <= 6 || (next <= 8 && (x.v8(ds::effect_cursor) == 0 || !effect_empty(x, x.row(), ch)))) {
        x.s16(ds::cursor_column, next);
    } else if (ch < 63) {
        x.s16(ds::cursor_column, 0);
        x.s16(ds::cursor_channel, ch + 1u);
    }
    x.done();
}

void tab(Ctx& x) {
    const uint16_t ch = x.channel();
    if (ch < 63) {
        x.s16(ds::cursor_column, 0);
        x.s16(ds::cursor_channel, ch + 1u);
    }
    x.done();
}

// The first press returns to the note column, and a press there goes one channel left.
void shift_tab(Ctx& x) {
    if (x.column() != 0) x.s16(ds::cursor_column, 0);
    else if (x.channel() != 0) x.s16(ds::cursor_channel, x.channel() - 1u);
    x.done();
}

// Works in stages, one per press: first column, then first channel, then row 0.
void home(Ctx& x) {
    if (x.column() != 0) x.s16(ds::cursor_column, 0);
    else if (x.channel() != 0) x.s16(ds::cursor_channel, 0);
    else x.s16(ds::cursor_row, 0);
    x.done();
}

void end(Ctx& x) {
    // The counterpart of home: last column, then the channel that the host service names as last,
    // then the last row.
    if (x.column() != 8) {
        x.s16(ds::cursor_column, 8);
        return x.done();
    }
    x.call(off().last_channel);
    const uint16_t last = x.c.ax;
    if (x.channel() == last) x.s16(ds::cursor_row, x.last());
    else x.s16(ds::cursor_channel, last);
    x.done();
}

void alt_left(Ctx& x) {
    // Unlike tab, this and alt_right keep the cursor column.
    if (x.channel() != 0) x.s16(ds::cursor_channel, x.channel() - 1u);
    x.done();
}
void alt_right(Ctx& x) {
    if (x.channel() + 1 < 64) x.s16(ds::cursor_channel, x.channel() + 1u);
    x.done();
}
void ctrl_home(Ctx& x) {
    const uint16_t r = x.row();
    if ((r & 0xFF) != 0) x.s16(ds::cursor_row, r - 1u);
    x.done();
}
void ctrl_end(Ctx& x) {
    if (x.row() < x.last()) x.s16(ds::cursor_row, x.row() + 1u);
    x.done();
}
void ctrl_pgup(Ctx& x) {
    x.s16(ds::cursor_row, 0);
    x.done();
}
void ctrl_pgdn(Ctx& x) {
    x.s16(ds::cursor_row, x.last());
    x.done();
}

void page_down(Ctx& x) {
    // A highlight of 0 would never move the cursor, so 16 rows stand in for it.
    const unsigned step = x.v8(ds::highlight_major) == 0 ? 16 : x.v8(ds::highlight_major);
    x.s16(ds::cursor_row, std::min<unsigned>(x.row() + step, x.last()));
    x.done();
}

// Up by one bar; from the last s rows back onto the bar boundary below.
void bar_up(Ctx& x, unsigned step) {
    const unsigned s = (x.skip() & 0xFF) == 0 ? 1 : (x.skip() & 0xFF);
    const uint16_t r = x.row();
    // With last row 63, a cursor step of 1 and bars of 16, row 63 goes to 48, while row 62 goes to
    // 46. Row 0 cannot enter this branch, since no unsigned value is below 0.
    if (static_cast<uint16_t>(x.last() - s) < r) {
        // DIV and MUL of bytes: the quotient and the product of a byte.
        const unsigned q = static_cast<uint16_t>(r - 1) / step;
        if (q > 0xFF) throw CoreError("Emulated division overflow");
        x.s16(ds::cursor_row, (q * step) & 0xFFFF);
    } else {
        x.s16(ds::cursor_row, r >= step ? r - step : 0);
    }
    x.done();
}

void page_up(Ctx& x) { bar_up(x, x.v8(ds::highlight_major) == 0 ? 16 : x.v8(ds::highlight_major)); }

void centralise(Ctx& x) {
    const uint16_t r = x.row();
    // Puts the cursor 16 rows below the top of the view where there is room: row 40 gives top row
    // 24.
    const uint16_t top = r < 16 ? 0 : static_cast<uint16_t>(r - 16);
    x.s16(ds::top_row, top);
    // AX returns the top row here, which can be 0, so the two routines that use this as a step set
    // their own result afterwards.
    x.done(top);
}

void shift_page_up(Ctx& x) {
    page_up(x);
    centralise(x);
    x.done();
}
void shift_page_down(Ctx& x) {
    page_down(x);
    centralise(x);
    x.done();
}

void alt_up(Ctx& x) {
    uint16_t top = x.v16(ds::top_row);
    if (top != 0) {
        x.s16(ds::top_row, --top);
        // The view holds 32 rows, so a cursor left 32 below the new top is pulled up by one to
        // stay visible.
        if (static_cast<uint16_t>(x.row() - top) >= 32) x.s16(ds::cursor_row, x.row() - 1u);
    }
    x.done();
}

// Undoes the movement of goto_next4: back by the cursor step, or back by one channel when the step
// is 0, with the same ring of multichannel flags.
void backspace(Ctx& x) {
    const uint16_t skip = x.skip();
    // Signed, so a step past row 0 shows as negative and the key then moves nothing.
    const int r = int{x.row()} - skip;
    if (r < 0) return x.done();
    x.s16(ds::cursor_row, static_cast<uint32_t>(r));
    const uint16_t ch = x.channel();
    if (x.v8(static_cast<uint16_t>(ds::multichannel + ch)) == 0) {
        if (skip == 0) {
            if (ch != 0) x.s16(ds::cursor_channel, ch - 1u);
            else if (r != 0) {
                // From channel 0 the cursor goes back to channel 63 of the row above; at row 0 it
                // stays.
                x.s16(ds::cursor_channel, 63);
                x.s16(ds::cursor_row, static_cast<uint32_t>(r - 1));
            }
        }
        return x.done();
    }
    unsigned k = ch;
    bool wrapped = false;
    do {
        if (k == 0) {
            // There is no row above to go back into, so the search ends and the channel is kept.
            if (r == 0) return x.done();
            wrapped = true;
            k = 63;
        } else {
            --k;
        }
    } while (k != ch && x.v8(static_cast<uint16_t>(ds::multichannel + k)) == 0);
    x.s16(ds::cursor_channel, k);
    // Passing channel 0 costs a row only when the step was 0; otherwise the row has already moved.
    if (skip == 0 && wrapped && r != 0) x.s16(ds::cursor_row, static_cast<uint32_t>(r - 1));
    x.done();
}

void octave_down(Ctx& x) {
    const uint16_t o = x.v16(ds::base_octave);
    if (o != 0) x.s16(ds::base_octave, o - 1u);
    x.done();
}
void octave_up(Ctx& x) {
    const uint16_t o = x.v16(ds::base_octave);
    if (o < 9) x.s16(ds::base_octave, o + 1u);
    x.done();
}
void instrument_down(Ctx& x) {
    const uint8_t i = x.v8(ds::current_instrument);
    if (i != 0) x.s8(ds::current_instrument, i - 1u);
    x.done();
}
void instrument_up(Ctx& x) {
    const uint8_t i = x.v8(ds::current_instrument);
    if (i < 99) x.s8(ds::current_instrument, i + 1u);
    x.done();
}

void press_shift(Ctx& x) {
    // The anchor serves twice: as a corner of the block marked under Shift, and as the place
    // release_shift returns to after a chord.
    x.s16(ds::anchor_channel, x.channel());
    x.s16(ds::anchor_row, x.row());
    x.s8(ds::shift_moved, 0);
    x.done(0);
}

void release_shift(Ctx& x) {
    // With a step of 1, a chord of three notes from row 8, channel 3 ends at row 9, channel 3. If
    // no note was typed under Shift, the cursor stays where it was moved.
    if (x.v8(ds::shift_moved) != 0) {
        x.s16(ds::cursor_channel, x.v16(ds::anchor_channel));
        x.s16(ds::cursor_row, x.v16(ds::anchor_row));
        goto_next(x);
    }
    x.done(0);
}

// ---------------------------------------------------------------------------
// Playback, pattern and view commands

void play_pattern(Ctx& x, uint16_t start) {
    x.c.ax = x.v16(ds::current_pattern);
    // The service takes the number of rows in BX, one more than the last row index, and the
    // starting row in CX.
    x.c.bx = static_cast<uint16_t>(x.last() + 1);
    x.c.cx = start;
    x.call(off().play_pattern);
}

void f7(Ctx& x) {
    x.call(off().clear_tables);
    uint16_t pattern = x.v16(ds::current_pattern), r = x.row();
    // A play mark takes the place of the cursor's pattern and row.
    if (x.v8(ds::play_mark_set) == 1) {
        pattern = x.v16(ds::play_mark_pattern);
        r = x.v16(ds::play_mark_row);
    }
    const uint16_t cursor = x.v16(ds::order_cursor);
    int found = -1;
    // The order under the order cursor is tried first, so a pattern used several times plays from
    // the place being worked on. Then the first match from the top counts, and a pattern outside
    // the list plays by itself.
    if (x.order(cursor) == pattern) found = cursor;
    for (unsigned i = 0; found < 0 && i < 256; ++i)
        if (x.order(i) == pattern) found = static_cast<int>(i);
    if (found >= 0) {
        x.c.ax = static_cast<uint16_t>(found);
        x.c.bx = r;
        x.call(off().play_part);
    } else {
        play_pattern(x, r);
    }
    x.done();
}

void play_position(Ctx& x) {
    x.call(off().clear_tables);
    play_pattern(x, x.row());
    x.done();
}

// Loads pattern p into the buffer as the current pattern.
void load(Ctx& x, uint16_t p) {
    // Replaces the buffer without storing it, so changes that should survive must be stored
    // beforehand. DS is set back to the data segment after the calls.
    x.s16(ds::current_pattern, p);
    x.c.ax = p;
    x.call(off().get_pattern);
    x.call(off().decode);
    x.c.ds = D;
}

void new_pattern(Ctx& x, uint16_t p) {
    x.s16(ds::current_pattern, p);
    x.c.ax = p;
    x.call(off().new_pattern);
    x.c.ds = D;
}

// Stores the buffer when it was modified; false when the store was refused
// and the calling routine ends.
bool store_if_modified(Ctx& x) {
    if (x.v8(ds::pattern_modified) == 0) return true;
    return store_current(x.c);
}

void goto_pattern(Ctx& x) {
    const uint16_t pattern = x.c.ax;
    x.s16(ds::cursor_row, x.c.bx);
    x.s16(ds::cursor_channel, x.c.cx);
    if (x.v8(ds::pattern_modified) != 0) {
        // The target is noted before the store. If the store is refused, the pattern does not
        // change, but the new row and channel have already been set.
        x.s16(ds::switch_pattern, pattern);
        if (!store_current(x.c)) return x.done();
    }
    new_pattern(x, pattern);
    x.call(off().f2);
}

void set_pattern_length(Ctx& x) {
    const uint16_t current = x.v16(ds::current_pattern);
    // The range starts as the current pattern alone; the dialog may widen it, and an answer of 0
    // ends the routine with nothing changed.
    x.s16(ds::range_first, current);
    x.s16(ds::range_last, current);
    if (x.dialog(dialog::pattern_length, 4) == 0) return x.done();
    const uint16_t length = x.v16(ds::pattern_length);
    if (length < 32 || length > kBufferRows) throw CoreError("Pattern length must be 32..200");
    // The buffer is stored first because the loop loads other patterns over it, and the current
    // number is kept in switch_pattern because load changes it.
    if (!store_current(x.c)) return x.done();
    x.s16(ds::switch_pattern, x.v16(ds::current_pattern));
    for (uint32_t p = x.v16(ds::range_first); p <= x.v16(ds::range_last) && p < kBufferRows; ++p) {
        x.s16(ds::loop_pattern, p);
        load(x, static_cast<uint16_t>(p));
        // Set by hand, since a freshly loaded pattern has no edits of its own. The store then
        // writes the pattern with the new last row.
        x.s8(ds::pattern_modified, 1);
        x.s16(ds::last_row, length - 1u);
        if (!store_current(x.c)) return x.done();
    }
    // Brings the pattern that was open back into the buffer, now at its new length if it lay in
    // the range.
    load(x, x.v16(ds::switch_pattern));
    x.done();
}

void alt_end(Ctx& x) {
    const unsigned step = x.v8(ds::highlight_minor) == 0 ? 16 : x.v8(ds::highlight_minor);
    x.s16(ds::cursor_row, std::min<unsigned>(x.row() + step, x.last()));
    x.done();
}

void alt_home(Ctx& x) { bar_up(x, x.v8(ds::highlight_minor) == 0 ? 16 : x.v8(ds::highlight_minor)); }

void alt_down(Ctx& x) {
    const uint16_t t = x.v16(ds::top_row) + 1;
    // Scrolls while a full view of 32 rows remains: with last row 63 the top row stops at 32. The
    // signed comparison keeps a shorter pattern from scrolling. The cursor is pushed along when
    // the top passes it.
    if (static_cast<int16_t>(x.last() - t) >= 31) {
        x.s16(ds::top_row, t);
        if (t > x.row()) x.s16(ds::cursor_row, t);
    }
    x.done();
}

void alt_d(Ctx& x) {
    const uint16_t last = x.last();
    // The upper word of key_history1 is the character word of the key before this one, and 0x2000
    // is what key builds for Alt with scan 0x20. On such a repeat the block doubles: rows 8 to 11
    // become 8 to 15, cut at the last row.
    if (x.v16(ds::key_history1 + 2) == 0x2000) {
        const uint16_t top = x.v16(ds::block_top), bottom = x.v16(ds::block_bottom);
        const uint16_t wanted = static_cast<uint16_t>(top + 2 * (bottom - top + 1) - 1);
        x.s16(ds::block_bottom, std::min(wanted, last));
    } else {
        // A first press marks one bar of the cursor's channel from the cursor row down: row 8 with
        // a bar of 16 marks rows 8 to 23.
        const uint16_t ch = x.channel(), r = x.row();
        x.s16(ds::block_left, ch);
        x.s16(ds::block_right, ch);
        x.s16(ds::block_top, r);
        x.s16(ds::block_bottom, std::min(static_cast<uint16_t>(r + x.v8(ds::highlight_major) - 1), last));
        x.s16(ds::block_marked, 1);
    }
    x.done();
}

void solo(Ctx& x) {
    x.c.ax = x.channel();
    x.call(off().solo);
    x.done();
}

void default_volume(Ctx& x) {
    const uint8_t flags = x.v8(ds::midi_flags) ^ 1;
    x.s8(ds::midi_flags, flags);
    x.info((flags & 1) ? text::default_volumes_on : text::default_volumes_off);
    x.done();
}

// Each name gives its own instance with its own cached offset. AX is left as the called service
// set it.
template <const char* Name>
void brace(Ctx& x) {
    static const uint16_t target = symbol(Name);
    x.call(target);
}
constexpr char kLeftBrace[] = "Glbl_LeftBrace";
constexpr char kRightBrace[] = "Glbl_RightBrace";
constexpr char kLeftSquare[] = "Glbl_LeftSquareBracket";
constexpr char kRightSquare[] = "Glbl_RightSquareBracket";

// ---------------------------------------------------------------------------
// Pattern switching, storing and undo restore

// The next and previous pattern keys while tracing: false when the key ends here.
bool traced(Ctx& x, uint16_t order_service) {
    // With tracing on, the play mode decides: in mode 1 the key does nothing, and in mode 2 it
    // moves the playing order. Otherwise the key switches patterns as usual.
    if ((x.v8(ds::tracing) & 1) == 0) return true;
    x.call(off().play_mode);
    const uint16_t mode = x.c.ax;
    if (mode == 1) return false;
    if (mode == 2) {
        x.call(order_service);
        return false;
    }
    return true;
}

void next_pattern(Ctx& x) {
    if (traced(x, off().next_order)) {
        const uint16_t p = x.v16(ds::current_pattern);
        // The end of the range is tested before the store, so a key that cannot move does not
        // store the buffer either.
        if (p < 199 && store_if_modified(x)) new_pattern(x, p + 1);
    }
    x.done();
}

void last_pattern(Ctx& x) {
    if (traced(x, off().last_order)) {
        const uint16_t p = x.v16(ds::current_pattern);
        if (p != 0 && store_if_modified(x)) new_pattern(x, p - 1);
    }
    x.done();
}

void next4(Ctx& x) {
    // Clamped to the last pattern, so 197 leads to 199.
    if (store_if_modified(x)) new_pattern(x, std::min<uint16_t>(x.v16(ds::current_pattern) + 4, 199));
    x.done();
}

void last4(Ctx& x) {
    if (store_if_modified(x)) {
        const uint16_t p = x.v16(ds::current_pattern);
        new_pattern(x, p >= 4 ? p - 4 : 0);
    }
    x.done();
}

void next_order_pattern(Ctx& x) {
    if (store_if_modified(x)) {
        uint16_t cursor = x.v16(ds::order_cursor);
        if (cursor < 255) {
            // The order cursor moves only onto an entry that names a pattern. When it stays, the
            // pattern under it is opened again, provided that entry is below 200.
            if (x.order(cursor + 1u) < 200) x.s16(ds::order_cursor, ++cursor);
            const uint8_t p = x.order(cursor);
            if (p < 200) new_pattern(x, p);
        }
    }
    x.done();
}

void last_order_pattern(Ctx& x) {
    if (store_if_modified(x)) {
        uint16_t cursor = x.v16(ds::order_cursor);
        if (cursor != 0 && x.order(cursor - 1u) < 200) x.s16(ds::order_cursor, --cursor);
        const uint8_t p = x.order(cursor);
        if (p < 200) new_pattern(x, p);
    }
    x.done();
}

void add_undo(Ctx& x, uint16_t reason) {
    // DI carries the reason for the undo entry, and its old value, the cell offset in column
    // routines, is put back.
    const uint16_t di = x.c.di;
    x.c.di = reason;
    x.call(off().add_undo);
    x.c.di = di;
}

void restore_data(Ctx& x) {
    // key_history1 holds the packet of the key before this one; after scan code 14 no further undo
    // entry is made.
    if ((x.v16(ds::key_history1) & 0xFF) != 14) add_undo(x, 1);
    load(x, x.v16(ds::current_pattern));
    x.done();
}

void undo_list(Ctx& x) {
    x.s16(ds::undo_selection, 0);
    x.dialog(dialog::undo_list, 3);
    x.done();
}

// Copies the stream of undo entry `id` to the packed segment, before the
// new entry can release or reuse the entry's memory.
void copy_undo_stream(Ctx& x, uint16_t id) {
    Core& c = x.c;
    uint16_t source = id;
    // Numbers with 0xA in the top four bits are EMS handles, kept in the low twelve bits, and are
    // read through the page frame. Others are segments and can be read directly.
    if ((id & 0xF000) == 0xA000) {
        c.ax = id & 0x0FFF;
        x.call(off().map_ems);
        x.call(off().page_frame);
        source = c.ax;
    }
    // The first word counts the packed data without its 8-byte header. The sum is formed in 32
    // bits so that it can be checked against a segment's size.
    const uint32_t size = uint32_t{static_cast<uint16_t>(c.read(16, source, 0))} + 8;
    if (size > 0x10000) throw CoreError("Pattern exceeds DOS VL limits (200 rows / 64 KB)");
    uint32_t i = 0;
    // Copies four bytes at a time and the remainder singly: 30 bytes take seven steps and then two
    // bytes.
    for (; i + 4 <= size; i += 4) {
        c.tick();
        c.write(32, seg::packed, i, c.read(32, source, i));
    }
    for (; i < size; ++i) c.write(8, seg::packed, i, c.read(8, source, i));
}

// Handles the undo list's keys: two packets move the selection between 0 and 9, and 0x11C restores
// the selected entry. Others return 0.
void post_undo(Ctx& x) {
    Core& c = x.c;
    c.ds = D;
    const uint16_t packet = c.cx;
    uint16_t selection = x.v16(ds::undo_selection);
    if (packet == 0x1C8) {
        if (selection != 0) --selection;
        x.s16(ds::undo_selection, selection);
        return x.done();
    }
    if (packet == 0x1D0) {
        if (selection <= 8) ++selection;
        x.s16(ds::undo_selection, selection);
        return x.done();
    }
    if (packet != 0x11C) return x.done(0);
    const uint16_t entry = static_cast<uint16_t>(ds::undo_list + 4 * std::min<uint16_t>(selection, 9));
    // An entry is four bytes: the stream's location, then a word that is 0 when the entry is
    // unused. Choosing an unused one changes nothing but still returns 4.
    if (x.v16(static_cast<uint16_t>(entry + 2)) == 0) return x.done(4);
    copy_undo_stream(x, x.v16(entry));
    add_undo(x, 21);
    // Decodes from the copy made above, since making the new entry may have released the original
    // stream.
    c.ds = seg::packed;
    c.si = 0;
    x.call(off().decode);
    c.ds = D;
    x.done(4);
}

void set_play_mark(Ctx& x) {
    const uint16_t p = x.v16(ds::current_pattern), r = x.row();
    // Setting the mark again on the same pattern and row removes it; anywhere else it moves there.
    if (x.v8(ds::play_mark_set) == 1 && x.v16(ds::play_mark_pattern) == p && x.v16(ds::play_mark_row) == r) {
        x.s8(ds::play_mark_set, 0);
    } else {
        x.s8(ds::play_mark_set, 1);
        x.s16(ds::play_mark_pattern, p);
        x.s16(ds::play_mark_row, r);
    }
    x.done();
}

// ---------------------------------------------------------------------------
// Channel muting and toggles

void toggle_channel(Ctx& x, uint16_t ch) {
    x.c.ax = ch;
    x.call(off().toggle);
}

void mute(Ctx& x) {
    toggle_channel(x, x.channel());
    x.done();
}
void mute_next(Ctx& x) {
    // Both halves act on the cursor's channel, so muting has to come before the move.
    mute(x);
    tab(x);
}
void mute_previous(Ctx& x) {
    const uint16_t ch = x.channel();
    // Moves first, so that the channel on the left is the one toggled. At channel 0 there is no
    // move and that channel is toggled.
    if (ch != 0) x.s16(ds::cursor_channel, ch - 1u);
    toggle_channel(x, x.channel());
    x.done();
}
void solo_next(Ctx& x) {
    solo(x);
    tab(x);
}
void unmute_all(Ctx& x) {
    x.call(off().unmute);
    x.done();
}

void toggle_multichannel(Ctx& x) {
    const uint16_t ch = x.channel();
    const auto flag = static_cast<uint16_t>(ds::multichannel + ch);
    x.s8(flag, x.v8(flag) ^ 1);
    // A second press in a row, recognised by the previous key's character word, also opens the
    // dialog for this channel.
    if (x.v16(ds::key_history1 + 2) == 0x3100) x.dialog(dialog::multichannel, static_cast<uint16_t>(7 + ch));
    x.done();
}

// Flips one bit and shows the text for its new state.
bool flip(Ctx& x, uint16_t offset, uint8_t bit, uint16_t on, uint16_t off_text) {
    // The exclusive OR leaves the other bits of the byte alone, as editor_flags holds several
    // switches.
    const uint8_t v = x.v8(offset) ^ bit;
    x.s8(offset, v);
    x.info((v & bit) ? on : off_text);
    return (v & bit) != 0;
}

void toggle_centralise(Ctx& x) {
    flip(x, ds::editor_flags, 1, text::centralise_on, text::centralise_off);
    x.done();
}
void toggle_hilight(Ctx& x) {
    flip(x, ds::editor_flags, 2, text::hilight_on, text::hilight_off);
    x.done();
}
void toggle_trace(Ctx& x) {
    flip(x, ds::tracing, 1, text::tracing_on, text::tracing_off);
    // The service gets the new flag byte in AL, so it has to be read after the flip.
    x.c.al = x.v8(ds::tracing);
    x.call(off().scroll_lock);
    x.done();
}

void toggle_fast_volume(Ctx& x) {
    const uint8_t flags = x.v8(ds::editor_flags) ^ 4;
    x.s8(ds::editor_flags, flags);
    if ((flags & 4) == 0) {
        x.info(text::fast_volume_off);
    } else if (x.dialog(dialog::fast_volume, 3) == 1) {
        x.info(text::fast_volume_on);
    } else {
        x.s8(ds::editor_flags, x.v8(ds::editor_flags) & ~4u);
        x.info(text::fast_volume_refused);
    }
    x.done();
}

// ---------------------------------------------------------------------------

using Named = NamedRoutine<Ctx>;

// Binds names to bodies; routine_table turns each name into an index from kEntryBase. A name left
// out keeps a null slot, for which run_routine returns false. The lambdas fix which digit a shared
// column routine edits.
const Named kRoutines[] = {
    {"pe_patterncursorpos0", note_column},
    {"pe_patterncursorpos1", octave_column},
    {"pe_patterncursorpos2", [](Ctx& x) { instrument_column(x, true); }},
    {"pe_patterncursorpos3", [](Ctx& x) { instrument_column(x, false); }},
    {"pe_patterncursorpos4", volume_first},
    {"pe_patterncursorpos5", volume_second},
    {"pe_patterncursorpos6", command_column},
    {"pe_patterncursorpos7", [](Ctx& x) { parameter_column(x, true); }},
    {"pe_patterncursorpos8", [](Ctx& x) { parameter_column(x, false); }},
    {"pe_gotonextinput", goto_next},
    {"pe_gotonextinput4", goto_next4},
    {"pefunction_down", down},
    {"pe_volumepan", volume_pan},
    {"pefunction_alt0", alt0},
    {"pefunction_up", up},
    {"pefunction_left", left},
    {"pefunction_right", right},
    {"pefunction_tab", tab},
    {"pefunction_shifttab", shift_tab},
    {"pefunction_home", home},
    {"pefunction_end", end},
    {"pefunction_altleft", alt_left},
    {"pefunction_altright", alt_right},
    {"pefunction_ctrl_home", ctrl_home},
    {"pefunction_ctrl_end", ctrl_end},
    {"pefunction_ctrl_pgup", ctrl_pgup},
    {"pefunction_ctrl_pgdn", ctrl_pgdn},
    {"pefunction_pgup", page_up},
    {"pefunction_pgdn", page_down},
    {"pefunction_shiftpgup", shift_page_up},
    {"pefunction_shiftpgdn", shift_page_down},
    {"pefunction_altup", alt_up},
    {"pefunction_backspace", backspace},
    {"pefunction_decreaseoctave", octave_down},
    {"pefunction_increaseoctave", octave_up},
    {"pefunction_decreaseinstrument", instrument_down},
    {"pefunction_increaseinstrument", instrument_up},
    {"pefunction_press_shift", press_shift},
    {"pefunction_release_shift", release_shift},
    {"pe_f7", f7},
    {"pe_playcurrentposition", play_position},
    {"pe_gotopattern", goto_pattern},
    {"pe_setpatternlength", set_pattern_length},
    {"pe_centralisecursor", centralise},
    {"pefunction_alt_home", alt_home},
    {"pefunction_alt_end", alt_end},
    {"pefunction_altdown", alt_down},
    {"pefunction_altd", alt_d},
    {"pefunction_alt_f10", solo},
    {"pe_toggledefaultvolume", default_volume},
    {"pe_leftbrace", brace<kLeftBrace>},
    {"pe_rightbrace", brace<kRightBrace>},
    {"pe_leftsquarebracket", brace<kLeftSquare>},
    {"pe_rightsquarebracket", brace<kRightSquare>},
    {"pefunction_nextpattern", next_pattern},
    {"pefunction_lastpattern", last_pattern},
    {"pefunction_next4patterns", next4},
    {"pefunction_last4patterns", last4},
    {"pefunction_nextorderpattern", next_order_pattern},
    {"pefunction_lastorderpattern", last_order_pattern},
    {"pefunction_restoredata", restore_data},
    {"pefunction_undo", undo_list},
    {"pefunction_postundo", post_undo},
    {"pefunction_setplaymark", set_play_mark},
    {"pefunction_alt_f9", mute},
    {"pefunction_mutenext", mute_next},
    {"pefunction_muteprevious", mute_previous},
    {"pefunction_sologotonext", solo_next},
    {"pefunction_unmuteall", unmute_all},
    {"pefunction_togglemultichannel", toggle_multichannel},
    {"pefunction_togglecentralise", toggle_centralise},
    {"pefunction_togglerowhilight", toggle_hilight},
    {"pefunction_toggletrace", toggle_trace},
    {"togglefastvolume", toggle_fast_volume},
};

const RoutineTable<Ctx>& table() {
    // Built once, on first use, because filling it looks up every name.
    static const RoutineTable<Ctx> bodies = routine_table(kRoutines);
    return bodies;
}

}  // namespace

bool typing_execute(Core& core, unsigned entry) { return run_routine(table(), core, entry); }

}  // namespace vl::pe
