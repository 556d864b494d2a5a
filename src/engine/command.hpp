#pragma once
// The effect commands of the pattern column (A to Z, with the S sub-commands),
// the volume column's pitch effects, and the services they share with the
// rest of the engine: RecalculateAllVolumes, Music_InitTempo and the MIDI
// macro translator of command Z. Each routine runs as the code of one label
// of the effect program (effects.hpp).
#include <cstdint>

#include "core/core.hpp"

namespace vl::audio {

// Defines the effect program's code for every command label; a registrar for
// register_effect_families. Internal labels that nothing enters from outside
// return at once when called directly.
void register_command_labels();

// The program's own macro translator (label MIDITranslate): BX = offset of
// the macro in the MIDI configuration, DI = channel, SI = voice (0: none).
// Sends the bytes through MIDISendFilter and keeps every general register
// and FS. Reads at most to the end of the macro's 32-byte slot.
void translate_midi_macro(Core& core);

}  // namespace vl::audio
