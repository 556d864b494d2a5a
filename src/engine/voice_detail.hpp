#pragma once
// Helpers shared by the voice routines (allocation, envelopes, sample voices,
// previews and the row note set-up). Every access to emulated memory goes
// through these so that it spends one instruction of the machine's budget,
// as the emulated instruction it stands for would.
#include <cstdint>

#include "core/core.hpp"
#include "engine/music_layout.hpp"
#include "engine/symbols.hpp"

namespace vl::audio::voice_detail {

// Byte, word and dword access to one segment of the machine.
class Seg {
public:
    Seg(Core& core, uint16_t segment) : c_(core), s_(segment) {}

    uint8_t rb(uint32_t off) const {
        c_.tick();
        return static_cast<uint8_t>(c_.read(8, s_, off));
    }
    uint16_t rw(uint32_t off) const {
        c_.tick();
        return static_cast<uint16_t>(c_.read(16, s_, off));
    }
    uint32_t rd(uint32_t off) const {
        c_.tick();
        return c_.read(32, s_, off);
    }
    int8_t rsb(uint32_t off) const { return static_cast<int8_t>(rb(off)); }
    void wb(uint32_t off, uint32_t v) const {
        c_.tick();
        c_.write(8, s_, off, v);
    }
    void ww(uint32_t off, uint32_t v) const {
        c_.tick();
        c_.write(16, s_, off, v);
    }
    void wd(uint32_t off, uint32_t v) const {
        c_.tick();
        c_.write(32, s_, off, v);
    }
    // OR / AND-NOT into a byte or a word (one read-modify-write instruction).
    void orb(uint32_t off, uint32_t bits) const { wb(off, c_.read(8, s_, off) | bits); }
    void andb(uint32_t off, uint32_t keep) const { wb(off, c_.read(8, s_, off) & keep); }
    void orw(uint32_t off, uint32_t bits) const { ww(off, c_.read(16, s_, off) | bits); }
    void andw(uint32_t off, uint32_t keep) const { ww(off, c_.read(16, s_, off) & keep); }

