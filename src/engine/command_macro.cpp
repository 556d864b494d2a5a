// Command Z and the effect program's own MIDI macro translator, plus the one
// registrar of every command family.
#include <array>

#include "engine/command.hpp"
#include "engine/command_detail.hpp"

namespace vl::audio {

namespace command_detail {

namespace {

constexpr uint16_t kParameterisedMacros = 0x120;
constexpr uint16_t kFixedMacros = 0x320;
constexpr unsigned kSlotSize = 32;

uint16_t init_command_z(Core& core) {
    const Cmd c(core);
    c.call(kInitNoCommand);
    const uint8_t p = c.parameter();
    if (p < 0x80) core.bx = static_cast<uint16_t>(kParameterisedMacros + kSlotSize * (c.ms.rb(c.di + cf::macro) & 15));
    else core.bx = static_cast<uint16_t>(kFixedMacros + kSlotSize * (p & 127));
    core.si = c.voice();
    return effect_offset("MIDITranslate");
}

uint16_t midi_translate(Core& core) {
    translate_midi_macro(core);
    return effect_return;
}

// A pan as a MIDI value: 0 to 127, surround in the centre.
uint8_t midi_pan(uint8_t pan) {
    if (pan == 100) return 64;
    const unsigned v = pan * 2u;
    return static_cast<uint8_t>(v >= 128 ? 127 : v);
}

// A volume as a MIDI value: never 0 (that would be a note-off), at most 127.
uint8_t midi_volume(unsigned v) {
    if (v == 0) return 1;
    return static_cast<uint8_t>(v >= 128 ? 127 : v);
}

}  // namespace

}  // namespace command_detail

void translate_midi_macro(Core& core) {
    using namespace command_detail;
    const Seg ms(core, core.cs);
    if (!(ms.rw(mv::output_flags) & 1)) return;
    const SavedRegisters saved(core);
    const uint16_t saved_fs = core.fs;
    core.fs = ms.rw(mv::midi_config);
    const Seg config(core, core.fs);
    const uint16_t di = core.di;
    const uint16_t si = core.si;
    const uint16_t start = core.bx;

    unsigned value = 0, digits = 0;
    const auto send = [&](uint8_t byte) {
        core.al = byte;
        core.di = di;
        core.call_near(kMidiSendFilter);
    };
    const auto digit = [&](unsigned d) {
        value = (value * 16 + d) & 255;
        if (++digits == 2) {
            send(static_cast<uint8_t>(value));
            value = digits = 0;
        }
    };

    // A macro ends with its zero byte or, at the latest, with its 32-byte slot:
    // an unterminated macro must not run on into the following slots.
    const uint32_t end = (uint32_t{start} | (kSlotSize - 1)) + 1;
    for (uint32_t at = start; at < end && at <= 0xFFFF; ++at) {
        const uint8_t ch = config.rb(at);
        if (ch == 0) break;
        if (ch == ' ') {
            if (digits > 0) send(static_cast<uint8_t>(value));
            value = digits = 0;
        } else if (ch >= '0' && ch <= '9') {
            digit(ch - '0');
        } else if (ch >= 'A' && ch <= 'F') {
            digit(ch - 'A' + 10u);
        } else if (ch == 'c') {
            if (si != 0) digit(ms.rb(si + voice_detail::vx::midi_channel) - 1u);
        } else if (ch >= 'a' && ch <= 'z') {
            if (digits > 0) send(static_cast<uint8_t>(value));
            value = digits = 0;
            int out = -1;
            switch (ch) {
            case 'z': out = ms.rb(di + hc::parameter); break;
            case 'o': out = ms.rb(di + cf::o_memory); break;
            default: break;
            }
            if (si != 0) {
                const bool muted = (ms.rw(si + vr::flags) & vr::muted) != 0;
                switch (ch) {
                case 'n': out = ms.rb(si + vr::note); break;
                case 'm': out = ms.rb(si + vr::midi_note); break;
                case 'v':
                    if (muted) {
                        out = 0;
                    } else {
                        const uint32_t loudness = ms.rb(si + vr::note_volume) * ms.rb(mv::global_volume) *
                                                  ms.rb(si + vr::channel_volume);
                        const uint32_t scaled = (loudness >> 4) & 0xFFFF;
                        out = midi_volume((scaled * ms.rb(si + vr::global_volume)) >> 15);
                    }
                    break;
                case 'u': out = muted ? 0 : midi_volume(ms.rb(si + vr::final_volume)); break;
                case 'h': out = ms.rb(si + vr::channel_number) & 127; break;
                case 'x': out = midi_pan(ms.rb(si + vr::pan)); break;
                case 'y': out = midi_pan(ms.rb(si + vr::shown_pan)); break;
                case 'p': out = ms.rb(si + voice_detail::vx::midi_program); break;
                case 'b': {
                    const uint8_t bank = ms.rb(si + voice_detail::vx::filter_factor);
                    out = bank == 255 ? 0 : bank;
                    break;
                }
                case 'a': {
                    const uint8_t bank = ms.rb(si + voice_detail::vx::filter_resonance);
                    out = bank == 255 ? 0 : bank;
                    break;
                }
                default: break;
                }
            }
            if (out >= 0) send(static_cast<uint8_t>(out));
        }
    }
    if (digits > 0) send(static_cast<uint8_t>(value));

    saved.restore(core);
    core.fs = saved_fs;
}

namespace command_detail {

void register_macro_commands() {
    define_effect_label(effect_offset("InitCommandZ"), &init_command_z);
    define_effect_label(effect_offset("MIDITranslate"), &midi_translate);
}

}  // namespace command_detail

void register_command_labels() {
    using namespace command_detail;
    register_volume_commands();
    register_pitch_commands();
    register_timing_commands();
    register_s_commands();
    register_misc_commands();
    register_macro_commands();
    // Every other label of the command families is only ever reached by
    // falling through inside its routine; entered directly it returns.
    for (const RoutineName& label : effect_labels) {
        if (label.offset < 0xB000 || effect_label_defined(label.offset)) continue;
        define_effect_label(label.offset, [](Core&) { return effect_return; });
    }
}

}  // namespace vl::audio
