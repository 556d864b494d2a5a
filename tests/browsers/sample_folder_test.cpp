// The sample folder scan in real temporary folders: the listing, the idle
// steps that identify one file each, what Python's readers find in the same
// files, and when CACHE.VLS is trusted, written, refused or left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "browsers/module_browser.hpp"
#include "browsers/sample_directory.hpp"
#include "song/sample_row.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vl::test {
namespace {

namespace fs = std::filesystem;

// Tests count on there being four names here: six rows with the two navigation entries, seven WAVs
// together with the three the Python script makes, four files in a folder where nothing was
// written.
const char* const corpus_wavs[] = {"gambas3-examples__Paddle.wav", "hydrogen-data__Cowbell-Med.wav",
                                   "hydrogen-data__HandClap.wav", "flobopuyo__bim1.wav"};

// Gives each test a folder of its own and short forms of the scan calls. A scan starts with begin,
// goes on through run, and stored tells what a later visit would find in CACHE.VLS.
struct SampleFolderScan : ::testing::Test {
    fs::path dir;

    void SetUp() override {
#ifndef _WIN32
        // Local DOS dates: a zone with daylight saving time, not the machine's.
        setenv("TZ", "America/New_York", 1);
        // Makes the C library take up the new TZ value; the DOS dates and times checked below are
        // local to that zone.
        tzset();
#endif
        // The test's own name keeps folders apart. Tests also build the names of their side files
        // from it.
        dir = temp_dir(std::string("sample_folder_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        std::error_code ec;
        // The copy has to come before the folder is removed. It is made only when the variable is
        // set and the cache still decodes against the folder as it now is.
        if (const char* keep = std::getenv("VL_KEEP_SAMPLE_CACHES"); keep && stored())
            fs::copy_file(dir / "CACHE.VLS",
                          fs::path(keep) / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                            ".vls"),
                          fs::copy_options::overwrite_existing, ec);
        // With an error code, a failed removal is ignored instead of throwing out of the teardown.
        fs::remove_all(dir, ec);
    }

    // Serves as the label callback of the scan: ASCII is kept and any other character becomes '?',
    // so names compare the same on each platform.
    static std::string plain_label(const fs::path& p) {
        std::string out;
        for (wchar_t c : utf16_from_utf8(utf8_of(p))) out.push_back(c < 0x80 ? char(c) : '?');
        return out;
    }
    // With allowed false the scan must not write CACHE.VLS, though begin still removes one that no
    // longer fits the folder.
    SampleDirectory::Result begin(bool allowed = true) { return SampleDirectory::begin(dir, plain_label, allowed); }
    // Steps until the scan is complete; the number of steps that did work.
    static int run(SampleDirectory::Result& r, unsigned selection = 0) {
        int steps = 0;
        // Both key flags are passed as false, because a held key makes advance return false
        // without moving on.
        while (!r.complete && steps < 10000)
            if (SampleDirectory::advance(r, selection, false, false)) ++steps;
        return steps;
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) { write_file(dir / name, bytes); }
    // Copies of read-only files stay read-only, which Windows will not delete.
    void corpus(const std::string& name) {
        fs::copy_file(corpus_dir() / "samples" / "wav" / name, dir / name);
        fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::add);
    }
    // Decodes CACHE.VLS against stamps taken now, not those of the scan that wrote it. The result
    // is empty when the stamps cannot be taken or there is no such file.
    std::optional<std::vector<SampleCache::Entry>> stored() {
        bool ok = true;
        const auto now = SampleDirectory::stamps(dir, ok);
        if (!ok || !fs::exists(dir / "CACHE.VLS")) return std::nullopt;
        return SampleCache::decode(read_file(dir / "CACHE.VLS"), now);
    }
    static std::vector<std::string> names_of(const std::vector<SampleCache::Entry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }
};

// With no files, next already equals the number of entries after begin, yet the scan is not
// complete: it takes one step to finish and write the cache.
TEST_F(SampleFolderScan, EmptyFolderCompletesOnTheFirstStep) {
    auto r = begin();
    EXPECT_EQ(names_of(r.entries), (std::vector<std::string>{"\\", ".."}));
    EXPECT_EQ(r.next, 2);
    EXPECT_FALSE(r.complete);
    for (const auto& e : r.entries) EXPECT_EQ(e.row[sample_row::type], 1);
    // This step identifies nothing but still returns true, since it completes the scan. Once
    // complete, a further step returns false.
    EXPECT_TRUE(SampleDirectory::advance(r, 0, false, false));
    EXPECT_TRUE(r.complete);
    const auto cache = stored();
    ASSERT_TRUE(cache);
    EXPECT_EQ(*cache, r.entries);
    EXPECT_FALSE(SampleDirectory::advance(r, 0, false, false));
    // The second visit is complete straight from begin, with the entries taken from the cache.
    const auto again = begin();
    EXPECT_TRUE(again.complete);
    EXPECT_EQ(again.entries, r.entries);
}

// The listing stops at 620 rows: 2 navigation entries, 10 folders and 608 of the 690 files. Names
// are created in descending order, so the ascending result cannot come from the order of creation.
TEST_F(SampleFolderScan, SevenHundredMembersListSixHundredTwenty) {
    for (int i = 0; i < 10; ++i) fs::create_directory(dir / ("D" + std::to_string(90 - i)));
    for (int i = 0; i < 690; ++i) put("F" + std::to_string(5000 - i) + ".WAV", {});
    const auto r = begin();
    ASSERT_EQ(r.entries.size(), 620u);
    // Scanning starts behind the navigation entries and folders, 2 + 10 = 12, as only files need
    // identifying.
    EXPECT_EQ(r.next, 12);
    std::vector<std::string> expected = {"\\", ".."};
    for (int i = 0; i < 10; ++i) expected.push_back("D" + std::to_string(81 + i));
    // Runs from F4311.WAV, the lowest name created, to F4918.WAV; the 82 names above that are left
    // out.
    for (int i = 0; expected.size() < 620; ++i) expected.push_back("F" + std::to_string(4311 + i) + ".WAV");
    EXPECT_EQ(names_of(r.entries), expected);
    // The stamps cover all 700 members, also the files that found no room in the listing.
    EXPECT_EQ(r.stamps.size(), 700u);
}

#ifndef _WIN32
// The script first makes WAV files, then reports size, date, time and WAV layout of every member
// as JSON. The rows of the scan are held against that report.
TEST_F(SampleFolderScan, RowsAgreeWithPythonsReaders) {
    const std::string script = (source_dir() / "tests" / "browsers" / "wav_facts.py").string();
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' make '" + dir.string() + "'").c_str()), 0);
    for (const char* name : corpus_wavs) corpus(name);
    fs::copy_file(corpus_dir() / "modules" / "mod" / "tuxmath-data__game.mod", dir / "GAME.MOD");
    fs::permissions(dir / "GAME.MOD", fs::perms::owner_write, fs::perm_options::add);
    put("NOTES.TXT", std::vector<uint8_t>(300, 'n'));
    fs::create_directory(dir / "SUB");
    // An odd second and a date in summer time.
    const std::time_t summer = 1751376601;  // 2025-07-01 13:30:01 UTC
    // Set before begin, so that the listing takes up this time.
    fs::last_write_time(dir / "TONE8.WAV", std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(summer)));

