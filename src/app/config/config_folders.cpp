/*
 * Decides where the configuration lives and which folder each browser opens. Marker files beside
 * the program select the mode, and that choice fixes the configuration, desktop and catalog
 * folders. find_song_folder has to run before the functions that write or repair the preferences
 * or fall back to the default song folder, since they read what it stores. A browser's folder
 * comes from the remembered one first; the song browser then tries the preferences and its
 * default, the other two the sample folders.
 */
#include "app/config/config_folders.hpp"

#include <system_error>

#include "app/config/config_desktop.hpp"
#include "app/config/config_preferences.hpp"
#include "app/config/config_text.hpp"
#include "browsers/module_browser.hpp"
#include "core/error.hpp"
#include "online/online_catalog_paths.hpp"

namespace fs = std::filesystem;

namespace vl {
namespace {

// The link itself is examined, not its target, so a dangling link or a directory of that name
// counts as a marker too.
bool anything_named(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A DOS label that can stand in a directory field: 1..64 characters, each
// with a code page 437 form.
bool storable_label(const std::string& label) {
    return !label.empty() && label.size() <= 64 && label.find('?') == std::string::npos;
}

// The folder the sample and instrument browsers open while they remember
// none: "samples\starter", else "samples" beside the program, else the
// program's own folder.
fs::path default_sample_directory(const ConfigurationFolders& folders) {
    for (const fs::path& candidate :
         {folders.executable_directory / "samples" / "starter", folders.executable_directory / "samples"}) {
        if (fs::path found = existing_directory(candidate); !found.empty()) return found;
    }
    return folders.executable_directory;
}

}  // namespace

fs::path installed_sources_file(std::string& error) {
    return online_catalog::resolve_catalog_paths("Ferrow", error).sources_file;
}

// Modes are 1 for portable, 2 for installed and 0 for neither. With both markers present, a
// failure to resolve the profile is thrown before the conflict is.
Distribution choose_configuration(const fs::path& executable_directory, const SourcesFileResolver& resolve,
                                  const std::function<fs::path()>& current_directory) {
    const bool portable = anything_named(executable_directory / "portable.mode");
    const bool installed = anything_named(executable_directory / "installed.mode");
    fs::path profile;
    if (installed) {
        std::string error;
        const fs::path sources = resolve ? resolve(error) : fs::path();
        if (sources.empty()) throw CoreError(error.empty() ? "Cannot resolve installed configuration folder" : error);
        // The profile is two levels above the sources file: P/Online/list.json gives P. A path as
        // short as Online/list.json gives an empty profile, which is refused below.
        profile = sources.parent_path().parent_path();
    }
    const fs::path current = current_directory ? current_directory() : fs::current_path();
    if (portable && installed) throw CoreError("Both portable.mode and installed.mode are present");
    Distribution d;
    if (portable) {
        d.mode = 1;
        d.configuration_directory = executable_directory;
        d.desktop_directory = executable_directory;
    } else if (installed) {
        if (profile.empty()) throw CoreError("Cannot resolve installed configuration folder");
        d.mode = 2;
        d.configuration_directory = profile;
        d.desktop_directory = profile;
        // Only the installed mode creates its folder; a failure here throws as a filesystem error.
        fs::create_directories(profile);
    } else {
        d.mode = 0;
        // Without a marker the two folders can differ: the configuration follows the current
        // directory, the desktop settings stay beside the program.
        d.configuration_directory = current;
        d.desktop_directory = executable_directory;
    }
    return d;
}

online_catalog::CatalogPaths catalog_paths_for_configuration(const Distribution& distribution, std::string& error,
                                                             const CatalogPathsResolver& resolve) {
    std::string reason;
    online_catalog::CatalogPaths paths =
        resolve ? resolve(reason) : online_catalog::resolve_catalog_paths("Ferrow", reason);
    // Portable paths replace whatever was resolved, so a resolver failure goes unreported in this
    // mode. That is why the reason is held locally and copied to error only when no sources file
    // results.
    if (distribution.mode == 1) {
        const fs::path& config = distribution.configuration_directory;
        paths = {config / "Online" / "online-catalogs.json", config / "Online" / "cache", config / "Downloads"};
    }
    if (paths.sources_file.empty()) {
        error = reason.empty() ? "cannot resolve the Windows profile folder" : reason;
        return {};
    }
    return paths;
}

// Looks for "songs" beside the program, then beside its parent folder. With the program in
// C:\Vl\bin and songs in C:\Vl\songs, the setting becomes "..\songs". If neither exists, the
// setting stays empty and the directory is the program's own.
void find_song_folder(ConfigurationFolders& folders) {
    fs::path browser = folders.executable_directory;
    folders.default_song_setting.clear();
    if (fs::path here = existing_directory(folders.executable_directory / "songs"); !here.empty()) {
        browser = here;
        folders.default_song_setting = "songs";
    } else if (fs::path above = existing_directory(folders.executable_directory.parent_path() / "songs");
               !above.empty()) {
        browser = above;
        folders.default_song_setting = "..\\songs";
    }
    folders.default_song_directory = browser;
}

fs::path preference_directory(const ConfigurationFolders& folders, const Preferences& preferences, unsigned index) {
    const std::string dos = preferences.directory(index);
    const fs::path stored = path_from_text(unicode_from_cp437(dos));
    // A path counts as absolute only with both a drive and a root, so "C:songs" and "\songs" go on
    // to the join at the end.
    if (stored.has_root_name() && stored.has_root_directory()) return stored;
    // These are the two texts find_song_folder can produce. They are relative to the program,
    // whereas other relative texts start from the preferences file's folder.
    if (index == 0 && dos == "..\\songs") return (folders.executable_directory / ".." / "songs").lexically_normal();
    if (index == 0 && dos == "songs") return (folders.executable_directory / "songs").lexically_normal();
    return folders.preferences_path().parent_path() / stored;
}

fs::path remembered_directory(const ConfigurationFolders& folders, const Preferences& preferences,
                              const DesktopSettings& settings, unsigned index) {
    // An index above 2 throws here.
    const std::string& remembered = settings.remembered_folders.at(index);
    if (!remembered.empty()) {
        fs::path p = path_from_utf8(remembered);
        // Undoes the shortening done by remember_directory, which stores folders under the program
        // relative to it.
        if (!(p.has_root_name() && p.has_root_directory())) p = folders.executable_directory / p;
        if (fs::path found = existing_directory(p.lexically_normal()); !found.empty()) return found;
    }
    if (index == 1 || index == 2) return default_sample_directory(folders);
    if (fs::path found = existing_directory(preference_directory(folders, preferences, 0)); !found.empty()) {
        return found;
    }
    return folders.default_song_directory;
}

RememberResult remember_directory(const ConfigurationFolders& folders, DesktopSettings& settings, unsigned index,
                                  const fs::path& folder) {
    const fs::path normal = folder.lexically_normal();
    const fs::path relative = normal.lexically_relative(folders.executable_directory.lexically_normal());
    // With the program in C:\Vl, C:\Vl\songs\new is stored as a relative path, so it still
    // resolves after the whole tree is moved. A folder elsewhere gives a result that is empty or
    // starts with "..", and is stored as it was passed.
    const bool below = !relative.empty() && relative.native().rfind(fs::path::string_type(2, '.'), 0) != 0;
    const std::string text = path_utf8(below ? relative : folder);
    RememberResult result;
    std::string& stored = settings.remembered_folders.at(index);
    // An unchanged folder causes no write to disk.
    if (stored == text) return result;
    stored = text;
    result.changed = true;
    // The new folder stays in settings even if saving fails; status then carries the reason.
    result.status = save_desktop_settings(folders.desktop_settings_path(), settings);
    return result;
}

// Field 0 takes the short setting when there is one, else the folder's label if it fits. The label
// is returned even when it was not stored, in the form repair_song_directory accepts.
std::string default_preference_directories(const ConfigurationFolders& folders, Preferences& preferences) {
    const std::string label = dos_label(folders.default_song_directory);
    if (!folders.default_song_setting.empty()) preferences.directory(0, folders.default_song_setting);
    if (storable_label(label) && folders.default_song_setting.empty()) preferences.directory(0, label);
    // The sample and instrument fields name the folder their browsers open,
    // not the song folder.
    const std::string samples = dos_label(default_sample_directory(folders));
    if (storable_label(samples)) {
        preferences.directory(1, samples);
        preferences.directory(2, samples);
    }
    return label;
}

void repair_song_directory(const ConfigurationFolders& folders, Preferences& preferences, const fs::path& browser_path,
                           const std::string& label) {
    // The field is rewritten only while the browser stands in the default song folder and the
    // stored preference no longer leads to an existing directory, so a working choice is left
    // alone.
    if (browser_path != folders.default_song_directory) return;
    if (!existing_directory(preference_directory(folders, preferences, 0)).empty()) return;
    if (!folders.default_song_setting.empty()) {
        preferences.directory(0, folders.default_song_setting);
    } else if (storable_label(label)) {
        preferences.directory(0, label);
    }
}

}  // namespace vl
