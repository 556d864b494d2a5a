// The preview entries and the loop refresh, called as the player calls them:
// far calls on an idle engine (play mode 0) or between ticks of a song.
#include <gtest/gtest.h>

#include <array>

#include "voice_fixture.hpp"

namespace vl::test::voice {
namespace {

constexpr uint16_t kCellSegment = 0x3000;

struct Registers {
    std::array<uint32_t, 8> general;
    uint16_t ds, es;
};
Registers registers(const Core& c) {
    return {{c.eax, c.ecx, c.edx, c.ebx, c.esp, c.ebp, c.esi, c.edi}, c.ds, c.es};
}
bool operator==(const Registers& a, const Registers& b) {
    return a.general == b.general && a.ds == b.ds && a.es == b.es;
}

// Plays one cell on `channel` through the preview entry 0xF000.
void play_cell(EngineRig& rig, uint8_t channel, PatternCell c, uint8_t preview_flags) {
    for (unsigned k = 0; k < 5; ++k) rig.core.write(8, kCellSegment, 0x100 + k, c[k]);
    rig.core.cs = music_segment;
    rig.core.ds = kCellSegment;
    rig.core.es = 0x1234;
    rig.core.esi = 0xABCD0100;
    rig.core.eax = 0x5555AA00 | channel;
    rig.core.edx = 0x77770000 | (preview_flags << 8) | 0x11;
    rig.core.ebx = 0x99999999;
    const Registers before = registers(rig.core);
    rig.core.reset_budget(1'000'000);
    rig.core.call_far(FarAddress(music_segment, ro::play_note));
    EXPECT_TRUE(registers(rig.core) == before) << "registers kept";
    EXPECT_EQ(rig.w(mv::read_row), 0xFFFEu);
}

// Plays `sample` (1-based) at `note` on `channel` through the preview entry
// 0xF001, checking that the registers come back unchanged.
void play_sample_on(EngineRig& rig, unsigned channel, unsigned sample, unsigned note) {
    rig.core.cs = music_segment;
    rig.core.ds = 0x1111;
    rig.core.es = 0x2222;
    rig.core.eax = 0x5555'0000u | (sample << 8) | note;
    rig.core.ecx = 0x7777'0000u | channel;
    const Registers before = registers(rig.core);
    rig.core.reset_budget(1'000'000);
    rig.core.call_far(FarAddress(music_segment, ro::play_sample));
    EXPECT_TRUE(registers(rig.core) == before) << "registers kept";
    EXPECT_EQ(rig.w(mv::read_row), 0xFFFEu);
}

TEST(Preview, PlayNoteStartsTheCellsNote) {
    auto song = make_voice_song({}, {SampleSpec{.default_volume = 48}}, 4, {});
    song->header[64 + 5] = 0x80 | 20;  // channel 5 muted, pan 20
    song->header[128 + 5] = 30;        // channel volume 30
    auto rig = make_rig(song, RigMode::idle);

    play_cell(*rig, 5, cell(60, 1), 0x20);
    ASSERT_TRUE(rig->ch_b(5, hc::flags) & hc::has_voice);
    VoiceView v = voice(*rig, 5);
    EXPECT_EQ(v.b(vr::note_volume), 48u);
    EXPECT_EQ(v.b(vr::channel_volume), 30u);
    EXPECT_EQ(v.b(vr::pan), 20u);
    EXPECT_FALSE(v.flags() & vr::muted) << "flag 0x20 plays a muted channel";
    EXPECT_EQ(rig->ch_b(5, hc::preview_countdown), 6u) << "one row of ticks";
    EXPECT_TRUE(rig->ch_b(5, hc::flags) & hc::play_muted);

    // Bit 7: centre pan and full channel volume; without 0x20 the muted
    // channel's voice is muted.
    play_cell(*rig, 5, cell(62, 1), 0x80);
    EXPECT_EQ(v.b(vr::pan), 32u);
    EXPECT_EQ(v.b(43), 32u);
    EXPECT_EQ(v.b(vr::channel_volume), 64u);
    EXPECT_TRUE(v.flags() & vr::muted);
    EXPECT_EQ(v.b(vr::note), 62u);
}

TEST(Preview, PlaySampleIgnoresTheInstrument) {
    InstrumentSpec instrument{.new_note_action = 3, .dup_type = 1, .dup_action = 1};
    instrument.volume = Envelope{.on = true, .nodes = {{64, 0}, {0, 4}}};
    auto rig = make_rig(make_voice_song({instrument}, {SampleSpec{}, SampleSpec{.global_volume = 20}}, 4, {}),
                        RigMode::idle);
    play_sample_on(*rig, 7, 2, 48);

    ASSERT_TRUE(rig->ch_b(7, hc::flags) & hc::has_voice);
    EXPECT_EQ(rig->ch_w(7, hc::flags) & hc::sample_preview, 0u);
    VoiceView v = voice(*rig, 7);
    EXPECT_EQ(v.flags() & 0xF000, 0u) << "no envelopes";
    EXPECT_EQ(v.b(vr::sample), 1u);
    EXPECT_EQ(v.b(vr::instrument), 255u);
    EXPECT_EQ(v.b(vr::global_volume), 40u);
    EXPECT_EQ(v.b(vr::new_note_action), 0u);
    EXPECT_EQ(v.w(40), 0u);
    EXPECT_EQ(v.b(vr::pan), 32u);
    EXPECT_EQ(v.b(vr::channel_volume), 64u);
    EXPECT_EQ(v.d(vr::base_rate), (8363ull * 32768) >> 16) << "note 48: one octave below C5";

    // The tick's instrument pass leaves it without fade-out or envelope.
    for (int t = 0; t < 10; ++t) rig->tick();
    EXPECT_EQ(v.w(vr::fade), 1024u);
    EXPECT_TRUE(v.flags() & vr::playing);
}

// A sample heard on the channel's own voice, which an instrument's note with
// the new-note action "continue" left there, is cut by the channel's next
// note instead of playing on beside it.
TEST(Preview, ASampleHeardAloneIsCutByTheNextNote) {
    auto rig = make_rig(make_voice_song({InstrumentSpec{.new_note_action = 1}}, {SampleSpec{}}, 4, {}),
                        RigMode::idle);
    play_cell(*rig, 0, cell(60, 1), 0x20);
    ASSERT_EQ(rig->ch_w(0, hc::voice), vr::record(0));
    ASSERT_EQ(voice(*rig, 0).b(vr::new_note_action), 1u);
    play_sample_on(*rig, 0, 1, 48);
    ASSERT_EQ(rig->ch_w(0, hc::voice), vr::record(0)) << "the channel's own voice";

    play_cell(*rig, 0, cell(62, 1), 0x20);
    EXPECT_EQ(rig->ch_w(0, hc::voice), vr::record(0)) << "the cut voice takes the note";
    EXPECT_EQ(voice(*rig, 0).b(vr::instrument), 1u);
    EXPECT_EQ(voice(*rig, 0).b(vr::note), 62u);
    unsigned playing = 0;
    for (unsigned n = 0; n < vr::count; ++n) playing += (voice(*rig, n).flags() & vr::playing) != 0;
    EXPECT_EQ(playing, 1u) << "the sample does not play on in the background";
}

TEST(Preview, RegetLoopInformationFollowsEditedLoops) {
    auto rig = make_rig(make_voice_song({}, {SampleSpec{.length = 800}}, 4, {{0, 0, cell(60, 1)}, {0, 1, cell(60, 1)}}));
    rig->tick();
    const auto reget = [&] {
        rig->core.cs = music_segment;
        rig->core.eax = 1;
        rig->core.ebx = 2;
        rig->core.esi = 3;
        const Registers before = registers(rig->core);
        rig->core.reset_budget(1'000'000);
        rig->core.call_far(FarAddress(music_segment, ro::reget_loop_information));
        Registers after = registers(rig->core);
        after.general[7] = before.general[7];  // DI is not kept
        EXPECT_TRUE(after == before);
    };
    for (unsigned n : {0u, 1u}) voice(*rig, n).set_w(vr::flags, vr::playing);
    reget();
    EXPECT_EQ(voice(*rig, 0).flags(), vr::playing | vr::volume_changed) << "loops unchanged";

    // Loop points edited in the song segment.
    rig->core.write(8, song_segment_default, 55912 + 18, 1 | 0x10 | 0x40);
    rig->core.write(32, song_segment_default, 55912 + 52, 100);
    rig->core.write(32, song_segment_default, 55912 + 56, 700);
    voice(*rig, 1).set_w(vr::flags, 0);  // no longer playing
    reget();
    VoiceView v = voice(*rig, 0);
    EXPECT_EQ(v.b(vr::loop_kind), 24u);
    EXPECT_EQ(v.d(vr::loop_start), 100u);
    EXPECT_EQ(v.d(vr::loop_end), 700u);
    EXPECT_TRUE(v.flags() & vr::loop_changed);
    EXPECT_EQ(voice(*rig, 1).b(vr::loop_kind), 0u) << "only playing voices";
}

}  // namespace
}  // namespace vl::test::voice
