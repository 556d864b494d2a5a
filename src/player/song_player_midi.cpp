// The engine's MIDI side as far as the player carries it today: every byte
// the engine sends reaches the mixer's filter-macro parser and is assembled
// into stamped messages for the receiver. Macro translation for MIDI
// instrument voices and their per-tick update are not carried out yet: the
// two hooks keep every register and send nothing.
#include "engine/music_layout.hpp"
#include "player/song_player.hpp"

namespace vl {

void MidiStreamAssembler::accept(uint8_t byte) {
    if (in_sysex) {
        bytes.push_back(byte);
        if (byte == 0xF7) in_message = false;
        return;
    }
    if (byte == 0xF0) {
        bytes = {0xF0};
        in_message = in_sysex = true;
    } else if (byte >= 0x80 && byte <= 0xEF) {
        bytes = {byte};
        running_status = byte;
        in_message = true;
        expected = (byte >= 0xC0 && byte <= 0xDF) ? 1 : 2;
    } else if (byte == 0xF2) {
        bytes = {byte};
        expected = 2;
        in_message = true;
    } else if (byte == 0xF1 || byte == 0xF3) {
        bytes = {byte};
        expected = 1;
        in_message = true;
    } else if (byte >= 0xF4) {
        bytes = {byte};
        running_status = 0;
        expected = 0;
        in_message = false;
    } else if (running_status != 0) {
        if (!in_message) {
            bytes = {running_status};
            in_message = true;
        }
        bytes.push_back(byte);
        if (bytes.size() - 1 >= expected) in_message = false;
    }
}

void MidiStreamAssembler::reset() {
    bytes.clear();
    in_message = false;
    in_sysex = false;
    expected = (running_status >= 0xC0 && running_status <= 0xDF) ? 1 : 2;
}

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

void SongPlayer::State::midi_translate(Core&, unsigned, unsigned, unsigned) {}

void SongPlayer::State::update_midi(Core&) {}

}  // namespace vl
