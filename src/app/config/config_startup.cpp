/*
 * Collects the start-up settings into one value, file by file. The first five reads each stand in
 * a try block of their own, so a failure becomes a message and the next file is still read.
 * Preferences start from the component defaults, which a valid file then replaces as a whole. The
 * desktop settings come last, and the browser folder is worked out again from them.
 */
#include "app/config/config_startup.hpp"

#include "app/config/hotkeys_profile.hpp"

namespace vl {
namespace {

// Messages pile up in call order, while the status keeps just the latest reason that asked for it:
// two such failures give two messages but one status.
void fail(StartupConfiguration& c, const char* title, const std::string& reason, bool sets_status = true) {
    c.messages.push_back({title, reason, sets_status});
    if (sets_status) c.status = reason;
}

void read_preferences(StartupConfiguration& c, const ConfigurationFolders& folders, const ComponentDefaults& d) {
    Preferences& p = c.preferences;
    // The defaults go in before the read, because a missing file returns early and a failed read
    // leaves them standing.
    std::copy(d.editor.begin(), d.editor.end(), p.editor_settings().begin());
    p.set_word(Preferences::reserved_offset, 0);
    std::copy(d.palette.begin(), d.palette.end(), p.palette().begin());
    std::copy(d.envelopes.begin(), d.envelopes.end(), p.envelopes().begin());
    p.image[210] = 0;
    const std::string label = default_preference_directories(folders, p);
    c.browser_path = folders.default_song_directory;
    try {
        const auto loaded = read_preferences_file(folders.preferences_path());
        if (!loaded) return;
        p = *loaded;
        c.preferences_loaded = true;
        c.info_windows = p.info_windows();
        c.browser_path = remembered_directory(folders, p, c.desktop_settings, 0);
        c.instrument_directory = remembered_directory(folders, p, c.desktop_settings, 2);
        repair_song_directory(folders, p, c.browser_path, label);
    } catch (const std::exception& e) {
        fail(c, "Preferences not loaded", e.what());
    }
}

}  // namespace

StartupConfiguration read_startup_configuration(const ConfigurationFolders& folders, const ComponentDefaults& defaults) {
    StartupConfiguration c;
    try {
        // The test asks whether a profile was read, not which one: a file with profile=original
        // yields a stored false and still gets here.
        if (auto modern = read_hotkey_profile_file(folders.hotkeys_path())) c.modern_hotkeys = *modern;
    } catch (const std::exception& e) {
        fail(c, "Keyboard profile: using Original VL", e.what(), false);
    }
    try {
        if (auto rules = read_keyboard_config_file(folders.keyboard_path())) {
            c.keyboard.loaded = true;
            c.keyboard.rules = std::move(*rules);
        }
    } catch (const std::exception& e) {
        fail(c, "Keyboard configuration not loaded", e.what());
    }
    read_preferences(c, folders, defaults);
    try {
        if (auto m = read_midi_configuration_file(folders.midi_configuration_path())) c.midi_configuration = *m;
        // Also runs for a missing file, so the view then gets the defaults; a throw skips it and
        // leaves the optional empty.
        c.view_midi_configuration = c.midi_configuration;
    } catch (const std::exception& e) {
        fail(c, "MIDI configuration not loaded", e.what());
    }
    try {
        if (auto w = read_windows_midi_settings_file(folders.windows_midi_settings_path())) {
            c.windows_midi_settings = *w;
        }
        c.view_midi_devices = c.windows_midi_settings;
    } catch (const std::exception& e) {
        fail(c, "Windows MIDI settings not loaded", e.what());
    }
    c.desktop_settings = load_desktop_settings(folders.desktop_settings_path());
    // Replaces the folder chosen in read_preferences, which ran while desktop_settings still held
    // its initial values.
    c.browser_path = remembered_directory(folders, c.preferences, c.desktop_settings, 0);
    return c;
}

}  // namespace vl
