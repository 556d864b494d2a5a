/*
 * Draws the audio driver screen and turns keys, clicks and wheel turns into changes of its
 * settings. Input runs through guarded into step, which works out a neighbouring choice, or
 * straight into activate, which makes the change; their result tells whether to repaint. The
 * button list serves both drawing and hit testing, so the two cannot drift apart. The dialog's
 * device_ids and the view's device_names run in parallel, and device_index picks from both.
 * Closing is signalled through result, with the chosen id left in device.
 */
#include "ui/dialogs/audio_settings_view.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vl::ui {

namespace {

bool empty_list(const AudioSettingsView& v) { return v.device_names.empty(); }

// Gives -1 for a size that is not in the table, which step handles as a case of its own.
int period_position(uint32_t frames) {
    for (size_t i = 0; i < AudioSettingsView::periods.size(); ++i)
        if (AudioSettingsView::periods[i] == frames) return int(i);
    return -1;
}

}  // namespace

const char* audio_backend_name(uint32_t backend) {
    // Unknown numbers fall back to "wasapi", just as unknown names fall back to 0 in
    // audio_backend_index, so the two agree for 0 to 2.
    return backend == 1 ? "waveout" : backend == 2 ? "asio" : "wasapi";
}

uint32_t audio_backend_index(const std::string& name) {
    return name == "waveout" ? 1 : name == "asio" ? 2 : 0;
}

// Tab skips the groups refused here, and draw greys out their buttons. activate makes matching
// checks of its own, because a click does not pass through Tab.
bool AudioSettingsView::available(Group group) const {
    switch (group) {
    case group_buffer:
        return backend != 1;
    case group_devices:
    case group_apply:
        return !empty_list(*this);
    case group_asio_panel:
        return backend == 2 && !empty_list(*this);
    default:
        return true;
    }
}

std::vector<AudioSettingsView::Button> AudioSettingsView::buttons() const {
    std::vector<Button> out{
        {4, 5, 22, group_backend, 0, "WASAPI shared"},
        {29, 5, 22, group_backend, 1, "waveOut"},
        {54, 5, 22, group_backend, 2, "ASIO"},
        {58, 8, 18, group_refresh, 0, "Refresh devices"},
        {40, 31, 16, group_declick, 0, boundary_declick ? "On" : "Off"},
        {60, 31, 16, group_protection, 0, peak_protection ? "On" : "Off"},
        {4, 45, 22, group_asio_panel, 0, "ASIO Panel..."},
        {40, 45, 16, group_apply, 0, "Apply"},
        {60, 45, 16, group_cancel, 0, "Cancel"},
    };
    // Eight sizes in two rows of four: i = 5 lands at column 22, row 23. The index doubles as the
    // position in periods, so the table and this loop must keep the same length.
    for (int i = 0; i < 8; ++i)
        out.push_back({4 + 18 * (i % 4), 20 + 3 * (i / 4), 17, group_buffer, i,
                       i == 0 ? std::string("Auto") : std::to_string(periods[size_t(i)])});
    static const char* const modes[] = {"Nearest", "Linear", "Cubic", "Sinc8"};
    for (int i = 0; i < 4; ++i) out.push_back({4 + 9 * i, 31, 9, group_interpolation, i, modes[i]});
    return out;
}

// Breaks text at spaces into lines of at most width bytes. The width must be at least 1, so that
// each round takes something off the rest.
std::vector<std::string> wrap_status(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string rest = text;
    while (!rest.empty()) {
        if (rest.size() <= width) {
            lines.push_back(rest);
            break;
        }
        size_t cut = 0;
        // Starting at width itself lets a word end exactly at the edge: "buffer 256 frames" at
        // width 10 finds the space at index 10 and yields "buffer 256". A space at index 0 is no
        // use, as it would give an empty line.
        for (size_t i = std::min(width, rest.size() - 1); i >= 1; --i)
            if (rest[i] == ' ') {
                cut = i;
                break;
            }
        if (cut == 0) {
            // A word longer than the line is cut by force. Bytes of the form 10xxxxxx continue a
            // UTF-8 character, so the cut backs up to a character start and does not split one.
            cut = width;
            while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
            if (cut == 0) cut = width;  // no character start at all: cut where the line ends
        }
        lines.push_back(rest.substr(0, cut));
        // Dropping the spaces at the break keeps them from indenting the next line; if nothing but
        // spaces is left, the loop ends.
        const size_t next = rest.find_first_not_of(' ', cut);
        rest = next == std::string::npos ? std::string() : rest.substr(next);
    }
    return lines;
}

