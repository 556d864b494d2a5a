// The module chooser on arbitrary bytes: opening never crashes; every kept
// member has a safe name and a size within the member limit; browsing every
// folder the listing names finds the kept members, each as often as the
// archive holds it; every member reads as its directory entry says or fails
// with a message.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "util/module_zip_browser.hpp"

using vl::ModuleZipBrowser;

namespace {

// False when the tree was too deep to walk whole.
// Reads stop once `budget` bytes were extracted: overlapping members may make
// a small input declare gigabytes, and each read is checked alike.
bool walk(const ModuleZipBrowser& zip, const std::string& folder, std::multiset<std::string>& found, int depth,
          uint64_t& budget) {
    const ModuleZipBrowser::Listing listing = zip.browse(folder);
    for (std::size_t i = 1; i < listing.files.size(); ++i)
        if (!(listing.files[i - 1].display_name <= listing.files[i].display_name)) std::abort();
    for (const auto& f : listing.files) {
        if (f.member_name != folder + f.display_name) std::abort();
        found.insert(f.member_name);
        if (f.size > budget) continue;
        budget -= f.size;
        std::string bytes, error;
        if (zip.read(f.member_name, bytes, error)) {
            if (bytes.size() != f.size || !error.empty()) std::abort();
        } else if (!bytes.empty() || error.empty()) {
            std::abort();
        }
    }
    if (depth > 64) return listing.folders.empty();
    bool whole = true;
    for (const auto& sub : listing.folders) whole = walk(zip, folder + sub + "/", found, depth + 1, budget) && whole;
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModuleZipBrowser zip;
    std::string error;
    if (!zip.open(std::vector<uint8_t>(data, data + size), error)) {
        if (error.empty() || !zip.entries().empty()) std::abort();
        return 0;
    }
    std::multiset<std::string> kept;
    for (const auto& e : zip.entries()) {
        if (!ModuleZipBrowser::safe_path(e.name) || e.uncompressed_size > ModuleZipBrowser::member_limit) std::abort();
        kept.insert(e.name);
    }
    std::multiset<std::string> found;
    uint64_t budget = uint64_t(1) << 27;
    const bool whole = walk(zip, "", found, 0, budget);
    if (whole ? found != kept : !std::includes(kept.begin(), kept.end(), found.begin(), found.end())) std::abort();
    std::string bytes, message;
    if (zip.read("../x.mod", bytes, message) || message != "Module not found in ZIP") std::abort();
    return 0;
}
