// The archive view, the strict extraction: listed once, read many times.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "util/json.hpp"
#include "util/online_catalog_zip.hpp"
#include "util/sha256.hpp"

using namespace vl::online_catalog;
using vl::automation::json::Value;

namespace {

constexpr uint64_t limit = 0x4000000;

std::string sha(const std::string& s) { return vl::addons::sha256_hex(std::vector<unsigned char>(s.begin(), s.end())); }

std::string archive_bytes(const std::string& key) {
    if (key.rfind("corpus:", 0) == 0) return vl::test::read_text(vl::test::corpus_dir() / key.substr(7));
    return vl::test::read_text(vl::test::data_dir() / "util" / "zip" / key);
}

struct Read {
    bool ok;
    std::string out;
    std::string error;
    bool operator==(const Read&) const = default;
};

Read by_name(const ZipArchive& zip, std::string_view name, uint64_t max = limit) {
    Read r{false, "stale", "stale"};
    r.ok = zip.read(name, r.out, r.error, max);
    return r;
}

Read by_index(const ZipArchive& zip, std::size_t index) {
    Read r{false, "stale", "stale"};
    r.ok = zip.read(index, r.out, r.error, limit);
    return r;
}

void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

}  // namespace

// On every archive of the fixtures and the corpus, the view lists what the
// strict listing lists and reads each member, by name and by index alike, as
// Python's zipfile does (fixtures/make_zips.py): the same bytes, or a refusal
// with a message and nothing read where Python has no bytes either.
TEST(ZipArchive, ReadsEveryMemberAsPythonZipfileDoes) {
    Value expect;
    std::string parse_error;
    ASSERT_TRUE(Value::parse(vl::test::read_text(vl::test::data_dir() / "util" / "zip" / "expect.json"), expect,
                             parse_error))
        << parse_error;
    int read = 0, refused = 0;
    for (const auto& [key, e] : expect.members()) {
        SCOPED_TRACE(key);
        const std::string bytes = archive_bytes(key);
        std::string list_error;
        const auto listed = list_zip_entries(bytes, list_error);
        const ZipArchive zip(bytes);
        EXPECT_EQ(zip.error(), list_error);
        ASSERT_EQ(zip.entries().size(), listed.size());
        // Python's zipfile takes the end-record signature inside this comment
        // and sees no members; the view reads the listed one (checked below).
        if (key == "python-comment-signature.zip") continue;
        if (!list_error.empty()) {
            const Read r = by_name(zip, "anything");
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, list_error);
            EXPECT_EQ(r.out, "");
            continue;
        }
        ASSERT_TRUE(e.members().at("python_ok").boolean);
        const auto& members = e.members().at("members").items();
        ASSERT_EQ(members.size(), listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const auto& a = zip.entries()[i];
            const auto& b = listed[i];
            EXPECT_TRUE(a.name == b.name && a.compressed_size == b.compressed_size &&
                        a.uncompressed_size == b.uncompressed_size && a.crc32 == b.crc32 &&
                        a.local_header_offset == b.local_header_offset && a.method == b.method && a.flags == b.flags);
            EXPECT_EQ(zip.find(b.name), &a);
            const auto& m = members[i].members();
            const bool readable = m.count("sha256") && (b.method == 0 || b.method == 8) && !(b.flags & 1);
            const Read named = by_name(zip, b.name);
            EXPECT_TRUE(by_index(zip, i) == named) << b.name;
            if (readable) {
                EXPECT_TRUE(named.ok) << b.name << ": " << named.error;
                EXPECT_EQ(sha(named.out), m.at("sha256").string) << b.name;
            } else {
                EXPECT_FALSE(named.ok) << b.name;
                EXPECT_EQ(named.out, "") << b.name;
                EXPECT_NE(named.error, "") << b.name;
            }
            ++(named.ok ? read : refused);
        }
    }
    EXPECT_GT(read, 60);
    EXPECT_GT(refused, 3);  // encrypted and damaged members
}

