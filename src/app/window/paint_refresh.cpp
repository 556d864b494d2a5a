#include "app/window/paint_refresh.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/config/config_desktop.hpp"
#include "app/config/config_preferences.hpp"
#include "app/config/config_text.hpp"
#include "app/pages/orders_page.hpp"
#include "app/pages/page_context.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "ui/pages/browser_bodies.hpp"

namespace vl::shell {

int32_t solo_channel(const VlSong* song) {
    if (!song) return -1;
    int32_t found = -1;
    for (int32_t c = 0; c < 64; ++c) {
        if (song->header[std::size_t(64 + c)] & 0x80) continue;
        if (found >= 0) return -1;
        found = c;
    }
    return found;
}

std::string memory_text(bool ok, uint64_t bytes) {
    if (!ok) return "unavailable";
    char text[32];
    std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
    return text;
}

StatusSpan status_span(const ui::State& view, int canvas_columns, int canvas_rows, const std::string& status) {
    constexpr StatusSpan line{0, 1, 78};  // the cells of the 80-column screen's last row inside its frame
    // A wider canvas lets the line run to its right edge: no page draws on
    // its last row there.
    if (view.page != ui::page_load_sample && view.page != ui::page_sample_library)
        return {canvas_rows - 1, line.first, std::max(line.last, canvas_columns - 2)};
    // The sample pages' last row holds the navigation bar and the folder
    // listed, so the status goes where it hides neither.
    if (status.empty()) return {};
    // The plain skin leaves the row between the top panel and the page's
    // caption blank; the hi-res skin's header covers it.
    if (!view.modern) return {10, line.first, line.last};
    // A wide canvas has room right of the folder's first characters: at
    // least the cells the 80-column row has right of the bar.
    const int right = ui::sample_folder_column + ui::sample_folder_width;
    if (canvas_columns - 1 - right >= line.last - ui::sample_folder_column + 1)
        return {canvas_rows - 1, right, canvas_columns - 2};
    // A narrower hi-res canvas has no free cells: over the folder.
    return {canvas_rows - 1, ui::sample_folder_column, line.last};
}

std::vector<std::string> status_lines(const std::string& status, std::size_t width) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (status.size() - at > width && lines.size() + 1 < status_line_rows && width > 0) {
        // The last blank that ends a line of at most `width` characters.
        const std::size_t blank = status.rfind(' ', at + width);
        const bool word_break = blank != std::string::npos && blank > at;
        const std::size_t end = word_break ? blank : at + width;
        lines.push_back(status.substr(at, end - at));
        at = word_break ? end + 1 : end;
    }
    lines.push_back(status.substr(at, width));
    return lines;
}

void status_line(ui::Canvas& canvas, const ui::State& view, const std::string& status) {
    const StatusSpan span = status_span(view, canvas.columns(), canvas.rows(), status);
    if (span.last < span.first) return;
    const std::size_t width = std::size_t(span.last - span.first + 1);
    const std::vector<std::string> lines = status_lines(status, width);
    int row = span.row - int(lines.size()) + 1;
    for (const std::string& line : lines) {
        if (row >= 0) canvas.text(span.first, row, line + std::string(width - line.size(), ' '), 0x20);
        ++row;
    }
}

void after_render(ui::Canvas& canvas, const ui::State& view, const std::string& status,
                  const ChannelVolumeGroup* volume_group, bool hi_res) {
    if (volume_group) canvas.volume_selection = volume_group->selected;
    if (hi_res && view.page == ui::page_help && !view.nfo_open) canvas.text(canvas.columns() - 12, 12, "[ NFO ]", 0x21);
    status_line(canvas, view, status);
}

void startup_screen(ui::Canvas& canvas, const DesktopSettings& settings, bool driver_focus) {
    // The screen words the button from the backend's name itself.
    canvas.startup(settings.audio_backend, driver_focus);
}

