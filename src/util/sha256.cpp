/*
 * Computes SHA-256 over a buffer that is wholly in memory. digest runs the full 64-byte blocks
 * straight from the caller's data, then one or two padded blocks from a local buffer, and writes
 * the eight state words out big-endian. Both steps go through compress_blocks, whose flag picks
 * the SHA instructions or the plain rounds; sha256 takes that flag from a processor check made
 * once, sha256_portable passes false. Either path takes and leaves the state as h[0..7], so the
 * choice does not show outside it.
 */
#include "util/sha256.hpp"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// The target attribute and cpuid.h belong to GCC and Clang, so other compilers and processors get
// the stubs below and the plain rounds.
#define VL_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vl::addons {
namespace {

constexpr uint32_t k_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(uint32_t h[8], const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    // Each later word mixes those 16, 15, 7 and 2 places back: w[16] comes from w[0], w[1], w[9]
    // and w[14].
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = hh + s1 + ch + k_round[i] + w[i];
        uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the rounds' result to the old state, modulo 2^32, chains this block to the ones
    // before it.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

#ifdef VL_SHA256_X86
// The processor's SHA extensions: two rounds per instruction, the message schedule in four.
// State kept as ABEF and CDGH, the instructions' own order.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_hardware(uint32_t h[8], const uint8_t* data,
                                                                   uint64_t blocks) {
    // Reverses the bytes within each 32-bit lane: message words are big-endian, the loads
    // little-endian.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The shuffles and the blend regroup A..H from h into ABEF (state0) and CDGH (state1); the
    // mirrored steps after the loop undo this before the store.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0])), 0xB1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4])), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    for (uint64_t b = 0; b < blocks; ++b, data += 64) {
        const __m128i abef = state0, cdgh = state1;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
        for (int g = 0; g < 16; ++g) {
            __m128i wk = _mm_add_epi32(msg[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k_round[4 * g])));
            // One group is four rounds. Each instruction uses the low two words of its last
            // operand, so the 0x0E shuffle brings the high two down for the second. The old ABEF
            // serves as the next CDGH, which is why the two variables swap roles instead of being
            // moved.
            state1 = _mm_sha256rnds2_epu32(state1, state0, wk);
            state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(wk, 0x0E));
            // Group 11 already makes words 60 to 63, so the last four groups only use what is
            // there.
            if (g < 12) {
                // Words 4g+16..4g+19 from the four groups before them.
                __m128i t = _mm_sha256msg1_epu32(msg[g & 3], msg[(g + 1) & 3]);
                // Adds the words seven places back, 4g+9 to 4g+12, which straddle two groups.
                t = _mm_add_epi32(t, _mm_alignr_epi8(msg[(g + 3) & 3], msg[(g + 2) & 3], 4));
                msg[g & 3] = _mm_sha256msg2_epu32(t, msg[(g + 3) & 3]);
            }
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), state1);
}

// compress_hardware is compiled for all three extensions, so all three bits must be set. A
// processor without one of the queried leaves counts as having none.
bool hardware_present() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}
#else
// Not reached, as hardware_present is false here; it lets compress_blocks compile unchanged.
void compress_hardware(uint32_t*, const uint8_t*, uint64_t) {}
bool hardware_present() { return false; }
#endif

void compress_blocks(bool hardware, uint32_t h[8], const uint8_t* p, uint64_t blocks) {
    if (hardware) {
        compress_hardware(h, p, blocks);
        return;
    }
    for (uint64_t i = 0; i < blocks; ++i) compress(h, p + i * 64);
}

Sha256Digest digest(bool hardware, const void* data, uint64_t size) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t full = size / 64;
    compress_blocks(hardware, h, p, full);

    // Tail, 0x80, zero padding and the bit length: one block, or two when
    // fewer than nine bytes of room remain.
    uint8_t tail[128] = {};
    size_t rest = static_cast<size_t>(size % 64);
    // The test keeps memcpy from being handed a null pointer when data is null and size is 0.
    if (rest) std::memcpy(tail, p + full * 64, rest);
    tail[rest] = 0x80;
    // The nine bytes are 0x80 and the 64-bit length: a rest of 55 fills one block exactly, 56
    // needs a second.
    size_t blocks = rest + 9 <= 64 ? 1 : 2;
    uint64_t bits = size * 8;
    // Big-endian, lowest byte last: for three bytes of input bits is 24, so tail[63] becomes 24
    // and the seven bytes before it 0.
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    compress_blocks(hardware, h, tail, blocks);

    Sha256Digest out;
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<uint8_t>(h[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(h[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(h[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(h[i]);
    }
    return out;
}

}  // namespace

bool sha256_hardware() {
    // A function-local static is initialised once, also when several threads call first.
    static const bool present = hardware_present();
    return present;
}

Sha256Digest sha256(const void* data, uint64_t size) { return digest(sha256_hardware(), data, size); }

Sha256Digest sha256_portable(const void* data, uint64_t size) { return digest(false, data, size); }

std::string hex(const Sha256Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (uint8_t b : digest) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 0xF]);
    }
    return s;
}

std::string sha256_hex(const std::vector<unsigned char>& bytes) {
    return hex(sha256(bytes.data(), bytes.size()));
}

}  // namespace vl::addons
