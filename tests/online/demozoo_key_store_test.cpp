// The Demozoo key store's steps over an in-memory registry whose protection
// is bound to a user, as DPAPI binds a blob to the Windows user that made it.
#include <gtest/gtest.h>

#include "fake_key_vault.hpp"

namespace {

namespace dz = vl::online_catalog::demozoo;
using Status = dz::KeyVault::Status;

using vl::test::FakeVault;
using vl::test::Registry;

// Drives saving, loading and deleting the Ferrow key through a FakeVault that keeps its data in an
// in-memory Registry. The registry is plain data shared with the vault, so a test can plant a
// value before a load or look at what a save left behind. Flags on the vault make a chosen step
// fail, and the tests then compare the exact message and check that the vault was closed again. A
// sealed value here is the byte 'U', the user's byte, then the key with its bytes XORed with that
// user byte. The last test calls the overloads that take no vault, outside Windows.
class KeyStore : public ::testing::Test {
protected:
    Registry registry;
    FakeVault vault{registry, 0x5A};
    std::string key, error;
};

TEST_F(KeyStore, SavedKeyLoadsBackSealedAndClosed) {
    const std::string secret = "abc-DEF_123~!";
    ASSERT_TRUE(dz::save_ferrow_key(vault, secret, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(vault.is_open);
    ASSERT_EQ(registry.type, dz::KeyVault::binary_type);
    const std::string stored(registry.value.begin(), registry.value.end());
    // The stored bytes are searched as text, so a key written unsealed would be found here.
    EXPECT_EQ(stored.find(secret), std::string::npos);

    // Old contents in both strings show that a load replaces the key and clears the error.
    key = "previous";
    error = "stale";
    EXPECT_EQ(dz::load_ferrow_key(vault, key, error), dz::KeyLoad::loaded);
    EXPECT_EQ(key, secret);
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(vault.is_open);
}

TEST_F(KeyStore, NothingStoredIsNoneAndDeletesCleanly) {
    key = "previous";
    EXPECT_EQ(dz::load_ferrow_key(vault, key, error), dz::KeyLoad::none);
    EXPECT_TRUE(key.empty());
    EXPECT_TRUE(dz::delete_ferrow_key(vault, error));  // no folder at all
    // A missing folder and a folder without the value must both read as none, which differs from a
    // failure.
    registry.folder = true;
    EXPECT_EQ(dz::load_ferrow_key(vault, key, error), dz::KeyLoad::none);  // folder without the value
    EXPECT_TRUE(dz::delete_ferrow_key(vault, error));
    EXPECT_TRUE(error.empty());
}

TEST_F(KeyStore, DeleteRemovesTheValueButKeepsTheFolder) {
    ASSERT_TRUE(dz::save_ferrow_key(vault, "k", error));
    EXPECT_TRUE(dz::delete_ferrow_key(vault, error));
    EXPECT_TRUE(registry.folder);
    EXPECT_FALSE(registry.type);
    vault.remove_fails = true;
    // The delete above left no value, so the key is saved again to give the failing removal
    // something to act on.
    ASSERT_TRUE(dz::save_ferrow_key(vault, "k", error));
    EXPECT_FALSE(dz::delete_ferrow_key(vault, error));
    EXPECT_EQ(error, "Cannot delete Ferrow Demozoo key");
}

TEST_F(KeyStore, AnotherUsersBlobDoesNotDecrypt) {
    // This second vault writes to the same registry under another user byte, so the 0x5A vault
    // finds a well-formed blob it cannot open.
    FakeVault other(registry, 0x33);
    ASSERT_TRUE(dz::save_ferrow_key(other, "their-key", error));
    key = "mine";
    EXPECT_EQ(dz::load_ferrow_key(vault, key, error), dz::KeyLoad::failed);
    EXPECT_EQ(error, "Cannot decrypt Ferrow Demozoo key for this Windows user");
    // A failed load empties the caller's key, so "mine" does not survive as if it had been loaded.
    EXPECT_TRUE(key.empty());
}

TEST_F(KeyStore, StoredValueFaultsHaveTheirMessages) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<unsigned char> value;
        bool read_fails;
        const char* message;
    };
    // 'k' is 0x6B and 0x6B ^ 0x5A is 0x31, so these bytes unseal to the valid key "k". The text
    // and unreadable cases reuse them, which leaves the type or the read as the sole reason for
    // refusal.
    const std::vector<unsigned char> ok = {'U', 0x5A, 'k' ^ 0x5A};
    // This unseals without trouble to "k ", so the refusal comes from checking the key after
    // decryption.
    const std::vector<unsigned char> spaced = {'U', 0x5A, 'k' ^ 0x5A, ' ' ^ 0x5A};
    const Case cases[] = {
        {"text value", 1, ok, false, "Invalid Ferrow Demozoo key storage"},
        {"empty value", dz::KeyVault::binary_type, {}, false, "Invalid Ferrow Demozoo key storage"},
        {"oversized value", dz::KeyVault::binary_type, std::vector<unsigned char>(65537, 1), false,
         "Invalid Ferrow Demozoo key storage"},
        {"unreadable", dz::KeyVault::binary_type, ok, true, "Cannot read Ferrow Demozoo key storage"},
        {"not sealed", dz::KeyVault::binary_type, {'x', 'y', 'z'}, false,
         "Cannot decrypt Ferrow Demozoo key for this Windows user"},
        {"space inside", dz::KeyVault::binary_type, spaced, false, "Invalid stored Demozoo key"},
        {"sealed nothing", dz::KeyVault::binary_type, {'U', 0x5A}, false, "Invalid stored Demozoo key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning in place keeps the vault's view valid, because it works on this same registry
        // object.
        registry = {true, c.type, c.value};
        vault.read_fails = c.read_fails;
        EXPECT_EQ(dz::load_ferrow_key(vault, key, error), dz::KeyLoad::failed);
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(vault.is_open);
    }
    // Two leading bytes plus 65536 sealed 'k's make 65538 bytes. Cutting the value to 4098 below
    // keeps the front, so the header survives and exactly 4096 key characters remain, the longest
    // key accepted.
    registry = {true, dz::KeyVault::binary_type, std::vector<unsigned char>(65536 + 2, 'k' ^ 0x5A)};
    registry.value[0] = 'U';
    registry.value[1] = 0x5A;
    vault.read_fails = false;
    EXPECT_EQ(dz::load_ferrow_key(vault, key, error), dz::KeyLoad::failed);  // over the value limit
    registry.value.resize(4096 + 2);
    EXPECT_EQ(dz::load_ferrow_key(vault, key, error), dz::KeyLoad::loaded);
    EXPECT_EQ(key, std::string(4096, 'k'));
}

TEST_F(KeyStore, SaveChecksTheKeyAndReportsEachFailure) {
    for (const std::string& bad : {std::string(), std::string("a b"), std::string("tab\t"), std::string(4097, 'x'),
                                  std::string("caf\xC3\xA9")}) {
        EXPECT_FALSE(dz::save_ferrow_key(vault, bad, error));
        EXPECT_EQ(error, "Enter a non-empty Demozoo key without whitespace");
        // An unset type proves that the bad key was refused before anything was written.
        EXPECT_FALSE(registry.type);
    }
    EXPECT_TRUE(dz::save_ferrow_key(vault, std::string(4096, '~'), error));

    vault.protect_fails = true;
    EXPECT_FALSE(dz::save_ferrow_key(vault, "k", error));
    EXPECT_EQ(error, "Cannot protect Ferrow Demozoo key");
    // Protection has to work again, or the save would stop there and not reach the failing write.
    vault.protect_fails = false;
    vault.write_fails = true;
    EXPECT_FALSE(dz::save_ferrow_key(vault, "k", error));
    EXPECT_EQ(error, "Cannot save Ferrow Demozoo key");
    EXPECT_FALSE(vault.is_open);
}

TEST_F(KeyStore, UnopenableFolderFailsEveryOperation) {
    vault.open_result = Status::failed;
    EXPECT_EQ(dz::load_ferrow_key(vault, key, error), dz::KeyLoad::failed);
    EXPECT_EQ(error, "Cannot open Ferrow Demozoo key storage");
    // "k" is a valid key, so this failure comes from opening the folder and not from the key
    // check.
    EXPECT_FALSE(dz::save_ferrow_key(vault, "k", error));
    EXPECT_EQ(error, "Cannot open Ferrow Demozoo key storage");
    EXPECT_FALSE(dz::delete_ferrow_key(vault, error));
    EXPECT_EQ(error, "Cannot open Ferrow Demozoo key storage");
}

#ifndef _WIN32
TEST(KeyStoreNative, NothingIsStoredWithoutTheUsersRegistry) {
    std::string key = "x", error;
    EXPECT_EQ(dz::load_ferrow_key(key, error), dz::KeyLoad::none);
    EXPECT_TRUE(dz::delete_ferrow_key(error));
    EXPECT_FALSE(dz::save_ferrow_key("abc", error));
    EXPECT_EQ(error, "Cannot protect Ferrow Demozoo key");
}
#endif

}  // namespace
