#pragma once
// The playback glue: how play, play-pattern and stop commands reach the
// playback host, and how a new document is bound to the window. It keeps no
// window-system type: the shell gives it the host, the editor slot and small
// hooks (message box, log, clock, MIDI input reset, dialogs).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/pages/audition.hpp"
#include "app/shell/shell_frame.hpp"
#include "devices/host_editor_link.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"

namespace vl {

class PlaybackGlue {
public:
    struct Hooks {
        std::function<void(const std::string& text)> error_box;           // "Playback unavailable"
        std::function<void(const char* tag, const std::string& text)> log;  // diagnostics log
        std::function<uint64_t()> now_ms;
        std::function<void()> reset_midi_input;  // reset the input and drop what it held
        // Runs the pattern editor's own dialog with that id; returns its answer.
        std::function<bool(unsigned id)> editor_dialog;
        bool hold_overload_marks = true;  // from the desktop settings
        bool modern_hotkeys = false;
        // The backend the desktop settings choose ("waveout", "wasapi", "asio"):
        // only WASAPI and ASIO retreat to waveOut, so only their starts leave a
        // fallback note (a note from before a change to waveOut is stale).
        std::function<std::string()> audio_backend = {};
    };

    PlaybackGlue(WindowsAudio& output, std::unique_ptr<PatternEditor>& editor, std::string& status, Hooks hooks);

    // Starts the current song in song or pattern mode from `order`, row 0.
    // Failures are logged, shown in the status line and in the box; nothing is rethrown.
    void play(HostWindow window, SongPlayer::Mode mode, uint32_t order);
    // Carries out the last queued play request of the editor; earlier ones are dropped.
    // Failures go on to the caller.
    void play_requested(HostWindow window);
    // Stops (or fades out) playback and forgets every held audition note.
    void stop_audio(bool fade);
    // Binds the current editor to the host and the audition state after the document changed.
    void connect_editor(HostWindow window);
    // The status text an audio update gives once the host has no open device:
    // "Song finished." only when a song or pattern started here ran to its end;
    // after a stop (F8, a menu, a dialog) or a preview note nothing (empty).
    std::string ended_status(bool device_open);

    Hooks& hooks() { return hooks_; }
    AuditionState audition;
    std::shared_ptr<VlSong> loaded_song;  // the song of the current editor
    uint64_t play_started = 0;

private:
    // "Playing. F8 stops.", followed by the note of a start that fell back to waveOut.
    std::string playing_status() const;

    bool playing_ = false;  // a play command started the host and no stop came since
    WindowsAudio& output_;
    std::unique_ptr<PatternEditor>& editor_;
    std::string& status_;
    Hooks hooks_;
};

// The two boundaries of a message as the shell draws them: a failing handler
// shows its text and leaves playback running; a failing sync after input also
// stops playback. `refresh` updates the caption and repaints.
shell::Boundary message_boundary(WindowsAudio& output, std::string& status, std::function<void()> refresh);

// The common part of the sync after input: the edited song into the playing copy.
void sync_after_input(WindowsAudio& output, PatternEditor& editor);

// The MIDI output sender installed into the host: checks that an output is
// open and sends under one hold of the device's lock, so a close on the UI
// thread cannot come between the check and the send; with none open the
// message is dropped. `Midi` is the MIDI devices object (send_if_open).
template <class Midi>
std::function<void(const MidiMessage&)> midi_output_sender(Midi& midi) {
    return [&midi](const MidiMessage& message) { midi.send_if_open(message.bytes); };
}

}  // namespace vl
