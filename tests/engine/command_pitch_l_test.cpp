// L (portamento with volume slide) on a row whose portamento set-up takes the
// channel's voice away: a note cut, or a switch to a sample without data. The
// voice record is free again at once and may be given to another channel in
// the same row; a volume slide set up on it, kept running on every tick,
// would then change the other channel's note.
#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace vl::test::command {
namespace {

struct Case {
    const char* name;
    PatternCell row;  // channel 0's second row
};

TEST(CommandPitchL, AVoiceTakenByThePortamentoSetUpIsNotSlid) {
    // Instrument mode, where the channels share the voices: instrument 2
    // plays sample 2, which has no data.
    voice::InstrumentSpec second;
    second.sample = 2;
    const std::vector<voice::InstrumentSpec> instruments{voice::InstrumentSpec{}, second};
    const std::vector<SampleSpec> samples{SampleSpec{}, SampleSpec{0, 0}};
    const Case cases[] = {
        {"note cut", cell(254, 0, 255, L, 0x02)},
        {"sample without data", cell(60, 2, 255, L, 0x02)},
        {"fine slide, note cut", cell(254, 0, 255, L, 0xF4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Channel 1 starts a note on the row on which channel 0's voice goes.
        Player p(voice::make_voice_song(instruments, samples, 8,
                                        {{0, 0, cell(60, 1, 48)}, {1, 0, c.row}, {1, 1, cell(60, 1, 40)}}));
        p.tick(6);
        const uint16_t taken = static_cast<uint16_t>(p.ch_w(hc::voice, 0));
        ASSERT_TRUE(p.has_voice(0));
        p.tick();  // the L row
        EXPECT_FALSE(p.has_voice(0));
        EXPECT_EQ(p.ch(cf::d_memory, 0), c.row[4]) << "the memory is still kept";
        EXPECT_EQ(p.flags(0) & (hc::tick_with_voice | hc::tick_always), 0u) << "no per-tick routine";
        ASSERT_TRUE(p.has_voice(1));
        EXPECT_EQ(p.ch_w(hc::voice, 1), taken) << "the freed voice serves channel 1";
        EXPECT_EQ(p.voice(1).b(vr::note_volume), 40u);
        p.tick(4);
        EXPECT_EQ(p.voice(1).b(vr::note_volume), 40u) << "channel 1's note keeps its volume";
        EXPECT_TRUE(p.has_voice(1));
    }
}

}  // namespace
}  // namespace vl::test::command