    uint16_t segment() const { return s_; }

private:
    Core& c_;
    uint16_t s_;
};

// Sign-extending helpers for the 8 x 8 signed products the routines use.
inline int s8(uint32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }
inline int s16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Near call of a routine of the music segment (CS must be the music segment).
inline void near_call(Core& core, uint16_t offset) { core.call_near(offset); }
// Far call of {CS, offset}.
inline void far_call(Core& core, uint16_t offset) { core.call_far(FarAddress(core.cs, offset)); }

inline void set_carry(Core& core, bool on) { core.flag(Cpu::CF, on); }

inline constexpr uint8_t kMidiVoiceSample = 100;  // voice +54 of a voice played through MIDI

// Offsets of the routines the voice code reaches by name.
inline constexpr uint16_t kAllocateChannel = tick_offset("AllocateChannel");
inline constexpr uint16_t kInitPlayInstrument = tick_offset("InitPlayInstrument");
inline constexpr uint16_t kApplyRandomValues = tick_offset("ApplyRandomValues");
inline constexpr uint16_t kGetLoopInformation = tick_offset("GetLoopInformation");
inline constexpr uint16_t kSetFilterCutoff = tick_offset("SetFilterCutoff");
inline constexpr uint16_t kSetFilterResonance = tick_offset("SetFilterResonance");
inline constexpr uint16_t kMidiSendFilter = tick_offset("MIDISendFilter");
inline constexpr uint16_t kTagSample = tick_offset("I_TagSample");
inline constexpr uint16_t kTagInstrument = tick_offset("I_TagInstrument");
inline constexpr uint16_t kRandom = tick_offset("Random");
inline constexpr uint16_t kPreInitCommand = tick_offset("PreInitCommand");
inline constexpr uint16_t kInitNoCommand = tick_offset("InitNoCommand");
inline constexpr uint16_t kInitVolumeEffect = tick_offset("InitVolumeEffect");
inline constexpr uint16_t kInitCommandX2 = tick_offset("InitCommandX2");
inline constexpr uint16_t kInitCommandG11 = tick_offset("InitCommandG11");
inline constexpr uint16_t kInitVibrato = tick_offset("InitVibrato");

// Fields used here that the shared layout header does not name.
namespace vx {
inline constexpr uint16_t auto_vibrato_position = 25;  // B
inline constexpr uint16_t auto_vibrato_ramp = 26;      // W 8.8
inline constexpr uint16_t dup_type = 40;               // B
inline constexpr uint16_t dup_action = 41;             // B
inline constexpr uint16_t base_pan = 43;               // B
inline constexpr uint16_t start_position = 44;         // D
inline constexpr uint16_t midi_channel = 60;           // B
inline constexpr uint16_t midi_program = 61;           // B
inline constexpr uint16_t filter_factor = 62;          // B (word with the resonance)
inline constexpr uint16_t filter_resonance = 63;       // B
inline constexpr uint16_t fraction = 72;               // W
inline constexpr uint16_t position = 76;               // D
inline constexpr uint16_t volume_envelope = 80;        // 16-byte envelope states
inline constexpr uint16_t pan_envelope = 96;
inline constexpr uint16_t pitch_envelope = 112;

// Voice flag bits of the envelopes and the mixer.
inline constexpr uint16_t volume_env_runs = 0x1000;
inline constexpr uint16_t pan_env_runs = 0x2000;
inline constexpr uint16_t pitch_env_runs = 0x4000;
inline constexpr uint16_t pan_changed = 0x8000;
inline constexpr uint16_t note_start_flags = 0x0133;
}  // namespace vx

// Instrument record fields (song segment).
namespace ir {
inline constexpr uint16_t new_note_action = 17;
inline constexpr uint16_t dup_type = 18;
inline constexpr uint16_t dup_action = 19;
inline constexpr uint16_t fadeout = 20;  // W
inline constexpr uint16_t pitch_pan_separation = 22;
inline constexpr uint16_t pitch_pan_centre = 23;
inline constexpr uint16_t global_volume = 24;
inline constexpr uint16_t default_pan = 25;
inline constexpr uint16_t random_volume = 26;
inline constexpr uint16_t random_pan = 27;
inline constexpr uint16_t filter_cutoff = 58;
inline constexpr uint16_t filter_resonance = 59;
inline constexpr uint16_t midi_channel = 60;
inline constexpr uint16_t midi_program = 61;
inline constexpr uint16_t midi_bank = 62;  // W
inline constexpr uint16_t volume_envelope = 304;
inline constexpr uint16_t pan_envelope = 386;
inline constexpr uint16_t pitch_envelope = 468;
}  // namespace ir

// Sample header fields (song segment).
namespace sh {
inline constexpr uint16_t global_volume = 17;
inline constexpr uint16_t flags = 18;
inline constexpr uint16_t default_volume = 19;
inline constexpr uint16_t default_pan = 47;
inline constexpr uint16_t length = 48;
inline constexpr uint16_t loop_start = 52;
inline constexpr uint16_t loop_end = 56;
inline constexpr uint16_t c5_speed = 60;
inline constexpr uint16_t sustain_start = 64;
inline constexpr uint16_t sustain_end = 68;
inline constexpr uint16_t vibrato_speed = 76;
inline constexpr uint16_t vibrato_depth = 77;
inline constexpr uint16_t vibrato_rate = 78;
inline constexpr uint16_t vibrato_waveform = 79;
}  // namespace sh

// The solo, volume and pan passes shared by the tick and the refresh routines.
// `flags` is the voice's flags word held in a register; the routines update it
// and the caller stores it.
void sample_volume_and_pan(Core& core, const Seg& ms, const Seg& song, uint16_t voice, uint16_t& flags);
void instrument_volume_and_pan(Core& core, const Seg& ms, const Seg& song, uint16_t voice, uint16_t& flags);

}  // namespace vl::audio::voice_detail
