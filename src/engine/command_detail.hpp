#pragma once
// Helpers shared by the command families: memory access that spends the
// machine's budget and the calls the commands make through the machine.
#include <cstdint>

#include "core/core.hpp"
#include "engine/effects.hpp"
#include "engine/music_layout.hpp"
#include "engine/symbols.hpp"
#include "engine/voice_detail.hpp"

namespace vl::audio::command_detail {

using voice_detail::Seg;

// PUSHAD ... POPAD around a call whose callee may change any general register;
// ESP is the call machinery's to check, so it is not restored.
struct SavedRegisters {
    uint32_t eax, ecx, edx, ebx, ebp, esi, edi;
    explicit SavedRegisters(const Core& c)
        : eax(c.eax), ecx(c.ecx), edx(c.edx), ebx(c.ebx), ebp(c.ebp), esi(c.esi), edi(c.edi) {}
    void restore(Core& c) const {
        c.eax = eax;
        c.ecx = ecx;
        c.edx = edx;
        c.ebx = ebx;
        c.ebp = ebp;
        c.esi = esi;
        c.edi = edi;
    }
};

// Song flag bits the commands read (instrument mode and linear slides are
// ss::instrument_mode and ss::linear_slides).
inline constexpr uint8_t kOldEffects = 0x10;
inline constexpr uint8_t kCompatibleG = 0x20;

inline constexpr uint8_t kMidiSample = 101;       // channel +15 of a MIDI note
using voice_detail::kMidiVoiceSample;

// Offsets the commands reach (the note set-up's own are shared with the voices).
using voice_detail::kInitNoCommand;
using voice_detail::kInitVolumeEffect;
using voice_detail::kInitCommandX2;
using voice_detail::kInitVibrato;
using voice_detail::kInitCommandG11;
using voice_detail::kGetLoopInformation;
using voice_detail::kInitPlayInstrument;
using voice_detail::kMidiSendFilter;
using voice_detail::kRandom;
inline constexpr uint16_t kCommandD2 = tick_offset("CommandD2");
inline constexpr uint16_t kCommandD = tick_offset("CommandD");
inline constexpr uint16_t kCommandG = tick_offset("CommandG");
inline constexpr uint16_t kCommandH = tick_offset("CommandH");
inline constexpr uint16_t kInitCommandD7 = effect_offset("InitCommandD7");
inline constexpr uint16_t kRecalculateAllVolumes = effect_offset("RecalculateAllVolumes");
inline constexpr uint16_t kMusicInitTempo = effect_offset("Music_InitTempo");
inline constexpr uint16_t kMusicGetTempo = effect_offset("Music_GetTempo");
inline constexpr uint16_t kMidiTranslate = effect_offset("MIDITranslate");

// The music and song segments of a running command, and its channel.
struct Cmd {
    Core& core;
    Seg ms;
    Seg song;
    uint16_t di;

    explicit Cmd(Core& c) : core(c), ms(c, c.cs), song(c, c.es), di(c.di) {}

    uint8_t parameter() const { return ms.rb(di + hc::parameter); }
    uint8_t mask() const { return ms.rb(di + hc::mask); }
    uint8_t flags() const { return ms.rb(di + hc::flags); }
    bool has_voice() const { return (flags() & hc::has_voice) != 0; }
    uint16_t voice() const { return ms.rw(di + hc::voice); }
    uint8_t song_flags() const { return song.rb(ss::flags); }
    void set_flags(uint8_t bits) const { ms.orb(di + hc::flags, bits); }
    void clear_flags(uint8_t bits) const { ms.andb(di + hc::flags, static_cast<uint8_t>(~bits)); }
    // Stores a nonzero row parameter in `memory` and returns the memory value.
    uint8_t remember(uint16_t memory) const {
        const uint8_t p = parameter();
        if (p != 0) ms.wb(di + memory, p);
        return ms.rb(di + memory);
    }
    // Loads SI with the channel's voice and returns it.
    uint16_t load_voice() const {
        const uint16_t v = voice();
        core.si = v;
        return v;
    }

    // Near call of a routine through the machine, keeping DI.
    void call(uint16_t offset) const {
        core.di = di;
        core.call_near(offset);
        core.di = di;
    }
    // Near tail transfer; the caller returns effect_return right after.
    uint16_t transfer(uint16_t offset) const {
        core.di = di;
        core.tail_near(offset);
        return effect_return;
    }
};

inline int s8(uint32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

inline uint8_t clamp64(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 64 ? 64 : v); }

// The modulation offset of vibrato, tremolo and panbrello: the high byte of
// (value x depth) x 4 + 128, taken as a signed byte.
inline int wave_offset(int value, int depth) {
    const uint16_t x = static_cast<uint16_t>(value * depth * 4 + 128);
    return static_cast<int8_t>(static_cast<uint8_t>(x >> 8));
}

// A value of waveform `wave` at `position`: the tables for 0 to 2, a random
// value from -64 to 63 for 3 and above.
inline int wave_value(const Cmd& c, uint8_t wave, uint8_t position) {
    if (wave <= 2) return s8(c.ms.rb(mt::sine + 256u * wave + position));
    const uint16_t si = c.core.si;
    c.call(kRandom);
    c.core.si = si;
    return static_cast<int>(c.core.al & 127) - 64;
}

// Registrars of the families (one per file).
void register_volume_commands();
void register_pitch_commands();
void register_timing_commands();
void register_s_commands();
void register_misc_commands();
void register_macro_commands();

}  // namespace vl::audio::command_detail
