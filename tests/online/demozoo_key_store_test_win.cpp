// The Demozoo key store in the real registry with the real DPAPI, looked at
// from outside with the system's own reg.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "online/demozoo_key_store.hpp"
#include "support/http_server_launcher_win.hpp"

namespace {

namespace dz = vl::online_catalog::demozoo;

// Saves, loads and deletes the key through the real registry and DPAPI, then checks the result by
// other routes. The helpers read and write the raw value with registry calls or run reg.exe and
// capture its output, so a mistake shared by save and load would still show. The fixture deletes
// the value before and after a test, and it skips unless running under Wine. Raw blobs are altered
// or replaced between a save and a load to see which message comes back.
constexpr const wchar_t* key_path = L"Software\\VorluneTracker\\Ferrow\\Demozoo";
// The same folder in the form reg.exe takes; it must match key_path, since the tests write by one
// route and read by the other.
constexpr const wchar_t* reg_path = L"HKCU\\Software\\VorluneTracker\\Ferrow\\Demozoo";

// Runs a command line and returns what it printed.
std::string run_capture(std::wstring command) {
    // TRUE makes the pipe handles inheritable, without which the child could not write to its end.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return {};
    // The child has no use for the read end, so that one is taken out of inheritance again.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = write_end;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may modify the command line in place, which is why the string is taken by
    // value and passed as a writable buffer.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &si, &pi);
    // Our copy of the write end must go before reading: ReadFile reports the end of the pipe once
    // all write handles are closed, so keeping this one would block the loop forever.
    CloseHandle(write_end);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
        // The end of output is not yet the end of the process, so it gets up to 30 seconds to
        // finish.
        WaitForSingleObject(pi.hProcess, 30000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(read_end);
    return out;
}

std::vector<unsigned char> stored_blob() {
    std::vector<unsigned char> blob(65536);
    DWORD size = DWORD(blob.size()), type = 0;
    // The size goes in as the buffer's capacity and comes back as the value's length. A missing
    // value, another type or more than 65536 bytes gives an empty vector.
    if (RegGetValueW(HKEY_CURRENT_USER, key_path, L"ApiKeyDpapiV1", RRF_RT_REG_BINARY, &type, blob.data(), &size) !=
        ERROR_SUCCESS)
        return {};
    blob.resize(size);
    return blob;
}

void store_blob(const std::vector<unsigned char>& blob) {
    HKEY key = nullptr;
    // This opens the folder if it exists and creates it otherwise. A fatal assertion returns from
    // this helper alone, not from the calling test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, L"ApiKeyDpapiV1", 0, REG_BINARY, blob.data(), DWORD(blob.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

std::string hex_upper(const std::string& text) {
    std::string out;
    char b[3];
    // The unsigned type keeps bytes above 0x7F from being sign-extended, which would overflow the
    // two digits. "Wi" becomes "5769".
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

class KeyStoreWine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vl::test::under_wine()) GTEST_SKIP() << "writes the user's registry: runs in the tests' Wine prefix";
        ASSERT_TRUE(dz::delete_ferrow_key(error));
    }
    void TearDown() override {
        // TearDown runs even after a skip, so the check is repeated here; without it a skipped run
        // would delete the user's own key.
        if (vl::test::under_wine()) dz::delete_ferrow_key(error);
    }
    std::string key, error;
};

TEST_F(KeyStoreWine, SavedKeyIsASealedBinaryValue) {
    const std::string secret = "WineKey-0123456789_abcdefXYZ";
    ASSERT_TRUE(dz::save_ferrow_key(secret, error)) << error;
    ASSERT_EQ(dz::load_ferrow_key(key, error), dz::KeyLoad::loaded) << error;
    EXPECT_EQ(key, secret);

    const std::string listed = run_capture(std::wstring(L"reg.exe query \"") + reg_path + L"\" /v ApiKeyDpapiV1");
    EXPECT_NE(listed.find("ApiKeyDpapiV1"), std::string::npos) << listed;
    EXPECT_NE(listed.find("REG_BINARY"), std::string::npos) << listed;
    // reg.exe prints binary data as hex digits, so the key's first eight characters are looked for
    // as 57696E654B65792D.
    EXPECT_EQ(listed.find(hex_upper(secret.substr(0, 8))), std::string::npos) << listed;
    const std::vector<unsigned char> blob = stored_blob();
    ASSERT_GT(blob.size(), secret.size());
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find(secret.substr(0, 8)), std::string::npos);
}

TEST_F(KeyStoreWine, ForeignOrDamagedValuesAreRefused) {
    ASSERT_TRUE(dz::save_ferrow_key("SealedKey42", error)) << error;
    std::vector<unsigned char> blob = stored_blob();
    ASSERT_FALSE(blob.empty());
    // XOR with 0xFF changes the byte whatever it was, so the blob is sure to differ from the one
    // DPAPI made.
    blob.back() ^= 0xFF;
    store_blob(blob);
    EXPECT_EQ(dz::load_ferrow_key(key, error), dz::KeyLoad::failed);
    EXPECT_EQ(error, "Cannot decrypt Ferrow Demozoo key for this Windows user");
    EXPECT_TRUE(key.empty());

    std::vector<unsigned char> garbage(96);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<unsigned char>(i * 37 + 11);
    store_blob(garbage);
    EXPECT_EQ(dz::load_ferrow_key(key, error), dz::KeyLoad::failed);
    EXPECT_EQ(error, "Cannot decrypt Ferrow Demozoo key for this Windows user");

    // The /f switch overwrites the binary value without asking. The value is now text, so it is
    // refused as bad storage and not as a failed decryption.
    run_capture(std::wstring(L"reg.exe add \"") + reg_path + L"\" /v ApiKeyDpapiV1 /t REG_SZ /d NotAKey /f");
    EXPECT_EQ(dz::load_ferrow_key(key, error), dz::KeyLoad::failed);
    EXPECT_EQ(error, "Invalid Ferrow Demozoo key storage");
}

TEST_F(KeyStoreWine, DeletingNothingSucceeds) {
    EXPECT_TRUE(dz::delete_ferrow_key(error));  // nothing there
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(dz::load_ferrow_key(key, error), dz::KeyLoad::none);
    ASSERT_TRUE(dz::save_ferrow_key("k", error));
    EXPECT_TRUE(dz::delete_ferrow_key(error));
    EXPECT_EQ(dz::load_ferrow_key(key, error), dz::KeyLoad::none);
    HKEY folder = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &folder), ERROR_SUCCESS);  // the folder stays
    if (folder) RegCloseKey(folder);
}

}  // namespace
