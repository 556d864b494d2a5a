// Command S: its row-start dispatch through the S and S7x tables, the
// waveform, high-offset and macro selections, and the sub-commands that act
// on the channel's background voices, new-note action and envelopes.
#include "engine/command.hpp"
#include "engine/command_detail.hpp"

namespace vl::audio::command_detail {

namespace {

// Only the low nibble counts. init_command_s has already stored it in the work byte by the time a
// sub-command handler runs.
uint8_t s_value(const Cmd& c) { return c.ms.rb(c.di + cf::work) & 15; }

// Picks the sub-command by the high nibble of the parameter and leaves the low nibble in the work
// word for the handler that the table leads to.
uint16_t init_command_s(Core& core) {
    const Cmd c(core);
    uint8_t p = c.parameter();
    // A zero parameter repeats the channel's last S command, sub-command and value together,
    // because the whole byte is remembered.
    if (p == 0) p = c.ms.rb(c.di + cf::s_memory);
    c.ms.wb(c.di + cf::s_memory, p);
    // The two nibbles go into separate bytes: S73 stores 0x7003, so the byte at work is 3 and the
    // byte at work + 1 is 0x70. s_value reads the first, and command_s compares the second with
    // 0xC0 and 0xD0 on later ticks.
    c.ms.ww(c.di + cf::work, static_cast<uint16_t>(((p & 0xF0u) << 8) | (p & 15u)));
    return effect_table_target(core, mt::s_commands, p >> 4);
}

// S3x, S4x, S5x: a waveform 0 to 3 (larger values are ignored).
uint16_t set_waveform(Core& core, uint16_t field, bool restart_panbrello) {
    const Cmd c(core);
    const uint8_t x = s_value(c);
    if (x <= 3) {
        c.ms.wb(c.di + field, x);
        // command_y uses this position as a phase for waveforms 0 to 2 and as a countdown for
        // waveform 3, so a value left over from one use would be misread by the other.
        if (restart_panbrello) c.ms.wb(c.di + cf::panbrello_position, 0);
    }
    return c.transfer(kInitNoCommand);
}

uint16_t init_command_s3x(Core& core) { return set_waveform(core, cf::vibrato_wave, false); }
uint16_t init_command_s4x(Core& core) { return set_waveform(core, cf::tremolo_wave, false); }
uint16_t init_command_s5x(Core& core) { return set_waveform(core, cf::panbrello_wave, true); }

// Stores the value 0 to 15 as it is in the given channel field. Nothing else happens here, so any
// effect comes from whoever reads that field later.
uint16_t set_field(Core& core, uint16_t field) {
    const Cmd c(core);
    c.ms.wb(c.di + field, s_value(c));
    return c.transfer(kInitNoCommand);
}

uint16_t init_command_sax(Core& core) { return set_field(core, cf::high_offset); }
uint16_t init_command_sfx(Core& core) { return set_field(core, cf::macro); }

// Second dispatch level: the low nibble, which other sub-commands use as their value, is the index
// into the S7x table here. The work byte stays unchanged, so init_command_s73 can still read it.
uint16_t init_command_s7x(Core& core) {
    const Cmd c(core);
    return effect_table_target(core, mt::s7_commands, s_value(c));
}

// S70, S71, S72: every voice that the channel no longer owns.
uint16_t background_voices(Core& core, uint16_t action) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    // A voice cut loose from its channel carries the channel number with bit 7 set. For channel 5
    // the scan looks for 0x85 and passes over the voice tagged 5 that the channel still plays.
    const uint8_t owner = static_cast<uint8_t>(c.ms.rb(c.di + hc::number) | 0x80);
    const unsigned count = c.ms.rw(mv::voice_count);
    for (unsigned n = 0; n < count; ++n) {
        const uint16_t v = static_cast<uint16_t>(vr::base + vr::size * n);
        if (c.ms.rb(v + vr::channel_number) != owner) continue;
        if (action == vr::stop) {
            // Stopping replaces the whole flags word, so no other state bit survives and the loop
            // information is not needed.
            c.ms.ww(v + vr::flags, vr::stop);
            continue;
        }
        // Release and fade are added to the existing flags, since the voice goes on sounding and
        // needs its other bits.
        c.ms.orw(v + vr::flags, action);
        // kGetLoopInformation takes the voice in SI. AX and CX are put back after it, while SI is
        // left on the last voice handled.
        const uint16_t ax = core.ax, cx = core.cx;
        core.si = v;
        c.call(kGetLoopInformation);
        core.ax = ax;
        core.cx = cx;
    }
    return effect_return;
}

uint16_t init_command_s70(Core& core) { return background_voices(core, vr::stop); }
uint16_t init_command_s71(Core& core) { return background_voices(core, vr::released); }
uint16_t init_command_s72(Core& core) { return background_voices(core, vr::fading); }

uint16_t init_command_s73(Core& core) {
    const Cmd c(core);
    // The value is read before kInitNoCommand runs, so the result does not depend on what that
    // call does to the work byte.
    const uint8_t x = s_value(c);
    c.call(kInitNoCommand);
    // The stored action counts from zero: a value of 3 gives 0, and 4 would give 1. Without a
    // voice the command has no effect, as nothing is kept in the channel for a later note.
    if (c.has_voice()) c.ms.wb(c.voice() + vr::new_note_action, x - 3u);
    return effect_return;
}

// S77 to S7C: switch one of the voice's envelopes off or on.
uint16_t switch_envelope(Core& core, uint16_t bit, bool on) {
    const Cmd c(core);
    // The row's ordinary start comes first, and the voice is looked up after it, so the switch
    // acts on the voice the channel holds once that is done.
    c.call(kInitNoCommand);
    if (!c.has_voice()) return effect_return;
    const uint16_t v = c.voice();
    // Just the one envelope bit changes; the voice's other flags must be kept in both directions.
    if (on) c.ms.orw(v + vr::flags, bit);
    else c.ms.andw(v + vr::flags, static_cast<uint16_t>(~bit));
    return effect_return;
}

// The handlers come in pairs, off and then on, for the volume, pan and pitch bits in turn.
uint16_t init_command_s77(Core& core) { return switch_envelope(core, voice_detail::vx::volume_env_runs, false); }
uint16_t init_command_s78(Core& core) { return switch_envelope(core, voice_detail::vx::volume_env_runs, true); }
uint16_t init_command_s79(Core& core) { return switch_envelope(core, voice_detail::vx::pan_env_runs, false); }
uint16_t init_command_s7a(Core& core) { return switch_envelope(core, voice_detail::vx::pan_env_runs, true); }
uint16_t init_command_s7b(Core& core) { return switch_envelope(core, voice_detail::vx::pitch_env_runs, false); }
uint16_t init_command_s7c(Core& core) { return switch_envelope(core, voice_detail::vx::pitch_env_runs, true); }

}  // namespace

