// ZIP members held in memory: the strict listing, the lenient look-up, their
// extractions, and the raw DEFLATE decoder they use. The archive is never
// copied; every read is bounded by the caller's view.
#include "util/online_catalog_zip.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace vl::online_catalog {
namespace {

// ---- DEFLATE internals: codes of up to ten bits are decoded through a table
// indexed by the next ten input bits; longer codes, and the last few bits of a
// stream, go through the canonical first-code comparison one bit at a time.

struct BitReader {
    uint64_t size;            // input bytes
    const unsigned char* data;
    uint64_t position;        // next bit; LSB first within each byte

    // Cannot wrap as long as position stays within the input, which each step that advances it
    // checks first.
    uint64_t bits_left() const { return size * 8 - position; }

    // Reads n bits (n <= 16), low bit first; false when fewer remain.
    bool bits(unsigned n, uint32_t& value) {
        // Zero bits is a valid request and yields 0; length and distance symbols without extra
        // bits rely on it.
        if (bits_left() < n) return false;
        value = peek(n);
        position += n;
        return true;
    }

    // The next n bits (n <= 16) without consuming them; the caller has made
    // sure that many remain.
    uint32_t peek(unsigned n) const {
        // Up to 7 bits of offset plus 16 wanted bits make 23, so three bytes are enough near the
        // end. At position 13 the window starts at byte 1 and is shifted right by 5.
        const uint64_t byte = position >> 3;
        uint32_t window = 0;
        if (size - byte >= 4) {
            // Away from the end: one four-byte read instead of a bounded loop.
            const unsigned char* p = data + byte;
            window = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        } else {
            for (unsigned k = 0; k < 3 && byte + k < size; ++k) window |= uint32_t(data[byte + k]) << (8 * k);
        }
        return (window >> (position & 7)) & ((1u << n) - 1u);
    }
};

constexpr unsigned fast_bits = 10;

// A canonical code set. The code bits themselves are not stored per symbol: within one length,
// codes are consecutive numbers, so a start value and a count per length are enough to find a
// symbol.
struct Huffman {
    std::vector<uint32_t> count = std::vector<uint32_t>(16, 0);
    // Used symbols sorted by code length, then by symbol value; first_index tells where each
    // length begins.
    std::vector<uint32_t> symbols;
    std::vector<uint32_t> first_code = std::vector<uint32_t>(16, 0);
    std::vector<uint32_t> first_index = std::vector<uint32_t>(16, 0);
    // By the next ten input bits: symbol << 4 | code length, 0 when the
    // code there is longer than ten bits or unused.
    std::vector<uint32_t> fast = std::vector<uint32_t>(1u << fast_bits, 0);
};

// `allow_empty`: a distance code set with no used symbol at all is legal for a
// block of literals only (RFC 1951, 3.2.7), and encoders do write it; such a
// table simply never decodes, so a match in that block fails.
bool build_huffman(const std::vector<uint32_t>& lengths, Huffman& table, bool allow_empty = false) {
    table.count.assign(16, 0);
    table.first_code.assign(16, 0);
    table.first_index.assign(16, 0);
    table.symbols.clear();
    for (uint32_t len : lengths) {
        if (len > 15) return false;  // never produced by the decoder
        if (len) ++table.count[len];
    }
    uint32_t index = 0;
    uint32_t code = 0;
    // Each length's codes start where the shorter ones leave off, shifted by one bit. With one
    // code of length 1, one of length 2 and two of length 3, first_code becomes 0, 2, 6 and
    // first_index 0, 1, 2.
    for (uint32_t len = 1; len < 16; ++len) {
        table.first_index[len] = index;
        table.first_code[len] = code;
        index += table.count[len];
        code = 2 * (code + table.count[len]);
    }
    // The inner loop runs in symbol order because canonical codes of equal length are handed out
    // in ascending symbol value. Swapping the loops would assign the wrong codes.
    for (uint32_t len = 1; len < 16; ++len)
        for (uint32_t sym = 0; sym < lengths.size(); ++sym)
            if (lengths[sym] == len) table.symbols.push_back(sym);

    // The canonical code of each short symbol, bit-reversed since the stream
    // gives a code's first bit first, repeated for every value of the bits
    // that follow it.
    table.fast.assign(1u << fast_bits, 0);
    for (uint32_t len = 1; len <= fast_bits; ++len) {
        for (uint32_t j = 0; j < table.count[len]; ++j) {
            const uint32_t code = table.first_code[len] + j;
            if (code >= (1u << len)) break;  // an over-subscribed table, refused below
            uint32_t reversed = 0;
            // Code 6 of length 3 is 110 in stream order, which peek() sees as 011, that is 3. Its
            // entry is then stored at 3, 11, 19 and so on, 128 slots in all.
            for (uint32_t b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            // The length is at least 1, so a filled entry is never 0 and 0 can stand for "not
            // here". Symbol 5 with length 3 is stored as 83.
            const uint32_t entry = table.symbols[table.first_index[len] + j] << 4 | len;
            for (uint32_t fill = reversed; fill < (1u << fast_bits); fill += 1u << len) table.fast[fill] = entry;
        }
    }

    // Counts the code space still free at each length. Lengths 1, 2, 3, 3 leave 1, 1, 0 and are
    // complete; three codes of length 1 would leave -1, more codes than one bit can tell apart.
    int64_t left = 1;
    for (uint32_t len = 1; len < 16; ++len) {
        left = 2 * left - table.count[len];
        if (left < 0) return false;  // over-subscribed
    }
    // A complete code, or the single one-bit code a lone distance may use.
    return left == 0 || table.count[1] == 1 || (allow_empty && table.symbols.empty());
}

bool decode_symbol(BitReader& reader, const Huffman& table, uint32_t& symbol) {
    // The table needs ten real bits to index with. Only the code's own length is consumed
    // afterwards, so the bits looked at beyond it stay for the next read.
    if (reader.bits_left() >= fast_bits) {
        const uint32_t entry = table.fast[reader.peek(fast_bits)];
        if (entry != 0) {
            symbol = entry >> 4;
            reader.position += entry & 15u;
            return true;
        }
    }
    uint32_t code = 0;
    for (uint32_t len = 1; len < 16; ++len) {
        uint32_t bit;
        if (!reader.bits(1, bit)) return false;
        code |= bit;
        // A value past this length's last code is the beginning of a longer one. In the example of
        // build_huffman, the bits 1, 1, 0 give 1, then 3, then 6: the first two are too large for
        // their length, and 6 falls within the codes of length 3 and selects symbols[2].
        if (code < table.first_code[len] + table.count[len]) {
            symbol = table.symbols[table.first_index[len] + code - table.first_code[len]];
            return true;
        }
        code <<= 1;
    }
    // Fifteen bits matched nothing, as happens in an incomplete or empty table.
    return false;
}

// Indexed by the symbol minus 257: the base plus the value of the extra bits is the match length.
// Symbol 266 has base 13 and one extra bit, so it means 13 or 14. The distance tables work the
// same way, indexed by the distance symbol itself.
constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The header gives the code length lengths in this order and may stop early; the ones left out
// stay 0, meaning unused.
constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

const char* stored_block(BitReader& in, std::string& out, uint64_t limit) {
    // Stored data begins on a byte boundary, so the rest of the current byte is skipped: position
    // 11 becomes 16, which is byte 2.
    in.position = (in.position + 7) & ~uint64_t(7);
    uint64_t byte = in.position / 8;
    if (in.size - byte < 4) return "stored deflate block is truncated";
    uint32_t len = in.data[byte] | (uint32_t(in.data[byte + 1]) << 8);
    uint32_t nlen = in.data[byte + 2] | (uint32_t(in.data[byte + 3]) << 8);
    byte += 4;
    // The second field must be the bitwise complement of the length, which catches a decoder that
    // has lost its place. The length is then compared with what remains, before anything is
    // copied.
    if ((len ^ 0xFFFFu) != nlen || in.size - byte < len) return "stored deflate block is invalid";
    // The limit applies to the output of all blocks together, not to this one.
    if (out.size() + uint64_t(len) > limit) return "deflate output exceeds limit";
    out.append(reinterpret_cast<const char*>(in.data + byte), len);
    in.position = (byte + len) * 8;
    return nullptr;
}

// Reads the two code tables of a block in two stages: a small table of code lengths first, then
// the lengths of both real tables, which are themselves Huffman-coded with it.
const char* dynamic_tables(BitReader& in, Huffman& lit, Huffman& dist) {
    uint32_t hlit, hdist, hclen;
    if (!in.bits(5, hlit) || !in.bits(5, hdist) || !in.bits(4, hclen))
        return "dynamic deflate header is truncated";
    std::vector<uint32_t> cl_lengths(19, 0);
    // The four-bit count gives at most 15 + 4 = 19 entries, exactly the size of the order table.
    for (uint32_t i = 0; i < hclen + 4; ++i) {
        uint32_t v;
        if (!in.bits(3, v)) return "deflate code lengths are truncated";
        cl_lengths[code_length_order[i]] = v;
    }
    Huffman cl;
    if (!build_huffman(cl_lengths, cl)) return "invalid deflate code length table";

    const uint32_t total = hlit + 257 + hdist + 1;
    // Both tables are read as a single list, since a repeat may begin in the literal lengths and
    // run on into the distance lengths. It is split only after its total has been checked.
    std::vector<uint32_t> lengths;
    // The longest run is 11 + 127 = 138 zeros, so even one that overshoots the total fits without
    // reallocation.
    lengths.reserve(total + 138);
    while (lengths.size() < total) {
        uint32_t sym;
        if (!decode_symbol(in, cl, sym)) return "invalid deflate code length symbol";
        if (sym < 16) {
            lengths.push_back(sym);
        } else if (sym == 16) {
            if (lengths.empty()) return "deflate repeat has no previous length";
            uint32_t extra;
            if (!in.bits(2, extra)) return "deflate repeat is truncated";
            uint32_t prev = lengths.back();
            lengths.insert(lengths.end(), 3 + extra, prev);
        } else {
            uint32_t extra;
            if (!in.bits(sym == 17 ? 3 : 7, extra)) return "deflate zero run is truncated";
            lengths.insert(lengths.end(), (sym == 17 ? 3 : 11) + extra, 0u);
        }
    }
    if (lengths.size() > total) return "deflate table length mismatch";
    std::vector<uint32_t> lit_lengths(lengths.begin(), lengths.begin() + (hlit + 257));
    std::vector<uint32_t> dist_lengths(lengths.begin() + (hlit + 257), lengths.end());
    // Only the distance table may be empty. The literal table needs at least the end-of-block
    // symbol to be of use.
    if (!build_huffman(lit_lengths, lit) || !build_huffman(dist_lengths, dist, true))
        return "invalid deflate Huffman table";
    return nullptr;
}

// Symbols 286, 287 and distances 30, 31 get codes because the sets would be incomplete without
// them; huffman_block refuses them when they turn up in the data.
void fixed_tables(Huffman& lit, Huffman& dist) {
    std::vector<uint32_t> l(288);
    for (uint32_t i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    build_huffman(l, lit);
    build_huffman(std::vector<uint32_t>(32, 5), dist);
}

// Decodes until the end-of-block symbol, 256. Below it a symbol is a literal byte; above it, it
// starts a match, read strictly in the order length symbol, length extra bits, distance symbol,
// distance extra bits.
const char* huffman_block(BitReader& in, std::string& out, uint64_t limit, const Huffman& lit,
                          const Huffman& dist) {
    for (;;) {
        uint32_t sym;
        if (!decode_symbol(in, lit, sym)) return "invalid deflate literal symbol";
        if (sym < 256) {
            if (out.size() >= limit) return "deflate output exceeds limit";
            out.push_back(static_cast<char>(sym));
            continue;
        }
        if (sym == 256) return nullptr;
        if (sym >= 286) return "invalid deflate length symbol";
        uint32_t extra;
        if (!in.bits(length_extra[sym - 257], extra)) return "invalid deflate match";
        uint64_t length = length_base[sym - 257] + extra;
        uint32_t dsym;
        if (!decode_symbol(in, dist, dsym)) return "invalid deflate match";
        if (dsym >= 30) return "reserved deflate distance symbol";
        if (!in.bits(dist_extra[dsym], extra)) return "invalid deflate distance";
        uint64_t distance = dist_base[dsym] + extra;
        // A distance may reach back into earlier blocks, so it is measured against the whole
        // output so far. Checking both conditions here keeps the copy below inside the string.
        if (distance > out.size() || out.size() + length > limit) return "invalid deflate back-reference";
        // One byte at a time, forwards: a copy may overlap its own output.
        const size_t from = out.size() - static_cast<size_t>(distance);
        const size_t to = out.size();
        out.resize(to + static_cast<size_t>(length));
        // Taken after the resize, which may move the string's storage. With distance 1 and length
        // 4 after an "a", each copied byte is the source of the next, giving four more.
        char* bytes = out.data();
        for (size_t i = 0; i < length; ++i) bytes[to + i] = bytes[from + i];
    }
}

}  // namespace

// ---- DEFLATE ---------------------------------------------------------------

bool inflate_raw(std::string_view data, std::string& out, uint64_t limit, std::string& error) {
    // Output is appended to whatever the string already holds, and that content counts towards the
    // limit and as match history; extract() therefore clears it first. On failure the part decoded
    // so far stays in the string. Input after the final block is ignored.
    BitReader in{data.size(), reinterpret_cast<const unsigned char*>(data.data()), 0};
    for (;;) {
        uint32_t final_block = 0, type = 0;
        if (in.bits_left() < 3) {
            error = "deflate stream ended before a block header";
            return false;
        }
        // The results need no check, as three bits are known to remain.
        in.bits(1, final_block);
        in.bits(2, type);
        const char* failure = nullptr;
        if (type == 0) {
            failure = stored_block(in, out, limit);
        } else if (type == 1) {
            Huffman lit, dist;
            fixed_tables(lit, dist);
            failure = huffman_block(in, out, limit, lit, dist);
        } else if (type == 2) {
            Huffman lit, dist;
            failure = dynamic_tables(in, lit, dist);
            if (!failure) failure = huffman_block(in, out, limit, lit, dist);
        } else {
            failure = "unsupported deflate block type";
        }
        if (failure) {
            error = failure;
            return false;
        }
        if (final_block) return true;
    }
}

namespace {

// The remainder of each byte value, so that a byte costs one look-up instead
// of eight shifts: the folder caches check whole files of up to 16 MB. Table
// k holds the remainder of a byte followed by k zero bytes, so eight bytes
// are folded in with eight independent look-ups (the catalog's listing
// inflates to tens of megabytes, each checked once).
constexpr std::array<std::array<uint32_t, 256>, 8> make_crc_tables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
    return t;
}

constexpr std::array<std::array<uint32_t, 256>, 8> crc_tables = make_crc_tables();

}  // namespace

uint32_t crc32(std::string_view data) {
    // The register starts as all ones and is inverted at the end, so empty data gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    const auto& t = crc_tables;
    for (; n >= 8; n -= 8, p += 8) {
        // Assembled byte by byte: independent of the machine's byte order.
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        const uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        // The first byte has seven bytes after it in the group and uses table 7, the last has none
        // and uses table 0. The previous remainder is four bytes wide and was folded entirely into
        // the first half.
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    }
    for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFFu];
    return ~crc;
}

}  // namespace vl::online_catalog

