// The catalog client over a scripted transport: loads with their validators
// and failures, directory folders fetched one by one, download addresses and
// the checks of downloaded files.
#include <gtest/gtest.h>

#include <cctype>

#include "online/online_catalog_client.hpp"
#include "support/fake_transport.hpp"
#include "support/test_support.hpp"
#include "util/online_catalog_zip.hpp"
#include "util/sha256.hpp"

namespace {

namespace oc = vl::online_catalog;
using vl::test::FakeTransport;

std::string client_fixture(const std::string& name) {
    return vl::test::read_text(vl::test::data_dir() / "online" / name);
}

oc::SourceConfig client_source(const std::string& adapter, const std::string& url) {
    return {adapter, adapter, adapter, url, true, std::nullopt};
}

TEST(CatalogClient, ModlandLoads) {
    const std::string zip = client_fixture("allmods.zip");
    const std::string index_url = oc::modland_index_url();
    EXPECT_EQ(index_url.rfind("https://", 0), 0u);
    EXPECT_EQ(index_url.substr(index_url.size() - 12), "/allmods.zip");

    struct Case {
        const char* what;
        oc::TransportResponse answer;
        bool ok, not_modified;
        std::string error;
        std::size_t records;  // of the model afterwards; 13 = kept from the cache, or loaded
    };
    auto response = [](int status, std::string body, std::string error = "") {
        oc::TransportResponse r;
        r.status = status;
        r.body = std::move(body);
        r.error = std::move(error);
        r.etag = "\"new\"";
        r.last_modified = "Tue, 15 Dec 2026 09:00:00 GMT";
        return r;
    };
    std::string zip_error, ignored;
    oc::read_zip_text_entry("PK not really", "allmods.txt", ignored, zip_error, oc::ModlandIndex::zip_text_limit);
    const std::vector<Case> cases = {
        {"fresh index", response(200, zip), true, false, "", 13},
        {"not modified", response(304, ""), false, true, "", 13},
        {"bad body keeps the cached model", response(200, "PK not really"), false, false, zip_error, 13},
        {"empty listing", response(200, client_fixture("emptymods.zip")), false, false, "", 13},
        {"not found", response(404, "<html>"), false, false, "HTTP 404", 13},
        {"redirect not followed", response(302, ""), false, false, "HTTP 302", 13},
        {"transport failure", response(0, "", "HTTP request failed (WinHTTP 12029)"), false, false,
         "HTTP request failed (WinHTTP 12029)", 13},
        {"body past the limit", response(200, std::string(oc::modland_index_limit + 1, 'x')), false, false,
         "response exceeds 16777216 bytes", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTransport transport;
        transport.answer(index_url, c.answer);
        oc::CatalogClient client(client_source("modland", "https://ftp.modland.com/pub/modules/"));
        std::string error;
        ASSERT_TRUE(client.load_cached(zip, error));
        oc::CatalogLoadMetadata metadata;
        EXPECT_EQ(client.load(transport, metadata, error, "\"old\"", "Mon, 14 Dec 2026 09:00:00 GMT"), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(metadata.not_modified, c.not_modified);
        ASSERT_TRUE(client.modland.has_value());
        EXPECT_EQ(client.modland->records.size(), c.records);
        const auto log = transport.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].url, index_url);
        EXPECT_EQ(log[0].method, "GET");
        EXPECT_EQ(log[0].if_none_match, "\"old\"");
        EXPECT_EQ(log[0].if_modified_since, "Mon, 14 Dec 2026 09:00:00 GMT");
        EXPECT_EQ(log[0].max_bytes, oc::modland_index_limit);
        EXPECT_EQ(log[0].authorization, "");
        if (c.ok) {
            EXPECT_EQ(metadata.bytes, zip);
            EXPECT_EQ(metadata.etag, "\"new\"");
            EXPECT_EQ(metadata.last_modified, "Tue, 15 Dec 2026 09:00:00 GMT");
        }
    }
}

TEST(CatalogClient, AdaptersThatLoadNothing) {
    for (const auto& [adapter, message] : {std::pair<std::string, std::string>{"modarchive", "Mod Archive API key is not configured"},
                                           {"demozoo", "unsupported source adapter"},
                                           {"Manifest", "unsupported source adapter"}}) {
        SCOPED_TRACE(adapter);
        FakeTransport transport;
        oc::CatalogClient client(client_source(adapter, "https://modarchive.org/"));
        std::string error;
        EXPECT_FALSE(client.load(transport, error));
        EXPECT_EQ(error, message);
        error.clear();
        EXPECT_FALSE(client.load_cached("anything", error));
        EXPECT_EQ(error, message);
        EXPECT_TRUE(transport.log().empty());
        EXPECT_FALSE(client.browse("").complete);
        EXPECT_FALSE(client.search({oc::SearchField::file_name, "x"}).complete);
        EXPECT_EQ(client.capabilities(), nullptr);
    }
}

TEST(CatalogClient, DirectoryFoldersAreFetchedOneByOne) {
    FakeTransport transport;
    const std::string root = "http://127.0.0.1:8000/mods";
    transport.answer(root, 200, R"(<a href="sub%20dir/">s</a><a href="a.mod">a</a>)");
    transport.answer(root + "/", 200, R"(<a href="b.xm">b</a>)");
    transport.answer(root + "/sub%20dir", 200, R"([{"name":"c.s3m","type":"file","size":12}])");
    transport.answer(root + "/broken", 200, "nothing here");
    oc::CatalogClient client(client_source("directory", root));
    std::string error;
    ASSERT_TRUE(client.load(transport, error)) << error;
    EXPECT_EQ(client.browse("").folders, std::vector<std::string>{"sub dir"});
    ASSERT_NE(client.capabilities(), nullptr);
    EXPECT_EQ(client.capabilities()->identifier, "directory");

    oc::BrowseResult top = client.browse(transport, "");
    ASSERT_EQ(top.files.size(), 1u);
    EXPECT_EQ(top.files[0].path, "b.xm");
    const oc::BrowseResult sub = client.browse(transport, "sub dir");
    ASSERT_EQ(sub.files.size(), 1u);
    EXPECT_EQ(sub.files[0].path, "sub dir/c.s3m");
    EXPECT_EQ(client.download_url(sub.files[0]), root + "/sub%20dir/c.s3m");
    EXPECT_EQ(client.search({oc::SearchField::file_name, "C.S"}).entries.size(), 1u);  // the folder fetched last

    for (const char* bad : {"broken", "missing"}) {
        const oc::BrowseResult none = client.browse(transport, bad);
        EXPECT_FALSE(none.complete);
        EXPECT_TRUE(none.files.empty() && none.folders.empty());
    }
    const auto log = transport.log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].url, root + "/");
    for (const auto& l : log) EXPECT_EQ(l.max_bytes, oc::listing_limit);
}

