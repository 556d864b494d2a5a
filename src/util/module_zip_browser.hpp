#pragma once
// A ZIP archive opened as a chooser of its module files: the archive is held
// whole in memory and listed once; the chooser keeps the members the tracker
// can load, lists one archive folder at a time and reads one member at a time.
// Member names are checked before any of them is shown or read, so that a
// crafted name can never point outside the archive's own tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/online_catalog_zip.hpp"

namespace vl {

class ModuleZipBrowser {
public:
    struct File {
        std::string display_name;  // the name inside the listed folder
        std::string member_name;   // the full member name, to read it
        uint64_t size = 0;         // uncompressed
    };
    struct Listing {
        std::vector<std::string> folders;  // immediate sub-folders, each once, in byte order
        std::vector<File> files;           // module files of the folder, by display_name in byte order
    };

    static constexpr uint64_t archive_limit = 268435456;
    static constexpr uint64_t member_limit = 67108864;

    ModuleZipBrowser() = default;
    // The archive view borrows the kept bytes: moving keeps their buffer, a copy would not.
    ModuleZipBrowser(ModuleZipBrowser&&) = default;
    ModuleZipBrowser& operator=(ModuleZipBrowser&&) = default;
    ModuleZipBrowser(const ModuleZipBrowser&) = delete;
    ModuleZipBrowser& operator=(const ModuleZipBrowser&) = delete;

    // Takes the archive's bytes and keeps its module members. True also when
    // none qualifies; false with `error` set (and the chooser left empty) when
    // the archive is too large or not a ZIP archive.
    bool open(std::vector<uint8_t> bytes, std::string& error);
    // One folder of the archive ("" is the root; with or without a trailing
    // '/'); a folder name that breaks the member-name rule lists nothing.
    Listing browse(const std::string& folder) const;
    // The uncompressed bytes of a kept member, named exactly; false with
    // `error` set and `bytes` empty otherwise.
    bool read(const std::string& member, std::string& bytes, std::string& error) const;
    // The member-name rule: not empty, no leading '/', no backslash, ':' or
    // NUL, and no empty, "." or ".." component (one trailing '/' allowed).
    static bool safe_path(const std::string& name);

    // The kept members, in the order of the archive's directory.
    std::vector<online_catalog::ZipEntryInfo> entries() const;

private:
    std::vector<uint8_t> archive_;
    std::optional<online_catalog::ZipArchive> view_;
    std::vector<std::size_t> kept_;  // indices into view_->entries()
};

}  // namespace vl
