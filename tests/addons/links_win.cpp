#include <windows.h>

#include <string>

#include "links.hpp"

namespace vl::test {

namespace {

// The Unix name of a Windows path, through Wine's own conversion.
std::string unix_name(const std::filesystem::path& path) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char* name = convert(std::filesystem::absolute(path).c_str());
    if (!name) return {};
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

}  // namespace

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    const std::string from = unix_name(target), to = unix_name(link);
    if (from.empty() || to.empty()) return false;
    std::wstring command = L"/bin/ln -s \"" + std::filesystem::path(from).wstring() + L"\" \"" +
                           std::filesystem::path(to).wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return code == 0 && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace vl::test