TEST(ZipArchive, ReadsTheListedMemberWhereTheLenientSearchWouldNot) {
    // The comment holds an end-record signature; the member is intact.
    const std::string bytes = archive_bytes("python-comment-signature.zip");
    const ZipArchive zip(bytes);
    ASSERT_EQ(zip.entries().size(), 1u);
    std::string lenient, error;
    EXPECT_FALSE(read_zip_text_entry(bytes, "a.txt", lenient, error, limit));
    EXPECT_EQ(error, "ZIP entry not found");
    const Read r = by_name(zip, "a.txt");
    ASSERT_TRUE(r.ok) << r.error;
    std::string written;  // what make_zips.py stored as a.txt
    for (int i = 0; i < 40; ++i) written += "Hello from the archive\n";
    EXPECT_EQ(r.out, written);
}

// A collection of 3,000 members written by Python's zipfile: every member, by
// name, gives the bytes Python reads.
TEST(ZipArchive, ManyMembers) {
    const std::string bytes = vl::test::read_text(vl::test::data_dir() / "util" / "zip_many" / "many.zip");
    std::istringstream listing(vl::test::read_text(vl::test::data_dir() / "util" / "zip_many" / "many.txt"));
    const ZipArchive zip(bytes);
    ASSERT_EQ(zip.error(), "");
    ASSERT_EQ(zip.entries().size(), 3000u);
    std::string line;
    std::size_t index = 0;
    while (std::getline(listing, line)) {
        const auto tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        ASSERT_LT(index, zip.entries().size());
        EXPECT_EQ(zip.entries()[index].name, name);
        const Read r = by_name(zip, name);
        ASSERT_TRUE(r.ok) << name << ": " << r.error;
        EXPECT_EQ(sha(r.out), line.substr(tab + 1)) << name;
        ++index;
    }
    EXPECT_EQ(index, 3000u);
    for (const char* missing : {"", "mods", "mods/a/0000.mo", "mods/a/0000.modx", "MODS/a/2999.mod", "zzz"}) {
        EXPECT_EQ(zip.find(missing), nullptr) << missing;
        EXPECT_EQ(by_name(zip, missing).error, "ZIP entry not found") << missing;
    }
    EXPECT_EQ(by_index(zip, 3000).error, "ZIP entry not found");
}

// The refusals of strict extraction, on damaged copies of a real archive.
TEST(ZipArchive, Refusals) {
    const std::string stored = archive_bytes("python-stored.zip");
    const ZipArchive intact(stored);
    ASSERT_EQ(intact.error(), "");
    const ZipEntryInfo* a = intact.find("a.txt");
    ASSERT_NE(a, nullptr);
    const std::size_t local = a->local_header_offset;

    EXPECT_EQ(by_name(intact, "a.txt", a->uncompressed_size - 1).error,
              "ZIP entry exceeds the uncompressed size limit");
    EXPECT_TRUE(by_name(intact, "a.txt", a->uncompressed_size).ok);

    std::string renamed = stored;
    renamed[local + 30] = 'b';  // local name "b.txt"
    EXPECT_EQ(by_name(ZipArchive(renamed), "a.txt").error, "ZIP local and directory headers disagree");

    std::string flagged = stored;
    put16(flagged, local + 6, 8);  // local flags differ from the directory's
    EXPECT_EQ(by_name(ZipArchive(flagged), "a.txt").error, "ZIP local and directory headers disagree");

    std::string data = stored;
    data[local + 30 + 5] ^= 1;
    const Read crc = by_name(ZipArchive(data), "a.txt");
    EXPECT_EQ(crc.error, "ZIP entry CRC mismatch");
    EXPECT_EQ(crc.out, "");

    const std::string encrypted = archive_bytes("infozip-encrypted.zip");
    EXPECT_EQ(by_name(ZipArchive(encrypted), "b.bin").error, "Encrypted ZIP entries are unsupported");

    const Read listing = by_name(ZipArchive(archive_bytes("infozip-zip64.zip")), "a.txt");
    EXPECT_EQ(listing.error, "ZIP64 is unsupported");
}
