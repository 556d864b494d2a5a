// MIDI note input: note-on records the note, the instrument and a volume from
// the velocity into a channel chosen for that MIDI note and previews it (with
// a note-delay command while a pattern plays), note-off records a note off,
// key pressure rewrites the volume, and a program change picks the current
// instrument. Also the MIDI input switch and the play trigger.
#include <algorithm>

#include "editor/editor_data.hpp"
#include "editor/editor_routines.hpp"
#include "editor/pattern_editor.hpp"
#include "editor/routine_support.hpp"

namespace vl::pe {
namespace {

constexpr uint32_t kBufferEnd = 64000;  // 200 rows of 320 bytes

// Option bits of the editor flags byte.
constexpr uint8_t kDelayCommand = 8, kProgramFromOne = 16, kRecordNoteOff = 32, kVelocityVolume = 64;

// Code offsets found by symbol name, both of the routines implemented here and of those they call.
// midi_execute compares the entry address with them.
struct Offsets {
    uint16_t translate = symbol("PE_TranslateMIDI");
    uint16_t restore = symbol("pe_restoremidinote");
    uint16_t note_off = symbol("PE_MIDINoteOff");
    uint16_t last_channel = symbol("Music_GetLastChannel");
    uint16_t allocate = symbol("MIDI_AllocateChannel");
    uint16_t find = symbol("MIDI_FindChannel");
    uint16_t get = symbol("MIDI_GetChannel");
    uint16_t delay = symbol("Music_GetDelay");
    uint16_t play_note = symbol("Music_PlayNote");
    uint16_t f6 = symbol("Glbl_F6");
    uint16_t f7 = symbol("PE_F7");
    uint16_t waveform = symbol("UpdateWAVEForm");
    uint16_t translate_entry = symbol("PE_TranslateMIDI");
    uint16_t note_entry = symbol("PE_MIDINote");
    uint16_t aftertouch_entry = symbol("PE_MIDIAftertouch");
    uint16_t set_instrument = symbol("MIDI_SetInstrument");
    uint16_t input_toggle = symbol("MIDIInputToggle");
    uint16_t trigger = symbol("PE_CycleMIDIPlayTrigger");
};

const Offsets& off() {
    // Built on the first call and kept, so the symbol lookups happen once.
    static const Offsets o;
    return o;
}

struct Mx : RoutineCore {
    // Music_GetDelay for the cursor row: the delay word and the play mode.
    void delay(uint16_t& word, uint16_t& mode) {
        // AX is put back for the caller, but CX and DX keep the service's results. A note or
        // velocity still needed from DX must be saved before calling this.
        const uint16_t ax = c.ax;
        c.ax = v16(ds::cursor_row);
        call(off().delay);
        word = c.dx;
        mode = c.cx;
        c.ax = ax;
    }
    void preview(uint16_t offset, uint16_t channel, uint8_t flags) {
        // The call needs DS, SI, AX and DH for its arguments. Restoring from `kept` hides that
        // from the caller, while stack, code position and flags stay as the call left them.
        const Cpu kept = static_cast<const Cpu&>(c);
        c.ds = v16(ds::buffer_segment);
        c.si = offset;
        c.ax = channel;
        c.dh = flags;
        call(off().play_note);
        static_cast<Cpu&>(c) = restore_keeping_frame(kept, c);
    }
};

void translate(Mx& x) {
    Core& c = x.c;
    const uint16_t ax = c.ax;
    // Velocity 0 returns with DL untouched, carry clear and ZF set. No range check is made, so the
    // release of a note outside the range still gets through.
    if (c.dh == 0) {
        c.flag(Cpu::CF, false);
        c.flag(Cpu::ZF, true);
        return;
    }
    // c5_note is the MIDI note that lands on 60: with c5_note 60 the number is unchanged, with 48
    // MIDI note 72 becomes 60. Results outside 0 to 119 are reported by carry.
    const int note = int{static_cast<int8_t>(c.dl)} + int{static_cast<int8_t>(x.v8(ds::c5_note))} - 60;
    if (note < 0 || note > 119) {
        c.flag(Cpu::CF, true);
        c.ax = ax;
        return;
    }
    // Scales the velocity to a volume of 0 to 64. Velocity 64 at amplification 100 gives 64 * 100
    // * 331 >> 16 = 32; velocity 127 gives 64.
    const uint32_t volume = std::min<uint32_t>((uint32_t{c.dh} * x.v8(ds::midi_amplification) * 331) >> 16, 64);
    c.dl = static_cast<uint8_t>(note);
    c.dh = static_cast<uint8_t>(volume);
    c.flag(Cpu::CF, false);
    // ZF is also set for a sounding note 0, so it cannot tell a release by itself. That is why
    // note_on tests the velocity it saved.
    c.flag(Cpu::ZF, note == 0);
    c.ax = ax;
}

// Undoes the shift made by translate: with c5_note 48, 60 becomes 72 again. The MIDI note map is
// indexed by the untranslated note.
void restore_note(Mx& x) { x.c.dl = static_cast<uint8_t>(x.c.dl + 60 - x.v8(ds::c5_note)); }

// From step 2 of the note-off: DL = the MIDI note.
void note_off_body(Mx& x) {
    Core& c = x.c;
    c.bx = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(c.dl)));
    // The lookup also clears the note's entry, so the channel is freed even when the tests below
    // decide that nothing is recorded. 255 means the note held no channel.
    x.call(off().find);
    if (c.al == 255) return void(c.ax = 1);
    const uint16_t channel = c.ax & 0xFF;
    uint16_t word = 0, mode = 0;
    // A note off is written if the option is on, tracing is on and, as tested next, something is
    // playing.
    if (!(x.v8(ds::editor_flags) & kRecordNoteOff) || x.v8(ds::tracing) == 0) return void(c.ax = 1);
    x.delay(word, mode);
    if (mode == 0) return void(c.ax = 1);
    const uint16_t buffer = x.v16(ds::buffer_segment);
    const uint32_t row = x.v16(ds::cursor_row), last = x.v16(ds::last_row);
    const auto note_word = [&](uint32_t o) {
        c.tick();
        // Past the buffer the word reads as 0, which differs from 253 and so counts as an occupied
        // cell.
        return o < kBufferEnd ? c.read(16, buffer, o) : 0u;
    };
    // Takes the cursor row if the cell's first two bytes are 253 and 0, otherwise the row below,
    // unless that is past the last row. For row 10 and channel 2 the offsets are 3210 and 3530.
    uint32_t target = row * kRowBytes + channel * 5u;
    if (note_word(target) != 253) {
        target += kRowBytes;
        if (!(row < last && note_word(target) == 253)) return void(c.ax = 1);
    }
    if (target >= kBufferEnd) return void(c.ax = 1);
    // Bit 2 of midi_flags chooses 254 instead of 255 as the note byte. The 255 in the third byte
    // is what note_on also stores for no volume.
    const uint8_t cell[5] = {static_cast<uint8_t>((x.v8(ds::midi_flags) & 2) ? 254 : 255), 0, 255, 0, 0};
    for (unsigned k = 0; k < 5; ++k) c.write(8, buffer, target + k, cell[k]);
    x.s16(ds::song_changed, 0x0101);
    // The preview comes before the delay word is stored, so the note off is heard without delay.
    // The word then fills the last two bytes of the cell.
    x.preview(static_cast<uint16_t>(target), channel, 0);
    if (x.v8(ds::editor_flags) & kDelayCommand) c.write(16, buffer, target + 3, word);
    c.ax = 1;
}

