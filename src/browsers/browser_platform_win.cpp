// The file system of the Windows program: FindFirstFileW enumeration with its
// error numbers, the logical drives and local file times.
#include <windows.h>

#include "browsers/module_browser.hpp"

namespace vl {

BrowserPlatform BrowserPlatform::native() {
    BrowserPlatform p;
    p.enumerate = [](const std::filesystem::path& folder) {
        DirectoryEnumeration out;
        const std::wstring pattern = (folder / L"*").wstring();
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A drive root can be empty even of "." and "..", in which case the search finds
            // nothing; that is an empty folder, not an error.
            if (error != ERROR_FILE_NOT_FOUND) out.open_error = error;
            return out;
        }
        // The opening call has already delivered the first entry, so each pass stores before it
        // advances.
        for (;;) {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..")
                out.entries.push_back({std::filesystem::path(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
            if (!FindNextFileW(find, &data)) {
                // The error is read before FindClose, which could overwrite it. Running out of
                // files is the normal end; after another error the entries found so far are kept.
                const DWORD error = GetLastError();
                if (error != ERROR_NO_MORE_FILES) out.end_error = error;
                break;
            }
        }
        FindClose(find);
        return out;
    };
    p.logical_drives = [] {
        std::vector<std::filesystem::path> drives;
        const DWORD mask = GetLogicalDrives();
        for (int i = 0; i < 26; ++i)
            if (mask & (1u << i)) drives.push_back(std::wstring{wchar_t(L'A' + i), L':', L'\\'});
        return drives;
    };
    p.current_directory = [] {
        std::error_code ec;
        return std::filesystem::current_path(ec);
    };
    p.details = [](const std::filesystem::path& path) -> std::optional<FileDetails> {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
        FileDetails d;
        // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32;
        // high 1 and low 0 give 4294967296 bytes.
        d.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        FILETIME local{};
        SYSTEMTIME st{};
        // File times are stored in UTC. If either conversion fails, the size is still returned and
        // has_time stays unset.
        if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &st)) {
            d.has_time = true;
            d.year = st.wYear;
            d.month = st.wMonth;
            d.day = st.wDay;
            d.hour = st.wHour;
            d.minute = st.wMinute;
            d.second = st.wSecond;
        }
        return d;
    };
    return p;
}

}  // namespace vl
