#pragma once
// The music engine: emulated routines bound at fixed offsets of the music
// segment of a player's machine, their tables and their installers.
//
// Every engine routine takes the machine only; its state lives in the music
// segment (layout in music_layout.hpp) and it passes values in registers
// (CS = DS = music segment, ES = song segment, DI = host channel record,
// SI = voice record).
#include <cstdint>
#include <string>

#include "core/core.hpp"
#include "engine/music_layout.hpp"
#include "engine/symbols.hpp"

namespace vl::audio {

// ---- name lookups -----------------------------------------------------------
// Offset of one of the 73 per-tick engine names; vl::CoreError
// "Unknown music symbol: <name>" for any other string.
uint16_t tick_symbol(const std::string& name);
// Offset of one of the 350 effect program labels; vl::CoreError
// "Unknown effect name: <name>" for any other string.
uint16_t effect_symbol(const std::string& name);

// ---- tables -------------------------------------------------------------------
// Routine offsets of the per-tick command table (index = command number).
extern const std::array<uint16_t, 32> tick_command_table;
// Routine offsets of the row-start command table.
extern const std::array<uint16_t, 32> row_command_table;
// Per-tick routines of the volume-column effect groups a..h.
extern const std::array<uint16_t, 8> volume_command_table;
// 2048 * 2^(n/12) rounded: 2^((n-60)/12) in 16.16 fixed point.
extern const std::array<uint32_t, 132> note_pitch_table;
// Speeds of the volume-column portamento for digits 1..9.
extern const std::array<uint8_t, 9> volume_porta_speeds;

// ---- installation ---------------------------------------------------------------
// Writes the command, pitch and portamento tables into `segment`, binds the
// engine routines at their offsets and ends with install_effects.
void install_tick_tables(Core& core, unsigned short segment);
// Binds the per-tick entries: 0xC000..0xC060 and update_data at 0x6000.
void install_voices(Core& core, unsigned short segment);
// Binds the 350 effect labels, writes the S, S7x and Q tables and the three
// waveforms, and binds pitch_up / pitch_down (effects.cpp).
void install_effects(Core& core, uint16_t segment);

// ---- per-tick engine (sequencer, row reading) -------------------------------------
void update_music(Core& core);       // 0xC060, one engine tick
void update_data(Core& core);        // 0x6000, the sequencer
void update_note_data(Core& core);   // UpdateNoteData 0x8000
void update_goto_note(Core& core);   // UpdateGOTONote 0x8400
void pre_init_command(Core& core);   // PreInitCommand 0x8200

// ---- pitch arithmetic -----------------------------------------------------------
// The pitch routine behind every slide: BX = signed amount, DS:SI = voice,
// DI = host channel; `linear` forces the linear scale, else the song's flag.
void pitch_impl(Core& core, bool linear);
void pitch_up(Core& core);            // 0xA100
void pitch_down(Core& core);          // 0xA110
void pitch_slide_linear(Core& core);  // 0xC040

// ---- routines of the voice code (allocation, envelopes, samples, previews) ---------
// Bound by the installers; built in the voice_*.cpp files.
void random(Core& core);
void apply_random_values(Core& core);
void allocate_channel(Core& core);
void tag_sample(Core& core);
void tag_instrument(Core& core);
void init_play_instrument(Core& core);
void set_filter_cutoff(Core& core);
void set_filter_resonance(Core& core);
void midi_send_filter(Core& core);
void get_loop_information(Core& core);
void update_samples(Core& core);
void update_instruments(Core& core);
void update_vibrato(Core& core);
void update_envelope(Core& core);
void play_note(Core& core);
void play_sample(Core& core);
void reget_loop_information(Core& core);

}  // namespace vl::audio

// The single-precision x87 pitch calculation. The record's fields, in order:
// slide amount, frequency, linear flag (non-zero: 768 units per octave,
// else the period scale), result. Saves and restores the caller's
// floating-point state; results that do not fit (or a division by zero)
// give 0x80000000.
struct VlPitchRecord {
    int16_t amount;
    int32_t frequency;
    int32_t linear;
    int32_t result;
};
extern "C" void vl_pitch_x87(VlPitchRecord* record);
