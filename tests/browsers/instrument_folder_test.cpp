// The instrument folder scan in real temporary folders: what it lists and in
// which order, when it trusts, deletes, writes or leaves CACHE.VLI, and that a
// cached visit reads no member.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "browsers/instrument_directory.hpp"
#include "browsers/module_browser.hpp"
#include "support/test_support.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vl::test {
namespace {

namespace fs = std::filesystem;
using Entry = InstrumentCache::Entry;

const std::string folder_title = std::string(8, '\x9A') + "Directory" + std::string(8, '\x9A');
const std::string library_title = std::string(9, '\x9A') + "Library" + std::string(9, '\x9A');

// A native instrument file's first bytes: magic, sample count, name.
std::vector<uint8_t> vori(std::size_t size, const std::string& name, uint8_t samples) {
    // The size guards let a test build a file too short for the later fields; four bytes are the
    // least, for the magic. vori(554, "Bass", 1) has 1 at byte 30, "Bass" at 32 to 35 and zeros
    // after it.
    std::vector<uint8_t> b(size, 0);
    std::memcpy(b.data(), "VORI", 4);
    if (size > 30) b[30] = samples;
    if (size > 32) std::memcpy(b.data() + 32, name.data(), std::min<std::size_t>(name.size(), size - 32));
    return b;
}

// A native module header: instruments in use (byte 44 bit 2) and an instrument count.
std::vector<uint8_t> vorm(uint16_t instruments) {
    // The count is stored low byte first: vorm(256) has 0 at byte 34 and 1 at byte 35, so a scan
    // that looked at the low byte alone would take the module for one without instruments.
    std::vector<uint8_t> b(600, 0);
    std::memcpy(b.data(), "VORM", 4);
    b[34] = uint8_t(instruments);
    b[35] = uint8_t(instruments >> 8);
    b[44] = 4;
    return b;
}

// Each test gets a real folder named after itself and scans it through scan(), with label_of as
// the label source. The hooks in label_of let a test choose labels or change the folder in
// mid-scan.
struct InstrumentFolder : ::testing::Test {
    fs::path dir;
    std::map<std::string, std::string> labels;  // label overrides by name
    int label_calls = 0;
    std::function<void()> while_reading;  // runs once, as the scan labels its first member

