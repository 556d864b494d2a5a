// Tremor I, arpeggio J, sample offset O, retrigger Q and tremolo R.
#include <utility>

#include "engine/command.hpp"
#include "engine/command_detail.hpp"

namespace vl::audio::command_detail {

namespace {

// ---- I, tremor ------------------------------------------------------------------------

uint16_t init_command_i(Core& core) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    const uint8_t m = c.remember(cf::i_memory);
    if (!c.has_voice()) return effect_return;
    c.set_flags(hc::tick_with_voice);
    const unsigned extra = (c.song_flags() & kOldEffects) ? 1 : 0;
    c.ms.wb(c.di + cf::work + 1, (m >> 4) + extra);  // sounding ticks
    c.ms.wb(c.di + cf::work, (m & 15) + extra);      // silent ticks
    return effect_offset("CommandI");
}

uint16_t command_i(Core& core) {
    const Cmd c(core);
    const uint16_t v = c.load_voice();
    c.ms.orw(v + vr::flags, vr::recalc_volume);
    const uint8_t left = static_cast<uint8_t>(c.ms.rb(c.di + cf::tremor_count) - 1);
    c.ms.wb(c.di + cf::tremor_count, left);
    uint8_t phase = c.ms.rb(c.di + cf::tremor_phase);
    if (s8(left) <= 0) {
        phase ^= 1;
        c.ms.wb(c.di + cf::tremor_phase, phase);
        c.ms.wb(c.di + cf::tremor_count, c.ms.rb(c.di + cf::work + (phase == 1 ? 1 : 0)));
    }
    if (phase != 1) c.ms.wb(v + vr::tick_volume, 0);
    return effect_return;
}

// ---- J, arpeggio ----------------------------------------------------------------------

uint16_t init_command_j(Core& core) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    c.ms.ww(c.di + cf::work, 0);
    const uint8_t m = c.remember(cf::j_memory);
    if (!c.has_voice()) return effect_return;
    c.set_flags(hc::tick_with_voice);
    constexpr uint16_t unison = mt::pitch + 4 * 60;
    c.ms.ww(c.di + cf::work2, unison + 4u * (m >> 4));
    c.ms.ww(c.di + cf::work3, unison + 4u * (m & 15));
    return effect_return;
}

uint16_t command_j(Core& core) {
    const Cmd c(core);
    const uint16_t v = c.load_voice();
    c.ms.orw(v + vr::flags, vr::rate_changed);
    uint16_t step = static_cast<uint16_t>(c.ms.rw(c.di + cf::work) + 2);
    if (step == 6) {
        c.ms.ww(c.di + cf::work, 0);
        return effect_return;
    }
    c.ms.ww(c.di + cf::work, step);
    const uint16_t entry = c.ms.rw(c.di + cf::work + step);
    const uint64_t product = (uint64_t{c.ms.rd(v + vr::rate)} * c.ms.rd(entry)) >> 16;
    c.ms.wd(v + vr::rate, product > 0xFFFFFFFFu ? 0u : static_cast<uint32_t>(product));
    return effect_return;
}

// ---- O, sample offset -------------------------------------------------------------------

uint16_t init_command_o(Core& core) {
    const Cmd c(core);
    c.remember(cf::o_memory);
    c.call(kInitNoCommand);
    if (!(c.mask() & 0x33) || c.ms.rb(c.di + hc::translated_note) >= 120 || !c.has_voice()) return effect_return;
    const uint16_t v = c.voice();
    uint32_t offset = (uint32_t{c.ms.rb(c.di + cf::high_offset)} * 256u + c.ms.rb(c.di + cf::o_memory)) * 256u;
    const uint32_t end = c.ms.rd(v + vr::loop_end);
    if (offset >= end) {
        if (!(c.song_flags() & kOldEffects)) return effect_return;
        offset = end - 1;
    }
    c.ms.wd(v + voice_detail::vx::start_position, offset);
    c.ms.wd(v + voice_detail::vx::position, offset);
    c.ms.ww(v + voice_detail::vx::fraction, 0);
    return effect_return;
}

// ---- Q, retrigger -----------------------------------------------------------------------

uint16_t init_command_q(Core& core) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    const uint8_t m = c.remember(cf::q_memory);
    if (!c.has_voice()) return effect_return;
    c.set_flags(hc::tick_with_voice);
    if (c.mask() & 0x11) {
        c.ms.wb(c.di + cf::retrigger_count, m & 15);
        return effect_return;
    }
    return effect_offset("CommandQ");
}

uint16_t command_q(Core& core) {
    const Cmd c(core);
    const uint16_t v = c.load_voice();
    const uint8_t left = static_cast<uint8_t>(c.ms.rb(c.di + cf::retrigger_count) - 1);
    c.ms.wb(c.di + cf::retrigger_count, left);
    if (s8(left) > 0) return effect_return;
    const uint8_t m = c.ms.rb(c.di + cf::q_memory);
    c.ms.wb(c.di + cf::retrigger_count, m & 15);
    c.ms.wd(v + voice_detail::vx::start_position, 0);
    c.ms.ww(v + voice_detail::vx::fraction, 0);
    c.ms.wd(v + voice_detail::vx::position, 0);
    c.ms.orw(v + vr::flags, vr::loop_changed | vr::new_note | vr::volume_changed);
    return effect_table_target(core, mt::q_commands, m >> 4);
}

