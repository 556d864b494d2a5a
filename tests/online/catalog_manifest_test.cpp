// Catalog manifests written by Python's json module: what passes, the
// message of every fault, what an entry becomes, listings and searches.
#include <gtest/gtest.h>

#include "online/online_catalog_manifest.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace {

namespace oc = vl::online_catalog;
using oc::ManifestCatalog;

// The name is given without its extension, as in the case table below.
std::string manifest_text(const std::string& name) {
    return vl::test::read_text(vl::test::data_dir() / "online" / "manifests" / (name + ".json"));
}

// The error string is passed straight through, so callers can seed it and see whether parse
// touched it.
ManifestCatalog manifest_fixture(const std::string& name, std::string& error) {
    return ManifestCatalog::parse(manifest_text(name), error);
}

// Ids keep the order of the entries, so comparing these lists checks order as well as content.
std::vector<std::string> manifest_ids(const std::vector<oc::Entry>& entries) {
    std::vector<std::string> ids;
    for (const oc::Entry& e : entries) ids.push_back(e.id);
    return ids;
}

TEST(ManifestCatalog, FaultsAndTheirMessages) {
    struct Case {
        const char* file;
        std::string error;  // empty: the manifest passes
    };
    // These three messages are shared by several cases: a wrong header, an entry whose id or path
    // is unusable, and a size that is a number but not a possible file size. A size of another
    // JSON kind gets the general "must be a number" message instead.
    const std::string version = "manifest must be vorlune-tracker-catalog version 1";
    const std::string unsafe = "manifest entry needs a non-empty id and safe relative path";
    const std::string invalid_size = "field size is not a valid file size";
    const std::vector<Case> cases = {
        {"version_1_0", ""},
        {"version_2", version},
        {"version_string", version},
        {"format_other", version},
        {"top_array", version},
        {"format_number", "field format must be a string"},
        {"entries_missing", "manifest entries must be an array"},
        {"entries_object", "manifest entries must be an array"},
        {"entries_empty", ""},
        {"entry_not_object", "manifest entry must be an object"},
        {"base_url_number", "field base_url must be a string"},
        {"size_null", ""},
        {"size_fraction", invalid_size},
        {"size_negative", invalid_size},
        {"size_2_64", invalid_size},
        {"size_true", "field size must be a number"},
        {"size_string", "field size must be a number"},
        {"size_2_53", ""},
        {"size_whole_float", ""},
        {"path_dotdot", unsafe},
        {"path_backslash", unsafe},
        {"path_slashes_only", unsafe},
        {"id_empty", unsafe},
        {"id_missing", unsafe},
        {"id_number", "field id must be a string"},
        {"entry_format_number", "field format must be a string"},
        // The entry's format is read last: an empty id or a missing url is
        // reported before a format of the wrong kind.
        {"id_empty_format_number", unsafe},
        {"no_url_format_number", "manifest entry needs url or a root base_url"},
        {"title_number", "field title must be a string"},
        {"sha256_list", "field sha256 must be a string"},
        {"authors_string", "manifest authors must be an array"},
        {"groups_number_value", "manifest groups values must be strings"},
        {"no_url", "manifest entry needs url or a root base_url"},
        {"no_url_base_null", "manifest entry needs url or a root base_url"},
        {"no_url_base", ""},
        {"bad_after_500", "manifest sample_names must be an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The marker tells an untouched string from a cleared one, as a manifest that passes must
        // not write to it.
        std::string error = "kept";
        const ManifestCatalog catalog = manifest_fixture(c.file, error);
        if (c.error.empty()) {
            EXPECT_EQ(error, "kept");
            EXPECT_EQ(catalog.capabilities.identifier, "manifest-v1");
        } else {
            EXPECT_EQ(error, c.error);
            // One fault rejects the whole manifest. Entries read before the bad one, the base
            // address and the capabilities are all back at their defaults, so a caller never sees
            // half a catalog.
            EXPECT_TRUE(catalog.entries.empty());
            EXPECT_EQ(catalog.base_url, "");
            EXPECT_EQ(catalog.capabilities, oc::CatalogCapabilities{});
        }
    }
    // Not JSON at all: the JSON reader's own message.
    const std::string broken = manifest_text("not_json");
    vl::automation::json::Value ignored;
    std::string json_error, error;
    // The JSON reader is run on the same text first to get the expected message, so its wording is
    // not repeated here.
    ASSERT_FALSE(vl::automation::json::Value::parse(broken, ignored, json_error));
    // Without this check, two empty strings would compare equal below and the test would prove
    // nothing.
    EXPECT_FALSE(json_error.empty());
    EXPECT_TRUE(ManifestCatalog::parse(broken, error).entries.empty());
    EXPECT_EQ(error, json_error);
}

TEST(ManifestCatalog, WhatEntriesBecome) {
    std::string error;
    // A null size ends up as 0, the value that the download check takes as "not stated" and does
    // not compare.
    EXPECT_EQ(manifest_fixture("size_null", error).entries.at(0).size, 0u);
    // This number is 2 to the power 53, which a double still holds exactly, so it must arrive in
    // the 64-bit size without rounding.
    EXPECT_EQ(manifest_fixture("size_2_53", error).entries.at(0).size, 9007199254740992ull);
    EXPECT_EQ(manifest_fixture("size_whole_float", error).entries.at(0).size, 2048u);
    EXPECT_EQ(manifest_fixture("entries_empty", error).entries.size(), 0u);
    const ManifestCatalog based = manifest_fixture("no_url_base", error);
    // Parse keeps the base address on the catalog and leaves the entry's url unset. It does not
    // join the two, so whoever needs an address has to handle the missing one.
    EXPECT_EQ(based.base_url, "https://catalog.invalid/mods/");
    EXPECT_EQ(based.entries.at(0).url, std::nullopt);

    const ManifestCatalog catalog = manifest_fixture("names", error);
    // The string has been shared by the parses above, and success leaves it untouched, so this
    // also confirms that none of them failed.
    ASSERT_EQ(error, "");
    // Fatal, because the lines below index the entries with [], which does not check its range.
    ASSERT_EQ(catalog.entries.size(), 3u);
    const oc::Entry& tune = catalog.entries[0];
    EXPECT_EQ(tune.id, "t1");
    EXPECT_EQ(tune.file_name, "tune.xm");
    EXPECT_EQ(tune.format, "XM");
    EXPECT_EQ(tune.instrument_names, (std::vector<std::string>{"lead", "bass", "kick"}));
    EXPECT_EQ(tune.authors, std::vector<std::string>{"Ann"});
    EXPECT_TRUE(tune.groups.empty());
    EXPECT_EQ(tune.title, "Tune");
    EXPECT_EQ(tune.released, "1994-05");
    EXPECT_EQ(tune.sha256, "AB12");
    EXPECT_EQ(tune.url, "https://catalog.invalid/tune.xm");
    // Any one of these being set makes the condition true, so a single check covers three absent
    // texts and the flag.
    EXPECT_FALSE(tune.description || tune.song_message || tune.metadata_note || tune.details_loaded);
    const oc::Entry& other = catalog.entries[1];
    EXPECT_EQ(other.file_name, "other.name");
    EXPECT_EQ(other.format, "mod");  // taken as written
    EXPECT_EQ(catalog.entries[2].format, "");  // null format: from the name, an unknown family
    // A folder listing has false in the middle place; a manifest catalog sets all three.
    EXPECT_EQ(catalog.capabilities.flags, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(catalog.capabilities.fields.size(), 8u);
    EXPECT_EQ(catalog.capabilities.note, "Metadata coverage is per entry; absent fields are unknown.");
}

TEST(ManifestCatalog, BrowseByPathComponents) {
    std::string error;
    const ManifestCatalog catalog = manifest_fixture("browse", error);
    ASSERT_EQ(error, "");
    // Catalog order: by path, then id.
    EXPECT_EQ(manifest_ids(catalog.entries), (std::vector<std::string>{"y", "v", "x", "u", "w", "z"}));
    struct Case {
        std::string path;
        std::vector<std::string> folders, files;
    };
    // Only direct children are listed: "a" shows folder b and files v and x, while y appears under
    // "/a/b/", whose outer slashes are ignored. Matching starts at the root, so "b" does not find
    // a/b. "a/.." is not resolved to the root but finds nothing, the same as an unknown folder.
    for (const Case& c : {Case{"", {"a", "b", "c"}, {"z"}}, Case{"a", {"b"}, {"v", "x"}}, Case{"/a/b/", {}, {"y"}},
                          Case{"c", {}, {"w"}}, Case{"b", {"c"}, {}}, Case{"a/..", {}, {}}, Case{"zz", {}, {}}}) {
        SCOPED_TRACE(c.path);
        const oc::BrowseResult got = catalog.browse(c.path);
        EXPECT_EQ(got.folders, c.folders);
        EXPECT_EQ(manifest_ids(got.files), c.files);
        // Complete holds for an unknown folder too, so callers cannot use it to tell whether a
        // path exists.
        EXPECT_TRUE(got.complete);
    }
}

TEST(ManifestCatalog, SearchFields) {
    std::string error;
    const ManifestCatalog catalog = manifest_fixture("search", error);
    ASSERT_EQ(error, "");
    using F = oc::SearchField;
    // The ids are listed in catalog order, which is why the full list reads 3, 1, 2.
    struct Case {
        F field;
        std::string text;
        std::vector<std::string> ids;
    };
    // Case is ignored, in Cyrillic too. The all_text search runs over several fields joined by
    // line feeds, so the long needle can span five of them. An empty text returns the full catalog
    // even for F(8), a value cast from a number, while "sun" in that field finds nothing.
    const std::vector<Case> cases = {
        {F::file_name, "ONE", {"1"}},
        {F::file_name, "sun", {"3"}},  // the stated file name, not the path
        {F::title, "sun", {"1"}},
        {F::title, "\xD0\xBD\xD0\xBE\xD1\x87", {"3"}},  // ноч finds НОЧЬ
        {F::author, "zed", {"2"}},                     // not the group of entry 1
        {F::author, "ra\n", {"3"}},                    // each author ends with a LF
        {F::group, "ZED", {"1"}},
        {F::instruments, "arbor", {"2"}},  // the sample name, not entry 1's author
        {F::all_text, "arbor", {"2"}},
        {F::all_text, "team", {}},  // groups are not part of it
        {F::all_text, "sunrise", {"1", "2"}},
        {F::all_text, "x/two", {"2"}},
        {F::all_text, "mod\nsunrise\ncalm piece\ngreets\npiano", {"1"}},
        {F::message, "GREETS", {"1"}},
        {F::description, "calm", {"1"}},
        {F::description, "night", {}},
        {F(8), "sun", {}},
        {F::title, "", {"3", "1", "2"}},
        {F(8), "", {"3", "1", "2"}},
    };
    // A catalog whose entries were set rather than parsed searches them one by one, to the same hits.
    ManifestCatalog assigned;
    // Only the entries are copied, so whatever else parse prepared is absent here, and search must
    // not depend on it.
    assigned.entries = catalog.entries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cast gives both pointers one type. Without it the list would mix a pointer to const
        // with a pointer to non-const, and the loop could not deduce its element type.
        for (const ManifestCatalog* searched : {&catalog, static_cast<const ManifestCatalog*>(&assigned)}) {
            const oc::SearchResult got = searched->search({c.field, c.text});
            // Both catalogs must return the same ids in the same order, so a change to one way of
            // searching has to be matched in the other.
            EXPECT_EQ(manifest_ids(got.entries), c.ids);
            EXPECT_TRUE(got.complete);
        }
    }
}

}  // namespace
