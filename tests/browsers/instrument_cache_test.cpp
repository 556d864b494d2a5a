// CACHE.VLI: the codec against an independent reader, its limits, and the
// changes that must make a stored listing untrusted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browsers/instrument_cache.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace vl::test {
namespace {

using Stamp = InstrumentCache::Stamp;
using Entry = InstrumentCache::Entry;

const std::string framed_directory = std::string(8, '\x9A') + "Directory" + std::string(8, '\x9A');

// Kind 1 marks a folder. Name and label are the same text here, which suits names that need no
// conversion, such as "SONGS" and the two navigation entries.
Entry cache_folder(const std::string& name) { return {name, name, framed_directory, 1, 0, 0}; }

// A folder of a sub-folder, two instruments and a library, with its stamps.
struct Folder {
    // The stamps stand in byte order of their names, unlike the entries. A nanosecond-sized time,
    // a negative one and a folder of size 0 are among the values, so a codec that narrowed the
    // time or dropped its sign would fail the comparison.
    std::vector<Stamp> stamps = {
        {"BASS.VLI", 4000, 1700000000123456789, false},
        {"Flöte lang.vli", 70000, -5, false},
        {"SONGS", 0, 42, true},
        {"TUNE.XM", 1048576, 7, false},
    };
    // Other tests reach in by position: record 2 is SONGS, entry 4 is BASS.VLI, and the last entry
    // holds the one name that is no DOS name. Adding or moving an entry shifts the offsets and
    // counts they rely on.
    std::vector<Entry> entries = {
        cache_folder("\\"),
        cache_folder(".."),
        cache_folder("SONGS"),
        {"TUNE.XM", "TUNE.XM", std::string(9, '\x9A') + "Library" + std::string(9, '\x9A'), 9, 0, 1024},
        {"BASS.VLI", "BASS.VLI", "Slap bass", 3, 2, 3},
        // A 25-byte title leaves no room for a terminator.
        {"Flöte lang.vli", "Fl\x94te lang.vli", "ABCDEFGHIJKLMNOPQRSTUVWXY", 3, 65535, 68},
    };
};

// Replaces the last four bytes with the CRC of all that stands before them, low byte first:
// 0x11223344 is appended as 44 33 22 11. A test that edits a file uses this so that the checksum
// fits again and the refusal has to come from another check. The input must hold at least four
// bytes, or the subtraction wraps round.
std::vector<uint8_t> sealed(std::vector<uint8_t> bytes) {
    bytes.resize(bytes.size() - 4);
    const uint32_t crc = folder_cache::crc32(bytes.data(), bytes.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(crc >> (8 * i)));
    return bytes;
}

#ifndef _WIN32
// Two hex digits a byte let labels that are not UTF-8, such as "Fl\x94te", pass through JSON and
// compare exactly. The loop variable is unsigned because a negative char would give a negative
// index after the shift.
std::string hex_of(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}
#endif

#ifndef _WIN32
TEST(InstrumentCacheCodec, IndependentReaderFindsTheLayout) {
    const Folder f;
    const std::vector<uint8_t> bytes = InstrumentCache::encode(f.stamps, f.entries);
    ASSERT_FALSE(bytes.empty());
    const auto dir = temp_dir("instrument_cache_python");
    write_file(dir / "CACHE.VLI", bytes);
    const auto json_file = dir / "cache.json";
    const std::string command = "/usr/bin/python3 '" + (source_dir() / "tests" / "browsers" / "vli_cache.py").string() +
                                "' '" + (dir / "CACHE.VLI").string() + "' > '" + json_file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    automation::json::Value v;
    std::string error;
    ASSERT_TRUE(automation::json::Value::parse(read_text(json_file), v, error)) << error;
    const auto& m = v.members();
    EXPECT_TRUE(m.at("crc_ok").boolean);
    EXPECT_TRUE(m.at("ends_at_crc").boolean);
    EXPECT_EQ(m.at("first").number, 6);  // four stamps plus 2
    EXPECT_EQ(m.at("count").number, 6);
    EXPECT_EQ(m.at("format").number, 0x8217);  // the non-ASCII name is no DOS name
    EXPECT_EQ(m.at("magic").as_string(), "VLWIC001");
    ASSERT_EQ(m.at("stamp_count").number, 4);
    const auto& stamps = m.at("stamps").items();
    for (std::size_t i = 0; i < f.stamps.size(); ++i) {
        const auto& s = stamps[i].members();
        EXPECT_EQ(s.at("name").as_string(), hex_of(f.stamps[i].name));
        // Size and time come back as decimal strings: a double holds whole numbers exactly only up
        // to 2^53, and 1700000000123456789 lies far beyond that.
        EXPECT_EQ(s.at("size").as_string(), std::to_string(f.stamps[i].size));
        EXPECT_EQ(s.at("time").as_string(), std::to_string(f.stamps[i].time));
        EXPECT_EQ(s.at("directory").number, f.stamps[i].directory ? 1 : 0);
    }
    const auto& records = m.at("records").items();
    const auto& names = m.at("names").items();
    ASSERT_EQ(records.size(), f.entries.size());
    for (std::size_t i = 0; i < f.entries.size(); ++i) {
        const Entry& e = f.entries[i];
        const auto& r = records[i].members();
        // The fixed record has room for 13 label bytes, padded with zeros. "Fl\x94te lang.vli" has
        // 14, so its record stops at "vl"; the name records hold the label whole.
        std::string label13 = e.label.substr(0, 13);
        label13.resize(13, '\0');
        EXPECT_EQ(r.at("kind").number, e.kind) << i;
        EXPECT_EQ(r.at("label13").as_string(), hex_of(label13)) << i;
        EXPECT_EQ(r.at("title").as_string(), hex_of(e.title)) << i;
        EXPECT_EQ(r.at("sample_count").number, e.sample_count) << i;
        EXPECT_EQ(r.at("size_kib").number, e.size_kib) << i;
        EXPECT_TRUE(r.at("zeros").boolean) << i;
        EXPECT_EQ(names[i].members().at("name").as_string(), hex_of(e.name)) << i;
        EXPECT_EQ(names[i].members().at("label").as_string(), hex_of(e.label)) << i;
    }
    // The 25-byte title fills bytes 15 to 39 and is followed at once by the sample count.
    const std::size_t last = 6 + 48 * 5;
    EXPECT_EQ(std::string(bytes.begin() + last + 15, bytes.begin() + last + 40), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    // The sample count 65535 has no zero byte, so a terminator written after the title would show
    // up here.
    EXPECT_EQ(bytes[last + 40], 0xFF);
    const auto back = InstrumentCache::decode(bytes, f.stamps);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f.entries);
    std::filesystem::remove_all(dir);
}
#endif

TEST(InstrumentCacheCodec, EmptyFolderHoldsTheTwoNavigationEntries) {
    const std::vector<Entry> entries = {cache_folder("\\"), cache_folder("..")};
    const auto bytes = InstrumentCache::encode({}, entries);
    // Header, two records, magic, stamp count, the two name records, CRC.
    EXPECT_EQ(bytes.size(), 6u + 96 + 8 + 4 + (4 + 1 + 4 + 1) + (4 + 2 + 4 + 2) + 4);
    // The format word 0x0217, low byte first. Its high bit stays clear since "\" and ".." both
    // count as DOS names.
    EXPECT_EQ(bytes[4], 0x17);
    EXPECT_EQ(bytes[5], 0x02);
    const auto back = InstrumentCache::decode(bytes, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, entries);
}

TEST(InstrumentCacheCodec, LimitsEncodeToNothing) {
    std::vector<Entry> many;
    many.push_back(cache_folder("\\"));
    many.push_back(cache_folder(".."));
    std::vector<Stamp> folders;
    // 997 folders and the two navigation entries give 999. Counting from 1000 keeps the names at
    // five characters, D1000 to D1996, so the stamps stay in name order.
    for (int i = 0; i < 997; ++i) {
        const std::string name = "D" + std::to_string(1000 + i);
        many.push_back(cache_folder(name));
        folders.push_back({name, 0, i, true});
    }
    std::vector<Stamp> lots;
    // The first word of a file is the stamp count plus 2: 65,533 stamps give 65,535, the largest
    // 16-bit value, and one more would wrap to 0.
    for (int i = 0; i < 65533; ++i) lots.push_back({"F" + std::to_string(100000 + i), 1, 1, false});
    Folder big_kib;
    // Entry 4 is BASS.VLI. Size and sample count are 16-bit fields, and 65536 would be stored as 0
    // if encode did not refuse it.
    big_kib.entries[4].size_kib = 65536;
    Folder big_count;
    big_count.entries[4].sample_count = 65536;
    Folder bad_stamp;
    bad_stamp.stamps.push_back({"A:B", 1, 1, false});
    Folder long_stamp;
    long_stamp.stamps.push_back({std::string(32769, 'N'), 1, 1, false});

    // 999 entries and 65,533 stamps are the largest lists a file holds.
    const auto at_limit = InstrumentCache::encode(folders, many);
    ASSERT_FALSE(at_limit.empty());
    EXPECT_EQ(InstrumentCache::decode(at_limit, folders)->size(), 999u);
    // encode accepts stamps with no entries at all; whether the two lists match is decode's
    // concern.
    EXPECT_FALSE(InstrumentCache::encode(lots, {}).empty());

    auto more = many;
    more.push_back(cache_folder("ONE MORE"));
    auto more_stamps = lots;
    more_stamps.push_back({"G", 1, 1, false});
    const struct {
        const char* what;
        std::vector<Stamp> stamps;
        std::vector<Entry> entries;
    } cases[] = {
        {"1,000 entries", folders, more},
        {"65,534 stamps", more_stamps, {}},
        {"size_kib 65,536", big_kib.stamps, big_kib.entries},
        {"sample_count 65,536", big_count.stamps, big_count.entries},
        {"a stamp name with a colon", bad_stamp.stamps, bad_stamp.entries},
        {"a stamp name of 32,769 bytes", long_stamp.stamps, long_stamp.entries},
    };
    for (const auto& c : cases) EXPECT_TRUE(InstrumentCache::encode(c.stamps, c.entries).empty()) << c.what;
}

TEST(InstrumentCacheCodec, AnyChangeMakesTheFileUntrusted) {
    const Folder f;
    const auto good = InstrumentCache::encode(f.stamps, f.entries);
    ASSERT_TRUE(InstrumentCache::decode(good, f.stamps));

    auto first_word = good;
    // 7 in place of 6 for four stamps. The edits below, except the flipped byte, get a new CRC
    // through sealed, so the checksum cannot be what exposes them.
    first_word[0] = uint8_t(f.stamps.size() + 3);
    auto extra_byte = good;
    extra_byte.insert(extra_byte.end() - 4, 0);
    auto flipped = good;
    // Byte 40 is byte 34 of the first record, inside its title. Without a new CRC the stored
    // checksum no longer fits.
    flipped[40] ^= 1;
    auto no_magic = good;
    no_magic[6 + 48 * 6] = 'X';
    auto bad_kind = good;
    // Byte 102 is the kind of the third record, SONGS, which was 1.
    bad_kind[6 + 48 * 2] = 2;

    // From here the bytes stay good and the folder differs. One unit of time or one byte of size
    // is enough, since stamps must match exactly.
    auto newer = f.stamps;
    newer[0].time += 1;
    auto bigger = f.stamps;
    bigger[3].size += 1;
    auto added = f.stamps;
    added.push_back({"ZZZ.VLI", 600, 1, false});
    auto removed = f.stamps;
    removed.pop_back();
    auto folder_now = f.stamps;
    folder_now[0].directory = true;

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<Stamp> stamps;
    } cases[] = {
        {"first word S + 3", sealed(first_word), f.stamps},
        {"a byte before the CRC", sealed(extra_byte), f.stamps},
        {"a changed byte, CRC kept", flipped, f.stamps},
        {"another magic", sealed(no_magic), f.stamps},
        {"kind 2", sealed(bad_kind), f.stamps},
        {"a changed time", good, newer},
        {"a changed size", good, bigger},
        {"one stamp more", good, added},
        {"one stamp less", good, removed},
        {"a file become a folder", good, folder_now},
        {"three bytes", {1, 2, 3}, {}},
        {"nothing", {}, {}},
    };
    // The last two inputs are shorter than the CRC itself, so decode has to check the length
    // before it reads the last four bytes.
    for (const auto& c : cases) EXPECT_FALSE(InstrumentCache::decode(c.bytes, c.stamps)) << c.what;
}

