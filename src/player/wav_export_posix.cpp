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

}  // namespace vl::detail
