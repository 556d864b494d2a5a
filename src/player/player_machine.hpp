#pragma once
// What the player's sources share about the machine they drive.
#include <cstdint>

#include "engine/music_layout.hpp"

namespace vl::player_machine {

inline constexpr uint16_t kSong = audio::song_segment_default;  // the song segment
inline constexpr unsigned kMidiSample = 100;  // sample byte of a voice played through MIDI

}  // namespace vl::player_machine