// ---- ZIP -------------------------------------------------------------------

namespace vl::online_catalog {
namespace {

constexpr uint32_t end_signature = 0x06054B50;
constexpr uint32_t directory_signature = 0x02014B50;
constexpr uint32_t local_signature = 0x04034B50;
constexpr uint64_t end_size = 22;
// The comment's length field has 16 bits, which bounds how far back from the end of the file the
// end record can start.
constexpr uint64_t max_comment = 65535;
constexpr uint32_t encrypted_flags = 0x2041;  // encrypted, strong encryption, masked local header

// Little-endian and without a bounds check: callers must have made sure that the bytes exist.
uint32_t u16(std::string_view a, uint64_t at) {
    return uint32_t(static_cast<unsigned char>(a[at])) | (uint32_t(static_cast<unsigned char>(a[at + 1])) << 8);
}

uint32_t u32(std::string_view a, uint64_t at) { return u16(a, at) | (u16(a, at + 2) << 16); }

// The member as the lenient look-up finds it; flags and CRC are kept so that
// lenient extraction can refuse encrypted members and check the data.
struct ZipEntry {
    std::string name;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    uint32_t method = 0;
    uint32_t flags = 0;
    uint32_t crc32 = 0;
};

// The lenient look-up: it takes the last end signature in the file without comparing the comment
// length, and trusts the directory offset found there. The first entry with the wanted name wins,
// and entries after it are not examined. On success the error string is left as it was.
bool find_entry(std::string_view archive, std::string_view name, ZipEntry& entry, std::string& error) {
    const uint64_t size = archive.size();
    uint64_t end = 0;
    bool found = false;
    if (size >= end_size) {
        uint64_t lowest = size > end_size + max_comment ? size - end_size - max_comment : 0;
        for (uint64_t i = size - end_size;; --i) {
            if (u32(archive, i) == end_signature) {
                end = i;
                found = i != 0;
                break;
            }
            if (i == lowest) break;
        }
    }
    if (!found) {
        error = "ZIP end record not found";
        return false;
    }
    uint64_t directory = u32(archive, end + 16);
    // Keeps the position within the file from the start. Each step below checks the whole entry
    // before moving past it, so the subtractions from size cannot wrap.
    if (directory + 4 > size) {
        error = "ZIP central directory is outside the file";
        return false;
    }
    uint32_t total = u16(archive, end + 10);
    if (total == 0) {
        error = "ZIP entry not found";
        return false;
    }
    uint64_t pos = directory;
    for (uint32_t n = 0; n < total; ++n) {
        if (size - pos < 46 || u32(archive, pos) != directory_signature) {
            error = "invalid ZIP central directory entry";
            return false;
        }
        uint64_t name_len = u16(archive, pos + 28);
        uint64_t variable = name_len + u16(archive, pos + 30) + u16(archive, pos + 32);
        if (size - pos - 46 < variable) {
            error = "truncated ZIP central directory entry";
            return false;
        }
        if (archive.substr(pos + 46, name_len) == name) {
            entry.name = std::string(archive.substr(pos + 46, name_len));
            entry.flags = u16(archive, pos + 8);
            entry.method = u16(archive, pos + 10);
            entry.crc32 = u32(archive, pos + 16);
            entry.compressed_size = u32(archive, pos + 20);
            entry.uncompressed_size = u32(archive, pos + 24);
            entry.local_header_offset = u32(archive, pos + 42);
            // Tested for the wanted member alone, so others packed by a different method do not
            // get in the way.
            if (entry.method != 0 && entry.method != 8) {
                error = "unsupported ZIP compression method";
                return false;
            }
            return true;
        }
        pos += 46 + variable;
    }
    error = "ZIP entry not found";
    return false;
}

}  // namespace

// The strict listing: a single bad entry discards the whole result. An archive without members
// also gives an empty list, so callers must look at the error string to tell the two apart.
std::vector<ZipEntryInfo> list_zip_entries(std::string_view archive, std::string& error) {
    error.clear();
    std::vector<ZipEntryInfo> entries;
    auto fail = [&](const char* message) {
        error = message;
        return std::vector<ZipEntryInfo>();
    };
    const uint64_t size = archive.size();
    if (size < end_size) return fail("ZIP end record not found");
    uint64_t lowest = size > end_size + max_comment ? size - end_size - max_comment : 0;
    uint64_t end = 0;
    bool found = false;
    for (uint64_t i = size - end_size;; --i) {
        // The record with its comment has to end exactly at the end of the file. In a file of 122
        // bytes without a comment that is offset 100, as 100 + 22 + 0 = 122. Signature bytes that
        // occur by chance in a comment are passed over this way.
        if (u32(archive, i) == end_signature && i + end_size + u16(archive, i + 20) == size) {
            end = i;
            found = true;
            break;
        }
        if (i == lowest) break;
    }
    if (!found) return fail("ZIP end record not found");

    uint32_t disk = u16(archive, end + 4);
    uint32_t directory_disk = u16(archive, end + 6);
    uint32_t on_disk = u16(archive, end + 8);
    uint32_t total = u16(archive, end + 10);
    uint64_t directory_size = u32(archive, end + 12);
    uint64_t directory = u32(archive, end + 16);
    if (disk != 0 || directory_disk != 0 || on_disk != total) return fail("Multi-disk ZIP is unsupported");
    // These are the values ZIP64 puts in the old fields when the real numbers are stored
    // elsewhere.
    if (total == 0xFFFF || directory_size == 0xFFFFFFFF || directory == 0xFFFFFFFF)
        return fail("ZIP64 is unsupported");
    // The directory must touch the end record, so no data may lie between them, and an archive
    // with other data put in front is refused unless its offsets were adjusted. It also proves
    // that the directory starts inside the file.
    if (directory + directory_size != end) return fail("Invalid ZIP directory extent");
    if (total == 0) {
        if (directory != end) return fail("ZIP directory count mismatch");
        return entries;
    }

    // The views point into the archive and not into the entries, whose strings may move as the
    // vector grows.
    std::set<std::string_view> names;
    uint64_t pos = directory;
    for (;;) {
        // The first test protects the subtraction in the second from wrapping.
        if (end < 46 || pos > end - 46 || u32(archive, pos) != directory_signature)
            return fail("Invalid ZIP directory entry");
        uint64_t name_len = u16(archive, pos + 28);
        uint64_t variable = name_len + u16(archive, pos + 30) + u16(archive, pos + 32);
        if (pos + 46 + variable > end || name_len == 0 || u16(archive, pos + 34) != 0)
            return fail("Truncated or split ZIP entry");
        std::string_view name = archive.substr(pos + 46, name_len);
        // With unique names a look-up by name has one possible answer, which ZipArchive::find
        // depends on.
        if (name.find('\0') != std::string_view::npos || !names.insert(name).second)
            return fail("Ambiguous ZIP entry name");
        ZipEntryInfo info;
        info.flags = u16(archive, pos + 8);
        info.method = u16(archive, pos + 10);
        info.crc32 = u32(archive, pos + 16);
        info.compressed_size = u32(archive, pos + 20);
        info.uncompressed_size = u32(archive, pos + 24);
        info.local_header_offset = u32(archive, pos + 42);
        if (info.compressed_size == 0xFFFFFFFF || info.uncompressed_size == 0xFFFFFFFF ||
            info.local_header_offset == 0xFFFFFFFF)
            return fail("ZIP64 entry is unsupported");
        uint64_t local = info.local_header_offset;
        // Members have to lie before the directory. This also makes sure that the fixed 30 bytes
        // of the local header can be read, here and later in listed_member_readable.
        if (local + 30 > directory) return fail("Invalid ZIP local offset");
        if (u32(archive, local) != local_signature) return fail("Invalid ZIP local header");
        if (local + 30 + u16(archive, local + 26) + u16(archive, local + 28) + info.compressed_size > directory)
            return fail("ZIP entry overlaps directory");
        info.name = std::string(name);
        entries.push_back(std::move(info));
        pos += 46 + variable;
        // The loop ends by the count. The directory must be used up at that same point, so neither
        // surplus entries nor leftover bytes go unnoticed.
        if (entries.size() == total) {
            if (pos != end) return fail("ZIP directory count mismatch");
            return entries;
        }
    }
}

namespace {

// Extraction of a member once it has been found: the declared-size limit, the
// local header and data extent, decoding, the size and the CRC-32.
bool extract(std::string_view archive, const ZipEntry& entry, std::string& out, std::string& error,
             uint64_t limit) {
    // Comes before the reserve below, so a huge declared size cannot cause an allocation beyond
    // the limit.
    if (entry.uncompressed_size > limit) {
        error = "ZIP entry exceeds the uncompressed size limit";
        return false;
    }
    const uint64_t size = archive.size();
    uint64_t local = entry.local_header_offset;
    if (local > size || size - local < 30 || u32(archive, local) != local_signature) {
        error = "invalid ZIP local header";
        return false;
    }
    // The name and extra lengths come from the local header, because its extra field may differ in
    // length from the one in the directory.
    uint64_t data = local + 30 + u16(archive, local + 26) + u16(archive, local + 28);
    if (data > size || size - data < entry.compressed_size) {
        error = "ZIP entry data is truncated";
        return false;
    }
    out.clear();
    out.reserve(static_cast<size_t>(entry.uncompressed_size));
    std::string_view bytes = archive.substr(data, entry.compressed_size);
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size) {
            error = "stored ZIP entry size mismatch";
            return false;
        }
        out.append(bytes);
    } else if (!inflate_raw(bytes, out, limit, error)) {
        return false;
    }
    // Decoding is held to the caller's limit and not to the declared size, so a stream that is too
    // short or too long is caught here. The output is meaningful only when true is returned.
    if (out.size() != entry.uncompressed_size) {
        error = "ZIP entry uncompressed size mismatch";
        return false;
    }
    if (crc32(out) != entry.crc32) {
        out.clear();
        error = "ZIP entry CRC mismatch";
        return false;
    }
    return true;
}