void AudioSettingsView::draw(Canvas& canvas) const {
    // All positions below are absolute cells, and click compares against the same ones, so any
    // origin left from other drawing is cleared.
    canvas.origin_col = 0;
    canvas.origin_row = 0;
    canvas.box(0, 0, 79, 49, 1);
    canvas.box(2, 1, 77, 3, 0);
    canvas.text(24, 2, "Driver Screen", 35);
    canvas.text(40, 2, "[Exclusive]", 33);
    canvas.text(4, 4, "Output backend", 32);
    const int count = int(device_names.size());
    canvas.text(4, 9,
                "Device  " + (count == 0 ? std::string("None")
                                         : std::to_string(device_index + 1) + " / " + std::to_string(count)),
                32);
    canvas.box(4, 11, 75, 17, 27);
    if (count == 0) {
        canvas.text(6, 13, "No devices found. Connect a device, then Refresh.", 1);
    } else {
        // Five rows are visible, from device_top on; the marks drawn after the loop show that more
        // entries lie above or below.
        for (int r = 0; r < 5 && device_top + r < count; ++r) {
            const int i = device_top + r;
            const unsigned attr = i == device_index ? (focus == group_devices ? 48 : 3) : 2;
            canvas.host_text(6, 12 + r, device_names[size_t(i)], 68, attr);
        }
        if (device_top > 0) canvas.text(73, 11, "^", 32);
        if (device_top + 5 < count) canvas.text(73, 17, "v", 32);
    }
    canvas.text(4, 19, "Requested buffer (frames)", 32);
    canvas.text(4, 29, "Interpolation", 32);
    canvas.text(40, 29, "Boundary declick", 32);
    canvas.text(60, 29, "Peak protection", 32);
    for (const Button& b : buttons()) {
        bool current = false;
        switch (b.group) {
        case group_backend:
            current = uint32_t(b.index) == backend;
            break;
        case group_buffer:
            current = periods[size_t(b.index)] == frames;
            break;
        case group_interpolation:
            current = uint32_t(b.index) == interpolation;
            break;
        case group_declick:
            current = boundary_declick;
            break;
        case group_protection:
            current = peak_protection;
            break;
        default:
            break;
        }
        canvas.box(b.x, b.y, b.x + b.width - 1, b.y + 2, current ? 9 : 8);
        const bool usable = b.group == group_buffer || b.group == group_asio_panel || b.group == group_apply
                                ? available(b.group)
                                : true;
        // The order sets which state wins: unusable over current, current over focus. A focused
        // button that is also the current choice therefore looks like any other current one.
        const unsigned attr = !usable ? 33 : current ? 48 : focus == b.group ? 35 : 32;
        const int column = b.x + (b.width - int(b.label.size())) / 2;
        canvas.text(column, b.y + 1, b.label, attr);
    }
    if (backend == 1) {
        canvas.text(4, 26, "waveOut: fixed 3 x 512 frames / 34.8 ms queue.", 33);
    } else if (frames != 0) {
        char line[96];
        // 512 frames, for example, show as 11.61 ms.
        std::snprintf(line, sizeof line, "Requested: %u frames / %.2f ms at 44100 Hz", frames,
                      double(frames) * 1000.0 / 44100.0);
        canvas.text(4, 26, line, 32);
    } else {
        canvas.text(4, 26, "Auto: use the device's default buffer.", 32);
    }
    canvas.text(4, 27, "Smaller = less delay. Driver may round up; actual values below.", 33);
    canvas.text(4, 35, "Last playback / actual stream", 32);
    canvas.box(4, 37, 75, 43, 27);
    const std::vector<std::string> lines = wrap_status(status);
    // The box has five inner rows, 38 to 42; further lines are dropped.
    for (size_t i = 0; i < lines.size() && i < 5; ++i) canvas.host_text(6, 38 + int(i), lines[i], 68, 2);
    canvas.text(4, 44, message.substr(0, 72), 32);
    canvas.text(4, 48, "Tab: next field   Arrows / wheel: select   Enter: apply   Esc: back", 33);
}

template <class F>
bool AudioSettingsDialog::guarded(F&& f) {
    try {
        return f();
    } catch (const std::exception& error) {
        view.message = error.what();
        return true;
    }
}