void note_off(Mx& x) {
    // AX = 0 is returned while the MIDI input is off; the other paths of the note routines return
    // 1.
    if (x.v8(ds::midi_input) == 0) return void(x.c.ax = 0);
    note_off_body(x);
}

void note_on(Mx& x) {
    Core& c = x.c;
    if (x.v8(ds::midi_input) == 0) return void(c.ax = 0);
    x.call(off().last_channel);
    const uint16_t last_channel = c.ax;
    // translate overwrites DL and DH, yet the original note is needed for a release and the
    // original velocity to recognise one.
    const uint8_t midi_note = c.dl, velocity = c.dh;
    x.call(off().translate);
    if (c.is_set(Cpu::CF)) return void(c.ax = 1);
    // A release is a velocity of 0; a note that translates to C-0 is recorded
    // like any other.
    if (velocity == 0) {
        c.dl = midi_note;
        return note_off_body(x);
    }
    const uint8_t note = c.dl, translated_volume = c.dh;
    // 255 stands for no volume. The velocity option takes precedence over the last volume selected
    // by the edit mask.
    uint8_t volume = 255;
    if (x.v8(ds::editor_flags) & kVelocityVolume) volume = translated_volume;
    else if (x.v8(ds::edit_mask) & 2) volume = x.v8(ds::last_volume);
    uint16_t word = 0, mode = 0;
    // Asked before the trigger can start playback, so the note that starts it from a standstill
    // has mode 0, a zero delay word and the cursor channel as its hint.
    x.delay(word, mode);
    if (const uint8_t trigger = x.v8(ds::midi_play_trigger); trigger == 1 || trigger == 2) {
        const Cpu kept = static_cast<const Cpu&>(c);
        // Pattern playback starts at row 0, so the cursor is moved there first and the triggering
        // note is recorded in the row that plays first.
        if (trigger == 1) {
            x.s16(ds::cursor_row, 0);
            x.call(off().f6);
        } else {
            x.call(off().f7);
        }
        x.s16(ds::midi_record_channel, x.v16(ds::cursor_channel));
        x.s8(ds::tracing, 1);
        // Disarmed after one use; otherwise the next note would restart playback.
        x.s8(ds::midi_play_trigger, 0);
        static_cast<Cpu&>(c) = restore_keeping_frame(kept, c);
        c.ds = D;
    }
    uint16_t hint = x.v16(ds::cursor_channel);
    // While tracing during playback, the search starts at the channel after the last recorded one,
    // so successive notes spread out instead of returning to the cursor channel.
    if (mode != 0 && x.v8(ds::tracing) != 0) hint = x.v16(ds::midi_record_channel);
    const uint8_t instrument = (x.v8(ds::edit_mask) & 1) ? x.v8(ds::current_instrument) : 0;
    // The allocator files the channel under the MIDI note, so the translated note is shifted back
    // first.
    c.dl = note;
    x.call(off().restore);
    c.ax = hint;
    c.di = last_channel;
    x.call(off().allocate);
    const uint16_t channel = c.ax;
    // The next hint is one channel further on; after channel 63 it stays as it was.
    if (channel + 1u <= 63) x.s16(ds::midi_record_channel, channel + 1u);
    const uint32_t offset = uint32_t{channel} * 5 + uint32_t{x.v16(ds::cursor_row)} * kRowBytes;
    if (offset < kBufferEnd) {
        const uint16_t buffer = x.v16(ds::buffer_segment);
        const uint8_t cell[5] = {note, instrument, volume, 0, 0};
        for (unsigned k = 0; k < 5; ++k) {
            c.tick();
            c.write(8, buffer, offset + k, cell[k]);
        }
        // Played from the stored cell while its command bytes are still 0; the delay word goes in
        // afterwards. Flag 32 in DH arrives as flag_a of the preview.
        x.preview(static_cast<uint16_t>(offset), channel, 32);
        x.s16(ds::song_changed, 0x0101);
        if (x.v8(ds::editor_flags) & kDelayCommand) c.write(16, buffer, offset + 3, word);
    }
    c.ax = 1;
}

