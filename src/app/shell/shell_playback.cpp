/*
 * Starts and stops the playback host and words its state for the status line. Both play routes
 * flush the editor and clear the audition notes, then give the host a link to the editor and the
 * loaded song. A start sets playing_, a stop clears it, and ended_status reads it to tell a
 * finished song from a stopped one. The editor slot must be filled before a play command or
 * connect_editor runs.
 */
#include "app/shell/shell_playback.hpp"

#include <exception>

#include "devices/audio_backends.hpp"

namespace vl {

namespace {
constexpr const char* playing_text = "Playing. F8 stops.";
}

PlaybackGlue::PlaybackGlue(WindowsAudio& output, std::unique_ptr<PatternEditor>& editor, std::string& status,
                           Hooks hooks)
    : output_(output), editor_(editor), status_(status), hooks_(std::move(hooks)) {}

void PlaybackGlue::play(HostWindow window, SongPlayer::Mode mode, uint32_t order) {
    try {
        PatternEditor& editor = *editor_;
        editor.flush();
        audition.clear();
        PatternEditorLink link(editor);
        output_.start(window, link, 0, loaded_song, mode, order);
        play_started = hooks_.now_ms ? hooks_.now_ms() : 0;
        playing_ = true;
        status_ = playing_status();
    } catch (const std::exception& e) {
        if (hooks_.log) hooks_.log("PLAY ERROR", e.what());
        status_ = e.what();
        if (hooks_.error_box) hooks_.error_box(e.what());
    }
}

void PlaybackGlue::play_requested(HostWindow window) {
    PatternEditor& editor = *editor_;
    if (editor.play_requests.empty()) return;
    const PatternEditor::PlayRequest request = editor.play_requests.back();
    // Emptied before the start, so a start that throws does not leave the request to be tried
    // again.
    editor.play_requests.clear();
    editor.flush();
    // In pattern mode the start below is given the row but not the index, so the request's index
    // takes effect through this call alone, which has to come first.
    if (request.pattern && request.index != editor.get(266, 16)) editor.goto_pattern(request.index, request.row);
    audition.clear();
    PatternEditorLink link(editor);
    if (request.pattern)
        output_.start(window, link, request.row, loaded_song, SongPlayer::Mode::pattern, 0);
    else
        output_.start(window, link, request.row, loaded_song, SongPlayer::Mode::song, request.index);
    play_started = hooks_.now_ms ? hooks_.now_ms() : 0;
    playing_ = true;
    status_ = playing_status();
}

std::string PlaybackGlue::playing_status() const {
    const bool falls_back = !hooks_.audio_backend || hooks_.audio_backend() != "waveout";
    const std::string note = falls_back ? audio_fallback_note() : std::string();
    return note.empty() ? playing_text : std::string(playing_text) + " " + note;
}

void PlaybackGlue::stop_audio(bool fade) {
    playing_ = false;
    if (hooks_.reset_midi_input) hooks_.reset_midi_input();
    if (fade)
        output_.fade_stop();
    else
        output_.stop();
    audition.clear();
}

std::string PlaybackGlue::ended_status(bool device_open) {
    if (device_open || !playing_) return {};
    // Cleared here so the text comes out once: the next update with the device still closed gets
    // an empty string.
    playing_ = false;
    return loaded_song ? "Song finished. F5 plays again." : "";
}

void PlaybackGlue::connect_editor(HostWindow window) {
    (void)window;
    PatternEditor& editor = *editor_;
    {
        std::lock_guard<std::recursive_mutex> lock(output_.state_mutex);
        output_.hold_overload_marks = hooks_.hold_overload_marks;
    }
    // Copied, like hold_overload_marks above: a later change in hooks_ needs another
    // connect_editor, while the dialog callback below reads hooks_ at each call.
    editor.modern_keys = hooks_.modern_hotkeys;
    // Held keys are dropped only when the map differs; binding again with an equal map leaves them
    // as they are.
    if (audition.note_map != editor.midi_notes) {
        audition.note_map = editor.midi_notes;
        audition.held_keys.fill(0);
        audition.space_channel = 0;
    }
    editor.stop_playback = [this] { stop_audio(true); };
    editor.channel_changed = [this](unsigned channel, bool volume, unsigned value) {
        std::lock_guard<std::recursive_mutex> lock(output_.state_mutex);
        output_.player.set_initial_channel(channel, volume, value);
    };
    editor.dialog_handler = [this](unsigned id) { return hooks_.editor_dialog ? hooks_.editor_dialog(id) : false; };
}

shell::Boundary message_boundary(WindowsAudio& output, std::string& status, std::function<void()> refresh) {
    // The handlers keep references to output and status, so both must outlive the returned
    // Boundary. refresh is copied, and runs last so that it finds the new text in place.
    shell::Boundary b;
    b.handler_failed = [&status, refresh](const std::string& text) {
        status = text;
        if (refresh) refresh();
    };
    b.sync_failed = [&output, &status, refresh](const std::string& text) {
        output.stop();
        status = text;
        if (refresh) refresh();
    };
    return b;
}

void sync_after_input(WindowsAudio& output, PatternEditor& editor) {
    PatternEditorLink link(editor);
    output.sync_document(link);
}

}  // namespace vl
