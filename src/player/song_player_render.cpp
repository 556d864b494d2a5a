// Transport and rendering: engine ticks at the song's tempo, pieces of at most
// 128 mixed frames, the look-ahead limiter and its tail.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/audio.hpp"
#include "engine/music_layout.hpp"
#include "player/player_machine.hpp"
#include "player/song_player.hpp"

namespace vl {

using namespace vl::audio;

namespace {

using player_machine::kSong;
constexpr uint32_t kPiece = 128;
constexpr float kThreshold = 0.8912509f;
constexpr double kThresholdDivisor = 0.8912509083747864;

}  // namespace

int16_t limiter_sample(float f) {
    const double v = static_cast<double>(f) * 32768.0;  // exact
    if (v != v) return 0;
    // Saturating first gives the same result as flooring first, and the floor
    // of a value in range is its truncation, less one below a negative fraction.
    const double c = std::min(std::max(v, -32768.0), 32767.0);
    int32_t t = static_cast<int32_t>(c);
    t -= static_cast<double>(t) > c ? 1 : 0;
    return static_cast<int16_t>(t);
}

#if defined(__SSE2__)
namespace {

// limiter_sample of four values. Scaling by 32768 is exact in single
// precision too (an overflow to infinity saturates the same way).
inline __m128i sample_bits(__m128 f) {
    const __m128 v = _mm_mul_ps(f, _mm_set1_ps(32768.0f));
    const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    const __m128i t = _mm_cvttps_epi32(c);
    // Truncation less one where it rounded a negative fraction up; NaN gives 0.
    const __m128i floor = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), c)));
    return _mm_and_si128(floor, _mm_castps_si128(_mm_cmpord_ps(v, v)));
}

}  // namespace
#endif

// limiter_sample over n values, four at a time.
void limiter_samples(const float* in, int16_t* out, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 8 <= n; k += 8) {
        const __m128i a = sample_bits(_mm_loadu_ps(in + k));
        const __m128i b = sample_bits(_mm_loadu_ps(in + k + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(a, b));
    }
#endif
    for (; k < n; ++k) out[k] = limiter_sample(in[k]);
}

namespace {

constexpr uint32_t kLimiterPiece = SongPlayer::State::kLimiterPiece;
// 2^52: an envelope from one half up is counted in whole units of 2^-53 below
// 1.0, plus this (see envelope_steps_fma).
constexpr double kWholeUnits = 0x1p52;

// The peak gain of a frame: the threshold over the larger magnitude where
// that exceeds the threshold, else 1.0. (The threshold is the same number in
// both precisions, so the quotient is 1.0 or more at or under it, and below
// 1.0 over it.)
double peak_gain(const float* frame) {
    const float p = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
    return p > kThreshold ? kThresholdDivisor / p : 1.0;
}

// Copies the n frames at `in` to `x`. Where one of them is over the
// threshold, writes every frame's peak gain to `g` and returns one past the
// last such frame; else writes no gain and returns 0.
uint32_t take_frames(const float* in, float* x, double* g, uint32_t n) {
    uint32_t end = 0;
    uint32_t k = 0;
    bool over = false;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // Most pieces hold no such value at all.
    __m128 any = _mm_setzero_ps();
    for (; k + 2 <= n; k += 2) {
        const __m128 v = _mm_loadu_ps(in + 2 * k);
        _mm_storeu_ps(x + 2 * k, v);
        any = _mm_or_ps(any, _mm_cmpgt_ps(_mm_and_ps(v, magnitude), _mm_set1_ps(kThreshold)));
    }
    over = _mm_movemask_ps(any) != 0;
#endif
    for (; k < n; ++k) {
        x[2 * k] = in[2 * k];
        x[2 * k + 1] = in[2 * k + 1];
        over = over || peak_gain(in + 2 * k) < 1.0;
    }
    if (!over) return 0;
    k = 0;
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d divisor = _mm_set1_pd(kThresholdDivisor);
    for (; k + 2 <= n; k += 2) {
        const __m128 v = _mm_and_ps(_mm_loadu_ps(in + 2 * k), magnitude);
        // The larger magnitude of each frame as std::max picks it (also with NaN).
        const __m128 p = _mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 3, 1)),
                                    _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128d pd = _mm_cvtps_pd(p);
        const int above = _mm_movemask_pd(_mm_cmpgt_pd(pd, divisor));
        if (above != 0) end = k + 1 + static_cast<uint32_t>(above >> 1);
        _mm_storeu_pd(g + k, _mm_min_pd(_mm_div_pd(divisor, pd), one));
    }
#endif
    for (; k < n; ++k) {
        g[k] = peak_gain(in + 2 * k);
        if (g[k] < 1.0) end = k + 1;
    }
    return end;
}

// m[k] = min(g[k], ..., g[k + 64]) for k < n, g holding 64 + n gains. Each
// window is the end of one block of 64 and the start of the next, so a
// block's suffix minima and the next one's prefix minima give all of its
// windows. Returns the smallest.
double window_minimum(const double* g, uint32_t n, double* m) {
    double least = 1.0;
    for (uint32_t b = 0; b < n; b += 64) {
        const double* low = g + b;
        const double* high = low + 64;
        std::array<double, 64> suffix;
        double s = low[63];
        suffix[63] = s;
        for (std::size_t j = 63; j-- > 0;) suffix[j] = s = std::min(s, low[j]);
        const std::size_t count = std::min<uint32_t>(64, n - b);
        double prefix = 1.0;
        for (std::size_t j = 0; j < count; ++j) {
            prefix = std::min(prefix, high[j]);
            m[b + j] = std::min(suffix[j], prefix);
        }
        least = std::min({least, s, prefix});
    }
    return least;
}

