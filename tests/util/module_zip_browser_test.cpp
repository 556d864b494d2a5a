// The module chooser over archives written by Info-ZIP zip and Python's
// zipfile (fixtures/make_module_zips.py): which members it keeps, how it
// lists a folder and what reading a member gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"
#include "util/module_zip_browser.hpp"

namespace {

using vl::ModuleZipBrowser;

// The file is read as a string and copied byte by byte, because open takes a vector of uint8_t.
std::vector<uint8_t> chooser_fixture(const std::string& name) {
    const std::string text = vl::test::read_text(vl::test::data_dir() / "util" / "module_zip" / name);
    return {text.begin(), text.end()};
}

// Keeps the order of entries(), which is not sorted: tree.zip gives a.xm before B.mod here, while
// browse lists them the other way round.
std::vector<std::string> kept_names(const ModuleZipBrowser& zip) {
    std::vector<std::string> names;
    for (const auto& e : zip.entries()) names.push_back(e.name);
    return names;
}

// Joins both names with "|" so that one comparison covers what the user sees and the full path
// that read needs.
std::vector<std::string> file_names(const ModuleZipBrowser::Listing& l) {
    std::vector<std::string> names;
    for (const auto& f : l.files) names.push_back(f.display_name + "|" + f.member_name);
    return names;
}

ModuleZipBrowser opened(const std::string& name) {
    ModuleZipBrowser zip;
    // The stale text shows that a successful open clears the error string.
    std::string error = "stale";
    EXPECT_TRUE(zip.open(chooser_fixture(name), error)) << name << ": " << error;
    EXPECT_EQ(error, "");
    return zip;
}

}  // namespace

// Which members of real archives the chooser keeps: module extensions in any
// letter case, safe names only, no encryption (nor the masked local header of
// an encrypted directory), stored or deflated, at most
// 64 MiB uncompressed.
TEST(ModuleZipChooser, KeepsOnlyLoadableModuleMembers) {
    // Members that fail a rule are left out without making open fail; an archive with no module at
    // all still opens and has an empty list.
    const struct {
        const char* archive;
        std::vector<std::string> kept;
    } cases[] = {
        {"infozip.zip", {"songs/Tune.MOD"}},
        {"names.zip", {"ok/x.mod"}},
        {"locked.zip", {"plain.mod"}},
        {"masked.zip", {"plain.mod"}},
        {"bzip2.zip", {"plain.mod"}},
        {"sizes.zip", {"exact.mod"}},
        {"tree.zip", {"a.xm", "B.mod", "x/y/c.s3m", "x/d.669"}},
        {"nomods.zip", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const ModuleZipBrowser zip = opened(c.archive);
        EXPECT_EQ(kept_names(zip), c.kept);
    }
}

TEST(ModuleZipChooser, SafePathRule) {
    // The rule looks at whole parts between slashes: an empty part, "." or ".." is refused, while
    // "..." and ".x.mod" are ordinary names. One slash at the end is allowed and marks a folder. A
    // backslash or a colon is refused wherever it stands in these names.
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"x.mod", true},       {"a/b/x.mod", true},  {"a/", true},          {"a/b/", true},
        {"", false},           {"/x.mod", false},    {"../x.mod", false},   {"a/../x.mod", false},
        {"a/./x.mod", false},  {"a//x.mod", false},  {"a\\x.mod", false},   {"c:x.mod", false},
        {"a//", false},        {"a/..", false},      {".", false},          {"x/.", false},
        {"a.mod/", true},      {"...", true},        {"a/.x.mod", true},    {"//", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ModuleZipBrowser::safe_path(c.name), c.safe) << c.name;
    // The length is given because a plain literal would end at the NUL and be tested as "a": one
    // letter, NUL, and five more characters make 7.
    EXPECT_FALSE(ModuleZipBrowser::safe_path(std::string("a\0b.mod", 7)));
}

TEST(ModuleZipChooser, BrowsesOneFolderAtATime) {
    const ModuleZipBrowser zip = opened("tree.zip");
    const auto root = zip.browse("");
    EXPECT_EQ(root.folders, std::vector<std::string>{"x"});
    // Files come in byte order, so the capital B sorts before the small a. Modules deeper down
    // show only through their top folder, x.
    EXPECT_EQ(file_names(root), (std::vector<std::string>{"B.mod|B.mod", "a.xm|a.xm"}));
    // A folder may be named with or without the slash at its end; both give the same listing.
    for (const char* folder : {"x", "x/"}) {
        SCOPED_TRACE(folder);
        const auto x = zip.browse(folder);
        EXPECT_EQ(x.folders, std::vector<std::string>{"y"});
        EXPECT_EQ(file_names(x), std::vector<std::string>{"d.669|x/d.669"});
    }
    const auto y = zip.browse("x/y");
    EXPECT_TRUE(y.folders.empty());
    ASSERT_EQ(y.files.size(), 1u);
    EXPECT_EQ(y.files[0].member_name, "x/y/c.s3m");
    EXPECT_EQ(y.files[0].size, 450u);  // "x/y/c.s3m" written 50 times
    // Unsafe paths and unknown folders look alike to the caller: an empty listing and no error.
    for (const char* bad : {"../x", "/x", "x//y", "x/./y", "x\\y", "c:x", "nothere"}) {
        SCOPED_TRACE(bad);
        const auto l = zip.browse(bad);
        EXPECT_TRUE(l.folders.empty());
        EXPECT_TRUE(l.files.empty());
    }
    // The Info-ZIP archive's directory entry "songs/" is no module; its folder still lists.
    const ModuleZipBrowser info = opened("infozip.zip");
    EXPECT_EQ(info.browse("").folders, std::vector<std::string>{"songs"});
    EXPECT_TRUE(info.browse("").files.empty());
    EXPECT_EQ(file_names(info.browse("songs")), std::vector<std::string>{"Tune.MOD|songs/Tune.MOD"});
    // Without modules: an empty root.
    const ModuleZipBrowser none = opened("nomods.zip");
    EXPECT_TRUE(none.browse("").folders.empty());
    EXPECT_TRUE(none.browse("").files.empty());
}