TEST(InstrumentCacheCodec, NameRecordsMustMatchTheFolder) {
    const std::vector<Stamp> stamps = {{"cache.vli", 700, 1, false}, {"cache.vli.d", 0, 2, true}};
    // Name and label are equal unless a case builds its own Entry. The NUL case passes an explicit
    // length, as a plain literal would end at the NUL and leave "A".
    auto entry = [](const std::string& name, uint32_t kind) { return Entry{name, name, "t", kind, 0, 0}; };
    const struct {
        const char* what;
        std::vector<Stamp> stamps;
        std::vector<Entry> entries;
        bool passes;
    } cases[] = {
        {"the cache's name as an instrument", stamps, {entry("cache.vli", 3)}, false},
        {"the cache's name as a folder", {{"cache.vli", 0, 1, true}}, {entry("cache.vli", 1)}, true},
        {"a folder listed as an instrument", stamps, {entry("cache.vli.d", 3)}, false},
        {"a name without a stamp", stamps, {entry("other.vli", 3)}, false},
        {"a name twice", {{"cache.vli", 0, 1, true}}, {entry("cache.vli", 1), entry("cache.vli", 1)}, false},
        {"\"..\" as an instrument", {}, {entry("..", 3)}, false},
        {"\"\\\" labelled otherwise", {}, {Entry{"\\", "ROOT", "", 1, 0, 0}}, false},
        {"a NUL byte in a label", {{"A", 0, 1, true}}, {Entry{"A", std::string("A\0B", 3), "", 1, 0, 0}}, false},
    };
    for (const auto& c : cases) {
        const auto bytes = InstrumentCache::encode(c.stamps, c.entries);
        // encode writes each of these lists without complaint, so the verdict on names is decode's
        // alone. The cache's own name is refused as an instrument but accepted for a folder, which
        // agrees with what the folder scan lists.
        ASSERT_FALSE(bytes.empty()) << c.what;
        EXPECT_EQ(InstrumentCache::decode(bytes, c.stamps).has_value(), c.passes) << c.what;
    }
}

