/*
 * Keeps one secret as a binary value in the current user's registry hive and turns text into a
 * DPAPI-sealed blob and back. The registry calls share a single key handle: open must succeed with
 * the fitting access before query, read, write or remove, and close or the destructor releases it.
 * Sealing and unsealing use no handle, and write stores its bytes as given, so a caller seals the
 * text first and unseals what read delivers.
 */
#include <windows.h>
#include <dpapi.h>

#include "online/demozoo_key_store.hpp"

namespace vl::online_catalog::demozoo {

namespace {

constexpr const wchar_t* key_path = L"Software\\VorluneTracker\\Ferrow\\Demozoo";
constexpr const wchar_t* value_name = L"ApiKeyDpapiV1";
constexpr const wchar_t* description = L"Vorlune Dirurez Ferrow Demozoo";
// Goes into both sealing and unsealing: change one character and blobs stored earlier no longer
// open.
constexpr char entropy_text[] = "QuillScores/Legacy/SceneDbs/AccessTok/r2";

// The blob points at the static array instead of a copy, so it must be neither freed nor written
// through.
DATA_BLOB entropy() {
    DATA_BLOB b{};
    b.cbData = sizeof entropy_text - 1;  // without the terminator
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(entropy_text));
    return b;
}

// A missing key and a missing value both count as "nothing stored"; other errors, such as denied
// access, stay apart as failed.
KeyVault::Status status_of(LSTATUS rc) {
    if (rc == ERROR_SUCCESS) return KeyVault::Status::ok;
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return KeyVault::Status::not_found;
    return KeyVault::Status::failed;
}

void free_wiped(DATA_BLOB& b) {
    if (!b.pbData) return;
    // Wiping has to come before LocalFree, and the cleared fields below make a second call do
    // nothing.
    SecureZeroMemory(b.pbData, b.cbData);
    LocalFree(b.pbData);
    b.pbData = nullptr;
    b.cbData = 0;
}

class RegistryVault : public KeyVault {
public:
    ~RegistryVault() override { close(); }

    Status open(Access access) override {
        // Without this, opening twice would overwrite the earlier handle and leak it.
        close();
        if (access == Access::create) {
            return status_of(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_SET_VALUE, nullptr, &key_, nullptr));
        }
        return status_of(RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0,
                                       access == Access::read ? KEY_QUERY_VALUE : KEY_SET_VALUE, &key_));
    }

    Status query(std::uint32_t& type, std::uint64_t& size) override {
        DWORD t = 0, n = 0;
        const Status s = status_of(RegQueryValueExW(key_, value_name, nullptr, &t, nullptr, &n));
        type = t;
        size = n;
        return s;
    }

    // The caller sizes `bytes` beforehand; a longer value fails, and after a shorter one `size`
    // tells how many bytes count.
    bool read(std::vector<unsigned char>& bytes, std::uint32_t& type, std::uint64_t& size) override {
        DWORD t = 0, n = static_cast<DWORD>(bytes.size());
        const LSTATUS rc = RegQueryValueExW(key_, value_name, nullptr, &t, bytes.data(), &n);
        type = t;
        size = n;
        return rc == ERROR_SUCCESS;
    }

    bool write(const std::vector<unsigned char>& bytes) override {
        return RegSetValueExW(key_, value_name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())) ==
               ERROR_SUCCESS;
    }

    Status remove() override { return status_of(RegDeleteValueW(key_, value_name)); }

    void close() override {
        if (key_) RegCloseKey(key_);
        key_ = nullptr;
    }

    bool protect(std::string_view plain, std::vector<unsigned char>& sealed) override {
        DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
        DATA_BLOB salt = entropy();
        DATA_BLOB out{};
        // With UI forbidden the call fails instead of prompting, and `sealed` keeps its old
        // content.
        if (!CryptProtectData(&in, description, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
        sealed.assign(out.pbData, out.pbData + out.cbData);
        free_wiped(out);
        return true;
    }

    bool unprotect(const std::vector<unsigned char>& sealed, std::string& plain) override {
        DATA_BLOB in{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
        DATA_BLOB salt = entropy();
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            free_wiped(out);
            return false;
        }
        // The caller reserved room for the largest stored value, so the text
        // lands in that buffer without a reallocation.
        plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
        // This buffer holds the secret in clear text, so it is wiped once copied.
        free_wiped(out);
        return true;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace

std::unique_ptr<KeyVault> make_system_key_vault() { return std::make_unique<RegistryVault>(); }

}  // namespace vl::online_catalog::demozoo