// The envelope over n frames, each step min(1 - (1 - env) x release, m[k])
// (without m, 1.0), into e = h + 65, and the running smoothing sum after each
// frame into s: its chain beside the envelope's in one loop.
void envelope_steps(double& env, double rel, const double* m, double* h, double& sum, double* s, uint32_t n) {
    double* e = h + 65;
    double total = sum;
    // A change of +0.0 leaves the sum as it is (it is never -0.0).
    if (m) {
        for (uint32_t k = 0; k < n; ++k) {
            e[k] = env = std::min(1.0 - (1.0 - env) * rel, m[k]);
            s[k] = total += env - h[k];
        }
    } else {
        for (uint32_t k = 0; k < n; ++k) {
            e[k] = env = 1.0 - (1.0 - env) * rel;
            s[k] = total += env - h[k];
        }
    }
    sum = total;
}

// c[k] = e[k] - h[k] for the envelopes e = h + 65 (each frame's change of
// the smoothing sum); with `counted`, e holds them counted as in
// envelope_steps_fma and becomes the envelopes first.
void sum_changes(double* h, double* c, uint32_t n, bool counted) {
    double* e = h + 65;
    uint32_t k = 0;
#if defined(__SSE2__)
    if (counted) {
        const __m128d whole = _mm_set1_pd(kWholeUnits);
        const __m128d unit = _mm_set1_pd(0x1p-53);
        const __m128d one = _mm_set1_pd(1.0);
        for (; k + 2 <= n; k += 2) {
            const __m128d v = _mm_sub_pd(one, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(e + k), whole), unit));
            _mm_storeu_pd(e + k, v);
            _mm_storeu_pd(c + k, _mm_sub_pd(v, _mm_loadu_pd(h + k)));
        }
    } else {
        for (; k + 2 <= n; k += 2) _mm_storeu_pd(c + k, _mm_sub_pd(_mm_loadu_pd(e + k), _mm_loadu_pd(h + k)));
    }
#endif
    for (; k < n; ++k) {
        if (counted) e[k] = 1.0 - (e[k] - kWholeUnits) * 0x1p-53;
        c[k] = e[k] - h[k];
    }
}

// The running sum over the changes in s, in place, from `sum`; returns the
// last. (A change of +0.0 leaves the sum as it is: it is never -0.0.)
double running_sum(double sum, double* s, uint32_t n) {
    double* p = s;
    double* const end = s + n;
    for (; end - p >= 4; p += 4) {
        p[0] = sum += p[0];
        p[1] = sum += p[1];
        p[2] = sum += p[2];
        p[3] = sum += p[3];
    }
    for (; p != end; ++p) *p = sum += *p;
    return sum;
}

// Moves `count` values down from `from` to `to` (below it; the ranges may
// overlap), 16 bytes at a time: each load comes before the stores that could
// reach it.
template <typename T>
void move_down(T* to, const T* from, std::size_t count) {
    std::size_t bytes = sizeof(T) * count;
    auto* d = reinterpret_cast<char*>(to);
    const auto* s = reinterpret_cast<const char*>(from);
#if defined(__SSE2__)
    for (; bytes >= 16; bytes -= 16, d += 16, s += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
#endif
    for (; bytes != 0; --bytes) *d++ = *s++;
}

// How the output pass finds each frame's gain: one gain for all, the
// smoothed gains clamp(s[k] / 65, 0, 1), or the smaller of those and the
// delayed frames' own peak gains.
enum class Gains { fixed, smoothed, limited };

#if defined(__SSE2__)
// The gains of frames j and j + 1.
template <Gains kGains>
inline __m128d two_gains(const double* g, const double* s, __m128d fixed, std::size_t j) {
    if constexpr (kGains == Gains::fixed) {
        return fixed;
    } else {
        const __m128d a = _mm_min_pd(_mm_max_pd(_mm_div_pd(_mm_loadu_pd(s + j), _mm_set1_pd(65.0)), _mm_setzero_pd()),
                                     _mm_set1_pd(1.0));
        if constexpr (kGains == Gains::limited) return _mm_min_pd(_mm_loadu_pd(g + j), a);
        return a;
    }
}

// Frames j and j + 1 of the line times their gains, stored and returned.
template <Gains kGains>
inline __m128 two_frames(const float* x, const double* g, const double* s, __m128d fixed, float* out, std::size_t j) {
    const __m128d gain = two_gains<kGains>(g, s, fixed, j);
    const __m128 v = _mm_loadu_ps(x + 2 * j);
    const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), _mm_unpacklo_pd(gain, gain)));
    const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), _mm_unpackhi_pd(gain, gain)));
    const __m128 r = _mm_movelh_ps(low, high);
    _mm_storeu_ps(out + 2 * j, r);
    return r;
}
#endif

