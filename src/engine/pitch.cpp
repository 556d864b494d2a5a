// Pitch slide arithmetic: the routine that moves a frequency by slide units in
// the x87's single precision, and the engine routines built on it.
#include <immintrin.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/audio.hpp"

namespace {

// Constants as the single-precision values the calculation uses.
float float_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

const float k_per_unit = float_bits(0x3AAAAAABu);  // nearest float to 1/768
constexpr int64_t k_period_whole = 1712 * 8363;  // 14317456, exact in a float
const float k_period = static_cast<float>(k_period_whole);

// All exceptions masked, 24-bit precision, round to nearest even.
const uint16_t k_control = 0x007F;

// The x87 steps of the linear slide up to the scale factor: for amount v,
// x = v * k; n = round(x); u = 1 + (2^(x - n) - 1), with n exact and u a
// float. f2xm1 has no single-precision counterpart, so this part stays on the
// x87, under its own control word (fnsave/frstor keep the caller's state).
void linear_factor_x87(int16_t amount, int32_t& n, float& u) {
    alignas(16) unsigned char saved[108];
    __asm__ volatile(
        "fnsave %[saved]\n\t"
        "fldcw %[cw]\n\t"
        "filds %[v]\n\t"
        "fmuls %[k]\n\t"
        "fld %%st(0)\n\t"
        "frndint\n\t"
        "fxch %%st(1)\n\t"
        "fsub %%st(1), %%st\n\t"
        "f2xm1\n\t"
        "fld1\n\t"
        "faddp\n\t"
        "fstps %[u]\n\t"
        "fistpl %[n]\n\t"
        "frstor %[saved]\n\t"
        : [saved] "+m"(saved), [u] "=m"(u), [n] "=m"(n)
        : [cw] "m"(k_control), [v] "m"(amount), [k] "m"(k_per_unit)
        : "memory");
}

// A result rounded to 24 bits as the x87 rounds it under that control word:
// the operands are exact integers, their product fits 64 bits, and one
// conversion rounds it to nearest even.
float single(int64_t exact) { return static_cast<float>(exact); }

// fistpl under round-to-nearest: NaN, infinities and values outside 32 bits
// give the integer indefinite, 0x80000000, as cvtss2si does.
int32_t whole(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// The factor of the last few amounts each thread used: a slide repeats its
// amount tick after tick.
struct LinearFactor {
    int32_t amount = INT32_MIN;  // none
    int32_t n = 0;
    float u = 0;
};
thread_local std::array<LinearFactor, 16> t_factors;

}  // namespace

// The arithmetic follows the x87 routine step for step. Each step rounds
// exactly once to single precision from exact operands (the control word's
// extended exponent range is never needed: every value lies between 2^-44 and
// 2^75), so the same roundings in SSE give the same bits, without loading a
// control word per call, which cost about fifty times the arithmetic.
extern "C" void vl_pitch_x87(VlPitchRecord* record) {
    const int16_t amount = record->amount;
    const int32_t frequency = record->frequency;
    if (record->linear != 0) {
        // result = round(u * 2^n * F): u's 24-bit mantissa times F is exact
        // in 64 bits, rounded once, then scaled by a power of two exactly.
        LinearFactor& f = t_factors[static_cast<uint16_t>(amount) % t_factors.size()];
        if (f.amount != amount) {
            linear_factor_x87(amount, f.n, f.u);
            f.amount = amount;
        }
        int e = 0;
        const float m = std::frexp(f.u, &e);  // u = m * 2^e, m in [0.5, 1)
        const int64_t mantissa = static_cast<int64_t>(std::ldexp(m, 24));
        record->result = whole(std::ldexp(single(mantissa * frequency), e - 24 + f.n));
    } else {
        // a = v * F; d = C - a; m = F * C; result = round(m / d)
        const float a = single(int64_t{amount} * frequency);
        const float d = k_period - a;
        const float m = single(frequency * k_period_whole);
        record->result = whole(m / d);
    }
}

namespace vl::audio {

void pitch_impl(Core& core, bool linear) {
    core.tick();
    core.write(16, core.ds, mv::last_slide, core.bx);
    VlPitchRecord record{};
    record.amount = static_cast<int16_t>(core.bx);
    core.tick();
    record.frequency = static_cast<int32_t>(core.read(32, core.ds, core.si + vr::rate));
    core.tick();
    record.linear = linear ? 1 : static_cast<int32_t>(core.read(8, core.es, ss::flags) & ss::linear_slides);
    core.tick();
    vl_pitch_x87(&record);
    const uint32_t result = static_cast<uint32_t>(record.result);
    core.tick();
    core.write(32, core.ds, core.si + vr::rate, result);
    core.tick();
    core.write(8, core.ds, core.si + vr::flags, core.read(8, core.ds, core.si + vr::flags) | vr::rate_changed);
    core.tick();
    if (result >= 0x7FFFFFFFu) {
        // Out of range: the voice stops and the channel lets it go.
        core.tick();
        core.write(16, core.ds, core.si + vr::flags, core.read(16, core.ds, core.si + vr::flags) | vr::stop);
        core.tick();
        core.write(8, core.ds, core.di + hc::flags, core.read(8, core.ds, core.di + hc::flags) & ~hc::has_voice & 0xFF);
    }
}

void pitch_up(Core& core) { pitch_impl(core, false); }

void pitch_down(Core& core) {
    core.tick();
    core.bx = static_cast<uint16_t>(0u - core.bx);
    pitch_impl(core, false);
}

void pitch_slide_linear(Core& core) { pitch_impl(core, true); }

}  // namespace vl::audio
