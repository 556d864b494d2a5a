#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "util/online_catalog_zip.hpp"

using vl::online_catalog::inflate_raw;

namespace {

struct Cl {
    uint32_t code;
    int len;
};

// Writes DEFLATE bit streams: plain fields low bit first, Huffman codes high bit first.
class Bits {
public:
    Bits& put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) bit(i < 32 ? (value >> i) & 1 : 0);
        return *this;
    }
    Bits& code(uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i) bit((code >> i) & 1);
        return *this;
    }
    // Fixed-code literal/length symbol and distance symbol.
    Bits& fixed(uint32_t sym) {
        if (sym < 144) return code(0x30 + sym, 8);
        if (sym < 256) return code(0x190 + sym - 144, 9);
        if (sym < 280) return code(sym - 256, 7);
        return code(0xC0 + sym - 280, 8);
    }
    Bits& dist(uint32_t sym) { return code(sym, 5); }
    Bits& operator<<(Cl c) { return code(c.code, c.len); }
    Bits& align() {
        while (n_ % 8) bit(0);
        return *this;
    }
    Bits& byte(uint8_t b) { return put(b, 8); }
    std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    void bit(uint32_t b) {
        if (n_ % 8 == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<char>(bytes_.back() | (b << (n_ % 8)));
        ++n_;
    }
    std::vector<char> bytes_;
    size_t n_ = 0;
};

struct Result {
    bool ok;
    std::string out;
    std::string error;
};

Result inflate(const std::string& data, uint64_t limit = 1 << 20) {
    Result r;
    r.ok = inflate_raw(data, r.out, limit, r.error);
    return r;
}

// A dynamic block header whose code-length code gives 0 and 1 two-bit codes
// (00, 01) and 2, 16, 17 and 18 three-bit codes (100, 101, 110, 111); the code
// lengths follow, written with those codes. The header takes 71 bits.
const Cl cl0{0b00, 2}, cl1{0b01, 2}, cl2{0b100, 3}, cl16{0b101, 3}, cl17{0b110, 3}, cl18{0b111, 3};

Bits dynamic_header(int hlit, int hdist) {
    Bits b;
    b.put(1, 1).put(2, 2).put(hlit, 5).put(hdist, 5).put(14, 4);
    // order: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const int lengths[18] = {3, 3, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2};
    for (int l : lengths) b.put(l, 3);
    return b;
}

// Literal 0 (code 0) and end-of-block (code 1) as one-bit codes, then the
// distance code lengths given.
std::string empty_dynamic_block(std::initializer_list<Cl> distances) {
    Bits b = dynamic_header(0, static_cast<int>(distances.size()) - 1);
    b << cl1;                     // literal 0: length 1
    b << cl18;
    b.put(127, 7);                // 1..138: no code
    b << cl18;
    b.put(106, 7);                // 139..255: no code
    b << cl1;                     // 256: length 1
    for (Cl d : distances) b << d;
    b.code(1, 1);                 // end of block
    return b.str();
}

}  // namespace

// Streams from Python's zlib at every level and strategy, including several
// stored blocks of incompressible data and full flushes.
TEST(Deflate, InflatesZlibStreamsByteExact) {
    auto dir = vl::test::data_dir() / "util" / "deflate";
    std::ifstream list(dir / "cases.txt");
    ASSERT_TRUE(list) << "fixture missing";
    std::string name;
    int count = 0;
    while (list >> name) {
        std::string raw = vl::test::read_text(dir / (name + ".raw"));
        std::string expected = vl::test::read_text(dir / (name + ".out"));
        std::string out, error;
        ASSERT_TRUE(inflate_raw(raw, out, expected.size(), error)) << name << ": " << error;
        ASSERT_EQ(out, expected) << name;
        if (!expected.empty()) {  // one byte less than the output is refused
            std::string small, e2;
            EXPECT_FALSE(inflate_raw(raw, small, expected.size() - 1, e2)) << name;
            EXPECT_TRUE(e2 == "deflate output exceeds limit" || e2 == "invalid deflate back-reference") << e2;
            EXPECT_LE(small.size(), expected.size() - 1);
        }
        ++count;
    }
    EXPECT_GT(count, 100);
}

