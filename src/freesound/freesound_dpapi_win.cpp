// The login file's protection: DPAPI for the current user, no entropy, no
// prompt; the blob is the whole file.
#include <windows.h>
#include <wincrypt.h>

#include <limits>

#include "freesound/freesound_dialog_win.hpp"

namespace vl::freesound {

namespace {

// Copies by length, since the bytes may contain zeros, and then releases the buffer, which DPAPI
// allocates and leaves to the caller to free with LocalFree.
std::optional<std::string> take(DATA_BLOB& out) {
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

}  // namespace

std::optional<std::string> dpapi_protect(const std::string& text) {
    // A DATA_BLOB holds its length in a DWORD, so a longer text would be cut by the cast below.
    if (text.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{};
    // With UI forbidden, a call that would need a prompt fails instead, and the caller gets
    // nullopt.
    if (!CryptProtectData(&in, L"Vorlune Dirurez Freesound", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return take(out);
}

std::optional<std::string> dpapi_unprotect(const std::string& blob) {
    if (blob.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    // Fails for a damaged blob too, so nullopt does not tell the reasons apart.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return take(out);
}

}  // namespace vl::freesound