// The frames delayed by the line, each times its gain, into out; with pcm,
// also as 16-bit values there.
template <Gains kGains>
void limited_frames(const float* x, const double* g, const double* s, double gain, float* out, int16_t* pcm,
                    uint32_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128d fixed = _mm_set1_pd(gain);
    if (pcm) {
        for (; k + 4 <= n; k += 4) {
            const __m128i a = sample_bits(two_frames<kGains>(x, g, s, fixed, out, k));
            const __m128i b = sample_bits(two_frames<kGains>(x, g, s, fixed, out, k + 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * k), _mm_packs_epi32(a, b));
        }
    } else {
        for (; k + 2 <= n; k += 2) two_frames<kGains>(x, g, s, fixed, out, k);
    }
#endif
    for (; k < n; ++k) {
        double f = gain;
        if constexpr (kGains != Gains::fixed) f = std::clamp(s[k] / 65.0, 0.0, 1.0);
        if constexpr (kGains == Gains::limited) f = std::min(g[k], f);
        out[2 * k] = static_cast<float>(x[2 * k] * f);
        out[2 * k + 1] = static_cast<float>(x[2 * k + 1] * f);
        if (pcm) {
            pcm[2 * k] = limiter_sample(out[2 * k]);
            pcm[2 * k + 1] = limiter_sample(out[2 * k + 1]);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VL_LIMITER_WIDE 1

// What the processor offers beyond SSE2: 2 = AVX2 and fused multiply-add,
// 1 = fused multiply-add alone, 0 = neither.
uint32_t limiter_width() {
    static const uint32_t width = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("fma") == 0) return 0u;
        return __builtin_cpu_supports("avx2") != 0 ? 2u : 1u;
    }();
    return width;
}

// envelope_steps for an envelope and bounds from one half up, into e counted
// as below (sum_changes turns them into envelopes).
// There 1 - env is exact and a whole number D of 2^-53; env' = 1 - t rounded
// is 1 - D' 2^-53 with D' = t 2^53 rounded to a whole number, halves to even
// (an even D' is an even significand of env'), t = (D 2^-53 x rel) rounded.
// With M = D + 2^52, D' is M' - 2^52 for M' = (M x rel - 2^52 x rel) + 2^52,
// the product and difference exact before the one rounding of the fused
// multiply-add (2^52 x rel is exact) and the sum rounded to the whole number
// as M' lies in [2^52, 2^53): two steps in the chain from frame to frame
// where the formula takes three. A bound from one half up is such a value
// too, and the smaller of env' and the bound the larger of their M; `bound`
// holds them so counted (or is null for none).
__attribute__((target("fma"))) void envelope_steps_fma(double& env, double rel, const double* bound, double* e,
                                                        uint32_t n) {
    double m = (1.0 - env) * 0x1p53 + kWholeUnits;
    const double c = -kWholeUnits * rel;
    double* p = e;
    double* const end = e + n;
    if (bound) {
        const double* b = bound;
        for (; end - p >= 4; p += 4, b += 4) {
            p[0] = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, b[0]);
            p[1] = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, b[1]);
            p[2] = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, b[2]);
            p[3] = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, b[3]);
        }
        for (; p != end; ++p, ++b) *p = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, *b);
    } else {
        for (; end - p >= 4; p += 4) {
            p[0] = m = __builtin_fma(m, rel, c) + kWholeUnits;
            p[1] = m = __builtin_fma(m, rel, c) + kWholeUnits;
            p[2] = m = __builtin_fma(m, rel, c) + kWholeUnits;
            p[3] = m = __builtin_fma(m, rel, c) + kWholeUnits;
        }
        for (; p != end; ++p) *p = m = __builtin_fma(m, rel, c) + kWholeUnits;
    }
    env = 1.0 - (m - kWholeUnits) * 0x1p-53;
}

// Bounds from one half up counted as in envelope_steps_fma.
void count_bounds(const double* m, double* counted, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) counted[k] = (1.0 - m[k]) * 0x1p53 + kWholeUnits;
}

// The functions above four frames at a time.

__attribute__((target("avx2,fma"))) uint32_t take_frames_avx2(const float* in, float* x, double* g, uint32_t n) {
    const uint32_t whole = n & ~3u;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 threshold = _mm256_set1_ps(kThreshold);
    __m256 any = _mm256_setzero_ps();
    for (uint32_t k = 0; k < whole; k += 4) {
        const __m256 v = _mm256_loadu_ps(in + 2 * k);
        _mm256_storeu_ps(x + 2 * k, v);
        any = _mm256_or_ps(any, _mm256_cmp_ps(_mm256_and_ps(v, magnitude), threshold, _CMP_GT_OQ));
    }
    const uint32_t tail = take_frames(in + 2 * whole, x + 2 * whole, g + whole, n - whole);
    if (_mm256_movemask_ps(any) == 0) {
        if (tail == 0) return 0;
        for (uint32_t k = 0; k < whole; k += 4) _mm256_storeu_pd(g + k, _mm256_set1_pd(1.0));
        return whole + tail;
    }
    if (whole < n && tail == 0)
        for (uint32_t k = whole; k < n; ++k) g[k] = 1.0;
    uint32_t end = 0;
    const __m128 small = _mm256_castps256_ps128(magnitude);
    const __m256d divisor = _mm256_set1_pd(kThresholdDivisor);
    for (uint32_t k = 0; k < whole; k += 4) {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(in + 2 * k), small);
        const __m128 b = _mm_and_ps(_mm_loadu_ps(in + 2 * k + 4), small);
        const __m128 p = _mm_max_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)),
                                    _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d pd = _mm256_cvtps_pd(p);
        const int above = _mm256_movemask_pd(_mm256_cmp_pd(pd, divisor, _CMP_GT_OQ));
        if (above != 0) end = k + 32 - static_cast<uint32_t>(__builtin_clz(static_cast<unsigned>(above)));
        _mm256_storeu_pd(g + k, _mm256_min_pd(_mm256_div_pd(divisor, pd), _mm256_set1_pd(1.0)));
    }
    return tail != 0 ? whole + tail : end;
}

// Prefix minima (each lane the smallest of it and the lanes below) and
// suffix minima (of it and the lanes above) within four values.
__attribute__((target("avx2,fma"))) inline __m256d prefix_minima(__m256d v) {
    v = _mm256_min_pd(v, _mm256_permute4x64_pd(v, _MM_SHUFFLE(2, 1, 0, 0)));
    return _mm256_min_pd(v, _mm256_permute4x64_pd(v, _MM_SHUFFLE(1, 0, 0, 0)));
}
__attribute__((target("avx2,fma"))) inline __m256d suffix_minima(__m256d v) {
    v = _mm256_min_pd(v, _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 3, 2, 1)));
    return _mm256_min_pd(v, _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 3, 3, 2)));
}

__attribute__((target("avx2,fma"))) double window_minimum_avx2(const double* g, uint32_t n, double* m) {
    __m256d least = _mm256_set1_pd(1.0);
    double rest = 1.0;
    for (uint32_t b = 0; b < n; b += 64) {
        const double* low = g + b;
        const double* high = low + 64;
        alignas(32) std::array<double, 64> suffix;
        __m256d carry = _mm256_set1_pd(1.0);
        for (std::size_t j = 64; j != 0;) {
            j -= 4;
            const __m256d v = _mm256_min_pd(suffix_minima(_mm256_loadu_pd(low + j)), carry);
            _mm256_store_pd(suffix.data() + j, v);
            carry = _mm256_permute4x64_pd(v, 0);
        }
        const std::size_t count = std::min<uint32_t>(64, n - b);
        const std::size_t whole = count & ~std::size_t{3};
        carry = _mm256_set1_pd(1.0);
        for (std::size_t j = 0; j < whole; j += 4) {
            const __m256d v = _mm256_min_pd(prefix_minima(_mm256_loadu_pd(high + j)), carry);
            carry = _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 3, 3, 3));
            const __m256d w = _mm256_min_pd(v, _mm256_load_pd(suffix.data() + j));
            _mm256_storeu_pd(m + b + j, w);
            least = _mm256_min_pd(least, w);
        }
        double prefix = _mm256_cvtsd_f64(carry);
        for (std::size_t j = whole; j < count; ++j) {
            prefix = std::min(prefix, high[j]);
            m[b + j] = std::min(suffix[j], prefix);
            rest = std::min(rest, m[b + j]);
        }
    }
    alignas(32) std::array<double, 4> lanes;
    _mm256_store_pd(lanes.data(), least);
    return std::min({lanes[0], lanes[1], lanes[2], lanes[3], rest});
}

