/*
 * Implements the `Disk` callbacks with std::filesystem and file streams and bundles them into one
 * shared table. Type checks turn file-system errors into a plain false, whereas listing and sizing
 * let them be thrown. Reading reports failure through its return value.
 */
#include <fstream>
#include <system_error>

#include "automation/composition.hpp"

namespace vl::automation {
namespace {

namespace fs = std::filesystem;

bool host_is_directory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<DiskEntry> host_list(const fs::path& folder, std::size_t max, bool& more) {
    more = false;
    std::vector<DiskEntry> out;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied), end; it != end; ++it) {
        // Tested before adding, so `more` is set only when an entry beyond the limit exists: with
        // max 2, two entries leave it false and three set it.
        if (out.size() == max) {
            more = true;
            break;
        }
        std::error_code ec;
        DiskEntry e;
        e.name = it->path().filename();
        e.directory = it->is_directory(ec);
        e.regular = it->is_regular_file(ec);
        out.push_back(std::move(e));
    }
    return out;
}

uint64_t host_size(const fs::path& file) { return fs::file_size(file); }

bool host_read(const fs::path& file, std::vector<uint8_t>& bytes) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.assign(static_cast<std::size_t>(size), 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A short read fails here; an empty file compares 0 with 0 and succeeds with no bytes.
    return in.gcount() == static_cast<std::streamsize>(size);
}

void host_save_new(const fs::path& file, const std::vector<uint8_t>& bytes) { save_binary_file(file, bytes, false); }

}  // namespace

const Disk& host_disk() {
    static const Disk disk{host_is_directory, host_list, host_size, host_read, host_save_new};
    return disk;
}

}  // namespace vl::automation
