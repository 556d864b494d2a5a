#pragma once
// Starts one of the tests' Python HTTP servers from a Windows test program.
// Under Wine a Unix program can be launched directly, so the server runs as
// the real python3; it writes its port to a file, which this waits for.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace vl::test {

inline bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The server's port, or 0 when it did not start within 30 seconds.
// `port_file` receives the file's path, for the caller to remove.
inline int launch_http_server(const std::filesystem::path& script, const std::vector<std::string>& arguments,
                              const std::string& folder, std::string& port_file) {
    const auto dir = data_dir() / folder;
    std::filesystem::create_directories(dir);
    port_file = (dir / ("http-" + std::to_string(GetCurrentProcessId()) + ".port")).generic_string();
    std::error_code ec;
    std::filesystem::remove(port_file, ec);
    auto quoted = [](const std::string& s) { return L"\"" + std::wstring(s.begin(), s.end()) + L"\""; };
    std::wstring cmd = L"/usr/bin/python3 " + quoted(script.generic_string()) + L" " + quoted(port_file);
    for (const std::string& a : arguments) cmd += L" " + quoted(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    int port = 0;
    for (int i = 0; i < 300 && port == 0; ++i) {
        std::ifstream in(port_file);
        if (!(in >> port)) {
            port = 0;
            Sleep(100);  // polls for the file the server writes once it listens
        }
    }
    return port;
}

}  // namespace vl::test
