// The editing operations the shell and automation call, and key routing:
// key packets and MIDI messages go through the emulated key router and the
// pattern page's key table to the editor routines, each in one edit cycle.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"

namespace vl {
namespace {

using pe::D;
// Instruction allowance handed to the core before each pass through the key router, by key_packet
// and midi alike.
constexpr uint32_t kRouterBudget = 1'000'000;

// Inclusive upper limits by option index. Index 4 is the pattern length, which also has a lower
// limit of 32; its 0 in kOptionOffset is a filler, because the length is handled apart and never
// reaches that table.
constexpr uint32_t kOptionMaximum[6] = {8, 16, 32, 128, 200, 1};
constexpr uint16_t kOptionOffset[6] = {pe::ds::base_octave, pe::ds::skip_value, pe::ds::highlight_minor,
                                       pe::ds::highlight_major, 0, pe::ds::effect_cursor};

// The note-entry keys of the keyboard, by character, and their scan codes.
constexpr char kNoteCharacters[] = "zsxdcvgbhnjmq2w3er5t6y7ui9o0p";
// Entry i is the scan code of kNoteCharacters[i], so both arrays must keep the same order.
constexpr uint8_t kNoteScans[] = {0x2C, 0x1F, 0x2D, 0x20, 0x2E, 0x2F, 0x22, 0x30, 0x23, 0x31,
                                  0x24, 0x32, 0x10, 0x03, 0x11, 0x04, 0x12, 0x13, 0x06, 0x14,
                                  0x07, 0x15, 0x08, 0x16, 0x17, 0x0A, 0x18, 0x0B, 0x19};
// The string literal carries a terminating zero, hence the difference of one.
static_assert(sizeof(kNoteScans) + 1 == sizeof(kNoteCharacters));

// Indexed by the cursor column, 0 to 8.
constexpr const char* kColumnRoutines[9] = {"PE_PatternCursorPos0", "PE_PatternCursorPos1", "PE_PatternCursorPos2",
                                            "PE_PatternCursorPos3", "PE_PatternCursorPos4", "PE_PatternCursorPos5",
                                            "PE_PatternCursorPos6", "PE_PatternCursorPos7", "PE_PatternCursorPos8"};

}  // namespace

// ---------------------------------------------------------------------------
// Editing operations

void PatternEditor::erase() { command("PEFunction_Delete"); }

// Restores undo entry 0 to 9 by posing as the undo list's closing key. PEFunction_PostUndo takes
// packet 0x11C as the order to restore; other packets move the selection or are refused.
void PatternEditor::undo(uint32_t index) {
    if (index > 9) throw CoreError("Undo index out of range");
    set(pe::ds::undo_selection, index, 16);
    sync_in();
    core.cx = 0x11C;
    end_cycle("PEFunction_PostUndo");
}

// All four bounds are inclusive, so a single cell has top equal to bottom and left equal to right.
// They are checked before the first write, and a refused call leaves the old block in place.
void PatternEditor::mark(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
    if (!(top <= bottom && bottom <= get(pe::ds::last_row, 16) && left <= right && right <= 63))
        throw CoreError("Invalid block bounds");
    set(pe::ds::block_top, top, 16);
    set(pe::ds::block_left, left, 16);
    set(pe::ds::block_bottom, bottom, 16);
    set(pe::ds::block_right, right, 16);
    set(pe::ds::block_marked, 1, 16);
}

// The routine may move the cursor to finish a chord, so it must run once per release. Clearing the
// state afterwards makes a second call do nothing.
void PatternEditor::release_shift() {
    if (get(pe::ds::shift_state, 8) == 0) return;
    command("PEFunction_Release_Shift");
    set(pe::ds::shift_state, 0, 8);
}

// The length routine asks for its value through a dialog. A temporary handler answers that dialog
// with the wanted number of rows, and the routine's own range setting limits the change to the
// current pattern.
void PatternEditor::resize_pattern(uint32_t rows) {
    if (rows < 32 || rows > 200) throw CoreError("Pattern length must be 32..200");
    auto kept = dialog_handler;
    dialog_handler = [this, rows, kept](unsigned number) {
        if (number == pe::dialog::pattern_length) {
            set(pe::ds::pattern_length, rows, 16);
            return true;
        }
        // Other dialogs raised on the way still reach the handler that was installed before; with
        // none installed the answer is false.
        return kept ? kept(number) : false;
    };
    // The former handler has to come back on failure as well, or the next length dialog would be
    // answered with this call's rows.
    try {
        command("PE_SetPatternLength");
    } catch (...) {
        dialog_handler = kept;
        throw;
    }
    dialog_handler = kept;
    modified = true;
}

// The octave comes from the editor's own member, the length from the last row index plus one (last
// row 63 gives 64), and the others from their byte in the data segment.
uint32_t PatternEditor::option_value(uint32_t index) const {
    switch (index) {
    case 0: return octave;
    case 1:
    case 2:
    case 3:
    case 5: return get(kOptionOffset[index], 8);
    case 4: return get(pe::ds::last_row, 16) + 1;
    default: throw CoreError("Invalid pattern option");
    }
}

void PatternEditor::set_option(uint32_t index, uint32_t value) {
    // The index is tested first, so the lookup in kOptionMaximum stays inside its six entries.
    if (index > 5 || value > kOptionMaximum[index] || (index == 4 && value < 32))
        throw CoreError("Pattern option out of range");
    // Setting the present value changes nothing, and so neither marks the song as modified nor
    // stores the pattern again.
    if (value == option_value(index)) return;
    if (index == 4) {
        resize_pattern(value);
        return;
    }
    set(kOptionOffset[index], value, 8);
    // option_value reads the member and not the data segment for index 0, so both must change
    // together.
    if (index == 0) octave = value;
    if (index == 2 || index == 3) {
        // The two highlight settings belong to the song as well: the minor one goes to header byte
        // 30, the major one to byte 31. The other byte options do not mark the song as modified
        // here.
        song->header[index == 2 ? 30 : 31] = static_cast<uint8_t>(value);
        song->header[46] |= 4;
        modified = true;
        set(pe::ds::song_changed, 1, 8);
    }
}

// PE_GotoPattern takes the pattern in AX, the row in BX and the channel in CX. The cursor keeps
// its channel.
void PatternEditor::goto_pattern(uint32_t pattern, uint32_t to_row) {
    if (pattern > 199) throw CoreError("Pattern number exceeds 199");
    sync_in();
    sync_song();
    core.ax = static_cast<uint16_t>(pattern);
    core.bx = static_cast<uint16_t>(to_row);
    core.cx = static_cast<uint16_t>(channel);
    end_cycle("PE_GotoPattern");
}

// Every target is checked before anything is written, so one bad cell rejects the whole list. When
// the same cell is listed twice, the later entry wins.
void PatternEditor::write_cells(const std::vector<CellWrite>& cells) {
    const uint32_t last = get(pe::ds::last_row, 16);
    for (const CellWrite& w : cells)
        if (w.row > last || w.channel > 63) throw CoreError("Pattern cell out of bounds");
    sync_in();
    core.di = 1;
    // The undo entry must be made while the buffer still holds the old cells. If that fails, no
    // cell has been written, and the state is synchronised before the error goes on.
    try {
        call("PE_AddToUndoBuffer");
    } catch (...) {
        sync_out();
        sync_song();
        throw;
    }
    for (const CellWrite& w : cells)
        for (uint32_t i = 0; i < 5; ++i)
            core.write(8, pe::seg::unpacked, w.row * pe::kRowBytes + w.channel * 5 + i, w.cell[i]);
    sync_out();
    sync_song();
    modified = true;
}

// Runs each pattern of the song through the single unpacked buffer: load, change, store. The
// current pattern is remembered first and loaded again at the end, since the loop overwrites both
// the buffer and the pattern number.
void PatternEditor::transform_notes(const std::function<void(std::array<uint8_t, 5>&)>& function) {
    flush();
    const uint32_t current = get(pe::ds::current_pattern, 16);
    const auto load = [this](uint32_t p) {
        set(pe::ds::current_pattern, p, 16);
        core.ax = static_cast<uint16_t>(p);
        call("Music_GetPattern");
        call("DecodePattern");
    };
    try {
        for (std::size_t i = 0; i < song->patterns.size(); ++i) {
            load(static_cast<uint32_t>(i));
            // The last row is read after the load and not once for the song, because patterns
            // differ in length.
            for (uint32_t r = 0; r <= get(pe::ds::last_row, 16); ++r) {
                for (uint32_t c = 0; c < 64; ++c) {
                    // The function sees all five bytes of a copy, but just note and instrument are
                    // written back; changes to volume, command or parameter are dropped.
                    std::array<uint8_t, 5> copy = cell(r, c);
                    function(copy);
                    core.write(8, pe::seg::unpacked, r * pe::kRowBytes + c * 5, copy[0]);
                    core.write(8, pe::seg::unpacked, r * pe::kRowBytes + c * 5 + 1, copy[1]);
                }
            }
            sync_song();
            call("PEFunction_StoreCurrentPattern");
            finish_store();
        }
    } catch (...) {
        // The pattern the user was on returns to the buffer before the error goes on. Patterns
        // stored before the failure keep their new notes.
        load(current);
        core.ds = D;
        throw;
    }
    load(current);
    modified = true;
    core.ds = D;
}

// The flags choose patterns, samples, instruments, and song data with the order list, in that
// order. Patterns are handled last because the pattern to open depends on the order list, which
// may just have been emptied.
void PatternEditor::new_song(const std::array<bool, 4>& clear) {
    flush();
    if (clear[1]) {
        for (VlSample& sample : song->samples) {
            sample = VlSample{};
            auto& h = sample.header;
            h[0] = 'V', h[1] = 'O', h[2] = 'R', h[3] = 'S';
            h[17] = 64;
            h[19] = 64;
            const uint32_t c5 = 8363;
            // The rate is stored low byte first: 8363 is 0x20AB, giving AB 20 00 00.
            for (int i = 0; i < 4; ++i) h[60 + i] = static_cast<uint8_t>(c5 >> (8 * i));
        }
        ++song->frame_edits;
    }
    if (clear[2]) {
        for (InstrumentRecord& r : song->instruments) {
            r.fill(0);
            r[0] = 'V', r[1] = 'O', r[2] = 'R', r[3] = 'I';
            r[23] = 60;
            r[24] = 128;
            r[25] = 160;
            r[61] = r[62] = r[63] = 255;
            // The note table has two bytes per note, and note n maps to itself. The second byte
            // keeps the 0 from the fill.
            for (unsigned n = 0; n < 120; ++n) r[64 + 2 * n] = static_cast<uint8_t>(n);
            // Offsets of the three envelopes, 82 bytes apart. The two writes after the loop fall
            // inside the first envelope alone.
            for (unsigned envelope : {304u, 386u, 468u}) {
                r[envelope + 1] = 2;
                r[envelope + 10] = 100;
            }
            r[310] = 64;
            r[313] = 64;
        }
    }
    if (clear[3]) {
        song->title.clear();
        song->message.clear();
        std::fill(song->header.begin() + 4, song->header.begin() + 30, 0);
        std::fill(song->header.begin() + 60, song->header.begin() + 64, 0);
        std::fill(song->header.begin() + 64, song->header.begin() + 128, 32);
        std::fill(song->header.begin() + 128, song->header.begin() + 192, 64);
        song->orders.assign(256, order_end);
        std::fill(std::begin(solo_memory), std::end(solo_memory), 0);
    }
    if (clear[0]) {
        song->history.clear();
        std::fill(std::begin(solo_memory), std::end(solo_memory), 0);
        for (VlPattern& p : song->patterns) {
            // The counter moves on instead of starting over with the fresh pattern, so a cleared
            // pattern still differs in revision from the one it replaces.
            const uint64_t revision = p.revision;
            p = empty_pattern();
            p.revision = revision + 1;
        }
        set(pe::ds::order_cursor, 0, 16);
        set(pe::ds::order_digit, 0, 16);
        set(pe::ds::cursor_channel, 0, 16);
        set(pe::ds::cursor_column, 0, 16);
        set(pe::ds::current_instrument, 1, 8);
        set(pe::ds::play_mark_set, 0, 8);
        // Opens the first pattern of the order list; an empty list or a first entry of 200 or more
        // falls back to pattern 0.
        const uint32_t first = !song->orders.empty() && song->orders[0] < 200 ? song->orders[0] : 0;
        copy_song_headers();
        set(pe::ds::current_pattern, first, 16);
        core.ax = static_cast<uint16_t>(first);
        call("NewPattern");
        call("PE_ClearUndoBuffer");
        core.ds = D;
        sync_out();
        sync_song();
    } else {
        // Clearing the song data alone also drops the history, while clearing just samples or
        // instruments keeps it.
        if (clear[3]) song->history.clear();
        copy_song_headers();
    }
    // Queued previews, playback requests and held MIDI notes are dropped whatever the flags say.
    previews.clear();
    play_requests.clear();
    playback_controls.clear();
    std::fill(std::begin(midi_notes), std::end(midi_notes), 0);
    play_mode = 0;
    if (clear[0] || clear[1] || clear[2] || clear[3]) modified = true;
}

// ---------------------------------------------------------------------------
// Keys

bool PatternEditor::key_packet(unsigned packet, unsigned ch) {
    // Both values must fit 16 bits, because the key history packs them into one 32-bit word with
    // the character on top.
    packet &= 0xFFFF;
    ch &= 0xFFFF;
    // Takes packet by reference, so the modifier tests further down see the packet after any
    // rewriting.
    const auto bits = [&packet](unsigned mask) { return (packet & mask) != 0; };
    const unsigned k = packet & 0xFF;
    const bool pressed = bits(0x100);
    bool shortcut = false;
    if (modern_keys) {
        const bool S = bits(0x600), C = bits(0x1800), A = bits(0x6000);
        if (C && S && !A) {
            const char* name = k == 0x2E ? "PEFunction_ToggleCentralise"
                               : k == 0x26 ? "PE_ToggleDefaultVolume"
                               : k == 0x32 ? "PE_CycleMIDIPlayTrigger"
                                           : nullptr;
            if (name) {
                // The shortcut acts on the press, but its release is swallowed too and does not
                // reach the router.
                if (pressed) command(name);
                return true;
            }
            if (k == 0x2F || k == 0x2C) return true;
        } else if (C && !S && !A && pressed && (k == 0x2C || k == 0x2E || k == 0x2F)) {
            // The shortcut is replaced by the packet of another key, which the router then
            // handles. Scan 0x2E with Ctrl becomes 0x212E: pressed, Alt and the same scan, with
            // the character word 0x2E00 that key builds for Alt.
            if (k == 0x2C) packet = 0x90E, ch = 0x7F;
            if (k == 0x2E) packet = 0x212E, ch = 0x2E00;
            if (k == 0x2F) packet = 0x2118, ch = 0x1800;
            release_shift();
            shortcut = true;
        }
    }
    if (!shortcut) {
        // Reduces either Shift bit and either Ctrl bit to one fixed pair, so the key list needs
        // one entry per key: 0x1502 becomes 0x0B02.
        if (bits(0x1800) && bits(0x600) && !bits(0x6000) && k >= 2 && k <= 5) packet = (packet & 0xE1FF) | 0xA00;
        // A chord typed under Shift is finished before this key acts, and also before the early
        // return below, so that letting go of Shift counts even when the event itself is ignored.
        if (!bits(0x600)) release_shift();
        if (!pressed && ch == 0) return false;
    }
    const bool S = bits(0x600), C = bits(0x1800), A = bits(0x6000);

    sync_in();
    // Cleared so that apply_chosen_undo at the end does not act on a choice left from an earlier
    // key.
    undo_chosen_ = false;
    set(pe::ds::key_history2, get(pe::ds::key_history1, 32), 32);
    set(pe::ds::key_history1, get(pe::ds::key_history0, 32), 32);
    set(pe::ds::key_history0, packet | ch << 16, 32);
    const int row_before = row, channel_before = channel;
    bool result = false;
    try {
        core.cx = static_cast<uint16_t>(packet);
        core.dx = static_cast<uint16_t>(ch);
        // The first key under Shift records the block's anchor, before the key can move the
        // cursor. CX and DX are loaded again because the call may have changed them.
        if (S && get(pe::ds::shift_state, 8) == 0) {
            call("PEFunction_Press_Shift");
            core.cx = static_cast<uint16_t>(packet);
            core.dx = static_cast<uint16_t>(ch);
        }
        set(pe::ds::shift_state, S ? 2 : 0, 8);
        core.ds = D;
        core.si = pe::kKeyList;
        core.reset_budget(kRouterBudget);
        core.call_far(dispatcher.symbol("M_FunctionDivider"));
        // Carry clear means that the router found the key and left SI at the word holding its
        // index in the key table.
        if (!core.is_set(Cpu::CF)) {
            const uint32_t index = core.read(16, D, core.si);
            if (index >= pe::kKeyCount) throw CoreError("Invalid editor key list entry");
            core.cx = static_cast<uint16_t>(packet);
            core.dx = static_cast<uint16_t>(ch);
            core.ds = D;
            call(pe::keys[index].name);
            result = true;
        } else if (A) {
            // Alt with scan codes 2 to 10 sets a cursor step of 1 to 9.
            if (k >= 2 && k <= 10) {
                set(pe::ds::skip_value, k - 1, 16);
                result = true;
            }
        } else if (!C) {
            core.ds = D;
            // The column routines expect ES:DI at the cursor's cell, so the offset is fetched
            // first and the key registers are filled after it. AX then tells whether the key was
            // taken.
            call("GetPatternOffset");
            core.cx = static_cast<uint16_t>(packet);
            core.dx = static_cast<uint16_t>(ch);
            call(kColumnRoutines[std::clamp(column, 0, 8)]);
            result = core.ax != 0;
        }
        finish_store();
        sync_out();
        // A cursor moved under Shift marks the block between anchor and cursor. Minimum and
        // maximum order the corners: anchor row 10 and cursor row 6 mark rows 6 to 10.
        if (S && (row != row_before || channel != channel_before)) {
            const auto anchor_row = static_cast<int>(get(pe::ds::anchor_row, 16));
            const auto anchor_channel = static_cast<int>(get(pe::ds::anchor_channel, 16));
            const int last = static_cast<int>(get(pe::ds::last_row, 16));
            // An anchor left behind by a longer pattern is brought inside this one.
            mark(static_cast<uint32_t>(std::min(row, std::min(anchor_row, last))),
                 static_cast<uint32_t>(std::min(channel, std::min(anchor_channel, 63))),
                 static_cast<uint32_t>(std::max(row, std::min(anchor_row, last))),
                 static_cast<uint32_t>(std::max(channel, std::min(anchor_channel, 63))));
        }
        sync_song();
    } catch (...) {
        undo_chosen_ = false;
        sync_out();
        sync_song();
        throw;
    }
    // Applied once the edit cycle has been synchronised, and left out when the cycle failed.
    apply_chosen_undo();
    return result;
}

bool PatternEditor::key(unsigned scan, unsigned ch, bool ctrl, bool alt, bool shift) {
    const unsigned packet = (scan & 0xFF) | 0x100 | (shift ? 0x200 : 0) | (ctrl ? 0x800 : 0) | (alt ? 0x2000 : 0);
    unsigned word = ch & 0xFFFF;
    if (alt) {
        // With Alt the character byte is 0 and the scan code sits in the high byte.
        word = (scan << 8) & 0xFFFF;
    } else if (ctrl && std::isalpha(static_cast<int>(ch & 0xFF)) && ch < 0x80) {
        // Ctrl with a letter gives its control code, so 'c' or 'C' becomes 3. The test against
        // 0x80 rejects wider codes whose low byte happens to be a letter.
        word = static_cast<unsigned>(std::toupper(static_cast<int>(ch))) - 'A' + 1;
    }
    return key_packet(packet, word);
}

// A missing scan code is looked up from the lower-cased character, so 'z' and 'Z' share a key. A
// character outside the note table gets 0x7F. The character itself goes on with its case
// unchanged.
bool PatternEditor::input(char c, unsigned scan, bool shift) {
    if (scan == 0) {
        scan = 0x7F;
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t i = 0; i < sizeof(kNoteScans); ++i)
            if (kNoteCharacters[i] == lower && lower != 0) scan = kNoteScans[i];
    }
    return key(scan, static_cast<unsigned char>(c), false, false, shift);
}