TEST(CatalogClient, RelativeUrls) {
    struct Case {
        std::string base, ref, out;
    };
    for (const Case& c : {Case{"https://h/dir/list.json", "a.mod", "https://h/dir/list.json/a.mod"},
                          Case{"https://h/dir/", "a.mod", "https://h/dir/a.mod"},
                          Case{"https://h/dir/x", "/y", "https://h/y"},
                          Case{"https://h", "/y", "https://h/y"},
                          Case{"h/dir", "/y", "h/dir/y"},
                          Case{"https://h/dir/?q=1", "a.mod", "https://h/dir/?q=1/a.mod"},
                          Case{"https://h/dir/", "../a.mod", "https://h/dir/../a.mod"},
                          Case{"https://h/dir/", "ftp://other/a.mod", "ftp://other/a.mod"},
                          Case{"", "a.mod", "a.mod"},
                          Case{"https://h/dir", "", "https://h/dir/"}}) {
        SCOPED_TRACE(c.base + " + " + c.ref);
        EXPECT_EQ(oc::resolve_relative_url(c.base, c.ref), c.out);
    }
}

std::string module_bytes() {
    std::string xm = "Extended Module: tune";
    xm.resize(400, '\0');
    return xm;
}

std::string hex_of(const std::string& bytes) {
    return vl::addons::sha256_hex(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

TEST(CatalogClient, DownloadsAndTheirChecks) {
    const std::string xm = module_bytes();
    std::string upper = hex_of(xm);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

    // A manifest without base_url, its entries' addresses relative to its folder.
    const std::string manifest_url = "http://127.0.0.1:8000/catalogs/list.json";
    const std::string manifest = R"({"format":"vorlune-tracker-catalog","version":1,"entries":[
        {"id":"1","path":"a/tune.xm","url":"files/tune.xm"},
        {"id":"2","path":"a/abs.xm","url":"http://127.0.0.1:8001/x/abs.xm"},
        {"id":"3","path":"a/host.xm","url":"/top/host.xm"}]})";
    FakeTransport transport;
    transport.answer(manifest_url, 200, manifest, "\"m1\"");
    oc::CatalogClient client(client_source("manifest", manifest_url));
    std::string error;
    ASSERT_TRUE(client.load(transport, error)) << error;
    ASSERT_EQ(client.manifest->entries.size(), 3u);
    const oc::Entry abs = client.manifest->entries[0], host = client.manifest->entries[1],
                    rel = client.manifest->entries[2];
    EXPECT_EQ(client.download_url(rel), "http://127.0.0.1:8000/catalogs/files/tune.xm");
    EXPECT_EQ(client.download_url(abs), "http://127.0.0.1:8001/x/abs.xm");
    EXPECT_EQ(client.download_url(host), "http://127.0.0.1:8000/top/host.xm");

    struct Case {
        const char* what;
        int status;
        std::string body;
        std::optional<std::string> sha256;
        std::uint64_t size;
        std::string format, error;
    };
    const std::vector<Case> cases = {
        {"good", 200, xm, std::nullopt, 0, "XM", ""},
        {"digest in lower case", 200, xm, hex_of(xm), 400, "XM", ""},
        {"digest in upper case", 200, xm, upper, 0, "XM", ""},
        {"wrong digest", 200, xm, hex_of(xm + "x"), 0, "XM", "sha256 mismatch"},
        {"server error page", 200, "<!DOCTYPE html><html>gone</html>", std::nullopt, 0, "", "server returned HTML"},
        {"size differs", 200, xm, std::nullopt, 401, "", "download size differs from catalog"},
        {"not found", 404, "", std::nullopt, 0, "", "HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oc::Entry e = rel;
        e.sha256 = c.sha256;
        e.size = c.size;
        transport.answer(client.download_url(e), c.status, c.body, "\"d\"", "Mon, 14 Dec 2026 09:00:00 GMT");
        const oc::DownloadResult got = client.download(transport, e);
        EXPECT_EQ(got.ok, c.error.empty());
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.format, c.format);
        EXPECT_EQ(got.url, "http://127.0.0.1:8000/catalogs/files/tune.xm");
        EXPECT_EQ(got.bytes, c.error.empty() ? xm : "");
        if (c.status == 200) {
            EXPECT_EQ(got.etag, "\"d\"");
        }
        EXPECT_EQ(transport.log().back().max_bytes, oc::download_limit);
    }

    // A Modland entry: the source URL as base, the path percent-encoded.
    oc::CatalogClient modland(client_source("modland", "https://ftp.modland.com/pub/modules"));
    oc::Entry entry;
    entry.path = "Fasttracker 2/Some Author/space \xC3\xA9.xm";
    EXPECT_EQ(modland.download_url(entry),
              "https://ftp.modland.com/pub/modules/Fasttracker%202/Some%20Author/space%20%C3%A9.xm");
}

}  // namespace
