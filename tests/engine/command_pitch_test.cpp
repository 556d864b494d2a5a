// Pitch commands through the rig: slides, portamento, vibrato and the
// volume column's pitch effects, checked against the period and linear
// formulas computed here in double precision.
#include <gtest/gtest.h>

#include <cmath>

#include "command_fixture.hpp"

namespace vl::test::command {
namespace {

// Rate times period is constant: 8363 has the period 1712, because 8363 * 1712 = 14317456. A slide
// subtracts its amount from the period, so 512 units up give 1712 - 512 = 1200 and a rate of about
// 11931.
constexpr double kPeriod = 14317456.0;

// Frequency after a slide of `amount` units (positive raises the pitch).
double period_slide(double f, int amount) { return f * kPeriod / (kPeriod - amount * f); }

// The engine keeps whole-number rates while the expectation is a double, so one unit either way is
// allowed.
void expect_near_rate(uint32_t actual, double expected) {
    EXPECT_LE(std::fabs(double(actual) - expected), 1.0) << "rate " << actual << " expected " << expected;
}

struct SlideCase {
    const char* name;
    uint8_t command, parameter;
    int first_tick;  // units slid on the row's first tick (0: none)
    int per_tick;    // units slid on each following tick
};

// Ordinary and fine slides count the parameter four times, extra fine ones once: 0xDF * 4 = 892
// and EF1 gives 4, but EE1 gives 1. Fine slides act on the first tick only and ordinary ones on
// the later ticks only, so no case has both amounts set.
TEST(CommandPitch, SlidesFineAndExtraFine) {
    const SlideCase cases[] = {
        {"EDF slides down 892 units per tick", E, 0xDF, 0, -892},
        {"F20 slides up 128 units per tick", F, 0x20, 0, 128},
        {"EF0 does nothing", E, 0xF0, 0, 0},
        {"EE0 does nothing", E, 0xE0, 0, 0},
        {"E00 with nothing remembered does nothing", E, 0x00, 0, 0},
        {"EF1 slides 4 units at once", E, 0xF1, -4, 0},
        {"EE1 slides 1 unit at once", E, 0xE1, -1, 0},
        {"FF3 slides up 12 units at once", F, 0xF3, 12, 0},
        {"FE7 slides up 7 units at once", F, 0xE7, 7, 0},
    };
    for (const SlideCase& k : cases) {
        SCOPED_TRACE(k.name);
        Player p(song_with({{0, 0, cell(60, 1, 255, k.command, k.parameter)}}));
        p.tick();
        double expected = 8363;
        if (k.first_tick) {
            expected = period_slide(expected, k.first_tick);
            // The slide is kept as a 16-bit two's complement word, so -4 reads back as 65532.
            EXPECT_EQ(p.rig->w(mv::last_slide), uint32_t(uint16_t(k.first_tick)));
        }
        expect_near_rate(p.voice().d(vr::base_rate), expected);
        // A per-tick routine is installed only when there is something to slide; the fine and
        // empty cases must leave the flag clear.
        EXPECT_EQ((p.flags() & hc::tick_with_voice) != 0, k.per_tick != 0);
        for (unsigned t = 1; t < 6; ++t) {
            p.tick();
            SCOPED_TRACE(testing::Message() << "tick " << t);
            if (k.per_tick) {
                expected = period_slide(expected, k.per_tick);
                EXPECT_EQ(p.rig->w(mv::last_slide), uint32_t(uint16_t(k.per_tick)));
            }
            expect_near_rate(p.voice().d(vr::base_rate), expected);
            EXPECT_EQ(p.voice().d(vr::rate), p.voice().d(vr::base_rate)) << "slides last";
            expected = p.voice().d(vr::base_rate);  // follow the engine's own rounding
        }
        EXPECT_EQ(p.ch(cf::slide_memory), k.parameter);
    }
}

TEST(CommandPitch, EAndFShareTheirMemory) {
    // E10 leaves 0x10 in the shared memory, and F00 turns it into 0x10 * 4 = 64 units upwards. The
    // direction comes from the command, not from the memory.
    Player p(song_with({{0, 0, cell(60, 1, 255, E, 0x10)}, {1, 0, cell(253, 0, 255, F, 0x00)}}));
    p.tick(6);
    const double before = p.voice().d(vr::base_rate);
    // The first tick of the F row only sets the slide up, so two ticks contain exactly one slide.
    p.tick(2);
    EXPECT_EQ(p.rig->w(mv::last_slide), 64u) << "F00 slides up by the E10 memory";
    expect_near_rate(p.voice().d(vr::base_rate), period_slide(before, 64));
}

TEST(CommandPitch, LinearSlideOfSixteenIsASemitonePerTick) {
    Player p(song_with({{0, 0, cell(60, 1, 255, F, 0x10)}}, 8, kLinear));
    p.tick();
    for (unsigned t = 1; t < 6; ++t) {
        p.tick();
        // After t slides the rate is 8363 * 2^(t/12), about 11163 at t = 5. The tolerance grows
        // with t because each slide starts from the rounded result of the one before.
        EXPECT_NEAR(double(p.voice().d(vr::base_rate)), 8363 * std::pow(2.0, t / 12.0), 1.0 + 1e-6 * 8363 * t)
            << "tick " << t;
    }
}

// E00 with nothing remembered starts no slide: a vibrato of the volume column
// on the same row passes and leaves the pitch where it was.
TEST(CommandPitch, EmptySlideMemoryLeavesAVibratoPassing) {
    // H40 has depth 0 and so stores only a speed for the vibrato of the next row. Volume 212 is
    // 203 + 9, the column's h9, which supplies the depth.
    Player p(song_with({{0, 0, cell(60, 1, 255, H, 0x40)}, {1, 0, cell(253, 0, 212, E, 0x00)}}));
    p.tick(6);
    bool vibrato = false;
    for (unsigned t = 0; t < 6; ++t) {
        p.tick();
        SCOPED_TRACE(testing::Message() << "tick " << t);
        EXPECT_EQ(p.voice().d(vr::base_rate), 8363u);
        // One differing tick is enough; the sine passes through zero, so the rate may equal the
        // base on some ticks.
        vibrato = vibrato || p.voice().d(vr::rate) != 8363u;
    }
    EXPECT_TRUE(vibrato) << "the volume column's h9 vibrates";
    EXPECT_EQ(p.flags() & hc::tick_with_voice, 0u);
    // This is the first tick of a row without effects: the rate must be back at the base.
    p.tick();
    EXPECT_EQ(p.voice().d(vr::rate), 8363u);
}

TEST(CommandPitch, PortamentoToNote) {
    {
        SCOPED_TRACE("without a voice the note starts normally");
        Player p(song_with({{0, 0, cell(72, 1, 255, G, 0x10)}}));
        p.tick();
        ASSERT_TRUE(p.has_voice());
        EXPECT_EQ(p.voice().d(vr::base_rate), note_rate(72));
    }
    {
        SCOPED_TRACE("upwards by 512 units per tick");
        // G80 moves 0x80 * 4 = 512 units per tick. The periods go 1712, 1200, and the next step
        // would give 688, beyond the target's 856, so the second slide stops at the target.
        Player p(song_with({{0, 0, cell(60, 1)}, {1, 0, cell(72, 0, 255, G, 0x80)}}));
        p.tick(7);
        EXPECT_EQ(p.ch_d(cf::porta_target), note_rate(72));
        // work2 holds the direction: 1 for upwards, 0 for downwards, as in the next block.
        EXPECT_EQ(p.ch(cf::work2), 1u);
        EXPECT_EQ(p.voice().d(vr::base_rate), 8363u) << "the note is not restarted";
        EXPECT_EQ(p.voice().b(vr::note), 72u);
        EXPECT_TRUE(p.flags() & hc::porta_target);
        EXPECT_TRUE(p.flags() & hc::tick_with_voice);
        p.tick();
        expect_near_rate(p.voice().d(vr::base_rate), period_slide(8363, 512));
        p.tick();
        EXPECT_EQ(p.voice().d(vr::base_rate), note_rate(72)) << "the target is reached exactly";
        EXPECT_EQ(p.voice().d(vr::rate), note_rate(72));
        // Arrival must also drop the per-tick routine, or the slide would keep running without a
        // target.
        EXPECT_EQ(p.flags() & (hc::porta_target | hc::tick_with_voice | hc::tick_always), 0u);
    }
    {
        SCOPED_TRACE("downwards, memory reused");
        // G40 adds 256 to the period per tick, so 856 passes 1712 on the fourth of the row's five
        // slides. G00 then adds 5 * 256, reaching 2992, which is still short of note 48's 3424;
        // the last check therefore asks only for a lower rate.
        Player p(song_with({{0, 0, cell(72, 1)}, {1, 0, cell(60, 0, 255, G, 0x40)}, {2, 0, cell(48, 0, 255, G, 0)}}));
        p.tick(7);
        EXPECT_EQ(p.ch(cf::work2), 0u);
        p.tick(5);
        EXPECT_EQ(p.voice().d(vr::base_rate), note_rate(60));
        p.tick(6);
        EXPECT_EQ(p.ch(cf::slide_memory), 0x40u);
        EXPECT_LT(p.voice().d(vr::base_rate), note_rate(60));
    }
    {
        SCOPED_TRACE("a target equal to the base rate sets no slide");
        Player p(song_with({{0, 0, cell(60, 1)}, {1, 0, cell(60, 0, 255, G, 0x10)}}));
        p.tick(7);
        // The target is still recorded; only the per-tick routine is left out, because there is no
        // distance to cover.
        EXPECT_TRUE(p.flags() & hc::porta_target);
        EXPECT_EQ(p.flags() & hc::tick_with_voice, 0u);
    }
}

TEST(CommandPitch, PortamentoSwitchesToTheRowsSample) {
    // The voice's own sample at global volume 40: the voice holds twice that.
    const std::vector<SampleSpec> samples{SampleSpec{.global_volume = 40}, SampleSpec{2000, 1, 0, 0, 0, 0, 16726, 32, 40}};
    for (const bool compatible : {false, true}) {
        SCOPED_TRACE(compatible ? "compatible G keeps the sample" : "the sample switches");
        Player p(song_with({{0, 0, cell(60, 1)}, {1, 0, cell(60, 2, 255, G, 0x10)}}, 8,
                           compatible ? kCompatibleG : 0, samples));
        p.tick(6);
        ASSERT_EQ(p.voice().b(vr::global_volume), 80u);
        // 500 and 17 are markers. The position shows whether the sample was started again, and the
        // global volume must be rewritten in both modes.
        p.voice().set_d(76, 500);
        p.voice().set_b(vr::global_volume, 17);  // as a random variation might have left it
        p.tick();
        ASSERT_TRUE(p.has_voice());
        EXPECT_EQ(p.voice().d(vr::base_rate), 8363u) << "the rate is kept";
        if (compatible) {
            EXPECT_EQ(p.voice().b(vr::sample), 0u);
            EXPECT_EQ(p.voice().b(vr::global_volume), 80u) << "refreshed to twice its own sample's 40";
            // Compatible G remembers its parameter in a field of its own.
            EXPECT_EQ(p.ch(cf::g_memory_compat), 0x10u);
            EXPECT_EQ(p.voice().d(76), 500u);
            EXPECT_EQ(p.ch_d(cf::porta_target), 8363u);
        } else {
            EXPECT_EQ(p.voice().b(vr::sample), 1u);
            // Sample headers lie 80 bytes apart, so this is the second one.
            EXPECT_EQ(p.voice().w(vr::sample_header), 55912u + 80);
            EXPECT_EQ(p.voice().d(76), 0u) << "from its beginning";
            EXPECT_TRUE(p.voice().flags() & vr::new_note);
            EXPECT_EQ(p.voice().b(vr::global_volume), 64u);
            EXPECT_EQ(p.voice().b(vr::note_volume), 40u) << "the default volume of the row's sample";
            // The same note has another rate on the new sample: the glide runs from the kept 8363
            // to 16726.
            EXPECT_EQ(p.ch_d(cf::porta_target), 16726u);
        }
    }
}

// In instrument mode a portamento row with another instrument of the voice's
// own sample restarts that instrument on the voice: its fade starts again and
// the sample global volume takes the new instrument's; the same instrument
// restarts nothing.
TEST(CommandPitch, PortamentoWithAnotherInstrumentOfTheSameSampleRestartsIt) {
    voice::InstrumentSpec quieter;
    quieter.global_volume = 64;  // both instruments play sample 1
    const std::vector<voice::InstrumentSpec> instruments{voice::InstrumentSpec{}, quieter};
    struct Case {
        const char* name;
        uint8_t instrument;
        uint32_t fade, global_volume;
    };
    // The new instrument's volume gives 2 * 64 * 64 / 128 = 64.
    for (const Case& c : {Case{"the same instrument", 1, 0x200, 128}, Case{"another instrument", 2, 0x400, 64}}) {
        SCOPED_TRACE(c.name);
        Player p(voice::make_voice_song(instruments, {SampleSpec{}}, 8,
                                        {{0, 0, cell(60, 1)}, {1, 0, cell(72, c.instrument, 255, G, 0x10)}}));
        p.tick(6);
        ASSERT_EQ(p.voice().b(vr::global_volume), 128u);  // 2 x the sample's 64, at the instrument's 128
        // Half-way down from 0x400, so a restarted fade can be told from one left alone.
        p.voice().set_w(vr::fade, 0x200);
        p.tick();
        EXPECT_EQ(p.voice().w(vr::fade), c.fade);
        EXPECT_EQ(p.voice().b(vr::global_volume), c.global_volume);
        EXPECT_EQ(p.voice().d(vr::base_rate), note_rate(60)) << "the note is not restarted";
        EXPECT_EQ(p.ch_d(cf::porta_target), note_rate(72));
    }
}

TEST(CommandPitch, UpwardPortamentoOverflowEndsAtTheTarget) {
    Player p(song_with({{0, 0, cell(60, 1)}, {1, 0, cell(72, 0, 255, G, 0x80)}}));
    p.tick(7);
    // Written after the G row's first tick, which would otherwise set its own target. At
    // 2000000000 the period is far below one unit, so taking 512 from it leaves no valid rate, and
    // the slide has to end at the target.
    p.rig->set_d(hc::record(0) + cf::porta_target, 0x7FFFFF00u);
    p.voice().set_d(vr::base_rate, 2000000000u);
    p.tick();
    EXPECT_TRUE(p.has_voice()) << "the overflow's stop is undone";
    EXPECT_EQ(p.voice().flags() & vr::stop, 0u);
    EXPECT_EQ(p.voice().d(vr::base_rate), 0x7FFFFF00u);
    EXPECT_EQ(p.voice().d(vr::rate), 0x7FFFFF00u);
    EXPECT_EQ(p.flags() & hc::porta_target, 0u);
}

TEST(CommandPitch, PortamentoWithVolumeSlide) {
    // L has no portamento parameter of its own: it glides with the 0x80 left by G, which reaches
    // note 72 in two slides. Its 0x02 lowers the volume by 2 on each of the five later ticks, so
    // 40 becomes 30.
    Player p(song_with({{0, 0, cell(60, 1, 40, G, 0x80)}, {1, 0, cell(72, 0, 255, L, 0x02)}}));
    p.tick(6);
    p.voice().set_d(76, 300);
    p.tick(6);
    EXPECT_EQ(p.voice().d(vr::base_rate), note_rate(72));
    EXPECT_EQ(p.voice().d(76), 300u) << "the note is not restarted";
    EXPECT_EQ(p.voice().b(vr::note_volume), 30u);
    EXPECT_EQ(p.ch(cf::d_memory), 0x02u);
    EXPECT_EQ(p.ch(cf::slide_memory), 0x80u) << "L leaves the G memory";
}

TEST(CommandPitch, PortamentoWithVolumeSlideNeedsAVoice) {
    // Unlike G, which starts the note normally on an empty channel, L plays nothing here, yet it
    // still stores its parameter.
    Player p(song_with({{0, 0, cell(60, 1, 255, L, 0x02)}}));
    p.tick(3);
    EXPECT_FALSE(p.has_voice());
    EXPECT_EQ(p.ch(cf::d_memory), 0x02u);
}

TEST(CommandPitch, VibratoDepthsAndModulation) {
    // H48 gives speed 4 * 4 = 16 and depth 8 * 4 = 32. In H20 the zero digit keeps the old depth
    // and only the speed changes, to 8.
    Player h(song_with({{0, 0, cell(60, 1, 255, H, 0x48)}, {1, 0, cell(253, 0, 255, H, 0x20)}}));
    h.tick();
    EXPECT_EQ(h.ch(cf::vibrato_speed), 16u);
    EXPECT_EQ(h.ch(cf::vibrato_depth), 32u);
    for (unsigned t = 0; t < 6; ++t) {
        // Tick 0 has already run above, for the speed and depth checks.
        if (t) h.tick();
        const unsigned position = 16 * (t + 1);
        const int value = int(std::lround(64.0 * std::sin(2.0 * std::acos(-1.0) * position / 256.0)));
        // At position 16 the sine is 24, so 24 * 128 + 128 = 3200 gives 12 units: the period falls
        // from 1712 to 1700 and the rate rises to about 8422.
        const int amount = int8_t(uint16_t(value * 32 * 4 + 128) >> 8);
        SCOPED_TRACE(testing::Message() << "tick " << t);
        EXPECT_EQ(h.ch(cf::vibrato_position), position & 255);
        EXPECT_EQ(int8_t(h.ch(cf::vibrato_value)), value);
        expect_near_rate(h.voice().d(vr::rate), period_slide(8363, amount));
        EXPECT_EQ(h.voice().d(vr::base_rate), 8363u) << "vibrato does not last";
    }
    h.tick();
    EXPECT_EQ(h.ch(cf::vibrato_depth), 32u) << "H20 keeps the depth";
    EXPECT_EQ(h.ch(cf::vibrato_speed), 8u);

    Player u(song_with({{0, 0, cell(60, 1, 255, U, 0x48)}}));
    u.tick();
    EXPECT_EQ(u.ch(cf::vibrato_depth), 8u) << "a quarter of H's";
}

TEST(CommandPitch, OldEffectsVibratoHoldsItsFirstTickAndReverses) {
    Player p(song_with({{0, 0, cell(60, 1, 255, H, 0x44)}}, 8, kOldEffects));
    p.tick();
    // Old effects double the depth: 4 * 8 = 32, where the normal factor of 4 would give 16.
    EXPECT_EQ(p.ch(cf::vibrato_depth), 32u);
    EXPECT_EQ(p.ch(cf::vibrato_position), 0u) << "the first tick does not advance";
    EXPECT_EQ(p.voice().d(vr::rate), 8363u);
    p.tick();
    EXPECT_EQ(p.ch(cf::vibrato_position), 16u);
    EXPECT_LT(p.voice().d(vr::rate), 8363u) << "the rising half of the sine lowers the pitch";
}

TEST(CommandPitch, VolumeColumnPitchEffects) {
    {
        SCOPED_TRACE("e2 keeps 8 and slides down 32 units per tick");
        // Volumes from 105 are the column's e. e2 stores 2 * 4 = 8 in the memory shared with E,
        // and the tick slide multiplies by 4 again, giving 32.
        Player p(song_with({{0, 0, cell(60, 1, 105 + 2)}}));
        p.tick();
        EXPECT_EQ(p.ch(cf::slide_memory), 8u);
        EXPECT_EQ(p.voice().d(vr::base_rate), 8363u);
        p.tick();
        EXPECT_EQ(p.rig->w(mv::last_slide), uint32_t(uint16_t(-32)));
        expect_near_rate(p.voice().d(vr::base_rate), period_slide(8363, -32));
    }
    {
        SCOPED_TRACE("g9 glides to the note and ends the volume effect");
        // Volumes from 193 are the column's g. g9 stores 255, or 1020 units per tick, more than
        // the 856 between the two notes, so the first slide already arrives.
        Player p(song_with({{0, 0, cell(60, 1)}, {1, 0, cell(72, 0, 193 + 9)}}));
        p.tick(7);
        EXPECT_EQ(p.ch(cf::slide_memory), 255u);
        EXPECT_TRUE(p.flags() & hc::volume_tick);
        EXPECT_EQ(p.voice().d(vr::base_rate), 8363u);
        p.tick(3);
        EXPECT_EQ(p.voice().d(vr::base_rate), note_rate(72));
        EXPECT_EQ(p.flags() & (hc::volume_tick | hc::porta_target), 0u);
    }
}

TEST(CommandPitch, VibratoWithVolumeSlide) {
    Player p(song_with({{0, 0, cell(60, 1, 40, H, 0x44)}, {1, 0, cell(253, 0, 255, K, 0x03)}}));
    p.tick(6);
    const uint32_t position = p.ch(cf::vibrato_position);
    p.tick(6);
    EXPECT_EQ(p.voice().b(vr::note_volume), 40u - 15);
    // The vibrato advances on all six ticks of the K row, while the volume slide skips the first:
    // 5 * 3 = 15.
    EXPECT_EQ(p.ch(cf::vibrato_position), (position + 6 * 16) & 255);
    EXPECT_EQ(p.ch(cf::d_memory), 0x03u);
}

}  // namespace
}  // namespace vl::test::command
