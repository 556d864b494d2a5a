// "library.list" over real folders made by the fixture script: paging,
// folders always listed, other types never, the query, the walk's bound, and
// Windows' order of names. Under Wine the host's own disk and sort are used.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "automation/composition.hpp"
#include "composition_disk.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"

namespace {

using vl::automation::Composition;
using vl::automation::json::Value;

// The listing accepts absolute host paths only, so the fixture's path is converted before it is
// used.
std::string library_folder(const std::string& name) {
    return vl::test::host_text(vl::test::data_dir() / "automation" / "library" / name);
}

// The second argument is raw JSON placed before the closing brace, so it must begin with a comma:
// ,"offset":150 adds an offset to the directory.
Value list_params(const std::string& folder, const std::string& more = "") {
    Value p;
    std::string error;
    // The folder goes through the JSON writer because its backslashes have to be escaped; pasted
    // in directly they would break the text or change the path.
    const std::string text = "{\"directory\":" + Value::dump([&] {
        Value s;
        s.kind = Value::string_kind;
        s.string = folder;
        return s;
    }()) + more + "}";
    // A slip in a test's own JSON ends that test with the parser's message instead of passing for
    // a refusal by the command.
    if (!Value::parse(text, p, error)) throw std::runtime_error(error);
    return p;
}

Value list(const Value& params) {
    vl::PatternEditor editor;
    return Composition::run(editor, "library.list", params, vl::test::files_disk());
}

// Cuts the folder and one backslash off each path and keeps the order of the result, so callers
// check names and sorting together. The prefix check also catches a doubled separator.
std::vector<std::string> names_of(const Value& result, const std::string& folder) {
    std::vector<std::string> names;
    for (const Value& e : result.object.at("entries").array) {
        const std::string& path = e.object.at("path").string;
        EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "\\");
        names.push_back(path.substr(folder.size() + 1));
    }
    return names;
}

TEST(LibraryList, PagesOf150) {
    const std::string folder = library_folder("paged");
    struct Page {
        const char* more;
        std::size_t count;
        double next;
        const char* first;
    };
    // The next offset is offset plus count while entries remain, and -1 at the end: 3 + 1 gives 4,
    // but 48 + 102 reaches the total of 150. Without a limit a page holds 100. An offset equal to
    // the total is an empty page, not an error.
    for (const Page& page : {Page{"", 100, 100, "f000.wav"}, Page{R"(,"offset":100,"limit":100)", 50, -1, "f100.wav"},
                             Page{R"(,"offset":150)", 0, -1, nullptr}, Page{R"(,"offset":140,"limit":256)", 10, -1, "f140.wav"},
                             Page{R"(,"offset":48,"limit":102)", 102, -1, "f048.wav"},  // ends at the total
                             Page{R"(,"offset":3,"limit":1)", 1, 4, "f003.Vli"}}) {
        SCOPED_TRACE(page.more);
        const Value r = list(list_params(folder, page.more));
        EXPECT_EQ(r.object.at("total").number, 150);
        EXPECT_FALSE(r.object.at("truncated").boolean);
        EXPECT_EQ(r.object.at("next_offset").number, page.next);
        const auto names = names_of(r, folder);
        ASSERT_EQ(names.size(), page.count);
        // The empty page has no first name, and front() on an empty vector is undefined.
        if (page.first) {
            EXPECT_EQ(names.front(), page.first);
        }
        for (const Value& e : r.object.at("entries").array) {
            EXPECT_FALSE(e.object.at("directory").boolean);
            EXPECT_EQ(e.object.at("bytes").number, 0);
        }
    }
}

