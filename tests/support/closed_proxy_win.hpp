#pragma once
// The online test programs' guard against leaving the machine: the Wine
// prefix's default WinHTTP proxy becomes a closed local port, with 127.0.0.1
// bypassed, so the tests' own servers answer and a request nobody mapped fails
// at once. Sessions opened with WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, as the
// transport opens them, read this setting.
#include <windows.h>
#include <winhttp.h>

#include <string>

namespace vl::test {

inline constexpr wchar_t closed_proxy[] = L"127.0.0.1:9";

// False when WinHTTP refused the setting.
inline bool use_closed_default_proxy() {
    WINHTTP_PROXY_INFO proxy{};
    proxy.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    std::wstring name = closed_proxy, bypass = L"127.0.0.1";
    proxy.lpszProxy = name.data();
    proxy.lpszProxyBypass = bypass.data();
    return WinHttpSetDefaultProxyConfiguration(&proxy) != FALSE;
}

// The proxy the prefix's default configuration names now ("" for none).
inline std::wstring default_proxy_name() {
    WINHTTP_PROXY_INFO proxy{};
    if (!WinHttpGetDefaultProxyConfiguration(&proxy)) return {};
    std::wstring name = proxy.lpszProxy ? proxy.lpszProxy : L"";
    if (proxy.lpszProxy) GlobalFree(proxy.lpszProxy);
    if (proxy.lpszProxyBypass) GlobalFree(proxy.lpszProxyBypass);
    return name;
}

}  // namespace vl::test
