// Sample voices: the active loop of a voice, sustain loops left on note off,
// the auto-vibrato, and the volume and pan pass of sample mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "voice_fixture.hpp"

namespace vl::test::voice {
namespace {

// Runs the engine on small built songs and compares the voice records it leaves with values worked
// out by hand. Some tests advance whole ticks; others fill a voice record themselves and call one
// routine, so the registers and fields that routine reads have to be set before the call. A
// VoiceView looks into the engine's memory, so a view taken before a call shows the results after
// it. Each table case builds its own rig or core and inherits no state.
constexpr uint8_t kLoop = 0x10, kSustain = 0x20, kPingPong = 0x40, kSustainPingPong = 0x80;

// The sustain loop lies inside the ordinary loop, and both differ from the whole sample, so the
// start and end read back tell which of the three was chosen. Both loops are filled in whatever
// the flags say.
SampleSpec looped(uint8_t flags) {
    return SampleSpec{.length = 5000, .flags = static_cast<uint8_t>(1 | flags), .loop_start = 1000, .loop_end = 4000,
                      .sustain_start = 2000, .sustain_end = 3000};
}

TEST(LoopInformation, ChoosesTheActiveLoop) {
    struct Case {
        uint8_t flags;
        bool released;
        uint8_t kind;
        uint32_t start, end;
    };
    // Kind 0 is no loop, with bounds 0 to the length, 8 a loop without ping-pong and 24 one with
    // it. Each ping-pong bit counts for its own loop only: kSustain | kLoop | kSustainPingPong
    // gives 8 once released, and the last case, with no loop bit at all, stays at kind 0.
    const Case cases[] = {
        {0, false, 0, 0, 5000},
        {kLoop, false, 8, 1000, 4000},
        {kLoop | kPingPong, true, 24, 1000, 4000},
        {kSustain, false, 8, 2000, 3000},
        {kSustain | kSustainPingPong, false, 24, 2000, 3000},
        {kSustain, true, 0, 0, 5000},
        {kSustain | kLoop, false, 8, 2000, 3000},
        {kSustain | kLoop | kPingPong, true, 24, 1000, 4000},
        {kSustain | kLoop | kSustainPingPong, true, 8, 1000, 4000},
        {kPingPong | kSustainPingPong, false, 0, 0, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << int(c.flags) << (c.released ? " released" : ""));
        auto rig = make_rig(make_voice_song({}, {looped(c.flags)}, 4, {}));
        VoiceView v = voice(*rig, 3);
        v.set_w(vr::sample_header, 55912);
        v.set_w(vr::flags, vr::playing | (c.released ? vr::released : 0));
        v.set_b(vr::loop_kind, 99);
        rig->core.si = v.at;
        run(*rig, tick_symbol("GetLoopInformation"));
        EXPECT_EQ(rig->core.bx, 55912u) << "BX = the sample header";
        EXPECT_EQ(v.b(vr::loop_kind), c.kind);
        EXPECT_EQ(v.d(vr::loop_start), c.start);
        EXPECT_EQ(v.d(vr::loop_end), c.end);
        EXPECT_TRUE(v.flags() & vr::loop_changed);
        // Rewriting the flags clears the loop_changed bit of the first call, while the loop fields
        // keep what that call stored, so the second call finds equal values.
        v.set_w(vr::flags, vr::playing | (c.released ? vr::released : 0));
        run(*rig, tick_symbol("GetLoopInformation"));
        EXPECT_FALSE(v.flags() & vr::loop_changed) << "nothing changed the second time";
    }
}

// Through a song in sample mode: the note plays its sustain loop until the
// note-off row, then the loop (or the rest of the sample).
TEST(LoopInformation, SustainLoopIsLeftOnNoteOff) {
    struct Case {
        uint8_t flags;
        std::pair<uint8_t, uint32_t> held, released;  // kind, loop start
    };
    for (const Case& c : {Case{kSustain | kLoop, {8, 2000}, {8, 1000}}, Case{kSustain, {8, 2000}, {0, 0}},
                         Case{kSustain | kSustainPingPong | kLoop, {24, 2000}, {8, 1000}}}) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << int(c.flags));
        auto rig = make_rig(make_voice_song({}, {looped(c.flags)}, 8, {{0, 2, cell(60, 1)}, {2, 2, cell(255, 0)}}));
        VoiceView v = voice(*rig, 2);
        // A row lasts 6 ticks. With the note on row 0 and the note-off on row 2, ticks 0 to 11 are
        // held and 12 to 17 released, so the new loop must already show on the note-off row's
        // first tick.
        for (int t = 0; t < 18; ++t) {
            rig->tick();
            const auto& want = t < 12 ? c.held : c.released;
            EXPECT_EQ(v.b(vr::loop_kind), want.first) << "tick " << t;
            EXPECT_EQ(v.d(vr::loop_start), want.second) << "tick " << t;
        }
        EXPECT_TRUE(v.flags() & vr::released);
    }
}