__attribute__((target("avx2,fma"))) void sum_changes_avx2(double* h, double* c, uint32_t n, bool counted) {
    double* e = h + 65;
    uint32_t k = 0;
    if (counted) {
        const __m256d whole = _mm256_set1_pd(kWholeUnits);
        const __m256d unit = _mm256_set1_pd(0x1p-53);
        const __m256d one = _mm256_set1_pd(1.0);
        for (; k + 4 <= n; k += 4) {
            const __m256d v = _mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(e + k), whole), unit));
            _mm256_storeu_pd(e + k, v);
            _mm256_storeu_pd(c + k, _mm256_sub_pd(v, _mm256_loadu_pd(h + k)));
        }
    } else {
        for (; k + 4 <= n; k += 4)
            _mm256_storeu_pd(c + k, _mm256_sub_pd(_mm256_loadu_pd(e + k), _mm256_loadu_pd(h + k)));
    }
    if (k < n) sum_changes(h + k, c + k, n - k, counted);
}

__attribute__((target("avx2,fma"))) void count_bounds_avx2(double* m, uint32_t n) {
    uint32_t k = 0;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d units = _mm256_set1_pd(0x1p53);
    const __m256d whole = _mm256_set1_pd(kWholeUnits);
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_pd(m + k, _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, _mm256_loadu_pd(m + k)), units), whole));
    count_bounds(m + k, m + k, n - k);
}

// The gains of frames j to j + 3.
template <Gains kGains>
__attribute__((target("avx2,fma"))) inline __m256d four_gains(const double* g, const double* s, __m256d fixed,
                                                               std::size_t j) {
    if constexpr (kGains == Gains::fixed) {
        return fixed;
    } else {
        const __m256d a = _mm256_min_pd(
            _mm256_max_pd(_mm256_div_pd(_mm256_loadu_pd(s + j), _mm256_set1_pd(65.0)), _mm256_setzero_pd()),
            _mm256_set1_pd(1.0));
        if constexpr (kGains == Gains::limited) return _mm256_min_pd(_mm256_loadu_pd(g + j), a);
        return a;
    }
}

// Frames j to j + 3 of the line times their gains, stored and returned.
template <Gains kGains>
__attribute__((target("avx2,fma"))) inline __m256 four_frames(const float* x, const double* g, const double* s,
                                                               __m256d fixed, float* out, std::size_t j) {
    const __m256d gain = four_gains<kGains>(g, s, fixed, j);
    const __m256 v = _mm256_loadu_ps(x + 2 * j);
    const __m128 low =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_permute4x64_pd(gain, 0x50)));
    const __m128 high =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), _mm256_permute4x64_pd(gain, 0xFA)));
    const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
    _mm256_storeu_ps(out + 2 * j, r);
    return r;
}

// limiter_sample of eight values, stored at p. Below -32768 the conversion
// gives the lowest value anyway, which packs to -32768; NaN gives 0.
__attribute__((target("avx2,fma"))) inline void store_samples_avx2(int16_t* p, __m256 r) {
    const __m256 w = _mm256_mul_ps(r, _mm256_set1_ps(32768.0f));
    const __m256 floor =
        _mm256_round_ps(_mm256_min_ps(w, _mm256_set1_ps(32767.0f)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256i q = _mm256_and_si256(_mm256_cvttps_epi32(floor), _mm256_castps_si256(_mm256_cmp_ps(w, w, _CMP_ORD_Q)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
}

// The frames unchanged into out, and as 16-bit values into pcm.
__attribute__((target("avx2,fma"))) void passed_frames_avx2(const float* x, float* out, int16_t* pcm, uint32_t n) {
    const std::size_t whole = n & ~3u;
    for (std::size_t k = 0; k < 2 * whole; k += 8) {
        const __m256 v = _mm256_loadu_ps(x + k);
        _mm256_storeu_ps(out + k, v);
        if (pcm) store_samples_avx2(pcm + k, v);
    }
    std::copy(x + 2 * whole, x + 2 * std::size_t{n}, out + 2 * whole);
    if (pcm) limiter_samples(x + 2 * whole, pcm + 2 * whole, 2 * (n - whole));
}

template <Gains kGains>
__attribute__((target("avx2,fma"))) void limited_frames_avx2(const float* x, const double* g, const double* s,
                                                              double gain, float* out, int16_t* pcm, uint32_t n) {
    const std::size_t whole = n & ~3u;
    const __m256d fixed = _mm256_set1_pd(gain);
    if (pcm) {
        for (std::size_t k = 0; k < whole; k += 4)
            store_samples_avx2(pcm + 2 * k, four_frames<kGains>(x, g, s, fixed, out, k));
    } else {
        for (std::size_t k = 0; k < whole; k += 4) four_frames<kGains>(x, g, s, fixed, out, k);
    }
    if (whole < n)
        limited_frames<kGains>(x + 2 * whole, g + whole, s ? s + whole : nullptr, gain, out + 2 * whole,
                               pcm ? pcm + 2 * whole : nullptr, static_cast<uint32_t>(n - whole));
}

// Frames j to j + 3 of the output, from their envelopes: the running sum of
// the last 65 envelopes frame by frame, the smoothed gain (no higher than the
// frame's own peak gain when limited) and the frames times it, stored as
// floats and, with pcm, as 16-bit values.
template <Gains kGains>
__attribute__((target("avx2,fma"), always_inline)) inline void output_group(std::size_t j, __m256d envelopes,
                                                                            const double* h, __m128d& sum,
                                                                            const float* x, const double* g,
                                                                            float* out, int16_t* pcm) {
    const __m256d one = _mm256_set1_pd(1.0);
    // The sum in order, frame by frame (a change of +0.0 leaves it as it is:
    // it is never -0.0).
    const __m256d change = _mm256_sub_pd(envelopes, _mm256_loadu_pd(h + j));
    const __m128d low = _mm256_castpd256_pd128(change);
    const __m128d high = _mm256_extractf128_pd(change, 1);
    const __m128d s0 = sum = _mm_add_sd(sum, low);
    const __m128d s1 = sum = _mm_add_sd(sum, _mm_unpackhi_pd(low, low));
    const __m128d s2 = sum = _mm_add_sd(sum, high);
    const __m128d s3 = sum = _mm_add_sd(sum, _mm_unpackhi_pd(high, high));
    const __m256d sums = _mm256_set_m128d(_mm_unpacklo_pd(s2, s3), _mm_unpacklo_pd(s0, s1));
    const __m256d smoothed =
        _mm256_min_pd(_mm256_max_pd(_mm256_div_pd(sums, _mm256_set1_pd(65.0)), _mm256_setzero_pd()), one);
    const __m256d gain = kGains == Gains::limited ? _mm256_min_pd(_mm256_loadu_pd(g + j), smoothed) : smoothed;
    const __m256 v = _mm256_loadu_ps(x + 2 * j);
    const __m128 lower = _mm256_cvtpd_ps(
        _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_permute4x64_pd(gain, 0x50)));
    const __m128 upper = _mm256_cvtpd_ps(
        _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), _mm256_permute4x64_pd(gain, 0xFA)));
    const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(lower), upper, 1);
    _mm256_storeu_ps(out + 2 * j, r);
    if (pcm) store_samples_avx2(pcm + 2 * j, r);
}