    void SetUp() override {
        dir = temp_dir(std::string("instrument_folder_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        std::error_code ec;
        // The caches the tests wrote seed the codec's fuzz target (fuzz/seeds/browsers_instrument_cache).
        if (const char* keep = std::getenv("VL_KEEP_INSTRUMENT_CACHES"); keep && fs::is_regular_file(dir / "CACHE.VLI"))
            fs::copy_file(dir / "CACHE.VLI",
                          fs::path(keep) / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                            ".vli"),
                          fs::copy_options::overwrite_existing, ec);
        fs::remove_all(dir, ec);
    }

    // ASCII as it is, '?' for the rest, unless the test gives a label.
    std::string label_of(const fs::path& p) {
        ++label_calls;
        // The exchange empties the hook before it runs, so it fires for one label only and cannot
        // start itself again.
        if (auto f = std::exchange(while_reading, {})) f();
        const std::string name = utf8_of(p);
        if (auto it = labels.find(name); it != labels.end()) return it->second;
        std::string out;
        // Works on UTF-16 units, not bytes: "ö" is two bytes in UTF-8 but gives a single '?', so
        // "Flöte" becomes "Fl?te" and the label differs from the name.
        for (wchar_t c : utf16_from_utf8(name)) out.push_back(c < 0x80 ? char(c) : '?');
        return out;
    }
    InstrumentDirectory::Listing scan(bool allow_write = true) {
        return InstrumentDirectory::scan(dir, [this](const fs::path& p) { return label_of(p); }, allow_write);
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The names are UTF-8; the conversion keeps "Flöte.vli" intact where the narrow path
        // encoding is another one, as it can be on Windows.
        write_file(dir / path_from_utf8_text(name), bytes);
    }
    std::vector<std::string> names(const InstrumentDirectory::Listing& l) {
        std::vector<std::string> out;
        for (const auto& e : l.entries) out.push_back(e.name);
        return out;
    }
    // Stamps the folder afresh and decodes the file against the result, so true means three
    // things: the folder could be read, the cache fits it as it is now, and it holds exactly these
    // entries in this order.
    bool cache_holds(const std::vector<Entry>& entries) {
        bool ok = true;
        const auto stamps = InstrumentDirectory::stamps(dir, ok);
        const auto stored = InstrumentCache::decode(read_file(dir / "CACHE.VLI"), stamps);
        return ok && stored && *stored == entries;
    }
};

TEST_F(InstrumentFolder, StampsAgreeWithTheStandardLibrary) {
    put("b.vli", vori(600, "B", 1));
    put("A.VLI", vori(554, "A", 1));
    // This spelling too counts as the cache's name and gets no stamp. If the cache were stamped,
    // writing it would change the folder's stamps and make the new file stale at once.
    put("cache.VLI", vori(554, "Not listed", 1));
    fs::create_directory(dir / "Sub");
    put("Sub/inner.vli", vori(554, "Inner", 1));
#ifndef _WIN32
    // Links are followed: link.vli carries the size and time of b.vli, and linked counts as a
    // folder. The link to nothing and the pipe are neither file nor folder and get no stamp.
    fs::create_symlink(dir / "b.vli", dir / "link.vli");
    fs::create_directory_symlink(dir / "Sub", dir / "linked");
    fs::create_symlink(dir / "gone.vli", dir / "broken.vli");
    ASSERT_EQ(std::system(("mkfifo '" + (dir / "pipe").string() + "'").c_str()), 0);
    // Byte order of the names: capitals before small letters, and "link.vli" before "linked" since
    // '.' is below 'e'.
    const std::vector<std::pair<std::string, fs::path>> members = {
        {"A.VLI", dir / "A.VLI"}, {"Sub", dir / "Sub"}, {"b.vli", dir / "b.vli"},
        {"link.vli", dir / "b.vli"}, {"linked", dir / "Sub"}};
#else
    const std::vector<std::pair<std::string, fs::path>> members = {
        {"A.VLI", dir / "A.VLI"}, {"Sub", dir / "Sub"}, {"b.vli", dir / "b.vli"}};
#endif
    std::vector<InstrumentCache::Stamp> expected;
    for (const auto& [name, target] : members) {
        const bool folder = fs::is_directory(target);
        // A folder's size is fixed at 0, as file_size has no portable meaning for one. The time is
        // the file clock's raw count, compared without rounding.
        expected.push_back({name, folder ? 0 : fs::file_size(target),
                            int64_t(fs::last_write_time(target).time_since_epoch().count()), folder});
    }
    bool ok = true;
    EXPECT_EQ(InstrumentDirectory::stamps(dir, ok), expected);
    EXPECT_TRUE(ok);
    // Set back to true so that a false afterwards can only come from this call. The empty list
    // alone would not tell an unreadable folder from an empty one.
    ok = true;
    EXPECT_TRUE(InstrumentDirectory::stamps(dir / "missing", ok).empty());
    EXPECT_FALSE(ok);
}

TEST_F(InstrumentFolder, EmptyFolderListsNavigationAndWritesItsCache) {
    const auto first = scan();
    EXPECT_FALSE(first.from_cache);
    const std::vector<Entry> expected = {{"\\", "\\", folder_title, 1, 0, 0}, {"..", "..", folder_title, 1, 0, 0}};
    EXPECT_EQ(first.entries, expected);
    ASSERT_TRUE(fs::exists(dir / "CACHE.VLI"));
    EXPECT_TRUE(cache_holds(expected));
    const auto second = scan();
    EXPECT_TRUE(second.from_cache);
    EXPECT_EQ(second.entries, expected);
}

TEST_F(InstrumentFolder, IdentifiesFilesByTheirFirstBytes) {
    // 554 bytes is the least size for a native instrument: 553 is left out and 554 is listed.
    put("SHORT.VLI", vori(553, "Short", 1));
    put("EXACT.VLI", vori(554, "Exactly 554 bytes", 7));
    put("LONGNAME.VLI", vori(2048, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3));  // 26 name bytes, 25 shown
    // A module without instruments is no library and stays out of the list; the next one is listed
    // with kind 8.
    put("NOINST.VL", vorm(0));
    put("INST.VL", vorm(256));
    std::vector<uint8_t> xm(80, 0);
    std::memcpy(xm.data(), "Extended Module: ", 17);
    put("TINY.XM", xm);
    // 80 bytes is enough for an XM, so the same header cut to 79 is passed over.
    xm.resize(79);
    put("SHORTER.XM", xm);
    fs::copy_file(source_dir() / "fuzz" / "seeds" / "song_native_instrument" / "full.xi", dir / "FULL.XI");
    const fs::path corpus_xm = corpus_dir() / "modules" / "xm" / "bomberclone-data__zb-tnt.xm";
    fs::copy_file(corpus_xm, dir / "ZB-TNT.XM");
    // Copies of read-only files stay read-only, which Windows will not delete.
    fs::permissions(dir / "ZB-TNT.XM", fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(dir / "FULL.XI", fs::perms::owner_write, fs::perm_options::add);
    put("README.TXT", std::vector<uint8_t>(1000, 'x'));
    fs::create_directory(dir / "SUB");

    const auto l = scan();
    // Whole KiB, rounded down: 2048 bytes give 2, and 554 bytes give 0.
    const uint32_t xm_kib = uint32_t(fs::file_size(corpus_xm) / 1024);
    const std::vector<Entry> expected = {
        {"\\", "\\", folder_title, 1, 0, 0},
        {"..", "..", folder_title, 1, 0, 0},
        {"SUB", "SUB", folder_title, 1, 0, 0},
        {"INST.VL", "INST.VL", library_title, 8, 0, 0},
        {"TINY.XM", "TINY.XM", library_title, 9, 0, 0},
        {"ZB-TNT.XM", "ZB-TNT.XM", library_title, 9, 0, xm_kib},
        {"EXACT.VLI", "EXACT.VLI", "Exactly 554 bytes", 3, 7, 0},
        {"FULL.XI", "FULL.XI", "Full XI instrument", 4, 2, 0},
        {"LONGNAME.VLI", "LONGNAME.VLI", "ABCDEFGHIJKLMNOPQRSTUVWXY", 3, 3, 2},
    };
    // Comparing the whole list also proves the absences: SHORT.VLI, NOINST.VL, SHORTER.XM and
    // README.TXT.
    EXPECT_EQ(l.entries, expected);
    EXPECT_TRUE(cache_holds(expected));
}

TEST_F(InstrumentFolder, OrderPutsFoldersThenLibrariesThenInstruments) {
    fs::create_directory(dir / "ZED");
    fs::create_directory(dir / "AAA");
    std::vector<uint8_t> xm(80, 0);
    std::memcpy(xm.data(), "Extended Module: ", 17);
    put("ABC.XM", xm);
    put("PIANO.VLI", vori(554, "Piano", 1));
    put("BASS.VLI", vori(554, "Bass", 1));
    // Labels equal in their first 13 bytes keep the stamp order, though their
    // whole labels sort the other way.
    put("x1.vli", vori(554, "first", 1));
    put("x2.vli", vori(554, "second", 1));
    // Thirteen bytes reach as far as the 'V'. By the fourteenth, x2.vli with 'A' would come before
    // x1.vli with 'Z'; as that byte is not compared, the two tie.
    labels["x1.vli"] = "SAME13BYTES.VZ";
    labels["x2.vli"] = "SAME13BYTES.VA";
    const auto l = scan();
    EXPECT_EQ(names(l), (std::vector<std::string>{"\\", "..", "AAA", "ZED", "ABC.XM", "BASS.VLI", "PIANO.VLI",
                                                  "x1.vli", "x2.vli"}));

    // The browser's own re-sort agrees.
    const std::vector<std::string> sort_labels = {"ZED", "ABC.XM", "PIANO.VLI", "BASS.VLI", "AAA",
                                                  "SAME13BYTES.VZ", "SAME13BYTES.VA", "SAME13BYTES"};
    const std::vector<uint32_t> kinds = {1, 9, 3, 3, 1, 3, 3, 4};
    // The sort moves indices into the two lists, so a tie shows as the input order. Folders 4 and
    // 0 lead, library 1 follows, and then kinds 3 and 4 mix by label: 3, 2, 7, 5, 6. Label 7
    // precedes 5 and 6 because it ends where they have a '.', and 5 and 6 tie.
    std::vector<std::size_t> order = {0, 1, 2, 3, 4, 5, 6, 7};
    InstrumentBrowser::order(sort_labels, kinds, order);
    EXPECT_EQ(order, (std::vector<std::size_t>{4, 0, 1, 3, 2, 7, 5, 6}));
    // A missing byte of the shorter label counts as 0; the rank decides first.
    EXPECT_TRUE(InstrumentBrowser::before("AB", 3, "AB\x01", 3));
    EXPECT_FALSE(InstrumentBrowser::before("AB\x01", 3, "AB", 3));
    EXPECT_TRUE(InstrumentBrowser::before("\xFF", 8, "A", 3));
}

TEST_F(InstrumentFolder, SizeInKibStopsAt65535) {
    // 65535 KiB is 67,107,840 bytes, and one byte less divides down to 65534. The files are grown
    // from a valid 554-byte start, so their first bytes still mark them as instruments.
    put("JUST.VLI", vori(554, "Just below", 1));
    put("OVER.VLI", vori(554, "At the cap", 1));
#ifdef _WIN32
    fs::resize_file(dir / "JUST.VLI", 67107839);
    fs::resize_file(dir / "OVER.VLI", 67107840);
#else
    const std::string command = "truncate -s 67107839 '" + (dir / "JUST.VLI").string() + "' && truncate -s 67107840 '" +
                                (dir / "OVER.VLI").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
#endif
    const auto l = scan();
    ASSERT_EQ(l.entries.size(), 4u);
    EXPECT_EQ(l.entries[2].name, "JUST.VLI");
    EXPECT_EQ(l.entries[2].size_kib, 65534u);
    EXPECT_EQ(l.entries[3].name, "OVER.VLI");
    EXPECT_EQ(l.entries[3].size_kib, 65535u);
}

TEST_F(InstrumentFolder, ChangedFolderDropsAndRewritesTheCache) {
    put("BASS.VLI", vori(554, "Bass", 1));
    ASSERT_FALSE(scan().from_cache);
    ASSERT_TRUE(scan().from_cache);
    put("PIANO.VLI", vori(554, "Piano", 1));
    // Without writing, the stale cache is only deleted.
    const auto stale = scan(false);
    EXPECT_FALSE(stale.from_cache);
    EXPECT_EQ(stale.entries.size(), 4u);
    EXPECT_FALSE(fs::exists(dir / "CACHE.VLI"));
    const auto fresh = scan();
    EXPECT_FALSE(fresh.from_cache);
    EXPECT_TRUE(cache_holds(fresh.entries));
    EXPECT_TRUE(scan().from_cache);

    // A damaged cache is replaced as well.
    auto bytes = read_file(dir / "CACHE.VLI");
    // Byte 10 lies in the first record. The folder itself is unchanged, so only the contents of
    // the cache can give the damage away.
    bytes[10] ^= 0x40;
    write_file(dir / "CACHE.VLI", bytes);
    EXPECT_FALSE(scan().from_cache);
    EXPECT_TRUE(cache_holds(fresh.entries));

    // The Refresh command's drop, also when there is nothing to drop.
    InstrumentDirectory::invalidate(dir);
    EXPECT_FALSE(fs::exists(dir / "CACHE.VLI"));
    InstrumentDirectory::invalidate(dir);
    EXPECT_EQ(names(scan()), names(fresh));

    // A file added while the folder is read: the listing stands, no cache is
    // written for a folder that changed under the scan; the next visit writes it.
    InstrumentDirectory::invalidate(dir);
    while_reading = [this] { put("ORGAN.VLI", vori(554, "Organ", 1)); };
    // ORGAN.VLI arrives while the first label is made, too late to join the two navigation
    // entries, BASS.VLI and PIANO.VLI.
    EXPECT_EQ(scan().entries.size(), 4u);
    EXPECT_FALSE(fs::exists(dir / "CACHE.VLI"));
    const auto after = scan();
    EXPECT_EQ(after.entries.size(), 5u);
    EXPECT_TRUE(cache_holds(after.entries));
}

TEST_F(InstrumentFolder, NoWritingLeavesNoCache) {
    put("BASS.VLI", vori(554, "Bass", 1));
    EXPECT_FALSE(scan(false).from_cache);
    EXPECT_FALSE(scan(false).from_cache);
    EXPECT_FALSE(fs::exists(dir / "CACHE.VLI"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(InstrumentFolder, InstrumentNamedLikeTheCacheIsNeverTouched) {
    // Every spelling is left out of the listing; on Windows each one is also
    // the file the cache would be written to.
    const std::vector<std::string> spellings = {"CACHE.VLI", "cache.vli", "Cache.Vli"};
#ifdef _WIN32
    const bool case_blind = true;
#else
    const bool case_blind = false;
#endif
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling);
        // The fixture makes one folder per test, not per spelling, so each round clears what the
        // last one left.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        const auto instrument = vori(700, "Hidden", 2);
        put(spelling, instrument);
        const fs::path file = dir / spelling;
        const auto time = fs::last_write_time(file);
        put("BASS.VLI", vori(554, "Bass", 1));
        // On Windows all three spellings name the file CACHE.VLI. In the other branch case counts,
        // so the answer is true for the exact spelling only.
        EXPECT_EQ(InstrumentDirectory::instrument_named_cache(dir), case_blind || spelling == "CACHE.VLI");

        // Compares the time as well as the bytes, so a deletion followed by an identical rewrite
        // can be noticed too.
        auto check = [&] {
            EXPECT_EQ(read_file(file), instrument);
            EXPECT_EQ(fs::last_write_time(file), time);
        };
        const auto l = scan();
        EXPECT_EQ(names(l), (std::vector<std::string>{"\\", "..", "BASS.VLI"}));
        check();
        // Each operation that could write or delete at the cache's path is followed by a check: a
        // repeat scan, an invalidate, and a scan after the folder changed, when a stale cache
        // would be dropped.
        scan();
        check();
        InstrumentDirectory::invalidate(dir);
        check();
        put("PIANO.VLI", vori(554, "Piano", 1));
        EXPECT_EQ(scan().entries.size(), 4u);
        check();
    }
}

TEST_F(InstrumentFolder, NonAsciiNamesRoundTripThroughTheCache) {
    put("Flöte.vli", vori(554, "Flute", 1));
    fs::create_directory(dir / path_from_utf8_text("Klänge"));
    const auto first = scan();
    ASSERT_EQ(first.entries.size(), 4u);
    EXPECT_EQ(first.entries[2].name, "Klänge");
    EXPECT_EQ(first.entries[2].label, "Kl?nge");
    EXPECT_EQ(first.entries[3].name, "Flöte.vli");
    EXPECT_EQ(first.entries[3].label, "Fl?te.vli");
    EXPECT_EQ(read_file(dir / "CACHE.VLI")[5], 0x82);
    const auto second = scan();
    EXPECT_TRUE(second.from_cache);
    EXPECT_EQ(second.entries, first.entries);
}

TEST_F(InstrumentFolder, FailedCacheWriteStillLists) {
    // A folder stands where the cache would go; it is listed like any folder.
    fs::create_directory(dir / "CACHE.VLI");
    put("CACHE.VLI/INNER.VLI", vori(554, "Inner", 1));
    put("BASS.VLI", vori(554, "Bass", 1));
    // The second round shows that the first left nothing a scan would take for a cache, and that
    // INNER.VLI survives repeated attempts to write one.
    for (int round = 0; round < 2; ++round) {
        const auto l = scan();
        EXPECT_FALSE(l.from_cache);
        EXPECT_EQ(names(l), (std::vector<std::string>{"\\", "..", "CACHE.VLI", "BASS.VLI"}));
        EXPECT_TRUE(fs::is_directory(dir / "CACHE.VLI"));
        EXPECT_TRUE(fs::exists(dir / "CACHE.VLI" / "INNER.VLI"));
    }
    InstrumentDirectory::invalidate(dir);
    EXPECT_TRUE(fs::is_directory(dir / "CACHE.VLI"));
}

// The cached scan of the folder named by VL_TRACED_INSTRUMENT_FOLDER, or of a
// folder of its own; the next test runs it again under strace.
TEST_F(InstrumentFolder, CachedScanTakesTheCache) {
    fs::path folder = dir;
    // A given folder must already hold a valid cache, for this branch writes none; the folder of
    // its own gets one from the extra scan in the other branch.
    if (const char* given = std::getenv("VL_TRACED_INSTRUMENT_FOLDER")) {
        folder = given;
    } else {
        put("BASS.VLI", vori(554, "Bass", 1));
        fs::create_directory(dir / "SUB");
        scan();
    }
    const auto l = InstrumentDirectory::scan(folder, [](const fs::path& p) { return utf8_of(p); }, true);
    EXPECT_TRUE(l.from_cache);
    EXPECT_GE(l.entries.size(), 4u);
}

#ifndef _WIN32
TEST_F(InstrumentFolder, CachedVisitOpensNoMember) {
    for (int i = 0; i < 20; ++i) put("INSTR" + std::to_string(i) + ".VLI", vori(554, "I", 1));
    put("SONG.XM", std::vector<uint8_t>(100, 'E'));
    fs::create_directory(dir / "SUB");
    ASSERT_FALSE(scan().from_cache);
    // The log lies beside the folder. Inside, it would be a new member, change the stamps and make
    // the cache stale for the child.
    const fs::path log = dir.parent_path() / (dir.filename().string() + ".strace");
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the spare byte supply it. The path lets
    // the test start its own binary again.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // LeakSanitizer cannot run under ptrace: the traced child leaves leak checks to the other runs;
    // it runs its one test whichever shard of a sharded run started it.
    const std::string command = "VL_TRACED_INSTRUMENT_FOLDER='" + dir.string() +
                                "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX strace -f -qq -e trace=openat -o '" + log.string() + "' '" + std::string(self) +
                                "' --gtest_filter=InstrumentFolder.CachedScanTakesTheCache > /dev/null";
    // strace exits with the status of the program it runs, so this also fails if the child's own
    // expectations do.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string trace = read_text(log);
    fs::remove(log);
    // The child read the cache; no member was opened, nor the folder listed twice.
    EXPECT_NE(trace.find((dir / "CACHE.VLI").string()), std::string::npos) << trace;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename() == "CACHE.VLI") continue;
        // The closing quote ties the match to the end of the path; without it, "SUB" would also
        // match a longer path that begins the same way.
        EXPECT_EQ(trace.find(e.path().string() + "\""), std::string::npos) << e.path();
    }
    // Counts openings of the folder itself. Quotes on both sides keep out the paths of its
    // members, which begin with the same text.
    std::size_t listings = 0;
    for (std::size_t at = trace.find("\"" + dir.string() + "\""); at != std::string::npos;
         at = trace.find("\"" + dir.string() + "\"", at + 1))
        ++listings;
    EXPECT_EQ(listings, 1u);
}
#endif

}  // namespace
}  // namespace vl::test
