/*
 * Makes and removes folder links under Wine by running the Unix ln and rm on the paths' Unix
 * names. The started program is not waited for; both functions instead poll the link's attributes,
 * 300 times at 100 ms, until it appears or is gone.
 */
#include <windows.h>

#include <string>

#include "links.hpp"

namespace vl::test {

namespace {

// The Unix name of a Windows path, through Wine's own conversion.
std::string unix_name(const std::filesystem::path& path) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    // Looked up at run time because Windows itself has no such export; the empty name then makes
    // make_folder_link return false.
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char* name = convert(std::filesystem::absolute(path).c_str());
    if (!name) return {};
    std::string text = name;
    // The name comes from the process heap, so it must go back there.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Starts a Unix program under Wine; Wine does not follow it to its end, so
// the caller waits for what it does.
bool start_unix(std::wstring command) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the string taken by value.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

std::wstring quoted(const std::string& unix) { return L"\"" + std::filesystem::path(unix).wstring() + L"\""; }

}  // namespace

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    const std::string from = unix_name(target), to = unix_name(link);
    if (from.empty() || to.empty() || !start_unix(L"/bin/ln -s " + quoted(from) + L" " + quoted(to))) return false;
    for (int i = 0; i < 300; ++i) {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        // Something already standing at `link` that is not a reparse point gives false at once.
        if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        Sleep(100);
    }
    return false;
}

bool remove_folder_link(const std::filesystem::path& link) {
    if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    const std::string name = unix_name(link);
    if (name.empty() || !start_unix(L"/bin/rm -f " + quoted(name))) return false;
    for (int i = 0; i < 300; ++i) {
        if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
        Sleep(100);
    }
    return false;
}

}  // namespace vl::test