void paint_page(ui::Canvas& canvas, ui::State& view, PatternEditor& editor, const std::string& status,
                const ChannelVolumeGroup* volume_group, bool hi_res, const PageRender& render) {
    if (view.page == ui::page_orders) orders_before_paint(editor, view);
    view.status_copy = status;
    if (render)
        render(canvas, view, editor, editor.song.get());
    else
        canvas.render(view, editor, editor.song.get());
    after_render(canvas, view, status, volume_group, hi_res);
}

void draw_dialog_over_page(ui::Canvas& canvas, const std::function<void(ui::Canvas&)>& draw) {
    canvas.origin_col = (canvas.columns() - 80) / 2;
    canvas.origin_row = (canvas.rows() - 50) / 2;
    if (draw) draw_box_over_page(canvas, draw);
    canvas.origin_col = canvas.origin_row = 0;
}

void draw_box_over_page(ui::Canvas& canvas, const std::function<void(ui::Canvas&)>& draw) {
    const std::vector<uint32_t> characters = canvas.characters;
    const std::vector<uint16_t> attributes = canvas.attributes;
    draw(canvas);
    const int columns = canvas.columns(), rows = canvas.rows();
    if (characters.size() != canvas.characters.size() || attributes.size() != canvas.attributes.size()) return;
    int left = columns, top = rows, right = -1, bottom = -1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(columns) + std::size_t(c);
            if (characters[i] == canvas.characters[i] && attributes[i] == canvas.attributes[i]) continue;
            left = std::min(left, c);
            right = std::max(right, c);
            top = std::min(top, r);
            bottom = std::max(bottom, r);
        }
    if (right < 0) return;
    auto& box = canvas.menu;
    if (box.shown) {  // a menu open under the box: the union of both
        left = std::min(left, box.left);
        top = std::min(top, box.top);
        right = std::max(right, box.right_end - 1);
        bottom = std::max(bottom, box.bottom_end - 1);
    }
    box.shown = true;
    box.left = left;
    box.top = top;
    box.right_end = right + 1;
    box.bottom_end = bottom + 1;
    const int x0 = 8 * left, y0 = 8 * top, x1 = 8 * (right + 1), y1 = 8 * (bottom + 1);
    std::erase_if(canvas.level_meters, [&](const ui::Canvas::LevelMeter& m) {
        return m.left < x1 && x0 < m.right && m.top < y1 && y0 < m.bottom;
    });
    std::erase_if(canvas.order_labels, [&](const ui::Canvas::OrderLabel& o) {
        return o.column < right + 1 && left < o.column + o.width && o.row < bottom + 1 && top < o.row + o.height;
    });
}

