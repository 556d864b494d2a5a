// Volume and panning commands: D, M, N, P, V, W, X, Y, the pan sub-commands
// S8x and S9x, and the stores they share (volume slide set-up, channel
// volume, pan, and the recalculation of every voice's volume).
#include "engine/command.hpp"
#include "engine/command_detail.hpp"

namespace vl::audio::command_detail {

namespace {

// ---- D, volume slide -------------------------------------------------------------

uint16_t init_command_d(Core& core) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    // The memory is updated before the voice test, so a slide written on a silent channel can
    // still be recalled later.
    c.remember(cf::d_memory);
    if (!c.has_voice()) return effect_return;
    // load_voice also leaves the voice in SI, where InitCommandD7 expects it; the returned offset
    // makes that routine the next step.
    const uint16_t v = c.load_voice();
    c.ms.orw(v + vr::flags, vr::recalc_volume);
    return effect_offset("InitCommandD7");
}

// The slide set-up from the D memory, SI = the channel's voice. K and L call
// it after their own set-up.
uint16_t init_command_d7(Core& core) {
    const Cmd c(core);
    // SI must already hold a valid voice, as nothing is checked here. This step does not raise
    // recalc_volume either; init_command_d does so before coming here.
    const uint16_t v = core.si;
    const uint8_t m = c.ms.rb(c.di + cf::d_memory);
    const unsigned h = m >> 4, l = m & 15;
    // One zero nibble means a slide per tick: D40 stores +4 and D04 stores -4. With both nibbles
    // zero the step is 0.
    if (l == 0 || h == 0) {
        const int step = l == 0 ? static_cast<int>(h) : -static_cast<int>(l);
        c.ms.wb(c.di + cf::d_step, static_cast<uint8_t>(step));
        c.set_flags(hc::tick_with_voice);
        // DF0 and D0F slide at once as well, as on a following tick.
        if (step == 15 || step == -15) c.call(kCommandD);
        return effect_return;
    }
    int volume = c.ms.rb(v + vr::note_volume);
    // A low nibble of 15 is a single step up, so D3F adds 3, and DFF adds 15 because this test
    // comes first. DF3 takes off 3. A pair such as D23 matches neither form and changes nothing.
    if (l == 15) volume = volume + static_cast<int>(h) > 64 ? 64 : volume + static_cast<int>(h);
    else if (h == 15) volume = volume < static_cast<int>(l) ? 0 : volume - static_cast<int>(l);
    else return effect_return;
    // A fine slide is complete at the row start, so the step left by an earlier slide is cleared.
    c.ms.wb(c.di + cf::d_step, 0);
    // The voice's tick and note volumes and the channel's note volume are written together, or a
    // later command would start from an outdated value.
    c.ms.wb(v + vr::tick_volume, volume);
    c.ms.wb(v + vr::note_volume, volume);
    c.ms.wb(c.di + cf::note_volume, volume);
    return effect_return;
}

// Applies the signed step once, and relies on init_command_d7 having set d_step and the tick flag.
uint16_t command_d(Core& core) {
    const Cmd c(core);
    const uint16_t v = c.load_voice();
    int volume = c.ms.rb(v + vr::note_volume) + s8(c.ms.rb(c.di + cf::d_step));
    if (volume < 0 || volume > 64) {
        volume = volume < 0 ? 0 : 64;
        // Passing a limit ends the slide: 60 with a step of 8 gives 68, which is held at 64, and
        // the tick flag goes. Landing exactly on 0 or 64 leaves the flag set until the next call.
        c.clear_flags(hc::tick_with_voice);
    }
    core.al = static_cast<uint8_t>(volume);
    // CommandD2 takes the new volume in AL.
    c.call(kCommandD2);
    return effect_return;
}

// ---- M, N: channel volume -----------------------------------------------------------

// AL = channel volume 0 to 64.
uint16_t init_command_m2(Core& core) {
    // The shared store for M and N. It does not check AL, so callers must bring it into range
    // first.
    const Cmd c(core);
    const uint8_t volume = core.al;
    if (c.has_voice()) {
        const uint16_t v = c.voice();
        c.ms.wb(v + vr::channel_volume, volume);
        c.ms.orw(v + vr::flags, vr::recalc_volume);
    }
    // The channel's own copy is written with or without a voice, and command_n reads its starting
    // point from it.
    c.ms.wb(c.di + hc::channel_volume, volume);
    return effect_return;
}

uint16_t init_command_m(Core& core) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    const uint8_t p = c.parameter();
    // Values above 64 are ignored rather than limited, so the old channel volume stays.
    if (p > 64) return effect_return;
    core.al = p;
    return effect_offset("InitCommandM2");
}

