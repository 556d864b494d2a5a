// Instrument envelopes, fade-out and the filter envelope, ticked through songs
// and checked against an exact calculation from the node list.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <set>

#include "voice_fixture.hpp"

namespace vl::test::voice {
namespace {

constexpr uint8_t kNoteOff = 255;

// The envelope a note should show tick by tick, worked out from the node list
// with exact fractions: the note reaches node 0 on its first tick; between
// nodes the value moves in a straight line, one envelope tick per engine
// tick; on reaching the end node of the active loop it goes back to the loop's
// start node on the next tick; on reaching the last node it ends there.
class EnvelopeModel {
public:
    explicit EnvelopeModel(const Envelope& e) : e_(e) {}

    // Value after the next engine tick, in node units.
    double step(bool released) {
        if (ended_) return value_;
        if (jump_to_) {
            arrive(*jump_to_, released);
            return value_;
        }
        if (!started_) {
            started_ = true;
            arrive(0, released);
            return value_;
        }
        const auto& a = e_.nodes[node_];
        const auto& b = e_.nodes[node_ + 1];
        if (a.tick + 1 + steps_ < b.tick) {
            ++steps_;
            value_ = a.value + double(b.value - a.value) * steps_ / (b.tick - a.tick);
        } else {
            arrive(node_ + 1, released);
        }
        return value_;
    }
    bool ended() const { return ended_; }
    int steps() const { return steps_; }

private:
    void arrive(unsigned n, bool released) {
        jump_to_.reset();
        node_ = n;
        steps_ = 0;
        value_ = e_.nodes[n].value;
        std::optional<std::pair<unsigned, unsigned>> loop;
        if (e_.sustain && !released) loop = {{e_.sustain_start, e_.sustain_end}};
        else if (e_.loop) loop = {{e_.loop_start, e_.loop_end}};
        if (loop && n >= loop->second) {
            jump_to_ = loop->first;
            return;
        }
        if (n + 1 >= e_.nodes.size()) ended_ = true;
    }

