#pragma once
// A playback pump that drives an AudioOutput in the host's calling order with a
// real SongPlayer: open in event mode, pause, describe, queue every block, start,
// then on each completion event (or 5 ms) complete and refill the heard blocks in
// render order, and at the stop read the position, describe and close.
#include <cstdint>
#include <memory>
#include <string>

#include "devices/audio_backends.hpp"
#include "song/vl_song.hpp"

namespace vl::test {

struct PumpResult {
    std::string opened_description;  // describe() after open (the "AUDIO OPEN" text)
    std::string final_description;   // describe() at the stop
    std::string backend;             // backend_name() while open
    uint64_t rendered_frames = 0;    // song frames handed to the device
    uint64_t played_frames = 0;      // played_frames() at the stop
    uint64_t completed_blocks = 0;
    bool song_ended = false;
};

// Plays `song` from its start through `output` (unopened) for at most
// `max_frames` song frames, or to the song's end, and waits until the device has
// played all of it. Windows only (needs a completion event).
PumpResult pump_song(AudioOutput& output, std::shared_ptr<const VlSong> song, uint64_t max_frames);

}  // namespace vl::test