// Accepts channel messages with 7-bit data bytes and refuses others before touching the machine.
// The message travels in DL, DH and CH, with CL at 0 because there is no scan code.
bool PatternEditor::midi(unsigned status, unsigned data1, unsigned data2, int to_channel) {
    if (status < 0x80 || status > 0xEF || data1 > 127 || data2 > 127) return false;
    sync_in();
    core.si = pe::kKeyList;
    // Holds for this one message; both exits set it back to -1.
    midi_channel = to_channel;
    core.dl = static_cast<uint8_t>(data1);
    core.dh = static_cast<uint8_t>(data2);
    core.ch = static_cast<uint8_t>(status);
    core.cl = 0;
    bool result = false;
    try {
        core.reset_budget(kRouterBudget);
        core.call_far(dispatcher.symbol("M_FunctionDivider"));
        if (!core.is_set(Cpu::CF)) {
            const uint32_t index = core.read(16, D, core.si);
            if (index >= pe::kKeyCount) throw CoreError("Invalid editor key list entry");
            core.ds = D;
            call(pe::keys[index].name);
            // A program change that the key list does not bind selects the instrument instead.
            // Other unbound messages end with false.
            result = core.ax != 0;
        } else if ((status & 0xF0) == 0xC0) {
            core.ds = D;
            call("MIDI_SetInstrument");
            result = true;
        }
        finish_store();
        sync_out();
        sync_song();
    } catch (...) {
        midi_channel = -1;
        sync_out();
        sync_song();
        throw;
    }
    midi_channel = -1;
    return result;
}

