#pragma once
// Whole-run loops over sample values that every loader and writer of a song
// passes its frames through: widening stored 8-bit values, narrowing them
// back, the 8-bit range check and 16-bit values as little-endian bytes.
// Sixteen values at a time with SSE2 where the build has it (the x86-64
// baseline), one at a time otherwise; both give the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vl::pcm_runs {

// out[i] = the byte in[i] XOR flip, read as a signed 8-bit value.
inline void widen8(const uint8_t* in, int16_t* out, std::size_t n, uint8_t flip = 0) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i x = _mm_set1_epi8(static_cast<char>(flip));
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), x);
        // Each byte in the high half of a 16-bit lane, then an arithmetic shift.
        const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
        const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(b, b), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), hi);
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<int8_t>(static_cast<uint8_t>(in[i] ^ flip));
}

// out[i] = the low byte of in[i].
inline void narrow8(const int16_t* in, uint8_t* out, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(static_cast<uint16_t>(in[i]) & 0xFF);
}

// True when every value lies in -128..127.
inline bool fits8(const int16_t* in, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // v + 128 lies in 0..255 exactly for the values that fit: its high byte,
    // taken over all values, stays 0.
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    __m128i any = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), bias);
        any = _mm_or_si128(any, _mm_and_si128(v, high));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
    for (; i < n; ++i)
        if (in[i] < -128 || in[i] > 127) return false;
    return true;
}

// Delta-coded 8-bit values: a running byte sum starting at 0 over in[0..n),
// each sum XOR flip read as a signed value.
inline void delta8(const uint8_t* in, int16_t* out, std::size_t n, uint8_t flip) {
    std::size_t i = 0;
    uint8_t sum = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_setzero_si128();
    const __m128i x = _mm_set1_epi8(static_cast<char>(flip));
    for (; i + 16 <= n; i += 16) {
        // Running sums within the sixteen bytes, then the sum before them.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi8(v, carry);
        // The last byte in every byte, the next run's start.
        const __m128i last = _mm_shufflehi_epi16(_mm_unpackhi_epi8(v, v), 0xFF);
        carry = _mm_unpackhi_epi64(last, last);
        const __m128i b = _mm_xor_si128(v, x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_srai_epi16(_mm_unpackhi_epi8(b, b), 8));
    }
    sum = static_cast<uint8_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; i < n; ++i) {
        sum = static_cast<uint8_t>(sum + in[i]);
        out[i] = static_cast<int8_t>(static_cast<uint8_t>(sum ^ flip));
    }
}

// Delta-coded 16-bit values stored low byte first: a running sum modulo
// 65,536 starting at 0, each sum XOR flip.
inline void delta16(const uint8_t* in, int16_t* out, std::size_t n, uint16_t flip) {
    std::size_t i = 0;
    uint16_t sum = 0;
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    __m128i carry = _mm_setzero_si128();
    const __m128i x = _mm_set1_epi16(static_cast<short>(flip));
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi16(v, carry);
        const __m128i last = _mm_shufflehi_epi16(v, 0xFF);
        carry = _mm_unpackhi_epi64(last, last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(v, x));
    }
    sum = static_cast<uint16_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; i < n; ++i) {
        sum = static_cast<uint16_t>(sum + (in[2 * i] | in[2 * i + 1] << 8));
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(sum ^ flip));
    }
}

// 16-bit values to and from little-endian bytes.
inline void store16(const int16_t* in, uint8_t* out, std::size_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, in, 2 * n);
#else
    for (std::size_t i = 0; i < n; ++i) {
        const uint16_t u = static_cast<uint16_t>(in[i]);
        out[2 * i] = static_cast<uint8_t>(u & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
#endif
}
inline void load16(const uint8_t* in, int16_t* out, std::size_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, in, 2 * n);
#else
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8));
#endif
}

}  // namespace vl::pcm_runs