// Scrolls by as little as possible to bring the selected device into the five visible rows. With
// top 0 and index 7 the top becomes 3, showing 3 to 7; the last clamp avoids blank rows at the end
// of a long list.
void AudioSettingsDialog::reveal() {
    const int count = int(view.device_names.size());
    const int t = view.device_top < view.device_index - 4 ? view.device_index - 4
                                                          : std::min(view.device_index, view.device_top);
    view.device_top = std::clamp(t, 0, std::max(count - 5, 0));
}

// Rebuilds both device lists for the current backend and selects the entry whose id equals device,
// or the first one if none does. It also clears the old message.
void AudioSettingsDialog::refresh() {
    device_ids.clear();
    view.device_names.clear();
    view.message.clear();
    view.device_index = 0;
    if (view.backend == 0) {
        // Backend 0 gets an extra first entry with an empty id. It is added before the
        // enumeration, so it remains even if that throws.
        device_ids.emplace_back();
        view.device_names.emplace_back("System default");
    }
    try {
        const std::vector<AudioDeviceEntry> devices =
            services_.enumerate ? services_.enumerate(view.backend) : std::vector<AudioDeviceEntry>{};
        for (const AudioDeviceEntry& entry : devices) {
            // Taken before the push, the size is the index this entry is about to get.
            if (entry.id == device) view.device_index = int32_t(device_ids.size());
            device_ids.push_back(entry.id);
            view.device_names.push_back(entry.name);
        }
    } catch (const std::exception& error) {
        view.message = error.what();
    }
    const int count = int(view.device_names.size());
    view.device_index = count == 0 ? 0 : std::clamp(view.device_index, 0, count - 1);
    reveal();
}

// Carries out a choice and returns true if the view needs repainting. The first switch holds the
// groups that can refuse or that end early, and a refusal there leaves the focus alone; the
// remaining groups take the focus first and are handled in the second switch.
bool AudioSettingsDialog::activate(AudioSettingsView::Group group, int index) {
    const int count = int(view.device_names.size());
    switch (group) {
    case AudioSettingsView::group_buffer:
        if (view.backend == 1) return false;
        view.focus = group;
        view.frames = AudioSettingsView::periods[size_t(std::clamp(index, 0, 7))];
        return true;
    case AudioSettingsView::group_asio_panel:
        if (!view.available(group)) return false;
        view.focus = group;
        // available has already ruled out an empty list, so the index is valid here.
        view.message = services_.asio_panel && services_.asio_panel(device_ids[size_t(view.device_index)])
                           ? "Driver panel closed. Apply settings to reopen the device."
                           : "The ASIO driver could not open its control panel.";
        return true;
    case AudioSettingsView::group_devices:
        if (count == 0) return false;
        view.focus = group;
        view.device_index = std::clamp(index, 0, count - 1);
        reveal();
        return true;
    case AudioSettingsView::group_apply:
        if (count == 0) return false;
        view.focus = group;
        // Only here does the highlighted entry become the chosen device because of Apply; moving
        // through the list changes device_index alone.
        device = device_ids[size_t(view.device_index)];
        applied = true;
        result = ended_apply;
        return false;
    default:
        break;
    }
    view.focus = group;
    switch (group) {
    case AudioSettingsView::group_backend:
        if (uint32_t(index) != view.backend) {
            view.backend = uint32_t(index);
            // The stored id belongs to the backend being left, so it is cleared before refresh
            // looks for a match.
            device.clear();
            refresh();
        }
        break;
    case AudioSettingsView::group_interpolation:
        view.interpolation = uint32_t(std::clamp(index, 0, 3));
        break;
    case AudioSettingsView::group_declick:
        view.boundary_declick = !view.boundary_declick;
        break;
    case AudioSettingsView::group_protection:
        view.peak_protection = !view.peak_protection;
        break;
    case AudioSettingsView::group_cancel:
        result = ended_cancel;
        return false;
    case AudioSettingsView::group_refresh:
        // Remembers the highlighted id so that refresh can find it again, even at another
        // position. If the device has gone, the selection falls back to the first entry.
        if (view.device_index >= 0 && size_t(view.device_index) < device_ids.size())
            device = device_ids[size_t(view.device_index)];
        refresh();
        break;
    default:
        break;
    }
    return true;
}

