/*
 * Handles the Info page: its stacked windows, the channel cursor, channel muting and volume, the
 * visual modes, and the master volume slider in the header. Keys, presses and wheel turns change
 * the view state directly, while song data goes through the editor or the shared setters. Host
 * callbacks supply playback, mouse capture and the demo scenes, and many are checked for presence
 * before the call. A volume drag takes two steps: the press stores the selected channels' volumes
 * and the allowed shift, and the moves apply one common offset to them. Wheel remainders live in
 * the page memory between events.
 */
#include "app/pages/info_page.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/pages/navigate.hpp"
#include "app/pages/orders_page.hpp"
#include "app/pages/variables_page.hpp"
#include "ui/canvas/frames.hpp"

namespace vl {
namespace {

// Splits the focused window and puts a copy, with the same type, below it. It refuses at five
// windows or when the height is 6 or less. The focus stays on the upper half.
bool insert_window(ui::State& view) {
    const uint32_t w = view.info_window;
    if (view.info_window_count >= 5 || w >= view.info_window_count) return false;
    InfoWindow& current = view.info_windows[w];
    if (current.height <= 6) return false;
    // Later windows move up one slot, starting from the end so that none is overwritten.
    for (uint32_t i = view.info_window_count; i > w + 1; --i) view.info_windows[i] = view.info_windows[i - 1];
    // The upper half gets the odd row: 7 rows become 4 and 3, which are also the smallest heights
    // the Alt+Up and Alt+Down keys leave.
    const uint32_t h = current.height, kept = (h + 1) / 2;
    InfoWindow copy = current;
    current.height = kept;
    copy.top = current.top + kept;
    copy.height = h - kept;
    view.info_windows[w + 1] = copy;
    ++view.info_window_count;
    return true;
}

// Removes the focused window and gives its rows to a neighbour, so the total height stays the
// same. The only window cannot be removed.
bool delete_window(ui::State& view) {
    const uint32_t w = view.info_window, count = view.info_window_count;
    if (count <= 1 || w >= count) return false;
    const InfoWindow deleted = view.info_windows[w];
    for (uint32_t i = w; i + 1 < count; ++i) view.info_windows[i] = view.info_windows[i + 1];
    view.info_window_count = count - 1;
    // The count here is the one before removal. The last window's rows go to the one above, which
    // takes the focus; otherwise the window that slid into this slot grows upwards. Deleting a
    // window at top 13 with 10 rows, followed by one with 8, leaves top 13 and 18 rows.
    if (w == count - 1) {
        view.info_window = w - 1;
        view.info_windows[w - 1].height += deleted.height;
    } else {
        view.info_windows[w].top -= deleted.height;
        view.info_windows[w].height += deleted.height;
    }
    return true;
}

void sync_and_title(PageContext& context) { pages::call(context.host.sync_document); }

}  // namespace

// A plain selection makes the channel the anchor; extending keeps the anchor, so the range can be
// redrawn from the same end. With anchor 5, extending to 9 selects 5..9, and then to 2 selects
// 2..5. With no anchor, extending acts as a plain selection.
void ChannelVolumeGroup::select(int channel, bool extend) {
    selected.fill(0);
    if (extend && anchor >= 0) {
        for (int k = std::min(anchor, channel); k <= std::max(anchor, channel); ++k)
            if (k >= 0 && k < 64) selected[std::size_t(k)] = 1;
        return;
    }
    if (channel >= 0 && channel < 64) selected[std::size_t(channel)] = 1;
    anchor = channel;
}

void info_page(PageContext& context) {
    const bool playing = context.host.playing && context.host.playing();
    if (!playing) {
        const bool voices = context.host.voices_sounding && context.host.voices_sounding();
        // Uses the page as it was before the switch below. Coming from another page while voices
        // still sound only shows the Info page; asking again while on it starts playback.
        if ((context.view.page == ui::page_info || !voices) && context.host.play) context.host.play(0, 0);
    }
    context.view.page = ui::page_info;
}

// Tests run from the most specific modifiers to plain keys, and a key is offered to the later
// groups only if the earlier ones passed it by. False leaves the key to the caller.
bool info_key(PageContext& context, unsigned key, unsigned ch, bool ctrl, bool alt, bool shift) {
    ui::State& view = context.view;
    PatternEditor& editor = context.editor;
    const uint32_t w = view.info_window;
    const bool has_next = w + 1 < view.info_window_count;
    const bool plain = !ctrl && !alt && !shift;
    // Letters by their character, or by their key when the road gave none.
    unsigned letter = unsigned(std::toupper(int(ch & 0xFF)));
    if (ch == 0) {
        switch (key) {
        case pages::key_q: letter = 'Q'; break;
        case pages::key_s: letter = 'S'; break;
        case pages::key_v: letter = 'V'; break;
        case pages::key_i: letter = 'I'; break;
        case pages::key_g: letter = 'G'; break;
        default: break;
        }
    }
    if (ctrl && !alt && !shift && key == pages::key_f) {
        // Expanding works with a single window only, yet the key is consumed either way.
        if (view.info_window_count == 1) view.info_expanded = !view.info_expanded;
        return true;
    }
    if (alt && !ctrl && !shift) {
        switch (key) {
        case pages::key_f12: view.page = ui::page_spectrum; return true;
        case pages::key_up:
            // Moves the border to the next window up one row. The top window keeps at least 4 rows
            // and the others 3; changing both heights and the lower top together keeps the windows
            // adjoining.
            if (has_next && view.info_windows[w].height > (w == 0 ? 4u : 3u)) {
                --view.info_windows[w].height;
                ++view.info_windows[w + 1].height;
                --view.info_windows[w + 1].top;
            }
            return true;
        case pages::key_down:
            if (has_next && view.info_windows[w + 1].height > 3) {
                ++view.info_windows[w].height;
                --view.info_windows[w + 1].height;
                ++view.info_windows[w + 1].top;
            }
            return true;
        case pages::key_f9: editor.toggle_channel(view.info_channel); return true;
        case pages::key_f10: editor.solo_channel(view.info_channel); return true;
        case pages::key_s:
            pages::store_header_byte(editor, 44, editor.song->header[44] ^ 1u);
            return true;
        case pages::key_r: pages::call(context.host.toggle_reverse_stereo); return true;
        default: return false;
        }
    }
    if (key == pages::key_tab && !ctrl && !alt) {
        // Tab wraps from the last window to the first, while Shift+Tab stops at the first. The
        // count test keeps the remainder from dividing by zero.
        if (view.info_window_count >= 1)
            view.info_window = shift ? (w == 0 ? 0 : w - 1) : (w + 1) % view.info_window_count;
        return true;
    }
    // The order steps: keypad + and -, or the main keyboard's =/+ and -/_ keys (Shift allowed).
    if (!ctrl && !alt) {
        // These must precede the plain-key test, which would turn away a plus typed with Shift.
        if (key == pages::key_pad_plus || key == pages::key_equals) {
            if (context.host.step_order) context.host.step_order(false);
            return true;
        }
        if (key == pages::key_pad_minus || key == pages::key_minus) {
            if (context.host.step_order) context.host.step_order(true);
            return true;
        }
    }
    if (!plain) return false;
    if (letter == 'Q') {
        editor.toggle_channel(view.info_channel);
        return true;
    }
    if (letter == 'S') {
        editor.solo_channel(view.info_channel);
        return true;
    }
    if (letter == 'V') {
        // The modern layout consumes the key without changing the flag.
        if (!view.modern) view.info_volume_bars = !view.info_volume_bars;
        return true;
    }
    if (letter == 'I') {
        view.info_instrument_names = !view.info_instrument_names;
        return true;
    }
    // Moves on after toggling, so repeated presses work through consecutive channels; the cursor
    // stops at 63.
    if (ch == ' ' || key == pages::key_space) {
        editor.toggle_channel(view.info_channel);
        view.info_channel = std::min<uint32_t>(view.info_channel + 1, 63);
        return true;
    }
    if (letter == 'G') {
        // Jumps to the row being heard, taking the Info cursor's channel along. Without a known
        // position the key is not handled and the page stays.
        const std::optional<SongPosition> at = context.host.audible ? context.host.audible() : std::nullopt;
        if (!at) return false;
        editor.goto_pattern(at->pattern, at->row);
        editor.channel = int(view.info_channel);
        editor.reveal();
        view.page = ui::page_pattern;
        return true;
    }
    switch (key) {
    case pages::key_pgup: {
        // The remainder keeps the index within five windows. Types cycle through 0..10 in both
        // directions, with 0 treated apart because the unsigned value would wrap below it.
        uint32_t& type = view.info_windows[w % 5].type;
        type = type == 0 ? 10 : type - 1;
        return true;
    }
    case pages::key_pgdn: {
        uint32_t& type = view.info_windows[w % 5].type;
        type = (type + 1) % 11;
        return true;
    }
    case pages::key_insert: insert_window(view); return true;
    case pages::key_delete: delete_window(view); return true;
    case pages::key_home: view.info_channel = 0; return true;
    case pages::key_end: view.info_channel = editor.last_channel(); return true;
    case pages::key_left:
    case pages::key_up:
        if (view.info_channel > 0) --view.info_channel;
        return true;
    case pages::key_right:
    case pages::key_down:
        view.info_channel = std::min<uint32_t>(view.info_channel + 1, 63);
        return true;
    default: return false;
    }
}

void info_visual_press(PageContext& context, int hit) {
    if (hit >= 0 && hit <= 3) {
        context.view.info_visual_mode = hit;
    } else if (hit == 4 || hit == 5) {
        // These two modes also need the demo started; the modes below them only change the
        // display.
        context.view.info_visual_mode = hit;
        if (context.host.demo_start) context.host.demo_start();
    } else if (hit >= 6 && hit <= 8) {
        // The scene strip: back, automatic, forward, from the scene on show.
        const int32_t shown = context.host.demo_shown_scene ? context.host.demo_shown_scene() : 0;
        // Adding 3 modulo 4 steps back without going negative: scene 0 goes to 3, and forward from
        // 3 goes to 0. The middle part sends -1 for automatic.
        const int32_t scene = hit == 7 ? -1 : hit == 8 ? (shown + 1) % 4 : (shown + 3) % 4;
        if (context.host.demo_scene) context.host.demo_scene(scene);
    }
}

// Parts 1 and 2 mute or solo the one channel whatever Shift says and leave the selection alone.
// Elsewhere Shift extends the selection; without it, part 3 begins a volume drag and part 4
// toggles the channel.
void info_channel_press(PageContext& context, int channel, int part, bool shift, int x, int y) {
    if (channel < 0 || channel > 63) return;
    ui::State& view = context.view;
    PageMemory& memory = context.memory;
    ChannelVolumeGroup& group = memory.volume_group;
    refresh_info_first_channels(context);
    const auto extend = [&] {
        // With no anchor yet, the range starts at the channel cursor, which is why the cursor is
        // moved only at the end of the press.
        if (group.anchor == -1) group.anchor = int32_t(view.info_channel);
        group.select(channel, true);
    };
    const auto alone = [&] {
        // Pressing a channel that is already selected keeps the whole group, so a drag can move
        // all of it.
        if (!group.selected[std::size_t(channel)]) group.select(channel, false);
    };
    if (part == 1) {
        context.editor.toggle_channel(unsigned(channel));
    } else if (part == 2) {
        context.editor.solo_channel(unsigned(channel));
    } else if (shift) {
        extend();
    } else {
        alone();
        if (part == 4) context.editor.toggle_channel(unsigned(channel));
        if (part == 3) {
            for (const ui::Canvas::InfoPanel& panel : context.canvas.info_panels) {
                if (y > panel.top + 15 && y < panel.bottom) {
                    // The bar is 64 pixels wide, so one pixel of drag is one volume step.
                    memory.info_volume_left = panel.split - 96;
                    memory.info_volume_right = panel.split - 32;
                    break;
                }
            }
            memory.info_volume_drag = channel;
            pages::call(context.host.capture_mouse);
            group.drag_start_x = x;
            // Each selected channel narrows the common shift so that none leaves 0..64 and their
            // differences survive. Volumes 10 and 50 allow a shift from -10 to 14.
            group.min_delta = -64;
            group.max_delta = 64;
            for (int k = 0; k < 64; ++k) {
                if (!group.selected[std::size_t(k)]) continue;
                const int base = context.editor.song->header[128 + std::size_t(k)];
                group.base_volume[std::size_t(k)] = uint32_t(base);
                group.min_delta = std::max(group.min_delta, -base);
                group.max_delta = std::min(group.max_delta, 64 - base);
            }
        }
    }
    view.info_channel = uint32_t(channel);
    sync_and_title(context);
}

void info_channel_double_click(PageContext& context, int channel) {
    if (channel < 0 || channel > 63) return;
    refresh_info_first_channels(context);
    context.view.info_channel = uint32_t(channel);
    context.view.info_visual_mode = 2;
}

bool info_volume_drag(PageContext& context, int x) {
    PageMemory& memory = context.memory;
    if (memory.info_volume_drag < 0) return false;
    ChannelVolumeGroup& group = memory.volume_group;
    const int span = std::max(memory.info_volume_right - memory.info_volume_left, 1);
    // Measured from the press, not from the last move. With the limits -10..14, a move of 20
    // pixels right is cut to 14 and takes 10 and 50 to 24 and 64. The span is at least 1, so the
    // division is defined.
    const int d = std::clamp(((x - group.drag_start_x) * 64) / span, group.min_delta, group.max_delta);
    for (unsigned k = 0; k < 64; ++k) {
        if (!group.selected[k]) continue;
        OrdersEditor::set(context.editor, k, true, unsigned(int(group.base_volume[k]) + d));
    }
    sync_and_title(context);
    return true;
}

// The wheel over a volume bar changes that channel alone, not the selected group. Elsewhere Ctrl
// changes the type of the window under the pointer and Shift moves the channel cursor; without
// either, the event is not handled.
bool info_wheel(PageContext& context, int channel, int part, int window, int delta, bool ctrl, bool shift) {
    PageMemory& memory = context.memory;
    ui::State& view = context.view;
    if (channel >= 0 && channel < 64 && part == 3) {
        refresh_info_first_channels(context);
        const int total = delta + memory.volume_wheel_rest;
        const int n = total / 120;
        // The part short of a full 120 waits for the next event, so three turns of 40 make one
        // step.
        memory.volume_wheel_rest = total % 120;
        const int volume = std::clamp(int(context.editor.song->header[128 + std::size_t(channel)]) + n, 0, 64);
        OrdersEditor::set(context.editor, unsigned(channel), true, unsigned(volume));
        view.info_channel = uint32_t(channel);
        context.status = "Channel volume: " + std::to_string(volume) + " / 64";
        return true;
    }
    if ((ctrl || shift) && window >= 0 && uint32_t(window) < view.info_window_count) {
        const int total = delta + memory.window_wheel_rest;
        const int n = total / 120;
        memory.window_wheel_rest = total % 120;
        // A partial turn is consumed but does not move the focus to this window.
        if (n != 0) {
            view.info_window = uint32_t(window);
            if (ctrl) {
                InfoWindow& target = view.info_windows[std::size_t(window)];
                // Turning forward lowers the type. The wheel stops at 1 and 7, whereas the page
                // keys cycle.
                target.type = uint32_t(std::clamp(int(target.type) - n, 1, 7));
            } else {
                view.info_channel = uint32_t(std::clamp(int(view.info_channel) - n, 0, 63));
            }
        }
        return true;
    }
    return false;
}

// Maps the slider position to 0..128 over a 42 dB range. The middle lies 21 dB below full and
// gives 128 * 10^-1.05, rounded to 11. Any position right of the start gives at least 1, so only
// the left end is silent. The track is at least 1 pixel long, which avoids a division by zero.
unsigned master_value(int left, int right, int x) {
    const double t = double(x - left - 3) / double(std::max(right - left - 57, 1));
    if (t <= 0) return 0;
    if (t > 1) return 128;
    const double value = std::round(128.0 * std::pow(10.0, (t - 1.0) * 42.0 / 20.0));
    return unsigned(std::clamp(value, 1.0, 128.0));
}

bool master_mouse(PageContext& context, int x, int y, bool dragging) {
    const ui::Canvas::HeaderBand& band = context.canvas.header_band;
    if (!context.view.modern || band.right <= band.left) return false;
    // Only the press has to be inside the band; a running drag may leave it, and the mapping then
    // holds the value at 0 or 128.
    if (!dragging && (x < band.left || x >= band.right || y < band.top || y >= band.bottom)) return false;
    VariablesEditor::set(context.editor, *find_variable_control(18), master_value(band.left, band.right, x));
    context.memory.master_drag = true;
    pages::call(context.host.capture_mouse);
    sync_and_title(context);
    return true;
}

bool master_wheel(PageContext& context, int x, int y, int delta, bool ctrl) {
    const ui::Canvas::HeaderBand& band = context.canvas.header_band;
    if (!context.view.modern || band.right <= band.left) return false;
    if (x < band.left || x >= band.right || y < band.top || y >= band.bottom) return false;
    // Starts from the value held in the header band. A notch moves 4, or 1 with Ctrl for fine
    // setting, and the result stops at the ends: 126 plus one notch gives 128.
    const int value = std::clamp(int(band.value) + (delta / 120) * (ctrl ? 1 : 4), 0, 128);
    VariablesEditor::set(context.editor, *find_variable_control(18), unsigned(value));
    sync_and_title(context);
    return true;
}

}  // namespace vl
