#pragma once
// The configuration files read at start-up, in their order, with what each
// failure shows: the decisions of start-up without the window around them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/config/config_desktop.hpp"
#include "app/config/config_folders.hpp"
#include "app/config/config_midi.hpp"
#include "app/config/config_preferences.hpp"
#include "app/config/keyboard_translation.hpp"

namespace vl {

// What the live components hold before VL.CFG is read: the pattern editor's
// variables 1785..2000, the canvas palette and the view's preset envelopes.
struct ComponentDefaults {
    std::array<uint8_t, Preferences::editor_size> editor{};
    std::array<uint8_t, Preferences::palette_size> palette{};
    std::array<uint8_t, Preferences::envelope_size * Preferences::envelope_count> envelopes{};
};

// A message box of start-up: its title and the reason it shows. `warning`
// boxes carry the warning icon; they also set the status line when
// `sets_status` is true.
struct StartupMessage {
    std::string title;
    std::string reason;
    bool sets_status = true;
};

struct StartupConfiguration {
    bool modern_hotkeys = false;
    KeyboardConfig keyboard;

    // The preferences as filled from the components and the song folder,
    // replaced by VL.CFG when it was valid. When `preferences_loaded`, the
    // shell pushes the editor bytes, envelopes and palette into the
    // components, and `info_windows` (when set) into the view.
    Preferences preferences;
    bool preferences_loaded = false;
    std::optional<InfoWindowLayout> info_windows;

    // Taken into the view only when set (a failed file leaves the view's own copy).
    std::optional<MidiConfiguration> view_midi_configuration;
    MidiConfiguration midi_configuration;
    std::optional<WindowsMidiSettings> view_midi_devices;
    WindowsMidiSettings windows_midi_settings;

    DesktopSettings desktop_settings;

    std::filesystem::path browser_path;
    std::filesystem::path instrument_directory;

    std::vector<StartupMessage> messages;  // in the order they are shown
    std::optional<std::string> status;     // the last reason that went to the status line
};

// Reads HOTKEYS.CFG, KEYBOARD.CFG, VL.CFG, VLMIDI.CFG, VLWIN.CFG and
// VLDESKTOP.CFG in that order. A missing file leaves its defaults silently; a
// file that cannot be read or validated gives its message and its defaults.
StartupConfiguration read_startup_configuration(const ConfigurationFolders& folders, const ComponentDefaults& defaults);

}  // namespace vl
