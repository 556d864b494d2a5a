/*
 * Loads, saves and deletes the protected key through a `KeyVault`, turning each failure into a
 * fixed message. Loading opens the vault, checks the value's type and size, reads and unprotects
 * it, and then holds the result to the same rule as a typed key. Saving protects the key before it
 * touches the storage. Small guard objects close the vault and wipe the temporary buffers on each
 * return after they are set up.
 */
#include "online/demozoo_key_store.hpp"

#include <algorithm>

#include "online/demozoo_client.hpp"

namespace vl::online_catalog::demozoo {

namespace {

constexpr const char* open_failed = "Cannot open Ferrow Demozoo key storage";

// Closes the registry folder on every way out.
struct Closer {
    KeyVault& vault;
    ~Closer() { vault.close(); }
};

}  // namespace

bool acceptable_key(std::string_view key) {
    if (key.empty() || key.size() > key_limit) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x21 && b <= 0x7E;
    });
}

void wipe_bytes(std::vector<unsigned char>& bytes) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead just
    // before the buffer is released.
    volatile unsigned char* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

KeyLoad load_ferrow_key(KeyVault& vault, std::string& key, std::string& error) {
    error.clear();
    // The old key goes before anything can fail, so a failed load never leaves it in the caller's
    // buffer.
    wipe(key);
    switch (vault.open(KeyVault::Access::read)) {
    // A missing folder means no key was saved yet: `none` with an empty error, not a failure.
    case KeyVault::Status::not_found: return KeyLoad::none;
    case KeyVault::Status::failed: error = open_failed; return KeyLoad::failed;
    case KeyVault::Status::ok: break;
    }
    // Created only after a successful open, so the earlier returns do not close a vault that was
    // never opened.
    Closer closer{vault};
    std::uint32_t type = 0;
    std::uint64_t size = 0;
    switch (vault.query(type, size)) {
    case KeyVault::Status::not_found: return KeyLoad::none;
    case KeyVault::Status::failed: error = "Invalid Ferrow Demozoo key storage"; return KeyLoad::failed;
    case KeyVault::Status::ok: break;
    }
    // The size is bounded before it is used for the allocation below.
    if (type != KeyVault::binary_type || size < 1 || size > stored_key_limit) {
        error = "Invalid Ferrow Demozoo key storage";
        return KeyLoad::failed;
    }
    std::vector<unsigned char> sealed(static_cast<std::size_t>(size), 0);
    std::uint64_t got = size;
    // Type and length are checked again because the value may have changed since the query.
    if (!vault.read(sealed, type, got) || type != KeyVault::binary_type || got == 0) {
        error = "Cannot read Ferrow Demozoo key storage";
        return KeyLoad::failed;
    }
    // Cuts the buffer to what was read: 300 queried and 280 read leaves 280. The minimum keeps a
    // larger reported count from growing it.
    sealed.resize(static_cast<std::size_t>(std::min<std::uint64_t>(got, size)));
    std::string plain;
    plain.reserve(stored_key_limit);
    // Declared after `plain`, so it is destroyed first and wipes the text while the string still
    // exists, on success and failure alike.
    struct WipePlain {
        std::string& s;
        ~WipePlain() { wipe(s); }
    } wipe_plain{plain};
    if (!vault.unprotect(sealed, plain)) {
        error = "Cannot decrypt Ferrow Demozoo key for this Windows user";
        return KeyLoad::failed;
    }
    if (!acceptable_key(plain)) {
        error = "Invalid stored Demozoo key";
        return KeyLoad::failed;
    }
    // The caller's buffer is reserved for the longest key, so this copy
    // never leaves a reallocated remnant behind.
    key.assign(plain);
    return KeyLoad::loaded;
}

bool save_ferrow_key(KeyVault& vault, std::string_view key, std::string& error) {
    error.clear();
    if (!acceptable_key(key)) {
        error = "Enter a non-empty Demozoo key without whitespace";
        return false;
    }
    std::vector<unsigned char> sealed;
    struct WipeSealed {
        std::vector<unsigned char>& b;
        ~WipeSealed() { wipe_bytes(b); }
    } wipe_sealed{sealed};
    // Protecting first means that a failure here neither creates the folder nor touches a key
    // saved earlier.
    if (!vault.protect(key, sealed)) {
        error = "Cannot protect Ferrow Demozoo key";
        return false;
    }
    // Anything but `ok` is a failure here, `not_found` included, since `create` is meant to make a
    // missing folder.
    if (vault.open(KeyVault::Access::create) != KeyVault::Status::ok) {
        error = open_failed;
        return false;
    }
    Closer closer{vault};
    if (!vault.write(sealed)) {
        error = "Cannot save Ferrow Demozoo key";
        return false;
    }
    return true;
}

bool delete_ferrow_key(KeyVault& vault, std::string& error) {
    error.clear();
    switch (vault.open(KeyVault::Access::write)) {
    // Nothing to delete counts as success, so repeating a delete does no harm.
    case KeyVault::Status::not_found: return true;
    case KeyVault::Status::failed: error = open_failed; return false;
    case KeyVault::Status::ok: break;
    }
    Closer closer{vault};
    // A value missing from an existing folder is likewise no error; only `failed` is reported.
    if (vault.remove() == KeyVault::Status::failed) {
        error = "Cannot delete Ferrow Demozoo key";
        return false;
    }
    return true;
}

// These overloads make a vault per call; the temporary lives until the full expression ends, so it
// outlasts the operation.
KeyLoad load_ferrow_key(std::string& key, std::string& error) { return load_ferrow_key(*make_system_key_vault(), key, error); }
bool save_ferrow_key(std::string_view key, std::string& error) { return save_ferrow_key(*make_system_key_vault(), key, error); }
bool delete_ferrow_key(std::string& error) { return delete_ferrow_key(*make_system_key_vault(), error); }

}  // namespace vl::online_catalog::demozoo