void store_channel_volume(const Cmd& c, int volume) {
    // The limit is applied here, so callers may pass sums below 0 or above 64.
    c.core.al = clamp64(volume);
    c.call(tick_offset("InitCommandM2"));
}

uint16_t init_command_n(Core& core) {
    const Cmd c(core);
    const uint8_t m = c.remember(cf::n_memory);
    c.call(kInitNoCommand);
    const unsigned h = m >> 4, l = m & 15;
    const int volume = c.ms.rb(c.di + hc::channel_volume);
    if (l == 0 || h == 0) {
        // The step is kept as a signed byte: N04 stores 0xFC, which command_n reads back as -4.
        // The work field is shared with P, S and W, so it holds the step of just one of them at a
        // time.
        c.ms.wb(c.di + cf::work, static_cast<uint8_t>(l == 0 ? static_cast<int>(h) : -static_cast<int>(l)));
        // Channel volume exists without a voice, so the slide has to run on a silent channel too.
        c.set_flags(hc::tick_always);
    } else if (l == 15) {
        // Fine slides take effect once, at the row start: N3F raises the volume by 3 and NF3
        // lowers it by 3.
        store_channel_volume(c, volume + static_cast<int>(h));
    } else if (h == 15) {
        store_channel_volume(c, volume - static_cast<int>(l));
    }
    return effect_return;
}

// Unlike command_d, this does not switch itself off at a limit; the clamp simply holds the volume
// there.
uint16_t command_n(Core& core) {
    const Cmd c(core);
    store_channel_volume(c, c.ms.rb(c.di + hc::channel_volume) + s8(c.ms.rb(c.di + cf::work)));
    return effect_return;
}

// ---- P, X, S8x, S9x: pan --------------------------------------------------------------

// AL = pan 0 to 64, or 100 for surround.
uint16_t init_command_x2(Core& core) {
    const Cmd c(core);
    const uint8_t pan = core.al;
    if (c.has_voice()) {
        const uint16_t v = c.voice();
        c.ms.wb(v + vr::pan, pan);
        // command_y swings around base_pan and writes only the pan field, so a new pan must go
        // into both, or panbrello would pull the voice back to the old centre.
        c.ms.wb(v + voice_detail::vx::base_pan, pan);
        c.ms.orw(v + vr::flags, vr::recalc_pan | vr::volume_changed);
    }
    c.ms.wb(c.di + hc::pan, pan);
    return effect_return;
}

void store_pan(const Cmd& c, int pan) {
    // The clamp means that a slide cannot produce the surround value 100, which has to reach
    // InitCommandX2 by another route.
    c.core.al = clamp64(pan);
    c.call(kInitCommandX2);
}

// The pan the slides start from: the voice's base pan, else the channel pan.
uint8_t reference_pan(const Cmd& c) {
    if (c.has_voice()) return c.ms.rb(c.voice() + voice_detail::vx::base_pan);
    return c.ms.rb(c.di + hc::pan);
}

uint16_t init_command_p(Core& core) {
    const Cmd c(core);
    const uint8_t m = c.remember(cf::p_memory);
    c.call(kInitNoCommand);
    const int pan = reference_pan(c);
    // Surround has no position to slide from. The parameter has been remembered by now, so a later
    // P00 can still use it.
    if (pan == 100) return effect_return;
    const unsigned h = m >> 4, l = m & 15;
    if (l == 0 || h == 0) {
        // The signs are the reverse of a volume slide: P40 stores -4 and P04 stores +4, toward 0
        // and 64 respectively.
        c.ms.wb(c.di + cf::work, static_cast<uint8_t>(l == 0 ? -static_cast<int>(h) : static_cast<int>(l)));
        c.set_flags(hc::tick_always);
    } else if (l == 15) {
        // The fine forms follow the same direction: P3F subtracts 3 once and PF3 adds 3.
        store_pan(c, pan - static_cast<int>(h));
    } else if (h == 15) {
        store_pan(c, pan + static_cast<int>(l));
    }
    return effect_return;
}

uint16_t command_p(Core& core) {
    const Cmd c(core);
    store_pan(c, reference_pan(c) + s8(c.ms.rb(c.di + cf::work)));
    return effect_return;
}