// The volume change of a retrigger, chosen by the high nibble y of the Q
// memory; SI = the voice.
template <unsigned Y>
uint16_t retrigger_volume(Core& core) {
    if constexpr (Y == 0 || Y == 8) {
        return effect_return;
    } else {
        const Cmd c(core);
        const uint16_t v = core.si;
        const int volume = c.ms.rb(v + vr::note_volume);
        int result = volume;
        switch (Y) {
        case 1: result = volume - 1; break;
        case 2: result = volume - 2; break;
        case 3: result = volume - 4; break;
        case 4: result = volume - 8; break;
        case 5: result = volume - 16; break;
        case 6: result = 2 * volume / 3; break;
        case 7: result = volume / 2; break;
        case 9: result = volume + 1; break;
        case 10: result = volume + 2; break;
        case 11: result = volume + 4; break;
        case 12: result = volume + 8; break;
        case 13: result = volume + 16; break;
        case 14: result = 3 * volume / 2; break;
        case 15: result = 2 * volume; break;
        default: break;
        }
        const uint8_t stored = clamp64(result);
        c.ms.wb(v + vr::tick_volume, stored);
        c.ms.wb(v + vr::note_volume, stored);
        c.ms.wb(c.di + cf::note_volume, stored);
        c.ms.orw(v + vr::flags, vr::recalc_volume);
        if (c.ms.rb(c.di + hc::sample) == kMidiSample) {
            // A retriggered MIDI note sends the note-off macro of slot 4.
            core.bx = 128;
            core.si = v;
            c.call(kMidiTranslate);
        }
        return effect_return;
    }
}

template <std::size_t... Y>
void define_retrigger_volumes(std::index_sequence<Y...>) {
    (define_effect_label(static_cast<uint16_t>(effect_offset("CommandQ_0") + 2 * Y), &retrigger_volume<Y>), ...);
}

// ---- R, tremolo ------------------------------------------------------------------------

uint16_t init_command_r(Core& core) {
    const Cmd c(core);
    const uint8_t p = c.parameter();
    if (p >> 4) c.ms.wb(c.di + cf::tremolo_speed, (p >> 4) * 4u);
    if (p & 15) c.ms.wb(c.di + cf::tremolo_depth, (p & 15) * 2u);
    c.call(kInitNoCommand);
    if (!c.has_voice()) return effect_return;
    c.set_flags(hc::tick_with_voice);
    return effect_offset("InitTremelo");
}

uint16_t apply_tremolo(const Cmd& c, uint16_t v, int value) {
    const int offset = wave_offset(value, s8(c.ms.rb(c.di + cf::tremolo_depth)));
    c.ms.wb(v + vr::tick_volume, clamp64(c.ms.rb(v + vr::tick_volume) + offset));
    return effect_return;
}

uint16_t init_tremolo(Core& core) {
    const Cmd c(core);
    if (!(c.song_flags() & kOldEffects)) return effect_offset("CommandR");
    const uint16_t v = c.load_voice();
    c.ms.orw(v + vr::flags, vr::volume_changed);
    return apply_tremolo(c, v, s8(c.ms.rb(c.di + cf::tremolo_value)));
}

uint16_t command_r(Core& core) {
    const Cmd c(core);
    const uint16_t v = c.load_voice();
    c.ms.orw(v + vr::flags, vr::recalc_volume);
    const uint8_t position =
        static_cast<uint8_t>(c.ms.rb(c.di + cf::tremolo_position) + c.ms.rb(c.di + cf::tremolo_speed));
    c.ms.wb(c.di + cf::tremolo_position, position);
    const int value = wave_value(c, c.ms.rb(c.di + cf::tremolo_wave), position);
    c.ms.wb(c.di + cf::tremolo_value, static_cast<uint8_t>(value));
    return apply_tremolo(c, v, value);
}

}  // namespace

void register_misc_commands() {
    define_effect_label(effect_offset("InitCommandI"), &init_command_i);
    define_effect_label(effect_offset("CommandI"), &command_i);
    define_effect_label(effect_offset("InitCommandJ"), &init_command_j);
    define_effect_label(effect_offset("CommandJ"), &command_j);
    define_effect_label(effect_offset("InitCommandO"), &init_command_o);
    define_effect_label(effect_offset("InitCommandQ"), &init_command_q);
    define_effect_label(effect_offset("CommandQ"), &command_q);
    define_retrigger_volumes(std::make_index_sequence<16>{});
    define_effect_label(effect_offset("InitCommandR"), &init_command_r);
    define_effect_label(effect_offset("InitTremelo"), &init_tremolo);
    define_effect_label(effect_offset("CommandR"), &command_r);
}

}  // namespace vl::audio::command_detail
