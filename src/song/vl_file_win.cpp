// Atomic file writer on Win32: exclusive creation of a temporary file beside
// the target, write, flush, close, then one rename over the target.
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "core/error.hpp"
#include "song/vl_file.hpp"

namespace vl {

namespace detail {

uint64_t temporary_process_id() { return static_cast<uint64_t>(::GetCurrentProcessId()); }

uint64_t system_tick_ms() { return static_cast<uint64_t>(::GetTickCount64()); }

int move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the call fails if `to` exists, so the check and the move
    // are one step.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
    return static_cast<int>(::GetLastError());
}

}  // namespace detail

namespace {

[[noreturn]] void fail(DWORD code, const char* what) {
    throw std::system_error(static_cast<int>(code), std::system_category(), what);
}

}  // namespace

void save_binary_file(const std::filesystem::path& target, const std::vector<uint8_t>& bytes, bool replace) {
    if (target.filename().empty()) throw CoreError("Missing VL file name");
    const uint64_t pid = detail::temporary_process_id();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path temp = detail::temporary_name(target, pid, detail::temporary_tick_ms(), attempt);
        // CREATE_NEW refuses an existing file, so another writer's temporary file is not
        // overwritten; share mode 0 keeps others from opening this one.
        HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            // The name is taken: the next attempt number gives a different name even if the
            // millisecond count has not moved.
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            fail(code, "Create VL temporary file");
        }
        auto abandon = [&](const char* what) {
            // Read the error first, since the cleanup calls below can overwrite it; the unshared
            // file must also be closed before it can be deleted.
            const DWORD code = ::GetLastError();
            ::CloseHandle(file);
            ::DeleteFileW(temp.c_str());
            fail(code, what);
        };
        std::size_t done = 0;
        while (done < bytes.size()) {
            // WriteFile takes a 32-bit count, so large images go out in pieces of at most 1 GiB:
            // 2.5 GiB takes pieces of 1, 1 and 0.5. Empty input skips the loop and leaves an empty
            // file.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 0x40000000));
            DWORD written = 0;
            if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
                abandon("Write VL file");
            done += written;
        }
        // The contents must reach the disk before the rename, or a power loss could leave the
        // target's name on incomplete data.
        if (!::FlushFileBuffers(file)) abandon("Flush VL file");
        // abandon() is not used here because it would close the handle a second time.
        if (!::CloseHandle(file)) {
            const DWORD code = ::GetLastError();
            ::DeleteFileW(temp.c_str());
            fail(code, "Close VL file");
        }
        // Up to this step the target is untouched. With `replace` false an existing target is an
        // error, and it is not retried under another name.
        const DWORD code = replace ? (::MoveFileExW(temp.c_str(), target.c_str(),
                                                     MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING)
                                          ? 0
                                          : ::GetLastError())
                                   : static_cast<DWORD>(detail::move_file_no_replace(temp, target));
        if (code != 0) {
            ::DeleteFileW(temp.c_str());
            fail(code, "Replace VL file");
        }
        return;
    }
    // Reached only when all 100 names were already taken.
    throw CoreError("Cannot allocate VL temporary file");
}

}  // namespace vl