    auto r = begin();
    run(r, 1);  // the selection off the top: the listing order stays
    // Two navigation entries, the folder SUB, three files made by the script, four corpus WAVs,
    // then GAME.MOD and NOTES.TXT. The cache written at the end of the scan is not listed.
    ASSERT_EQ(r.entries.size(), 2u + 1 + 3 + 4 + 2);
    // Lies beside the scanned folder, so the report does not become a member of it.
    const auto json_file = dir.parent_path() / (dir.filename().string() + ".json");
    ASSERT_EQ(std::system(("TZ=America/New_York /usr/bin/python3 '" + script + "' facts '" + dir.string() + "' > '" +
                           json_file.string() + "'").c_str()),
              0);
    automation::json::Value v;
    std::string error;
    ASSERT_TRUE(automation::json::Value::parse(read_text(json_file), v, error)) << error;
    fs::remove(json_file);
    int wavs = 0;
    for (std::size_t i = 2; i < r.entries.size(); ++i) {
        const auto& e = r.entries[i];
        SCOPED_TRACE(e.name);
        const auto& facts = v.members().at(e.name).members();
        const SampleRow& row = e.row;
        // A folder's size is not compared, only its date and time.
        if (e.name != "SUB") {
            EXPECT_EQ(sample_row::get32(row, sample_row::size), facts.at("size").number);
        }
        EXPECT_EQ(sample_row::get16(row, sample_row::dos_date), facts.at("date").number);
        EXPECT_EQ(sample_row::get16(row, sample_row::dos_time), facts.at("time").number);
        // The script gives a frame count only for WAV files, so its presence picks out the entries
        // whose length, data offset and type are checked. One byte per sample means type 5,
        // otherwise 7.
        if (facts.count("frames")) {
            ++wavs;
            EXPECT_EQ(sample_row::get32(row, sample_row::length), facts.at("frames").number);
            EXPECT_EQ(sample_row::get32(row, sample_row::data_offset), facts.at("offset").number);
            EXPECT_EQ(row[sample_row::type], facts.at("width").number == 1 ? 5 : 7);
        }
    }
    EXPECT_EQ(wavs, 7);
    EXPECT_EQ(r.entries[2].name, "SUB");
    EXPECT_EQ(r.entries[2].row[sample_row::type], 1);
    // The module is a library, the text file no sample; both were identified.
    for (const auto& e : r.entries) {
        if (e.name == "GAME.MOD") {
            EXPECT_GE(e.row[sample_row::type], 32);
        } else if (e.name == "NOTES.TXT") {
            EXPECT_EQ(e.row[sample_row::type], sample_row::unknown_file);
        }
    }
    const auto tone8 = std::find_if(r.entries.begin(), r.entries.end(), [](const auto& e) { return e.name == "TONE8.WAV"; });
    ASSERT_NE(tone8, r.entries.end());
    EXPECT_EQ(SampleCache::date(*tone8), "July 1, 2025");  // 09:30:01 summer time
    // DOS time holds hours from bit 11, minutes from bit 5 and seconds halved: 09:30:01 gives
    // 18432 + 960 + 0 = 19392, the odd second being lost.
    EXPECT_EQ(sample_row::get16(tone8->row, sample_row::dos_time), 9 * 2048 + 30 * 32 + 0);
}
#endif

