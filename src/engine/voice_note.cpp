// The row's note, instrument and volume-column byte: starting a note on a
// voice, note cut, off and fade, the note volume, and the set-up of the
// volume-column effects with the per-tick volume slides c and d.
#include "engine/audio.hpp"
#include "engine/effects.hpp"
#include "engine/voice.hpp"
#include "engine/voice_detail.hpp"

namespace vl::audio {

using namespace voice_detail;

namespace {

// Hands the volume to command_d2 in al. The caller must already have the voice record in si and
// the channel record in di, because command_d2 takes both from the registers.
void store_volume(Core& core, uint8_t volume) {
    core.al = volume;
    command_d2(core);
}

}  // namespace

// Works through the row in a fixed order: note or note end, loop refresh, volume byte, flags, and
// last the volume-column effect. The mask bits are 1 for a note, 2 for an instrument and 4 for a
// volume, and each is tested together with the bit four places higher, so 0x11 asks for a note and
// 0x33 for a note or an instrument.
void init_no_command(Core& core) {
    const Seg ms(core, core.cs);
    const Seg song(core, core.es);
    const uint16_t di = core.di;
    const uint8_t mask = ms.rb(di + hc::mask);
    // f is a working copy of the channel flags. It has to be stored in the record again before a
    // routine that reads the flags there takes over.
    uint8_t f = ms.rb(di + hc::flags);
    const uint8_t song_flags = song.rb(ss::flags);

    bool note_set_up = false;  // go on with the loop information (steps 6 and 7)
    if (mask & 0x33) {
        const uint8_t note = ms.rb(di + hc::translated_note);
        if (note < 120) {
            // A row with a note starts it afresh. With an instrument alone, a sounding voice goes
            // on unless its note word differs from the channel's; the compare covers 16 bits, so
            // the byte beside the note counts too.
            bool start = (f & hc::has_voice) == 0 || (mask & 0x11) != 0;
            if (!start) {
                const uint16_t v = ms.rw(di + hc::voice);
                start = ms.rw(v + vr::note) != ms.rw(di + hc::note);
            }
            if (start) {
                const uint8_t volume = ms.rb(di + hc::volume);
                // Bytes 193 to 202 decode to group 6 in init_volume_effect: 193 gives 65 - 65 + 60
                // = 60. Without a sounding voice there is nothing to slide from, so the note then
                // starts in the normal way. f is still unchanged here, so leaving early loses no
                // flags.
                if ((mask & 0x44) && volume >= 193 && volume <= 202 && (f & hc::has_voice)) {
                    // A portamento in the volume column takes the note as its target.
                    core.tail_near(kInitVolumeEffect);
                    return;
                }
                // The allocator takes the flags in ch and returns them there, with the voice in
                // si. Carry set means that no voice was set up: the returned flags are kept, but
                // pan, position and rate are left alone.
                core.ch = f;
                near_call(core, kAllocateChannel);
                f = core.ch;
                if (!core.is_set(Cpu::CF)) {
                    const uint16_t v = core.si;
                    const uint16_t h = ms.rw(v + vr::sample_header);
                    const uint8_t note_volume = ms.rb(di + cf::note_volume);
                    // The voice begins with the volume the channel remembers. The volume step
                    // further down replaces it if the row or the sample brings another.
                    ms.wb(v + vr::tick_volume, note_volume);
                    ms.wb(v + vr::note_volume, note_volume);
                    // In sample mode the sample may carry its own pan. Bit 7 says that it applies
                    // and the low seven bits are the value, so 0xA0 sets pan 32.
                    if ((song_flags & ss::instrument_mode) == 0) {
                        const uint8_t pan = song.rb(h + sh::default_pan);
                        if (pan & 0x80) {
                            ms.wb(di + hc::pan, pan & 127);
                            ms.wb(v + vr::pan, pan & 127);
                            ms.wb(v + vx::base_pan, pan & 127);
                        }
                    }
                    ms.wd(v + vx::start_position, 0);
                    ms.wd(v + vx::position, 0);
                    ms.ww(v + vx::fraction, 0);
                    // The pitch table holds one 16.16 factor of four bytes per note, and note <
                    // 120 bounds the index. The product needs 64 bits: a C5 speed of 44100 with
                    // the factor 0x20000 exceeds 32 bits before the shift brings it to 88200.
                    const uint64_t c5 = song.rd(h + sh::c5_speed);
                    const uint32_t rate = static_cast<uint32_t>((c5 * ms.rd(mt::pitch + 4u * note)) >> 16);
                    ms.wd(v + vr::rate, rate);
                    ms.wd(v + vr::base_rate, rate);
                    f = static_cast<uint8_t>((f | hc::has_voice) & ~hc::porta_target);
                    note_set_up = true;
                }
            }
        } else if (f & hc::has_voice) {
            // Notes from 120 up start nothing and act on the sounding voice: 255 releases it, 254
            // cuts it and the rest fade it.
            const uint16_t v = ms.rw(di + hc::voice);
            if (note == 255) {
                ms.orw(v + vr::flags, vr::released);
                // A release can end the sustain loop, so the loop has to be chosen again, just as
                // for a new note.
                note_set_up = true;
            } else if (note != 254) {
                ms.orw(v + vr::flags, vr::fading);
            } else {
                // The channel lets go of the voice at once, so the volume step below no longer
                // writes to it.
                f = static_cast<uint8_t>(f & ~hc::has_voice);
                // A MIDI voice keeps its other flags beside the stop request. For other voices the
                // stop flag replaces the whole word.
                if (ms.rb(v + vr::sample) == kMidiVoiceSample) {
                    ms.orw(v + vr::flags, vr::stop);
                } else {
                    ms.ww(v + vr::flags, vr::stop);
                }
            }
        }
    }

    if (note_set_up) {
        const uint16_t cx_saved = core.cx;
        core.si = ms.rw(di + hc::voice);
        near_call(core, kGetLoopInformation);
        core.cx = cx_saved;
        const uint8_t instrument = ms.rb(di + hc::instrument);
        // Both bits of 0x14 must be set in the song flags. Instrument numbers count from 1, so
        // instrument 1 reads the first offset word; 0 and 255, which play_sample stores, are kept
        // away from that table.
        if ((mask & 0x66) && (song_flags & 0x14) == 0x14 && (mask & 0x22) && instrument != 255 &&
            instrument != 0) {
            // Old effects: an instrument restarts its envelopes with the note.
            const uint16_t v = ms.rw(di + hc::voice);
            ms.ww(v + vr::fade, 0x400);
            core.bx = song.rw(ss::instrument_offsets + 2u * (instrument - 1));
            core.si = v;
            core.di = di;
            near_call(core, kInitPlayInstrument);
            core.di = di;
        }
    }

    // Volume: a volume byte, else the sample's default volume with an instrument.
    int volume = -1;
    // Only a byte from 0 to 64 turns the default off. A row with an instrument and a pan or effect
    // byte therefore still takes the sample's default volume.
    bool default_volume = true;
    if (mask & 0x44) {
        const uint8_t v = ms.rb(di + hc::volume);
        if (v <= 64) {
            volume = v;
            default_volume = false;
        } else if (v >= 128 && v <= 192) {
            // Bytes 128 to 192 are a pan of 0 to 64, so 160 means 32. The flags go into the record
            // first, so that the called routine finds the state this row has made.
            ms.wb(di + hc::flags, f);
            core.al = static_cast<uint8_t>(v - 128);
            core.di = di;
            near_call(core, kInitCommandX2);
            core.di = di;
        }
    }
    if (default_volume) {
        const uint8_t sample = ms.rb(di + hc::sample);
        // Sample numbers count from 1 and 0 means none, which would otherwise index before the
        // offset table.
        if ((mask & 0x22) && sample != 0) {
            const uint16_t h = song.rw(ss::sample_offsets + 2u * (sample - 1));
            volume = song.rb(h + sh::default_volume);
        }
    }
    if (volume >= 0) {
        // The channel remembers the volume even with no voice sounding, and the next note starts
        // from it.
        ms.wb(di + cf::note_volume, volume);
        if (f & hc::has_voice) {
            const uint16_t v = ms.rw(di + hc::voice);
            ms.wb(v + vr::tick_volume, volume);
            ms.wb(v + vr::note_volume, volume);
            ms.orw(v + vr::flags, vr::recalc_volume);
        }
    }

    // Read before f replaces the byte, so the test below goes by what the record held and not by
    // the working copy.
    const uint8_t before = ms.rb(di + hc::flags);
    ms.wb(di + hc::flags, f);
    if (before & hc::random_pending) {
        const uint16_t cx_saved = core.cx;
        core.di = di;
        near_call(core, kApplyRandomValues);
        core.cx = cx_saved;
        core.di = di;
    }
    core.di = di;
    // This comes last because init_volume_effect reads the voice flag from the record and not from
    // f.
    core.tail_near(kInitVolumeEffect);
}

// Splits the volume byte into a group of ten and a parameter from 0 to 9, stores the parameter in
// the memory that group uses, then acts at once or marks the channel for tick work.
void init_volume_effect(Core& core) {
    const Seg ms(core, core.cs);
    const Seg song(core, core.es);
    const uint16_t di = core.di;
    if ((ms.rb(di + hc::mask) & 0x44) == 0) return;
    const uint8_t v = ms.rb(di + hc::volume);
    // Plain volumes (0 to 64) and pans (128 to 192) were dealt with by init_no_command and end
    // here.
    if ((v & 127) < 65) return;
    // The upper half of the byte range continues at 60. Byte 87 gives 22, so group 2 with
    // parameter 2; byte 203 gives 75 - 65 + 60 = 70, so group 7 with parameter 0.
    const unsigned x = (v & 127) - 65u + ((v & 0x80) ? 60u : 0u);
    const unsigned group = x / 10, p = x % 10;
    ms.wb(di + hc::volume_group, group);

    // Parameter 0 leaves the memory alone, which makes the effect repeat its last value. Groups 0
    // to 3 share one memory; groups 4 and 5 store four times the parameter, so 9 becomes 36.
    if (p != 0) {
        if (group <= 3) {
            ms.wb(di + cf::volume_memory, p);
        } else if (group <= 5) {
            ms.wb(di + cf::slide_memory, p * 4);
        } else if (group == 6) {
            // The speed table has no entry for parameter 0, so parameter 1 reads its first byte.
            // Song flag 0x20 decides whether the speed has a memory of its own or shares that of
            // groups 4 and 5.
            const uint8_t speed = ms.rb(mt::porta_speeds - 1 + p);
            const bool compatible_g = (song.rb(ss::flags) & 0x20) != 0;
            ms.wb(di + (compatible_g ? cf::g_memory_compat : cf::slide_memory), speed);
        }
    }
    const bool has_voice = (ms.rb(di + hc::flags) & hc::has_voice) != 0;
    // Group 7 goes on without a voice, so that its depth is remembered for a later note.
    if (!has_voice && group != 7) return;
    if (has_voice) {
        const uint16_t voice = ms.rw(di + hc::voice);
        core.si = voice;
        // Groups 0 and 1 change the volume once, here, and do not ask for tick work. The sum is
        // held within 0 to 64: volume 60 with memory 9 gives 69, stored as 64.
        if (group <= 1) {
            const int memory = ms.rb(di + cf::volume_memory);
            int volume = ms.rb(voice + vr::note_volume) + (group == 0 ? memory : -memory);
            volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
            store_volume(core, static_cast<uint8_t>(volume));
            return;
        }
        ms.orw(di + hc::flags, hc::volume_tick);
        if (group <= 5) return;
        if (group == 6) {
            core.tail_near(kInitCommandG11);
            return;
        }
    }
    // A zero parameter keeps the earlier vibrato depth.
    if (p * 4 != 0) ms.wb(di + cf::vibrato_depth, p * 4);
    if (has_voice) core.tail_near(kInitVibrato);
}

// Adds the remembered amount on each call. Passing 64 clamps the volume and clears the tick flag,
// which ends the slide: 62 + 5 = 67 becomes 64. Landing exactly on 64 leaves the flag set until
// the next call.
void volume_command_c(Core& core) {
    const Seg ms(core, core.cs);
    const uint16_t di = core.di;
    const uint16_t v = ms.rw(di + hc::voice);
    core.si = v;
    unsigned volume = ms.rb(v + vr::note_volume) + ms.rb(di + cf::volume_memory);
    if (volume > 64) {
        volume = 64;
        ms.andw(di + hc::flags, static_cast<uint16_t>(~hc::volume_tick));
    }
    store_volume(core, static_cast<uint8_t>(volume));
}

// The downward twin of volume_command_c. The sum is signed so that going below zero shows: 3 - 5 =
// -2 becomes 0 and ends the slide.
void volume_command_d(Core& core) {
    const Seg ms(core, core.cs);
    const uint16_t di = core.di;
    const uint16_t v = ms.rw(di + hc::voice);
    core.si = v;
    int volume = ms.rb(v + vr::note_volume) - ms.rb(di + cf::volume_memory);
    if (volume < 0) {
        volume = 0;
        ms.andw(di + hc::flags, static_cast<uint16_t>(~hc::volume_tick));
    }
    store_volume(core, static_cast<uint8_t>(volume));
}

// Takes the volume in al, the voice in si and the channel in di. The three copies must agree:
// slides start from the voice's note volume, the mixing volume is worked out from the tick volume,
// and the channel's copy serves the next note. The flag makes the voice pass compute the final
// volume again.
void command_d2(Core& core) {
    const Seg ms(core, core.cs);
    const uint16_t v = core.si;
    const uint8_t volume = core.al;
    ms.wb(v + vr::tick_volume, volume);
    ms.wb(v + vr::note_volume, volume);
    ms.wb(core.di + cf::note_volume, volume);
    ms.orw(v + vr::flags, vr::recalc_volume);
}

void register_note_setup_labels() {
    define_effect_label(effect_offset("InitNoCommand"), &effect_routine<init_no_command>);
    define_effect_label(effect_offset("InitVolumeEffect"), &effect_routine<init_volume_effect>);
    define_effect_label(effect_offset("VolumeCommandC"), &effect_routine<volume_command_c>);
    define_effect_label(effect_offset("VolumeCommandD"), &effect_routine<volume_command_d>);
    define_effect_label(effect_offset("CommandD2"), &effect_routine<command_d2>);
    // The inner labels of these routines are never entered from outside;
    // called directly they return at once.
    constexpr std::string_view inner[] = {
        "InitVolumeEffectNoEffect", "InitVolumeProcess", "InitVolumeEffect1", "CommandGMemoryOldEffects",
        "InitSlideMemory", "InitNormalMemory", "InitVolumeEffectNoMemory", "InitVolumeEffectA",
        "InitVolumeEffectB", "InitVolumeEffectABEnd", "InitVolumeEffect2", "InitVolumeEffectCDEF",
        "InitVolumeEffectEnd", "InitVolumeEffect3", "InitVolumeEffectH", "InitVolumeEffectH1",
        "InitVolumeEffectG", "VolumeCommandC1", "VolumeCommandD1", "InitNoCommand4", "MIDINoteCut",
        "InitNoCommand10", "InitNoCommandNoteFade", "InitNoCommand5", "InitNoCommand9", "NoVolumePorta",
        "InitNoCommandNoDefaultPan", "InitNoCommand11", "InitNoCommand1", "NoOldEffect",
        "InitNoCommandPanning", "InitNoCommand7", "InitNoCommand8", "InitNoCommand3", "InitNoCommandEnd"};
    // A name with no entry in effect_labels is passed over silently.
    for (const std::string_view name : inner) {
        for (const auto& label : effect_labels) {
            if (label.name == name) define_effect_label(label.offset, [](Core&) { return effect_return; });
        }
    }
}

}  // namespace vl::audio