// The routine takes and returns the pair in DL and DH, with carry set for a refusal. Both outputs
// are written even when the result is false, but not when the call throws.
bool PatternEditor::translate_midi(unsigned data1, unsigned data2, unsigned& note, unsigned& velocity) {
    sync_in();
    core.si = pe::kKeyList;
    core.dl = static_cast<uint8_t>(data1);
    core.dh = static_cast<uint8_t>(data2);
    try {
        call("PE_TranslateMIDI");
    } catch (...) {
        sync_out();
        sync_song();
        throw;
    }
    note = core.dl;
    velocity = core.dh;
    const bool ok = !core.is_set(Cpu::CF);
    sync_out();
    sync_song();
    return ok;
}

// Formats a cell as fixed columns: the bytes 60, 1, 64, 4, 2 give "C-5 01 64 D02". Note values
// from 120 to 253 show as dots.
std::string PatternEditor::text(unsigned r, unsigned c) const {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    const auto x = cell(r, c);
    std::string out;
    if (x[0] <= 119) out = std::string(names[x[0] % 12]) + std::to_string(x[0] / 12);
    else if (x[0] == 254) out = "^^^";
    else if (x[0] == 255) out = "===";
    else out = "...";
    char buffer[8];
    out += ' ';
    if (x[1] != 0) std::snprintf(buffer, sizeof buffer, "%02u", unsigned{x[1]}), out += buffer;
    else out += "..";
    out += ' ';
    if (x[2] != 255) std::snprintf(buffer, sizeof buffer, "%02u", unsigned{x[2]}), out += buffer;
    else out += "..";
    out += ' ';
    // A parameter without a command is still shown, with a dot in place of the letter: 0 and 0x10
    // give ".10".
    if (x[3] != 0 || x[4] != 0) {
        std::snprintf(buffer, sizeof buffer, "%c%02X", x[3] == 0 ? '.' : static_cast<char>(x[3] + 64), unsigned{x[4]});
        out += buffer;
    } else {
        out += "...";
    }
    return out;
}

}  // namespace vl
