// The row's note, instrument and volume-column byte, played through songs in
// sample mode. The routines InitNoCommand hands work to (pan set-up,
// portamento set-up, vibrato) are replaced by recorders, so that what is
// checked here is what the note set-up itself does.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "voice_fixture.hpp"

namespace vl::test::voice {
namespace {

// Sample-mode rig that logs the replaced routines in calls, in the order they run. The recorders
// hold this object's address, so it must stay where it was built.
struct NoteRig {
    std::unique_ptr<EngineRig> rig;
    std::vector<std::string> calls;

    NoteRig(const std::vector<PlacedCell>& cells, std::vector<SampleSpec> samples = {SampleSpec{.default_volume = 50}})
        : rig(make_rig(make_voice_song({}, samples, 16, cells))) {
        // Only the pan set-up takes a value (AL); the others work on the channel.
        const auto record = [this](const char* name, bool with_value) {
            return Routine([this, name, with_value](Core& c) {
                std::string call = name;
                if (with_value) {
                    call += ' ';
                    call += std::to_string(c.al);
                }
                call += " ch";
                // DI holds the offset of the channel's record; taking off the base and dividing by
                // the record size gives the channel number, as in "pan 22 ch0".
                call += std::to_string((c.di - hc::base) / hc::size);
                calls.push_back(call);
            });
        };
        rig->core.bind(FarAddress(music_segment, tick_symbol("InitCommandX2")), record("pan", true), 0);
        rig->core.bind(FarAddress(music_segment, tick_symbol("InitCommandG11")), record("porta", false), 0);
        rig->core.bind(FarAddress(music_segment, tick_symbol("InitVibrato")), record("vibrato", false), 0);
        // Their per-tick halves are not under test either.
        for (const char* name : {"CommandH", "VolumeCommandG"})
            rig->core.bind(FarAddress(music_segment, tick_symbol(name)), Routine([](Core&) {}), 0);
    }
    // Runs up to and including tick `t` of row `row` (speed 6).
    void to(int row, int t = 0) {
        // ticks_ counts the ticks already run, so calls must go forward: to(0) runs one tick and a
        // following to(1) six more, while a position already passed runs nothing.
        while (ticks_ <= row * 6 + t) {
            rig->tick();
            ++ticks_;
        }
    }
    VoiceView v(unsigned n = 0) { return voice(*rig, n); }
    // Reads one byte only; a flag above bit 7 has to be read with ch_w.
    uint32_t ch(uint16_t field, unsigned channel = 0) { return rig->ch_b(channel, field); }

private:
    int ticks_ = 0;
};

constexpr uint16_t kNoteVolume = 34;  // channel and voice
constexpr uint16_t kVolumeMemory = 11;
constexpr uint16_t kSlideMemory = 17;
constexpr uint16_t kVibratoDepth = 58;

TEST(NoteSetUp, NewNoteStartsAtTheSamplesRateAndVolume) {
    NoteRig n({{0, 0, cell(72, 1)}}, {SampleSpec{.c5_speed = 22050, .default_volume = 50}});
    n.to(0);
    VoiceView v = n.v();
    EXPECT_EQ(v.flags() & 0x0101, 0x0101u) << "playing, new note";
    EXPECT_EQ(v.d(vr::base_rate), 44100u) << "one octave above C5";
    EXPECT_EQ(v.d(vr::rate), 44100u);
    EXPECT_EQ(v.b(kNoteVolume), 50u) << "default volume of the sample";
    EXPECT_EQ(n.ch(kNoteVolume), 50u);
    // The sample has no loop flag, so the expected end is its length of 1000, not the loop_end of
    // 0 in its spec.
    EXPECT_EQ(v.d(vr::loop_end), 1000u);
    EXPECT_TRUE(n.ch(hc::flags) & hc::has_voice);
}

TEST(NoteSetUp, SampleDefaultPanSetsTheChannelPan) {
    NoteRig n({{0, 0, cell(60, 1)}});
    // SampleSpec has no default pan, so the byte is patched into the machine's memory after the
    // rig is built and before the first tick uses it. Bit 7 is set beside the pan value 12.
    n.rig->core.write(8, song_segment_default, 55912 + 47, 0x80 | 12);
    n.to(0);
    EXPECT_EQ(n.ch(hc::pan), 12u);
    EXPECT_EQ(n.v().b(vr::pan), 12u);
    EXPECT_EQ(n.v().b(43), 12u);
}

TEST(NoteSetUp, VolumeColumnFineSlidesKeepTheirMemory) {
    // Each letter covers ten bytes, with a0 at 65 and b0 at 75, so 70 is a5 and 76 is b1. The
    // volume goes 40 + 5 = 45, + 5 = 50, - 1 = 49, - 1 = 48.
    NoteRig n({{0, 0, cell(60, 1, 40)}, {1, 0, cell(253, 0, 70)}, {2, 0, cell(253, 0, 65)}, {3, 0, cell(253, 0, 76)},
               {4, 0, cell(253, 0, 75)}});
    n.to(0);
    EXPECT_EQ(n.v().b(kNoteVolume), 40u);
    n.to(1);
    EXPECT_EQ(n.v().b(kNoteVolume), 45u) << "a5";
    n.to(2);
    EXPECT_EQ(n.v().b(kNoteVolume), 50u) << "a0 uses the memory";
    n.to(3);
    EXPECT_EQ(n.v().b(kNoteVolume), 49u) << "b1";
    n.to(4);
    EXPECT_EQ(n.v().b(kNoteVolume), 48u) << "b0 uses the memory";
    EXPECT_EQ(n.ch(kNoteVolume), 48u);
}

TEST(NoteSetUp, VolumeColumnSlidesStopAtTheLimits) {
    struct Case {
        uint8_t start, byte;
        uint8_t after[3];
    };
    // The bytes are c9, d9 and c2. Nothing moves on tick 0; then 60 + 9 is held at 64, 5 - 9 at 0,
    // and 20 goes up by 2 a tick.
    for (const Case c : {Case{60, 94, {60, 64, 64}}, Case{5, 104, {5, 0, 0}}, Case{20, 87, {20, 22, 24}}}) {
        SCOPED_TRACE(testing::Message() << "volume " << int(c.start) << " byte " << int(c.byte));
        NoteRig n({{0, 0, cell(60, 1, c.start)}, {1, 0, cell(253, 0, c.byte)}});
        for (int t = 0; t < 3; ++t) {
            n.to(1, t);
            EXPECT_EQ(n.v().b(kNoteVolume), c.after[t]) << "tick " << t;
        }
        // A slide that has reached 0 or 64 must have cleared its per-tick flag, while the one
        // still at 24 keeps it.
        const bool limited = c.after[2] == 0 || c.after[2] == 64;
        EXPECT_EQ((n.rig->ch_w(0, hc::flags) & hc::volume_tick) != 0, !limited);
    }
}

TEST(NoteSetUp, VolumeColumnVibratoStoresItsDepth) {
    NoteRig n({{0, 1, cell(253, 0, 212)}, {1, 1, cell(60, 1, 203)}, {2, 1, cell(253, 0, 233)}});
    n.to(0);
    // The depth is stored as four times the digit: 9 x 4 = 36.
    EXPECT_EQ(n.ch(kVibratoDepth, 1), 36u) << "h9 without a voice still stores the depth";
    EXPECT_TRUE(n.calls.empty());
    n.to(1);
    EXPECT_EQ(n.ch(kVibratoDepth, 1), 36u) << "h0 keeps it";
    EXPECT_EQ(n.calls, std::vector<std::string>{"vibrato ch1"});
    // Byte 233 decodes as group 10: a vibrato now, the volume slide of slot 2
    // (c) on the following ticks.
    n.rig->set_ch_b(1, kVolumeMemory, 3);
    n.to(2);
    EXPECT_EQ(n.ch(hc::volume_group, 1), 10u);
    EXPECT_EQ(n.calls.size(), 2u);
    EXPECT_TRUE(n.rig->ch_w(1, hc::flags) & hc::volume_tick);
    // Read after tick 0 of the row, so the difference seen next comes from tick 1 alone and equals
    // the 3 planted in the memory.
    const uint32_t before = n.v(1).b(kNoteVolume);
    n.to(2, 1);
    EXPECT_EQ(n.v(1).b(kNoteVolume), before + 3);
}

TEST(NoteSetUp, VolumeColumnPortamento) {
    NoteRig n({{0, 0, cell(60, 1)}, {1, 0, cell(253, 0, 198)}, {2, 0, cell(64, 1, 193)}, {3, 0, cell(253, 0, 126)}});
    n.to(0);
    EXPECT_TRUE(n.calls.empty());
    n.to(1);
    EXPECT_EQ(n.ch(kSlideMemory), 32u) << "g5 stores the speed 32";
    n.to(2);
    EXPECT_EQ(n.ch(kSlideMemory), 32u) << "g0 stores nothing";
    EXPECT_EQ(n.v().b(vr::note), 60u) << "the new note became the portamento target, not a new voice";
    // One call from g5 on row 1 and one from g0 on row 2, which still starts the portamento
    // although it stores no speed.
    EXPECT_EQ(n.calls, (std::vector<std::string>{"porta ch0", "porta ch0"}));
    n.to(3);
    // 126 is 61 above a0 at 65, which gives group 6 and digit 1, the same letter that 193 and 198
    // stand for.
    EXPECT_EQ(n.ch(hc::volume_group), 6u) << "126 is g1";
    EXPECT_EQ(n.ch(kSlideMemory), 1u);
}

TEST(NoteSetUp, InstrumentOnlyRowSetsTheDefaultVolumeWithoutRestarting) {
    NoteRig n({{0, 0, cell(60, 1, 20)}, {1, 0, cell(253, 1)}, {2, 0, cell(253, 1, 150)}});
    n.to(0);
    EXPECT_EQ(n.v().b(kNoteVolume), 20u);
    // A marker planted in the voice between rows; finding it unchanged shows that the row with
    // only an instrument did not set the voice up again.
    n.v().set_d(76, 1234);
    n.to(1);
    EXPECT_EQ(n.v().d(76), 1234u) << "not restarted";
    EXPECT_EQ(n.v().b(kNoteVolume), 50u);
    // Lowered by hand, so that 50 after row 2 must have been set by that row and is not left over
    // from row 1.
    n.v().set_b(kNoteVolume, 10);
    n.to(2);
    // Volume byte 150 is a pan: 150 - 128 = 22.
    EXPECT_EQ(n.calls, std::vector<std::string>{"pan 22 ch0"});
    EXPECT_EQ(n.v().b(kNoteVolume), 50u) << "then the default volume";
}

TEST(NoteSetUp, NoteCutOffAndFade) {
    struct Case {
        uint8_t note;
        bool has_voice;
        uint16_t flags;
    };
    // Flags after the tick's volume pass, which clears 0x0012 of a playing voice.
    for (const Case c : {Case{254, true, 0x0200}, Case{255, true, 0x0125}, Case{200, true, 0x0129},
                         Case{254, false, 0}}) {
        SCOPED_TRACE(testing::Message() << "note " << int(c.note) << (c.has_voice ? "" : " without voice"));
        std::vector<PlacedCell> cells{{1, 0, cell(c.note, 0)}};
        if (c.has_voice) cells.push_back({0, 0, cell(60, 1)});
        NoteRig n(cells);
        n.to(0);
        if (c.has_voice) n.v().set_w(vr::flags, 0x0133);
        n.to(1);
        // Bit 0x0040 and the bits from 0x1000 up are left out of the comparison.
        EXPECT_EQ(n.v().flags() & 0x0FFF & ~0x0040u, c.flags);
        // Only the cut takes the voice from its channel; after note off or fade the channel still
        // has it.
        EXPECT_EQ((n.ch(hc::flags) & hc::has_voice) != 0, c.has_voice && c.note != 254);
    }
}

}  // namespace
}  // namespace vl::test::voice