bool AudioSettingsDialog::step(int delta) {
    const int count = int(view.device_names.size());
    switch (view.focus) {
    case AudioSettingsView::group_backend:
        // Adding 3 before the modulo keeps the sum from going below zero: a step of -1 from
        // backend 0 gives 2 % 3 = 2. Backends and interpolation wrap around in this way, while
        // devices and buffer sizes stop at their ends.
        return activate(0, int((view.backend + uint32_t(delta + 3)) % 3));
    case AudioSettingsView::group_devices:
        return count > 0 && activate(1, std::clamp(view.device_index + delta, 0, count - 1));
    case AudioSettingsView::group_buffer: {
        const int p = period_position(view.frames);
        // From a size outside the table, a step forward goes to index 1 and a step back to index
        // 0, the "Auto" button.
        return activate(2, p >= 0 ? std::clamp(p + delta, 0, 7) : std::max(delta, 0));
    }
    case AudioSettingsView::group_interpolation:
        return activate(3, int((view.interpolation + uint32_t(delta + 4)) % 4));
    case AudioSettingsView::group_declick:
    case AudioSettingsView::group_protection:
        // A toggle flips in either direction, so delta plays no part.
        return activate(view.focus, 0);
    default:
        return false;
    }
}

bool AudioSettingsDialog::key(unsigned code, bool shift) {
    return guarded([&] {
        switch (code) {
        case key_tab: {
            AudioSettingsView::Group g = view.focus;
            for (int i = 0; i < 10; ++i) {
                // Adding 9 modulo 10 is one step back without a negative number. The search ends
                // early because some groups, such as the backend, are always available.
                g = shift ? (g + 9) % 10 : (g + 1) % 10;
                if (view.available(g)) break;
            }
            view.focus = g;
            return true;
        }
        case key_enter:
        case key_space:
            // Groups above 3 are single buttons, so Enter and Space both press them. In the choice
            // groups 0 to 3 Enter applies the settings, and Space does something only for
            // interpolation, where it moves to the next mode.
            if (view.focus > 3) return activate(view.focus, 0);
            if (view.focus == 3 && code == key_space) return step(+1);
            if (code == key_enter) return activate(AudioSettingsView::group_apply, 0);
            return false;
        case key_escape:
            result = ended_cancel;
            return false;
        case key_left:
        case key_up:
            return step(-1);
        case key_right:
        case key_down:
            return step(+1);
        default:
            return false;
        }
    });
}

bool AudioSettingsDialog::click(int column, int row) {
    return guarded([&] {
        for (const AudioSettingsView::Button& b : view.buttons())
            if (b.x <= column && column < b.x + b.width && b.y <= row && row <= b.y + 2)
                return activate(b.group, b.index);
        if (column >= 5 && column <= 74 && row >= 12 && row <= 16) {
            // Row 12 is the first visible device, so with device_top 3 a click on row 14 picks
            // entry 5. Rows below the last name are ignored.
            const int i = view.device_top + row - 12;
            if (i < int(view.device_names.size())) return activate(1, i);
        }
        return false;
    });
}

bool AudioSettingsDialog::wheel(int column, int row, int delta) {
    return guarded([&] {
        // The wheel acts on the group under the pointer, so focus moves there first; elsewhere it
        // stays put. Column 60 is tested before column 40 because the second test would also
        // accept it.
        if (row >= 11 && row <= 17)
            view.focus = AudioSettingsView::group_devices;
        else if (row >= 20 && row <= 29)
            view.focus = AudioSettingsView::group_buffer;
        else if (row >= 30 && row <= 33 && column >= 60)
            view.focus = AudioSettingsView::group_protection;
        else if (row >= 30 && row <= 33 && column >= 40)
            view.focus = AudioSettingsView::group_declick;
        else if (row >= 31 && row <= 34 && column <= 39)
            view.focus = AudioSettingsView::group_interpolation;
        // One wheel notch is 120 units. Finer devices send less at a time, so the remainder is
        // kept between calls: three turns of 40 make one step.
        wheel_rest += delta;
        bool repaint = false;
        while (wheel_rest >= 120) {
            // Taken off before the step, so a notch whose step throws is not repeated on the next
            // call.
            wheel_rest -= 120;
            // step stands on the left of || so that it runs even when a repaint is already due.
            repaint = step(-1) || repaint;
        }
        while (wheel_rest <= -120) {
            wheel_rest += 120;
            repaint = step(+1) || repaint;
        }
        return repaint;
    });
}

}  // namespace vl::ui
