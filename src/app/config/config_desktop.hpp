#pragma once
// VLDESKTOP.CFG: the settings of the windowed program (layout, zoom, the
// remembered browser folders, audio device and options, display options).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

struct DesktopSettings {
    bool adaptive_layout = true;
    int32_t interface_zoom = 0;        // 0 fit the window, 1..4 fixed
    bool output_protection = true;
    bool boundary_declick = true;
    int32_t interpolation = 1;         // 0..3
    std::array<std::string, 3> remembered_folders;  // UTF-8: songs, samples, instruments
    std::string audio_backend = "wasapi";
    std::string audio_device;
    uint32_t buffer_frames = 0;        // 0 the backend's default, else at most 65,536
    bool automation_enabled = false;
    bool hold_channel_overload = true;
    bool crt_enabled = false;
    int32_t crt_preset = 0;
    bool modern_ui = false;

    // Never fails: the defaults overwritten by whatever the text supplies validly.
    static DesktopSettings decode(std::string_view text);
    // The version-8 text.
    std::string encode() const;

    bool operator==(const DesktopSettings&) const = default;
};

// Files larger than this are not read: the settings stay at their defaults.
inline constexpr uintmax_t desktop_settings_size_limit = 1u << 20;

// The settings stored at `path`: the defaults when the file cannot be opened
// or is larger than the limit.
DesktopSettings load_desktop_settings(const std::filesystem::path& path);

// Writes the settings through the atomic writer. Nothing happens for an
// empty path. Returns the status-line text of a failure ("Desktop settings: "
// and the reason), or nothing when the file was written or not needed.
std::optional<std::string> save_desktop_settings(const std::filesystem::path& path, const DesktopSettings& settings);

}  // namespace vl
