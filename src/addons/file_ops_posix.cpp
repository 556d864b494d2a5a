/*
 * Implements the add-on manager's file operations with POSIX calls. The link test and the file
 * replacement are reached through a table of functions that file_seams hands out by mutable
 * reference, so a change made there affects every later user of it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "addons/file_ops.hpp"
#include "addons/manager.hpp"

namespace vl::addons {

namespace fs = std::filesystem;

namespace {

bool posix_is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// rename replaces an existing target in one step; code is written only on failure.
bool posix_replace_file(const fs::path& from, const fs::path& to, unsigned long& code) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    code = static_cast<unsigned long>(errno);
    return false;
}

}  // namespace

FileSeams platform_file_seams() { return {posix_is_link, posix_replace_file}; }

FileSeams& file_seams() {
    static FileSeams seams = platform_file_seams();
    return seams;
}

bool write_new_file(const fs::path& path, const std::vector<std::uint8_t>& data) {
    // O_EXCL makes an existing entry, even a dangling link, a failure instead of overwriting it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // An interrupted write is retried, and a short one continues from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // close can report a delayed write error, so its result counts too. On failure the partial
    // file stays on disk.
    const bool closed = ::close(fd) == 0;
    return done == data.size() && closed;
}

bool remove_entry(const fs::path& path, std::error_code& ec) { return fs::remove(path, ec) && !ec; }

}  // namespace vl::addons
