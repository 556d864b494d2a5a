// The engine's MIDI byte hook: every byte the engine sends through
// "MIDISendFilter" reaches the mixer's filter-macro parser and the MIDI stream
// assembler; complete messages are stamped and handed to the receiver. The
// macro translator and the MIDI voice update live in midi_voices.cpp, the
// assembler in midi_output.cpp.
#include "engine/music_layout.hpp"
#include "player/song_player.hpp"

namespace vl {

void SongPlayer::State::deliver_midi() {
    if (!midi_stream.complete()) return;
    if (midi_receiver) midi_receiver(MidiMessage{midi_time + (output_protection ? 64 : 0), midi_stream.bytes});
    midi_stream.reset();
}

void SongPlayer::State::midi_byte_hook(Core& c) {
    mixer.midi_byte(c, audio::music_segment);
    midi_stream.accept(c.al);
    deliver_midi();
}

}  // namespace vl