void aftertouch(Mx& x) {
    Core& c = x.c;
    if (x.v8(ds::midi_input) == 0) return void(c.ax = 0);
    const uint8_t midi_note = c.dl;
    c.bx = midi_note;
    x.call(off().get);
    // The entry is the channel plus one, so 0 means that the note is not held and there is no cell
    // to change. The entry is left in place for the later note-off.
    if (c.ax == 0) return void(c.ax = 1);
    const uint32_t channel = c.ax - 1u;
    // Pressure arrives in DH like a velocity and gets the same scaling; a pressure of 0 stays 0
    // and is written as volume 0.
    x.call(off().translate);
    const uint8_t volume = c.dh;
    x.s16(ds::song_changed, 0x0101);
    const uint32_t offset = channel * 5 + uint32_t{x.v16(ds::cursor_row)} * kRowBytes;
    if (offset < kBufferEnd) c.write(8, x.v16(ds::buffer_segment), offset + 2, volume);
    c.ax = 1;
}

void set_instrument(Mx& x) {
    Core& c = x.c;
    uint32_t program = c.dx;
    if (x.v8(ds::editor_flags) & kProgramFromOne) ++program;
    // Larger programs are ignored. With the option that counts from one, 98 selects instrument 99
    // and 99 is dropped. Instrument 0 is accepted but has no waveform to update.
    if (program <= 99) {
        x.s8(ds::current_instrument, program);
        if (program != 0) x.call(off().waveform);
    }
    c.ax = 1;
}

void input_toggle(Mx& x) {
    const uint8_t on = x.v8(ds::midi_input) ^ 1;
    x.s8(ds::midi_input, on);
    x.info((on & 1) ? text::midi_input_on : text::midi_input_off);
    x.c.ax = 1;
}

void cycle_trigger(Mx& x) {
    // Cycles 0, 1, 2, 0: no trigger, pattern, song. note_on acts on 1 and 2.
    const uint8_t next = static_cast<uint8_t>((x.v8(ds::midi_play_trigger) + 1) % 3);
    x.s8(ds::midi_play_trigger, next);
    x.info(next == 1 ? ds::text_pattern_trigger : next == 2 ? ds::text_song_trigger : ds::text_no_trigger);
    x.c.ax = 1;
}

}  // namespace

bool midi_execute(Core& core, unsigned entry) {
    const Offsets& o = off();
    // Entries count from the module's base while symbols are full offsets, so the base is added
    // before comparing. The offsets are looked up at run time, which rules out a switch.
    const unsigned at = module::kEntryBase + entry;
    Mx x{core};
    if (at == o.translate_entry) translate(x);
    else if (at == o.restore) restore_note(x);
    else if (at == o.note_entry) note_on(x);
    else if (at == o.note_off) note_off(x);
    else if (at == o.aftertouch_entry) aftertouch(x);
    else if (at == o.set_instrument) set_instrument(x);
    else if (at == o.input_toggle) input_toggle(x);
    else if (at == o.trigger) cycle_trigger(x);
    else return false;
    return true;
}

}  // namespace vl::pe
