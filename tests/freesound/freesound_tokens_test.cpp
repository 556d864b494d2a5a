// The saved login over a stand-in protection: what is written, what is read
// back, and every file that leaves the dialog logged out. The real DPAPI is
// exercised under Wine by freesound_dpapi_test_win.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_harness.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = vl::freesound;
namespace stdfs = std::filesystem;
using vl::test::DialogHarness;

void put(const stdfs::path& path, const std::string& bytes) {
    vl::test::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(FreesoundTokens, QuotesAndBackslashesRoundTrip) {
    const auto folder = vl::test::temp_dir("fs-tokens-roundtrip");
    {
        DialogHarness h(folder);
        h.view().tokens = {"a\"c\\c", "r\\\"1/\x01", 3600};
        fs::save_tokens(h.c());
    }
    EXPECT_EQ(vl::test::fake_unprotect(vl::test::read_text(folder / "login.dpapi")),
              std::optional<std::string>(R"({"access":"a\"c\\c","refresh":"r\\\"1/\u0001"})"));
    DialogHarness h(folder);
    fs::load_tokens(h.c());
    EXPECT_EQ(h.view().tokens.access, "a\"c\\c");
    EXPECT_EQ(h.view().tokens.refresh, "r\\\"1/\x01");
    EXPECT_EQ(h.view().tokens.expires_in, 0u);
}

TEST(FreesoundTokens, WhatALoadedFileSets) {
    struct Case {
        const char* name;
        std::string file;  // the bytes of login.dpapi
        std::string access, refresh;
    };
    const Case cases[] = {
        {"both", *vl::test::fake_protect(R"({"refresh":"r","access":"a"})"), "a", "r"},
        {"refresh alone", *vl::test::fake_protect(R"({"refresh":"r"})"), "", "r"},
        {"access a number", *vl::test::fake_protect(R"({"access":5,"refresh":"r"})"), "", "r"},
        {"not an object", *vl::test::fake_protect(R"(["a","r"])"), "", ""},
        {"not JSON", *vl::test::fake_protect(R"({"access":"a")"), "", ""},
        {"another user's blob", "someone else's protected bytes", "", ""},
        {"empty", "", "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto folder = vl::test::temp_dir("fs-tokens-load");
        put(folder / "login.dpapi", k.file);
        DialogHarness h(folder);
        fs::load_tokens(h.c());
        EXPECT_EQ(h.view().tokens.access, k.access);
        EXPECT_EQ(h.view().tokens.refresh, k.refresh);
    }
}

TEST(FreesoundTokens, OnlyFilesUpTo64KiBAreUnprotected) {
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(65537)}) {
        SCOPED_TRACE(size);
        const auto folder = vl::test::temp_dir("fs-tokens-size");
        put(folder / "login.dpapi", std::string(size, 'x'));
        DialogHarness h(folder);
        std::vector<std::size_t> seen;
        h.c().seams.unprotect = [&](const std::string& blob) {
            seen.push_back(blob.size());
            return std::optional<std::string>();
        };
        fs::load_tokens(h.c());
        EXPECT_EQ(seen, size >= 1 && size <= 65536 ? std::vector<std::size_t>{size} : std::vector<std::size_t>{});
    }
}

TEST(FreesoundTokens, AFailedSaveKeepsTheEarlierLogin) {
    const auto folder = vl::test::temp_dir("fs-tokens-save-fail");
    DialogHarness h(folder);
    h.view().tokens = {"acc-1", "ref-1", 0};
    fs::save_tokens(h.c());
    const std::string earlier = vl::test::read_text(folder / "login.dpapi");
    // Protection refused: nothing is written.
    h.view().tokens = {"acc-2", "ref-2", 0};
    h.c().seams.protect = [](const std::string&) { return std::optional<std::string>(); };
    fs::save_tokens(h.c());
    EXPECT_EQ(vl::test::read_text(folder / "login.dpapi"), earlier);
#ifndef _WIN32
    // A write that breaks off midway: silent, and the earlier file stays whole.
    h.c().seams.protect = [](const std::string& text) { return vl::test::fake_protect(text + std::string(500, ' ')); };
    ASSERT_TRUE(vl::test::with_file_size_limit(100, [&] { fs::save_tokens(h.c()); }));
    EXPECT_EQ(vl::test::read_text(folder / "login.dpapi"), earlier);
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"login.dpapi"});
#endif
    DialogHarness reader(folder);
    fs::load_tokens(reader.c());
    EXPECT_EQ(reader.view().tokens.refresh, "ref-1");
    // A folder that is gone: nothing is written, nothing is thrown.
    DialogHarness nowhere(folder / "missing");
    nowhere.view().tokens = {"a", "r", 0};
    fs::save_tokens(nowhere.c());
    EXPECT_FALSE(stdfs::exists(folder / "missing"));
    vl::test::remove_tree(folder);
}

}  // namespace