// The same folder is scanned twice, with the selection on row 3 and then on row 0. Only the second
// scan may reorder the rows, and the cache must hold whichever order the scan ended with.
TEST_F(SampleFolderScan, FinishedScanSortsOnlyWithTheSelectionAtTheTop) {
    for (const char* name : corpus_wavs) corpus(name);
    put("ZZ.TXT", std::vector<uint8_t>(100, 'z'));
    put("AA.TXT", std::vector<uint8_t>(100, 'a'));
    fs::create_directory(dir / "(old)");  // a folder whose name sorts before ".."
    auto unsorted = begin();
    const auto listed = names_of(unsorted.entries);
    // Nine rows less the two navigation entries and the folder leave six steps.
    EXPECT_EQ(run(unsorted, 3), int(listed.size()) - 3);  // a step for each file, none for the folders
    EXPECT_FALSE(unsorted.reordered);
    EXPECT_EQ(names_of(unsorted.entries), listed);
    ASSERT_TRUE(stored());
    EXPECT_EQ(names_of(*stored()), listed);

    // Without this, begin would take the finished cache and there would be no scan left to sort.
    SampleDirectory::invalidate(dir);
    auto sorted = begin();
    run(sorted, 0);
    EXPECT_TRUE(sorted.reordered);
    // Recognised samples (group 1) before unknown files (group 2), each by DOS name field.
    const auto& e = sorted.entries;
    ASSERT_EQ(e.size(), listed.size());
    EXPECT_EQ(e[0].name, "\\");
    EXPECT_EQ(e[1].name, "..");
    EXPECT_EQ(e[2].name, "(old)");  // folders (group 0) first
    // Starts at 3 so that the first comparison is the folder against the first file. Byte 90 is
    // the group, and the 13 bytes from offset 4 are the name field, compared as raw bytes.
    for (std::size_t i = 3; i < e.size(); ++i) {
        const auto& a = e[i - 1].row;
        const auto& b = e[i].row;
        EXPECT_TRUE(a[90] < b[90] || (a[90] == b[90] && std::memcmp(a.data() + 4, b.data() + 4, 13) <= 0)) << i;
    }
    EXPECT_EQ(e.back().name, "ZZ.TXT");
    EXPECT_EQ(names_of(*stored()), names_of(e));
}

