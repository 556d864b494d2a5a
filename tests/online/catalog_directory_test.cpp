// Folder answers of web servers: the page Python's http.server serves,
// autoindex pages, JSON listings, the anchor scanner's edges, and search.
#include <gtest/gtest.h>

#include <algorithm>

#include "online/online_catalog_directory.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace {

namespace oc = vl::online_catalog;
using oc::DirectoryCatalog;
using Listed = std::vector<std::string>;

// Names come out in catalog order with repeats kept, so a file linked twice shows up twice. A test
// that doesn't care about order must sort its own copy.
Listed listed_names(const DirectoryCatalog& c) {
    Listed out;
    for (const oc::Entry& e : c.entries) out.push_back(e.file_name);
    return out;
}

// Paths carry the folder handed to parse in front of the file name, so this list, unlike
// listed_names, shows whether that prefix was joined correctly.
Listed listed_paths(const DirectoryCatalog& c) {
    Listed out;
    for (const oc::Entry& e : c.entries) out.push_back(e.path);
    return out;
}

TEST(DirectoryCatalog, PythonServedFolderGivesItsNames) {
    const auto dir = vl::test::data_dir() / "online" / "served";
    vl::automation::json::Value names;
    std::string error;
    // A fatal check, because the expected lists below are read out of this value and mean nothing
    // if the fixture did not parse.
    ASSERT_TRUE(vl::automation::json::Value::parse(vl::test::read_text(dir / "names.json"), names, error)) << error;
    Listed folders, files;
    for (const auto& v : names.object.at("folders").array) folders.push_back(v.string);
    for (const auto& v : names.object.at("files").array) files.push_back(v.string);

    // The marker proves that a successful parse leaves the caller's string alone. Starting from an
    // empty string could not tell "untouched" from "cleared".
    error = "kept";
    const DirectoryCatalog c = DirectoryCatalog::parse(vl::test::read_text(dir / "listing.html"), "songs", error);
    EXPECT_EQ(error, "kept");
    // Folders are compared without sorting, so names.json must hold them in the order parse
    // returns. Files are sorted on both sides first, which leaves their order unchecked here.
    EXPECT_EQ(c.folders, folders);
    Listed got = listed_names(c);
    std::sort(got.begin(), got.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(got, files);
    // An entry from a page gets the same text as id and path: "songs", a slash, then the decoded
    // file name. Its size stays 0, and its format comes from the name alone.
    for (const oc::Entry& e : c.entries) {
        EXPECT_EQ(e.id, "songs/" + e.file_name);
        EXPECT_EQ(e.path, e.id);
        EXPECT_EQ(e.format, oc::format_from_path(e.file_name));
        EXPECT_EQ(e.size, 0u);
    }
    EXPECT_EQ(c.capabilities.identifier, "directory");
    EXPECT_EQ(c.capabilities.flags, (std::array<bool, 3>{true, false, true}));
    // Only file names are searchable in a folder listing. The search test below depends on this: a
    // query on another field finds nothing.
    EXPECT_EQ(c.capabilities.fields, std::set<oc::SearchField>{oc::SearchField::file_name});
    EXPECT_EQ(c.capabilities.note, "Current folder file names only");
}

TEST(DirectoryCatalog, AutoindexPages) {
    const auto data = vl::test::source_dir() / "tests" / "online" / "data";
    std::string error;
    // With an empty folder path nothing is put in front of the name, not even a slash, so
    // "beat.S3M" is both file name and path.
    const DirectoryCatalog apache = DirectoryCatalog::parse(vl::test::read_text(data / "apache_autoindex.html"), "", error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(apache.folders, Listed{"chip"});
    EXPECT_EQ(listed_paths(apache), (Listed{"Space Debris.mod", "beat.S3M", "notes.txt"}));
    EXPECT_EQ(apache.entries.at(1).format, "S3M");
    // A file of no known family stays in the listing with an empty format; it is not dropped.
    EXPECT_EQ(apache.entries.at(2).format, "");

    // Slashes around the folder path are trimmed before joining: "/music/" and "tune.mod" give
    // "music/tune.mod", with no leading or doubled slash.
    const DirectoryCatalog nginx =
        DirectoryCatalog::parse(vl::test::read_text(data / "nginx_autoindex.html"), "/music/", error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(nginx.folders, Listed{"old songs"});
    EXPECT_EQ(listed_paths(nginx), (Listed{"music/k\xC3\xB6nig.xm", "music/tune.mod"}));
}

TEST(DirectoryCatalog, JsonListings) {
    // sizes runs parallel to paths, one number per listed file. For a case with an error, the
    // three lists are empty because a failed parse hands back nothing.
    struct Case {
        std::string body, path;
        std::string error;  // empty: parses
        Listed folders, paths;
        std::vector<std::uint64_t> sizes;
    };
    // An unusable size becomes 0 and the file stays: 5e9, 12.5, "7", -1 and a missing size give 0,
    // while 4294967295 is kept. Unsafe names and types other than file and directory are skipped
    // without an error. Folders are sorted and made unique, so zz, aa, zz gives aa, zz. A
    // malformed entry is different: it fails the whole listing, even after a good one.
    const std::vector<Case> cases = {
        {R"([{"name":"tune.mod","type":"file","size":1000}])", "", "", {}, {"tune.mod"}, {1000}},
        {R"( [{"name":"tune.mod","type":"file","size":1000}])", "music", "", {}, {"music/tune.mod"}, {1000}},
        {R"([{"name":"a.xm","type":"file","size":5e9},{"name":"b.xm","type":"file","size":12.5},)"
         R"({"name":"c.xm","type":"file","size":"7"},{"name":"d.xm","type":"file","size":4294967295},)"
         R"({"name":"e.xm","type":"file","size":-1},{"name":"f.xm","type":"file"}])",
         "", "", {}, {"a.xm", "b.xm", "c.xm", "d.xm", "e.xm", "f.xm"}, {0, 0, 0, 4294967295u, 0, 0}},
        {R"([{"name":"..","type":"directory"},{"name":"a/b","type":"file"},{"name":"zz","type":"directory"},)"
         R"({"name":"aa","type":"directory"},{"name":"zz","type":"directory"},{"name":"l","type":"symlink"},)"
         R"({"name":"x\u0001","type":"file"},{"name":"b\\c","type":"file"},{"name":"","type":"file"}])",
         "", "", {"aa", "zz"}, {}, {}},
        {"[]", "", "", {}, {}, {}},
        {R"([{"name":"a.mod","type":"file"},{"name":"b.mod"}])", "", "directory JSON entry needs name and type", {}, {}, {}},
        {R"([{"name":"a.mod","type":1}])", "", "directory JSON entry needs name and type", {}, {}, {}},
        {R"([{"name":"a.mod","type":"file"},3])", "", "directory JSON entry must be an object", {}, {}, {}},
        {R"([1,{"name":"a.mod"}])", "", "directory JSON entry must be an object", {}, {}, {}},
        {"   ", "", "directory listing or catalog.json required", {}, {}, {}},
        {"", "", "directory listing or catalog.json required", {}, {}, {}},
        {"x[]", "", "directory listing or catalog.json required", {}, {}, {}},
        {R"({"name":"a"})", "", "directory listing or catalog.json required", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string error = "kept";
        const DirectoryCatalog got = DirectoryCatalog::parse(c.body, c.path, error);
        // The marker must survive success and be replaced on failure, so one comparison covers
        // both outcomes.
        EXPECT_EQ(error, c.error.empty() ? "kept" : c.error);
        EXPECT_EQ(got.folders, c.folders);
        EXPECT_EQ(listed_paths(got), c.paths);
        std::vector<std::uint64_t> sizes;
        for (const oc::Entry& e : got.entries) sizes.push_back(e.size);
        EXPECT_EQ(sizes, c.sizes);
        // The identifier is filled in only on success, so a rejected listing can be told from an
        // empty but valid one such as "[]".
        EXPECT_EQ(got.capabilities.identifier, c.error.empty() ? "directory" : "");
    }
    // Broken JSON after '[': the JSON reader's own message.
    vl::automation::json::Value ignored;
    std::string json_error, error;
    // "[{" starts with a bracket and therefore reaches the JSON reader, whereas "x[]" is turned
    // away earlier with the listing message. Comparing with the reader's own text keeps this test
    // independent of its wording.
    ASSERT_FALSE(vl::automation::json::Value::parse("[{", ignored, json_error));
    DirectoryCatalog::parse("[{", "", error);
    EXPECT_EQ(error, json_error);
}

TEST(DirectoryCatalog, AnchorScanning) {
    struct Case {
        const char* what;
        std::string body;
        Listed folders, files;
    };
    // Escapes are decoded once: a%2541.mod becomes a%41.mod, where a second pass would give
    // aA.mod. A tag ends at its first '>', even inside quotes, so in href="a>b.mod" the closing
    // quote is never found and the link is skipped. After a link the scan resumes behind the next
    // lower-case </a>; without one it stops, and that link is lost too. Repeated folders are
    // merged, repeated files are not.
    const std::vector<Case> cases = {
        {"folder and file", R"(<p><a href="songs/">s</a> <a href='tune.xm'>t</a>)", {"songs"}, {"tune.xm"}},
        {"skipped links",
         R"(<a href="../">up</a><a href="/icons/x.gif">i</a><a href="https://h/x.mod">h</a><a href="//host/x.mod">p</a>)"
         R"(<a href="?C=N;O=D">sort</a><a href="">e</a><a href="ok.mod">ok</a>)",
         {},
         {"ok.mod"}},
        {"query and one decoding", R"(<a href="my%20tune.mod?dl=1">x</a><a href="a%2541.mod">y</a><a href="b%zz%4.mod#f">z</a>)",
         {},
         {"my tune.mod", "a%41.mod", "b%zz%4.mod"}},
        {"names ending in an escape", R"(<a href="caf%C3%A9/">c</a><a href="tune.mo%64">t</a>)", {"caf\xC3\xA9"},
         {"tune.mod"}},
        {"plus and references stay", R"(<a href="a+b&amp;c.mod">x</a>)", {}, {"a+b&amp;c.mod"}},
        {"upper-case tag is not read, HREF= is", R"(<A href="no.mod">n</A><a HREF="yes.mod">y</a>)", {}, {"yes.mod"}},
        {"upper-case close resumes at the next lower-case one",
         R"(<a href="one.mod">1</A><a href="skipped.mod">2</a><a href="three.mod">3</a>)", {}, {"one.mod", "three.mod"}},
        {"data-href is another attribute", R"(<a data-href="no.mod" href="yes.mod">x</a>)", {}, {"yes.mod"}},
        {"href value ends inside the tag", R"(<a href="a>b.mod">x</a><a href="c.mod">c</a>)", {}, {"c.mod"}},
        {"unquoted href", R"(<a href=tune.mod>t</a><a href="b.mod">b</a>)", {}, {"b.mod"}},
        {"no </a> ends the scan", R"(<a href="a.mod">a</a><a href="b.mod">b<a href="c.mod">c)", {}, {"a.mod"}},
        {"no > ends the scan", R"(<a href="a.mod">a</a><a href="b.mod")", {}, {"a.mod"}},
        {"linked twice", R"(<a href="t.mod">1</a><a href="t.mod">2</a><a href="d/">3</a><a href="d/">4</a>)", {"d"},
         {"t.mod", "t.mod"}},
        {"only folders", R"(<a href="x/">x</a>)", {"x"}, {}},
        // Tags that merely begin with "a" are not anchors, and do not hide the link after them.
        {"abbr before a link", R"(<abbr title="x">y</abbr><a href="tune.mod">tune.mod</a>)", {}, {"tune.mod"}},
        {"area and aside", R"(<area href="map.mod"><aside><a
href="in.mod">i</a></aside>)", {}, {"in.mod"}},
        {"anchor without attributes", R"(<a>x</a><a	href="tab.mod">t</a>)", {}, {"tab.mod"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = "kept";
        const DirectoryCatalog got = DirectoryCatalog::parse(c.body, "", error);
        EXPECT_EQ(error, "kept");
        EXPECT_EQ(got.folders, c.folders);
        // Files are compared unsorted, so they have to appear in page order.
        EXPECT_EQ(listed_names(got), c.files);
    }
    // A page without a usable link is an error, while the JSON listing "[]" is a valid empty
    // folder. The three bodies have no link at all, only skipped or upper-case ones, and only an
    // unquoted one.
    for (const std::string body : {"<html><body>nothing</body></html>", R"(<a href="../">up</a><A HREF="x.mod">x</A>)",
                                   "<abbr>a</abbr><a href=x.mod>x</a>"}) {
        SCOPED_TRACE(body);
        std::string error;
        const DirectoryCatalog got = DirectoryCatalog::parse(body, "", error);
        EXPECT_EQ(error, "directory listing has no supported entries");
        EXPECT_TRUE(got.entries.empty() && got.folders.empty());
    }
}

TEST(DirectoryCatalog, SearchAndBrowseStayInTheFolder) {
    std::string error;
    const DirectoryCatalog c = DirectoryCatalog::parse(
        R"(<a href="tune.mod">1</a><a href="Tune.XM">2</a><a href="other.s3m">3</a><a href="sub/">4</a>)", "a/b", error);
    ASSERT_EQ(error, "");
    using F = oc::SearchField;
    struct Case {
        F field;
        std::string text;
        Listed paths;
    };
    // "TUNE" finds both spellings because case is ignored. "b/" occurs in each path but in no file
    // name, so it finds nothing. The author and all_text fields find nothing either, and neither
    // does an empty text, which in a manifest catalog returns the full list.
    for (const Case& q : {Case{F::file_name, "TUNE", {"a/b/tune.mod", "a/b/Tune.XM"}}, Case{F::file_name, "b/", {}},
                          Case{F::author, "tune", {}}, Case{F::all_text, "tune", {}}, Case{F::file_name, "", {}}}) {
        SCOPED_TRACE(q.text);
        const oc::SearchResult got = c.search({q.field, q.text});
        Listed paths;
        for (const oc::Entry& e : got.entries) paths.push_back(e.path);
        EXPECT_EQ(paths, q.paths);
        // A search without hits still counts as complete; an empty result does not mean that
        // something was left unread.
        EXPECT_TRUE(got.complete);
    }
    // The catalog holds one folder, so browse ignores the path it is given and returns that
    // folder's content.
    const oc::BrowseResult listed = c.browse("anything/else");
    EXPECT_EQ(listed.folders, Listed{"sub"});
    EXPECT_EQ(listed.files, c.entries);
    EXPECT_TRUE(listed.complete);
    // The result leaves its path unset, although the catalog was parsed for "a/b".
    EXPECT_FALSE(listed.path.has_value());
}

TEST(DirectoryCatalog, NameRules) {
    // These are the names a listing must not turn into paths: empty, the two dot names, either
    // kind of slash, and control bytes, where 0x1F and 0x7F mark the edges.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\x7F", "a\x1F"}) EXPECT_FALSE(DirectoryCatalog::safe_name(bad));
    // Only exactly "." and ".." are refused, so three dots or a leading dot pass, as do spaces and
    // UTF-8 bytes above 0x7F.
    for (const char* good : {"...", ".hidden", "a b", "\xC3\xA9"}) EXPECT_TRUE(DirectoryCatalog::safe_name(good));
    // Hex digits of either case decode, so %4a and %4A both give J. A percent sign without two hex
    // digits behind it stays as written, at the end of the text too, and a plus does not become a
    // space.
    EXPECT_EQ(DirectoryCatalog::percent_decode("%41%4a%4A%%2%g1+%"), "AJJ%%2%g1+%");
}

}  // namespace
