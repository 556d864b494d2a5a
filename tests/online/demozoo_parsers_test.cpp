// The Demozoo response parsers on bodies written by Python's json module
// (tests/online/fixtures/make_demozoo.py).
#include <gtest/gtest.h>

#include "demozoo_test_support.hpp"
#include "online/demozoo_catalog.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace dz = vl::online_catalog::demozoo;
using vl::test::demozoo_api;
using vl::test::demozoo_fixture;

// Feeds saved response bodies to parse_page, parse_detail and parse_releasers, and plain addresses
// to api_url. Accepted bodies are compared field by field, while refused ones are matched to an
// exact message. The refusal tests hand in an output that already holds something and check that
// it comes back unchanged, so a caller can keep its earlier result after an error. Limits are
// tested on both sides where the fixtures allow it, such as 1000 and 1001 results.
TEST(DemozooParsers, PagesAndTheirNextLinks) {
    struct Case {
        std::string file;
        // An empty error marks a body that must parse; next and count are compared just for those.
        std::string error;
        std::string next;
        std::size_t count;
    };
    // A null, absent or empty next link all mean that no page follows. The refusals name the stage
    // that failed: the body as a whole, the result list, a single production or the pagination
    // link. One bad production refuses the whole page instead of being dropped from it.
    for (const Case& c : {Case{"next_null.json", "", "", 1}, Case{"next_absent.json", "", "", 1},
                          Case{"next_empty.json", "", "", 1},
                          Case{"next_api.json", "", demozoo_api("productions/?page=2&supertype=music"), 1},
                          Case{"next_outside.json", "Invalid Demozoo pagination URL", "", 0},
                          Case{"next_api_key.json", "Invalid Demozoo pagination URL", "", 0},
                          Case{"next_number.json", "Invalid Demozoo pagination URL", "", 0},
                          Case{"results_1000.json", "", "", 1000},
                          Case{"results_1001.json", "Invalid Demozoo result list", "", 0},
                          Case{"list_id_12_5.json", "Invalid Demozoo production", "", 0},
                          Case{"list_id_0.json", "Invalid Demozoo production", "", 0},
                          Case{"list_no_title.json", "Invalid Demozoo production", "", 0},
                          Case{"list_title_4097.json", "Invalid Demozoo production", "", 0},
                          Case{"list_bare_author.json", "Invalid Demozoo production", "", 0},
                          Case{"list_class_257.json", "Invalid Demozoo production", "", 0},
                          Case{"big.json", "Invalid Demozoo list response", "", 0},
                          Case{"auth_ok.json", "Invalid Demozoo result list", "", 0}}) {
        SCOPED_TRACE(c.file);
        dz::Page page;
        // A successful parse must replace this even when the page has no next link, and a failed
        // one must leave it alone.
        page.next = "untouched";
        std::string error = "stale";
        EXPECT_EQ(dz::parse_page(demozoo_fixture(c.file), page, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(page.next, c.next);
            EXPECT_EQ(page.productions.size(), c.count);
        } else {
            EXPECT_EQ(page.next, "untouched");
            EXPECT_TRUE(page.productions.empty());
        }
    }
    // The padded body is valid JSON: it is refused for its size alone.
    const std::string big = demozoo_fixture("big.json");
    // The limit is 4194304 bytes, which is 4 * 1024 * 1024, and the fixture is one byte longer.
    // Dropping the last byte of padding leaves valid JSON of exactly the permitted size.
    ASSERT_EQ(big.size(), 4194305u);
    dz::Page page;
    std::string error;
    EXPECT_TRUE(dz::parse_page(big.substr(0, 4194304), page, error)) << error;
    // Valid JSON is not enough: the top level must be an object and its results must be a list.
    for (const std::string body : {"", "[]", "null", "{\"results\": {}}"}) {
        EXPECT_FALSE(dz::parse_page(body, page, error)) << body;
    }
}

TEST(DemozooParsers, DetailOfOneProduction) {
    dz::Production p;
    std::string error;
    ASSERT_TRUE(dz::parse_detail(demozoo_fixture("detail_full.json"), p, error)) << error;
    EXPECT_EQ(p.entry.id, "42");
    EXPECT_EQ(p.entry.title, "Full Tune");
    EXPECT_EQ(p.entry.url, "https://demozoo.org/productions/42/");
    EXPECT_EQ(p.entry.released, std::nullopt);  // an empty date stays unset
    EXPECT_EQ(p.supertype, "music");
    EXPECT_EQ(p.entry.authors, (std::vector<std::string>{"Nick", "Other"}));
    EXPECT_EQ(p.entry.groups, std::vector<std::string>{"Crew"});
    EXPECT_EQ(p.types, (std::vector<std::string>{"Music", "Tracked Music"}));
    EXPECT_EQ(p.entry.types, p.types);
    EXPECT_TRUE(p.platforms.empty());
    // Empty class, a space, user information and another scheme are skipped.
    EXPECT_EQ(p.links, (std::vector<dz::Link>{{"SceneOrgFile", "https://files.scene.org/view/music/tune.xm"},
                                              {"BaseUrl", "http://host.invalid/songs/tune.zip"}}));
    // The links found stay in the production. The entry's own links, file name and size are left
    // at their defaults, and details_loaded stays false.
    EXPECT_EQ(p.entry.file_name, "");
    EXPECT_TRUE(p.entry.links.empty());
    EXPECT_FALSE(p.entry.details_loaded);
    EXPECT_EQ(p.entry.size, 0u);

    dz::Production odd;
    // A supertype of the wrong JSON type is read as empty and does not refuse the body, unlike a
    // bad id, title or author.
    ASSERT_TRUE(dz::parse_detail(demozoo_fixture("detail_numeric_supertype.json"), odd, error)) << error;
    EXPECT_EQ(odd.supertype, "");
    EXPECT_EQ(odd.entry.released, std::nullopt);
    EXPECT_EQ(odd.entry.authors, std::vector<std::string>{"Nick"});
    EXPECT_EQ(odd.platforms, std::vector<std::string>{"Amiga OCS/ECS"});

    for (const char* bad : {"id_12_5", "id_0", "no_title", "title_4097", "bare_author", "class_257"}) {
        SCOPED_TRACE(bad);
        // The copy starts with known contents, so a parser that filled in some fields before
        // failing would change the entry.
        dz::Production kept = odd;
        // The name is put together from the list above: "id_0" gives detail_id_0.json.
        EXPECT_FALSE(dz::parse_detail(demozoo_fixture(std::string("detail_") + bad + ".json"), kept, error));
        EXPECT_EQ(error, "Invalid Demozoo detail response");
        EXPECT_EQ(kept.entry, odd.entry);
    }
}

TEST(DemozooParsers, ReleaserSearches) {
    dz::ReleaserPage page;
    std::string error;
    ASSERT_TRUE(dz::parse_releasers(demozoo_fixture("releasers.json"), page, error)) << error;
    EXPECT_EQ(page.next, demozoo_api("releasers/?name=Nick&page=2"));
    ASSERT_EQ(page.entries.size(), 2u);
    // People and groups share the "author:" prefix on the id, so format and url tell them apart: 3
    // leads to /sceners/3/ and 7 to /groups/7/. The file name is set for the person and empty for
    // the group.
    EXPECT_EQ(page.entries[0].id, "author:3");
    EXPECT_EQ(page.entries[0].format, "AUTHOR");
    EXPECT_EQ(page.entries[0].file_name, "Nick");
    EXPECT_EQ(page.entries[0].title, "Nick");
    EXPECT_EQ(page.entries[0].url, "https://demozoo.org/sceners/3/");
    EXPECT_EQ(page.entries[1].id, "author:7");
    EXPECT_EQ(page.entries[1].format, "GROUP");
    EXPECT_EQ(page.entries[1].file_name, "");
    EXPECT_EQ(page.entries[1].url, "https://demozoo.org/groups/7/");

    struct Case {
        std::string file, error;
    };
    // big.json and next_api_key.json are also used for parse_page; here the same faults are
    // reported in the author wording.
    for (const Case& c : {Case{"releasers_is_group_1.json", "Invalid Demozoo author"},
                          Case{"releasers_id_0.json", "Invalid Demozoo author"},
                          Case{"releasers_next_number.json", "Invalid Demozoo author pagination"},
                          Case{"releasers_1001.json", "Invalid Demozoo author list"},
                          Case{"big.json", "Invalid Demozoo author response"},
                          Case{"next_api_key.json", "Invalid Demozoo author pagination"}}) {
        SCOPED_TRACE(c.file);
        // The copy holds the two entries parsed above, which a refused body must not clear or
        // extend.
        dz::ReleaserPage kept = page;
        EXPECT_FALSE(dz::parse_releasers(demozoo_fixture(c.file), kept, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(kept.entries, page.entries);
    }
}

TEST(DemozooParsers, ApiUrlRule) {
    struct Case {
        std::string url;
        bool ok;
    };
    // An escaped percent sign passes in the query, but an escape in the path is refused, as are
    // "..", a fragment, a raw space and an api_key parameter. The root needs its closing slash.
    // The host must match in full, so demozoo.org.invalid fails although it begins with the right
    // name, and a scheme in capitals fails too.
    for (const Case& c : {Case{demozoo_api(""), true}, Case{demozoo_api("productions/?page=2"), true},
                          Case{demozoo_api("productions/?title=50%25"), true},
                          Case{demozoo_api("productions/%41/"), false}, Case{demozoo_api("a..b/"), false},
                          Case{demozoo_api("productions/?page=2#x"), false},
                          Case{demozoo_api("productions/?page=2&api_key=1"), false},
                          Case{demozoo_api("productions/?x=1 2"), false},
                          Case{"https://demozoo.org/api/v1", false}, Case{"https://demozoo.org.invalid/api/v1/", false},
                          Case{"HTTPS://demozoo.org/api/v1/", false}}) {
        EXPECT_EQ(dz::api_url(c.url), c.ok) << c.url;
    }
}

}  // namespace