// Either flag alone must hold the scan. Type 0 marks an entry not yet identified, so the last
// checks show that one step identifies one file and leaves the next alone.
TEST_F(SampleFolderScan, HeldKeyPausesOnTheSameEntry) {
    for (const char* name : corpus_wavs) corpus(name);
    auto r = begin();
    ASSERT_EQ(r.next, 2);
    EXPECT_FALSE(SampleDirectory::advance(r, 0, true, false));
    EXPECT_FALSE(SampleDirectory::advance(r, 0, false, true));
    EXPECT_EQ(r.next, 2);
    EXPECT_EQ(r.entries[2].row[sample_row::type], 0);
    EXPECT_TRUE(SampleDirectory::advance(r, 0, false, false));
    EXPECT_EQ(r.next, 3);
    EXPECT_NE(r.entries[2].row[sample_row::type], 0);
    EXPECT_EQ(r.entries[3].row[sample_row::type], 0);
}

TEST_F(SampleFolderScan, EntriesIdentifiedOnDemandAreNotReadAgain) {
    for (const char* name : corpus_wavs) corpus(name);
    auto r = begin();
    // The header must be read before it is inspected. Index 4 is the third file, ahead of where
    // the scan stands, so run reaches it later and has to skip it.
    ASSERT_TRUE(SampleDirectory::read_header(r, 4));
    SampleDirectory::inspect_header(r, 4);
    const SampleRow identified = r.entries[4].row;
    ASSERT_NE(identified[sample_row::type], 0);
    // Gone now: reading it again would fail and keep the cache from being written.
    fs::remove(dir / r.entries[4].name);
    // A selection off the top prevents sorting, so index 4 still means the same entry below.
    run(r, 1);
    EXPECT_TRUE(r.cacheable);
    EXPECT_EQ(r.entries[4].row, identified);
    EXPECT_THROW(SampleDirectory::read_header(r, 99), std::out_of_range);
}

// A file that has the cache's name but begins with "VORS" belongs to the user. Scanning,
// invalidate and persist must all leave it as it is, and it is not listed.
TEST_F(SampleFolderScan, NativeSampleNamedLikeTheCacheIsNeverTouched) {
    for (const char* name : corpus_wavs) corpus(name);
    std::vector<uint8_t> vors(200, 0);
    std::memcpy(vors.data(), "VORS", 4);
    put("CACHE.VLS", vors);
    const auto time = fs::last_write_time(dir / "CACHE.VLS");
    // The write time is compared as well as the bytes, since rewriting the same content would
    // leave the bytes equal.
    auto check = [&] {
        EXPECT_EQ(read_file(dir / "CACHE.VLS"), vors);
        EXPECT_EQ(fs::last_write_time(dir / "CACHE.VLS"), time);
    };
    // The second visit must scan again too, as the first could store no cache.
    for (int visit = 0; visit < 2; ++visit) {
        auto r = begin();
        EXPECT_FALSE(r.complete);
        for (const auto& e : r.entries) EXPECT_NE(e.name, "CACHE.VLS");
        run(r);
        check();
    }
    SampleDirectory::invalidate(dir);
    check();
    // Refused although writing is allowed by the last argument.
    EXPECT_FALSE(SampleDirectory::persist(dir, {}, {}, true));
    check();
}

