// The download cache on real files: slots and their records, what a load
// refuses, working copies and exports.
#include <gtest/gtest.h>

#include "online/online_catalog_cache.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace fs = std::filesystem;

// The word "modland" returns below as the folder under the cache root and under the download
// folder; "Modland" is the name written into the record.
const oc::SourceConfig dl_source{"modland", "Modland", "modland", "https://ftp.modland.com/pub/modules/", true, {}};

// Path and id get the same text, so these tests cannot show which of the two names a slot. A size
// of 0 is the default.
oc::Entry dl_entry(const std::string& id, const std::string& file_name, std::uint64_t size = 0) {
    oc::Entry e;
    e.id = id;
    e.path = id;
    e.file_name = file_name;
    e.format = "MOD";
    e.size = size;
    return e;
}

// ok is set even for empty bytes, which gives the first test its second kind of refused download.
oc::DownloadResult dl_result(const std::string& bytes, const std::string& etag = "", const std::string& modified = "") {
    oc::DownloadResult d;
    d.ok = true;
    d.bytes = bytes;
    d.format = "MOD";
    d.url = "https://ftp.modland.com/pub/modules/Protracker/A/tune.mod";
    d.etag = etag;
    d.last_modified = modified;
    return d;
}

TEST(CatalogDownloads, SlotsAndRecords) {
    const fs::path cache = vl::test::temp_dir("catalog-downloads");
    // The size deliberately has nothing to do with the few bytes saved below: saving does not
    // compare them, and the number goes into the record as the catalog states it.
    const oc::Entry tune = dl_entry("Protracker/Some Author/tune.mod", "tune.mod", 1234567);
    fs::path cached;
    std::string error;

    oc::DownloadResult refused = dl_result("M.K.");
    refused.ok = false;
    // One download has bytes but is not ok, the other is ok but has no bytes. Both must be refused
    // before any folder is made, which is why the cache root here is a subfolder that must still
    // be absent afterwards.
    for (const oc::DownloadResult& bad : {refused, dl_result("")}) {
        EXPECT_FALSE(oc::save_cached_download(cache / "c", dl_source, tune, bad, cached, error));
        EXPECT_EQ(error, "cannot cache a rejected download");
        EXPECT_FALSE(fs::exists(cache / "c"));
    }

    // This save carries an etag and a date so that the next one, which has neither, can show that
    // they disappear.
    ASSERT_TRUE(oc::save_cached_download(cache, dl_source, tune, dl_result("first", "\"e1\"", "Mon"), cached, error))
        << error;
    // The Modland path is one folder name.
    EXPECT_EQ(cached, cache / "modland" / "Protracker_Some_Author_tune.mod" / "tune.mod");
    // The same entry maps to the same slot, so this replaces the module and its record.
    ASSERT_TRUE(oc::save_cached_download(cache, dl_source, tune, dl_result("second"), cached, error));
    EXPECT_EQ(vl::test::read_text(cached), "second");
    const std::string record = vl::test::read_text(cached.parent_path() / "record.json");
    vl::automation::json::Value parsed;
    ASSERT_TRUE(vl::automation::json::Value::parse(record, parsed, error)) << error;
    const auto& download = parsed.object.at("download").object;
    // Empty values are left out of the record, and the first save's are gone: a record is
    // rewritten as a whole, not merged.
    EXPECT_EQ(download.count("etag"), 0u);
    EXPECT_EQ(download.count("last_modified"), 0u);
    // The closing brace in the search text pins the number as plain digits, with no fraction or
    // exponent, and as the last member of its object.
    EXPECT_NE(record.find(R"("size":1234567})"), std::string::npos) << record;
    EXPECT_EQ(record.find('\n'), std::string::npos);
    EXPECT_EQ(parsed.object.at("format").string, "vl-online-catalog-download-cache-1");
    EXPECT_EQ(parsed.object.at("source").object.at("name").string, "Modland");

    oc::DownloadResult loaded;
    // Load fills in only what the record holds. This record has no etag, so the caller's value
    // survives; a caller that reuses a result must expect old fields in it.
    loaded.etag = "caller";
    ASSERT_TRUE(oc::load_cached_download(cache, dl_source, tune, loaded, error)) << error;
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.bytes, "second");
    EXPECT_EQ(loaded.format, "MOD");
    EXPECT_EQ(loaded.url, dl_result("").url);
    EXPECT_EQ(loaded.etag, "caller");

    // An entry without a file name still needs a leaf name in its slot, and gets "item".
    EXPECT_EQ(oc::download_cache_paths(cache, dl_source, dl_entry("x", "")).data.filename(), "item");

    // Records that do not describe a download.
    const fs::path record_path = cached.parent_path() / "record.json";
    struct Bad {
        std::string text, error;
    };
    // "Invalid" means there is no download object at the top level; "incomplete" means the object
    // lacks a url or format that is a string. The last two texts have no top-level format, yet
    // they get as far as the second message.
    for (const Bad& b : {Bad{R"({"format":"vl-online-catalog-download-cache-1"})", "cached download record is invalid"},
                         Bad{R"({"download":"tune.mod"})", "cached download record is invalid"},
                         Bad{R"([{"download":{}}])", "cached download record is invalid"},
                         Bad{R"({"download":{"url":"https://h/x.mod"}})", "cached download record is incomplete"},
                         Bad{R"({"download":{"url":"https://h/x.mod","format":7}})", "cached download record is incomplete"}}) {
        SCOPED_TRACE(b.text);
        ASSERT_TRUE(oc::atomic_write_bytes(record_path, b.text, error));
        // Cleared so that a message left by the previous round cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(oc::load_cached_download(cache, dl_source, tune, loaded, error));
        EXPECT_EQ(error, b.error);
    }

    // An empty cached module: false, not ok, no message.
    ASSERT_TRUE(oc::atomic_write_bytes(record_path, R"({"download":{"format":"MOD","url":"u"}})", error));
    ASSERT_TRUE(oc::atomic_write_bytes(cached, "", error));
    error = "kept";
    // Set beforehand to prove that load resets it. As no message is written in this case, callers
    // must go by the return value.
    loaded.ok = true;
    EXPECT_FALSE(oc::load_cached_download(cache, dl_source, tune, loaded, error));
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(error, "kept");

    EXPECT_FALSE(oc::load_cached_download(cache, dl_source, dl_entry("other", "o.mod"), loaded, error));
    EXPECT_EQ(error, "download is not cached");
    fs::remove_all(cache);
}

TEST(CatalogDownloads, AModuleNamedLikeTheRecordKeepsItsBytes) {
    const fs::path dir = vl::test::temp_dir("catalog-record-name");
    // The name differs from record.json only in case, so on a file system that ignores case the
    // record and the module would be one file. The cached copy is therefore renamed.
    const oc::Entry odd = dl_entry("odd", "Record.JSON");
    fs::path cached, opened;
    std::string error;
    ASSERT_TRUE(oc::save_cached_download(dir / "cache", dl_source, odd, dl_result("module bytes"), cached, error));
    EXPECT_EQ(cached.filename(), "Record_file.JSON");
    oc::DownloadResult loaded;
    ASSERT_TRUE(oc::load_cached_download(dir / "cache", dl_source, odd, loaded, error)) << error;
    EXPECT_EQ(loaded.bytes, "module bytes");
    // The working copy gets the entry's own name back; the changed name exists only inside the
    // cache.
    ASSERT_TRUE(oc::create_open_copy(dir / "cache", dl_source, odd, dir / "dl", 3, opened, error)) << error;
    EXPECT_EQ(opened.filename(), "Record.JSON");
    EXPECT_EQ(vl::test::read_text(opened), "module bytes");
    fs::remove_all(dir);
}

TEST(CatalogDownloads, OpenCopiesAndExports) {
    const fs::path dir = vl::test::temp_dir("catalog-open-copies");
    const oc::Entry tune = dl_entry("t", "tune.mod");
    fs::path cached, first, second;
    std::string error;
    EXPECT_FALSE(oc::create_open_copy(dir / "cache", dl_source, tune, dir / "dl", 1, first, error));
    EXPECT_EQ(error, "download is not cached");

    ASSERT_TRUE(oc::save_cached_download(dir / "cache", dl_source, tune, dl_result("one"), cached, error));
    // Both copies are opened with the number 7, so the number alone cannot keep their folders
    // apart.
    ASSERT_TRUE(oc::create_open_copy(dir / "cache", dl_source, tune, dir / "dl", 7, first, error)) << error;
    ASSERT_TRUE(oc::save_cached_download(dir / "cache", dl_source, tune, dl_result("two"), cached, error));
    ASSERT_TRUE(oc::create_open_copy(dir / "cache", dl_source, tune, dir / "dl", 7, second, error)) << error;
    EXPECT_NE(first.parent_path(), second.parent_path());
    for (const fs::path& p : {first, second}) {
        EXPECT_EQ(p.parent_path().parent_path(), dir / "dl" / "modland");
        // rfind with position 0 tests for a prefix: the folder name is "open-", the number, a dash
        // and a further part that makes it unique.
        EXPECT_EQ(p.parent_path().filename().string().rfind("open-7-", 0), 0u);
        EXPECT_EQ(p.filename(), "tune.mod");
    }
    // The first copy keeps "one" after the cache has moved on to "two", so a working copy does not
    // follow its slot.
    EXPECT_EQ(vl::test::read_text(first), "one");
    EXPECT_EQ(vl::test::read_text(second), "two");
    // Each directory adds 1 to the count. Two saves of one entry must leave a single slot, with no
    // stray folder beside it.
    std::size_t slots = 0;
    for (const auto& f : fs::directory_iterator(dir / "cache" / "modland")) slots += f.is_directory();
    EXPECT_EQ(slots, 1u);

    // Export replaces a file and makes a missing folder.
    const fs::path kept = dir / "kept" / "deeper" / "mine.mod";
    ASSERT_TRUE(oc::export_cached_download(cached, kept, error)) << error;
    EXPECT_EQ(vl::test::read_text(kept), "two");
    // New bytes of another length show that the second export replaces the whole file.
    ASSERT_TRUE(oc::save_cached_download(dir / "cache", dl_source, tune, dl_result("three!"), cached, error));
    ASSERT_TRUE(oc::export_cached_download(cached, kept, error));
    EXPECT_EQ(vl::test::read_text(kept), "three!");
    EXPECT_FALSE(oc::export_cached_download(dir / "nothing.mod", kept, error));
    EXPECT_EQ(error, "cannot open the cached download");
    fs::remove_all(dir);
}

}  // namespace