// Auto-vibrato, checked against the waveforms and the depth ramp worked out
// here from their definitions. The pitch routine is replaced by a recorder of
// the amounts it is given.
struct VibratoCase {
    const char* name;
    uint8_t speed, depth, rate, waveform;
};

void PrintTo(const VibratoCase& c, std::ostream* os) { *os << c.name; }

class AutoVibrato : public testing::TestWithParam<VibratoCase> {};

// Gives a height between -64 and 64 for a position that wraps after 256 steps. Waveform 1 falls
// from 64 at position 0 to -64 at 255; waveform 2 drops to 0, not -64, in its second half.
// Waveform 3 is random and must not come through here, as it would be given the sine.
int waveform_value(unsigned waveform, uint8_t position) {
    switch (waveform) {
    case 1: return 64 - ((position + 1) >> 1);
    case 2: return position < 128 ? 64 : 0;
    default: return static_cast<int>(std::lround(64 * std::sin(2 * std::numbers::pi * position / 256.0)));
    }
}

TEST_P(AutoVibrato, SlidesByWaveformTimesRampedDepth) {
    const VibratoCase& c = GetParam();
    auto rig = make_rig(make_voice_song({}, {SampleSpec{.vibrato_speed = c.speed, .vibrato_depth = c.depth,
                                                        .vibrato_rate = c.rate, .vibrato_waveform = c.waveform}},
                                        8, {{0, 0, cell(60, 1)}}));
    std::vector<int> amounts;
    rig->core.bind(FarAddress(music_segment, ro::pitch_slide_linear), Routine([&](Core& core) {
                       EXPECT_EQ(core.di, hc::record(0));
                       amounts.push_back(static_cast<int16_t>(core.bx));
                   }),
                   0);
    unsigned ramp = 0;
    uint8_t position = 0;
    for (int t = 0; t < 40; ++t) {
        SCOPED_TRACE(testing::Message() << "tick " << t);
        amounts.clear();
        rig->tick();
        VoiceView v = voice(*rig, 0);
        if (c.depth == 0) {
            EXPECT_EQ(v.w(26), 0u);
            EXPECT_TRUE(amounts.empty());
            continue;
        }
        // The high byte is the current depth, the low byte a fraction. The limit clamps the high
        // byte alone and the fraction runs on: with rate 255 and depth 16, tick 17 gives 0x10EF,
        // and the next sum, 0x11EE, becomes 0x10EE.
        ramp = (ramp & 0xFF00) + (ramp & 0xFF) + c.rate;
        if ((ramp >> 8) > c.depth) ramp = (c.depth << 8) | (ramp & 0xFF);
        EXPECT_EQ(v.w(26), ramp);
        if (c.speed == 0) {
            EXPECT_TRUE(amounts.empty());
            continue;
        }
        position = static_cast<uint8_t>(position + c.speed);
        EXPECT_EQ(v.b(25), position);
        // A height of 64 yields the ramped depth itself, since 64 * 4 is 256 and the high byte is
        // taken. After 40 ticks of the sine case the ramp is 2560, depth 10, and the position 64,
        // the crest: 64 * 10 * 4 = 2560, amount 10.
        const int x = static_cast<int16_t>(waveform_value(c.waveform, position) * int(ramp >> 8) * 4);
        // The whole product decides whether the slide is called, not its high byte: on tick 3 of
        // the sine case 45 * 1 * 4 = 180 still makes the call, with amount 0.
        if (x == 0) {
            EXPECT_TRUE(amounts.empty());
        } else {
            ASSERT_EQ(amounts.size(), 1u);
            EXPECT_EQ(amounts[0], static_cast<int8_t>(x >> 8));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoVibrato,
                         testing::Values(VibratoCase{"sine", 8, 32, 64, 0}, VibratoCase{"ramp", 20, 16, 255, 1},
                                         VibratoCase{"square", 40, 8, 10, 2},
                                         VibratoCase{"waveform above 3 plays the sine", 8, 32, 64, 7},
                                         VibratoCase{"depth 0 does nothing", 8, 0, 64, 0},
                                         VibratoCase{"speed 0 only ramps", 0, 20, 30, 0}));

TEST(AutoVibrato, RandomWaveformDoesNotMoveThePosition) {
    auto rig = make_rig(make_voice_song(
        {}, {SampleSpec{.vibrato_speed = 8, .vibrato_depth = 64, .vibrato_rate = 255, .vibrato_waveform = 3}}, 8,
        {{0, 0, cell(60, 1)}}));
    std::vector<int> amounts;
    rig->core.bind(FarAddress(music_segment, ro::pitch_slide_linear),
                   Routine([&](Core& core) { amounts.push_back(static_cast<int16_t>(core.bx)); }), 0);
    for (int t = 0; t < 30; ++t) rig->tick();
    EXPECT_EQ(voice(*rig, 0).b(25), 0u);
    ASSERT_GE(amounts.size(), 20u);
    int lowest = 0, highest = 0;
    for (int a : amounts) {
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
        EXPECT_LE(std::abs(a), 64);
    }
    EXPECT_LT(lowest, 0);
    EXPECT_GT(highest, 0);
}

// Sample mode's volume and pan pass, with the solo of a sample.
TEST(SampleVoices, FinalVolumeAndPan) {
    auto song = make_voice_song({}, {SampleSpec{.global_volume = 32}, SampleSpec{}}, 4,
                                {{0, 0, cell(60, 1, 40)}, {0, 1, cell(60, 2, 64)}});
    // A separation of 64 halves a pan's distance from the centre, 32, so channel 0 moves from 0 to
    // 16. The surround value 100 is no position and has to come through unchanged.
    song->header[52] = 64;   // pan separation
    song->header[64] = 0;    // channel 0 hard left
    song->header[65] = 100;  // channel 1 surround
    auto rig = make_rig(song);
    rig->set_b(mv::global_volume, 96);
    rig->tick();
    VoiceView a = voice(*rig, 0), b = voice(*rig, 1);
    // 40 x 64 x (32 x 2) >> 4 x 96 >> 7
    EXPECT_EQ(a.w(vr::final_volume_word), (((40u * 64u) * 64u >> 4) * 96u) >> 7);
    // Here 40 * 64 * 64 >> 4 is 10240, and 10240 * 96 >> 7 is 7680, whose high byte gives a final
    // volume of 30.
    EXPECT_EQ(a.b(vr::final_volume), a.w(vr::final_volume_word) >> 8);
    EXPECT_EQ(a.b(vr::final_pan), 16u) << "half separation: left edge at 16";
    EXPECT_EQ(b.b(vr::final_pan), 100u);
    EXPECT_FALSE(a.flags() & vr::muted);

    // The player's direct refresh after a solo: only voices with a pending
    // recalculation change.
    rig->set_w(mv::solo, 0xFF01);  // solo sample 2
    // Voice 1 loses both recalculation bits, and its flags are kept to show that the refresh
    // leaves it alone. Voice 0 plays the sample that is not soloed and needs recalc_volume for the
    // solo to reach it.
    const uint32_t untouched = b.flags() & ~(vr::recalc_volume | vr::recalc_pan);
    b.set_w(vr::flags, untouched);
    a.set_w(vr::flags, a.flags() | vr::recalc_volume);
    rig->core.ds = music_segment;
    rig->core.es = song_segment_default;
    for (VoiceView v : {a, b}) {
        rig->core.si = v.at;
        rig->core.reset_budget(1'000'000);
        refresh_sample_voice(rig->core);
    }
    EXPECT_TRUE(a.flags() & vr::muted);
    EXPECT_TRUE(a.flags() & vr::volume_changed);
    EXPECT_EQ(b.flags(), untouched);
}

// The pass reads the flags of every record below the voice count, one
// instruction each, and works on the playing voices only, wherever they sit.
TEST(SampleVoices, PassReadsEveryRecordAndServesThePlayingOnes) {
    struct Case {
        unsigned count;
        std::vector<unsigned> playing;
    };
    // A record whose number equals the count is already outside: a count of 9 serves 0, 7 and 8
    // but not 9, and a count of 0 serves none. The empty list selects the budget check.
    const Case cases[] = {
        {256, {}},
        {0, {0}},
        {1, {0, 1}},
        {9, {0, 7, 8, 9}},
        {200, {15, 16, 100, 199, 200}},
        {256, {1, 63, 64, 127, 248, 254, 255}},
        {300, {255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        auto rig = make_rig(make_voice_song({}, {SampleSpec{}}, 4, {}));
        for (unsigned n = 0; n < vr::count; ++n) voice(*rig, n).set_w(vr::flags, 0);
        rig->set_w(mv::voice_count, c.count);
        const uint32_t pending = vr::playing | vr::recalc_volume;
        for (unsigned n : c.playing) {
            voice(*rig, n).set_w(vr::flags, pending);
            voice(*rig, n).set_w(vr::sample_header, song_segment::samples);  // no auto-vibrato
        }
        if (c.playing.empty()) {
            // Idle records cost their read alone: the call, the count and
            // the records fit a budget of exactly that, and not one less.
            const unsigned reads = std::min(c.count, vr::count);
            rig->core.ds = music_segment;
            rig->core.es = song_segment_default;
            rig->core.reset_budget(2 + reads);
            rig->core.call_near(ro::update_samples);
            EXPECT_EQ(rig->core.budget_used(), 2u + reads);
            rig->core.reset_budget(1 + reads);
            EXPECT_THROW(rig->core.call_near(ro::update_samples), CoreError);
            continue;
        }
        run(*rig, ro::update_samples);
        for (unsigned n : c.playing) {
            const uint32_t flags = voice(*rig, n).flags();
            if (n < c.count) EXPECT_EQ(flags, vr::playing | vr::volume_changed) << "voice " << n;
            else EXPECT_EQ(flags, pending) << "voice " << n << " is past the count";
        }
    }
}

// The one-sample mixing step the engine carries (the player mixes itself).
TEST(MixStep, AccumulatesBySideAndAdvances) {
    struct Case {
        MixMode mode;
        bool sixteen_bit;
        int32_t left, right;
    };
    // The left side is subtracted in each mode: 4096 * 2 gives -8192, and the 16-bit value -300
    // gives +600. The right side starts at 100; left_only leaves it, the two "both" modes subtract
    // or add the left product, and separate alone uses the right volume, 3.
    const Case cases[] = {
        {MixMode::left_only, false, -4096 * 2, 100},   {MixMode::both_subtract, false, -8192, 100 - 8192},
        {MixMode::both_add_right, false, -8192, 100 + 8192}, {MixMode::separate, false, -8192, 100 - 4096 * 3},
        {MixMode::separate, true, 300 * 2, 100 + 300 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << (c.sixteen_bit ? " 16-bit" : " 8-bit"));
        EmsMemory memory(1, 256, 0xD000);
        Core core(memory);
        core.write(8, 0x3000, 5, 0x10);              // 8-bit value 16, widened to 4096
        core.write(16, 0x3000, 10, 0xFED4);          // 16-bit value -300
        // Position 5 and fraction 0xC000, a step of 1 and 0x8000, then the volumes 2 and 3. The
        // fractions add up to 0x14000, so 0x4000 stays and the carry makes the position 5 + 1 + 1
        // = 7.
        MixStep step{5, 0xC000, 1, 0x8000, 2, 3};
        int32_t left = 0, right = 100;
        EXPECT_EQ(mix_step(core, 0x3000, c.sixteen_bit, c.mode, step, left, right), 7u);
        EXPECT_EQ(step.position, 7u);
        EXPECT_EQ(step.fraction, 0x4000u);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
}

}  // namespace
}  // namespace vl::test::voice