// The checks strict extraction makes before extracting a listed member
// (whose local header the listing has found inside the archive).
bool listed_member_readable(std::string_view archive, const ZipEntryInfo& entry, std::string& error) {
    if (entry.flags & encrypted_flags) {
        error = "Encrypted ZIP entries are unsupported";
        return false;
    }
    uint64_t local = entry.local_header_offset;
    // Reads without bounds checks, relying on the listing. An entry from any other source would
    // have to be checked first.
    uint64_t local_name_len = u16(archive, local + 26);
    std::string_view local_name = archive.substr(local + 30, local_name_len);
    // If the two headers differed, readers using one or the other would see a different member in
    // the same archive.
    if (u16(archive, local + 6) != entry.flags || u16(archive, local + 8) != entry.method ||
        local_name != entry.name) {
        error = "ZIP local and directory headers disagree";
        return false;
    }
    return true;
}

}  // namespace

bool read_zip_text_entry(std::string_view archive, std::string_view name, std::string& out,
                         std::string& error, uint64_t limit) {
    ZipEntry entry;
    if (!find_entry(archive, name, entry, error)) return false;
    // Without this check and the CRC-32 an encrypted or damaged member would
    // come back as success with garbage in it.
    if (entry.flags & encrypted_flags) {
        error = "Encrypted ZIP entries are unsupported";
        return false;
    }
    return extract(archive, entry, out, error, limit);
}