TEST(ModuleZipChooser, ReadsKeptMembersOnly) {
    const ModuleZipBrowser info = opened("infozip.zip");
    std::string bytes = "stale", error;
    ASSERT_TRUE(info.read("songs/Tune.MOD", bytes, error)) << error;
    EXPECT_EQ(bytes, vl::test::read_text(vl::test::corpus_dir() / "modules" / "mod" / "rockdodger__magic.mod"));
    // Names must match in full, including letter case and folder. "Tune.MOD" alone fails although
    // browse shows it as the display name, so callers have to pass member_name.
    for (const char* missing : {"songs/tune.mod", "SONGS/Tune.MOD", "songs/tune.mod.txt", "readme", "Tune.MOD"}) {
        SCOPED_TRACE(missing);
        bytes = "stale";
        error.clear();
        EXPECT_FALSE(info.read(missing, bytes, error));
        // A failed read also empties the output, so bytes from an earlier read cannot be taken for
        // this member's.
        EXPECT_EQ(bytes, "");
        EXPECT_EQ(error, "Module not found in ZIP");
    }
    // Skipped members are not there to read, though the archive holds them.
    for (const auto& [archive, member] : {std::pair{"locked.zip", "secret.mod"}, {"masked.zip", "masked.mod"}}) {
        SCOPED_TRACE(member);
        // The archive is a temporary that ends with this statement; the results outlive it because
        // they are written to strings owned by the test.
        EXPECT_FALSE(opened(archive).read(member, bytes, error));
        EXPECT_EQ(error, "Module not found in ZIP");
    }
    const ModuleZipBrowser sizes = opened("sizes.zip");
    EXPECT_FALSE(sizes.read("over.mod", bytes, error));
    EXPECT_EQ(error, "Module not found in ZIP");
    ASSERT_TRUE(sizes.read("exact.mod", bytes, error)) << error;
    // 64 * 1024 * 1024 = 67108864: the limit itself is still allowed, and over.mod above is
    // refused with the same message as a name that does not exist.
    EXPECT_EQ(bytes.size(), 67108864u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), 67108864);
}

TEST(ModuleZipChooser, RefusesWhatIsNoArchiveOrTooLarge) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::string error;
    };
    std::vector<Case> cases;
    // 256 * 1024 * 1024 + 1 = 268435457. The bytes are all zero and hold no end record, so getting
    // the size message shows that the size is tested before the archive is searched.
    cases.push_back({"one byte above 256 MiB", std::vector<uint8_t>(268435457), false, "ZIP exceeds 256 MiB limit"});
    cases.push_back({"a text file", {'h', 'e', 'l', 'l', 'o'}, false, "ZIP end record not found"});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a chooser that already holds modules; with a fresh one, the checks for
        // emptiness below would prove nothing.
        ModuleZipBrowser zip = opened("tree.zip");
        std::string error;
        // Hands the large buffer over instead of copying it, which is why the loop variable is not
        // const. The bytes of the case must not be used after this.
        EXPECT_EQ(zip.open(std::move(c.bytes), error), c.ok);
        EXPECT_EQ(error, c.error);
        // A failed open leaves the chooser empty.
        EXPECT_TRUE(zip.entries().empty());
        EXPECT_TRUE(zip.browse("").files.empty());
        EXPECT_TRUE(zip.browse("").folders.empty());
    }
    // Exactly 256 MiB passes the size test and reaches the ZIP reader.
    ModuleZipBrowser zip;
    std::string error;
    EXPECT_FALSE(zip.open(std::vector<uint8_t>(268435456), error));
    // Which message the ZIP reader gives is left open; it only has to differ from the size message
    // and not be empty.
    EXPECT_NE(error, "ZIP exceeds 256 MiB limit");
    EXPECT_NE(error, "");
}

// The chooser moved elsewhere keeps reading the same bytes.
TEST(ModuleZipChooser, ReadsAfterBeingMoved) {
    ModuleZipBrowser first = opened("tree.zip");
    // Anything in the chooser that refers to its own bytes has to stay valid across this move, or
    // the read below would return wrong data.
    ModuleZipBrowser moved = std::move(first);
    std::string bytes, error;
    ASSERT_TRUE(moved.read("x/d.669", bytes, error)) << error;
    std::string expect;
    for (int i = 0; i < 50; ++i) expect += "x/d.669";
    // The fixture's member is its own name written 50 times, 7 * 50 = 350 bytes, so bytes taken
    // from another member would differ.
    EXPECT_EQ(bytes, expect);
}
