#pragma once
// A program folder with its songs and samples folders beside the program, and
// the folder memory the shell keeps for it (VLDESKTOP.CFG and the
// preferences' folders, as at start-up). The whole tree goes at the end.
#include <filesystem>
#include <string>

#include "app/config/config_desktop.hpp"
#include "app/config/config_folders.hpp"
#include "app/config/config_preferences.hpp"
#include "app/shell/shell_documents.hpp"
#include "support/test_support.hpp"

namespace programrig {

struct ProgramFolders {
    std::filesystem::path root, program;
    vl::ConfigurationFolders folders;
    vl::Preferences preferences;
    vl::DesktopSettings settings;
    std::filesystem::path shell_songs, shell_samples, shell_instruments;

    explicit ProgramFolders(const std::string& name) {
        // A short root keeps the folder labels within the 64 characters a
        // directory field of the preferences takes.
#ifdef _WIN32
        root = std::filesystem::path("C:\\vlt") / name;
        vl::test::remove_tree(root);
#else
        root = vl::test::temp_dir(name);
#endif
        program = root / "prog";
        std::filesystem::create_directories(program / "songs");
        std::filesystem::create_directories(program / "samples");
        folders.executable_directory = program;
        folders.distribution = {1, program, program};
        vl::find_song_folder(folders);
        vl::default_preference_directories(folders, preferences);  // as at start-up
    }
    ~ProgramFolders() { vl::test::remove_tree(root); }
    ProgramFolders(const ProgramFolders&) = delete;
    ProgramFolders& operator=(const ProgramFolders&) = delete;

    // The shell's memory of these folders; a settings file that cannot be written is reported in `status`.
    vl::BrowserFolderMemory memory(std::string& status) {
        return {folders, &preferences, &settings, &status, {&shell_songs, &shell_samples, &shell_instruments}};
    }
};

}  // namespace programrig
