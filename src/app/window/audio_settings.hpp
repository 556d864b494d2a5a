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
