/*
 * Carries out the file operations that need the Windows API: spotting links, replacing a file by
 * rename, creating a file that must not exist yet and removing a single entry. The first two are
 * reached through the table that file_seams() returns by reference, so a change to it holds for
 * the whole process; the other two are called directly.
 */
#include <windows.h>

#include <algorithm>

#include "addons/file_ops.hpp"
#include "addons/manager.hpp"

namespace vl::addons {

namespace fs = std::filesystem;

namespace {

// The C++ library of this tool chain reports no links on Windows; the
// attributes show symbolic links and junctions alike.
bool windows_is_link(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has every bit set, so without the first test a missing path would pass for
    // a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool windows_replace_file(const fs::path& from, const fs::path& to, unsigned long& code) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    code = GetLastError();
    return false;
}

}  // namespace

FileSeams platform_file_seams() { return {windows_is_link, windows_replace_file}; }

FileSeams& file_seams() {
    static FileSeams seams = platform_file_seams();
    return seams;
}

bool write_new_file(const fs::path& path, const std::vector<std::uint8_t>& data) {
    // CREATE_NEW fails when the name is taken, so an existing file is never overwritten.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        // WriteFile counts in 32 bits, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, data.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    // CloseHandle stands first so that the handle is closed even after a failed write.
    return CloseHandle(file) && ok && done == data.size();
}

bool remove_entry(const fs::path& path, std::error_code& ec) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    // Windows refuses to delete a read-only file, so the attribute is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // A folder link is removed as a folder: the link goes, its target stays.
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                                 : DeleteFileW(path.c_str());
    if (!removed) {
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    ec.clear();
    return true;
}

}  // namespace vl::addons
