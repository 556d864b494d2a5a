#pragma once
// The effect program: one emulated routine with 350 labels, entered at any
// label bound in the music segment. A label's code either returns from the
// program or names the label at which the program continues, which is how
// both falling through into the next label and internal jumps are written:
//
//     uint16_t init_command_a(Core& core) {
//         ...;
//         return effect_fallthrough(effect_offset("InitCommandA"));  // into InitCommandA_1
//     }
//
// Continuing at a label runs that label's code directly, whatever the machine
// has bound at its offset; calls and tail transfers go through the machine.
//
// Each command family registers the code of its labels with
// define_effect_label from a registrar function that effect_families.cpp
// calls once, before the first label runs.
#include <array>
#include <cstdint>

#include "core/core.hpp"
#include "engine/symbols.hpp"

namespace vl::audio {

// Returned by a label's code to leave the program.
inline constexpr uint16_t effect_return = 0;

using EffectCode = uint16_t (*)(Core& core);

// Runs the program from `label`. vl::CoreError "Unknown effect entry" for a
// number that is not a label (also for a continuation to a non-label).
void effect_program(Core& core, uint16_t label);

// The label after `label` in program order: where its code falls through.
constexpr uint16_t effect_fallthrough(uint16_t label) {
    const int i = effect_label_index(label);
    if (i < 0 || i + 1 >= static_cast<int>(effect_labels.size())) return effect_return;
    return effect_labels[static_cast<std::size_t>(i) + 1].offset;
}

// Label code written as a plain routine that always returns from the program.
template <void (*Fn)(Core&)>
uint16_t effect_routine(Core& core) {
    Fn(core);
    return effect_return;
}

// Sets the code run from `label`; vl::CoreError "Unknown effect entry" for a
// number that is not a label. Meant for the family registrars only.
void define_effect_label(uint16_t label, EffectCode code);

// True once a family has defined the code of `label`.
bool effect_label_defined(uint16_t label);

// Sub-dispatch of InitCommandS, InitCommandS7x and CommandQ1: the label named
// by the word at CS:table + 2 * index. vl::CoreError "Invalid effect jump
// table entry" unless the word is one of the labels that table is written with.
uint16_t effect_table_target(Core& core, uint16_t table, unsigned index);

// The words of the three sub-dispatch tables (S at 0x4500, S7x at 0x4520, Q at 0x4540).
extern const std::array<uint16_t, 16> s_command_table;
extern const std::array<uint16_t, 16> s7_command_table;
extern const std::array<uint16_t, 16> q_command_table;

// The effect waveforms written at 0x500 (sine), 0x600 (ramp) and 0x700 (square).
const std::array<int8_t, 256>& sine_wave();
const std::array<int8_t, 256>& ramp_wave();
const std::array<int8_t, 256>& square_wave();

// Name of a label, for messages; empty for a non-label.
std::string_view effect_label_name(uint16_t label);

// ---- family registrars (called once by register_effect_families) -------------
// The frame's own labels: NoCommand and the plain-return labels.
void register_frame_labels();
// Calls every family registrar; effect_families.cpp is the one place that
// lists them.
void register_effect_families();

}  // namespace vl::audio
