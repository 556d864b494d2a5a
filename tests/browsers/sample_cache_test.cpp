// CACHE.VLS: the codec against an independent reader, its limits, the
// changes that must make a stored listing untrusted, and the shown date.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browsers/sample_cache.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

namespace vl::test {
namespace {

using Stamp = InstrumentCache::Stamp;
using SEntry = SampleCache::Entry;

// Builds an entry with a zeroed 96-byte row and fills only the fields these tests need: the label
// from byte 4, the date word at 84 and 85 with its low byte first, and the type at 88.
SEntry sample_entry(const std::string& name, const std::string& label, uint8_t type, uint16_t date = 0) {
    SEntry e{name, label, {}};
    // The row takes at most 12 bytes of the label, so "Tr\x94te lang.wav" leaves only "Tr\x94te
    // lang.w" there. The whole text survives only in the entry's label, which is why the codec has
    // to store names and labels apart from the rows.
    for (std::size_t i = 0; i < 12 && i < label.size(); ++i) e.row[4 + i] = uint8_t(label[i]);
    e.row[84] = uint8_t(date);
    e.row[85] = uint8_t(date >> 8);
    e.row[88] = type;
    return e;
}

// A folder of a sub-folder, a WAV file and a file with a long non-ASCII name.
struct SampleFolder {
    // Each stamp is name, size, time and a directory flag. The time 1700000000000000001 needs more
    // than the 53 bits a double holds exactly, and -9 checks that the sign survives.
    std::vector<Stamp> stamps = {
        {"DRUMS", 0, 11, true},
        {"KICK.WAV", 44144, 1700000000000000001, false},
        {"Tröte lang.wav", 70000, -9, false},
    };
    // The two top entries have no stamp, and the other three follow the order of the stamps. The
    // date 0x5B8F is 45 * 512 + 12 * 32 + 15, which is December 15, 2025.
    std::vector<SEntry> entries = {
        sample_entry("\\", "\\", 1),
        sample_entry("..", "..", 1),
        sample_entry("DRUMS", "DRUMS", 1, 0x5B8F),
        sample_entry("KICK.WAV", "KICK.WAV", 7, 33),
        sample_entry("Tröte lang.wav", "Tr\x94te lang.wav", 0, 5),
    };
};

// The caches the tests write seed the codec's fuzz target (fuzz/seeds/browsers_sample_cache).
void keep_sample_seed(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Does nothing unless the variable is set, so a normal run writes no seeds. Its value is used
    // as the target directory.
    if (const char* keep = std::getenv("VL_KEEP_SAMPLE_CACHES")) write_file(std::filesystem::path(keep) / name, bytes);
}

// Replaces the last four bytes with the CRC-32 of all bytes before them, low byte first. Tests use
// it after altering a file, so that a rejection comes from the structure checks and not from the
// checksum. The input must hold at least four bytes, or the size subtraction wraps.
std::vector<uint8_t> resealed(std::vector<uint8_t> bytes) {
    bytes.resize(bytes.size() - 4);
    const uint32_t crc = folder_cache::crc32(bytes.data(), bytes.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(crc >> (8 * i)));
    return bytes;
}

#ifndef _WIN32
std::string hex_text(const uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}
// The cast to unsigned bytes matters: a label byte such as 0x94 must give "94", while a negative
// char would index before the digit table.
std::string hex_text(const std::string& s) { return hex_text(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Has a Python script parse the encoded file and compares what it reports with the fixture, so an
// error made alike in encode and decode cannot hide. Names, labels and rows are compared as hex
// because a byte such as 0x94 alone is not valid UTF-8 and could not stand in JSON text.
TEST(SampleCacheCodec, IndependentReaderFindsTheLayout) {
    const SampleFolder f;
    const auto bytes = SampleCache::encode(f.stamps, f.entries);
    ASSERT_FALSE(bytes.empty());
    keep_sample_seed("five_entries.vls", bytes);
    const auto dir = temp_dir("sample_cache_python");
    write_file(dir / "CACHE.VLS", bytes);
    const auto json_file = dir / "cache.json";
    // The paths are in single quotes because the command goes through a POSIX shell, which also
    // does the redirection.
    const std::string command = "/usr/bin/python3 '" + (source_dir() / "tests" / "browsers" / "vls_cache.py").string() +
                                "' '" + (dir / "CACHE.VLS").string() + "' > '" + json_file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    automation::json::Value v;
    std::string error;
    ASSERT_TRUE(automation::json::Value::parse(read_text(json_file), v, error)) << error;
    const auto& m = v.members();
    EXPECT_TRUE(m.at("crc_ok").boolean);
    EXPECT_TRUE(m.at("ends_at_crc").boolean);
    EXPECT_EQ(m.at("count").number, 5);
    EXPECT_EQ(m.at("format").number, 0x8217);
    EXPECT_EQ(m.at("magic").as_string(), "VLWSC003");
    // This must stop the test on a mismatch, since the loop below indexes the reported stamps by
    // the fixture's count.
    ASSERT_EQ(m.at("stamp_count").number, 3);
    for (std::size_t i = 0; i < f.stamps.size(); ++i) {
        const auto& s = m.at("stamps").items().at(i).members();
        EXPECT_EQ(s.at("name").as_string(), hex_text(f.stamps[i].name));
        // Size and time are compared as decimal strings, so that no digit is lost in a
        // floating-point JSON number.
        EXPECT_EQ(s.at("size").as_string(), std::to_string(f.stamps[i].size));
        EXPECT_EQ(s.at("time").as_string(), std::to_string(f.stamps[i].time));
        EXPECT_EQ(s.at("directory").number, f.stamps[i].directory ? 1 : 0);
    }
    for (std::size_t i = 0; i < f.entries.size(); ++i) {
        EXPECT_EQ(m.at("rows").items().at(i).as_string(), hex_text(f.entries[i].row.data(), 96)) << i;
        const auto& n = m.at("names").items().at(i).members();
        EXPECT_EQ(n.at("name").as_string(), hex_text(f.entries[i].name)) << i;
        EXPECT_EQ(n.at("label").as_string(), hex_text(f.entries[i].label)) << i;
    }
    const auto back = SampleCache::decode(bytes, f.stamps);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f.entries);
    // Reached only when no ASSERT has ended the test, so a failed run leaves its files in place.
    std::filesystem::remove_all(dir);
}
#endif

TEST(SampleCacheCodec, SmallestFileIsTwentyBytes) {
    const auto bytes = SampleCache::encode({}, {});
    ASSERT_EQ(bytes.size(), 20u);
    keep_sample_seed("smallest.vls", bytes);
    // With no entries the magic follows the four header bytes directly. With n entries it is
    // pushed back by 96 * n bytes of rows.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 12), "VLWSC003");
    const auto back = SampleCache::decode(bytes, {});
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
    // Nineteen bytes never decode, whatever their checksum.
    std::vector<uint8_t> short_file(bytes.begin(), bytes.begin() + 15);
    // The size becomes 19 with four zero bytes at the end, which resealed then replaces by a
    // checksum over the first 15. The length is therefore the reason for the refusal.
    short_file.resize(19);
    EXPECT_FALSE(SampleCache::decode(resealed(short_file), {}));
}

TEST(SampleCacheCodec, HoldsAtMost620Entries) {
    std::vector<SEntry> entries;
    std::vector<Stamp> stamps;
    for (int i = 0; i < 620; ++i) {
        // Gives S1000.WAV to S1619.WAV, all different, because a repeated name would fail for
        // another reason than the count.
        const std::string name = "S" + std::to_string(1000 + i) + ".WAV";
        entries.push_back(sample_entry(name, name, 0));
        stamps.push_back({name, 100, i, false});
    }
    const auto bytes = SampleCache::encode(stamps, entries);
    ASSERT_FALSE(bytes.empty());
    keep_sample_seed("620_entries.vls", bytes);
    EXPECT_EQ(SampleCache::decode(bytes, stamps)->size(), 620u);
    auto more = entries;
    more.push_back(sample_entry("X.WAV", "X.WAV", 0));
    auto more_stamps = stamps;
    more_stamps.push_back({"X.WAV", 1, 1, false});
    // Encode reports a listing over the limit by returning no bytes.
    EXPECT_TRUE(SampleCache::encode(more_stamps, more).empty());
    // A stored count of 621 fails even with the bytes for the row there.
    auto counted = bytes;
    // 621 is 0x026D, so the count's low byte becomes 0x6D and its high byte 0x02.
    counted[0] = uint8_t(621);
    counted[1] = uint8_t(621 >> 8);
    // The offset is the four header bytes plus 620 rows, the place where row 621 would begin.
    counted.insert(counted.begin() + 4 + 96 * 620, 96, 0);
    EXPECT_FALSE(SampleCache::decode(resealed(counted), stamps));
}

TEST(SampleCacheCodec, EveryChangedByteFails) {
    const std::vector<SEntry> entries = {sample_entry("\\", "\\", 1), sample_entry("A.WAV", "A.WAV", 5, 33)};
    const std::vector<Stamp> stamps = {{"A.WAV", 9, 3, false}};
    const auto good = SampleCache::encode(stamps, entries);
    ASSERT_TRUE(SampleCache::decode(good, stamps));
    keep_sample_seed("two_entries.vls", good);
    // The altered bytes are not resealed, so the checksum has to catch every flip, including those
    // in the checksum itself and in byte 3's top bit, which decode ignores in a file with a
    // matching checksum.
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (uint8_t bit : {uint8_t(1), uint8_t(0x80)}) {
            auto bad = good;
            bad[i] ^= bit;
            EXPECT_FALSE(SampleCache::decode(bad, stamps)) << "byte " << i << " bit " << int(bit);
        }
    }
}

TEST(SampleCacheCodec, StructureAndFolderChecks) {
    const SampleFolder f;
    const auto good = SampleCache::encode(f.stamps, f.entries);
    auto trailing = good;
    trailing.insert(trailing.end() - 4, 0);
    // The last name record ("Tröte lang.wav", its label) cut off.
    auto cut = good;
    // Removes the bytes just before the checksum: a 4-byte length, the 15 bytes of the UTF-8 name,
    // another 4-byte length and the 14 bytes of the label. The name is one byte longer because its
    // ö takes two bytes.
    cut.erase(cut.end() - 4 - (4 + 15 + 4 + 14), cut.end() - 4);
    auto newer = f.stamps;
    newer[1].time += 1;
    auto bigger = f.stamps;
    bigger[2].size += 1;
    auto fewer = f.stamps;
    fewer.pop_back();
    auto added = f.stamps;
    added.push_back({"ZAP.WAV", 4, 4, false});
    auto swapped = f.stamps;
    std::swap(swapped[1], swapped[2]);

    // The first two cases damage the bytes and are resealed; the rest keep good bytes and change
    // the folder they are compared with. Order counts too: the same stamps swapped make the
    // listing stale.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<Stamp> stamps;
    } cases[] = {
        {"a trailing byte", resealed(trailing), f.stamps},
        {"a missing name record", resealed(cut), f.stamps},
        {"a changed time", good, newer},
        {"a changed size", good, bigger},
        {"a file removed", good, fewer},
        {"a file added", good, added},
        {"the stamps in another order", good, swapped},
    };
    for (const auto& c : cases) EXPECT_FALSE(SampleCache::decode(c.bytes, c.stamps)) << c.what;

