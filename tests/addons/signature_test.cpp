/*
 * Checks publisher signatures at three levels: the raw RSA verifiers, the check on a parsed
 * manifest, and the package reader that reports the result in its verified flag. Keys, vectors and
 * signed packages come from the test data folder, read through the small helpers below. A package
 * that carries a bad signature is refused outright, while one that is merely not verified still
 * loads, and the tests keep these two outcomes apart.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "addons/package.hpp"
#include "addons/signature.hpp"
#include "support/test_support.hpp"
#include "util/json.hpp"

using vl::addons::Package;
using vl::addons::PublisherKey;
using vl::automation::json::Value;

namespace {

std::filesystem::path signature_dir() { return vl::test::data_dir() / "addons"; }

// Takes two digits at a time, so "0aff" gives 0A FF. An odd digit at the end is ignored.
std::vector<uint8_t> unhex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The size expectation does not stop the test, so the copy is limited to the shorter of the two
// lengths. A short input leaves the rest of the key zero, and a long one is cut.
PublisherKey key_of(const std::vector<uint8_t>& bytes) {
    PublisherKey key{};
    EXPECT_EQ(bytes.size(), key.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
    return key;
}

PublisherKey key_file(const std::string& name) {
    return key_of(vl::test::read_file(signature_dir() / "keys" / (name + ".blob")));
}

// A line with n tabs gives n + 1 fields, and empty fields are kept, so callers can check the
// column count. A file that cannot be opened fails the expectation and gives no rows, which the
// callers then stop on.
std::vector<std::vector<std::string>> tsv(const std::filesystem::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        std::size_t start = 0, tab;
        while ((tab = line.find('\t', start)) != std::string::npos) {
            row.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        row.push_back(line.substr(start));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A package around a manifest text, written field by field.
std::vector<uint8_t> wrap_manifest(const std::string& text, const std::string& path, const std::string& data) {
    // The magic takes 9 bytes, so the manifest length lies at offset 9 and the text starts at 17.
    // After the text come a file count of 1, then the path and the data, each preceded by its
    // length.
    std::vector<uint8_t> out = {'V', 'L', 'A', 'D', 'D', 'O', 'N', '1', '\n'};
    auto u64 = [&](uint64_t v) {
        // Lowest byte first: 258 is written as 02 01 followed by six zero bytes.
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u64(text.size());
    out.insert(out.end(), text.begin(), text.end());
    u64(1);
    u64(path.size());
    out.insert(out.end(), path.begin(), path.end());
    u64(data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace

// The corpus's 3072-bit SHA-256 verification cases (valid signatures, changed messages, keys
// and signatures, and malformed padding blocks), through both verifiers.
TEST(AddonSignature, RsaVerificationVectors) {
    auto rows = tsv(signature_dir() / "rsa3072.tsv");
    ASSERT_FALSE(rows.empty());
    int passes = 0, padding_cases = 0;
    for (const auto& row : rows) {
        // Columns: case name, key blob, digest, signature, and P where verification must succeed.
        // The digest is given ready-made, so no message is hashed here.
        ASSERT_EQ(row.size(), 5u);
        SCOPED_TRACE(row[0]);
        const PublisherKey key = key_of(unhex(row[1]));
        vl::addons::Sha256Digest digest{};
        auto d = unhex(row[2]);
        ASSERT_EQ(d.size(), digest.size());
        std::copy(d.begin(), d.end(), digest.begin());
        const auto signature = unhex(row[3]);
        const bool expected = row[4] == "P";
        EXPECT_EQ(vl::addons::rsa_verify_portable(key, digest, signature.data(), signature.size()), expected);
        EXPECT_EQ(vl::addons::rsa_verify_sha256(key, digest, signature.data(), signature.size()), expected);
        passes += expected;
        padding_cases += row[0].find("EMTest") != std::string::npos;
    }
    // Without these counts, a table that had lost its valid rows would let a verifier that refuses
    // everything pass, and the padding cases could vanish unnoticed.
    EXPECT_GT(passes, 0);
    EXPECT_GT(padding_cases, 0);
}

TEST(AddonSignature, MalformedKeysAndSignatureSizesFail) {
    auto rows = tsv(signature_dir() / "rsa3072.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        // The first row marked P is enough: the changes below need a signature known to verify, so
        // that each refusal comes from the one thing altered.
        if (row[4] != "P") continue;
        const PublisherKey key = key_of(unhex(row[1]));
        vl::addons::Sha256Digest digest{};
        auto d = unhex(row[2]);
        std::copy(d.begin(), d.end(), digest.begin());
        auto signature = unhex(row[3]);
        ASSERT_TRUE(vl::addons::rsa_verify_portable(key, digest, signature.data(), signature.size()));
        // The buffer is unchanged; only the stated length is one byte short.
        EXPECT_FALSE(vl::addons::rsa_verify_sha256(key, digest, signature.data(), signature.size() - 1));
        PublisherKey bad_magic = key;
        bad_magic[3] = '2';  // "RSA2": a private blob's magic
        EXPECT_FALSE(vl::addons::rsa_verify_sha256(bad_magic, digest, signature.data(), signature.size()));
        // Flips one bit of the last digest byte. This comes last because it changes the digest in
        // place, and the checks above need the original.
        digest[31] ^= 1;
        EXPECT_FALSE(vl::addons::rsa_verify_sha256(key, digest, signature.data(), signature.size()));
        break;
    }
}

// Manifests signed by openssl over Python's canonical text, through the manifest check and
// through the reader.
TEST(AddonSignature, SignedManifestTable) {
    auto rows = tsv(signature_dir() / "signed" / "cases.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        SCOPED_TRACE(row[0]);
        const PublisherKey key = key_file(row[1]);
        const std::string& expect = row[2];
        auto bytes = vl::test::read_file(signature_dir() / "signed" / (row[0] + ".vladdon"));

        Package package;
        std::string error;
        const bool ok = vl::addons::parse_package(bytes.data(), bytes.size(), package, error, key);
        // "invalid" means the reader refuses the package with this exact error. With the other
        // values the package loads, and only "verified" sets the flag.
        if (expect == "invalid") {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "Package publisher signature is invalid");
        } else {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(package.verified, expect == "verified");
        }

        uint64_t length = 0;
        // Reads the little-endian manifest length from offset 9, starting at the highest byte: 02
        // 01 and six zero bytes give 258, so the text would span offsets 17 to 274.
        for (int i = 7; i >= 0; --i) length = (length << 8) | bytes[9 + i];
        Value manifest;
        ASSERT_TRUE(Value::parse(std::string(bytes.begin() + 17, bytes.begin() + 17 + length), manifest, error));
        // The manifest check has only two answers, so it returns false both for a wrong signature
        // and for a package that loads unverified.
        EXPECT_EQ(vl::addons::verify_manifest_signature(manifest, key), expect == "verified");
        // Under the program's own key none of these verifies.
        EXPECT_FALSE(vl::addons::verify_manifest_signature(manifest));
    }
}

TEST(AddonSignature, NotAnObjectOrNoStringSignature) {
    const PublisherKey key = key_file("a");
    Value v;
    std::string error;
    // Valid JSON of the wrong shape must give a plain false: an array, a bare string that looks
    // like a signature prefix, a missing signature, and signatures that are a number or null.
    for (const char* text : {"[]", "\"rsa-sha256:\"", "{}", "{\"signature\":7}", "{\"signature\":null}"}) {
        ASSERT_TRUE(Value::parse(text, v, error));
        EXPECT_FALSE(vl::addons::verify_manifest_signature(v, key)) << text;
    }
}

TEST(AddonSignature, BuiltInKeyIsThePublisherPublicKey) {
    // The blob compiled into the program is the public key file's, field for field.
    EXPECT_EQ(vl::addons::builtin_publisher_key(), key_file("builtin"));

    // A manifest the publisher signed with the matching private key verifies through the
    // reader's default key; the same manifest with one value changed does not.
    std::string text = vl::test::read_text(vl::test::source_dir() / "tests" / "addons" / "data" /
                                           "signed_by_builtin_key.json");
    Package package;
    std::string error;
    auto bytes = wrap_manifest(text, "main.lua", "return {}\n--");
    ASSERT_TRUE(vl::addons::parse_package(bytes.data(), bytes.size(), package, error)) << error;
    EXPECT_TRUE(package.verified);
    EXPECT_EQ(package.manifest.id, "vorlune.demo-pack");

    const auto at = text.find("\"Demo pack\"");
    // If the name were not found, replace would throw on the npos position, so the test stops here
    // first.
    ASSERT_NE(at, std::string::npos);
    // The 11 characters replaced include both quotes. The text grows by one byte but stays valid
    // JSON, and wrap_manifest writes the new length, so the refusal comes from the signature and
    // not from a parse error.
    text.replace(at, 11, "\"Demo pack!\"");
    bytes = wrap_manifest(text, "main.lua", "return {}\n--");
    EXPECT_FALSE(vl::addons::parse_package(bytes.data(), bytes.size(), package, error));
    EXPECT_EQ(error, "Package publisher signature is invalid");
}