// The envelope from one half up (bounded by `bound` when kBound), the
// smoothing sum and the output of n frames together, four frames at a time:
// envelope_steps_fma, sum_changes, running_sum and limited_frames_avx2 in one.
// A group's output is made two groups after its envelope, so that the work
// off the envelope's chain finds its inputs ready and fills the time the
// chain waits for its steps: made right behind it, that work waited for the
// chain in the processor's queues, and the next steps of the chain were
// issued late.
template <bool kBound, Gains kGains>
__attribute__((target("avx2,fma"))) void envelope_and_output_avx2(double& env, double rel, const double* bound,
                                                                   double* h, double& sum_io, const float* x,
                                                                   const double* g, float* out, int16_t* pcm,
                                                                   uint32_t n) {
    double* e = h + 65;
    double m = (1.0 - env) * 0x1p53 + kWholeUnits;
    const double c = -kWholeUnits * rel;
    __m128d sum = _mm_set1_pd(sum_io);  // the low half counts
    const __m256d whole = _mm256_set1_pd(kWholeUnits);
    const __m256d unit = _mm256_set1_pd(0x1p-53);
    const __m256d one = _mm256_set1_pd(1.0);
    const std::size_t groups = n & ~3u;
    __m256d waiting = one, waiting_more = one;
    for (std::size_t j = 0; j < groups; j += 4) {
        double m0, m1, m2, m3;
        if constexpr (kBound) {
            m0 = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, bound[j]);
            m1 = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, bound[j + 1]);
            m2 = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, bound[j + 2]);
            m3 = m = std::max(__builtin_fma(m, rel, c) + kWholeUnits, bound[j + 3]);
        } else {
            m0 = m = __builtin_fma(m, rel, c) + kWholeUnits;
            m1 = m = __builtin_fma(m, rel, c) + kWholeUnits;
            m2 = m = __builtin_fma(m, rel, c) + kWholeUnits;
            m3 = m = __builtin_fma(m, rel, c) + kWholeUnits;
        }
        const __m256d counted = _mm256_set_m128d(_mm_setr_pd(m2, m3), _mm_setr_pd(m0, m1));
        const __m256d envelopes = _mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(counted, whole), unit));
        _mm256_storeu_pd(e + j, envelopes);
        if (j >= 8) output_group<kGains>(j - 8, waiting_more, h, sum, x, g, out, pcm);
        waiting_more = waiting;
        waiting = envelopes;
    }
    if (groups >= 8) output_group<kGains>(groups - 8, waiting_more, h, sum, x, g, out, pcm);
    if (groups >= 4) output_group<kGains>(groups - 4, waiting, h, sum, x, g, out, pcm);
    std::array<double, 4> sums;
    double total = _mm_cvtsd_f64(sum);
    for (std::size_t j = groups; j < n; ++j) {
        m = __builtin_fma(m, rel, c) + kWholeUnits;
        if constexpr (kBound) m = std::max(m, bound[j]);
        e[j] = 1.0 - (m - kWholeUnits) * 0x1p-53;
        sums[j - groups] = total += e[j] - h[j];
    }
    if (groups < n)
        limited_frames<kGains>(x + 2 * groups, g + groups, sums.data(), 1.0, out + 2 * groups,
                               pcm ? pcm + 2 * groups : nullptr, static_cast<uint32_t>(n - groups));
    env = 1.0 - (m - kWholeUnits) * 0x1p-53;
    sum_io = total;
}
#endif

}  // namespace

void SongPlayer::State::limit(float* lr, uint32_t frames, int16_t* pcm) {
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, kLimiterPiece);
        limit_piece(lr + 2 * std::size_t{done}, n, pcm ? pcm + 2 * std::size_t{done} : nullptr);
        done += n;
    }
}

