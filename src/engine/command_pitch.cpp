// Pitch commands: the slides E and F, portamento to note G (with its shared
// set-up InitcommandG11), vibrato H and fine vibrato U, K and L, and the
// volume column's pitch slides e and f and portamento g.
#include "engine/command.hpp"
#include "engine/command_detail.hpp"

namespace vl::audio::command_detail {

namespace {

using voice_detail::sh::c5_speed;
using voice_detail::sh::default_volume;

// Slides the voice SI by `amount` through the pitch routine at 0xA100 (up) or
// 0xA110 (down).
void slide(const Cmd& c, bool up, uint16_t amount) {
    c.core.bx = amount;
    c.call(up ? ro::pitch_up : ro::pitch_down);
}

// Makes the voice's current frequency last: current into base.
void keep_rate(const Cmd& c, uint16_t v) { c.ms.wd(v + vr::base_rate, c.ms.rd(v + vr::rate)); }

uint8_t g_memory(const Cmd& c) {
    return c.ms.rb(c.di + ((c.song_flags() & kCompatibleG) ? cf::g_memory_compat : cf::slide_memory));
}

// ---- E, F -----------------------------------------------------------------------------

uint16_t init_slide(Core& core, bool up) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    const uint8_t m = c.remember(cf::slide_memory);
    if (!c.has_voice() || m == 0) return effect_return;
    const uint16_t v = c.load_voice();
    if (m < 0xE0) {
        c.ms.ww(c.di + cf::work, m * 4u);
        c.set_flags(hc::tick_with_voice);
        return effect_return;
    }
    const unsigned low = m & 15;
    if (low == 0) return effect_return;  // EE0, EF0
    slide(c, up, static_cast<uint16_t>(m >= 0xF0 ? low * 4 : low));
    keep_rate(c, v);
    return effect_return;
}

uint16_t init_command_e(Core& core) { return init_slide(core, false); }
uint16_t init_command_f(Core& core) { return init_slide(core, true); }

uint16_t tick_slide(Core& core, bool up, bool volume_column) {
    const Cmd c(core);
    const uint16_t v = c.load_voice();
    const uint16_t amount =
        volume_column ? static_cast<uint16_t>(c.ms.rb(c.di + cf::slide_memory) * 4u) : c.ms.rw(c.di + cf::work);
    slide(c, up, amount);
    keep_rate(c, v);
    return effect_return;
}

uint16_t command_e(Core& core) { return tick_slide(core, false, false); }
uint16_t command_f(Core& core) { return tick_slide(core, true, false); }
uint16_t volume_command_e(Core& core) { return tick_slide(core, false, true); }
uint16_t volume_command_f(Core& core) { return tick_slide(core, true, true); }

// ---- G, portamento to note ----------------------------------------------------------------

uint16_t init_command_g(Core& core) {
    const Cmd c(core);
    const uint8_t p = c.parameter();
    if (p != 0) c.ms.wb(c.di + ((c.song_flags() & kCompatibleG) ? cf::g_memory_compat : cf::slide_memory), p);
    if (!c.has_voice()) return c.transfer(kInitNoCommand);
    return effect_offset("InitcommandG11");
}

// Sets the voice's current and note volume and the channel's note volume.
void set_volume(const Cmd& c, uint16_t v, uint8_t volume) {
    c.ms.wb(v + vr::tick_volume, volume);
    c.ms.wb(v + vr::note_volume, volume);
    c.ms.wb(c.di + cf::note_volume, volume);
    c.ms.orw(v + vr::flags, vr::recalc_volume);
}

// The portamento set-up on a channel with a voice: the row's instrument and
// note become the voice's target without restarting it.
uint16_t init_command_g11(Core& core) {
    const Cmd c(core);
    const uint16_t v = c.load_voice();
    const uint8_t mask = c.mask();
    const uint8_t song_flags = c.song_flags();
    const uint8_t sample = c.ms.rb(c.di + hc::sample);

    enum class Next { instrument, note, volume };
    Next next = Next::note;
    if ((mask & 0x22) && sample != 0) {
        const unsigned s = sample - 1u;
        if (song_flags & kCompatibleG) {
            // The voice keeps its sample.
            const uint8_t own = c.ms.rb(v + vr::sample);
            c.ms.wb(c.di + hc::sample, own + 1u);
            const uint16_t h = c.ms.rw(v + vr::sample_header);
            c.ms.wb(v + vr::global_volume, 2u * c.song.rb(h + voice_detail::sh::global_volume));
            next = Next::instrument;
        } else if (sample == kMidiSample) {
            next = Next::note;
        } else {
            const uint8_t old_instrument = c.ms.rb(v + vr::instrument);
            const uint8_t old_sample = c.ms.rb(v + vr::sample);
            c.ms.ww(v + vr::note, c.ms.rw(c.di + hc::note));
            const bool same_instrument = old_instrument == c.ms.rb(c.di + hc::instrument);
            if (old_sample == s) {
                next = same_instrument ? Next::note : Next::instrument;
            } else {
                // Sample switch: the new sample from its start at the voice's rate.
                const uint16_t h = c.song.rw(ss::sample_offsets + 2u * s);
                c.ms.ww(v + vr::sample_header, h);
                c.ms.wb(v + vr::sample, s);
                c.ms.wb(v + vr::flags + 1, 0x01);
                c.ms.ww(v + voice_detail::vx::auto_vibrato_ramp, 0);
                c.ms.wb(v + vr::midi_note, 0);
                c.ms.wd(v + voice_detail::vx::start_position, 0);
                c.ms.ww(v + voice_detail::vx::fraction, 0);
                c.ms.wd(v + voice_detail::vx::position, 0);
                c.ms.wb(v + vr::global_volume, 2u * c.song.rb(h + voice_detail::sh::global_volume));
                const uint8_t header_flags = c.song.rb(h + voice_detail::sh::flags);
                if (!(header_flags & 1)) {
                    c.ms.ww(v + vr::flags, vr::stop);
                    c.clear_flags(hc::has_voice);
                    return effect_return;
                }
                c.ms.ww(v + vr::format, (header_flags & 2) ? 2 : 0);
                const uint16_t cx = core.cx;
                core.si = v;
                c.call(kGetLoopInformation);
                core.cx = cx;
                next = Next::instrument;
            }
        }
    } else {
        next = (mask & 0x11) ? Next::note : Next::volume;
    }

    if (next == Next::instrument && (song_flags & ss::instrument_mode)) {
        c.ms.ww(v + vr::fade, 0x400);
        const uint8_t instrument = c.ms.rb(c.di + hc::instrument);
        const uint16_t record = c.song.rw(ss::instrument_offsets + 2u * ((instrument - 1u) & 0xFF));
        const uint16_t before = c.ms.rw(v + vr::flags);
        core.bx = record;
        core.si = v;
        c.call(kInitPlayInstrument);
        if (before & vr::playing) c.ms.andw(v + vr::flags, static_cast<uint16_t>(~vr::new_note));
        const unsigned global = c.song.rb(record + voice_detail::ir::global_volume);
        c.ms.wb(v + vr::global_volume, (global * c.ms.rb(v + vr::global_volume)) / 128u);
    }
    if (next != Next::volume) {
        // The note (instrument paths go on here whether or not the row has a note).
        const uint8_t note = c.ms.rb(c.di + hc::translated_note);
        if (next == Next::note && !(mask & 0x11)) {
            // no note in the row
        } else if (note < 120) {
            if (c.ms.rb(c.di + hc::sample) != kMidiSample) c.ms.wb(v + vr::note, note);
            const uint16_t h = c.ms.rw(v + vr::sample_header);
            const uint64_t c5 = c.song.rd(h + c5_speed);
            const uint32_t target = static_cast<uint32_t>((c5 * c.ms.rd(mt::pitch + 4u * note)) >> 16);
            c.ms.wd(c.di + cf::porta_target, target);
            c.set_flags(hc::porta_target);
        } else if (note == 255) {
            c.ms.orw(v + vr::flags, vr::released);
            const uint16_t cx = core.cx;
            core.si = v;
            c.call(kGetLoopInformation);
            core.cx = cx;
        } else if (note != 254) {
            c.ms.orw(v + vr::flags, vr::fading);
        } else {
            c.clear_flags(hc::has_voice);
            c.ms.ww(v + vr::flags, vr::stop);
        }
    }

    // Volume.
    bool volume_set = false;
    if (mask & 0x44) {
        const uint8_t vb = c.ms.rb(c.di + hc::volume);
        if (vb <= 64) {
            set_volume(c, v, vb);
            volume_set = true;
        } else if (vb >= 128 && vb <= 192) {
            core.al = static_cast<uint8_t>(vb - 128);
            c.call(kInitCommandX2);
        }
    }
    if (!volume_set && (mask & 0x22)) {
        const uint16_t h = c.ms.rw(v + vr::sample_header);
        set_volume(c, v, c.song.rb(h + default_volume));
    }

    // Speed and direction.
    if (c.ms.rw(c.di + hc::flags) & hc::porta_target) {
        const unsigned speed = g_memory(c) * 4u;
        if (speed != 0) {
            c.ms.ww(c.di + cf::work, speed);
            const uint32_t target = c.ms.rd(c.di + cf::porta_target);
            const uint32_t base = c.ms.rd(v + vr::base_rate);
            if (target != base) {
                c.ms.wb(c.di + cf::work2, target > base ? 1 : 0);
                if (!(c.ms.rw(c.di + hc::flags) & hc::volume_tick)) c.set_flags(hc::tick_with_voice);
            }
        }
    }
    if (!(c.ms.rw(c.di + hc::flags) & hc::volume_tick)) return c.transfer(kInitVolumeEffect);
    return effect_return;
}

// One portamento step of `step` towards the target; true when it arrived.
bool porta_step(const Cmd& c, uint16_t v, uint16_t step) {
    const uint32_t target = c.ms.rd(c.di + cf::porta_target);
    if (c.ms.rb(c.di + cf::work2) != 1) {
        slide(c, false, step);
        if (c.ms.rd(v + vr::rate) > target) {
            keep_rate(c, v);
            return false;
        }
    } else {
        slide(c, true, step);
        if (!(c.ms.rw(v + vr::flags) & vr::stop) && c.ms.rd(v + vr::rate) < target) {
            keep_rate(c, v);
            return false;
        }
        // An overflow on the way up stops nothing: the target is reached.
        c.ms.andw(v + vr::flags, static_cast<uint16_t>(~vr::stop));
        c.set_flags(hc::has_voice);
    }
    c.ms.wd(v + vr::rate, target);
    c.ms.wd(v + vr::base_rate, target);
    return true;
}

uint16_t command_g(Core& core) {
    const Cmd c(core);
    if (!(c.flags() & hc::porta_target)) return effect_return;
    const uint16_t v = c.load_voice();
    if (porta_step(c, v, c.ms.rw(c.di + cf::work)))
        c.clear_flags(hc::tick_with_voice | hc::tick_always | hc::porta_target);
    return effect_return;
}

uint16_t volume_command_g(Core& core) {
    const Cmd c(core);
    if (!(c.flags() & hc::porta_target)) return effect_return;
    const uint8_t m = g_memory(c);
    if (m == 0) return effect_return;
    const uint16_t v = c.load_voice();
    if (porta_step(c, v, static_cast<uint16_t>(m * 4u))) {
        c.clear_flags(hc::porta_target);
        c.ms.andw(c.di + hc::flags, static_cast<uint16_t>(~hc::volume_tick));
    }
    return effect_return;
}

// ---- H, U, vibrato ------------------------------------------------------------------------

uint16_t init_vibrato_command(Core& core, bool fine) {
    const Cmd c(core);
    const uint8_t mask = c.mask();
    if ((mask & 0x11) && (fine || c.ms.rb(c.di + hc::note) <= 119)) {
        c.ms.wb(c.di + cf::vibrato_position, 0);
        c.ms.wb(c.di + cf::vibrato_value, 0);
    }
    const uint8_t p = c.parameter();
    const bool old = (c.song_flags() & kOldEffects) != 0;
    if (p >> 4) c.ms.wb(c.di + cf::vibrato_speed, (p >> 4) * 4u);
    if (p & 15) {
        const unsigned l = p & 15;
        c.ms.wb(c.di + cf::vibrato_depth, fine ? (old ? l * 2 : l) : (old ? l * 8 : l * 4));
    }
    c.call(kInitNoCommand);
    if (!c.has_voice()) return effect_return;
    c.set_flags(hc::tick_with_voice);
    return c.transfer(kInitVibrato);
}

uint16_t init_command_h(Core& core) { return init_vibrato_command(core, false); }
uint16_t init_command_u(Core& core) { return init_vibrato_command(core, true); }

// Applies the vibrato value held in the channel to the voice SI for this tick.
uint16_t apply_vibrato(const Cmd& c, int value) {
    int amount = wave_offset(value, s8(c.ms.rb(c.di + cf::vibrato_depth)));
    if (c.song_flags() & kOldEffects) amount = -amount;
    c.core.bx = static_cast<uint16_t>(amount >= 0 ? amount : -amount);
    return c.transfer(amount >= 0 ? ro::pitch_up : ro::pitch_down);
}

uint16_t init_vibrato(Core& core) {
    const Cmd c(core);
    if (!(c.song_flags() & kOldEffects)) return effect_offset("CommandH");
    const uint16_t v = c.load_voice();
    c.ms.orw(v + vr::flags, vr::rate_changed);
    return apply_vibrato(c, s8(c.ms.rb(c.di + cf::vibrato_value)));
}

uint16_t command_h(Core& core) {
    const Cmd c(core);
    const uint16_t v = c.load_voice();
    c.ms.orw(v + vr::flags, vr::rate_changed);
    const uint8_t position =
        static_cast<uint8_t>(c.ms.rb(c.di + cf::vibrato_position) + c.ms.rb(c.di + cf::vibrato_speed));
    c.ms.wb(c.di + cf::vibrato_position, position);
    const int value = wave_value(c, c.ms.rb(c.di + cf::vibrato_wave), position);
    c.ms.wb(c.di + cf::vibrato_value, static_cast<uint8_t>(value));
    return apply_vibrato(c, value);
}

// ---- K, L ---------------------------------------------------------------------------------

uint16_t init_command_k(Core& core) {
    const Cmd c(core);
    c.remember(cf::d_memory);
    c.call(kInitNoCommand);
    if (!c.has_voice()) return effect_return;
    c.call(kInitVibrato);
    c.load_voice();
    c.call(kInitCommandD7);
    c.set_flags(hc::tick_always);
    return effect_return;
}

uint16_t command_k(Core& core) {
    const Cmd c(core);
    c.call(kCommandH);
    c.call(kCommandD);
    return effect_return;
}

uint16_t init_command_l(Core& core) {
    const Cmd c(core);
    c.remember(cf::d_memory);
    if (!c.has_voice()) return effect_return;
    c.call(kInitCommandG11);
    // The set-up may take the voice away (a note cut, or a sample without
    // data). The voice is free at once and another channel may take it in this
    // very row; a volume slide set up here, run on every tick, would then slide
    // that channel's note. So the channel ends as one without a voice.
    if (!c.has_voice()) return effect_return;
    c.load_voice();
    c.call(kInitCommandD7);
    c.set_flags(hc::tick_always);
    return effect_return;
}

uint16_t command_l(Core& core) {
    const Cmd c(core);
    if (c.flags() & hc::porta_target) {
        c.call(kCommandG);
        c.set_flags(hc::tick_with_voice);
    }
    c.call(kCommandD);
    return effect_return;
}

}  // namespace

