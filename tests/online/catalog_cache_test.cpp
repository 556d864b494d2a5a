// The index cache on real files: safe names, the record it writes, what a
// load refuses, and the writer's temporary files.
#include <gtest/gtest.h>

#include <set>

#include "online/online_catalog_cache.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace fs = std::filesystem;

vl::automation::json::Value cache_expectations() {
    vl::automation::json::Value v;
    std::string error;
    EXPECT_TRUE(vl::automation::json::Value::parse(
        vl::test::read_text(vl::test::data_dir() / "online" / "cache_expect.json"), v, error))
        << error;
    return v;
}

std::size_t leftover_temporaries(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& f : fs::directory_iterator(folder)) n += f.path().filename().string().find("-tmp-") != std::string::npos;
    return n;
}

TEST(CatalogCache, SafeComponents) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : {Case{"", "item"}, Case{"...", "item"}, Case{".hidden.", "hidden"}, Case{"a b/c:d", "a_b_c_d"},
                          Case{"CON", "CON_file"}, Case{"con.", "con_file"}, Case{"nul.txt", "nul_file.txt"},
                          Case{"Lpt1.tar.gz", "Lpt1_file.tar.gz"}, Case{"COM10", "COM10"}, Case{"CONSOLE", "CONSOLE"},
                          Case{"com9", "com9_file"}, Case{"\xC3\xA9.mod", "__.mod"}, Case{"a\\b", "a_b"},
                          Case{"modland", "modland"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(oc::detail::safe_component(c.in), c.out);
    }
    const auto expect = cache_expectations();
    for (const auto& pair : expect.object.at("names").array) {
        SCOPED_TRACE(pair.array.at(0).string);
        EXPECT_EQ(oc::detail::safe_component(pair.array.at(0).string), pair.array.at(1).string);
    }
}

TEST(CatalogCache, IndexSlotsOnDisk) {
    const auto expect = cache_expectations();
    const std::string url = expect.object.at("url").string;
    const fs::path cache = vl::test::temp_dir("catalog-index-cache");
    const oc::SourceConfig modland{"modland", "Modland", "modland", "https://ftp.modland.com/pub/modules/", true, {}};
    std::string bytes, etag = "caller", modified = "caller", error;

    EXPECT_FALSE(oc::load_cached_index(cache, modland, url, bytes, etag, modified, error));
    EXPECT_EQ(error, "index is not cached");

    // Saved without validators: Python's record, in the folder named by the URL's digest.
    fs::path saved;
    ASSERT_TRUE(oc::save_cached_index(cache, modland, url, "PK-zipped-index", "", "", saved, error)) << error;
    const fs::path folder = cache / "index" / "modland" / expect.object.at("url_hash").string;
    EXPECT_EQ(saved, folder / "index.bin");
    EXPECT_EQ(vl::test::read_text(folder / "record.json"), expect.object.at("record").string);
    EXPECT_EQ(leftover_temporaries(folder), 0u);

    error = "kept";
    ASSERT_TRUE(oc::load_cached_index(cache, modland, url, bytes, etag, modified, error));
    EXPECT_EQ(bytes, "PK-zipped-index");
    EXPECT_EQ(etag, "caller");  // the record has none
    EXPECT_EQ(modified, "caller");
    EXPECT_EQ(error, "kept");

    ASSERT_TRUE(oc::save_cached_index(cache, modland, url, "second", "\"v2\"", "Tue, 15 Dec 2026 10:00:00 GMT", saved,
                                      error));
    ASSERT_TRUE(oc::load_cached_index(cache, modland, url, bytes, etag, modified, error));
    EXPECT_EQ(bytes, "second");
    EXPECT_EQ(etag, "\"v2\"");
    EXPECT_EQ(modified, "Tue, 15 Dec 2026 10:00:00 GMT");

    // Another source whose id maps to the same folder name, and a URL one byte
    // off that shares the slot's folder through the same digest: refused.
    const oc::SourceConfig twin{"modland?", "Twin", "manifest", "https://x.invalid/", true, {}};
    const oc::SourceConfig slash{"a/b", "A", "manifest", "https://x.invalid/", true, {}};
    const oc::SourceConfig colon{"a:b", "A", "manifest", "https://x.invalid/", true, {}};
    ASSERT_TRUE(oc::save_cached_index(cache, slash, url, "from a/b", "", "", saved, error));
    error.clear();
    EXPECT_FALSE(oc::load_cached_index(cache, colon, url, bytes, etag, modified, error));
    EXPECT_EQ(error, "cached index does not match this source");
    EXPECT_EQ(oc::index_cache_paths(cache, twin, url).data.parent_path().parent_path().filename(), "modland_");

    const fs::path record = oc::index_cache_paths(cache, modland, url).record;
    struct Bad {
        const char* what;
        std::string text;
    };
    auto record_text = [&](const std::string& id_json, const std::string& url_json) {
        return R"({"adapter":"modland","format":"vl-online-catalog-index-cache-1","source_id":)" + id_json +
               (url_json.empty() ? "" : R"(,"url":)" + url_json) + "}";
    };
    std::string near = url;
    near.back() = 'x';  // .zip becomes .zix
    for (const Bad& b : {Bad{"URL one byte off", record_text(R"("modland")", "\"" + near + "\"")},
                         Bad{"no URL", record_text(R"("modland")", "")},
                         Bad{"numeric source id", record_text("7", "\"" + url + "\"")},
                         Bad{"not an object", "[\"modland\"]"}}) {
        SCOPED_TRACE(b.what);
        ASSERT_TRUE(oc::atomic_write_bytes(record, b.text, error)) << error;
        error.clear();
        etag = "caller";
        EXPECT_FALSE(oc::load_cached_index(cache, modland, url, bytes, etag, modified, error));
        EXPECT_EQ(error, "cached index does not match this source");
        EXPECT_EQ(etag, "caller");
    }

    // The record missing beside a present index; an empty index.
    fs::remove(record);
    EXPECT_FALSE(oc::load_cached_index(cache, modland, url, bytes, etag, modified, error));
    EXPECT_EQ(error, "cannot open the cached download");
    ASSERT_TRUE(oc::save_cached_index(cache, modland, url, "", "", "", saved, error));
    error = "kept";
    EXPECT_FALSE(oc::load_cached_index(cache, modland, url, bytes, etag, modified, error));
    EXPECT_EQ(error, "kept");
    fs::remove_all(cache);
}

