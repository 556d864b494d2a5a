#pragma once
// Live MIDI: how a MIDI keyboard plays through the page in front. The host
// routes note messages itself on the input thread, following the route built
// here after every input message; every message then comes back to the UI
// thread, where the pattern editor records it, the sample and instrument
// pages audition it, and note-offs release what was started. No window-system
// type: the shell hands in the host, the devices object and the editor.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/shell_playback.hpp"
#include "devices/windows_audio.hpp"
#include "devices/windows_midi.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/state/state.hpp"

namespace vl {

// What keeps live play off whatever the page says.
struct LiveMidiGates {
    bool input_open = false;
    bool dialog_open = false;           // a modal editor dialog is shown
    bool export_running = false;        // a WAV export runs
    bool audio_settings_open = false;   // the audio settings dialog is open
};

// Data-segment byte 2509 (the current sample or instrument number) as 1..99.
uint32_t current_slot_number(const PatternEditor& editor);

// The route for the page in front. `song_playing`: the host plays the song
// (device open, not idle, not fading).
LiveMidiRoute build_live_midi_route(const ui::State& view, const PatternEditor& editor, bool song_playing,
                                    uint32_t sample_play_channel, const LiveMidiGates& gates);

// The shell's channel for a new audition note over a 128-entry map of
// channel + 1 values: the first free channel after `sample_play_channel`
// (at most 63); when every one up to 63 is taken, `sample_play_channel`
// itself, whose notes lose their map entries (the newest note wins).
uint32_t allocate_audition_channel(uint8_t* map, uint32_t sample_play_channel);

// The kinds of a channel message as delivery sees them (velocity 0 is a note-off).
enum class MidiKind { note_on, note_off, program, other };
MidiKind classify_midi(uint8_t status, uint8_t data2);

class LiveMidi {
public:
    LiveMidi(WindowsAudio& output, WindowsMidi& midi, std::unique_ptr<PatternEditor>& editor, ui::State& view,
             AuditionState& audition, std::string& status);

    // The state the gates are read from; the shell fills these in.
    std::function<bool()> dialog_open;
    std::function<bool()> export_running;
    bool audio_settings_open = false;
    // Whether this object opened the MIDI input (and has not closed it since).
    bool input_open = false;
    // The channel the sample pages last played on: where the shell's channel search starts.
    uint32_t sample_play_channel = 0;

    LiveMidiRoute route() const;
    void configure_live_midi(HostWindow window);
    void deliver_midi_events(HostWindow window);
    void release_midi_channel(HostWindow window, uint32_t channel, bool note_off);
    void release_audition_notes(HostWindow window);
    // Re-lists the devices and re-opens the selected input; the result goes to the status line.
    void refresh_midi_input(HostWindow window);
    // Re-opens the selected output; failures go to the caller.
    void apply_midi_output_device();

private:
    void deliver(HostWindow window, const MidiEvent& event);
    bool instrument_mode() const;

    WindowsAudio& output_;
    WindowsMidi& midi_;
    std::unique_ptr<PatternEditor>& editor_;
    ui::State& view_;
    AuditionState& audition_;
    std::string& status_;
};

}  // namespace vl
