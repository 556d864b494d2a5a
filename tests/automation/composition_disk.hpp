#pragma once
// Real files for the compositions in their host form. Under Windows (Wine)
// the host's own disk reaches this machine's files through drive Z:; in the
// native build a disk that maps Z: back the same way stands in for it, so the
// same tests read the same files in both builds.
#include <algorithm>
#include <filesystem>
#include <string>

#include "automation/composition.hpp"

namespace vl::test {

// The host text of a real path ("/work/x" is "Z:\work\x").
inline std::string host_text(const std::filesystem::path& path) {
    std::string text = path.string();
    if (!text.empty() && text[0] == '/') {
        text = "Z:" + text;
        std::replace(text.begin(), text.end(), '/', '\\');
    }
    return text;
}

inline const automation::Disk& files_disk() {
#ifdef _WIN32
    return automation::host_disk();
#else
    static const automation::Disk disk = [] {
        const auto local = [](const std::filesystem::path& p) {
            std::string text = p.string();
            if (text.size() >= 2 && (text[0] == 'Z' || text[0] == 'z') && text[1] == ':') text.erase(0, 2);
            std::replace(text.begin(), text.end(), '\\', '/');
            return std::filesystem::path(text);
        };
        const automation::Disk& host = automation::host_disk();
        automation::Disk d;
        d.is_directory = [local, &host](const std::filesystem::path& p) { return host.is_directory(local(p)); };
        d.list = [local, &host](const std::filesystem::path& p, std::size_t max, bool& more) {
            return host.list(local(p), max, more);
        };
        d.size = [local, &host](const std::filesystem::path& p) { return host.size(local(p)); };
        d.read = [local, &host](const std::filesystem::path& p, std::vector<uint8_t>& bytes) {
            return host.read(local(p), bytes);
        };
        d.save_new = [local, &host](const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
            host.save_new(local(p), bytes);
        };
        return d;
    }();
    return disk;
#endif
}

}  // namespace vl::test