uint16_t init_command_x(Core& core) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    // Scales 0 to 255 down to 0 to 64 with rounding: 128 gives 130 / 4 = 32, and 255 gives 257 / 4
    // = 64. The sum is an int, so it does not wrap at 255.
    core.al = static_cast<uint8_t>((c.parameter() + 2) / 4);
    return effect_offset("InitCommandX2");
}

uint16_t init_command_s8x(Core& core) {
    const Cmd c(core);
    const unsigned x = c.ms.rb(c.di + cf::work) & 15;
    c.call(kInitNoCommand);
    // Multiplying by 17 spreads 0 to 15 over 0 to 255, and the rounding of X follows. S88 gives
    // (136 + 2) / 4 = 34 and S8F gives 64.
    core.al = static_cast<uint8_t>((x * 17 + 2) / 4);
    c.call(kInitCommandX2);
    return effect_return;
}

uint16_t init_command_s9x(Core& core) {
    const Cmd c(core);
    // Only S91 does anything here; other values end as a row without a command.
    if ((c.ms.rb(c.di + cf::work) & 15) != 1) return c.transfer(kInitNoCommand);
    c.call(kInitNoCommand);
    // Goes to InitCommandX2 directly, since store_pan would limit 100 to 64.
    core.al = 100;
    c.call(kInitCommandX2);
    return effect_return;
}

// ---- V, W: global volume ------------------------------------------------------------

void recalculate_all(const Cmd& c) {
    // DI is set to the channel before the far call and again after it, so the caller's remaining
    // steps find it there whatever the call does.
    c.core.di = c.di;
    c.core.call_far(FarAddress(c.core.cs, kRecalculateAllVolumes));
    c.core.di = c.di;
}

// Marks each voice slot up to voice_count without testing whether it is in use. The new volumes
// are not worked out here; the flags request it.
uint16_t recalculate_all_volumes(Core& core) {
    const Seg ms(core, core.cs);
    const unsigned count = ms.rw(mv::voice_count);
    for (unsigned n = 0; n < count; ++n)
        ms.orw(static_cast<uint16_t>(vr::base + vr::size * n), vr::recalc_pan | vr::recalc_volume);
    return effect_return;
}

uint16_t init_command_v(Core& core) {
    const Cmd c(core);
    const uint8_t p = c.parameter();
    // Global volume runs from 0 to 128. Larger values are ignored and cause no recalculation.
    if (p <= 128) {
        c.ms.wb(mv::global_volume, p);
        recalculate_all(c);
    }
    return c.transfer(kInitNoCommand);
}

uint16_t init_command_w(Core& core) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    const uint8_t m = c.remember(cf::w_memory);
    if (m == 0) return effect_return;
    const unsigned h = m >> 4, l = m & 15;
    const int global = c.ms.rb(mv::global_volume);
    // The zero nibbles are tested first, so W0F and WF0 are slides of 15 per tick and not fine
    // steps.
    if (h == 0) {  // W01 to W0F
        c.ms.wb(c.di + cf::work, static_cast<uint8_t>(-static_cast<int>(l)));
        c.set_flags(hc::tick_always);
    } else if (l == 0) {
        c.ms.wb(c.di + cf::work, h);
        c.set_flags(hc::tick_always);
    } else if (h == 15) {
        // WF3 lowers the volume by 3 once. Because this test precedes the one for a low nibble of
        // 15, WFF goes down by 15, whereas DFF and NFF go up.
        c.ms.wb(mv::global_volume, global < static_cast<int>(l) ? 0 : global - static_cast<int>(l));
        recalculate_all(c);
    } else if (l == 15) {
        const int sum = global + static_cast<int>(h);
        c.ms.wb(mv::global_volume, sum >= 128 ? 128 : sum);
        recalculate_all(c);
    }
    return effect_return;
}

uint16_t command_w(Core& core) {
    const Cmd c(core);
    // The signed sum is limited before it goes back into the byte: 127 + 4 = 131 is stored as 128,
    // and 2 - 5 as 0.
    const int16_t sum = static_cast<int16_t>(c.ms.rb(mv::global_volume) + s8(c.ms.rb(c.di + cf::work)));
    c.ms.wb(mv::global_volume, sum < 0 ? 0 : sum > 128 ? 128 : sum);
    recalculate_all(c);
    return effect_return;
}

// ---- Y, panbrello ---------------------------------------------------------------------