    Envelope e_;
    bool started_ = false, ended_ = false;
    unsigned node_ = 0;
    int steps_ = 0;
    double value_ = 0;
    std::optional<unsigned> jump_to_;
};

// The value byte of a 16.16 envelope value as the engine keeps it (bits 16
// to 23 hold the node value as a signed byte).
double engine_value(uint32_t raw) {
    const int32_t v24 = static_cast<int32_t>((raw & 0xFFFFFF) << 8) >> 8;
    return v24 / 65536.0;
}

struct EnvelopeCase {
    const char* name;
    Envelope envelope;
    int release_row;  // -1: never released
    int ticks;
    bool ends_silent;  // the envelope ends at 0 and stops the note
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class VolumeEnvelope : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(VolumeEnvelope, FollowsTheNodeList) {
    const EnvelopeCase& c = GetParam();
    InstrumentSpec instrument;
    instrument.volume = c.envelope;
    std::vector<PlacedCell> cells{{0, 0, cell(60, 1)}};
    if (c.release_row >= 0) cells.push_back({static_cast<uint32_t>(c.release_row), 0, cell(kNoteOff, 0)});
    auto rig = make_rig(make_voice_song({instrument}, {SampleSpec{}}, 64, cells));
    EnvelopeModel model(c.envelope);
    const int speed = 6;
    bool saw_end = false;
    for (int t = 0; t < c.ticks; ++t) {
        SCOPED_TRACE(testing::Message() << "tick " << t);
        rig->tick();
        const bool released = c.release_row >= 0 && t >= c.release_row * speed;
        const bool was_ended = model.ended();
        const double want = model.step(released);
        VoiceView v = voice(*rig, 0);
        ASSERT_TRUE(v.flags() & vr::playing);
        const double got = engine_value(v.d(80));
        // The engine adds a truncated 16.16 step per tick, so it may lag the
        // exact line by one unit of 2^-16 per step.
        EXPECT_NEAR(got, want, (model.steps() + 1) / 65536.0);
        EXPECT_EQ(v.w(vr::final_volume_word), (uint32_t{v.w(81)} * 32768u) >> 14)
            << "final volume follows the envelope";
        if (model.ended()) {
            EXPECT_EQ(v.flags() & 0x1000, 0u);
            if (!was_ended) {
                saw_end = true;
                EXPECT_EQ((v.flags() & vr::stop) != 0, c.ends_silent);
                EXPECT_EQ((v.flags() & vr::fading) != 0, !c.ends_silent);
            }
        } else {
            EXPECT_EQ(v.flags() & 0x1000, 0x1000u);
            EXPECT_EQ(v.flags() & vr::stop, 0u);
        }
    }
    if (c.ends_silent) {
        EXPECT_TRUE(saw_end) << "the case reaches the end of its envelope";
    }
}

Envelope env(std::vector<Node> nodes) {
    Envelope e;
    e.nodes = std::move(nodes);
    return e;
}
Envelope with_loop(Envelope e, uint8_t start, uint8_t end) {
    e.loop = true;
    e.loop_start = start;
    e.loop_end = end;
    return e;
}
Envelope with_sustain(Envelope e, uint8_t start, uint8_t end) {
    e.sustain = true;
    e.sustain_start = start;
    e.sustain_end = end;
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeEnvelope,
    testing::Values(
        EnvelopeCase{"interpolation to an end above zero", env({{0, 0}, {32, 4}, {64, 10}, {64, 11}, {16, 27}}), -1,
                     40, false},
        EnvelopeCase{"uneven steps down to zero end the note",
                     env({{64, 0}, {50, 7}, {49, 20}, {3, 23}, {0, 31}}), -1, 40, true},
        EnvelopeCase{"two nodes on one tick", env({{10, 0}, {60, 0}, {20, 6}}), -1, 12, false},
        EnvelopeCase{"loop", with_loop(env({{64, 0}, {32, 5}, {48, 10}, {0, 15}}), 1, 2), -1, 60, false},
        EnvelopeCase{"loop on one node holds it", with_loop(env({{0, 0}, {40, 3}, {10, 9}}), 1, 1), -1, 30, false},
        EnvelopeCase{"sustain loop, released: runs on to the end",
                     with_sustain(env({{64, 0}, {40, 4}, {56, 8}, {20, 12}, {0, 20}}), 1, 2), 5, 60, true},
        EnvelopeCase{"sustain loop and loop, released: the loop takes over",
                     with_loop(with_sustain(env({{64, 0}, {40, 4}, {56, 8}, {20, 12}, {8, 20}}), 1, 2), 3, 4), 4,
                     70, false},
        EnvelopeCase{"one node", env({{48, 0}}), -1, 4, false}));

// A note whose instrument carries its envelopes picks them up where the
// channel's previous voice of that instrument had got to.
TEST(EnvelopeCarry, NewNoteContinuesThePreviousVoicesEnvelope) {
    for (const bool carry : {true, false}) {
        SCOPED_TRACE(carry ? "carry" : "no carry");
        Envelope e = env({{64, 0}, {0, 40}});
        e.carry = carry;
        InstrumentSpec instrument{.new_note_action = 1};
        instrument.volume = e;
        auto rig = make_rig(
            make_voice_song({instrument}, {SampleSpec{}}, 16, {{0, 0, cell(60, 1)}, {2, 0, cell(62, 1)}}));
        EnvelopeModel first(e), second(e);
        for (int t = 0; t < 24; ++t) {
            rig->tick();
            const double a = first.step(false);
            if (t < 12) continue;
            const double b = carry ? a : second.step(false);
            EXPECT_NEAR(engine_value(voice(*rig, 0).d(80)), a, 41 / 65536.0) << "tick " << t;
            EXPECT_NEAR(engine_value(voice(*rig, 1).d(80)), b, 41 / 65536.0) << "tick " << t;
        }
        EXPECT_EQ(voice(*rig, 0).b(vr::channel_number), 0x80u) << "the first note plays on in the background";
        EXPECT_EQ(voice(*rig, 1).b(vr::channel_number), 0u);
    }
}

// Without a volume envelope a released note fades by the fade-out each tick
// and ends when nothing is left; a fade-out of 0 never ends it. One larger
// than what is left (40,000 against 1,024) ends it at once: the difference is
// not taken to 16 bits, where it would come out positive and loud.
TEST(FadeOut, ReleasedNoteFadesAndEnds) {
    for (const uint16_t fadeout : {uint16_t{100}, uint16_t{0}, uint16_t{40000}}) {
        SCOPED_TRACE(testing::Message() << "fade-out " << fadeout);
        auto rig = make_rig(make_voice_song({InstrumentSpec{.fadeout = fadeout}}, {SampleSpec{}}, 16,
                                            {{0, 0, cell(60, 1)}, {1, 0, cell(kNoteOff, 0)}}));
        for (int t = 0; t < 6; ++t) rig->tick();
        VoiceView v = voice(*rig, 0);
        EXPECT_EQ(v.w(vr::fade), 1024u);
        int left = 1024;
        for (int t = 6; t < 24; ++t) {
            rig->tick();
            left = std::max(0, left - fadeout);
            EXPECT_EQ(v.w(vr::fade), static_cast<uint32_t>(left)) << "tick " << t;
            EXPECT_EQ((v.flags() & vr::stop) != 0, left == 0) << "tick " << t;
            EXPECT_TRUE(v.flags() & vr::fading);
        }
        if (fadeout != 0) {
            EXPECT_EQ(v.b(vr::channel_number), 0x80u);
            EXPECT_EQ(rig->ch_b(0, hc::flags) & hc::has_voice, 0u);
        }
    }
}

// The filter envelope maps node values -32..32 onto the filter factor 0..255.
TEST(FilterEnvelope, NodeValueSetsTheFilterFactor) {
    struct Case {
        int8_t node;
        bool on;
        uint8_t factor;
    };
    for (const Case c : {Case{-32, true, 0}, Case{0, true, 128}, Case{16, true, 192}, Case{32, true, 255},
                         Case{-8, true, 96}, Case{20, false, 128}}) {
        SCOPED_TRACE(testing::Message() << "node " << int(c.node) << (c.on ? "" : " (off)"));
        InstrumentSpec instrument;
        instrument.pitch = env({{c.node, 0}});
        instrument.pitch.on = c.on;
        instrument.pitch.filter = true;
        auto rig = make_rig(make_voice_song({instrument}, {SampleSpec{}}, 4, {{0, 0, cell(60, 1)}}));
        rig->tick();
        rig->tick();
        EXPECT_EQ(voice(*rig, 0).b(62), c.factor);
        EXPECT_EQ(voice(*rig, 0).flags() & 0x4000, 0u) << "a one-node envelope ends at once";
    }
}

// The pan envelope swings the pan towards the nearer edge; surround stays.
TEST(PanEnvelope, SwingsThePanAndLeavesSurround) {
    struct Case {
        uint8_t pan;
        int8_t node;
        uint8_t shown, final_pan;
    };
    for (const Case c : {Case{32, -32, 0, 0}, Case{32, 16, 48, 48}, Case{8, 32, 16, 16}, Case{60, -16, 58, 58},
                         Case{100, 32, 100, 100}}) {
        SCOPED_TRACE(testing::Message() << "pan " << int(c.pan) << " node " << int(c.node));
        InstrumentSpec instrument{.default_pan = c.pan};
        instrument.pan = env({{c.node, 0}});
        auto rig = make_rig(make_voice_song({instrument}, {SampleSpec{}}, 4, {{0, 0, cell(60, 1)}}));
        rig->tick();
        rig->tick();
        EXPECT_EQ(voice(*rig, 0).b(vr::shown_pan), c.shown);
        EXPECT_EQ(voice(*rig, 0).b(vr::final_pan), c.final_pan);
    }
}

// An instrument's initial filter goes out as two filter messages through the
// MIDI-byte hook, only while output is on.
TEST(FilterMessages, InitialCutoffAndResonance) {
    for (const bool output : {true, false}) {
        SCOPED_TRACE(output ? "output on" : "output off");
        auto song = make_voice_song({InstrumentSpec{}}, {SampleSpec{}}, 4, {{0, 3, cell(60, 1)}});
        song->instruments[0][58] = 0x80 | 50;
        song->instruments[0][59] = 0x80 | 20;
        auto rig = make_rig(song);
        rig->set_w(mv::output_flags, output ? 1 : 0);
        rig->tick();
        const std::vector<uint8_t> want{0xF0, 0xF0, 0x00, 50, 0xF0, 0xF0, 0x01, 20};
        EXPECT_EQ(rig->midi_bytes, output ? want : std::vector<uint8_t>{});
        EXPECT_EQ(voice(*rig, 0).b(63), 20u);
    }
}

TEST(FilterMessages, RunningStatusSuppressesRepeatedStatusBytes) {
    auto rig = make_rig(make_voice_song({InstrumentSpec{}}, {SampleSpec{}}, 4, {}));
    for (const uint8_t byte : {0x90, 0x3C, 0x40, 0x90, 0x3E, 0xF0, 0x90, 0x80, 0x90}) {
        rig->core.al = byte;
        rig->core.di = hc::record(0);
        rig->core.si = vr::record(0);
        run(*rig, tick_symbol("MIDISendFilter"));
    }
    EXPECT_EQ(rig->midi_bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x40, 0x3E, 0xF0, 0x80, 0x90}));
    EXPECT_EQ(rig->b(mv::midi_status), 0x90u);
}

// Random variation of a new note's global volume and pan stays inside the
// ranges and varies from note to note; without variation the note keeps its
// values, but the generator still moves on by two values per note.
TEST(RandomVariation, SwingsVolumeAndPanWithinRange) {
    for (const bool vary : {true, false}) {
        SCOPED_TRACE(vary ? "with variation" : "without");
        auto song = make_voice_song({InstrumentSpec{.default_pan = 32}}, {SampleSpec{}}, 64, {});
        song->instruments[0][26] = vary ? 100 : 0;
        song->instruments[0][27] = vary ? 64 : 0;
        std::vector<PlacedCell> cells;
        for (uint32_t r = 0; r < 64; ++r) cells.push_back({r, 0, cell(60, 1)});
        song->patterns[0] = make_pattern(64, cells);
        auto rig = make_rig(song);
        std::set<uint32_t> volumes, pans;
        uint32_t seeds = rig->d(mv::random_seed1);
        for (int r = 0; r < 64; ++r) {
            rig->tick();
            const VoiceView v{*rig, static_cast<uint16_t>(rig->ch_w(0, hc::voice))};
            EXPECT_LE(v.b(vr::global_volume), 128u);
            EXPECT_LE(v.b(vr::pan), 64u);
            EXPECT_EQ(v.b(vr::pan), v.b(43));
            volumes.insert(v.b(vr::global_volume));
            pans.insert(v.b(vr::pan));
            EXPECT_NE(rig->d(mv::random_seed1), seeds) << "row " << r;
            seeds = rig->d(mv::random_seed1);
            for (int t = 1; t < 6; ++t) rig->tick();
        }
        if (vary) {
            EXPECT_GT(volumes.size(), 10u);
            EXPECT_GT(pans.size(), 10u);
        } else {
            EXPECT_EQ(volumes, std::set<uint32_t>{128});
            EXPECT_EQ(pans, std::set<uint32_t>{32});
        }
    }
}

// The generator from the player's seeds 0x1234 and 0x5678, each value worked
// out from its four steps. The first: a = 0x1234 + 0x5678 = 0x68AC, rotated
// left by 0x78 AND 31 = 24, that is by 8: 0xAC68, XOR 0x5678 = 0xFA10;
// b = 0x5678 + 0x7856 = 0xCECE; d = 0x5678 + 0xCECE = 0x2546 (16 bits);
// s1 = 0xFA10 - 0x2546 - 0 = 0xD4CA. The second, from 0xD4CA and 0x2546:
// a = 0xFA10 rotated by 6 = 0x843E, XOR 0x2546 = 0xA178; b = 0x2546 + 0x4625
// = 0x6B6B, odd; d = 0x90B1; s1 = 0xA178 - 0x90B1 - 1 = 0x10C6.
TEST(RandomGenerator, FollowsItsStepsFromThePlayersSeeds) {
    auto rig = make_rig(make_voice_song({InstrumentSpec{}}, {SampleSpec{}}, 4, {}));
    ASSERT_EQ(rig->w(mv::random_seed1), 0x1234u);
    ASSERT_EQ(rig->w(mv::random_seed2), 0x5678u);
    const uint16_t want[] = {0xD4CA, 0x10C6, 0xFF6B, 0x02CF, 0x91CC, 0xA013,
                             0x073F, 0x9B8C, 0x254A, 0x4D2E, 0x4F31, 0xFE45};
    for (std::size_t k = 0; k < std::size(want); ++k) {
        SCOPED_TRACE(testing::Message() << "value " << k);
        rig->core.ebx = 0xB0B0B0B0;
        rig->core.ecx = 0xC0C0C0C0;
        rig->core.edx = 0xD0D0D0D0;
        run(*rig, tick_symbol("Random"));
        EXPECT_EQ(rig->core.ax, want[k]);
        EXPECT_EQ(rig->w(mv::random_seed1), want[k]);
        EXPECT_EQ(rig->core.ebx, 0xB0B0B0B0u);
        EXPECT_EQ(rig->core.ecx, 0xC0C0C0C0u);
        EXPECT_EQ(rig->core.edx, 0xD0D0D0D0u);
    }
}

// Notes of an instrument with random variation, one a row: each takes the low
// bytes of the next two generator values (above). Global volume g = 64 (the
// instrument's 64 at the sample's 64), pan 32, volume variation 100, pan
// variation 40. First note: r = 0xCA = -54, x = (-5400 >> 6) + 1 = -84,
// g = 64 + (64 x -84) / 199 = 64 - 27 = 37; then r = 0xC6 = -58, pan =
// 32 + (-2320 >> 7) = 32 - 19 = 13. The others alike; the fourth pan is
// limited to 0.
TEST(RandomVariation, EachNoteTakesTheNextTwoValues) {
    auto song = make_voice_song({InstrumentSpec{.global_volume = 64, .default_pan = 32}}, {SampleSpec{}}, 8, {});
    song->instruments[0][26] = 100;
    song->instruments[0][27] = 40;
    std::vector<PlacedCell> cells;
    for (uint32_t r = 0; r < 6; ++r) cells.push_back({r, 0, cell(60, 1)});
    song->patterns[0] = make_pattern(8, cells);
    auto rig = make_rig(song);
    struct Want {
        uint32_t global_volume, pan;
    };
    const Want want[] = {{37, 13}, {118, 16}, {38, 37}, {95, 0}, {101, 46}, {88, 53}};
    for (std::size_t n = 0; n < std::size(want); ++n) {
        SCOPED_TRACE(testing::Message() << "note " << n);
        rig->tick();
        const VoiceView v{*rig, static_cast<uint16_t>(rig->ch_w(0, hc::voice))};
        EXPECT_EQ(v.b(vr::global_volume), want[n].global_volume);
        EXPECT_EQ(v.b(vr::pan), want[n].pan);
        EXPECT_EQ(v.b(43), want[n].pan);
        for (int t = 1; t < 6; ++t) rig->tick();
    }
}

// The pitch envelope slides the voice's rate every tick by its value, also
// after it has ended; a stop that the slide sets (rate overflow) is kept.
TEST(PitchEnvelope, SlidesEveryTickAndKeepsAStopFromTheSlide) {
    InstrumentSpec instrument;
    instrument.pitch = env({{8, 0}});
    auto rig = make_rig(make_voice_song({instrument}, {SampleSpec{}}, 4, {{0, 0, cell(60, 1)}}));
    std::vector<int> amounts;
    bool overflow = false;
    rig->core.bind(FarAddress(music_segment, ro::pitch_slide_linear), Routine([&](Core& core) {
                       amounts.push_back(static_cast<int16_t>(core.bx));
                       if (overflow) core.write(16, core.ds, core.si, core.read(16, core.ds, core.si) | vr::stop);
                   }),
                   0);
    for (int t = 0; t < 5; ++t) rig->tick();
    EXPECT_EQ(amounts, std::vector<int>(5, 8 * 256 / 8));
    EXPECT_EQ(voice(*rig, 0).flags() & 0x4000, 0u) << "the one-node envelope has ended";
    overflow = true;
    rig->tick();
    EXPECT_TRUE(voice(*rig, 0).flags() & vr::stop);
}

}  // namespace
}  // namespace vl::test::voice
