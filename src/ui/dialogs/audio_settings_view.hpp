#pragma once
// The audio settings dialog ("Driver Screen"): backend, device, buffer size,
// interpolation and the two output flags, drawn in the text-screen style.
// The view draws and lists its buttons; AudioSettingsDialog holds every
// decision of the dialog (keys, clicks, wheel, device listing) so that the
// window-system procedure only forwards messages to it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/canvas/canvas.hpp"

namespace vl::ui {

struct AudioSettingsView {
    using Group = uint32_t;
    static constexpr Group group_backend = 0, group_devices = 1, group_buffer = 2, group_interpolation = 3,
                           group_declick = 4, group_protection = 5, group_refresh = 6, group_asio_panel = 7,
                           group_apply = 8, group_cancel = 9;

    struct Button {
        int32_t x = 0, y = 0;  // top-left cell; a button is three rows high
        int32_t width = 0;
        Group group = 0;
        int32_t index = 0;  // value within the group
        std::string label;
    };

    static constexpr std::array<uint32_t, 8> periods{0, 64, 128, 256, 512, 1024, 2048, 4096};

    uint32_t backend = 0;  // 0 WASAPI, 1 waveOut, 2 ASIO
    int32_t device_index = 0;
    int32_t device_top = 0;
    Group focus = group_backend;
    uint32_t frames = 0;  // 0: the device's default
    uint32_t interpolation = 1;
    bool boundary_declick = true;
    bool peak_protection = true;
    std::vector<std::string> device_names;
    std::string status;   // the last playback stream, given by the caller
    std::string message;  // errors and the ASIO panel's result

    std::vector<Button> buttons() const;
    void draw(Canvas& canvas) const;
    // Whether the buttons of a group can be used now.
    bool available(Group group) const;
};

// The status text as the dialog shows it: lines of at most `width` bytes,
// broken before the last blank that fits, never inside a UTF-8 character.
std::vector<std::string> wrap_status(const std::string& text, size_t width = 68);

struct AudioDeviceEntry {
    std::string id;
    std::string name;
};

// What the dialog asks of the devices: the device list of a backend (0..2;
// may throw) and the ASIO driver's control panel (false when it could not open).
struct AudioSettingsServices {
    std::function<std::vector<AudioDeviceEntry>(uint32_t backend)> enumerate;
    std::function<bool(const std::string& device_id)> asio_panel;
};

class AudioSettingsDialog {
public:
    // Key codes of the window system the dialog reacts to.
    static constexpr unsigned key_tab = 9, key_enter = 13, key_escape = 27, key_space = 32, key_left = 37,
                              key_up = 38, key_right = 39, key_down = 40;
    // How the dialog ends: still running, applied (1) or cancelled (2).
    static constexpr int running = 0, ended_apply = 1, ended_cancel = 2;

    explicit AudioSettingsDialog(AudioSettingsServices services) : services_(std::move(services)) {}

    AudioSettingsView view;
    std::vector<std::string> device_ids;  // parallel to view.device_names
    std::string device;                   // the chosen device id
    bool applied = false;
    int result = running;
    int32_t wheel_rest = 0;

    void refresh();
    // Returns whether the dialog must be repainted.
    bool activate(AudioSettingsView::Group group, int index);
    bool step(int delta);
    // Each entry point returns whether to repaint; a failure lands in view.message.
    bool key(unsigned code, bool shift);
    bool click(int column, int row);
    bool wheel(int column, int row, int delta);
    void cancel() { result = ended_cancel; }

private:
    template <class F>
    bool guarded(F&& f);
    void reveal();

    AudioSettingsServices services_;
};

// The backend's name in the desktop settings, and back (unknown names are WASAPI).
const char* audio_backend_name(uint32_t backend);
uint32_t audio_backend_index(const std::string& name);

}  // namespace vl::ui