// Binds each label's offset to its handler. The handlers have internal linkage, so this function
// is their way out of the file, and a handler added above cannot be reached through its label
// until it is listed here.
void register_s_commands() {
    define_effect_label(effect_offset("InitCommandS"), &init_command_s);
    define_effect_label(effect_offset("InitCommandS3x"), &init_command_s3x);
    define_effect_label(effect_offset("InitCommandS4x"), &init_command_s4x);
    define_effect_label(effect_offset("InitCommandS5x"), &init_command_s5x);
    define_effect_label(effect_offset("InitCommandS7x"), &init_command_s7x);
    define_effect_label(effect_offset("InitCommandSAx"), &init_command_sax);
    define_effect_label(effect_offset("InitCommandSFx"), &init_command_sfx);
    define_effect_label(effect_offset("InitCommandS70"), &init_command_s70);
    define_effect_label(effect_offset("InitCommandS71"), &init_command_s71);
    define_effect_label(effect_offset("InitCommandS72"), &init_command_s72);
    define_effect_label(effect_offset("InitCommandS73"), &init_command_s73);
    define_effect_label(effect_offset("InitCommandS77"), &init_command_s77);
    define_effect_label(effect_offset("InitCommandS78"), &init_command_s78);
    define_effect_label(effect_offset("InitCommandS79"), &init_command_s79);
    define_effect_label(effect_offset("InitCommandS7A"), &init_command_s7a);
    define_effect_label(effect_offset("InitCommandS7B"), &init_command_s7b);
    define_effect_label(effect_offset("InitCommandS7C"), &init_command_s7c);
}

}  // namespace vl::audio::command_detail
