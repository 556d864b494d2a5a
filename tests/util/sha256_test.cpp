/*
 * Compares SHA-256 digests with published examples, CAVS response files and a fixture made by
 * hashlib. The messages come from hex text or a byte formula, and the results are compared as
 * small hex digits. The message and length tests hash the same bytes twice, through the normal
 * entry point and through the portable rounds, so that both paths stay covered on any processor.
 * The Monte Carlo test instead feeds digests back in as input.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "util/sha256.hpp"

using vl::addons::sha256;
using vl::addons::sha256_hex;

namespace {

// Takes two digits at a time and drops an odd one at the end: "616" gives the single byte 0x61.
// Writing the bound as i + 1 keeps an empty string from wrapping around below zero.
std::vector<unsigned char> from_hex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One test case; bits is the message length in bits, as the files state it, so it is divided by 8
// before use.
struct Vector {
    size_t bits;
    std::string msg;
    std::string md;
};

// "Len = ", "Msg = ", "MD = " triples of a CAVS response file.
std::vector<Vector> read_rsp(const std::string& file) {
    std::ifstream in(vl::test::corpus_dir() / "vectors" / "sha256" / file);
    EXPECT_TRUE(in) << file;
    std::vector<Vector> out;
    std::string line;
    Vector v{};
    while (std::getline(in, line)) {
        // Removes the carriage return of a CRLF line, which would otherwise stay at the end of the
        // digest and make the comparison fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Len = ", 0) == 0) v.bits = std::stoul(line.substr(6));
        if (line.rfind("Msg = ", 0) == 0) v.msg = line.substr(6);
        // The digest line closes a case, so length and message must come before it. v is not reset
        // and carries its values on to the next case.
        if (line.rfind("MD = ", 0) == 0) {
            v.md = line.substr(5);
            out.push_back(v);
        }
    }
    return out;
}

}  // namespace

TEST(Sha256, StandardExamples) {
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex({'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256_hex(std::vector<unsigned char>(two.begin(), two.end())),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A null pointer is allowed when the length is 0 and hashes like any empty message.
    EXPECT_EQ(sha256(nullptr, 0), sha256("", 0));
}

TEST(Sha256, FipsShortAndLongMessages) {
    for (const char* file : {"python3-cryptography-vectors__SHA256ShortMsg.rsp",
                             "python3-cryptography-vectors__SHA256LongMsg.rsp"}) {
        auto vectors = read_rsp(file);
        ASSERT_GT(vectors.size(), 60u) << file;
        for (const auto& v : vectors) {
            auto msg = from_hex(v.msg);
            msg.resize(v.bits / 8);  // "Len = 0" still lists one zero byte
            EXPECT_EQ(sha256_hex(msg), v.md) << file << " Len " << v.bits;
            // The plain rounds too, where the processor's instructions answer the call above.
            EXPECT_EQ(vl::addons::hex(vl::addons::sha256_portable(msg.data(), msg.size())), v.md)
                << file << " Len " << v.bits;
        }
    }
}

// The Monte Carlo test: each checkpoint chains 1000 digests of 96-byte messages.
TEST(Sha256, FipsMonteCarlo) {
    std::ifstream in(vl::test::corpus_dir() / "vectors" / "sha256" / "python3-cryptography-vectors__SHA256Monte.rsp");
    ASSERT_TRUE(in);
    std::string line, seed_hex;
    std::vector<std::string> checkpoints;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Seed = ", 0) == 0) seed_hex = line.substr(7);
        if (line.rfind("MD = ", 0) == 0) checkpoints.push_back(line.substr(5));
    }
    ASSERT_EQ(checkpoints.size(), 100u);
    auto seed = vl::addons::Sha256Digest();
    auto s = from_hex(seed_hex);
    // Copies without a size check: the seed in the file must not be longer than one digest, 32
    // bytes.
    std::copy(s.begin(), s.end(), seed.begin());
    for (const auto& expected : checkpoints) {
        vl::addons::Sha256Digest md[3] = {seed, seed, seed};
        // Runs from 3 to 1002, which makes 1000 rounds. Each hashes the last three digests joined,
        // 3 * 32 = 96 bytes, then drops the oldest.
        for (int i = 3; i < 1003; ++i) {
            unsigned char m[96];
            for (int k = 0; k < 3; ++k) std::copy(md[k].begin(), md[k].end(), m + 32 * k);
            md[0] = md[1];
            md[1] = md[2];
            md[2] = sha256(m, sizeof m);
        }
        // The last digest seeds the next checkpoint. One wrong value would spoil all that follow,
        // so the check below stops the test.
        seed = md[2];
        ASSERT_EQ(vl::addons::hex(seed), expected);
    }
}

// Digests from Python's hashlib (checked against sha256sum) for every length
// near the padding and block boundaries.
TEST(Sha256, MatchesHashlibAroundBlockBoundaries) {
    std::ifstream in(vl::test::data_dir() / "util" / "sha256_lengths.txt");
    ASSERT_TRUE(in) << "fixture missing";
    size_t n;
    std::string hex;
    int count = 0;
    while (in >> n >> hex) {
        std::vector<unsigned char> msg(n);
        // Has to match the formula behind the fixture's digests. For n = 64 the message starts 64,
        // 71, 78.
        for (size_t i = 0; i < n; ++i) msg[i] = static_cast<unsigned char>((i * 7 + n) & 0xFF);
        EXPECT_EQ(sha256_hex(msg), hex) << "length " << n;
        EXPECT_EQ(vl::addons::hex(vl::addons::sha256_portable(msg.data(), msg.size())), hex) << "length " << n;
        ++count;
    }
    EXPECT_GT(count, 250);
}