    // Encodes and decodes against the same stamps, so a false result comes from the entries
    // themselves and not from a changed folder.
    auto with = [](const std::vector<Stamp>& stamps, const std::vector<SEntry>& entries) {
        return SampleCache::decode(SampleCache::encode(stamps, entries), stamps).has_value();
    };
    const std::vector<Stamp> cache_file = {{"cache.vls", 20, 1, false}};
    const std::vector<Stamp> cache_folder = {{"Cache.Vls", 0, 1, true}};
    // A file with the cache's own name is refused in any listing, while a folder of that name is
    // an ordinary entry. The later cases refuse a repeated name, an entry with no stamp, a parent
    // entry that is not of type 1 and a root entry with another label.
    EXPECT_FALSE(with(cache_file, {sample_entry("cache.vls", "cache.vls", 2)}));
    EXPECT_TRUE(with(cache_folder, {sample_entry("Cache.Vls", "Cache.Vls", 1)}));
    EXPECT_FALSE(with(cache_folder, {sample_entry("Cache.Vls", "Cache.Vls", 1), sample_entry("Cache.Vls", "C", 1)}));
    EXPECT_FALSE(with(cache_file, {sample_entry("other.wav", "other.wav", 0)}));
    EXPECT_FALSE(with({}, {sample_entry("..", "..", 0)}));
    EXPECT_FALSE(with({}, {sample_entry("\\", "ROOT", 1)}));
}

TEST(SampleCacheCodec, LongNameBit) {
    const SampleFolder f;
    const auto with_bit = SampleCache::encode(f.stamps, f.entries);
    ASSERT_EQ(with_bit[3], 0x82);
    auto clear = with_bit;
    clear[3] = 0x02;
    EXPECT_EQ(SampleCache::decode(with_bit, f.stamps), SampleCache::decode(resealed(clear), f.stamps));
    // Needed because the comparison above would also hold if both decodes had failed.
    ASSERT_TRUE(SampleCache::decode(resealed(clear), f.stamps));

    // Lower case alone does not set the bit. A base name of nine characters, a non-ASCII letter or
    // a plus sign does.
    const struct {
        const char* name;
        const char* label;
        bool sets;
    } cases[] = {
        {"KICK.WAV", "KICK.WAV", false},
        {"kick.wav", "kick.wav", false},
        {"LONGNAME1.WAV", "LONGNAME1.WAV", true},
        {"Tr\xc3\xb6te.wav", "Tr\x94te.wav", true},
        {"A+B.WAV", "A+B.WAV", true},
    };
    for (const auto& c : cases) {
        const std::vector<SEntry> entries = {sample_entry("\\", "\\", 1), sample_entry("..", "..", 1),
                                             sample_entry(c.name, c.label, 0)};
        const auto bytes = SampleCache::encode({{c.name, 1, 1, false}}, entries);
        ASSERT_FALSE(bytes.empty()) << c.name;
        EXPECT_EQ(bytes[3], c.sets ? 0x82 : 0x02) << c.name;
    }
}

TEST(SampleCacheCodec, ShownDates) {
    // The word holds the year since 1980 times 512, the month times 32 and the day, so 33 is month
    // 1, day 1. Months 0 and 13 have no name and leave the text starting with a space, and day 0
    // is shown as it is.
    const struct {
        uint16_t word;
        const char* text;
    } cases[] = {
        {33, "January 1, 1980"},
        {5, " 5, 1980"},
        {uint16_t((2026 - 1980) * 512 + 12 * 32 + 15), "December 15, 2026"},
        {uint16_t(127 * 512 + 13 * 32 + 31), " 31, 2107"},
        {uint16_t(9 * 512 + 2 * 32 + 0), "February 0, 1989"},
    };
    for (const auto& c : cases) EXPECT_EQ(SampleCache::date(sample_entry("A", "A", 0, c.word)), c.text) << c.word;
}

}  // namespace
}  // namespace vl::test