// Streams from other implementations' test data and gzip members, judged
// against zlib: the same output, success exactly where zlib reached the final
// block, failure where zlib failed.
TEST(Deflate, CorpusStreamsAgreeWithZlib) {
    auto dir = vl::test::data_dir() / "util" / "deflate";
    std::ifstream list(dir / "corpus.txt");
    ASSERT_TRUE(list) << "fixture missing";
    std::string name, state, source;
    int count = 0;
    while (list >> name >> state >> source) {
        std::string out, error;
        bool ok = inflate_raw(vl::test::read_text(dir / (name + ".raw")), out, 1 << 24, error);
        if (state == "error") {
            EXPECT_FALSE(ok) << source;
            EXPECT_FALSE(error.empty()) << source;
            continue;
        }
        EXPECT_EQ(out, vl::test::read_text(dir / (name + ".out"))) << source;
        if (state == "eof")
            EXPECT_TRUE(ok) << source << ": " << error;
        else  // written without a final block; padding bits may read as a stored-block header
            EXPECT_TRUE(error == "deflate stream ended before a block header" ||
                        error == "stored deflate block is truncated")
                << source << ": " << error;
        ++count;
    }
    EXPECT_GE(count, 25);
}

TEST(Deflate, BackReferences) {
    // "abc" then length 3 at distance 3 (the whole output) repeats it.
    std::string abc = Bits().put(1, 1).put(1, 2).fixed('a').fixed('b').fixed('c').fixed(257).dist(2).fixed(256).str();
    auto r = inflate(abc);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "abcabc");
    // Distance 4 reaches before the output.
    auto far = inflate(Bits().put(1, 1).put(1, 2).fixed('a').fixed('b').fixed('c').fixed(257).dist(3).fixed(256).str());
    EXPECT_EQ(far.error, "invalid deflate back-reference");
    EXPECT_EQ(far.out, "abc");
    // Length 258 at distance 1 repeats the last byte.
    auto run = inflate(Bits().put(1, 1).put(1, 2).fixed('z').fixed(285).dist(0).fixed(256).str());
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, std::string(259, 'z'));
    // A copy that would pass the limit is a back-reference failure.
    auto limited = inflate(Bits().put(1, 1).put(1, 2).fixed('z').fixed(285).dist(0).fixed(256).str(), 258);
    EXPECT_EQ(limited.error, "invalid deflate back-reference");
}

TEST(Deflate, OutputLimit) {
    std::string two = Bits().put(1, 1).put(1, 2).fixed('x').fixed('y').fixed(256).str();
    EXPECT_TRUE(inflate(two, 2).ok);
    auto r = inflate(two, 1);
    EXPECT_EQ(r.error, "deflate output exceeds limit");
    EXPECT_EQ(r.out, "x");
    std::string stored = Bits().put(1, 1).put(0, 2).align().byte(3).byte(0).byte(0xFC).byte(0xFF).str() + "abc";
    EXPECT_TRUE(inflate(stored, 3).ok);
    EXPECT_EQ(inflate(stored, 2).error, "deflate output exceeds limit");
}

