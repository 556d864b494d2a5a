// The Modland index: lines of an allmods.txt zipped by zip(1), listings,
// searches and entries made from its records, and its all-or-nothing parse.
#include <gtest/gtest.h>

#include "online/online_catalog_modland.hpp"
#include "support/test_support.hpp"
#include "util/online_catalog_zip.hpp"

namespace {

namespace oc = vl::online_catalog;
using oc::ModlandIndex;
using Names = std::vector<std::string>;

// UTF-8 for five Cyrillic letters of two bytes each, ten bytes in all. A cut after an even number
// of bytes falls between letters, which the four-byte substr in SearchFields relies on.
const std::string boris = "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81";  // Борис

// EXPECT is used here because gtest's ASSERT macros return without a value and so need a void
// function. A failed parse is therefore recorded, but the caller still gets the index and runs on
// with it.
ModlandIndex modland_fixture() {
    const std::string zip = vl::test::read_text(vl::test::data_dir() / "online" / "allmods.zip");
    std::string error;
    ModlandIndex index = ModlandIndex::parse_zip(zip, error);
    EXPECT_EQ(error, "");
    return index;
}

// Order and repeats are kept, so comparing with a list of names also checks the order of the
// results and that a path listed twice comes back twice.
Names modland_paths(const std::vector<oc::Entry>& entries) {
    Names out;
    for (const oc::Entry& e : entries) out.push_back(e.path);
    return out;
}

TEST(ModlandIndex, ZippedIndexListsFolders) {
    const ModlandIndex index = modland_fixture();
    ASSERT_EQ(index.records.size(), 13u);

    const oc::BrowseResult root = index.browse("");
    // The expected names are in byte order: capitals come before small letters, so "protracker"
    // stands last. It is a folder of its own beside "Protracker", since folder names keep their
    // case.
    EXPECT_EQ(root.folders, (Names{"Composer 669", "Fasttracker 2", "Incoming", "Multitracker", "Protracker",
                                   "Screamtracker 3", "Unknown Folder", "Vorlune Dirurez", "protracker"}));
    EXPECT_EQ(modland_paths(root.files), Names{"single.mod"});
    // This is 2^64 - 1, the largest value of an unsigned 64-bit size. It would come back changed
    // if the number passed through a signed or floating type on the way.
    EXPECT_EQ(root.files[0].size, 18446744073709551615ull);
    EXPECT_TRUE(root.complete);
    EXPECT_FALSE(root.path.has_value());

    // Slashes at either end of the asked path are dropped. Only what lies directly in the folder
    // is listed: loose.mod as a file, the authors' files only through their folder names.
    const oc::BrowseResult pt = index.browse("/Protracker/");
    EXPECT_EQ(pt.folders, (Names{"Some Author", "_unknown"}));
    EXPECT_EQ(modland_paths(pt.files), Names{"Protracker/loose.mod"});

    // The same path twice: both kept, in line order.
    const oc::BrowseResult author = index.browse("Protracker/Some Author");
    ASSERT_EQ(modland_paths(author.files), (Names{"Protracker/Some Author/tune.mod", "Protracker/Some Author/tune.mod"}));
    // The sizes tell the two records of the same path apart, and show that the earlier one comes
    // first.
    EXPECT_EQ(author.files[0].size, 123u);
    EXPECT_EQ(author.files[1].size, 124u);

    // A doubled slash stays in the stored path; listings see its components.
    const oc::BrowseResult deep = index.browse("Screamtracker 3/" + boris);
    EXPECT_EQ(deep.folders, Names{"deep"});
    EXPECT_TRUE(deep.files.empty());
    // The path asked for has one slash where the stored one has two, and still finds the file. The
    // entry returned keeps the stored spelling.
    EXPECT_EQ(modland_paths(index.browse("Screamtracker 3/" + boris + "/deep").files),
              Names{"Screamtracker 3/" + boris + "//deep/beat.s3m"});

    // A parent step, a backslash and a lone dot are not folders of the index. The answer is an
    // empty listing marked complete, since nothing was cut off; there is no error to read.
    for (const char* bad : {"Protracker/..", "a\\b", "."}) {
        SCOPED_TRACE(bad);
        const oc::BrowseResult none = index.browse(bad);
        EXPECT_TRUE(none.folders.empty() && none.files.empty());
        EXPECT_TRUE(none.complete);
    }
}

TEST(ModlandIndex, EntriesTakeFamilyAndAuthorFromFolders) {
    const ModlandIndex index = modland_fixture();
    struct Case {
        std::string path, file_name, format;
        std::vector<std::string> authors;
        std::uint64_t size;
    };
    // An author needs a known format folder above it and a folder of its own. So loose.mod (no
    // second folder), _unknown, the lower-case "protracker" and "Unknown Folder" all give no
    // author. x.xm is still XM under "Unknown Folder", so there the format comes from the file
    // name's ending, and readme.txt gets an empty one.
    const std::vector<Case> cases = {
        {"Protracker/Some Author/tune.mod", "tune.mod", "MOD", {"Some Author"}, 123},
        {"Protracker/loose.mod", "loose.mod", "MOD", {}, 5},
        {"Protracker/_unknown/nobody.mod", "nobody.mod", "MOD", {}, 77},
        {"protracker/Lower Case/lower.mod", "lower.mod", "MOD", {}, 40},
        {"Unknown Folder/Some Author/x.xm", "x.xm", "XM", {}, 8},
        {"Incoming/readme.txt", "readme.txt", "", {}, 1},
        {"Screamtracker 3/" + boris + "//deep/beat.s3m", "beat.s3m", "S3M", {boris}, 61},
        {"Composer 669/Other Author/six.669", "six.669", "669", {"Other Author"}, 3000},
        {"Multitracker/Other Author/multi.mtm", "multi.mtm", "MTM", {"Other Author"}, 20},
        {"Vorlune Dirurez/Some Author/native.vl", "native.vl", "VL", {"Some Author"}, 10},
        {"Fasttracker 2/Some Author/space.xm", "space.xm", "XM", {"Some Author"}, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The whole path serves as the search text, which leads back to its own record. For
        // tune.mod two records match, and front() is the earlier one, with size 123.
        const oc::SearchResult hits = index.search({oc::SearchField::all_text, c.path});
        // An ASSERT, because front() on an empty vector is undefined.
        ASSERT_FALSE(hits.entries.empty());
        const oc::Entry& e = hits.entries.front();
        EXPECT_EQ(e.id, c.path);
        EXPECT_EQ(e.path, c.path);
        EXPECT_EQ(e.file_name, c.file_name);
        EXPECT_EQ(e.format, c.format);
        EXPECT_EQ(e.authors, c.authors);
        EXPECT_EQ(e.size, c.size);
        // The note goes with the authors: it is set when they were taken from the folder, and
        // stays unset, not empty, when there are none.
        EXPECT_EQ(e.metadata_note, c.authors.empty() ? std::nullopt : std::optional<std::string>("from folder"));
        // The index knows only sizes and paths, so an entry made from it leaves these unset, and
        // details_loaded stays false.
        EXPECT_FALSE(e.title || e.url || e.sha256 || e.details_loaded);
    }
    // A position one past the last record gives a default entry instead of reading outside the
    // records.
    EXPECT_EQ(index.entry(index.records.size()), oc::Entry{});
}

TEST(ModlandIndex, SearchFields) {
    const ModlandIndex index = modland_fixture();
    struct Case {
        oc::SearchField field;
        std::string text;
        Names paths;
    };
    const std::string beat = "Screamtracker 3/" + boris + "//deep/beat.s3m";
    // Matching is by substring and ignores case, for Cyrillic as well. "SOME" passes over Unknown
    // Folder/Some Author/x.xm, because that record has no author although the words stand in its
    // path. Title, group, message and description find nothing even when the text occurs in a
    // path, while instruments does look at the path.
    const std::vector<Case> cases = {
        {oc::SearchField::author, "SOME",
         {"Fasttracker 2/Some Author/space.xm", "Protracker/Some Author/tune.mod", "Protracker/Some Author/tune.mod",
          "Vorlune Dirurez/Some Author/native.vl"}},
        {oc::SearchField::author, "\xD0\x91\xD0\x9E\xD0\xA0\xD0\x98\xD0\xA1", {beat}},  // БОРИС
        {oc::SearchField::author, "case", {}},    // no author outside the format folders
        {oc::SearchField::author, "unknown", {}},
        {oc::SearchField::file_name, "MOD", {"Protracker/Some Author/tune.mod", "Protracker/Some Author/tune.mod",
                                             "Protracker/_unknown/nobody.mod", "Protracker/loose.mod",
                                             "protracker/Lower Case/lower.mod", "single.mod"}},
        {oc::SearchField::file_name, "author", {}},  // the file name only
        {oc::SearchField::all_text, "lower case/", {"protracker/Lower Case/lower.mod"}},
        {oc::SearchField::instruments, "/DEEP/", {beat}},
        {oc::SearchField::all_text, "\n" + boris.substr(0, 4), {beat}},  // the author after a LF
        {oc::SearchField::title, "tune", {}},
        {oc::SearchField::group, "some", {}},
        {oc::SearchField::message, "mod", {}},
        {oc::SearchField::description, "mod", {}},
        {oc::SearchField(8), "mod", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const oc::SearchResult got = index.search({c.field, c.text});
        EXPECT_EQ(modland_paths(got.entries), c.paths);
        EXPECT_TRUE(got.complete);
        // There is no further page to ask for, so the continuation mark stays empty.
        EXPECT_EQ(got.next, "");
    }
    // An empty text returns every record, whatever the field.
    for (std::uint32_t f = 0; f <= 8; ++f) EXPECT_EQ(index.search({oc::SearchField(f), ""}).entries.size(), 13u);
    // The position is checked before the text: an empty text matches each record, yet a position
    // past the end is still no match.
    EXPECT_FALSE(index.record_matches(index.records.size(), oc::SearchField::all_text, ""));
    EXPECT_TRUE(index.record_matches(0, oc::SearchField::title, ""));
}

// A search or a folder listing makes at most result_limit entries, the first
// ones in catalog order, and is then incomplete; a result of that many whole
// is complete. Folder names are not counted.
TEST(ModlandIndex, ResultsStopAtTheLimit) {
    const std::size_t limit = ModlandIndex::result_limit;
    std::string text;
    // Counting from 1000000 keeps the numbers seven digits wide and starting with 1 for up to a
    // million files. Each name then contains "f1", and line order is also name order.
    for (std::size_t i = 0; i < limit; ++i) text += "1\tProtracker/Many/f" + std::to_string(1000000 + i) + ".mod\n";
    // g.mod makes Many one file larger than the limit, and solo.mod gives Protracker a second
    // folder. Neither name contains "f1".
    text += "2\tProtracker/Many/g.mod\n3\tProtracker/Other/solo.mod\n";
    std::string error;
    const ModlandIndex index = ModlandIndex::parse(text, error);
    ASSERT_EQ(index.records.size(), limit + 2);
    const std::string first = "Protracker/Many/f1000000.mod";
    const std::string last = "Protracker/Many/f" + std::to_string(1000000 + limit - 1) + ".mod";

    // Exactly as many hits as the limit allows. This result must count as complete, so the search
    // has to tell reaching the limit from passing it.
    const oc::SearchResult every_f = index.search({oc::SearchField::file_name, "F1"});
    EXPECT_EQ(every_f.entries.size(), limit);
    EXPECT_TRUE(every_f.complete);
    // One hit more than the limit, as g.mod matches too. That last one is dropped.
    const oc::SearchResult cut = index.search({oc::SearchField::all_text, "many/"});
    ASSERT_EQ(cut.entries.size(), limit);
    EXPECT_FALSE(cut.complete);
    // Empty although the result was cut: the rest cannot be fetched by a further call, only by a
    // narrower search.
    EXPECT_EQ(cut.next, "");
    EXPECT_EQ(cut.entries.front().path, first);
    EXPECT_EQ(cut.entries.back().path, last);

    const oc::BrowseResult many = index.browse("Protracker/Many");
    ASSERT_EQ(many.files.size(), limit);
    EXPECT_FALSE(many.complete);
    EXPECT_EQ(many.files.front().path, first);
    EXPECT_EQ(many.files.back().path, last);
    // More files than the limit lie below this folder, but none directly in it, so the listing is
    // complete.
    const oc::BrowseResult folder = index.browse("Protracker");
    EXPECT_EQ(folder.folders, (Names{"Many", "Other"}));
    EXPECT_TRUE(folder.files.empty());
    EXPECT_TRUE(folder.complete);
}

TEST(ModlandIndex, LineRules) {
    struct Case {
        std::string text;
        std::string error;     // empty: parses
        std::size_t records;
    };
    const std::string bad_size = "allmods line 1 is not size<TAB>path";
    const std::string bad_path = "allmods line 1 has an invalid path";
    const std::vector<Case> cases = {
        {"5\tProtracker/tune.mod", "", 1},
        {"5\tProtracker/tune.mod\r", "", 1},
        {"1\ta.mod\r\n\r\nbad line\r\n", "allmods line 3 is not size<TAB>path", 0},
        {"1\ta.mod\n\r\n\n2\tb.mod\n", "", 2},
        {"1\ta.mod\n\r\n\n2 b.mod\n", "allmods line 4 is not size<TAB>path", 0},
        {" 5\ta.mod", bad_size, 0},
        {"+5\ta.mod", bad_size, 0},
        {"\ta.mod", bad_size, 0},
        {"5", bad_size, 0},
        {"18446744073709551616\ta.mod", bad_size, 0},
        {"18446744073709551615\ta.mod", "", 1},
        {"0\ta.mod", "", 1},
        {"5\t", bad_path, 0},
        {"5\t/a.mod", bad_path, 0},
        {"5\ta/", bad_path, 0},
        {"5\ta/../b.mod", bad_path, 0},
        {"5\t./a.mod", bad_path, 0},
        {"5\ta\\b.mod", bad_path, 0},
        {"5\ta//b.mod", "", 1},
        {"5\ta\tb.mod", "", 1},  // further TABs belong to the path
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset text shows that a successful parse does not touch the caller's error. A
        // caller who reuses the string has to clear it first.
        std::string error = "kept";
        const ModlandIndex index = ModlandIndex::parse(c.text, error);
        EXPECT_EQ(error, c.error.empty() ? "kept" : c.error);
        EXPECT_EQ(index.records.size(), c.records);
        // In a refused text the good lines before the fault leave nothing behind either, neither
        // records nor path bytes.
        if (!c.error.empty()) {
            EXPECT_EQ(index.paths, "");
        }
    }
    std::string error;
    // The paths are stored end to end with no separator, here eight bytes and then seven. Where
    // one ends cannot be read from this string alone.
    EXPECT_EQ(ModlandIndex::parse("5\ta//b.mod\n5\ta\tb.mod", error).paths, "a//b.moda\tb.mod");
}

TEST(ModlandIndex, AFaultLateLeavesNothing) {
    std::string text;
    for (int i = 1; i < 1000; ++i) text += std::to_string(i) + "\tProtracker/Author " + std::to_string(i % 9) + "/m.mod\n";
    std::string error;
    EXPECT_EQ(ModlandIndex::parse(text, error).records.size(), 999u);
    EXPECT_EQ(error, "");
    // The bad line is number 1000, with 999 good ones on each side. The parse has to give up the
    // records already made and must not go on with the lines that follow.
    const ModlandIndex bad = ModlandIndex::parse(text + "12\tProtracker/../x.mod\n" + text, error);
    EXPECT_EQ(error, "allmods line 1000 has an invalid path");
    EXPECT_TRUE(bad.records.empty());
    EXPECT_TRUE(bad.paths.empty());
}

TEST(ModlandIndex, ArchiveFaultsGiveTheZipReadersMessage) {
    for (const std::string& name : {std::string("nomods.zip"), std::string("allmods.txt-not-a-zip")}) {
        SCOPED_TRACE(name);
        // The second input is the plain listing itself, not an archive. It is kept in the source
        // tree, hence the other directory.
        const std::string bytes = name == "nomods.zip"
                                      ? vl::test::read_text(vl::test::data_dir() / "online" / name)
                                      : vl::test::read_text(vl::test::source_dir() / "tests/online/data/allmods.txt");
        std::string expected, out;
        // The expected message comes from the zip reader itself, called with the same entry name
        // and limit as the index uses. The test thus stays right if the wording changes, and fails
        // if parse_zip rewords it.
        ASSERT_FALSE(oc::read_zip_text_entry(bytes, "allmods.txt", out, expected, ModlandIndex::zip_text_limit));
        std::string error;
        const ModlandIndex index = ModlandIndex::parse_zip(bytes, error);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(index.records.empty());
    }
}

TEST(ModlandIndex, HoldsAtMostTheStatedCountOfFiles) {
    // The shortest lines make the most files of a text.
    const auto lines = [](std::size_t n) {
        std::string text;
        text.reserve(4 * n);
        // Four bytes a line: one digit, the TAB, a one-letter path and the LF. The full count of
        // 2097152 lines is then a text of 8 MiB.
        for (std::size_t i = 0; i < n; ++i) text += "1\ta\n";
        return text;
    };
    const std::string refusal = "allmods.txt lists more than 2097152 files (line 2097153); the catalog holds at "
                                "most that many";
    ASSERT_EQ(ModlandIndex::max_records, 2097152u);
    std::string error;
    const ModlandIndex most = ModlandIndex::parse(lines(ModlandIndex::max_records), error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(most.records.size(), ModlandIndex::max_records);
    // The last record is still reachable and whole at the full count.
    EXPECT_EQ(most.entry(ModlandIndex::max_records - 1).path, "a");
    EXPECT_EQ(most.search({oc::SearchField::file_name, "b"}).entries.size(), 0u);
    // Every record a hit, or in one folder: the result stops at its limit.
    const oc::SearchResult every = most.search({oc::SearchField::all_text, ""});
    EXPECT_EQ(every.entries.size(), ModlandIndex::result_limit);
    EXPECT_FALSE(every.complete);
    const oc::BrowseResult root = most.browse("");
    EXPECT_EQ(root.files.size(), ModlandIndex::result_limit);
    EXPECT_FALSE(root.complete);

    // One line more than allowed refuses the whole text; the list is not cut down to the first
    // 2097152 files.
    const ModlandIndex over = ModlandIndex::parse(lines(ModlandIndex::max_records + 1), error);
    EXPECT_EQ(error, refusal);
    EXPECT_TRUE(over.records.empty());
    EXPECT_TRUE(over.paths.empty());

    // The largest listing the archive limit lets through: 128 MiB of such
    // lines, 33.5 million of them, refused with the same message.
    const std::string zip = vl::test::read_text(vl::test::data_dir() / "online" / "mostmods.zip");
    std::string text, zip_error;
    // Reading the entry directly first proves that the archive passes the zip reader's own limit.
    // The refusal below can then only come from the count of files.
    ASSERT_TRUE(oc::read_zip_text_entry(zip, "allmods.txt", text, zip_error, ModlandIndex::zip_text_limit))
        << zip_error;
    // Exactly at the limit: 134217728 bytes make 33554432 lines, sixteen times the count the
    // catalog holds.
    EXPECT_EQ(text.size(), ModlandIndex::zip_text_limit);
    text = {};
    // The error still holds the same refusal from the parse above. Without clearing it, the check
    // below would pass even if parse_zip wrote nothing.
    error.clear();
    const ModlandIndex largest = ModlandIndex::parse_zip(zip, error);
    EXPECT_EQ(error, refusal);
    EXPECT_TRUE(largest.records.empty());
}

}  // namespace