TEST_F(SampleFolderScan, ChangedFolderIsScannedAgain) {
    for (const char* name : corpus_wavs) corpus(name);
    auto r = begin();
    run(r);
    ASSERT_TRUE(begin().complete);
    // A file added between visits: the cache is dropped and the folder scanned.
    put("NEW.TXT", std::vector<uint8_t>(10, 'x'));
    // Writing is not allowed here, yet the outdated cache is still removed.
    auto fresh = begin(false);
    EXPECT_FALSE(fresh.complete);
    EXPECT_FALSE(fs::exists(dir / "CACHE.VLS"));
    EXPECT_EQ(fresh.entries.size(), r.entries.size() + 1);
    // A file changed during a scan: the last write refuses.
    auto during = begin();
    // One step is taken first, so the change falls between the stamps of begin and the write at
    // the end. The size goes from 10 to 20 bytes; the scan completes, but nothing is stored.
    SampleDirectory::advance(during, 0, false, false);
    put("NEW.TXT", std::vector<uint8_t>(20, 'y'));
    run(during);
    EXPECT_TRUE(during.complete);
    EXPECT_FALSE(fs::exists(dir / "CACHE.VLS"));
    EXPECT_EQ(during.entries.size(), fresh.entries.size());
    EXPECT_FALSE(SampleDirectory::persist(dir, during.entries, during.stamps, true));
}

TEST_F(SampleFolderScan, WithoutWritingNothingIsWritten) {
    for (const char* name : corpus_wavs) corpus(name);
    auto r = begin(false);
    run(r);
    EXPECT_TRUE(r.complete);
    EXPECT_FALSE(SampleDirectory::persist(dir, r.entries, r.stamps, false));
    // Only the four WAV files may be in the folder; a cache would make five.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

// The cached begin of the folder named by VL_TRACED_SAMPLE_FOLDER, or of a
// folder of its own; the next test runs it again under strace.
TEST_F(SampleFolderScan, CachedBeginTakesTheCache) {
    fs::path folder = dir;
    if (const char* given = std::getenv("VL_TRACED_SAMPLE_FOLDER")) {
        folder = given;
    } else {
        for (const char* name : corpus_wavs) corpus(name);
        auto r = begin();
        run(r);
    }
    const auto r = SampleDirectory::begin(folder, plain_label, true);
    EXPECT_TRUE(r.complete);
    EXPECT_GE(r.entries.size(), 6u);
}

#ifndef _WIN32
// Runs this same program again under strace, limited to the test above, and searches the log of
// opened files. The cache must appear in it and no other member may.
TEST_F(SampleFolderScan, CachedVisitOpensNoMember) {
    for (const char* name : corpus_wavs) corpus(name);
    put("NOTES.TXT", std::vector<uint8_t>(300, 'n'));
    fs::create_directory(dir / "SUB");
    auto r = begin();
    run(r);
    // The child test passes only if it finds a usable cache here.
    ASSERT_TRUE(stored());
    const fs::path log = dir.parent_path() / (dir.filename().string() + ".strace");
    // Zero filled and one byte larger than readlink may use, because readlink does not end the
    // path with a zero.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // LeakSanitizer cannot run under ptrace: the traced child leaves leak checks to the other runs;
    // it runs its one test whichever shard of a sharded run started it.
    const std::string command = "VL_TRACED_SAMPLE_FOLDER='" + dir.string() + "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX strace -f -qq -e trace=openat -o '" +
                                log.string() + "' '" + std::string(self) +
                                "' --gtest_filter=SampleFolderScan.CachedBeginTakesTheCache > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string trace = read_text(log);
    fs::remove(log);
    // Also proves that the log caught the visit; with an empty log the checks below would pass for
    // nothing.
    EXPECT_NE(trace.find((dir / "CACHE.VLS").string()), std::string::npos) << trace;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename() == "CACHE.VLS") continue;
        // The closing quote makes the search match a whole path, not one that merely starts with
        // this name.
        EXPECT_EQ(trace.find(e.path().string() + "\""), std::string::npos) << e.path();
    }
}
#endif

}  // namespace
}  // namespace vl::test