// Per frame: its peak gain enters a window of the last 65; the envelope
// steps toward 1.0 by the release and no higher than the window's smallest
// gain; the last 65 envelopes' mean, the smoothed gain, scales the frame that
// entered the delay line 64 frames earlier (no higher than that frame's own
// peak gain). Only the envelope and the running sum of the 65 envelopes are
// sequential; they go frame by frame in exact arithmetic, everything else in
// passes over the piece.
void SongPlayer::State::limit_piece(float* lr, uint32_t n, int16_t* pcm) {
    if (line_start_ + 64 + n > kLimiterLine) {
        move_down(delay.data(), delay.data() + 2 * line_start_, 128);
        move_down(delay_gain.data(), delay_gain.data() + line_start_, 64);
        move_down(smoothing.data(), smoothing.data() + line_start_, 65);
        line_start_ = 0;
    }
    float* x = delay.data() + 2 * line_start_;
    double* g = delay_gain.data() + line_start_;
    double* h = smoothing.data() + line_start_;
    line_start_ += n;
#if defined(VL_LIMITER_WIDE)
    const uint32_t width = std::min(limiter_vectors, limiter_width());
#else
    const uint32_t width = 0;
#endif
    uint32_t end;
#if defined(VL_LIMITER_WIDE)
    if (width == 2) end = take_frames_avx2(lr, x + 128, g + 64, n);
    else
#endif
        end = take_frames(lr, x + 128, g + 64, n);
    // No frame in any window over the threshold: the envelope only recovers.
    const uint32_t quiet_before = quiet_frames_;
    const bool quiet = end == 0 && quiet_before >= 64;
    quiet_frames_ = end != 0 ? n - end : std::min<uint32_t>(quiet_before + n, 64);
    double* e = h + 65;
    double env = envelope;
    const double rel = release;
    std::array<double, kLimiterPiece> sums;
    if (quiet && 1.0 - (1.0 - env) * rel == env && !settled_)
        settled_ = std::all_of(h, h + 65, [&](double v) { return v == env; });
    if (quiet && 1.0 - (1.0 - env) * rel == env && settled_) {
        // The release step leaves the envelope as it is and every smoothing
        // entry holds it: each frame writes it over itself and leaves the sum.
        // So it is at 1.0 through most of most songs, and after a peak once
        // 1 - env, a whole number of 2^-53, is small enough (below
        // 0.5 / (1 - release), about 1,764 of them) that times release it
        // rounds back to itself: the envelope stops short of 1.0 there for good.
        std::fill(e, e + n, env);
        const double gain = std::clamp(smoothing_sum / 65.0, 0.0, 1.0);
        if (gain >= 1.0 - 0x1p-25) {
            // Within 2^-25 of 1.0 a gain moves no float by half its gap to the
            // next one below (a tie, at a power of two, goes back to it): the
            // frames pass unchanged.
#if defined(VL_LIMITER_WIDE)
            if (width == 2) return passed_frames_avx2(x, lr, pcm, n);
#endif
            std::copy_n(x, 2 * std::size_t{n}, lr);
            if (pcm) limiter_samples(lr, pcm, 2 * std::size_t{n});
            return;
        }
#if defined(VL_LIMITER_WIDE)
        if (width == 2) limited_frames_avx2<Gains::fixed>(x, g, nullptr, gain, lr, pcm, n);
        else
#endif
            limited_frames<Gains::fixed>(x, g, nullptr, gain, lr, pcm, n);
        return;
    }
    settled_ = false;
    // The peak gains of a quiet window are 1.0 and not written; others are.
    if (!quiet) {
        std::fill(g + 64 - quiet_before, g + 64, 1.0);
        if (end == 0) std::fill(g + 64, g + 64 + n, 1.0);
    }
    std::array<double, kLimiterPiece> bound;
    const double* m = nullptr;
    double least = 1.0;
    if (!quiet) {
#if defined(VL_LIMITER_WIDE)
        if (width == 2) least = window_minimum_avx2(g, n, bound.data());
        else
#endif
            least = window_minimum(g, n, bound.data());
        m = bound.data();
    }
    bool counted = false;
#if defined(VL_LIMITER_WIDE)
    // From one half up, by the shorter chain where the processor has it.
    if (env >= 0.5 && least >= 0.5 && width == 2) {
        if (quiet) {
            envelope_and_output_avx2<false, Gains::smoothed>(env, rel, nullptr, h, smoothing_sum, x, g, lr, pcm, n);
        } else {
            count_bounds_avx2(bound.data(), n);
            envelope_and_output_avx2<true, Gains::limited>(env, rel, bound.data(), h, smoothing_sum, x, g, lr, pcm, n);
        }
        envelope = env;
        return;
    }
    if (env >= 0.5 && least >= 0.5 && width != 0) {
        // Only here without AVX2, so width is 1.
        std::array<double, kLimiterPiece> counted_bounds{};
        if (m) count_bounds(bound.data(), counted_bounds.data(), n);
        envelope_steps_fma(env, rel, m ? counted_bounds.data() : nullptr, e, n);
        counted = true;
    }
#endif
    if (counted) {
#if defined(VL_LIMITER_WIDE)
        if (width == 2) sum_changes_avx2(h, sums.data(), n, counted);
        else
#endif
            sum_changes(h, sums.data(), n, counted);
        smoothing_sum = running_sum(smoothing_sum, sums.data(), n);
    } else {
        envelope_steps(env, rel, m, h, smoothing_sum, sums.data(), n);
    }
    envelope = env;
#if defined(VL_LIMITER_WIDE)
    if (width == 2) {
        if (quiet) limited_frames_avx2<Gains::smoothed>(x, g, sums.data(), 1.0, lr, pcm, n);
        else limited_frames_avx2<Gains::limited>(x, g, sums.data(), 1.0, lr, pcm, n);
        return;
    }
#endif
    if (quiet) limited_frames<Gains::smoothed>(x, g, sums.data(), 1.0, lr, pcm, n);
    else limited_frames<Gains::limited>(x, g, sums.data(), 1.0, lr, pcm, n);
}

SongPlayer::~SongPlayer() {
    midi_receiver = nullptr;
    engine.reset();
}