TEST(LibraryList, FoldersAlwaysModulesNever) {
    const std::string folder = library_folder("mixed");
    const Value all = list(list_params(folder + "\\"));  // a separator already there is not doubled
    EXPECT_EQ(names_of(all, folder), (std::vector<std::string>{"Drumkits", "KICKDRUM.WAV", "kickdrum.wav", "loop.s3i",
                                                                 "other", "snare.wav", "song.vl"}));
    EXPECT_EQ(all.object.at("total").number, 7);
    const auto& entries = all.object.at("entries").array;
    EXPECT_TRUE(entries[0].object.at("directory").boolean);
    EXPECT_EQ(entries[0].object.count("bytes"), 0u) << "folders carry no size";
    // The sizes tell apart two files whose names differ only in case.
    EXPECT_EQ(entries[1].object.at("bytes").number, 44);
    EXPECT_EQ(entries[2].object.at("bytes").number, 3);
    // The query ignores case and filters files alone: loop.s3i and snare.wav drop out, while the
    // folders other and song.vl stay without containing "drum".
    for (const char* query : {"drum", "DRUM", "dRuM"}) {
        const Value r = list(list_params(folder, std::string(R"(,"query":")") + query + "\""));
        EXPECT_EQ(names_of(r, folder),
                  (std::vector<std::string>{"Drumkits", "KICKDRUM.WAV", "kickdrum.wav", "other", "song.vl"}))
            << query;
    }
    const Value none = list(list_params(folder, R"(,"query":"zzz")"));
    EXPECT_EQ(names_of(none, folder), (std::vector<std::string>{"Drumkits", "other", "song.vl"}));
    // A query that is not a text is the empty query.
    EXPECT_EQ(list(list_params(folder, R"(,"query":7)")).object.at("total").number, 7);
}

TEST(LibraryList, TheWalkStopsAfter10000Entries) {
    const std::string folder = library_folder("many");
    // The total counts the entries walked, so offset 9990 leaves 10 of 10000. The next offset is
    // -1 even though the walk was cut short; only the truncated flag tells that there is more.
    const Value r = list(list_params(folder, R"(,"offset":9990,"limit":256)"));
    EXPECT_TRUE(r.object.at("truncated").boolean);
    EXPECT_EQ(r.object.at("total").number, 10000);
    EXPECT_EQ(r.object.at("entries").array.size(), 10u);
    EXPECT_EQ(r.object.at("next_offset").number, -1);
}

TEST(LibraryList, NamesInTheOrderOfTheirUtf16CodeUnits) {
    const std::string folder = library_folder("unicode");
    // UTF-16 order differs from byte order in UTF-8: characters above U+FFFF begin with a
    // surrogate and sort before U+E000..U+FFFF, while their UTF-8 bytes sort after. Binary mode
    // keeps the names' bytes as stored.
    std::ifstream in(vl::test::data_dir() / "automation" / "library" / "unicode_order.txt", std::ios::binary);
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    // Stops here if the list could not be read, since a missing file would otherwise just leave it
    // empty.
    ASSERT_EQ(expected.size(), 9u);
    EXPECT_EQ(names_of(list(list_params(folder)), folder), expected);
}

// A wrong offset or limit is refused, not clamped, and a limit given as text is not converted.
TEST(LibraryList, Refusals) {
    const std::string folder = library_folder("paged");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(,"offset":100001)", "offset out of range"},
        {R"(,"offset":-1)", "offset out of range"},
        {R"(,"offset":1.5)", "offset out of range"},
        {R"(,"limit":0)", "limit out of range"},
        {R"(,"limit":257)", "limit out of range"},
        {R"(,"limit":"10")", "limit out of range"},
    };
    for (const auto& [more, message] : cases)
        EXPECT_EQ(vl::test::failure_of([&] { list(list_params(folder, more)); }), message) << more;
    // The limit of 0 is wrong as well, so this shows that the folder is looked up before the limit
    // is judged.
    EXPECT_EQ(vl::test::failure_of([&] { list(list_params(folder + "\\missing", R"(,"limit":0)")); }),
              "Directory not found");
    // An existing file is answered like a missing folder.
    EXPECT_EQ(vl::test::failure_of([&] { list(list_params(library_folder("mixed") + "\\snare.wav")); }),
              "Directory not found");
    EXPECT_EQ(vl::test::failure_of([&] { list(list_params("library")); }),
              "directory: use an absolute host path (Windows drive or UNC share on Windows): library");
}

}  // namespace
