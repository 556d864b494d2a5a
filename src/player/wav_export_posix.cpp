#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "player/wav_export.hpp"

namespace vl::detail {

bool replace_wav_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // Make the new directory entry durable, as a write-through move would.
    const std::filesystem::path parent = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

EarlyWriteback::EarlyWriteback(const std::filesystem::path& file) {
#if defined(__linux__)
    handle_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
#else
    (void)file;
#endif
}

EarlyWriteback::~EarlyWriteback() {
    if (handle_ >= 0) ::close(handle_);
}

void EarlyWriteback::start() {
#if defined(__linux__)
    if (handle_ >= 0) ::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace vl::detail