void SongPlayer::start(std::shared_ptr<const VlSong> song, std::function<uint32_t()> editor_pattern, Mode mode,
                       SongPosition position, bool loop) {
    auto state =
        std::make_shared<State>(std::move(song), std::move(editor_pattern), mode, position, loop, song_unchanging);
    state->midi_receiver = midi_receiver;
    state->output_protection = output_protection;
    if (scope_capture && !state->mixer.scope) state->mixer.scope = std::make_unique<audio::ScopeBuffer>();
    state->mixer.scope_capture = scope_capture;
    state->mixer.boundary_declick = boundary_declick;
    state->mixer.interpolation = interpolation;
    std::shared_ptr<State> old = std::exchange(engine, std::move(state));
    old.reset();
    order_update_lock = false;
}

void SongPlayer::stop() {
    order_update_lock = false;
    engine.reset();
}

SongPosition SongPlayer::render(int16_t* out, uint32_t frames) { return render_output(out, nullptr, frames); }

SongPosition SongPlayer::render_float(float* out, uint32_t frames) { return render_output(nullptr, out, frames); }

void SongPlayer::tick() {
    if (!engine) return;
    State& s = *engine;
    Core& core = s.core;
    const VlSong& song = *s.song;
    const auto& h = song.header;
    if (uint8_t* p = core.plain_bytes(kSong, 44, 9)) std::memcpy(p, &h[44], 9);
    else for (uint32_t k = 44; k <= 52; ++k) core.write(8, kSong, k, h[k]);
    s.sync_sample_headers();
    s.sync_instrument_headers();

    const bool stereo = (h[44] & 1) != 0;
    if (s.mixer.mix_volume != h[49]) {
        s.mixer.mix_volume = h[49];
        s.mixer.stereo = stereo;
        set_global_volume(core.read(8, music_segment, mv::global_volume));
    } else if (s.mixer.stereo != stereo) {
        s.mixer.stereo = stereo;
        set_global_volume(core.read(8, music_segment, mv::global_volume));
    }

    // Only a change of a channel's mute bit has work to do; the bytes in
    // memory are looked at first, all 64 at once.
    bool mute_changed = true;
    if (const uint8_t* p = core.plain_bytes(kSong, 64, 64)) {
        uint8_t differ = 0;
        for (unsigned c = 0; c < 64; ++c) differ |= static_cast<uint8_t>(h[64 + c] ^ p[c]);
        mute_changed = (differ & 0x80) != 0;
    }
    for (unsigned c = 0; mute_changed && c < 64; ++c) {
        const uint32_t pan = h[64 + c];
        if (((pan ^ core.read(8, kSong, 64 + c)) & 0x80) == 0) continue;
        core.write(8, kSong, 64 + c, pan);
        const bool muted = (pan & 0x80) != 0;
        if (!muted) core.write(16, music_segment, mv::solo, 0xFFFF);
        for (unsigned v = 0; v < vr::count; ++v) {
            const uint16_t r = vr::record(v);
            uint32_t f = core.read(16, music_segment, r);
            if ((f & vr::playing) == 0 || (core.read(8, music_segment, r + vr::channel_number) & 0x7F) != c) continue;
            if (muted) f |= 0x0840;
            else f = (f & ~0x0840u) | 0x0040;
            core.write(16, music_segment, r, f);
        }
    }

    if (s.editor_pattern) {
        const uint32_t i = s.editor_pattern();
        const VlPattern& p = song.patterns.at(i);
        if (p.cells.size() != std::size_t{p.rows} * 64) throw CoreError("Invalid editor array");
        for (std::size_t k = 0; k < p.cells.size(); ++k)
            for (unsigned b = 0; b < 5; ++b)
                core.write(8, editor_cells_segment, static_cast<uint32_t>(k * 5 + b), p.cells[k][b]);
        const bool stale = s.playback_index < song.patterns.size() &&
                           song.patterns[s.playback_index].revision != s.playback_revision;
        if (i != s.editor_index || p.rows != s.editor_rows || stale) {
            core.write(16, music_segment, mv::read_pattern, 0xFFFE);
            core.write(16, music_segment, mv::read_row, 0xFFFE);
            s.editor_index = i;
            s.editor_rows = p.rows;
        }
        for (unsigned k = 0; k < 256; ++k)
            core.write(8, kSong, 256 + k, k < song.orders.size() ? song.orders[k] : 255);
    }

    core.reset_budget(1'000'000);
    core.call_near(ro::update_music);

    if (!s.ended) {
        const double x = 110250.0 / s.tempo + s.tick_carry;
        s.frames_left = static_cast<uint32_t>(x);
        s.tick_carry = x - s.frames_left;
    }
}

