/*
 * Pins the add-on naming rules with tables that pair an input with its expected answer: which
 * relative paths, package ids and version strings are accepted, and how a name is folded to lower
 * case. A loop feeds each table to one predicate and prints the entry that disagrees, so covering
 * another case takes one more row.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "addons/package.hpp"

using vl::addons::safe_package_identity;
using vl::addons::safe_relative_path;
using vl::addons::windows_name;

TEST(AddonRules, RelativePaths) {
    // Device names are matched whatever their case, on the part of a component before its first
    // dot: nul.tar.gz and dir/LPT1.txt fail, while a.con, com0 and com10 pass. The bytes C2 B9, C2
    // B2 and C2 B3 are superscript digits in UTF-8 and count as a port digit.
    const std::vector<std::pair<std::string, bool>> paths = {
        {"a/b.txt", true}, {"docs/Read Me.txt", true}, {" a", true}, {".hidden", true}, {"a.b.c", true},
        {"com0", true}, {"com10", true}, {"conin", true}, {"console/x", true}, {"lpt", true}, {"a.con", true},
        {"x\x7f", true}, {"d\xc3\xa9mo/\xe2\x99\xab", true}, {std::string(200, 'p'), true},
        {"", false}, {std::string(201, 'p'), false}, {"/a", false}, {"a/", false}, {"a//b", false},
        {"a\\b", false}, {"./a", false}, {"a/../b", false}, {"..", false}, {"a/.", false}, {"name.", false},
        {"name ", false}, {"c:x", false}, {"a/b:c", false}, {"aux", false}, {"Aux/file", false},
        {"dir/LPT1.txt", false}, {"CON", false}, {"Con.txt", false}, {"nul.tar.gz", false}, {"COM1", false},
        {"lpt9.log", false}, {"COM\xC2\xB9", false}, {"com\xC2\xB2.txt", false}, {"dir/LPT\xC2\xB3", false},
        {"lpt\xC2\xB9.log", false}, {"com\xC2\xB4", true}, {"com\xC2\xB9x", true}, {"com\xC2", true},
        {"prn", false}, {"a*b", false}, {"a?b", false}, {"a<b", false}, {"a>b", false},
        {"a|b", false}, {"a\"b", false}, {"a\x1f" "b", false}, {std::string("a\0b", 3), false}, {"a\tb", false},
    };
    for (const auto& [path, safe] : paths) EXPECT_EQ(safe_relative_path(path), safe) << "path: " << path;
}

TEST(AddonRules, IdsAndVersions) {
    // The version stays at "1", so only the id decides. Lengths 3 to 64 pass; a trailing hyphen or
    // underscore is accepted, a trailing dot is not.
    const std::vector<std::pair<std::string, bool>> ids = {
        {"abc", true}, {"a-b_c.9", true}, {"my..addon", true}, {"abc-", true}, {"abc_", true}, {"9lives", true},
        {"console", true}, {std::string(64, 'a'), true},
        {"ab", false}, {std::string(65, 'a'), false}, {"-abc", false}, {".abc", false}, {"_abc", false},
        {"abc.", false}, {"Abc", false}, {"a/b", false}, {"a b", false}, {"con", false}, {"aux", false},
        {"com1", false}, {"nul.x", false}, {"lpt9.dev", false},
    };
    for (const auto& [id, valid] : ids) EXPECT_EQ(safe_package_identity(id, "1"), valid) << "id: " << id;

    const std::vector<std::pair<std::string, bool>> versions = {
        {"1", true}, {"1.0", true}, {"007.1", true}, {"2.10.3", true}, {std::string(16, '1'), true},
        {"", false}, {".1", false}, {"1.", false}, {"1..2", false}, {"1.0-beta", false}, {".", false},
        {std::string(17, '1'), false}, {"v1", false},
    };
    for (const auto& [version, valid] : versions)
        EXPECT_EQ(safe_package_identity("abc", version), valid) << "version: " << version;
}

TEST(AddonRules, WindowsNameFoldsAsciiLettersOnly) {
    EXPECT_EQ(windows_name("MANIFEST.JSON"), "manifest.json");
    EXPECT_EQ(windows_name("Docs/Read Me[1]@Z"), "docs/read me[1]@z");
    // Bytes above 0x7F must come back unchanged, whether lone or part of a UTF-8 pair.
    EXPECT_EQ(windows_name("\xc4\xd6-\xc3\x84"), "\xc4\xd6-\xc3\x84");
    EXPECT_EQ(windows_name(std::string("A\0B", 3)), std::string("a\0b", 3));
}
