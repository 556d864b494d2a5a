/*
 * Checks ZIP reading along two routes: a strict one, list_zip_entries and ZipArchive::read, and a
 * lenient look-up by name, read_zip_text_entry. Archives come from data files on disk or from
 * build_zip, which packs members in memory so that single header fields can be made wrong. The
 * wrappers binary, text and list_error turn a call into a value, and the tests compare its output
 * and error text. Those messages are matched word for word, so rewording one in the reader breaks
 * tests here. A JSON file supplies the expected listings and hashes for the comparison with
 * Python.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "util/json.hpp"
#include "util/online_catalog_zip.hpp"
#include "util/sha256.hpp"

using namespace vl::online_catalog;
using vl::automation::json::Value;

namespace {

constexpr uint64_t binary_limit = 0x4000000;

std::string sha(const std::string& s) { return vl::addons::sha256_hex(std::vector<unsigned char>(s.begin(), s.end())); }

// Turns two hex digits into one byte, so "6162" becomes "ab". An odd last digit is dropped, and
// std::stoi throws if a pair does not start with a hex digit.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A stored-only archive writer for the layouts real tools never produce.
struct Member {
    std::string name;
    std::string data;
    uint32_t flags = 0;
    // The wider signed type keeps -1 apart from real values, so 0xFFFFFFFF can still be given as a
    // CRC.
    int64_t crc = -1;       // -1: the real CRC
    // build_zip puts this value in the local header too, so the two headers still agree and only
    // the data length contradicts them.
    int64_t declared = -1;  // uncompressed size written in the directory, -1: the real one
    std::string local_name = {};  // empty: the same name
};

// Appends the low bytes of v, least significant first: 0x04034B50 over 4 bytes gives 50 4B 03 04.
// Higher bytes are cut off, and bytes must not exceed 4, since a shift of 32 or more is undefined
// for this type.
void le(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Writes local headers with their data to out and collects the directory headers in dir, which is
// appended once its start offset is known. A local header takes 30 bytes plus the name, a
// directory header 46 plus the name, and the end record 22 plus the comment. The damage tests
// patch bytes at offsets worked out from these sizes, so a layout change here must be carried over
// there.
std::string build_zip(const std::vector<Member>& members, int extra_directory_entries = 0, int count_delta = 0,
                      const std::string& comment = "") {
    std::string out, dir;
    for (const auto& m : members) {
        uint32_t offset = static_cast<uint32_t>(out.size());
        uint32_t crc = m.crc >= 0 ? static_cast<uint32_t>(m.crc) : crc32(m.data);
        uint32_t size = static_cast<uint32_t>(m.data.size());
        uint32_t declared = m.declared >= 0 ? static_cast<uint32_t>(m.declared) : size;
        const std::string& lname = m.local_name.empty() ? m.name : m.local_name;
        le(out, 0x04034B50, 4); le(out, 20, 2); le(out, m.flags, 2); le(out, 0, 2); le(out, 0, 4);
        le(out, crc, 4); le(out, size, 4); le(out, declared, 4); le(out, static_cast<uint32_t>(lname.size()), 2); le(out, 0, 2);
        out += lname + m.data;
        // The last member alone gets the extra directory headers. They repeat its name and offset
        // and count towards the directory size, but not towards the entry count.
        for (int copy = 0; copy < 1 + (&m == &members.back() ? extra_directory_entries : 0); ++copy) {
            le(dir, 0x02014B50, 4); le(dir, 20, 2); le(dir, 20, 2); le(dir, m.flags, 2); le(dir, 0, 2); le(dir, 0, 4);
            le(dir, crc, 4); le(dir, size, 4); le(dir, declared, 4); le(dir, static_cast<uint32_t>(m.name.size()), 2);
            le(dir, 0, 2); le(dir, 0, 2); le(dir, 0, 2); le(dir, 0, 2); le(dir, 0, 4); le(dir, offset, 4);
            dir += m.name;
        }
    }
    uint32_t dir_offset = static_cast<uint32_t>(out.size());
    out += dir;
    // The sum is done in int so that a negative delta works too. The result must stay between 0
    // and 65535, because the field holds two bytes.
    uint32_t count = static_cast<uint32_t>(static_cast<int>(members.size()) + count_delta);
    le(out, 0x06054B50, 4); le(out, 0, 2); le(out, 0, 2); le(out, count, 2); le(out, count, 2);
    le(out, static_cast<uint32_t>(dir.size()), 4); le(out, dir_offset, 4); le(out, static_cast<uint32_t>(comment.size()), 2);
    return out + comment;
}

struct Read {
    bool ok;
    std::string out;
    std::string error;
};

// Strict extraction: a one-off read through the archive view.
Read binary(std::string_view archive, std::string_view name, uint64_t limit = binary_limit) {
    Read r;
    // A non-empty start value lets callers see that a failed read clears the output, and that
    // reading an empty member really sets it.
    r.out = "stale";
    r.ok = ZipArchive(archive).read(name, r.out, r.error, limit);
    return r;
}

Read text(std::string_view archive, std::string_view name, uint64_t limit = 0x8000000) {
    Read r;
    r.ok = read_zip_text_entry(archive, name, r.out, r.error, limit);
    return r;
}

// Returns the listing's error, or an empty string if the archive was accepted. Starting from
// "stale" means that success has to clear the error, and a refusal must come with no entries.
std::string list_error(std::string_view archive) {
    std::string error = "stale";
    auto entries = list_zip_entries(archive, error);
    if (!error.empty()) {
        EXPECT_TRUE(entries.empty());
    }
    return error;
}

Value expectations() {
    Value v;
    std::string error;
    EXPECT_TRUE(Value::parse(vl::test::read_text(vl::test::data_dir() / "util" / "zip" / "expect.json"), v, error)) << error;
    return v;
}

std::string archive_bytes(const std::string& key) {
    // rfind with position 0 is a prefix test, and 7 is the length of "corpus:". Other keys name
    // files in the test data directory.
    if (key.rfind("corpus:", 0) == 0) return vl::test::read_text(vl::test::corpus_dir() / key.substr(7));
    return vl::test::read_text(vl::test::data_dir() / "util" / "zip" / key);
}

}  // namespace

// Every archive the strict listing accepts must agree with Python's zipfile,
// and every readable member must extract to the bytes Python extracts.
TEST(Zip, AgreesWithPythonZipfile) {
    Value expect = expectations();
    int compared = 0;
    for (const auto& [key, e] : expect.members()) {
        std::string archive = archive_bytes(key);
        std::string error;
        auto entries = list_zip_entries(archive, error);
        // Refused archives are passed over here; StrictListingRefusals pins the messages for some
        // of them.
        if (!error.empty()) continue;
        // Python's zipfile takes the end-record signature inside this comment
        // and sees no members; the strict listing rightly skips it.
        if (key == "python-comment-signature.zip") continue;
        ASSERT_TRUE(e.members().at("python_ok").boolean) << key;
        const auto& members = e.members().at("members").items();
        ASSERT_EQ(entries.size(), members.size()) << key;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& m = members[i].members();
            const auto& z = entries[i];
            EXPECT_EQ(z.name, from_hex(m.at("name_hex").string)) << key;
            EXPECT_EQ(z.compressed_size, m.at("compressed").number) << key;
            EXPECT_EQ(z.uncompressed_size, m.at("size").number) << key;
            EXPECT_EQ(z.crc32, m.at("crc").number) << key;
            EXPECT_EQ(z.local_header_offset, m.at("offset").number) << key;
            EXPECT_EQ(z.method, m.at("method").number) << key;
            EXPECT_EQ(z.flags, m.at("flags").number) << key;
            auto bin = binary(archive, z.name);
            auto txt = text(archive, z.name);
            // Readable means that a hash was recorded, the method is stored (0) or deflate (8),
            // and the encryption bit is clear. For the rest, both routes have to fail.
            bool readable = m.count("sha256") && (z.method == 0 || z.method == 8) && !(z.flags & 1);
            if (readable) {
                ASSERT_TRUE(bin.ok) << key << " " << z.name << ": " << bin.error;
                EXPECT_EQ(sha(bin.out), m.at("sha256").string) << key << " " << z.name;
                ASSERT_TRUE(txt.ok) << key << " " << z.name << ": " << txt.error;
                EXPECT_EQ(txt.out, bin.out);
                ++compared;
            } else {
                EXPECT_FALSE(bin.ok) << key << " " << z.name;
                EXPECT_TRUE(bin.out.empty());
                EXPECT_FALSE(txt.ok) << key << " " << z.name;
            }
        }
    }
    // Guards against a hollow pass: if the listing began to refuse most archives, the loop would
    // skip them without a failure.
    EXPECT_GT(compared, 60);
}

TEST(Zip, StrictListingRefusals) {
    const std::pair<std::string, std::string> cases[] = {
        {"infozip-zip64.zip", "ZIP64 is unsupported"},
        {"python-duplicate.zip", "Ambiguous ZIP entry name"},
        {"corpus:zip/go-archive-zip/golang-1.19-src__zip64.zip", "ZIP64 is unsupported"},
        {"corpus:zip/rust-zip/librust-zip-dev__zip64_demo.zip", "ZIP64 is unsupported"},
        {"corpus:zip/go-archive-zip/golang-1.19-src__test-baddirsz.zip", "Invalid ZIP directory extent"},
        {"corpus:zip/go-archive-zip/golang-1.19-src__test-trailing-junk.zip", "ZIP end record not found"},
        {"corpus:zip/go-archive-zip/golang-1.19-src__readme.notzip", "ZIP end record not found"},
        {"corpus:zip/rust-zip/librust-zip-dev__invalid_offset2.zip", "Multi-disk ZIP is unsupported"},
    };
    for (const auto& [key, message] : cases) EXPECT_EQ(list_error(archive_bytes(key)), message) << key;

    // 21 bytes is one short of the smallest end record.
    EXPECT_EQ(list_error(std::string(21, '\0')), "ZIP end record not found");
    // One member with two directory headers, while the end record says 1. The second header also
    // repeats the name, yet the count error is the one expected.
    EXPECT_EQ(list_error(build_zip({{"a", "1"}}, 1)), "ZIP directory count mismatch");
    // Here the end record claims 3 entries and the directory holds 2, so there is no third header
    // to read.
    EXPECT_EQ(list_error(build_zip({{"a", "1"}, {"b", "2"}}, 0, 1)), "Invalid ZIP directory entry");
    EXPECT_EQ(list_error(build_zip({{"", "1"}})), "Truncated or split ZIP entry");
    // The explicit length keeps the NUL and the "b"; a plain literal would stop at "a".
    EXPECT_EQ(list_error(build_zip({{std::string("a\0b", 3), "1"}})), "Ambiguous ZIP entry name");
}

TEST(Zip, EndRecordSearch) {
    // Only an end record: the strict listing is empty, the lenient look-up finds nothing.
    std::string bare = build_zip({});
    ASSERT_EQ(bare.size(), 22u);
    std::string error = "stale";
    EXPECT_TRUE(list_zip_entries(bare, error).empty());
    EXPECT_EQ(error, "");
    EXPECT_EQ(text(bare, "a").error, "ZIP end record not found");

    // The longest comment is still found.
    std::string comment(65535, 'c');
    std::string longest = build_zip({{"a.txt", "data"}}, 0, 0, comment);
    EXPECT_EQ(list_zip_entries(longest, error).size(), 1u);
    EXPECT_EQ(text(longest, "a.txt").out, "data");

    // A signature inside the comment: skipped by the strict listing, taken by the lenient look-up.
    std::string fake = archive_bytes("python-comment-signature.zip");
    EXPECT_EQ(list_zip_entries(fake, error).size(), 1u);
    EXPECT_EQ(text(fake, "a.txt").error, "ZIP entry not found");
}

TEST(Zip, LenientLookupTakesTheFirstDuplicate) {
    std::string dup = archive_bytes("python-duplicate.zip");
    auto r = text(dup, "dup.txt");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "first copy\n");
    EXPECT_EQ(binary(dup, "dup.txt").error, "Ambiguous ZIP entry name");
    std::string error;
    auto info = zip_entry_info(dup, "dup.txt", error);
    EXPECT_EQ(info.name, "dup.txt");
    EXPECT_EQ(info.uncompressed_size, 11u);
    EXPECT_EQ(info.crc32, 0u);
    // A failed look-up shows as an entry with an empty name, next to the error text.
    EXPECT_EQ(zip_entry_info(dup, "missing", error).name, "");
    EXPECT_EQ(error, "ZIP entry not found");
}

// Both extraction paths refuse encrypted members and damaged data: the
// lenient one used to hand them back as success.
TEST(Zip, EncryptedAndCorruptedMembersAreRefusedByBothPaths) {
    std::string enc = archive_bytes("infozip-encrypted.zip");
    for (const char* name : {"a.txt", "b.bin", "empty.txt"}) {
        EXPECT_EQ(binary(enc, name).error, "Encrypted ZIP entries are unsupported") << name;
        EXPECT_EQ(text(enc, name).error, "Encrypted ZIP entries are unsupported") << name;
    }
    std::string stored = archive_bytes("python-flipped-stored.zip");
    for (auto r : {binary(stored, "b.bin"), text(stored, "b.bin")}) {
        EXPECT_EQ(r.error, "ZIP entry CRC mismatch");
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_TRUE(text(stored, "a.txt").ok);  // the neighbours are intact

    std::string deflated = archive_bytes("python-flipped-deflated.zip");
    auto b = binary(deflated, "dir/c.txt");
    // Damage in a deflate stream may stop the decoding or show up only in the CRC, so no exact
    // message is expected.
    EXPECT_FALSE(b.ok);
    EXPECT_TRUE(b.out.empty());
    EXPECT_FALSE(text(deflated, "dir/c.txt").ok);

    // A wrong CRC on intact data, and the masked-header and strong-encryption bits.
    std::string bad_crc = build_zip({{"x", "payload", 0, 0x12345678}});
    EXPECT_EQ(text(bad_crc, "x").error, "ZIP entry CRC mismatch");
    // Neither value sets bit 0, so a check of the ordinary encryption bit alone would let these
    // members through.
    for (uint32_t flag : {0x40u, 0x2000u}) {
        std::string z = build_zip({{"x", "payload", flag}});
        EXPECT_EQ(text(z, "x").error, "Encrypted ZIP entries are unsupported");
        EXPECT_EQ(binary(z, "x").error, "Encrypted ZIP entries are unsupported");
    }
}

TEST(Zip, ExtractionChecks) {
    std::string z = build_zip({{"exact", std::string(100, 'e')}, {"empty", ""}});
    // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99.
    EXPECT_TRUE(binary(z, "exact", 100).ok);
    auto over = binary(z, "exact", 99);
    EXPECT_EQ(over.error, "ZIP entry exceeds the uncompressed size limit");
    EXPECT_TRUE(over.out.empty());
    EXPECT_EQ(text(z, "exact", 99).error, "ZIP entry exceeds the uncompressed size limit");
    auto empty = binary(z, "empty");
    EXPECT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(binary(z, "Exact").error, "ZIP entry not found");  // names are exact bytes
    EXPECT_EQ(text(z, "Exact").error, "ZIP entry not found");

    // Four bytes are stored but both headers declare 5. For a stored member the two sizes must be
    // equal.
    std::string mismatch = build_zip({{"s", "abcd", 0, -1, 5}});
    EXPECT_EQ(text(mismatch, "s").error, "stored ZIP entry size mismatch");
    EXPECT_EQ(binary(mismatch, "s").error, "stored ZIP entry size mismatch");

    Member renamed{"name", "abc"};
    // The same length as "name" with one letter changed, so comparing name lengths would not be
    // enough.
    renamed.local_name = "nbme";
    EXPECT_EQ(binary(build_zip({renamed}), "name").error, "ZIP local and directory headers disagree");

    // Deflated members come out of real archives in AgreesWithPythonZipfile;
    // a deflate failure's message reaches the caller.
    std::string deflated = archive_bytes("infozip-deflated.zip");
    std::string error;
    auto entries = list_zip_entries(deflated, error);
    // Stops the test before entries[3] is used if the listing is shorter. The limit below comes
    // from that entry, so it has to be the one for dir/c.txt.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].method, 8u);
    auto small = text(deflated, "dir/c.txt", entries[3].uncompressed_size - 1);
    EXPECT_EQ(small.error, "ZIP entry exceeds the uncompressed size limit");
}

TEST(Zip, LenientLookupOnDamagedDirectories) {
    std::string z = build_zip({{"a", "1"}});
    // Start of the end record, which holds only because this archive has no comment. Before it
    // lies one directory header of 47 bytes: 46 fixed plus the one-letter name.
    const size_t end = z.size() - 22;
    std::string outside = z;
    // Bytes 16 and 17 are the low half of the directory offset, which becomes 65535 in a file of
    // 101 bytes.
    outside[end + 16] = static_cast<char>(0xFF);
    outside[end + 17] = static_cast<char>(0xFF);
    EXPECT_EQ(text(outside, "a").error, "ZIP central directory is outside the file");
    std::string zero = z;
    // Byte 10 begins the total entry count. The per-disk count at byte 8 stays 1, so the expected
    // result shows that the look-up goes by the total.
    zero[end + 10] = 0;
    EXPECT_EQ(text(zero, "a").error, "ZIP entry not found");
    std::string sig = z;
    sig[end - 47] = 'X';  // first byte of the directory header
    EXPECT_EQ(text(sig, "a").error, "invalid ZIP central directory entry");
    std::string long_name = z;
    // Byte 28 is the low byte of the name length. The header now claims a 100-byte name, which
    // runs past the end of the file.
    long_name[end - 47 + 28] = 100;
    EXPECT_EQ(text(long_name, "a").error, "truncated ZIP central directory entry");
    std::string method = z;
    // Byte 10 of the directory header is the method. The local header still says 0, so the refusal
    // has to come from the directory's value.
    method[end - 47 + 10] = 12;
    EXPECT_EQ(text(method, "a").error, "unsupported ZIP compression method");
    std::string local = z;
    // The first local header starts at byte 0. The directory is untouched, so the entry is found
    // and the failure comes when its offset is followed.
    local[0] = 'X';
    EXPECT_EQ(text(local, "a").error, "invalid ZIP local header");
    std::string cut = build_zip({{"a", std::string(50, 'x'), 0, -1}});
    // Byte 21 is the second byte of the compressed size, so 50 becomes 50 + 256 = 306. The data
    // starts at byte 31 of a 150-byte file.
    cut[cut.size() - 22 - 47 + 21] = 1;  // compressed size 306, past the end
    EXPECT_EQ(text(cut, "a").error, "ZIP entry data is truncated");
}
