// Row reading: positions the reader on a pattern and row, reads one row's
// cells into the host channel records and starts each channel's command.
#include "engine/audio.hpp"

namespace vl::audio {

namespace {

constexpr uint16_t music_get_pattern = tick_offset("Music_GetPattern");
constexpr uint16_t pe_get_current_pattern = tick_offset("PE_GetCurrentPattern");
constexpr uint16_t network_update_pattern = tick_offset("Network_UpdatePatternIfIdle");
constexpr uint16_t update_goto_note_offset = tick_offset("UpdateGOTONote");
constexpr uint16_t pre_init_command_offset = tick_offset("PreInitCommand");

// An editor row is 64 cells of 5 bytes each: note, instrument, volume and a command word. The
// fixed size lets the seek multiply instead of walking the data.
constexpr uint16_t editor_row_bytes = 320;

// Host channel records and music variables through CS, one instruction each.
struct Music {
    // One argument reads and two write, each charging its instruction before the access. In a
    // nested read-modify-write the inner read is charged and done first.
    Core& c;
    uint32_t b(uint32_t off) { c.tick(); return c.read(8, c.cs, off); }
    uint32_t w(uint32_t off) { c.tick(); return c.read(16, c.cs, off); }
    void b(uint32_t off, uint32_t v) { c.tick(); c.write(8, c.cs, off, v); }
    void w(uint32_t off, uint32_t v) { c.tick(); c.write(16, c.cs, off, v); }
};

// A reader over the pattern data at segment:si.
struct Stream {
    // The segment and offset are copies, so a routine called between two reads may change DS or SI
    // without moving the reader. The new position must be stored back into mv::read_offset by
    // whoever finishes a row.
    Core& c;
    uint16_t seg;
    uint16_t si;
    uint32_t byte() {
        c.tick();
        const uint32_t v = c.read(8, seg, si);
        si = static_cast<uint16_t>(si + 1);
        return v;
    }
    uint32_t word() {
        c.tick();
        const uint32_t v = c.read(16, seg, si);
        si = static_cast<uint16_t>(si + 2);
        return v;
    }
};

// A packed channel byte names channels 1..64; anything else names no record.
bool names_channel(uint32_t v) {
    // Bit 7 only announces a new mask, so it is stripped first: 0x83 names channel 3, while 0x80
    // gives 0 and names none.
    const uint32_t n = v & 127;
    return n >= 1 && n <= hc::count;
}

// Skips the items of an entry whose channel byte names no channel. Only a new
// mask says what follows; without one nothing does.
void skip_foreign_entry(Stream& s, uint32_t v) {
    // The reader must still consume the right number of bytes, or the next entry would start in
    // the middle of this one. A mask of 0x0B, for example, is followed by 1 + 1 + 2 bytes.
    if (!(v & 128)) return;
    const uint32_t mask = s.byte();
    if (mask & 1) s.byte();
    if (mask & 2) s.byte();
    if (mask & 4) s.byte();
    if (mask & 8) s.word();
}

// Reads one packed entry's mask and items into its channel record.
// Returns the command word for +6 (the row reader stores it, the seek does not).
uint32_t read_packed_entry(Music& m, Stream& s, uint16_t di, uint32_t v) {
    // Without bit 7 the entry reuses the mask its channel stored last, so the mask must survive
    // from row to row. The read is charged even when a new mask replaces it.
    uint32_t mask = m.b(di + hc::mask);
    if (v & 128) {
        mask = s.byte();
        m.b(di + hc::mask, mask);
    }
    if (mask & 1) m.b(di + hc::note, s.byte());
    if (mask & 2) m.b(di + hc::instrument, s.byte());
    if (mask & 4) m.b(di + hc::volume, s.byte());
    if (mask & 8) {
        const uint32_t command = s.word();
        m.w(di + hc::last_command, command);
        return command;
    }
    // Bit 7 of the mask repeats the last command and takes no bytes from the stream. Bits 4 to 6
    // need no work here, since the record still holds the earlier note, instrument and volume.
    if (mask & 128) return m.w(di + hc::last_command);
    return 0;
}

void call_pre_init(Core& core, uint16_t di, Stream& s) {
    // The called routine takes its channel from DI and puts DS and SI back before returning. CX
    // holds the editor loop's counter, so it is kept on the emulated stack around the call.
    core.di = di;
    core.si = s.si;
    core.ds = s.seg;
    core.tick();
    core.push(core.cx);
    core.call_near(pre_init_command_offset);
    core.tick();
    core.cx = core.pop();
}

void read_editor_row(Core& core, Music& m) {
    core.tick();
    core.push(core.ds);
    Stream s{core, static_cast<uint16_t>(m.w(mv::editor_segment)), static_cast<uint16_t>(m.w(mv::read_offset))};
    for (unsigned c = 0; c < hc::count; ++c) {
        const uint16_t di = hc::record(c);
        core.cx = static_cast<uint16_t>(hc::count - c);
        uint32_t mask = 0;
        // Flags are cleared for every channel, including those whose cell turns out empty.
        m.w(di + hc::flags, m.w(di + hc::flags) & hc::row_start_keep);
        const uint32_t note = s.byte();
        // 253 for the note, 0 for the instrument and 255 for the volume mean an empty field: the
        // record keeps its old value and the mask bit stays clear.
        if (note != 253) {
            m.b(di + hc::note, note);
            mask |= 1;
        }
        const uint32_t instrument = s.byte();
        if (instrument != 0) {
            m.b(di + hc::instrument, instrument);
            mask |= 2;
        }
        const uint32_t volume = s.byte();
        if (volume != 255) {
            m.b(di + hc::volume, volume);
            mask |= 4;
        }
        const uint32_t command = s.word();
        m.w(di + hc::command, command);
        m.w(di + hc::last_command, command);
        if (command != 0) mask |= 8;
        // An entirely empty cell leaves the previous mask in the record and starts nothing, though
        // its zero command has already been stored.
        if (mask != 0) {
            m.b(di + hc::mask, mask);
            call_pre_init(core, di, s);
        }
    }
    core.tick();
    core.ds = core.pop();
    m.w(mv::read_offset, s.si);
}

// Every channel's flags lose their per-row bits: a read and a write each.
void clear_row_flags(Core& core, Music& m) {
    constexpr unsigned instructions = 2 * hc::count;
    uint8_t* p = core.plain_bytes(core.cs, hc::base, hc::count * hc::size);
    // With too little budget the loop below runs instead, so the budget ends at the exact read or
    // write that exceeds it, with the earlier channels already changed.
    if (p && core.budget_limit() - core.budget_used() >= instructions) {
        // Straight in memory, the instructions charged at once: with enough
        // budget left none of them can fail.
        static_assert(hc::flags == 0, "the flags word starts the record");
        core.spend(instructions);
        for (unsigned c = 0; c < hc::count; ++c, p += hc::size) {
            // The flags word is little-endian, so the low half of the keep mask applies to the
            // first byte and the high half to the second.
            p[0] = static_cast<uint8_t>(p[0] & hc::row_start_keep);
            p[1] = static_cast<uint8_t>(p[1] & (hc::row_start_keep >> 8));
        }
        return;
    }
    for (unsigned c = 0; c < hc::count; ++c) {
        const uint16_t di = hc::record(c);
        m.w(di + hc::flags, m.w(di + hc::flags) & hc::row_start_keep);
    }
}

void read_packed_row(Core& core, Music& m) {
    clear_row_flags(core, m);
    core.tick();
    core.push(core.ds);
    core.ax = static_cast<uint16_t>(m.w(mv::pattern));
    core.call_far(FarAddress(core.cs, music_get_pattern));
    // The segment comes from the pattern lookup just made, but the offset is the one saved after
    // the previous row or by the seek. A zero byte ends the row.
    Stream s{core, core.ds, static_cast<uint16_t>(m.w(mv::read_offset))};
    for (;;) {
        const uint32_t v = s.byte();
        if (v == 0) break;
        if (!names_channel(v)) {
            skip_foreign_entry(s, v);
            continue;
        }
        const uint16_t di = hc::record((v & 127) - 1);
        // The command is stored before the call because pre_init_command dispatches on it. An
        // entry without a command stores 0, which replaces the previous row's.
        m.w(di + hc::command, read_packed_entry(m, s, di, v));
        call_pre_init(core, di, s);
    }
    core.tick();
    core.ds = core.pop();
    m.w(mv::read_offset, s.si);
}

}  // namespace

void update_note_data(Core& core) {
    Music m{core};
    m.b(mv::loop_jump, 0);
    if (m.w(mv::pattern) != m.w(mv::read_pattern)) {
        core.call_near(update_goto_note_offset);
    } else {
        // Reading simply continues when the wanted row directly follows the last one read: with
        // read_row 5, row 6 continues and row 9 seeks. A seek sets read_row again from
        // previous_row.
        const uint32_t at = (m.w(mv::read_row) + 1) & 0xFFFF;
        m.w(mv::read_row, at);
        if (m.w(mv::row) != at) core.call_near(update_goto_note_offset);
    }
    // The source is read after the possible seek, because the seek may switch between editor and
    // packed data.
    if (m.b(mv::row_source) == 1) read_editor_row(core, m);
    else read_packed_row(core, m);
}

void update_goto_note(Core& core) {
    Music m{core};
    core.tick();
    core.push(core.ds);
    core.call_far(FarAddress(core.cs, pe_get_current_pattern));
    const uint32_t pattern = m.w(mv::pattern);
    // The editor's copy is used when it holds the wanted pattern. The call leaves the pattern
    // number in AX, its row count in BX and its segment in DS, so DS is saved before the pop
    // restores the old one.
    if (core.ax == pattern) {
        m.w(mv::read_pattern, core.ax);
        m.w(mv::editor_segment, core.ds);
        core.tick();
        core.ds = core.pop();
        const uint32_t rows = core.bx;
        m.w(mv::rows, rows);
        uint32_t row = m.w(mv::previous_row);
        if (row >= rows) {
            row = 0;
            m.w(mv::previous_row, 0);
            m.w(mv::row, 0);
        }
        m.w(mv::read_row, row);
        // Row 10 starts at offset 3200; the product is kept to 16 bits.
        m.w(mv::read_offset, (row * editor_row_bytes) & 0xFFFF);
        m.b(mv::row_source, 1);
        return;
    }
    core.tick();
    core.ds = core.pop();
    m.w(mv::read_pattern, pattern);
    core.ax = static_cast<uint16_t>(pattern);
    core.call_far(FarAddress(core.cs, network_update_pattern));
    core.ax = static_cast<uint16_t>(pattern);
    core.call_far(FarAddress(core.cs, music_get_pattern));
    Stream s{core, core.ds, core.si};
    s.word();  // packed length, not needed
    const uint32_t rows = s.word();
    uint32_t row = m.w(mv::previous_row);
    // A row beyond the pattern's end falls back to row 0, and the variables below are all set to
    // match.
    if (rows <= row) row = 0;
    m.w(mv::row, row);
    m.w(mv::previous_row, row);
    m.w(mv::read_row, row);
    m.w(mv::rows, rows);
    s.word();
    s.word();
    // Skipped rows still set masks and last values: later rows repeat them.
    for (uint32_t r = 0; r < row; ++r) {
        // Packed rows vary in length, so the target row can only be reached by decoding each one
        // before it. The returned command is dropped and no command is started.
        for (;;) {
            const uint32_t v = s.byte();
            if (v == 0) break;
            if (!names_channel(v)) {
                skip_foreign_entry(s, v);
                continue;
            }
            read_packed_entry(m, s, hc::record((v & 127) - 1), v);
        }
    }
    core.tick();
    core.ds = core.cs;
    m.w(mv::read_offset, s.si);
    m.b(mv::row_source, 0);
}

void pre_init_command(Core& core) {
    core.tick();
    core.push(core.ds);
    core.tick();
    core.push(core.si);
    core.ds = core.cs;
    Music m{core};
    const uint16_t di = core.di;
    const uint32_t mask = m.b(di + hc::mask);
    // 0x33 covers note and instrument, both new (bits 0 and 1) and repeated (bits 4 and 5). A cell
    // with only volume or command keeps its earlier translation.
    if (mask & 0x33) {
        const uint32_t note = m.b(di + hc::note);
        const uint32_t instrument = m.b(di + hc::instrument);
        core.tick();
        const bool instrument_mode = (core.read(8, core.es, ss::flags) & ss::instrument_mode) != 0;
        // In these cases the note is not translated: the word copied takes the note and the byte
        // after it unchanged.
        if (!instrument_mode || note >= 120 || instrument == 0) {
            m.w(di + hc::translated_note, m.w(di + hc::note));
        } else {
            core.tick();
            // Instruments count from 1, so instrument 3 uses the table word at byte 4. The
            // keyboard table has one word per note: note 60 is at record + 64 + 120.
            const uint32_t record = core.read(16, core.es, ss::instrument_offsets + 2 * (instrument - 1));
            core.tick();
            uint32_t midi = core.read(8, core.es, (record + 60) & 0xFFFF);
            core.tick();
            const uint32_t keyboard = core.read(16, core.es, (record + 64 + 2 * note) & 0xFFFF);
            if (midi == 0) {
                m.w(di + hc::translated_note, keyboard);
            } else {
                // Value 17 derives the channel from the host channel's number: number 18 gives (18
                // & 15) + 1 = 3.
                if (midi == 17) midi = (m.b(di + hc::number) & 15) + 1;
                m.b(di + hc::midi_channel, midi);
                core.tick();
                m.b(di + hc::midi_program, core.read(8, core.es, (record + 61) & 0xFFFF));
                m.b(di + hc::translated_note, keyboard & 0xFF);
                // Any nonzero sample gets past the check below, so a MIDI note is not dropped.
                m.b(di + hc::sample, 101);
            }
            if (m.b(di + hc::sample) == 0) {
                // The note maps to no sample: the whole cell is dropped.
                core.tick();
                // The early exit pops in the reverse order of the pushes, and leaves before the
                // command runs or row_started is set.
                core.si = core.pop();
                core.tick();
                core.ds = core.pop();
                return;
            }
        }
    }
    // The low five bits select one of 32 routines, each a two-byte near offset: command 7 uses the
    // word at byte 14.
    const uint32_t command = m.w(di + hc::command) & 31;
    core.bx = static_cast<uint16_t>(command);
    core.call_near(static_cast<uint16_t>(m.w(mt::row_commands + 2 * command)));
    core.ds = core.cs;
    m.w(di + hc::flags, m.w(di + hc::flags) | hc::row_started);
    // The flags are read again after the command routine, so the test below sees has_voice as that
    // routine left it.
    const uint32_t flags = m.w(di + hc::flags);
    core.tick();
    const uint32_t pan = core.read(8, core.es, ss::channel_pans + (m.b(di + hc::number) & 63));
    // Bit 7 of the channel's pan mutes its voice unless play_muted is set. Without has_voice the
    // voice offset is not used.
    if ((pan & 0x80) && !(flags & hc::play_muted) && (flags & hc::has_voice)) {
        const uint32_t voice = m.w(di + hc::voice);
        m.w(voice, m.w(voice) | vr::muted);
    }
    core.di = di;
    core.tick();
    core.si = core.pop();
    core.tick();
    core.ds = core.pop();
}

}  // namespace vl::audio
