// The file system of the native build: folders through std::filesystem, no
// drive letters, local time through the C library.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "browsers/module_browser.hpp"

namespace vl {

namespace {

// The Windows error numbers the listing reports, for the errors a POSIX
// folder read gives.
uint32_t windows_error(const std::error_code& ec) {
    // These compare with portable conditions, so the platform's own code values do not matter; an
    // I/O error, for example, matches none of them and becomes 31.
    if (ec == std::errc::no_such_file_or_directory) return 3;  // path not found
    if (ec == std::errc::not_a_directory) return 267;           // directory name invalid
    if (ec == std::errc::permission_denied) return 5;           // access denied
    return 31;                                                  // device not functioning
}

}  // namespace

BrowserPlatform BrowserPlatform::native() {
    BrowserPlatform p;
    p.enumerate = [](const std::filesystem::path& folder) {
        DirectoryEnumeration out;
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) {
            out.open_error = windows_error(ec);
            return out;
        }
        // A failed increment turns the iterator into the end iterator, so the loop stops, the
        // entries read so far are kept and the error is reported after the loop.
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code type_ec;
            // The type query has its own error code, so one unreadable entry does not end the
            // listing. Links are followed: a link to a folder counts as a folder, a broken link as
            // a file.
            out.entries.push_back({it->path().filename(), it->is_directory(type_ec)});
        }
        if (ec) out.end_error = windows_error(ec);
        return out;
    };
    p.logical_drives = [] { return std::vector<std::filesystem::path>{}; };
    p.current_directory = [] {
        std::error_code ec;
        return std::filesystem::current_path(ec);
    };
    p.details = [](const std::filesystem::path& path) -> std::optional<FileDetails> {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(status)) return std::nullopt;
        FileDetails d;
        d.size = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(path, ec) : 0;
        // On failure file_size returns the largest value of its type, which must not be shown as a
        // size.
        if (ec) d.size = 0;
        const auto written = std::filesystem::last_write_time(path, ec);
        // From here on a failure still returns the size, with has_time left unset.
        if (ec) return d;
        const auto system = std::chrono::file_clock::to_sys(written);
        const std::time_t t = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
        std::tm local{};
        if (!localtime_r(&t, &local)) return d;
        d.has_time = true;
        // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
        d.year = uint32_t(local.tm_year + 1900);
        d.month = uint32_t(local.tm_mon + 1);
        d.day = uint32_t(local.tm_mday);
        d.hour = uint32_t(local.tm_hour);
        d.minute = uint32_t(local.tm_min);
        d.second = uint32_t(local.tm_sec);
        return d;
    };
    return p;
}

}  // namespace vl