void register_pitch_commands() {
    define_effect_label(effect_offset("InitCommandE"), &init_command_e);
    define_effect_label(effect_offset("InitCommandF"), &init_command_f);
    define_effect_label(effect_offset("CommandE"), &command_e);
    define_effect_label(effect_offset("CommandF"), &command_f);
    define_effect_label(effect_offset("VolumeCommandE"), &volume_command_e);
    define_effect_label(effect_offset("VolumeCommandF"), &volume_command_f);
    define_effect_label(effect_offset("InitCommandG"), &init_command_g);
    define_effect_label(effect_offset("InitcommandG11"), &init_command_g11);
    define_effect_label(effect_offset("CommandG"), &command_g);
    define_effect_label(effect_offset("VolumeCommandG"), &volume_command_g);
    define_effect_label(effect_offset("InitCommandH"), &init_command_h);
    define_effect_label(effect_offset("InitCommandU"), &init_command_u);
    define_effect_label(effect_offset("InitVibrato"), &init_vibrato);
    define_effect_label(effect_offset("CommandH"), &command_h);
    define_effect_label(effect_offset("InitCommandK"), &init_command_k);
    define_effect_label(effect_offset("CommandK"), &command_k);
    define_effect_label(effect_offset("InitCommandL"), &init_command_l);
    define_effect_label(effect_offset("CommandL"), &command_l);
}

}  // namespace vl::audio::command_detail
