/*
 * Builds the route that the host follows for live notes, then takes each incoming message back on
 * the UI thread and handles it by the page in front. Held notes are kept in 128-entry maps from
 * key to channel + 1, with 0 for a key that holds nothing; a note-on fills an entry and the
 * matching note-off empties it and releases that channel. Starts and releases mostly travel as
 * previews queued on the editor and passed to the output through a link. The editor, view,
 * audition state and status text are references to the shell's own, so changes made here show
 * there at once.
 */
#include "app/shell/live_midi.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "app/config/config_midi.hpp"
#include "devices/host_editor_link.hpp"

namespace vl {

namespace {

bool sample_page(ui::Page page) {
    return page == ui::page_samples || page == ui::page_load_sample || page == ui::page_sample_library;
}

bool instrument_list_page(ui::Page page) {
    // A range test: it holds only while the instrument pages stay contiguous in the enum, with
    // general first and pitch last.
    return page >= ui::page_instrument_general && page <= ui::page_instrument_pitch;
}

bool instrument_page(ui::Page page) {
    return instrument_list_page(page) || page == ui::page_load_instrument || page == ui::page_instrument_library;
}

// Bit 7 of byte 25 of the instrument record at `index` (0 past the list).
bool instrument_flag_b(const VlSong& song, uint32_t index) {
    return index < song.instruments.size() && (song.instruments[index][25] & 0x80) != 0;
}

}  // namespace

uint32_t current_slot_number(const PatternEditor& editor) {
    // A stored 0 becomes 1, so callers can subtract 1 for an index without wrapping.
    return std::clamp<uint32_t>(editor.get(2509, 8), 1, 99);
}

MidiKind classify_midi(uint8_t status, uint8_t data2) {
    // The low four bits are masked off: 0x93 with a second data byte of 100 is a note-on, and with
    // 0 it is a note-off.
    const uint8_t kind = status & 0xF0;
    if (kind == 0x90 && data2 != 0) return MidiKind::note_on;
    if (kind == 0x80 || kind == 0x90) return MidiKind::note_off;
    if (kind == 0xC0) return MidiKind::program;
    return MidiKind::other;
}

LiveMidiRoute build_live_midi_route(const ui::State& view, const PatternEditor& editor, bool song_playing,
                                    uint32_t sample_play_channel, const LiveMidiGates& gates) {
    LiveMidiRoute route;
    const ui::Page page = view.page;
    bool enable = false;
    if (page == ui::page_pattern) {
        route.mode = 1;
        // The pattern page takes live notes only while byte 2507 is nonzero and byte 877 is zero;
        // the other routed pages have no such condition.
        enable = editor.get(2507, 8) != 0 && editor.get(877, 8) == 0;
    } else if (sample_page(page)) {
        route.mode = 2;
        enable = true;
    } else if (instrument_page(page) || page == ui::page_midi) {
        route.mode = 3;
        enable = true;
    }
    const bool following = page == ui::page_pattern && song_playing && editor.get(2513, 8) != 0;
    if (page == ui::page_pattern) {
        // While following, the first channel comes from the word at 278, otherwise from the
        // cursor; a negative cursor channel is raised to 0 before the unsigned conversion.
        route.first_channel = following ? editor.get(278, 16) : uint32_t(std::max(editor.channel, 0));
        route.last_channel = editor.last_channel();
    } else {
        route.first_channel = sample_play_channel;
        route.last_channel = 64;
    }
    if (instrument_page(page)) {
        route.instrument = view.instrument + 1;
        route.flag_b = editor.song && instrument_flag_b(*editor.song, view.instrument);
    } else if (sample_page(page)) {
        // The sample the page shows, the slot its commands act on.
        route.instrument = view.sample + 1;
        route.flag_b = false;
    } else {
        route.instrument = current_slot_number(editor);
        route.flag_b = false;
    }
    route.note_base = editor.get(1997, 8);
    route.velocity_amp = editor.get(1996, 8);
    route.edit_mask = editor.get(1789, 8);
    route.volume = editor.get(2510, 8);
    route.midi_flags = editor.get(1995, 8);
    // The gates override the page: the route is still filled in completely, but stays disabled
    // while any one of them blocks.
    route.enabled = enable && gates.input_open && !gates.dialog_open && !gates.export_running &&
                    !gates.audio_settings_open;
    route.note_off = editor.song && (editor.song->header[44] & 0x04) != 0;
    route.follow = following;
    std::copy(std::begin(editor.midi_notes), std::end(editor.midi_notes), route.seed.begin());
    return route;
}

uint32_t allocate_audition_channel(uint8_t* map, uint32_t sample_play_channel) {
    // Map values are channel + 1, so the search starts with the starting channel itself. With
    // `sample_play_channel` 5 and the value 6 already in the map, candidate 7 is free and channel
    // 6 is returned. Channels below the start are not tried.
    const uint32_t start = std::min<uint32_t>(sample_play_channel, 63);
    for (uint32_t candidate = start + 1; candidate <= 64; ++candidate) {
        if (std::find(map, map + 128, uint8_t(candidate)) == map + 128) return candidate - 1;
    }
    // The taken-over channel's old entries are cleared, so a late note-off for the earlier key
    // finds 0 and does not cut the new note.
    for (int i = 0; i < 128; ++i)
        if (map[i] == start + 1) map[i] = 0;
    return start;
}

LiveMidi::LiveMidi(WindowsAudio& output, WindowsMidi& midi, std::unique_ptr<PatternEditor>& editor,
                   ui::State& view, AuditionState& audition, std::string& status)
    : output_(output), midi_(midi), editor_(editor), view_(view), audition_(audition), status_(status) {}

bool LiveMidi::instrument_mode() const { return editor_->song && (editor_->song->header[44] & 0x04) != 0; }

LiveMidiRoute LiveMidi::route() const {
    LiveMidiGates gates;
    gates.input_open = input_open;
    // An unset callback counts as false; calling an empty std::function would throw.
    gates.dialog_open = dialog_open && dialog_open();
    gates.export_running = export_running && export_running();
    gates.audio_settings_open = audio_settings_open;
    return build_live_midi_route(view_, *editor_, output_.playing(), sample_play_channel, gates);
}

void LiveMidi::configure_live_midi(HostWindow window) {
    // Both the link and `route()` dereference the editor, so this check has to come first.
    if (!editor_) return;
    PatternEditorLink link(*editor_);
    output_.configure_live_midi(window, link, route());
}

void LiveMidi::release_midi_channel(HostWindow window, uint32_t channel, bool note_off) {
    PatternEditor& editor = *editor_;
    bool sounding = false;
    {
        // Device and fade state are read together under the output's mutex, and the block ends the
        // hold before the voices are asked for.
        std::lock_guard<std::recursive_mutex> lock(output_.state_mutex);
        sounding = output_.device && !output_.fading;
    }
    // has_voices takes the mutex itself; asked outside the hold above.
    if (sounding && output_.has_voices()) {
        PatternEditor::Preview preview;
        preview.channel = channel;
        // The first value is 255 for a note-off and 254 otherwise. The instrument place holds 0
        // and the velocity place 255, a value no started note carries, since those stop at 64.
        preview.cell = {uint8_t(note_off ? 255 : 254), 0, 255, 0, 0};
        preview.flag_a = true;
        editor.previews.push_back(preview);
    }
    PatternEditorLink link(editor);
    output_.preview(window, link);
}

void LiveMidi::deliver_midi_events(HostWindow window) {
    if (audio_settings_open) {
        // Messages are still taken off the queue and discarded, so that they are not played late
        // once the dialog closes.
        midi_.poll_events();
        return;
    }
    PatternEditor& editor = *editor_;
    {
        PatternEditorLink link(editor);
        output_.sync_controls(link);
    }
    {
        // The position is copied in one hold, so order, pattern, row and tick belong together. It
        // is done before any message is delivered, because the editor records notes against these
        // fields.
        std::lock_guard<std::recursive_mutex> lock(output_.state_mutex);
        if (!output_.device || output_.idle || output_.fading)
            editor.play_mode = 0;
        else
            editor.play_mode = output_.mode == 1 ? 1 : 2;
        editor.play_order = output_.audible_position.order;
        editor.play_pattern = output_.audible_position.pattern;
        editor.play_row = output_.audible_position.row;
        editor.play_tick = output_.audible_display.tick;
    }
    for (const MidiEvent& event : midi_.poll_events()) deliver(window, event);
}

void LiveMidi::deliver(HostWindow window, const MidiEvent& event) {
    PatternEditor& editor = *editor_;
    view_.midi.input_status = event.status;
    view_.midi.input_data1 = event.data1;
    view_.midi.input_data2 = event.data2;
    const MidiKind kind = classify_midi(event.status, event.data2);
    const ui::Page page = view_.page;
    const uint32_t key = event.data1 & 0x7F;

    if (kind == MidiKind::program) {
        // The view follows only when the editor accepts the message. Slot numbers count from 1 and
        // view indices from 0, so slot 12 selects index 11.
        if (editor.midi(event.status, event.data1, event.data2, -1)) {
            const uint32_t n = current_slot_number(editor);
            if (page == ui::page_samples) view_.sample = n - 1;
            if (instrument_list_page(page)) view_.instrument = n - 1;
        }
        return;
    }

    // The host has already acted on a routed message, so this branch only records it or updates
    // the map and starts no sound.
    if (event.routed) {
        if (page == ui::page_pattern) {
            // The position the event carries replaces the one copied before delivery, so the note
            // is recorded where the song was when it was played.
            editor.play_mode = event.mode;
            editor.play_order = event.order;
            editor.play_pattern = event.pattern;
            editor.play_row = event.row;
            editor.play_tick = event.tick;
            editor.speed = event.speed;
            if (editor.get(2513, 8) != 0) editor.follow_playback(event.mode, event.order, event.pattern, event.row);
            const size_t before = editor.previews.size();
            editor.midi(event.status, event.data1, event.data2, int(event.channel));
            // The host already played the note: the editor's own audition is dropped.
            if (editor.previews.size() > before) editor.previews.resize(before);
        } else if (kind == MidiKind::note_on) {
            // Other keys pointing at this channel are cleared before the new key claims it, so a
            // channel has one owner. For channel 4, entries holding 5 go to 0 first.
            for (uint8_t& entry : editor.midi_notes)
                if (entry == event.channel + 1) entry = 0;
            editor.midi_notes[key] = uint8_t(event.channel + 1);
        } else if (kind == MidiKind::note_off) {
            editor.midi_notes[key] = 0;
        }
        return;
    }

    if (page == ui::page_pattern) {
        // An unrouted message passes -1 in the place where a routed one passes its channel; the
        // preview is sent only if the editor reports true.
        if (editor.midi(event.status, event.data1, event.data2, -1)) {
            PatternEditorLink link(editor);
            output_.preview(window, link);
        }
        return;
    }

    if (sample_page(page)) {
        if (kind == MidiKind::note_on) {
            const uint32_t channel = allocate_audition_channel(editor.midi_notes, sample_play_channel);
            PatternEditorLink link(editor);
            output_.preview_sample(window, link, view_.sample, event.data1, channel);
            // Written once the audition has started: a refused note leaves no busy channel behind.
            editor.midi_notes[key] = uint8_t(channel + 1);
        } else if (kind == MidiKind::note_off) {
            // The entry is emptied before the release, so a repeated note-off does nothing. A held
            // value of 5 releases channel 4; 0 means the key started nothing here.
            const uint8_t held = editor.midi_notes[key];
            editor.midi_notes[key] = 0;
            if (held >= 1 && held <= 64) release_midi_channel(window, held - 1u, false);
        }
        return;
    }

    if (instrument_page(page) || page == ui::page_midi) {
        // These pages use the audition state's map, where the sample pages use the editor's, so
        // press and release must both go through this one.
        uint8_t* map = audition_.map();
        if (kind == MidiKind::note_on) {
            unsigned note = 0;
            unsigned velocity = 0;
            if (!editor.translate_midi(event.data1, event.data2, note, velocity)) return;
            const bool midi_page = page == ui::page_midi;
            // The MIDI page plays the current slot and the instrument pages the instrument shown;
            // both become a zero-based index, and the cell gets index + 1.
            const uint32_t index = midi_page ? current_slot_number(editor) - 1 : view_.instrument;
            const bool flag_b = !midi_page && editor.song && instrument_flag_b(*editor.song, index);
            // All range checks come before the map is written, so a rejected note leaves no entry,
            // and `data1` is a valid index into the 128 entries.
            if (note > 119 || velocity > 64 || event.data1 >= 128) return;
            sample_play_channel = std::min<uint32_t>(sample_play_channel, 63);
            const uint32_t channel = allocate_audition_channel(map, sample_play_channel);
            map[event.data1] = uint8_t(channel + 1);
            PatternEditor::Preview preview;
            preview.channel = channel;
            preview.cell = {uint8_t(note), uint8_t(index + 1), uint8_t(velocity), 0, 0};
            preview.flag_a = true;
            preview.flag_b = flag_b;
            editor.previews.push_back(preview);
            PatternEditorLink link(editor);
            output_.preview(window, link);
        } else if (kind == MidiKind::note_off) {
            const uint8_t held = map[key];
            map[key] = 0;
            if (held >= 1 && held <= 64) release_midi_channel(window, held - 1u, instrument_mode());
        }
        return;
    }

    // On the remaining pages no note is started, but a key still held in the editor's map is
    // released, so a note does not hang after a page change.
    if (kind == MidiKind::note_off) {
        const uint8_t held = editor.midi_notes[key];
        editor.midi_notes[key] = 0;
        if (held >= 1 && held <= 64) release_midi_channel(window, held - 1u, instrument_mode());
    }
}

void LiveMidi::release_audition_notes(HostWindow window) {
    midi_.reset_input();
    // Waiting messages are delivered before the maps are read below, so the notes they start or
    // end are already accounted for.
    deliver_midi_events(window);
    output_.release_browser_note();
    if (audition_.sample_held_key != 0) {
        audition_.sample_held_key = 0;
        output_.release_sample();
    }
    std::vector<PatternEditor::Preview> releases;
    uint8_t* map = audition_.map();
    const uint8_t release_note = instrument_mode() ? 255 : 254;
    for (uint32_t scan = 0; scan < 256; ++scan) {
        // Scan code 57 has its own channel field instead of a `held_keys` entry; its release is
        // always 255 and sets both flags, whatever the instrument mode.
        if (scan == 57) {
            if (audition_.space_channel != 0)
                releases.push_back({audition_.space_channel - 1, {255, 0, 255, 0, 0}, true, true});
            continue;
        }
        const uint32_t held = audition_.held_keys[scan];
        if (held == 0) continue;
        audition_.held_keys[scan] = 0;
        // `held_keys` stores the map index + 1: a value of 61 means entry 60, and if that entry
        // holds 5, channel 4 is released. Clearing the entry keeps a second key that shares it
        // from releasing the channel twice.
        const uint32_t entry = (held - 1) & 0x7F;
        const uint8_t channel = map[entry];
        if (channel != 0) {
            map[entry] = 0;
            releases.push_back({channel - 1u, {release_note, 0, 255, 0, 0}, true, false});
        }
    }
    // Clearing waits until the loop has collected the releases, since they are worked out from
    // this state.
    audition_.clear();
    PatternEditor& editor = *editor_;
    bool sounding = false;
    {
        std::lock_guard<std::recursive_mutex> lock(output_.state_mutex);
        sounding = output_.device && !output_.fading;
    }
    // The releases are queued only if the device is open, not fading and has voices; otherwise
    // they are dropped, though the key state is already cleared.
    if (sounding && output_.has_voices())
        for (const PatternEditor::Preview& preview : releases) editor.previews.push_back(preview);
    PatternEditorLink link(editor);
    output_.preview(window, link);
}

void LiveMidi::refresh_midi_input(HostWindow window) {
    try {
        midi_.close_input();
        // Marked closed before anything that can fail, so each early return or exception below
        // leaves live play gated off; it turns true only after `open_input` returns.
        input_open = false;
        MidiDeviceLists lists{view_.midi.input_names, view_.midi.output_names, view_.midi.input_selected,
                              view_.midi.output_selected};
        MidiDeviceSource source;
        source.inputs = [this] {
            std::vector<std::string> names;
            for (const MidiDevice& device : midi_.input_devices()) names.push_back(device.name);
            return names;
        };
        source.outputs = [this] {
            std::vector<std::string> names;
            for (const MidiDevice& device : midi_.output_devices()) names.push_back(device.name);
            return names;
        };
        const std::optional<std::string> failure = refresh_midi_devices(lists, source);
        // The lists and selections go back to the view before the failure is checked, so the page
        // shows them even when the refresh reports an error.
        view_.midi.input_names = lists.input_names;
        view_.midi.output_names = lists.output_names;
        view_.midi.input_selected = lists.selected_input;
        view_.midi.output_selected = lists.selected_output;
        if (failure) {
            status_ = *failure;
            return;
        }
        if (view_.midi.input_names.empty()) {
            status_ = "No MIDI input devices found. Connect a keyboard and click Refresh devices.";
            return;
        }
        midi_.open_input(view_.midi.input_selected, uintptr_t(window));
        input_open = true;
        const uint32_t index = view_.midi.input_selected;
        // The index is checked against the list before the name is read; an index past its end
        // shows "None".
        status_ = "MIDI input: " +
                  (index < view_.midi.input_names.size() ? view_.midi.input_names[index] : std::string("None"));
    } catch (const std::exception& error) {
        status_ = error.what();
    }
}

void LiveMidi::apply_midi_output_device() {
    // The queue is reset while the old device is still open, before it is closed. With no output
    // listed, the output simply stays closed.
    output_.reset_midi_queue();
    midi_.close_output();
    if (!view_.midi.output_names.empty()) midi_.open_output(view_.midi.output_selected);
}

}  // namespace vl
