#pragma once
// The Driver Screen command and its modal dialog over the window system.
#include <windows.h>

#include <filesystem>
#include <functional>

#include "app/window/audio_settings.hpp"
#include "devices/windows_audio.hpp"
#include "ui/canvas/canvas.hpp"

namespace vl {

// What the Driver Screen command works on: the shell's globals.
struct DriverScreenContext {
    DesktopSettings& settings;
    std::filesystem::path settings_path;
    WindowsAudio& output;
    const ui::Canvas& canvas;
    int scale;  // max(viewport height / canvas height, 1)
    std::string& status;
    bool& active_audio_settings;
    std::function<void()> stop_audio;  // stop_audio(false)
};

// The Driver Screen command: runs the dialog with the playback stopped and,
// when a choice is applied, stores it, hands the options to the output and
// writes VLDESKTOP.CFG.
void run_driver_screen(HWND window, DriverScreenContext& context);

// Runs the modal "Driver Screen" over `parent`; changes nothing but the
// ASIO driver's own panel. A dialog that cannot run gives a choice that is
// not applied.
AudioSettingsChoice show_audio_settings_dialog(HWND parent, const std::string& backend, const std::string& device,
                                               unsigned frames, const uint8_t (&palette)[48], int scale,
                                               const std::string& status, bool boundary_declick,
                                               bool peak_protection, bool hi_res, unsigned interpolation);

}  // namespace vl
