/*
 * Filters the directory of an in-memory ZIP archive and answers folder and member queries from
 * what passed. open() does the filtering once and stores indices into the view's entries;
 * browse(), read() and entries() go through those indices, so a rejected member can be neither
 * listed nor read. The bytes, the view over them and the indices belong together, which is why
 * open() empties all three before it takes a new archive. Until an open() succeeds, queries give
 * empty results or an error.
 */
#include "util/module_zip_browser.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace vl {

namespace {

// The last dot is searched in the whole member name, so "songs/A.XM" gives ".xm", while a folder
// entry "a.xm/" gives ".xm/" and is dropped. Just ASCII letters are folded, whatever the locale.
bool module_name(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* known : {".vl", ".xm", ".s3m", ".mod", ".mtm", ".669"})
        if (ext == known) return true;
    return false;
}

}  // namespace

bool ModuleZipBrowser::safe_path(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    // The explicit length 3 keeps the NUL in the searched set; without it the literal would end
    // there.
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part =
            std::string_view(name).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // For "a/" the second pass starts at the end of the name and finds an empty last part,
        // which passes here; "a//b" has its empty part before a slash and fails the next test.
        if (slash == std::string::npos && part.empty()) return true;  // the one trailing '/'
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool ModuleZipBrowser::open(std::vector<uint8_t> bytes, std::string& error) {
    kept_.clear();
    view_.reset();
    archive_.clear();
    error.clear();
    if (bytes.size() > archive_limit) {
        error = "ZIP exceeds 256 MiB limit";
        return false;
    }
    std::optional<online_catalog::ZipArchive> view;
    view.emplace(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!view->error().empty()) {
        error = view->error();
        return false;
    }
    const auto& all = view->entries();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& e = all[i];
        if (!safe_path(e.name) || !module_name(e.name)) continue;
        if ((e.flags & 0x2041) != 0 || (e.method != 0 && e.method != 8)) continue;
        if (e.uncompressed_size > member_limit) continue;
        kept_.push_back(i);
    }
    // The vector's buffer moves with it, so the view's bytes stay where they were.
    archive_ = std::move(bytes);
    view_ = std::move(view);
    return true;
}

ModuleZipBrowser::Listing ModuleZipBrowser::browse(const std::string& folder) const {
    Listing listing;
    if (!view_) return listing;
    std::string prefix = folder;
    if (!prefix.empty()) {
        if (!safe_path(prefix)) return listing;
        if (prefix.back() != '/') prefix += '/';
    }
    std::set<std::string> folders;
    const auto& all = view_->entries();
    // With folder "a" the prefix is "a/": "a/b/c.xm" yields folder "b", "a/d.mod" yields file
    // "d.mod", and "ab/e.xm" does not match because of the slash.
    for (const std::size_t i : kept_) {
        const auto& e = all[i];
        if (e.name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = e.name.substr(prefix.size());
        const auto slash = rest.find('/');
        if (slash == std::string::npos)
            listing.files.push_back(File{std::move(rest), e.name, e.uncompressed_size});
        else
            folders.insert(rest.substr(0, slash));
    }
    listing.folders.assign(folders.begin(), folders.end());
    std::stable_sort(listing.files.begin(), listing.files.end(),
                     [](const File& a, const File& b) { return a.display_name < b.display_name; });
    return listing;
}

bool ModuleZipBrowser::read(const std::string& member, std::string& bytes, std::string& error) const {
    if (view_) {
        const auto& all = view_->entries();
        for (const std::size_t i : kept_)
            if (all[i].name == member) return view_->read(i, bytes, error, member_limit);
    }
    bytes.clear();
    error = "Module not found in ZIP";
    return false;
}

std::vector<online_catalog::ZipEntryInfo> ModuleZipBrowser::entries() const {
    std::vector<online_catalog::ZipEntryInfo> out;
    if (!view_) return out;
    for (const std::size_t i : kept_) out.push_back(view_->entries()[i]);
    return out;
}

}  // namespace vl
