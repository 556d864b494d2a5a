#pragma once
// The user's Demozoo key, kept in the registry of the current Windows user
// and protected for that user. The steps (what is checked, which message a
// failure gives, which buffers are wiped) are portable; the registry and the
// protection come through KeyVault, which the Windows build fills with the
// registry and DPAPI and native builds with a store that holds nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl::online_catalog::demozoo {

enum class KeyLoad { none = 0, loaded = 1, failed = 2 };

// A stored value may hold up to this many protected bytes.
inline constexpr std::size_t stored_key_limit = 65536;

// 1 to 4,096 bytes, each printable ASCII other than the space.
bool acceptable_key(std::string_view key);

class KeyVault {
public:
    enum class Status { ok, not_found, failed };
    enum class Access { read, write, create };
    // The value's type as the registry names it; only binary values are keys.
    static constexpr std::uint32_t binary_type = 3;

    virtual ~KeyVault() = default;
    // Opens the key's registry folder; `create` makes it when missing.
    virtual Status open(Access access) = 0;
    // Type and size of the stored value.
    virtual Status query(std::uint32_t& type, std::uint64_t& size) = 0;
    // Reads the value into `bytes` (already sized); `size` and `type` as read.
    virtual bool read(std::vector<unsigned char>& bytes, std::uint32_t& type, std::uint64_t& size) = 0;
    virtual bool write(const std::vector<unsigned char>& bytes) = 0;
    virtual Status remove() = 0;
    virtual void close() = 0;
    // Protection for the current user: `plain` is wiped by the caller.
    virtual bool protect(std::string_view plain, std::vector<unsigned char>& sealed) = 0;
    virtual bool unprotect(const std::vector<unsigned char>& sealed, std::string& plain) = 0;
};

// The program's store: the registry and DPAPI on Windows, nothing stored
// elsewhere. One per operation, so the worker and the key dialog's thread
// never share an open registry handle.
std::unique_ptr<KeyVault> make_system_key_vault();

KeyLoad load_ferrow_key(KeyVault& vault, std::string& key, std::string& error);
bool save_ferrow_key(KeyVault& vault, std::string_view key, std::string& error);
bool delete_ferrow_key(KeyVault& vault, std::string& error);

KeyLoad load_ferrow_key(std::string& key, std::string& error);
bool save_ferrow_key(std::string_view key, std::string& error);
bool delete_ferrow_key(std::string& error);

// Overwrites the bytes with zeros before the buffer can be released or reused.
void wipe_bytes(std::vector<unsigned char>& bytes);

}  // namespace vl::online_catalog::demozoo