// A block of literals may declare no distance code at all (RFC 1951 allows it
// and Go's Huffman-only encoder writes it, see the corpus streams); only a
// match inside such a block fails.
TEST(Deflate, DynamicTablesWithOneOrNoDistanceCode) {
    for (auto dist : {std::initializer_list<Cl>{cl0}, {cl1}, {cl0, cl0, cl0}}) {
        auto r = inflate(empty_dynamic_block(dist));
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(inflate(empty_dynamic_block({cl2})).error, "invalid deflate Huffman table");
    EXPECT_EQ(inflate(empty_dynamic_block({cl1, cl1, cl1})).error, "invalid deflate Huffman table");

    // Literal 0 (code 0), 256 (10) and the length 3 symbol 257 (11), no distances.
    Bits b = dynamic_header(1, 0);
    b << cl1 << cl18;
    b.put(127, 7) << cl18;
    b.put(106, 7) << cl2 << cl2 << cl0;
    b.code(0, 1).code(0b11, 2).code(0b10, 2);  // literal, match, end
    auto r = inflate(b.str());
    EXPECT_EQ(r.error, "invalid deflate match");
    EXPECT_EQ(r.out, std::string(1, '\0'));

    // An incomplete literal/length set (two 2-bit codes) stays refused.
    Bits lit = dynamic_header(0, 0);
    lit << cl2 << cl18;
    lit.put(127, 7) << cl18;
    lit.put(106, 7) << cl2 << cl1;
    EXPECT_EQ(inflate(lit.str()).error, "invalid deflate Huffman table");
}

TEST(Deflate, Refusals) {
    const std::string stored_header = Bits().put(1, 1).put(0, 2).str();
    const std::pair<std::string, std::string> cases[] = {
        {"", "deflate stream ended before a block header"},
        // A non-final empty stored block and nothing after it.
        {Bits().put(0, 1).put(0, 2).align().byte(0).byte(0).byte(0xFF).byte(0xFF).str(),
         "deflate stream ended before a block header"},
        {Bits().put(1, 1).put(3, 2).str(), "unsupported deflate block type"},
        {stored_header + std::string("\x05\x00\xFA", 3), "stored deflate block is truncated"},
        {stored_header + std::string("\x05\x00\xFA\xFE", 4) + "hello", "stored deflate block is invalid"},
        {stored_header + std::string("\x05\x00\xFA\xFF", 4) + "hell", "stored deflate block is invalid"},
        {Bits().put(1, 1).put(2, 2).put(0, 5).str(), "dynamic deflate header is truncated"},
        {Bits().put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(15, 4).put(0, 9).str(), "deflate code lengths are truncated"},
        {Bits().put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(0, 4).put(0, 12).str(), "invalid deflate code length table"},
        // Code-length code with the single code "0" for symbol 1; a 1 bit matches nothing.
        {Bits().put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(14, 4).put(0, 51).put(1, 3).code(0xFF, 8).str(),
         "invalid deflate code length symbol"},
        {(dynamic_header(0, 0) << cl16).put(0, 2).str(), "deflate repeat has no previous length"},
        // The header takes 71 bits; these end exactly at 80, so no padding bits
        // can stand in for the missing extra bits.
        {(dynamic_header(0, 0) << cl1 << cl0 << cl0 << cl16).str(), "deflate repeat is truncated"},
        {(dynamic_header(0, 0) << cl1 << cl0 << cl0 << cl17).str(), "deflate zero run is truncated"},
        {((dynamic_header(0, 0) << cl1 << cl18).put(127, 7) << cl18).put(127, 7).str(), "deflate table length mismatch"},
        {Bits().put(1, 1).put(1, 2).str(), "invalid deflate literal symbol"},
        {Bits().put(1, 1).put(1, 2).fixed('a').fixed(286).str(), "invalid deflate length symbol"},
        {Bits().put(1, 1).put(1, 2).fixed('a').fixed(287).str(), "invalid deflate length symbol"},
        {Bits().put(1, 1).put(1, 2).fixed('a').fixed(284).str(), "invalid deflate match"},
        {Bits().put(1, 1).put(1, 2).fixed('a').fixed(257).dist(30).str(), "reserved deflate distance symbol"},
        {Bits().put(1, 1).put(1, 2).fixed('a').fixed(257).dist(31).str(), "reserved deflate distance symbol"},
        {Bits().put(1, 1).put(1, 2).fixed('a').fixed(257).dist(29).str(), "invalid deflate distance"},
    };
    for (const auto& [data, message] : cases) {
        auto r = inflate(data);
        EXPECT_FALSE(r.ok) << message;
        EXPECT_EQ(r.error, message);
    }
}

TEST(Deflate, Crc32) {
    using vl::online_catalog::crc32;
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}
