/*
 * Stands in for the archive chooser: opening fails with a fixed message and browsing lists
 * nothing.
 */
#include "browsers/module_zip_browser.hpp"

namespace vl {

bool ModuleZipBrowser::open(std::vector<uint8_t>, std::string& error) {
    error = zip_chooser_not_built;
    return false;
}

ModuleZipBrowser::Listing ModuleZipBrowser::browse(const std::string&) const { return {}; }

}  // namespace vl
