// The catalog's shared text rules: paths, search folding, path encoding,
// families from names, the check of downloaded bytes, JSON text members and
// catalog order.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "online/online_catalog_model.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace {

namespace oc = vl::online_catalog;
using Strings = std::vector<std::string>;

TEST(CatalogText, SplitJoinAndValidPaths) {
    struct Case {
        std::string path;
        Strings parts;
        std::string joined;
    };
    for (const Case& c : {Case{"", {}, ""}, Case{"/a//b/", {"a", "b"}, "a/b"}, Case{"///", {}, ""},
                          Case{"a b/ü/..", {"a b", "ü", ".."}, "a b/ü/.."}, Case{"one", {"one"}, "one"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(oc::split_path(c.path), c.parts);
        EXPECT_EQ(oc::join_path(c.parts), c.joined);
    }
    struct Valid {
        Strings parts;
        bool valid;
    };
    for (const Valid& v : {Valid{{}, true}, Valid{{"a", ".."}, false}, Valid{{"a\\b"}, false}, Valid{{"."}, false},
                           Valid{{"a", ""}, false}, Valid{{"a/b"}, false}, Valid{{"...", ".a", "a."}, true}}) {
        SCOPED_TRACE(oc::join_path(v.parts));
        EXPECT_EQ(oc::valid_path(v.parts), v.valid);
    }
}

TEST(CatalogText, FoldingTable) {
    struct Case {
        std::string in, out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    for (const Case& c : {
             Case{"\xC3\x84\xD0\x91\xD0\x81\xD1\xA0x", "\xC3\x84\xD0\xB1\xD1\x91\xD1\xA1x"},  // ÄБЁѠx -> Äбёѡx
             Case{"\xC3\x28", fffd + "("},                 // a lead byte followed by ASCII
             Case{"ab\xC3", "ab" + fffd},                  // a lead byte at the end
             Case{"\xC1\x81", "a"},                        // overlong 'A', shortest form and folded
             Case{fffd, fffd},                             // a real U+FFFD stays one character
             Case{"\x80Z", fffd + "z"},                    // continuation byte in lead position
             Case{"\xE2\x82", fffd + fffd},                // cut short: lead fails, its follower too
             Case{"\xE0\x80\x80", std::string(1, '\0')},  // overlong NUL
             Case{"\xF0\x9F\x8E\xB5 MOD", "\xF0\x9F\x8E\xB5 mod"},
             Case{"\xED\xA0\x80", "\xED\xA0\x80"},  // a surrogate value is written as it is
             Case{"\xD1\xA1\xD2\x80\xD2\x81\xD2\x82", "\xD1\xA1\xD2\x81\xD2\x81\xD2\x82"},  // ѡ Ҁ ҁ ҂
             Case{"", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(oc::lower_utf8(c.in), c.out);
        EXPECT_EQ(oc::normalize_text(c.in), c.out);
    }
}

std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Every code point of the basic plane against Python's str.lower, kept to
// the ranges the folding covers.
TEST(CatalogText, FoldingMatchesPythonOnTheBasicPlane) {
    std::ifstream in(vl::test::data_dir() / "online" / "fold.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string src, dst;
    int lines = 0, wrong = 0;
    while (in >> src >> dst) {
        ++lines;
        const std::string got = oc::lower_utf8(unhex(src));
        if (got != unhex(dst) && ++wrong <= 5) ADD_FAILURE() << "code point bytes " << src << " fold wrong";
    }
    EXPECT_EQ(lines, 0x10000);
    EXPECT_EQ(wrong, 0);
}

// Long texts fold sixteen bytes at a time: folded whole they equal their
// pieces folded one by one, wherever the non-ASCII letters fall against those
// sixteen-byte steps; ASCII folds as std::tolower does.
TEST(CatalogText, LongTextsFoldAsTheirPieces) {
    const std::string ascii = "The Quick [Brown] @Fox_ JUMPS over 09 ZZ-AA`{";
    std::string lower;
    for (char c : ascii) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    EXPECT_EQ(oc::lower_utf8(ascii + ascii), lower + lower);
    const std::string be = "\xD0\x91\xD0\x81";  // БЁ
    for (std::size_t at : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{31},
                           ascii.size()}) {
        SCOPED_TRACE(at);
        const std::string text = ascii.substr(0, at) + be + ascii.substr(at) + "\xC3" + ascii;
        EXPECT_EQ(oc::lower_utf8(text), lower.substr(0, at) + oc::lower_utf8(be) + lower.substr(at) +
                                            oc::lower_utf8("\xC3") + lower);
    }
}

// Searching a text as it folds gives what folding it whole and finding gives,
// for a folded needle that is not empty; an empty needle is never contained.
TEST(CatalogText, ContainsCaseFoldedAnswersAsFoldAndFind) {
    struct Case {
        std::string text, needle;
        bool found;
    };
    std::string scratch;
    for (const Case& c : {
             Case{"My TUNE.mod", "tune", true},
             Case{"My TUNE.mod", "TUNE", false},  // the caller folds the needle
             Case{"AAAB", "aab", true},           // a partial match before the real one
             Case{"aab", "aaab", false},          // needle longer than the text
             Case{"Tune", "", false},
             Case{"", "", false},
             Case{"\xD0\x91", "", false},  // a text that must be folded first
             Case{"", "a", false},
             Case{"tune.mod", "d", true},        // at the very end
             Case{"[Z]@", "[z]@", true},         // '[' and '@' lie just outside A..Z
             Case{"Z", "\xD0\xB1", false},      // a non-ASCII needle in ASCII text
             Case{"x\xD0\x91\xD0\x9E", "\xD0\xB1\xD0\xbe", true},  // БО folds to бо
             Case{"\xE2\x84\xAA", "k", false},  // U+212A is outside the folded ranges
             Case{"\xC3(AB", "\xEF\xBF\xBD(ab", true},  // a lone lead byte is U+FFFD
             Case{std::string(40, 'a') + "XyZ", "axyz", true},
             Case{std::string(40, 'a') + "\xD0\x81", "a\xD1\x91", true},
         }) {
        SCOPED_TRACE(c.text + " / " + c.needle);
        EXPECT_EQ(oc::contains_case_folded(c.text, c.needle, scratch), c.found);
        EXPECT_EQ(!c.needle.empty() && oc::lower_utf8(c.text).find(c.needle) != std::string::npos, c.found);
    }
}

TEST(CatalogText, PercentEncodingAndFamilies) {
    EXPECT_EQ(oc::percent_encode_path("a b/\xC3\xBC~"), "a%20b/%C3%BC~");
    EXPECT_EQ(oc::percent_encode_path("AZaz09-._~/"), "AZaz09-._~/");
    EXPECT_EQ(oc::percent_encode_path("%?#&+\x7F"), "%25%3F%23%26%2B%7F");

    struct Case {
        std::string path, family;
    };
    for (const Case& c : {Case{"dir.mod/song", ""}, Case{"a/b\\c.MTM", "MTM"}, Case{"song.mod.", ""},
                          Case{"song.xm", "XM"}, Case{"SONG.Mod", "MOD"}, Case{"song.vl", "VL"}, Case{".mod", ""},
                          Case{"song.wav", ""}, Case{"x/.s3m", ""}, Case{"a.b.669", "669"}, Case{"dir/", ""},
                          Case{"tune.it", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(oc::format_from_path(c.path), c.family);
    }
    for (const char* yes : {"VL", "S3M", "MOD", "XM", "MTM", "669"}) EXPECT_TRUE(oc::loader_supported_format(yes));
    for (const char* no : {"", "mod", "Xm", "IT", "XM "}) EXPECT_FALSE(oc::loader_supported_format(no));
}

std::string padded(std::string head, std::size_t size) {
    head.resize(size, '\0');
    return head;
}

std::string at_offset(std::size_t offset, const std::string& sig, std::size_t size) {
    std::string bytes(size, '\0');
    bytes.replace(offset, sig.size(), sig);
    return bytes;
}

TEST(CatalogDownloadCheck, RulesInOrder) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string name;
        std::uint64_t expected, limit;
        std::string format, error;
    };
    const std::uint64_t mib64 = 67108864;
    const std::string xm = padded("Extended Module: ", 2000);
    const std::vector<Case> cases = {
        {"one byte over the limit", xm, "tune.xm", 0, 1999, "", "download exceeds 64 MiB limit"},
        {"exactly the limit", xm, "tune.xm", 0, 2000, "XM", ""},
        {"limit before size", xm, "tune.xm", 5, 1999, "", "download exceeds 64 MiB limit"},
        {"catalog size differs", xm, "tune.xm", 2001, mib64, "", "download size differs from catalog"},
        {"size before HTML", padded("<HTML>", 100), "tune.mod", 99, mib64, "", "download size differs from catalog"},
        {"expected 0 never compares", xm, "tune.xm", 0, mib64, "XM", ""},
        {"upper-case HTML", padded("<HTML><BODY>", 100), "tune.mod", 0, mib64, "", "server returned HTML"},
        {"<HTM of anything", padded("<HTMX", 100), "tune.mod", 0, mib64, "", "server returned HTML"},
        {"lower-case html page", padded("<html><body>404</body></html>", 100), "tune.mod", 0, mib64, "",
         "server returned HTML"},
        {"doctype after white space", padded(" \t\r\n<!DOCTYPE html>\n<html>", 100), "tune.mod", 0, mib64, "",
         "server returned HTML"},
        {"doctype mixed case", padded("<!doctype HTML>", 100), "tune.mod", 0, mib64, "", "server returned HTML"},
        {"other markup is judged by name", padded("<head>", 100), "tune.mod", 0, mib64, "MOD", ""},
        {"HTML before archive", padded("<html>PK", 100), "tune.zip", 0, mib64, "", "server returned HTML"},
        {"archive whatever the name", padded("PK\x03\x04", 100), "tune.mod", 0, mib64, "", "unsupported archive"},
        {"PK too short for the archive rule", "PK!", "tune.mod", 0, mib64, "", "module is too short"},
        {"XM inside tune.bin", xm, "tune.bin", 0, mib64, "XM", ""},
        {"VORM inside tune.mod", padded("VORM", 64), "tune.mod", 0, mib64, "VL", ""},
        {"SCRM at 44", at_offset(44, "SCRM", 48), "x.bin", 0, mib64, "S3M", ""},
        {"SCRM cut short", at_offset(44, "SCR", 47), "x.bin", 0, mib64, "", "unsupported module family"},
        {"M.K. at 1080", at_offset(1080, "M.K.", 1084), "x.xm", 0, mib64, "MOD", ""},
        {"VORM wins over SCRM", at_offset(44, "SCRM", 48).replace(0, 4, "VORM"), "x.s3m", 0, mib64, "VL", ""},
        {"MTM", padded("MTM\x10", 32), "x", 0, mib64, "MTM", ""},
        {"if", padded("if", 32), "x.mod", 0, mib64, "669", ""},
        {"JN", padded("JN", 32), "x", 0, mib64, "669", ""},
        {"no family", padded("RIFF", 100), "tune.wav", 0, mib64, "", "unsupported module family"},
        {"family before length", std::string(15, 'x'), "x.bin", 0, mib64, "", "unsupported module family"},
        {"15 bytes", std::string(15, 'x'), "tune.mod", 0, mib64, "", "module is too short"},
        {"16 bytes", std::string(16, 'x'), "tune.mod", 0, mib64, "MOD", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const oc::DownloadCheck got = oc::check_download_bytes(c.bytes, c.name, c.expected, c.limit);
        EXPECT_EQ(got.ok, c.error.empty());
        EXPECT_EQ(got.format, c.format);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(CatalogText, JsonStringMembers) {
    using vl::automation::json::Value;
    Value doc, error_free;
    std::string error;
    ASSERT_TRUE(Value::parse(R"({"title":5,"note":null,"name":"Tune","list":["a"]})", doc, error)) << error;
    EXPECT_EQ(vl::test::failure_of([&] { oc::json_string(doc, "title"); }), "field title must be a string");
    EXPECT_EQ(vl::test::failure_of([&] { oc::json_string(doc, "list"); }), "field list must be a string");
    EXPECT_EQ(oc::json_string(doc, "note"), std::nullopt);
    EXPECT_EQ(oc::json_string(doc, "absent"), std::nullopt);
    EXPECT_EQ(oc::json_string(doc, "name"), std::optional<std::string>("Tune"));
    ASSERT_TRUE(Value::parse(R"(["title"])", error_free, error));
    EXPECT_EQ(oc::json_string(error_free, "title"), std::nullopt);
}

TEST(CatalogText, CatalogOrderIsStableByPathThenId) {
    std::vector<oc::Entry> entries;
    auto add = [&](std::string path, std::string id, std::uint64_t tag) {
        oc::Entry e;
        e.path = std::move(path);
        e.id = std::move(id);
        e.size = tag;
        entries.push_back(e);
    };
    add("b", "1", 0);
    add("a/\xC3\xA9", "1", 1);  // a byte above 0x7F sorts after ASCII
    add("a/z", "2", 2);
    add("a", "9", 3);
    add("a", "10", 4);  // ids compare as text
    add("a", "9", 5);   // equal in both keys: keeps its place after tag 3
    add("ab", "0", 6);
    add("a", "9", 7);
    oc::sort_result(entries);
    std::vector<std::uint64_t> order;
    for (const oc::Entry& e : entries) order.push_back(e.size);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{4, 3, 5, 7, 2, 1, 6, 0}));
}

}  // namespace