uint16_t init_command_y(Core& core) {
    const Cmd c(core);
    const uint8_t p = c.parameter();
    if (p != 0) {
        // Each nibble is taken over only when it is not zero, so Y40 changes the speed and keeps
        // the depth. The depth is stored doubled: Y48 gives speed 4 and depth 16.
        if (p >> 4) c.ms.wb(c.di + cf::panbrello_speed, p >> 4);
        if (p & 15) c.ms.wb(c.di + cf::panbrello_depth, (p & 15) * 2);
    }
    c.call(kInitNoCommand);
    if (!c.has_voice()) return effect_return;
    c.set_flags(hc::tick_with_voice);
    // Goes on into CommandY, so the first swing comes at the row start and not on the next tick.
    return effect_offset("CommandY");
}

uint16_t command_y(Core& core) {
    const Cmd c(core);
    if (!c.has_voice()) return effect_return;
    const uint16_t v = c.load_voice();
    const uint8_t wave = c.ms.rb(c.di + cf::panbrello_wave);
    const uint8_t speed = c.ms.rb(c.di + cf::panbrello_speed);
    int value;
    // For these waveforms the position is a phase that moves on by the speed and wraps at 256.
    if (wave <= 2) {
        const uint8_t position = static_cast<uint8_t>(c.ms.rb(c.di + cf::panbrello_position) + speed);
        c.ms.wb(c.di + cf::panbrello_position, position);
        value = wave_value(c, wave, position);
    } else {
        // For waveform 3 the position counts ticks down instead. With speed 4 a value is held for
        // four calls; from position 0 the count drops to -1, so a new value is taken at once.
        const uint8_t left = static_cast<uint8_t>(c.ms.rb(c.di + cf::panbrello_position) - 1);
        c.ms.wb(c.di + cf::panbrello_position, left);
        if (s8(left) > 0) {
            value = s8(c.ms.rb(c.di + cf::panbrello_held));
        } else {
            c.ms.wb(c.di + cf::panbrello_position, speed);
            value = wave_value(c, 3, 0);
            // Kept as a byte and read back signed, so the calls in between repeat the same offset.
            c.ms.wb(c.di + cf::panbrello_held, static_cast<uint8_t>(value));
        }
    }
    const int offset = wave_offset(value, s8(c.ms.rb(c.di + cf::panbrello_depth)));
    const uint8_t base = c.ms.rb(v + voice_detail::vx::base_pan);
    // A surround voice keeps its pan, but the position has already moved on by this point.
    if (base == 100) return effect_return;
    // The offset is added to the unchanged base, so swings do not build up over time, and the
    // clamp keeps the result within 0 to 64.
    c.ms.wb(v + vr::pan, clamp64(base + offset));
    c.ms.orw(v + vr::flags, vr::recalc_pan);
    return effect_return;
}

}  // namespace

// Includes the inner entry points InitCommandD7, InitCommandM2 and InitCommandX2, which the
// handlers above reach by offset, so these must be registered too.
void register_volume_commands() {
    define_effect_label(effect_offset("InitCommandD"), &init_command_d);
    define_effect_label(effect_offset("InitCommandD7"), &init_command_d7);
    define_effect_label(effect_offset("CommandD"), &command_d);
    define_effect_label(effect_offset("InitCommandM"), &init_command_m);
    define_effect_label(effect_offset("InitCommandM2"), &init_command_m2);
    define_effect_label(effect_offset("InitCommandN"), &init_command_n);
    define_effect_label(effect_offset("CommandN"), &command_n);
    define_effect_label(effect_offset("InitCommandP"), &init_command_p);
    define_effect_label(effect_offset("CommandP"), &command_p);
    define_effect_label(effect_offset("InitCommandV"), &init_command_v);
    define_effect_label(effect_offset("InitCommandW"), &init_command_w);
    define_effect_label(effect_offset("CommandW"), &command_w);
    define_effect_label(effect_offset("InitCommandX"), &init_command_x);
    define_effect_label(effect_offset("InitCommandX2"), &init_command_x2);
    define_effect_label(effect_offset("InitCommandY"), &init_command_y);
    define_effect_label(effect_offset("CommandY"), &command_y);
    define_effect_label(effect_offset("InitCommandS8x"), &init_command_s8x);
    define_effect_label(effect_offset("InitCommandS9x"), &init_command_s9x);
    define_effect_label(effect_offset("RecalculateAllVolumes"), &recalculate_all_volumes);
}

}  // namespace vl::audio::command_detail
