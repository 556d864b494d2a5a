// A folder's stamps on POSIX: one stat per member, relative to the open
// folder, which std::filesystem would make three times over the whole path.
// The times are what std::filesystem::last_write_time gives.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "browsers/instrument_cache.hpp"

namespace vl::folder_cache {

std::vector<InstrumentCache::Stamp> folder_stamps(const std::filesystem::path& folder, std::string_view cache_name,
                                                  bool& ok) {
    std::vector<InstrumentCache::Stamp> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        ok = false;
        return out;
    }
    const int fd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* member = ::readdir(dir);
        if (!member) {
            if (errno != 0) ok = false;
            break;
        }
        const char* name = member->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, name, &st, 0) != 0) {
            // A link whose target is gone, or a member removed meanwhile, is no member.
            if (errno != ENOENT) ok = false;
            continue;
        }
        InstrumentCache::Stamp s;
        s.name = name;
        if (S_ISDIR(st.st_mode)) {
            s.directory = true;
        } else if (S_ISREG(st.st_mode)) {
            if (upper_equals(s.name, cache_name)) continue;
            s.size = uint64_t(st.st_size);
        } else {
            continue;
        }
        using namespace std::chrono;
        const sys_time<nanoseconds> written{seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)};
        s.time = int64_t(file_clock::from_sys(written).time_since_epoch().count());
        out.push_back(std::move(s));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace vl::folder_cache
