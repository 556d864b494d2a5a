// The single-precision pitch calculation and the slide routines built on it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/audio.hpp"
#include "engine_rig.hpp"
#include "support/test_support.hpp"

namespace vl::test {
namespace {

using namespace vl::audio;

// Runs vl_pitch_x87 on a record of its own and returns the result field. That field starts at
// 12345, so a call that stored nothing would show up as that number. The two input fields are
// compared afterwards because the routine works on the record in place and must leave them alone.
int32_t pitch(int16_t amount, int32_t frequency, bool linear) {
    VlPitchRecord r{amount, frequency, linear ? 1 : 0, 12345};
    vl_pitch_x87(&r);
    EXPECT_EQ(r.amount, amount);
    EXPECT_EQ(r.frequency, frequency);
    return r.result;
}

// fnstcw stores the word without first raising a pending floating-point exception, so reading it
// disturbs nothing.
uint16_t control_word() {
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void load_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

TEST(FramePitch, MatchesIndependentSinglePrecisionGrid) {
    std::ifstream in(data_dir() / "engine" / "frame_pitch.txt");
    ASSERT_TRUE(in) << "fixture frame_pitch.txt missing";
    long long v, f, mode, expected;
    // Extraction stops at the first token that is not a number, so a damaged or shortened fixture
    // would end the loop early and quietly. The line count checked at the end turns that into a
    // failure.
    std::size_t lines = 0, wrong = 0;
    while (in >> v >> f >> mode >> expected) {
        ++lines;
        const int32_t got = pitch(static_cast<int16_t>(v), static_cast<int32_t>(f), mode != 0);
        // Every mismatch is counted, but only the first ten are printed.
        if (got != static_cast<int32_t>(expected) && ++wrong <= 10)
            ADD_FAILURE() << "amount " << v << " frequency " << f << " linear " << mode << ": got " << got
                          << ", expected " << expected;
    }
    EXPECT_GT(lines, 70000u);
    EXPECT_EQ(wrong, 0u);
}

// The routine as the x87 runs it under the control word 0x007F, whole: the
// reference every amount and a spread of frequencies must agree with, bit for
// bit (the integer indefinite included).
int32_t x87_pitch(int16_t amount, int32_t frequency, bool linear) {
    // All six exceptions are masked, precision is 24 bits and rounding is to nearest. With the
    // masks set, a division by zero gives an infinity and the integer store then writes INT32_MIN
    // instead of trapping.
    static const uint16_t control = 0x007F;
    // The bit pattern is the single nearest to 1/768, so 768 units double the frequency. Copying
    // the bits fixes the constant exactly, whatever rounding a decimal literal would get.
    static const float per_unit = [] {
        const uint32_t bits = 0x3AAAAAABu;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }();
    static const float period = 14317456.0f;
    // fnsave writes a 108-byte image here and resets the x87, so the code below starts with an
    // empty register stack. frstor puts the caller's state back.
    alignas(16) unsigned char saved[108];
    int32_t result = 0;
    // Computes frequency * 2^(amount/768). f2xm1 accepts only -1 to 1, so the exponent is split
    // into its nearest integer, applied by fscale, and a remainder within half a unit. Amount 64
    // gives 2^0.0833, about 1.0595, and 8363 becomes 8860.
    if (linear) {
        __asm__ volatile(
            "fnsave %[saved]\n\tfldcw %[cw]\n\tfilds %[v]\n\tfmuls %[k]\n\tfld %%st(0)\n\tfrndint\n\t"
            "fxch %%st(1)\n\tfsub %%st(1), %%st\n\tf2xm1\n\tfld1\n\tfaddp\n\tfscale\n\tfstp %%st(1)\n\t"
            "fimull %[f]\n\tfistpl %[r]\n\tfrstor %[saved]\n\t"
            : [saved] "+m"(saved), [r] "=m"(result)
            : [cw] "m"(control), [v] "m"(amount), [k] "m"(per_unit), [f] "m"(frequency)
            : "memory");
    } else {
        // Computes frequency * period / (period - amount * frequency). The divisor passes through
        // memory as a single before it is used. For amount 100 it is 14317456 - 836300 = 13481156,
        // and 8363 becomes 8882.
        float d = 0;
        __asm__ volatile(
            "fnsave %[saved]\n\tfldcw %[cw]\n\tfilds %[v]\n\tfimull %[f]\n\tfsubrs %[c]\n\tfstps %[d]\n\t"
            "fildl %[f]\n\tfmuls %[c]\n\tfdivs %[d]\n\tfistpl %[r]\n\tfrstor %[saved]\n\t"
            : [saved] "+m"(saved), [r] "=m"(result), [d] "+m"(d)
            : [cw] "m"(control), [v] "m"(amount), [c] "m"(period), [f] "m"(frequency)
            : "memory");
    }
    return result;
}

TEST(FramePitch, EveryAmountAsTheX87) {
    // The list holds zero, both signs and both ends of the range, and (1 << 24) + 1, the first
    // integer a single cannot hold, where rounding to 24 bits starts to show.
    const int32_t frequencies[] = {0,       1,          -1,         2,          8363,      8364,
                                   44100,   65535,      1 << 24,    (1 << 24) + 1, 0x12345678, 0x7FFFFFFF,
                                   INT32_MIN, -8363,     -(1 << 24) - 1};
    std::size_t wrong = 0;
    // The amount arrives as 32 bits so that the loops can count past INT16_MAX and end; a 16-bit
    // counter could never exceed that limit.
    const auto check = [&](int32_t v, int32_t f, bool linear) {
        const int16_t a = static_cast<int16_t>(v);
        if (pitch(a, f, linear) != x87_pitch(a, f, linear) && ++wrong <= 10)
            ADD_FAILURE() << "amount " << v << " frequency " << f << " linear " << linear;
    };
    for (const bool linear : {false, true}) {
        // Frequencies within amounts, then amounts within frequencies: a
        // remembered factor is reused, and then replaced by its neighbours'.
        for (int32_t v = INT16_MIN; v <= INT16_MAX; ++v)
            for (const int32_t f : frequencies) check(v, f, linear);
        for (const int32_t f : {8363, -1})
            for (int32_t v = INT16_MIN; v <= INT16_MAX; ++v) check(v, f, linear);
    }
    EXPECT_EQ(wrong, 0u);
}

// Worked values for both formulas. Even amount 0 can change a frequency: (1 << 24) + 1 needs 25
// bits and rounds to 1 << 24. In the period formula 1712 * 8363 is exactly 14317456, so the
// divisor is 0, and one unit more makes it -8363.
TEST(FramePitch, KnownValues) {
    struct Case {
        int16_t amount;
        int32_t frequency;
        bool linear;
        int32_t result;
    };
    const int32_t indefinite = INT32_MIN;
    const Case cases[] = {
        {768, 8363, true, 16726},  {-768, 8363, true, 4182},  {64, 8363, true, 8860},
        {0, 8363, true, 8363},     {0, (1 << 24) + 1, true, 1 << 24},
        {1, 8363, false, 8368},    {-1, 8363, false, 8358},   {100, 8363, false, 8882},
        {1712, 8363, false, indefinite},                      // period reaches 0
        {1713, 8363, false, -14317456},                       // negative period
        {32767, 0x7FFFFFFF, true, indefinite},                // does not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.frequency << " " << c.linear);
        EXPECT_EQ(pitch(c.amount, c.frequency, c.linear), c.result);
    }
}

TEST(FramePitch, CallersFloatingPointStateIsKept) {
    const uint16_t before = control_word();
    // Truncating rounding, double precision, zero-divide unmasked: unlike the routine's own.
    const uint16_t odd = static_cast<uint16_t>((before & ~0x0F3Fu) | 0x0E3Bu);
    load_control_word(odd);
    // Volatile keeps the division at run time, under the changed control word.
    volatile long double x = 1.0L / 3.0L;
    const int32_t r1 = pitch(64, 8363, true);
    const int32_t r2 = pitch(1712, 8363, false);  // divides by zero inside
    // Read before the old word is loaded again, since this is the value that shows what the two
    // calls left behind. The checks wait until the normal word is back, so the test library does
    // not run with zero-divide unmasked.
    const uint16_t after = control_word();
    const long double y = x * 3.0L;
    load_control_word(before);
    EXPECT_EQ(after, odd);
    EXPECT_EQ(r1, 8860);
    EXPECT_EQ(r2, INT32_MIN);
    EXPECT_NE(y, 0.0L);
}

// The slide routines through the machine: BX amount, DS:SI voice, DI channel.
TEST(FramePitch, SlideRoutinesOnAVoice) {
    auto song = make_song({make_pattern(4)}, {0});
    struct Case {
        uint16_t routine;
        bool linear_song;
        uint16_t bx;
        uint32_t rate;
        uint32_t expected_rate;
        bool stops;
    };
    const Case cases[] = {
        {ro::pitch_up, false, 1, 8363, 8368, false},
        {ro::pitch_down, false, 1, 8363, 8358, false},
        {ro::pitch_up, true, 768, 8363, 16726, false},
        {ro::pitch_down, true, 768, 8363, 4182, false},
        {ro::pitch_slide_linear, false, 64, 8363, 8860, false},
        {ro::pitch_slide_linear, false, static_cast<uint16_t>(-768), 8363, 4182, false},
        {ro::pitch_up, false, 1712, 8363, 0x80000000u, true},
        {ro::pitch_up, false, 1713, 8363, static_cast<uint32_t>(-14317456), true},  // negative: out of range too
        {ro::pitch_down, false, 0x8000, 8363, 0, false},  // -(-32768) stays -32768
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.routine << " bx " << c.bx);
        // Each case gets its own copy, because setting the linear bit in the shared song would
        // carry over into the cases after it.
        auto s = std::make_shared<VlSong>(*song);
        // Bit 8 of this header byte makes pitch_up and pitch_down use the linear formula.
        // pitch_slide_linear uses it without the bit: amount 64 gives 8860 in a song that is not
        // linear.
        if (c.linear_song) s->header[44] |= 8;
        EngineRig rig(s);
        const uint16_t voice = vr::record(3);
        const uint16_t channel = hc::record(5);
        rig.set_d(voice + vr::rate, c.rate);
        rig.set_w(voice + vr::flags, 0x0001);
        rig.set_w(channel + hc::flags, 0x0105);
        rig.core.si = voice;
        rig.core.di = channel;
        rig.core.bx = c.bx;
        rig.core.reset_budget(1000);
        rig.core.call_near(c.routine);
        const uint32_t rate = rig.d(voice + vr::rate);
        // Negating -32768 in 16 bits gives -32768 again, so pitch_down slides up by that amount
        // here. The expected rate comes from a direct call, about 415, and the 0 in the table is
        // not used.
        if (c.bx == 0x8000) {
            EXPECT_EQ(rig.core.bx, 0x8000);
            VlPitchRecord r{-32768, 8363, 0, 0};
            vl_pitch_x87(&r);
            EXPECT_EQ(rate, static_cast<uint32_t>(r.result));
        } else {
            EXPECT_EQ(rate, c.expected_rate);
        }
        // A changed rate sets 0x0020 on the voice. When the result is out of range the voice also
        // gets 0x0200 and the channel loses 0x0004, its link to a voice.
        EXPECT_EQ(rig.w(voice + vr::flags), c.stops ? 0x0221u : 0x0021u);
        EXPECT_EQ(rig.w(channel + hc::flags), c.stops ? 0x0101u : 0x0105u);
        // Compared with BX as the call leaves it, not with the case's input, so if a routine
        // negates BX the stored word must be the negated amount.
        EXPECT_EQ(rig.w(mv::last_slide), rig.core.bx);
        EXPECT_EQ(rig.core.si, voice);
        EXPECT_EQ(rig.core.di, channel);
    }
}

}  // namespace
}  // namespace vl::test
