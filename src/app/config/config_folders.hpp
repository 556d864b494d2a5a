#pragma once
// Where the configuration lives (portable, installed or the current folder)
// and the folder functions of the browsers and the song variables page.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "online/online_catalog_paths.hpp"

namespace vl {

struct DesktopSettings;
class Preferences;

// The configuration choice: mode 0 neither marker file, 1 portable, 2
// installed; the folder of VL.CFG and the other files, and the folder of
// VLDESKTOP.CFG.
struct Distribution {
    uint32_t mode = 0;
    std::filesystem::path configuration_directory;
    std::filesystem::path desktop_directory;
};

// Gives the catalog's sources file of the installed layout, or an empty path
// with `error` set. The installed configuration folder lies two levels above it.
using SourcesFileResolver = std::function<std::filesystem::path(std::string& error)>;

// The resolver of the running program: the catalog folders of edition "Ferrow".
std::filesystem::path installed_sources_file(std::string& error);

// Chooses the configuration from the marker files "portable.mode" and
// "installed.mode" beside the program (anything of that name counts) and
// creates the installed folder. Throws with the failure's text: the
// resolver's error, "Both portable.mode and installed.mode are present",
// "Cannot resolve installed configuration folder", or what the file system
// reports about the current folder or the folder it cannot create. Without
// `current_directory` the process's current folder is read.
Distribution choose_configuration(const std::filesystem::path& executable_directory,
                                  const SourcesFileResolver& resolve = installed_sources_file,
                                  const std::function<std::filesystem::path()>& current_directory = {});

// Finds the catalog's places of the installed layout, or empty places with
// the reason.
using CatalogPathsResolver = std::function<online_catalog::CatalogPaths(std::string& error)>;

// The online catalog's places for this configuration: beside the
// configuration in portable mode ("Online\online-catalogs.json",
// "Online\cache", "Downloads"), the installed layout otherwise. Empty places
// come with `error` set to the reason ("cannot resolve the Windows profile
// folder" when the resolver gives none).
online_catalog::CatalogPaths catalog_paths_for_configuration(const Distribution& distribution, std::string& error,
                                                             const CatalogPathsResolver& resolve = {});

// The folders the shell keeps from start-up on.
struct ConfigurationFolders {
    std::filesystem::path executable_directory;
    Distribution distribution;
    std::filesystem::path default_song_directory;
    std::string default_song_setting;  // "songs", "..\songs" or empty

    std::filesystem::path preferences_path() const { return distribution.configuration_directory / "VL.CFG"; }
    std::filesystem::path hotkeys_path() const { return distribution.configuration_directory / "HOTKEYS.CFG"; }
    std::filesystem::path keyboard_path() const { return distribution.configuration_directory / "KEYBOARD.CFG"; }
    std::filesystem::path midi_configuration_path() const { return distribution.configuration_directory / "VLMIDI.CFG"; }
    std::filesystem::path windows_midi_settings_path() const {
        return distribution.configuration_directory / "VLWIN.CFG";
    }
    std::filesystem::path desktop_settings_path() const { return distribution.desktop_directory / "VLDESKTOP.CFG"; }
};

// The song folder found beside the program: "songs" in its folder, else
// "songs" in the folder above, else the program folder itself. Fills
// default_song_directory and default_song_setting.
void find_song_folder(ConfigurationFolders& folders);

// The folder named by directory field `index` of the preferences.
std::filesystem::path preference_directory(const ConfigurationFolders& folders, const Preferences& preferences,
                                           unsigned index);

// The folder a browser opens: the remembered folder when it still exists,
// else the fallbacks of its kind.
std::filesystem::path remembered_directory(const ConfigurationFolders& folders, const Preferences& preferences,
                                           const DesktopSettings& settings, unsigned index);

// What remember_directory did: whether the settings changed (and were
// written), and the status text of a failed write.
struct RememberResult {
    bool changed = false;
    std::optional<std::string> status;
};

// Stores the folder a browser has just listed, relative to the program
// folder when it lies below it; writes VLDESKTOP.CFG only when the stored
// text changed.
RememberResult remember_directory(const ConfigurationFolders& folders, DesktopSettings& settings, unsigned index,
                                  const std::filesystem::path& folder);

// Before VL.CFG is read: the songs field points at the song folder, the
// sample and instrument fields at the folder their browsers open while they
// remember none. Returns the song folder's DOS label, which the repair below
// uses again.
std::string default_preference_directories(const ConfigurationFolders& folders, Preferences& preferences);

// After a valid VL.CFG: when no remembered song folder was usable
// (`browser_path` is the default song folder) and the stored songs directory
// does not exist, the songs directory is set back to the song folder.
void repair_song_directory(const ConfigurationFolders& folders, Preferences& preferences,
                           const std::filesystem::path& browser_path, const std::string& label);

}  // namespace vl