TEST(CatalogCache, AtomicWriter) {
    const fs::path dir = vl::test::temp_dir("catalog-atomic");
    // Unique temporary names even when the clock does not move between calls.
    std::set<fs::path> names;
    for (int i = 0; i < 2000; ++i) names.insert(oc::detail::temporary_path(dir / "x.bin"));
    EXPECT_EQ(names.size(), 2000u);
    for (const fs::path& p : {*names.begin(), *names.rbegin()}) {
        EXPECT_EQ(p.parent_path(), dir);
        EXPECT_EQ(p.filename().string().rfind("x.bin-tmp-", 0), 0u);
    }

    std::string error, read;
    ASSERT_TRUE(oc::atomic_write_bytes(dir / "deep" / "er" / "x.bin", std::string("a\0b", 3), error)) << error;
    ASSERT_TRUE(oc::detail::read_bytes(dir / "deep" / "er" / "x.bin", read, error));
    EXPECT_EQ(read, std::string("a\0b", 3));
    ASSERT_TRUE(oc::atomic_write_bytes(dir / "deep" / "er" / "x.bin", "replaced", error));
    ASSERT_TRUE(oc::detail::read_bytes(dir / "deep" / "er" / "x.bin", read, error));
    EXPECT_EQ(read, "replaced");

    // A target that is a folder with something in it cannot be replaced.
    fs::create_directories(dir / "busy" / "inside");
    error.clear();
    EXPECT_FALSE(oc::atomic_write_bytes(dir / "busy", "x", error));
    EXPECT_EQ(error, "cannot publish the downloaded file");
    EXPECT_TRUE(fs::is_directory(dir / "busy" / "inside"));
    EXPECT_EQ(leftover_temporaries(dir), 0u);

    // A plain file where the folder goes: the file system's own message.
    error.clear();
    EXPECT_FALSE(oc::atomic_write_bytes(dir / "deep" / "er" / "x.bin" / "y", "x", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(oc::detail::read_bytes(dir / "missing", read, error));
    EXPECT_EQ(error, "cannot open the cached download");
    fs::remove_all(dir);
}

}  // namespace