void refresh_view(ui::State& view, WindowsAudio& output, PatternEditor& editor, const RefreshInputs& in,
                  std::shared_ptr<audio::ChannelScopeFrame>& scopes) {
    view.modern = in.hi_res_skin;
    const bool info = view.page == ui::page_info;
    output.set_scope_capture(info);
    if (info) {
        if (!scopes) scopes = std::make_shared<audio::ChannelScopeFrame>();
        output.read_channel_scopes(*scopes);
        view.channel_scopes = scopes;
        view.info_solo_channel = solo_channel(in.song);
    }
    // One copy of the playback's state per paint, taken without waiting for a mix in progress.
    const auto snapshot = std::make_unique<WindowsAudio::View>();
    WindowsAudio::View& shown = *snapshot;
    output.read_view(shown);
    const bool device_open = shown.device_open;
    const bool playing = shown.play_mode != 0;
    const SongPosition audible = shown.audible;
    SongPlayer::Display& display = shown.display;
    view.play_mode = shown.play_mode;
    view.playing = playing;
    view.audible_order = audible.order;
    // The pattern page marks the row being heard.
    view.play_pattern = audible.pattern;
    view.play_row = audible.row;
    for (std::size_t v = 0; v < view.voice_envelopes.size(); ++v) {
        const SongPlayer::Display::Voice& voice = display.voices[v];
        view.voice_envelopes[v].flags = voice.flags;
        view.voice_envelopes[v].instrument = int32_t(voice.instrument);
        view.voice_envelopes[v].position = {int32_t(voice.volume_envelope_tick), int32_t(voice.pan_envelope_tick),
                                            int32_t(voice.pitch_envelope_tick)};
    }
    std::copy(std::begin(shown.scope_rings[0]), std::end(shown.scope_rings[0]), view.scope_samples.begin());
    view.scope_frame = shown.meter_sequence;
    if (in.hi_res_skin && info && view.info_visual_mode != 0)
        for (int side = 0; side < 2; ++side)
            std::copy(std::begin(shown.scope_rings[1 + side]), std::end(shown.scope_rings[1 + side]),
                      view.scope_block[std::size_t(side)].begin());
    const audio::OutputMeters& m = shown.meters;
    view.meters.peak = {m.peak[0], m.peak[1]};
    view.meters.hold = {m.hold[0], m.hold[1]};
    view.meters.clip = {m.clip[0], m.clip[1]};
    view.meters.loudness = m.loudness;
    view.meters.loudness_valid = m.loudness_valid;
    view.meters_shown = true;
    // Without a device: a silent snapshot and the song's starting values.
    if (!device_open) {
        display = SongPlayer::Display{};
        display.speed = 6;
        display.tempo = 125;
        display.global_volume = 128;
    }
    view.channel_level = display.level;
    view.channel_muted = display.muted;
    for (std::size_t c = 0; c < 64; ++c) view.voice_summary[c] = display.channels[c];
    if (playing && in.song_loaded) {
        view.channel_sample = display.sample;
        view.channel_instrument = display.instrument;
        view.channel_volume = display.volume;
        view.channel_amplitude = display.amplitude;
        for (std::size_t c = 0; c < 64; ++c)
            for (std::size_t n = 0; n < 73; ++n) view.note_grid[c][n] = int16_t(display.notes[c][n]);
    }
    view.active_voices = display.audible;
    view.play_speed = display.speed;
    view.play_tempo = display.tempo;
    view.play_global_volume = display.global_volume;

    const uint32_t patterns = in.song ? uint32_t(in.song->patterns.size()) : 0;
    if (info && playing) {
        view.current_pattern = audible.pattern;
        view.current_row = audible.row;
        view.order_cursor = audible.order;
    } else {
        // Elsewhere, and on the Info page once the song stops, the header shows
        // where the editor is, the order list's cursor among it, not the order
        // last heard.
        view.current_pattern = editor.get(266, 16);
        view.current_row = uint32_t(std::max(editor.row, 0));
        if (!info) view.channel = uint32_t(std::max(editor.channel, 0));
        view.order_cursor = editor.get(262, 16);
    }
    if (view.current_pattern >= patterns) view.current_pattern = 0;
    // The header's File Name field shows the document's name.
    view.file_name = in.file_name;
    view.file_label = dos_label(path_from_utf8(in.file_name));
    view.browser_label = dos_label(in.browser_path);
    // Typing into a directory field of the Song Variables page changes the
    // preferences at once; the page shows them from this copy.
    if (in.preferences)
        for (unsigned i = 0; i < 3; ++i) view.directories[i] = in.preferences->directory(i);
    // The instrument list keeps the current instrument among its rows, however it was chosen.
    if (view.page >= ui::page_instrument_general && view.page <= ui::page_instrument_pitch)
        InstrumentEditor::reveal_instrument(view.instrument_state, view.instrument);
    view.play_seconds = playing && in.now_ms >= in.play_started_ms
                            ? uint32_t((in.now_ms - in.play_started_ms) / 1000)
                            : 0;
}

void layout_editor(PatternEditor& editor, const ui::State& view, bool hi_res_skin, bool adaptive_layout,
                   int canvas_columns, int canvas_rows) {
    editor.fixed_channels = hi_res_skin;
    const bool pattern_page = view.page == ui::page_pattern || (view.page >= 11 && view.page <= 15);
    editor.viewport(adaptive_layout && pattern_page, canvas_columns, canvas_rows);
}

}  // namespace vl::shell
