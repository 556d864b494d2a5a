// The host services the emulated editor routines call: previews and play
// requests for the shell, the speed and global-volume keys, the MIDI note map,
// the song's patterns, EMS and the DOS heap, text output and modal dialogs.
// Each takes its inputs from the registers as the routine set them; a 16-bit
// result replaces only the low half of its register.
#include <algorithm>
#include <string>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"

namespace vl {
namespace {

// An info-line text: the bytes up to the NUL, where the number code 0xFD
// 'D' stands for AX in decimal (Alt+0's "Cursor step set to " ends with
// it). Any other byte after 0xFD stays as it is.
std::string info_text(Core& c, uint16_t segment, uint16_t offset) {
    std::string s;
    // The 32-bit counter passes 0xFFFF instead of wrapping to 0, so a text without a NUL ends at
    // the segment's last byte rather than looping.
    for (uint32_t at = offset; at <= 0xFFFF; ++at) {
        const auto ch = static_cast<uint8_t>(c.read(8, segment, at));
        if (ch == 0) break;
        // The test at < 0xFFFF keeps the look-ahead byte inside the segment. With AX = 16 the two
        // bytes 0xFD 'D' add "16", and the extra ++at steps over the 'D'.
        if (ch == 0xFD && at < 0xFFFF && c.read(8, segment, at + 1) == 'D') {
            s += std::to_string(c.ax);
            ++at;
            continue;
        }
        s.push_back(static_cast<char>(ch));
    }
    return s;
}

}  // namespace

// Ties the names the emulated code calls to handlers on this object. The lambdas capture `this`,
// so the editor must stay at its address for as long as the core can call them.
void PatternEditor::bind_services() {
    // The get, release and allocate services also start with finish_store, so a store announced by
    // Music_AllocatePattern is settled before another pattern is touched.
    bind("Music_UpdatePatternOffset", [this](Core&) { finish_store(); });
    bind("Glbl_F2", [](Core& c) { c.ax = 1; });
    bind("PE_FillHeader", [](Core&) {});
    bind("SetInfoLine", [this](Core& c) { info_line = info_text(c, c.ds, c.si); });
    // The answer is in the zero flag alone: ZF set means no key is held.
    bind("K_IsKeyDown", [this](Core& c) { c.flag(Cpu::ZF, !key_held); });
    bind("S_DrawString", [](Core& c) {
        uint32_t d = c.di;
        // Characters become words with AH as the high byte: 'A' with AH = 0x1F is written as
        // 0x1F41. SI and DI themselves do not move, because the loop works on copies.
        for (uint32_t s = c.si; s <= 0xFFFF; ++s, d += 2) {
            const uint32_t ch = c.read(8, c.ds, s);
            if (ch == 0) break;
            c.write(16, c.es, d, ch | (uint32_t{c.ah} << 8));
        }
    });
    bind("S_InvertCursor", [this](Core& c) {
        // DI is a byte offset into two-byte screen cells, so halving it gives the cell index: 162
        // becomes 81. With no view frame being collected the cursor is dropped.
        if (view_frame) view_frame->cursors.push_back({uint32_t{c.di} / 2, c.dx, c.ah});
    });
    bind("Glbl_LeftBrace", [this](Core&) { speed_key(-1); });
    bind("Glbl_RightBrace", [this](Core&) { speed_key(+1); });
    bind("Glbl_LeftSquareBracket", [this](Core&) { volume_key(-1); });
    bind("Glbl_RightSquareBracket", [this](Core&) { volume_key(+1); });
    bind("K_SetScrollLock", [](Core&) {});
    // The mode is cleared here even when no stop callback is set, so a Music_GetPlayMode that
    // follows reports 0 at once.
    bind("Music_Stop", [this](Core&) {
        if (stop_playback) stop_playback();
        play_mode = 0;
    });
    bind("Music_GetPlayMode", [this](Core& c) {
        c.ax = static_cast<uint16_t>(play_mode);
        c.bx = static_cast<uint16_t>(play_row);
        c.cx = static_cast<uint16_t>(play_pattern);
        c.dx = static_cast<uint16_t>(play_order);
    });
    bind("Music_ToggleChannel", [this](Core& c) { toggle_channel(c.ax); });
    bind("Music_UnmuteAll", [this](Core&) { unmute_channels(); });
    bind("Music_SoloChannel", [this](Core& c) { solo_channel(c.ax); });
    bind("I_ClearTables", [this](Core&) {
        previews.clear();
        std::fill(std::begin(midi_notes), std::end(midi_notes), 0);
    });
    // An entry of midi_notes holds the channel plus one, and 0 means that the note has no channel.
    // This service hands out the raw entry, so its caller subtracts the one.
    bind("MIDI_GetChannel", [this](Core& c) { c.ax = midi_notes[c.bl & 0x7F]; });
    bind("MIDI_FindChannel", [this](Core& c) {
        // Unlike MIDI_GetChannel, this returns the channel itself and forgets the note. An entry
        // of 6 gives channel 5; an empty entry wraps to 255, which the note-off routine tests for.
        uint8_t& entry = midi_notes[c.bl & 0x7F];
        c.ax = static_cast<uint8_t>(entry - 1);
        entry = 0;
    });
    bind("MIDI_AllocateChannel", [this](Core& c) { allocate_midi_channel(c); });
    bind("Music_GetDelay", [this](Core& c) { music_get_delay(c); });
    bind("UpdateWAVEForm", [](Core&) {});
    // Queues the current pattern from row 0 and drops waiting previews and held MIDI notes.
    // play_mode is not changed here; the request is left for the shell to take.
    bind("Glbl_F6", [this](Core& c) {
        previews.clear();
        std::fill(std::begin(midi_notes), std::end(midi_notes), 0);
        play_requests.push_back({true, get(pe::ds::current_pattern, 16), 0});
        c.ax = 1;
    });
    // The first field tells a pattern request (true) from a song request (false). The last one
    // comes from CX for a pattern but from BX for a song.
    bind("Music_PlayPattern", [this](Core& c) { play_requests.push_back({true, c.ax, c.cx}); });
    bind("Music_PlayPartSong", [this](Core& c) { play_requests.push_back({false, c.ax, c.bx}); });
    bind("Music_GetLastChannel", [this](Core& c) { c.ax = static_cast<uint16_t>(last_channel()); });
    bind("Music_GetSongSegment", [](Core& c) { c.ax = song_segment::segment; });
    bind("Music_GetInstrumentMode", [this](Core& c) {
        c.ah = static_cast<uint8_t>(c.alu(Alu::and_, song->header[44], 4, 8));
    });
    // The five cell bytes are copied at the time of the call, so a delay command that the MIDI
    // routines write into the cell afterwards is not part of the preview. Bit 0x2000 of DX is bit
    // 0x20 of DH.
    bind("Music_PlayNote", [this](Core& c) {
        Preview p;
        p.channel = c.ax;
        for (uint32_t i = 0; i < 5; ++i) p.cell[i] = static_cast<uint8_t>(c.read(8, c.ds, uint32_t{c.si} + i));
        p.flag_a = (c.dx & 0x2000) != 0;
        p.flag_b = false;
        previews.push_back(p);
    });
    bind("E_AllocateEMS", [this](Core& c) {
        // Rounds the byte count up to 16 KiB pages: 16385 bytes need 2. A request for 0 bytes
        // comes to 0 pages and is answered with AX = 0, the same as a failed allocation.
        const uint32_t pages = (c.eax + 16383u) >> 14;
        const auto handle = pages == 0 ? std::nullopt : memory.allocate(pages);
        c.ax = handle ? *handle : 0;
    });
    bind("E_ReleaseEMS", [this](Core& c) { memory.release(c.ax); });
    bind("E_MapAvailableEMSMemory", [this](Core& c) {
        // The EMS page frame has four 16 KiB windows, so a larger handle shows its first four
        // pages.
        const uint32_t pages = std::min<uint32_t>(memory.pages(c.ax), 4);
        for (uint32_t i = 0; i < pages; ++i) memory.map_page(c.ax, i, i);
    });
    bind("E_GetEMSPageFrame", [this](Core& c) { c.ax = memory.frame_segment(); });
    core.bind_interrupt(0x21, [this](Core& c) { dos_service(c); });
    bind("Music_GetPattern", [this](Core& c) { get_pattern(c); });
    bind("Music_ReleasePattern", [this](Core& c) { release_pattern(c); });
    bind("Music_AllocatePattern", [this](Core& c) { allocate_pattern(c); });
    bind("M_Object1List", [this](Core& c) { object_list(c); });
}

void PatternEditor::speed_key(int step) {
    // The 64-bit sum keeps a step of -1 from wrapping the unsigned speed. At 1 or 255 a further
    // step leaves the value where it is, but the message and the control are still sent.
    const int64_t value = std::clamp<int64_t>(int64_t{speed} + step, 1, 255);
    speed = static_cast<uint32_t>(value);
    // The speed lives in the song header and in its copy in the song segment; both are written so
    // that they agree.
    song->header[50] = static_cast<uint8_t>(speed);
    core.write(8, song_segment::segment, 50, speed);
    playback_controls.push_back({1, speed});
    info_line = "Speed set to " + std::to_string(speed);
    core.ax = 1;
}

void PatternEditor::volume_key(int step) {
    const int64_t value = std::clamp<int64_t>(int64_t{global_volume} + step, 0, 128);
    global_volume = static_cast<uint32_t>(value);
    // Control 0 carries the global volume and control 1 the speed. The volume is not written to
    // the song header here.
    playback_controls.push_back({0, global_volume});
    info_line = "Global volume set to " + std::to_string(global_volume);
    core.ax = 1;
}

void PatternEditor::allocate_midi_channel(Core& c) {
    // In: DL the MIDI note, AX the channel to try first, DI the end of the search (exclusive).
    // Out: AX the channel, with the note's entry set to that channel plus one.
    const unsigned note = c.dl & 0x7F;
    if (midi_channel >= 0) {
        const auto forced = static_cast<uint8_t>(midi_channel + 1);
        // A fixed channel can belong to one note at a time. Clearing the older owners keeps their
        // late note-offs from ending the note that now sounds there.
        for (uint8_t& entry : midi_notes)
            if (entry == forced) entry = 0;
        midi_notes[note] = forced;
        c.ax = static_cast<uint16_t>(midi_channel);
        return;
    }
    const unsigned first = std::min<unsigned>(c.ax, 63);
    const unsigned end = std::min<unsigned>(c.di, 64);
    for (unsigned ch = first; ch < end; ++ch) {
        // A channel is taken while some note's entry names it. With AX = 3, DI = 8 and channels 3
        // and 4 held, the new note gets channel 5 and its entry becomes 6.
        if (std::find(std::begin(midi_notes), std::end(midi_notes), ch + 1) != std::end(midi_notes)) continue;
        midi_notes[note] = static_cast<uint8_t>(ch + 1);
        c.ax = static_cast<uint16_t>(ch);
        return;
    }
    // With no free channel, or an empty range, the first one is shared rather than the note
    // refused.
    midi_notes[note] = static_cast<uint8_t>(first + 1);
    c.ax = static_cast<uint16_t>(first);
}

void PatternEditor::music_get_delay(Core& c) {
    // The tick count goes into the low digit of the high byte: 3 ticks give 0xD313. The cap at 15
    // keeps a larger count from carrying into the digit above.
    const auto command = [](uint32_t ticks) { return static_cast<uint16_t>(0xD013 + 256 * std::min<uint32_t>(ticks, 15)); };
    if (play_mode == 0) {
        c.dx = 0;
    } else if (play_row == c.ax) {
        // AX is the row asked about. If it is the row being played, speed 6 and play_tick 2 give 4
        // ticks, so 0xD413; a difference of 0 needs no command.
        const uint32_t t = (speed - play_tick) & 0xFFFF;
        c.dx = t == 0 ? 0 : command(t);
    } else {
        // For any other row the delay is speed - 1 ticks, before the cap: 0xD513 at speed 6.
        c.dx = command((speed - 1) & 0xFFFF);
    }
    c.cx = static_cast<uint16_t>(play_mode);
}

void PatternEditor::get_pattern(Core& c) {
    // Loads and stores share the packed segment, so a pending store has to be finished before this
    // load overwrites its bytes.
    finish_store();
    const uint16_t index = c.ax;
    // This must precede the lookup, since song->patterns[index] does no range check of its own.
    ensure_pattern(index);
    const VlPattern& p = song->patterns[index];
    check_stream(p);
    copy_packed_in(p.packed);
    c.ds = pe::seg::packed;
    c.si = 0;
}

void PatternEditor::release_pattern(Core& c) {
    finish_store();
    const uint16_t index = c.ax;
    ensure_pattern(index);
    VlPattern& p = song->patterns[index];
    // The slot stays in the vector with empty contents, so the numbers of the other patterns, and
    // the orders naming them, remain valid.
    p.packed = empty_packed_pattern();
    ++p.revision;
}

void PatternEditor::allocate_pattern(Core& c) {
    finish_store();
    const uint16_t index = c.si;
    ensure_pattern(index);
    // Here the store is merely announced: index and length are noted and ES:DI points at the
    // buffer to fill. The song's pattern is still the old one until finish_store runs.
    store_index = index;
    store_length = c.dx;
    c.es = pe::seg::packed;
    c.di = 0;
}

void PatternEditor::dos_service(Core& c) {
    if (c.ah == 0x48) {
        const unsigned want = c.bx;
        // First fit over blocks in order of their start segment, sizes in paragraphs. With blocks
        // of 0x10 at the heap start and another at start + 0x30, a request for 0x20 lands at start
        // + 0x10 and fills the gap exactly.
        unsigned candidate = pe::seg::heap_first;
        for (const auto& [start, size] : heap) {
            if (start >= candidate + want) break;
            candidate = start + size;
        }
        // A request for nothing is refused like one that does not fit: a
        // zero-sized block would share its start with the next block.
        if (want == 0 || candidate + want > pe::seg::heap_end) {
            // The carry flag alone reports the refusal; AX and BX keep their values.
            c.flag(Cpu::CF, true);
            return;
        }
        heap[candidate] = want;
        c.ax = static_cast<uint16_t>(candidate);
        c.flag(Cpu::CF, false);
        return;
    }
    if (c.ah == 0x49) {
        const auto it = heap.find(c.es);
        // Releasing a segment that does not start a block throws instead of setting carry, so a
        // wrong release halts the routine.
        if (it == heap.end()) throw CoreError("Invalid editor heap release");
        heap.erase(it);
        c.flag(Cpu::CF, false);
        return;
    }
    throw CoreError("Unexpected editor DOS service");
}

void PatternEditor::object_list(Core& c) {
    const unsigned number = c.di;
    if (dialog_handler) {
        const bool answer = dialog_handler(number);
        // DX carries the answer back to the asking routine: 1 for yes, 0 for no.
        c.dx = answer ? 1 : 0;
        // The list cannot restore an entry on this machine while the asking
        // routine is suspended here; the editor does it once that returns.
        if (number == pe::dialog::undo_list && answer) undo_chosen_ = true;
        return;
    }
    // With no handler there is nobody to answer, so every number ends in an exception that
    // abandons the routine; it does not continue with a made-up answer.
    switch (number) {
    case pe::dialog::no_block_data: throw CoreError("No block data in clipboard");
    case pe::dialog::no_block_marked: throw CoreError("No block marked");
    case pe::dialog::overlap: throw CoreError("Blocks overlap");
    case pe::dialog::swap_range: throw CoreError("Block swap out of range");
    case pe::dialog::template_error: throw CoreError("Template must begin with a note");
    default: throw CoreError("Original editor dialog required: " + std::to_string(number));
    }
}

}  // namespace vl
