// Atomic file writer, POSIX twin of the Win32 version: same steps, same
// messages; error codes are errno values.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/error.hpp"
#include "song/vl_file.hpp"

namespace vl {

namespace detail {

uint64_t temporary_process_id() { return static_cast<uint64_t>(::getpid()); }

uint64_t system_tick_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace detail

namespace {

[[noreturn]] void fail(int code, const char* what) { throw std::system_error(code, std::system_category(), what); }

// The rename is durable only once the directory entry is on the disk (what
// MOVEFILE_WRITE_THROUGH gives on Windows). Failure here changes nothing:
// the new file is already in place.
void sync_directory(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

namespace detail {

int move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    int code = 0;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        sync_directory(to);
        return 0;
    }
    code = errno;
#endif
    if (code == 0 || code == EINVAL || code == ENOSYS) {
        // Fallback for file systems without the flag: a hard link fails when
        // the target exists; the old name is removed afterwards.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        ::unlink(from.c_str());
        sync_directory(to);
        return 0;
    }
    return code;
}

}  // namespace detail

void save_binary_file(const std::filesystem::path& target, const std::vector<uint8_t>& bytes, bool replace) {
    if (target.filename().empty()) throw CoreError("Missing VL file name");
    const uint64_t pid = detail::temporary_process_id();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path temp = detail::temporary_name(target, pid, detail::temporary_tick_ms(), attempt);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail(errno, "Create VL temporary file");
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                const int code = n < 0 ? errno : EIO;
                ::close(fd);
                ::unlink(temp.c_str());
                fail(code, "Write VL file");
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd) != 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            fail(code, "Flush VL file");
        }
        if (::close(fd) != 0) {
            const int code = errno;
            ::unlink(temp.c_str());
            fail(code, "Close VL file");
        }
        const int code = replace ? (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno)
                                 : detail::move_file_no_replace(temp, target);
        if (code != 0) {
            ::unlink(temp.c_str());
            fail(code, "Replace VL file");
        }
        sync_directory(target);
        return;
    }
    throw CoreError("Cannot allocate VL temporary file");
}

}  // namespace vl
