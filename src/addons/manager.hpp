#pragma once
// The add-on manager: installs packages under one add-on root and keeps the
// registry of what is installed there.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "addons/package.hpp"

namespace vl::addons {

// One record of "settings/registry.json".
struct InstalledAddon {
    std::string id;
    std::string version;
    std::string display_name;
    std::string entrypoint;
    bool enabled = false;
    bool local_dev = false;  // installed without a verified publisher signature
    std::filesystem::path path;  // root / "packages" / id / version
};

struct InstallResult {
    bool ok = false;
    bool updated = false;  // another version of the same id was replaced
    std::string error;
    std::string id;
    std::string version;
};

class Manager {
public:
    Manager(std::filesystem::path root, std::uint32_t host_api, std::string platform, std::string arch);

    std::filesystem::path registry_path() const;

    // Installs one whole package file held in memory.
    InstallResult install(const std::vector<std::uint8_t>& bytes);
    // Writes the package's files and a normalised "manifest.json" into
    // `destination`, and copies licence and notice files under
    // root / "licenses". Throws std::runtime_error on failure.
    void extract(const Package& package, const std::filesystem::path& destination) const;

    // The records that pass the checks, in file order; empty when the file
    // is missing or cannot be read. Never fails. The changes below rewrite
    // the file with the elements this list leaves out kept at their places.
    std::vector<InstalledAddon> load_registry() const;
    // load_registry() with empty display names taken from each package's manifest.json.
    std::vector<InstalledAddon> installed() const;
    bool set_enabled(const std::string& id, bool enabled, std::string& error);
    // Removes every folder and every record of `id`.
    bool uninstall(const std::string& id, std::string& error);

    std::filesystem::path root;
    std::uint32_t host_api = 0;
    std::string platform;
    std::string arch;
};

// Removes `path` and everything below it without following links: a link is
// removed itself, never what it points to. True also when nothing is there;
// otherwise false with the system's text in `error`.
bool remove_all_safe(const std::filesystem::path& path, std::string& error);

// The file-system operations that differ between Windows and elsewhere, as
// replaceable functions so that tests can make them fail.
struct FileSeams {
    // True when `path` itself is a symbolic link or junction (not followed).
    bool (*is_link)(const std::filesystem::path& path);
    // Puts `from` in place of `to` in one step, replacing it; on failure
    // false with the system's error number in `code`.
    bool (*replace_file)(const std::filesystem::path& from, const std::filesystem::path& to, unsigned long& code);
};
// The seams in force (the platform's own unless a test changed them).
FileSeams& file_seams();
// The platform's own operations.
FileSeams platform_file_seams();

}  // namespace vl::addons
