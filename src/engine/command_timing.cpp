// Timing and position commands: speed A, order jump B, pattern break C,
// tempo T with its slides, and the S sub-commands S6x (extra ticks), SBx
// (pattern loop), SCx (note cut), SDx (note delay) and SEx (row repeat), with
// the tempo services Music_InitTempo and Music_GetTempo.
#include <array>

#include "engine/command.hpp"
#include "engine/command_detail.hpp"

namespace vl::audio::command_detail {

namespace {

// Far call of the player's tempo hook with BX = tempo; every general register
// is kept around it.
void call_tempo_hook(Core& core, uint16_t tempo) {
    const SavedRegisters saved(core);
    // The hook receives the tempo in BX. SavedRegisters must be built before this line, or the
    // caller's BX would be lost.
    core.bx = tempo;
    core.tick();
    core.call_far(core.pointer(core.cs, mv::tempo_hook));
    saved.restore(core);
}

// Returns the tempo byte widened to 16 bits in BX, which music_init_tempo passes straight on to
// the hook.
uint16_t music_get_tempo(Core& core) {
    core.tick();
    core.bx = static_cast<uint16_t>(core.read(8, core.cs, mv::tempo));
    return effect_return;
}

uint16_t music_init_tempo(Core& core) {
    // Music_GetTempo overwrites BX, so the registers are saved before it is called and not just
    // around the hook.
    const SavedRegisters saved(core);
    core.call_far(FarAddress(core.cs, kMusicGetTempo));
    call_tempo_hook(core, core.bx);
    saved.restore(core);
    return effect_return;
}

// ---- A, B, C ----------------------------------------------------------------------------

uint16_t init_command_a(Core& core) {
    const Cmd c(core);
    const uint8_t p = c.parameter();
    // A00 leaves the speed as it is.
    if (p != 0) {
        const unsigned speed = c.ms.rw(mv::speed);
        // Both counters move by the difference between the new and old speed, so ticks already
        // added by S6x on this row are kept. With speed 6 and 8 ticks left, A03 gives 8 - 6 + 3 =
        // 5.
        c.ms.ww(mv::ticks_left, c.ms.rw(mv::ticks_left) - speed + p);
        c.ms.ww(mv::tick_counter, c.ms.rw(mv::tick_counter) - speed + p);
        c.ms.ww(mv::speed, p);
    }
    return c.transfer(kInitNoCommand);
}

uint16_t init_command_b(Core& core) {
    const Cmd c(core);
    const uint8_t p = c.parameter();
    // A jump to the current order or an earlier one counts as the song looping; a forward jump
    // does not.
    if (p <= c.ms.rw(mv::order)) c.ms.wb(mv::song_looped, 1);
    // The position is stored one before the target, so that stepping to the next order lands on
    // it. B00 stores 0xFFFF, which wraps to 0 when one is added.
    c.ms.ww(mv::order_position, static_cast<uint16_t>(p - 1));
    // Pattern break writes the same 0xFFFE. A pattern loop back to row 0 writes 0xFFFF, so the two
    // cases stay distinct.
    c.ms.ww(mv::previous_row, 0xFFFE);
    return c.transfer(kInitNoCommand);
}

uint16_t init_command_c(Core& core) {
    const Cmd c(core);
    // Once an SBx has made its jump, a later break is dropped, because it would overwrite the
    // previous_row that the loop has just set.
    if (c.ms.rb(mv::loop_jump) == 0) {
        c.ms.ww(mv::break_row, c.parameter());
        c.ms.ww(mv::previous_row, 0xFFFE);
    }
    return c.transfer(kInitNoCommand);
}

// ---- T -------------------------------------------------------------------------------------

uint16_t init_command_t(Core& core) {
    const Cmd c(core);
    const uint8_t v = c.remember(cf::t_memory);
    // Values from 0x20 up set the tempo at once. Smaller ones are slides, carried out by command_t
    // on the following ticks.
    if (v >= 0x20) {
        // The tempo has to be stored before the call, since Music_InitTempo reads it back through
        // Music_GetTempo.
        c.ms.wb(mv::tempo, v);
        core.call_far(FarAddress(core.cs, kMusicInitTempo));
        return c.transfer(kInitNoCommand);
    }
    c.call(kInitNoCommand);
    // The tempo belongs to the whole song, so the slide must run even when the channel has no
    // voice.
    c.set_flags(hc::tick_always);
    return effect_return;
}

uint16_t command_t(Core& core) {
    const Cmd c(core);
    const uint8_t v = c.ms.rb(c.di + cf::t_memory);
    int tempo = c.ms.rb(mv::tempo);
    // T0x slows down by x and T1x speeds up by x per call. At tempo 34, T03 would reach 31 and is
    // held at 32; at 253, T14 would reach 257 and is held at 255, the most the tempo byte can
    // hold.
    if (v < 0x10) {
        tempo -= v;
        if (tempo < 32) tempo = 32;
    } else {
        tempo += v - 16;
        if (tempo > 255) tempo = 255;
    }
    c.ms.wb(mv::tempo, tempo);
    // The hook is told on each call, even when the tempo already sits at a limit.
    call_tempo_hook(core, static_cast<uint16_t>(tempo));
    return effect_return;
}

// ---- S6x, SBx, SCx, SDx, SEx ---------------------------------------------------------------

uint8_t s_value(const Cmd& c) { return c.ms.rb(c.di + cf::work) & 15; }

// Lengthens the current row alone, because mv::speed is untouched. With 6 ticks left, S64 gives
// 10, and S6x commands in several channels add up.
uint16_t init_command_s6x(Core& core) {
    const Cmd c(core);
    const unsigned x = s_value(c);
    c.ms.ww(mv::ticks_left, c.ms.rw(mv::ticks_left) + x);
    c.ms.ww(mv::tick_counter, c.ms.rw(mv::tick_counter) + x);
    return c.transfer(kInitNoCommand);
}

uint16_t init_command_sbx(Core& core) {
    const Cmd c(core);
    const unsigned x = s_value(c);
    c.call(kInitNoCommand);
    const uint8_t row = static_cast<uint8_t>(c.ms.rw(mv::row));
    // SB0 marks this row as the start of the channel's loop and does not jump.
    if (x == 0) {
        c.ms.wb(c.di + cf::loop_row, row);
        return effect_return;
    }
    const uint8_t count = c.ms.rb(c.di + cf::loop_count);
    // A zero count means that no loop is under way, so this is the first arrival. SB2 loads 2 and
    // jumps, jumps again at 1, and goes on when the count reaches 0, so the section plays three
    // times.
    if (count == 0) {
        c.ms.wb(c.di + cf::loop_count, x);
    } else {
        c.ms.wb(c.di + cf::loop_count, count - 1u);
        if (count - 1u == 0) {
            // The start moves past the finished loop, so a later SBx without an SB0 of its own
            // does not go back into it.
            c.ms.wb(c.di + cf::loop_row, row + 1u);
            return effect_return;
        }
    }
    // One less than the target row, as the player steps on from previous_row. A loop start of 0
    // becomes 0xFFFF.
    c.ms.ww(mv::previous_row, static_cast<uint16_t>(c.ms.rb(c.di + cf::loop_row) - 1));
    c.ms.wb(mv::loop_jump, 1);
    return effect_return;
}

// Only arms the cut: the row starts as usual, and command_s counts the work byte down on later
// ticks.
uint16_t init_command_scx(Core& core) {
    const Cmd c(core);
    c.set_flags(hc::tick_with_voice);
    return c.transfer(kInitNoCommand);
}

// Unlike the other handlers, this one does not run kInitNoCommand. That is held back until
// command_s has counted down, and this is what delays the note. There may be no voice yet, hence
// tick_always.
uint16_t init_command_sdx(Core& core) {
    const Cmd c(core);
    c.set_flags(hc::tick_always);
    return effect_return;
}

uint16_t init_command_sex(Core& core) {
    const Cmd c(core);
    // The first SEx on a row wins; those in later channels are ignored. SE3 stores 4, the row
    // itself plus three repeats.
    if (c.ms.rb(mv::row_delay_set) == 0) {
        c.ms.wb(mv::row_repeat, s_value(c) + 1u);
        c.ms.wb(mv::row_delay_set, 1);
    }
    return c.transfer(kInitNoCommand);
}

// Counts the S working byte down; true when it has reached 0 or below.
bool count_down(const Cmd& c) {
    // Zero wraps to 0xFF, which is -1 as a signed byte, so a value of 0 ends on the first count
    // just as 1 does. A value of 3 ends on the third.
    const uint8_t left = static_cast<uint8_t>(c.ms.rb(c.di + cf::work) - 1);
    c.ms.wb(c.di + cf::work, left);
    return s8(left) <= 0;
}

// Tick part of S, of use to SCx and SDx alone. It tells them apart by the high byte that
// init_command_s left in the work word; other sub-commands return at once.
uint16_t command_s(Core& core) {
    const Cmd c(core);
    const uint8_t sub = c.ms.rb(c.di + cf::work + 1);
    if (sub == 0xC0) {
        if (!c.has_voice()) return effect_return;
        if (!count_down(c)) return effect_return;
        // The voice is fetched while the channel still owns it, before has_voice is cleared.
        const uint16_t v = c.voice();
        c.clear_flags(hc::has_voice);
        // A MIDI voice keeps its other flags and gains the stop bit, while for other voices stop
        // replaces the whole word.
        if (c.ms.rb(v + vr::sample) == kMidiVoiceSample) c.ms.orw(v + vr::flags, vr::stop);
        else c.ms.ww(v + vr::flags, vr::stop);
        return effect_return;
    }
    if (sub != 0xD0) return effect_return;
    if (!count_down(c)) return effect_return;
    // The tick flags go first, which ends the countdown. Clearing them after kInitNoCommand would
    // also wipe out any that the call sets.
    c.clear_flags(hc::tick_with_voice | hc::tick_always);
    c.call(kInitNoCommand);
    c.set_flags(hc::row_started);
    // Read after kInitNoCommand, so that a voice started by the delayed note is seen by the mute
    // test below.
    const uint8_t flags = c.flags();
    // Bit 7 of the song's pan byte marks a muted channel. The channel number is masked to 63 to
    // stay within the table.
    const uint8_t pan = c.song.rb(ss::channel_pans + (c.ms.rb(c.di + hc::number) & 63u));
    if ((pan & 0x80) && !(flags & hc::play_muted) && (flags & hc::has_voice))
        c.ms.orw(c.voice() + vr::flags, vr::muted);
    return effect_return;
}

}  // namespace

// Labels that start with Init belong to the row start, while CommandT and CommandS are the tick
// parts that the init handlers arm through the tick flags.
void register_timing_commands() {
    define_effect_label(effect_offset("InitCommandA"), &init_command_a);
    define_effect_label(effect_offset("InitCommandB"), &init_command_b);
    define_effect_label(effect_offset("InitCommandC"), &init_command_c);
    define_effect_label(effect_offset("InitCommandT"), &init_command_t);
    define_effect_label(effect_offset("CommandT"), &command_t);
    define_effect_label(effect_offset("Music_InitTempo"), &music_init_tempo);
    define_effect_label(effect_offset("Music_GetTempo"), &music_get_tempo);
    define_effect_label(effect_offset("InitCommandS6x"), &init_command_s6x);
    define_effect_label(effect_offset("InitCommandSBx"), &init_command_sbx);
    define_effect_label(effect_offset("InitCommandSCx"), &init_command_scx);
    define_effect_label(effect_offset("InitCommandSDx"), &init_command_sdx);
    define_effect_label(effect_offset("InitCommandSEx"), &init_command_sex);
    define_effect_label(effect_offset("CommandS"), &command_s);
}

}  // namespace vl::audio::command_detail
