// A folder's stamps through std::filesystem: the times are the ticks of its
// file clock, which on Windows is the system's file time.
#include <algorithm>

#include "browsers/instrument_cache.hpp"

namespace vl::folder_cache {

namespace fs = std::filesystem;

std::vector<InstrumentCache::Stamp> folder_stamps(const fs::path& folder, std::string_view cache_name, bool& ok) {
    std::vector<InstrumentCache::Stamp> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        ok = false;
        return out;
    }
    for (const fs::directory_iterator end; it != end;) {
        const fs::directory_entry& member = *it;
        const std::u8string utf8 = member.path().filename().u8string();
        InstrumentCache::Stamp s;
        s.name.assign(utf8.begin(), utf8.end());
        const fs::file_status status = member.status(ec);
        bool keep = false;
        // The status follows links. A target that is not found drops the member without clearing
        // `ok`; other errors mean the stamps are incomplete.
        if (ec) {
            if (status.type() != fs::file_type::not_found) ok = false;
        } else if (fs::is_directory(status)) {
            s.directory = true;
            keep = true;
        } else if (fs::is_regular_file(status) && !upper_equals(s.name, cache_name)) {
            s.size = member.file_size(ec);
            keep = !ec;
            if (ec) ok = false;
        }
        // A member whose time cannot be read is left out and clears `ok`, since a stamp without
        // its time could not show a change.
        if (keep) {
            const fs::file_time_type t = member.last_write_time(ec);
            if (ec) {
                ok = false;
            } else {
                s.time = int64_t(t.time_since_epoch().count());
                out.push_back(std::move(s));
            }
        }
        // This form reports a failure through `ec` instead of throwing; the members gathered so
        // far are still returned, with `ok` cleared.
        it.increment(ec);
        if (ec) {
            ok = false;
            break;
        }
    }
    // Directory iteration has no fixed order. Sorting lets two readings of an unchanged folder
    // compare equal, and `NameCheck` search them directly.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace vl::folder_cache
