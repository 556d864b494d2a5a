#pragma once
// The ZIP archive opened as a module chooser on the Load Module page, and the
// format names of module files. Both answer "not built yet" for now: the
// module browser's roads that reach them report that text.
#include <cstdint>
#include <string>
#include <vector>

namespace vl {

class ModuleZipBrowser {
public:
    struct File {
        std::string display_name;
        std::string member_name;
        uint64_t size = 0;
    };
    struct Listing {
        std::vector<std::string> folders;
        std::vector<File> files;
    };

    // Checks the archive and keeps its module entries; false with `error` set.
    bool open(std::vector<uint8_t> bytes, std::string& error);
    // One folder of the archive: its subfolders and module files, sorted.
    Listing browse(const std::string& folder) const;
};

inline constexpr const char* zip_chooser_not_built = "ZIP module chooser: not built yet";

// The format name of a module file's first bytes (at most 1,084 are read):
// "Vorlune Dirurez", "FastTracker II", "Scream Dirurez 3", "MultiTracker",
// "Composer 669", "MOD" or "Unknown".
std::string module_format(const std::vector<uint8_t>& bytes);

}  // namespace vl
