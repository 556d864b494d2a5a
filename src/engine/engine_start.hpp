#pragma once
#include <cstdint>

#include "core/core.hpp"
#include "song/vl_song.hpp"

namespace vl::audio {

// Where the engine starts: play mode 2 plays the song from an order and row,
// 1 plays one pattern from a row, 0 only sounds previews.
struct EngineStart {
    unsigned play_mode = 2;
    uint32_t order = 0;
    uint32_t pattern = 0;
    uint32_t row = 0;
    bool stop_at_end = false;  // song mode: end at the end of the order list instead of wrapping
};

// Fills the song segment the engine reads (header, orders, offset tables, the MIDI
// pseudo-sample, instrument records with blanks beyond the song's, the first 99 sample
// headers) and the MIDI configuration segment.
void write_song_segment(Core& core, const VlSong& song);

// The music variables and host channel records the engine relies on before its first
// tick. A pattern start names an existing pattern and one of its rows.
void write_start_variables(Core& core, const VlSong& song, const EngineStart& start);

}  // namespace vl::audio