SongPosition SongPlayer::render_output(int16_t* out, float* out_float, uint32_t frames) {
    const std::size_t values = 2 * std::size_t{frames};
    // Frames not delivered are silence; the delivered ones are written once.
    uint32_t delivered = 0;
    const auto zero = [&] {
        const std::size_t from = 2 * std::size_t{delivered};
        if (out) std::fill(out + from, out + values, int16_t{0});
        if (out_float) std::fill(out_float + from, out_float + values, 0.0f);
    };
    const auto rest = [&](SongPosition r) {
        zero();
        return r;
    };
    SongPosition result = position();
    if (!engine) return rest(result);
    engine->rendered = 0;
    if (frames == 0) return rest(result);
    try {
        // Whether the last piece of this call was mixed with no tick since:
        // then nothing but the mixer has written to the machine in between.
        bool as_left = false;
        while (engine) {
            State& s = *engine;
            bool tail = false;
            if (s.ended) {
                if (s.pending_frames == 0) {
                    if (s.tail_frames == 0) return rest(result);
                    s.midi_time = s.midi_origin + delivered;
                    tail = true;
                }
            } else if (s.pending_frames == 0) {
                s.midi_time = s.midi_origin + delivered;
                if (s.frames_left == 0) {
                    as_left = false;
                    tick();
                    if (!engine) return rest(result);
                    if (s.ended) tail = true;
                }
                if (!tail) {
                    uint32_t n = std::min(s.frames_left, kPiece);
                    if (mix_to_request) n = std::min(n, frames - delivered);
                    s.frames_left -= n;
                    s.pending_frames = n;
                    s.read_offset = 0;
                    s.output_float.resize(2 * std::size_t{n});
                    s.output_pcm.resize(2 * std::size_t{n});
                    // With protection on, the 16-bit values come from the limiter instead.
                    s.mixer.voices_as_left = as_left;
                    s.mixer.render_float(s.core, music_segment, s.output_float.data(), n,
                                         s.output_protection ? nullptr : s.output_pcm.data());
                    as_left = true;
                    s.primed = s.output_protection;
                    if (s.output_protection) s.limit(s.output_float.data(), n, s.output_pcm.data());
                }
            }
            if (tail) {
                if (s.tail_frames == 0 && s.pending_frames == 0) return rest(result);
                s.read_offset = 0;
                const uint32_t n = std::min(s.tail_frames, kPiece);
                s.tail_frames -= n;
                s.pending_frames = n;
                s.output_float.assign(2 * std::size_t{n}, 0.0f);
                s.output_pcm.resize(2 * std::size_t{n});
                s.primed = false;
                if (s.output_protection) s.limit(s.output_float.data(), n, s.output_pcm.data());
            }
            if (s.pending_frames == 0) return rest(result);
            if (delivered == 0) result = position();
            const uint32_t n = std::min(frames - delivered, s.pending_frames);
            const std::size_t from = 2 * std::size_t{s.read_offset};
            const std::size_t to = 2 * std::size_t{delivered};
            if (out) std::copy_n(s.output_pcm.data() + from, 2 * std::size_t{n}, out + to);
            if (out_float) std::copy_n(s.output_float.data() + from, 2 * std::size_t{n}, out_float + to);
            s.read_offset += n;
            s.pending_frames -= n;
            delivered += n;
            s.rendered = delivered;
            if (delivered == frames) return rest(result);
        }
        return rest(result);
    } catch (...) {
        order_update_lock = false;
        engine.reset();
        delivered = 0;
        zero();
        throw;
    }
}

uint32_t SongPlayer::flush_output(int16_t* out) {
    if (!engine || !engine->output_protection || !engine->primed) return 0;
    State& s = *engine;
    const uint32_t pending = s.pending_frames;
    std::copy_n(s.output_pcm.data() + 2 * std::size_t{s.read_offset}, 2 * std::size_t{pending}, out);
    s.pending_frames = 0;
    std::array<float, 128> silence{};
    s.limit(silence.data(), 64);
    for (std::size_t k = 0; k < 128; ++k) out[2 * std::size_t{pending} + k] = limiter_sample(silence[k]);
    s.primed = false;
    return pending + 64;
}

void SongPlayer::begin_tail() {
    if (!engine || !engine->ended || !engine->preserve_voices) return;
    State& s = *engine;
    Core& core = s.core;
    s.ended = false;
    s.tail_frames = 0;
    core.write(16, music_segment, mv::play_mode, 0);
    s.pending_frames = 0;
    s.frames_left = 0;
    for (unsigned c = 0; c < hc::count; ++c) core.write(16, music_segment, hc::record(c), 0);
    const Cpu saved = core;
    try {
        core.ds = music_segment;
        core.es = kSong;
        for (unsigned v = 0; v < vr::count; ++v) {
            const uint16_t r = vr::record(v);
            const uint32_t f = core.read(16, music_segment, r);
            if ((f & vr::playing) == 0) continue;
            if (core.read(8, music_segment, r + vr::sample) == 100) {
                core.write(16, music_segment, r, 0);
                continue;
            }
            core.write(16, music_segment, r, f | 0x001C);
            core.si = r;
            core.reset_budget(1'000'000);
            get_loop_information(core);
        }
    } catch (...) {
        // A failing loop refresh leaves the voice as it is; the tail goes on.
    }
    static_cast<Cpu&>(core) = saved;
}

void SongPlayer::preserve_voices_at_end(bool on) {
    if (engine) engine->preserve_voices = on;
}

uint32_t SongPlayer::rendered_frames() const { return engine ? engine->rendered : 0; }

bool SongPlayer::playing() const {
    return engine && (!engine->ended || engine->pending_frames != 0 || engine->tail_frames != 0);
}

bool SongPlayer::has_voices() const {
    if (!engine) return false;
    for (unsigned v = 0; v < vr::count; ++v) {
        const uint32_t f = engine->core.read(16, music_segment, vr::record(v));
        if ((f & vr::playing) && !(f & vr::stop)) return true;
    }
    return false;
}

SongPosition SongPlayer::position() const {
    if (!engine) return {};
    Core& core = engine->core;
    return {core.read(16, music_segment, mv::order), core.read(16, music_segment, mv::pattern),
            core.read(16, music_segment, mv::row)};
}

uint32_t SongPlayer::output_latency() const { return engine && engine->output_protection ? 64 : 0; }

void SongPlayer::set_midi_receiver(std::function<void(const MidiMessage&)> receiver) {
    midi_receiver = std::move(receiver);
    if (engine) engine->midi_receiver = midi_receiver;
}

void SongPlayer::set_midi_time_origin(uint64_t t) {
    if (!engine) return;
    engine->midi_origin = t;
    engine->midi_time = t;
}

void SongPlayer::set_midi_time(uint64_t t) {
    if (engine) engine->midi_time = t;
}

void SongPlayer::set_global_volume(uint32_t volume) {
    if (volume > 128) throw CoreError("Invalid playback global volume");
    if (!engine) return;
    Core& core = engine->core;
    core.write(8, music_segment, mv::global_volume, volume);
    const Cpu saved = core;
    try {
        core.cs = music_segment;
        core.ds = music_segment;
        core.reset_budget(1'000'000);
        core.call_near(effect_symbol("RecalculateAllVolumes"));
    } catch (...) {
        static_cast<Cpu&>(core) = saved;
        throw;
    }
    static_cast<Cpu&>(core) = saved;
    // Notes already sounding take the new volume for the rest of this tick.
    engine->refresh_voices(-1);
}

}  // namespace vl
