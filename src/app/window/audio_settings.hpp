#pragma once
// The Driver Screen command around the audio settings dialog: what an
// accepted choice changes in the desktop settings and what the status line
// says. The dialog itself is ui::AudioSettingsDialog; the window-system
// unit runs it as a modal dialog.
#include <cstdint>
#include <string>

#include "app/config/config_desktop.hpp"

namespace vl {

// What the dialog returns.
struct AudioSettingsChoice {
    bool applied = false;
    std::string backend;  // "wasapi", "waveout" or "asio"
    std::string device;
    uint32_t frames = 0;
    bool boundary_declick = true;
    bool peak_protection = true;
    uint32_t interpolation = 1;
};

// Stores an accepted choice in the settings; returns whether any of the six
// values differs from what they held.
bool apply_audio_settings(DesktopSettings& settings, const AudioSettingsChoice& choice);

// The status line after an accepted choice.
const char* audio_settings_status(bool changed);

}  // namespace vl

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <functional>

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
#endif