// Fills in the name and the two sizes only; the other fields keep their defaults. A failed look-up
// returns a default entry and sets the error.
ZipEntryInfo zip_entry_info(std::string_view archive, std::string_view name, std::string& error) {
    ZipEntry entry;
    if (!find_entry(archive, name, entry, error)) return ZipEntryInfo();
    ZipEntryInfo info;
    info.name = entry.name;
    info.compressed_size = entry.compressed_size;
    info.uncompressed_size = entry.uncompressed_size;
    return info;
}

}  // namespace vl::online_catalog

namespace vl::online_catalog {

// Keeps a view of the archive, so the caller's bytes must outlive this object. A failed listing
// leaves no entries and a stored error that each read reports.
ZipArchive::ZipArchive(std::string_view archive) : archive_(archive) {
    entries_ = list_zip_entries(archive, error_);
    by_name_.resize(entries_.size());
    // Sorting positions instead of entries leaves the entries in directory order, so an index
    // passed to read() keeps its meaning.
    for (uint32_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
    std::sort(by_name_.begin(), by_name_.end(),
              [this](uint32_t a, uint32_t b) { return entries_[a].name < entries_[b].name; });
}

// Binary search over the sorted positions. The pointer refers to this object's own entry list and
// is null when the name is absent.
const ZipEntryInfo* ZipArchive::find(std::string_view name) const {
    auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                               [this](uint32_t i, std::string_view n) { return entries_[i].name < n; });
    if (it == by_name_.end() || entries_[*it].name != name) return nullptr;
    return &entries_[*it];
}

bool ZipArchive::read(std::string_view name, std::string& out, std::string& error, uint64_t limit) const {
    out.clear();
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    const ZipEntryInfo* entry = find(name);
    if (!entry) {
        error = "ZIP entry not found";
        return false;
    }
    // The entry's distance from the start of the list is its index, so both overloads share the
    // same checks.
    return read(static_cast<std::size_t>(entry - entries_.data()), out, error, limit);
}

bool ZipArchive::read(std::size_t index, std::string& out, std::string& error, uint64_t limit) const {
    out.clear();
    error.clear();
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    if (index >= entries_.size()) {
        error = "ZIP entry not found";
        return false;
    }
    const ZipEntryInfo& info = entries_[index];
    // Runs before the method test, so an encrypted member is reported as such whatever its method.
    // The lenient path gets its method test from find_entry instead.
    if (!listed_member_readable(archive_, info, error)) return false;
    if (info.method != 0 && info.method != 8) {
        error = "unsupported ZIP compression method";
        return false;
    }
    // The name is left out because extract() works from offset, sizes, method and CRC.
    ZipEntry entry;
    entry.compressed_size = info.compressed_size;
    entry.uncompressed_size = info.uncompressed_size;
    entry.local_header_offset = info.local_header_offset;
    entry.method = info.method;
    entry.flags = info.flags;
    entry.crc32 = info.crc32;
    // Clearing here keeps partly decoded data from reaching the caller.
    if (!extract(archive_, entry, out, error, limit)) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace vl::online_catalog