TEST(InstrumentCacheCodec, LongNameBitIsNotChecked) {
    const Folder f;
    const auto with_bit = InstrumentCache::encode(f.stamps, f.entries);
    ASSERT_EQ(with_bit[5], 0x82);
    auto without = with_bit;
    // Clears the top bit of the format word, 0x8217 to 0x0217, and nothing else; the stamps and
    // name records still hold the long name.
    without[5] = 0x02;
    const auto a = InstrumentCache::decode(with_bit, f.stamps);
    const auto b = InstrumentCache::decode(sealed(without), f.stamps);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);

    // Only DOS names leave the bit clear.
    Folder dos;
    // Drops "Flöte lang.vli" from both lists: it is the last entry and the second stamp.
    dos.entries.pop_back();
    dos.stamps.erase(dos.stamps.begin() + 1);
    EXPECT_EQ(InstrumentCache::encode(dos.stamps, dos.entries)[5], 0x02);
}

TEST(InstrumentCacheCodec, DosNames) {
    // A name passes with one to eight characters, at most one dot and up to three characters after
    // it, in capitals or small letters, if the label equals it. "12345678.ABC" sits at both
    // limits; "123456789" and "A.ABCD" are one over. A space, "+" and bytes beyond ASCII fail. "\"
    // and ".." pass as folders, but ".." fails as kind 3.
    const struct {
        std::string name, label;
        uint32_t kind;
        bool passes;
    } cases[] = {
        {"PIANO.VLI", "PIANO.VLI", 3, true},
        {"A", "A", 3, true},
        {"12345678.ABC", "12345678.ABC", 3, true},
        {"piano.vli", "piano.vli", 3, true},
        {"$%'-_@~`.!()", "$%'-_@~`.!()", 3, true},
        {"{}^#&", "{}^#&", 1, true},
        {"\\", "\\", 1, true},
        {"..", "..", 1, true},
        {"..", "..", 3, false},
        {"123456789", "123456789", 3, false},
        {"123456789.A", "123456789.A", 3, false},
        {"LONG.NAME.X", "LONG.NAME.X", 3, false},
        {".X", ".X", 3, false},
        {"A.ABCD", "A.ABCD", 3, false},
        {"A+B", "A+B", 3, false},
        {"A B", "A B", 3, false},
        {"piano.vli", "PIANO.VLI", 3, false},
        {"Fl\xc3\xb6te", "Fl\x94te", 3, false},
        {"", "", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstrumentCache::dos_name(Entry{c.name, c.label, "", c.kind, 0, 0}), c.passes) << c.label;
}

TEST(InstrumentCacheCodec, StoredFileNames) {
    // "..." passes although "." and ".." do not, and so does a byte that is no valid UTF-8.
    for (const char* good : {"A", "a.b.c", "...", " x ", "\xff"}) EXPECT_TRUE(InstrumentCache::filename(good)) << good;
    // These are std::string because a const char* would end "a\0b" at the NUL and test the good
    // name "a".
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "c:", std::string("a\0b", 3)})
        EXPECT_FALSE(InstrumentCache::filename(bad)) << bad;
}

}  // namespace
}  // namespace vl::test
