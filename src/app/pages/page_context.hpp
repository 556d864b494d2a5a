#pragma once
// What the song and screen pages reach besides the editor and the screen
// state: the playback host and the window, as function objects the shell
// fills in, and the few page states the screen record does not carry.
// Pages never include <windows.h>; the shell turns HWND and LPARAM into these.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/pages/envelope_gesture.hpp"
#include "app/pages/pattern_mouse.hpp"
#include "editor/pattern_editor.hpp"
#include "player/song_player.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace vl {

class Preferences;

// The playback host and the window as the pages see them. Every member may
// be empty: a page then acts as if the host were stopped and the window did
// nothing (the shell installs all of them).
struct PageHost {
    // Under the output's state mutex: device open, engine not idle, not fading.
    std::function<bool()> playing;
    // Under the same mutex: any voice sounds.
    std::function<bool()> voices_sounding;
    // The play command (mode 0 song from an order, 1 pattern ...).
    std::function<void(unsigned mode, unsigned order)> play;
    // SongPlayer::set_next_order / step_order under the state mutex.
    std::function<bool(unsigned order)> set_next_order;
    std::function<bool(bool back)> step_order;
    // Flips the output's reverse-stereo flag under the state mutex.
    std::function<void()> toggle_reverse_stereo;
    // The audible pattern and row while a song or pattern plays (play mode != 0).
    std::function<std::optional<SongPosition>()> audible;
    // vl::WindowsAudio::preview: plays what the editor queued.
    std::function<void()> preview;
    // vl::WindowsAudio::sync_document: pushes the edited song into the playing copy.
    std::function<void()> sync_document;
    std::function<void()> capture_mouse;
    // Runs a yes/no question as a modal editor dialog; true when accepted.
    std::function<bool(const std::string& prompt)> ask;
    // A message box with an error icon.
    std::function<void(const std::string& text, const std::string& caption)> error_box;
    // Where "Save all Preferences" writes VL.CFG.
    std::function<std::string()> preferences_path;

    // The sample pages' audition through the host: a note of a song slot on
    // a channel, the cut of the last audition's note, the release of one
    // channel's note (a MIDI key's), the live MIDI queue emptied, and the
    // sample solo flipped under the state mutex (true: a solo is now set).
    std::function<void(unsigned slot, unsigned note, unsigned channel)> preview_sample;
    std::function<void()> release_sample;
    std::function<void(unsigned channel)> release_channel;
    std::function<void()> reset_live_midi;
    std::function<bool(unsigned slot)> toggle_sample_solo;
    // Enter in the sample list's number column: the Load Sample page.
    std::function<void()> open_sample_browser;
    // The held key and last note of the shell's audition state and the
    // channel of the last audition; null: the page memory's own.
    uint32_t* sample_held_key = nullptr;
    uint32_t* sample_last_note = nullptr;
    uint32_t* sample_play_channel = nullptr;
    // The demo view: starts the render thread and its frame timer; sets the
    // scene the next input asks for (-1 automatic); the scene of the latest
    // frame (0 without one).
    std::function<void()> demo_start;
    std::function<void(int32_t scene)> demo_scene;
    std::function<int32_t()> demo_shown_scene;
    // The list navigation of the sample pages (20, 21).
    std::function<void(int rows)> sample_navigate;
};

// The hi-res Info page's multi-channel volume selection.
struct ChannelVolumeGroup {
    std::array<uint8_t, 64> selected{};
    std::array<uint32_t, 64> base_volume{};
    int32_t anchor = -1;
    int32_t drag_start_x = 0;
    int32_t min_delta = -64;
    int32_t max_delta = 64;

    // With extend and an anchor: the range from the anchor to `channel`;
    // otherwise `channel` alone, which becomes the anchor.
    void select(int channel, bool extend);
};

// Page states that live beside the screen record for the window's lifetime.
struct PageMemory {
    // Order list: the focus each panel view had when it was left.
    int32_t pan_focus = 10;
    int32_t volume_focus = 10;
    bool focus_is_volume = false;
    // Info page volume drags and the master bar.
    ChannelVolumeGroup volume_group;
    int32_t info_volume_drag = -1;
    int32_t info_volume_left = 0;
    int32_t info_volume_right = 0;
    bool master_drag = false;
    // Wheel deltas below one notch, carried to the next wheel message.
    int32_t volume_wheel_rest = 0;
    int32_t window_wheel_rest = 0;
    // The pattern page's selection and pan drags.
    PatternMouse pattern_mouse;
    // The sample list's audition takes a new channel for each note.
    bool sample_multichannel = false;
    // Its audition when the host keeps none (see PageHost).
    uint32_t sample_held_key = 0;
    uint32_t sample_last_note = 60;
    uint32_t sample_play_channel = 0;
    // The waveform views of the samples that are not current, by slot, and
    // the song they belong to: another document starts without them.
    std::map<uint32_t, SampleWaveEditor> sample_wave_views;
    std::weak_ptr<const VlSong> sample_views_song;
    // The instrument pages: the sub-page last shown and the last answer of
    // the global-volume scaling prompt.
    uint32_t instrument_page_index = 0;
    uint32_t instrument_amplification = 50;
    // The one remembered envelope gesture (undo, restore, Esc).
    HiResEnvelopeGesture hi_res_envelope;
    // The editor's current sample or instrument number (byte 2509) the pages
    // last followed (`follow_current_number`); a new editor starts at 1.
    uint32_t current_number = 1;
};

// A document connected to the window (start-up, new song, open, automation
// composition) starts the pages afresh: no envelope gesture of the last one
// for Ctrl+Z to undo in it, and no waveform views of its samples.
inline void connect_document(PageMemory& memory, ui::State& view) {
    memory.hi_res_envelope = HiResEnvelopeGesture{};
    view.wave_editor = SampleWaveEditor{};
    memory.sample_wave_views.clear();
}

// Everything one page call works on.
struct PageContext {
    PatternEditor& editor;
    ui::State& view;
    ui::Canvas& canvas;
    PageHost& host;
    PageMemory& memory;
    std::string& status;
};

namespace pages {
// Key codes of the key packet's low byte (scan code, + 0x80 when extended).
inline constexpr unsigned key_esc = 1, key_minus = 12, key_equals = 13, key_backspace = 14, key_tab = 15,
                          key_q = 16, key_r = 19, key_i = 23, key_enter = 28, key_s = 31, key_f = 33,
                          key_g = 34, key_v = 47, key_space = 57, key_f7 = 65, key_f9 = 67, key_f10 = 68,
                          key_pad_minus = 74, key_pad_plus = 78, key_f12 = 88, key_home = 0xC7, key_up = 0xC8,
                          key_pgup = 0xC9, key_left = 0xCB, key_right = 0xCD, key_end = 0xCF, key_down = 0xD0,
                          key_pgdn = 0xD1, key_insert = 0xD2, key_delete = 0xD3;

inline void call(const std::function<void()>& f) {
    if (f) f();
}
// Runs `body`, then `finish` whatever happened; an exception of the body
// goes on after `finish` has run.
template <class Body, class Finish>
void finally(Body&& body, Finish&& finish) {
    try {
        body();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
// Song header byte written, mirrored into the song segment, change marks set.
void store_header_byte(PatternEditor& editor, unsigned offset, unsigned value);
// Header bytes 4..63 mirrored into the song segment.
void mirror_header(PatternEditor& editor);
void mark_changed(PatternEditor& editor);
}  // namespace pages

}  // namespace vl
