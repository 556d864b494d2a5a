#include "engine/command.hpp"
#include "engine/effects.hpp"
#include "engine/voice.hpp"

namespace vl::audio {

// The one list of the effect program's code families. A family that defines
// labels adds its registrar here; labels nobody defines fail with their name.
void register_effect_families() {
    register_frame_labels();
    register_note_setup_labels();
    register_command_labels();
}

}  // namespace vl::audio
