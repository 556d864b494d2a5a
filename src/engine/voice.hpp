#pragma once
// Voice routines of the music engine that audio.hpp does not declare: the
// player's direct voice refresh, the unused one-sample mixing step, and the
// row note set-up of the effect program (InitNoCommand, InitVolumeEffect,
// the volume-column slides c and d and CommandD2), which the effect program
// runs for its labels 0x92B0, 0x8B00, 0x92D0, 0x92E0 and 0xA060.
//
// The allocation, envelope, sample, loop and preview routines are declared in
// audio.hpp and built in the voice_*.cpp files.
#include <cstdint>

#include "core/core.hpp"

namespace vl::audio {

// ---- voice refresh outside the tick (player, no binding) ----------------------
// DS = music segment, SI = voice, ES = song segment: recompute the voice's
// final volume and pan now, as the tick's volume and pan pass would.
void refresh_sample_voice(Core& core);
void refresh_instrument_voice(Core& core);

// ---- row note set-up (effect program labels) ------------------------------------
// InitNoCommand (0x92B0): DS:DI channel, ES song segment.
void init_no_command(Core& core);
// InitVolumeEffect (0x8B00): the row's volume-column effect.
void init_volume_effect(Core& core);
// VolumeCommandC (0x92D0) and VolumeCommandD (0x92E0): volume-column slides.
void volume_command_c(Core& core);
void volume_command_d(Core& core);
// CommandD2 (0xA060): AL = volume, SI = voice, DI = channel.
void command_d2(Core& core);
// Defines the effect program's code for the labels above (and their inner
// labels); a registrar for register_effect_families.
void register_note_setup_labels();

// ---- one-sample mixing step (kept, not called by the system) -------------------
struct MixStep {
    uint16_t position;
    uint16_t fraction;
    uint16_t step;
    uint16_t fraction_step;
    int32_t left_volume;
    int32_t right_volume;
};
enum class MixMode : uint8_t { left_only = 0, both_subtract = 1, both_add_right = 2, separate = 3 };

// Mixes one sample value from segment:position into the accumulators and
// advances the position; returns the new position.
uint16_t mix_step(Core& core, uint16_t segment, bool sixteen_bit, MixMode mode, MixStep& step, int32_t& left,
                  int32_t& right);

}  // namespace vl::audio
