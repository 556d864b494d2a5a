// Live MIDI routing: notes, volumes, channels, program changes, the ring and
// the frame a live note starts on. The host runs unthreaded here, so that
// nothing drains the ring behind the test's back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "host_support.hpp"

namespace vl::test {
namespace {

MidiEvent event(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time = 1000) {
    MidiEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.time = time;
    return e;
}

struct LiveRig : HostRig {
    LiveRig() : HostRig(false) { editor.edited = square_song({make_pattern(16)}, {0, order_end}); }
    void install(const LiveMidiRoute& route) { host->configure_live_midi(window, editor, route); }
    MidiEvent send(MidiEvent e) {
        host->submit_live_midi(e);
        return e;
    }
};

LiveMidiRoute enabled_route(uint32_t mode) {
    LiveMidiRoute r;
    r.mode = mode;
    r.enabled = true;
    return r;
}

TEST(HostLive, NotesAndVolumesByRoute) {
    struct Case {
        const char* name;
        std::function<void(LiveMidiRoute&)> tweak;
        uint8_t key, velocity;
        bool routed;
        PatternCell cell;
        bool sample_preview;
    };
    const Case cases[] = {
        {"note base 200 is -56", [](LiveMidiRoute& r) { r.mode = 3, r.note_base = 200; }, 120, 100, true,
         {4, 1, 50, 0, 0}, false},
        {"note base 60, key 120 out of range", [](LiveMidiRoute& r) { r.mode = 3; }, 120, 100, false, {}, false},
        {"velocity above the cap", [](LiveMidiRoute& r) { r.mode = 3, r.velocity_amp = 200; }, 60, 127, true,
         {60, 1, 64, 0, 0}, false},
        {"velocity just below the cap", [](LiveMidiRoute& r) { r.mode = 3, r.velocity_amp = 99; }, 60, 127, true,
         {60, 1, 63, 0, 0}, false},
        {"pattern mode ignores note 0", [](LiveMidiRoute& r) { r.mode = 1, r.note_base = 0; }, 60, 100, false, {},
         false},
        {"instrument mode plays note 0", [](LiveMidiRoute& r) { r.mode = 3, r.note_base = 0, r.instrument = 7; }, 60,
         100, true, {0, 7, 50, 0, 0}, false},
        {"pattern mode, velocity volume", [](LiveMidiRoute& r) { r.mode = 1; }, 60, 100, true, {60, 1, 50, 0, 0},
         false},
        {"pattern mode, fixed volume low byte", [](LiveMidiRoute& r) { r.mode = 1, r.midi_flags = 0, r.volume = 0x130; },
         60, 100, true, {60, 1, 0x30, 0, 0}, false},
        {"pattern mode, no volume, no instrument",
         [](LiveMidiRoute& r) { r.mode = 1, r.midi_flags = 0, r.edit_mask = 0; }, 60, 100, true, {60, 0, 255, 0, 0},
         false},
        {"sample mode plays the key", [](LiveMidiRoute& r) { r.mode = 2, r.note_base = 0, r.instrument = 3; }, 100, 5,
         true, {100, 3, 255, 0, 0}, true},
        {"sample mode ignores keys above 119", [](LiveMidiRoute& r) { r.mode = 2; }, 120, 100, false, {}, false},
        {"mode 0 ignores note-ons", [](LiveMidiRoute& r) { r.mode = 0; }, 60, 100, false, {}, false},
        {"disabled route ignores note-ons", [](LiveMidiRoute& r) { r.mode = 3, r.enabled = false; }, 60, 100, false, {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveRig rig;
        LiveMidiRoute route = enabled_route(3);
        rig.install(route);  // opens the idle engine
        c.tweak(route);
        rig.install(route);
        const MidiEvent e = rig.send(event(0x90, c.key, c.velocity));
        EXPECT_EQ(e.routed, c.routed);
        const auto queued = rig.host->queued_live_commands();
        ASSERT_EQ(queued.size(), c.routed ? 1u : 0u);
        if (!c.routed) continue;
        EXPECT_EQ(queued[0].cell, c.cell);
        EXPECT_EQ(queued[0].sample_preview, c.sample_preview);
        EXPECT_EQ(queued[0].channel, e.channel);
    }
}

TEST(HostLive, ChannelsForChordsSeedsAndFollowing) {
    {
        SCOPED_TRACE("a chord larger than the free channels");
        LiveRig rig;
        LiveMidiRoute route = enabled_route(3);
        route.last_channel = 2;
        rig.install(route);
        EXPECT_EQ(rig.send(event(0x90, 60, 100)).channel, 0u);
        EXPECT_EQ(rig.send(event(0x90, 61, 100)).channel, 1u);
        EXPECT_EQ(rig.send(event(0x90, 62, 100)).channel, 0u) << "takes the first channel";
        EXPECT_FALSE(rig.send(event(0x80, 60, 0)).routed) << "the key that held it was forgotten";
        const MidiEvent release = rig.send(event(0x90, 62, 0));
        EXPECT_TRUE(release.routed);
        EXPECT_EQ(release.channel, 0u);
        EXPECT_EQ(rig.host->queued_live_commands().back().cell, (PatternCell{254, 0, 255, 0, 0}));
    }
    {
        SCOPED_TRACE("seeded channels count as occupied; note off releases");
        LiveRig rig;
        LiveMidiRoute route = enabled_route(3);
        route.seed[70] = 1;
        route.note_off = true;
        rig.install(route);
        EXPECT_EQ(rig.send(event(0x90, 60, 100)).channel, 1u);
        rig.send(event(0x80, 60, 0));
        EXPECT_EQ(rig.host->queued_live_commands().back().cell, (PatternCell{255, 0, 255, 0, 0}));
    }
    {
        SCOPED_TRACE("following moves the search start, not past channel 63");
        LiveRig rig;
        LiveMidiRoute route = enabled_route(1);
        route.follow = true;
        route.first_channel = 61;
        rig.install(route);
        EXPECT_EQ(rig.send(event(0x90, 60, 100)).channel, 61u);
        rig.install(route);  // the shell reinstalls the same route: the advanced start survives
        EXPECT_EQ(rig.send(event(0x90, 61, 100)).channel, 62u);
        EXPECT_EQ(rig.send(event(0x90, 62, 100)).channel, 63u);
        EXPECT_EQ(rig.send(event(0x90, 63, 100)).channel, 63u) << "no channel after 63";
    }
}

TEST(HostLive, ProgramChanges) {
    struct Case {
        uint32_t mode, flags;
        uint8_t program;
        uint32_t instrument;  // in the next note's cell
    };
    for (const Case& c : {Case{1, 0x40, 0, 0}, Case{3, 0x40, 0, 1}, Case{3, 0x50, 5, 6}, Case{3, 0x50, 99, 1},
                          Case{3, 0x40, 100, 1}}) {
        LiveRig rig;
        LiveMidiRoute route = enabled_route(c.mode);
        route.midi_flags = c.flags;
        rig.install(route);
        EXPECT_FALSE(rig.send(event(0xC0, c.program, 0)).routed);
        rig.install(route);  // a program change outlives the shell's reinstallation
        rig.send(event(0x90, 60, 100));
        EXPECT_EQ(rig.host->queued_live_commands().back().cell[1], c.instrument)
            << "mode " << c.mode << " program " << int(c.program);
    }
}

TEST(HostLive, SchedulingRingAndStop) {
    LiveRig rig;
    rig.install(enabled_route(3));
    // The first event sounds at the render position (three 512-frame blocks
    // rendered); later ones keep their distance at 44.1 frames a millisecond.
    const MidiEvent first = rig.send(event(0x90, 60, 100, 1000));
    rig.send(event(0x90, 61, 100, 1000));
    rig.send(event(0x90, 62, 100, 1010));
    rig.send(event(0x90, 63, 100, 990));  // the clock went back: a new base
    auto q = rig.host->queued_live_commands();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].frame, 1536u);
    EXPECT_EQ(q[1].frame, 1536u);
    EXPECT_EQ(q[1].channel, 1u) << "same stamp, submission order";
    EXPECT_EQ(q[2].frame, 1536u + 441u);
    EXPECT_EQ(q[3].frame, 1536u);
    EXPECT_EQ(first.mode, 0u) << "stamped with the idle play mode";
    EXPECT_EQ(first.speed, 6u);

    // A full ring is emptied and the new event goes into it alone.
    for (uint32_t k = 4; k < 512; ++k) rig.send(event(k % 2 ? 0x80 : 0x90, 70, 100, 2000 + k));
    ASSERT_EQ(rig.host->queued_live_commands().size(), 512u);
    rig.send(event(0x90, 80, 100, 5000));
    q = rig.host->queued_live_commands();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].frame, 1536u);
    EXPECT_EQ(q[0].cell[0], 80);

    rig.host->stop();
    EXPECT_FALSE(rig.send(event(0x80, 80, 0)).routed) << "released after the stop";
    EXPECT_FALSE(rig.send(event(0x90, 81, 100)).routed);
}

// Loudest sample of the last `frames` stereo frames heard.
int tail_peak(const std::vector<int16_t>& pcm, std::size_t frames) {
    int peak = 0;
    for (std::size_t i = pcm.size() > 2 * frames ? pcm.size() - 2 * frames : 0; i < pcm.size(); ++i)
        peak = std::max(peak, std::abs(int{pcm[i]}));
    return peak;
}

struct PlayedLiveRig : LiveRig {
    PlayedLiveRig() { install(enabled_route(3)); }
    // Every outstanding block played; the host renders the next ones and drains the ring.
    void round() {
        output->finish_all();
        host->poll_completed(editor);
    }
};

// Live notes still held when the ring is dropped (a reset, or a ring that ran full) are cut
// on their channels: the looped square stops instead of ringing on.
TEST(HostLive, DroppedLiveNotesAreCutOnTheirChannels) {
    for (const bool overfill : {false, true}) {
        SCOPED_TRACE(overfill ? "ring ran full" : "reset");
        PlayedLiveRig rig;
        EXPECT_EQ(rig.send(event(0x90, 60, 100, 1000)).channel, 0u);
        EXPECT_EQ(rig.send(event(0x90, 61, 100, 1000)).channel, 1u);
        for (int k = 0; k < 3; ++k) rig.round();
        ASSERT_GT(tail_peak(rig.heard(), 512), 10000) << "both notes sound";
        if (overfill) {
            // Key 70 at velocity 1 (volume 0) fills the ring; the next note finds it full. It
            // takes channel 0 again, so channel 1 sounds on unless its note is cut.
            for (uint32_t k = 0; k < 512; ++k) rig.send(event(k % 2 ? 0x80 : 0x90, 70, 1, 1001 + k));
            ASSERT_EQ(rig.host->queued_live_commands().size(), 512u);
            EXPECT_EQ(rig.send(event(0x90, 80, 1, 2000)).channel, 0u);
        } else {
            rig.host->reset_live_midi();
            EXPECT_TRUE(rig.host->queued_live_commands().empty());
        }
        for (int k = 0; k < 3; ++k) rig.round();
        EXPECT_EQ(tail_peak(rig.heard(), 3 * 512), 0);
    }
}

// A note whose time stamp lies behind what the player has already mixed starts at the render
// position: the frames before it are gone.
TEST(HostLive, LateStampsAreHeldBackToTheRenderPosition) {
    PlayedLiveRig rig;
    rig.send(event(0x90, 60, 1, 1000));  // the base: 1000 ms is frame 1536
    for (int k = 0; k < 2; ++k) rig.round();  // three more blocks each: mixed up to 1536 + 2 x 1536
    rig.send(event(0x90, 61, 1, 1001));       // 1536 + 44 by its stamp
    const auto q = rig.host->queued_live_commands();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().frame, 4608u);
    rig.send(event(0x90, 62, 1, 1100));  // 1536 + 4410 by its stamp: ahead of the mix, kept
    EXPECT_EQ(rig.host->queued_live_commands().back().frame, 1536u + 4410u);
}

// Routed events carry the audible position of the last block played: order, pattern, row,
// tick and speed of the song, not the idle values the host starts with.
TEST(HostLive, RoutedEventsAreStampedWithTheAudiblePosition) {
    LiveRig rig;
    // Order 0 plays pattern 1 at speed 3: a tick is 882 frames, a row 2646.
    rig.editor.edited = square_song({make_pattern(16), make_pattern(16)}, {1, 0, order_end}, 3);
    rig.start();
    rig.install(enabled_route(3));
    for (int k = 0; k < 4; ++k) {
        rig.output->finish_all();
        rig.host->poll_completed(rig.editor);
    }
    const MidiEvent e = rig.send(event(0x90, 60, 100));
    ASSERT_TRUE(e.routed);
    EXPECT_EQ(e.mode, 2u) << "song play";
    EXPECT_EQ(e.order, 0u);
    EXPECT_EQ(e.pattern, 1u);
    EXPECT_EQ(e.speed, 3u);
    // The last block completed is block 11 (three at the start, three more for each round):
    // it starts at frame 11 x 512 = 5632, in row 2 (5632 / 2646) on its first tick (5632 -
    // 5292 = 340 < 882), which the tick counter shows as 3, counting down from the speed.
    EXPECT_EQ(e.row, 2u);
    EXPECT_EQ(e.tick, 3u);
}

#ifndef _WIN32
// One take: an instrument-mode route installed (an idle engine when `song` is
// null, else the song started first), `lead` rounds of all blocks played, then
// the live notes (key, velocity, time in ms) sent and three more rounds
// played. Returns what is heard; `frames` gets the frames the notes were
// scheduled for.
std::vector<int16_t> live_take(std::shared_ptr<VlSong> song, int lead,
                               const std::vector<std::tuple<uint8_t, uint8_t, uint32_t>>& notes,
                               std::vector<uint64_t>& frames) {
    LiveRig rig;
    if (song) {
        rig.editor.edited = song;
        rig.start();
    }
    rig.install(enabled_route(3));
    auto round = [&] {
        rig.output->finish_all();
        rig.host->poll_completed(rig.editor);
    };
    for (int k = 0; k < lead; ++k) round();
    for (const auto& [key, velocity, time] : notes) rig.send(event(0x90, key, velocity, time));
    frames.clear();
    for (const auto& command : rig.host->queued_live_commands()) frames.push_back(command.frame);
    for (int k = 0; k < 3; ++k) round();
    return rig.heard();
}

TEST(HostLive, LiveNotesStartOnTheFrameTheirTimeStampsGiveOnCapturedPcm) {
    // A song on channel 5 keeps the mixer busy while the live notes go to
    // channels 0 and 1; a tick of 882 frames never ends on a block boundary,
    // so a note given where the player had mixed ahead would sound late.
    std::vector<PlacedCell> cells;
    for (uint32_t r = 0; r < 16; r += 2) cells.push_back({r, 5, PatternCell{static_cast<uint8_t>(40 + r), 1, 48, 0, 0}});
    const auto song = square_song({make_pattern(16, cells)}, {0, order_end});
    struct Case {
        const char* name;
        std::shared_ptr<VlSong> song;
        int lead;
        uint64_t render_position;  // three 512-frame blocks rendered per round, three at the start
    };
    const auto dir = temp_dir("host_live_onset");
    // Installed right after the start, the route finds the song's first three
    // blocks mixed with pieces from each tick's start: ticks of 110,250 / 125
    // = 882 frames put the piece [882 + 5 x 128, 882 + 6 x 128) = [1522, 1650)
    // across the end of block 2, so no note can start before frame 1650.
    for (const Case& c : {Case{"idle engine", nullptr, 0, 1536}, Case{"song mixed ahead", song, 0, 1650},
                          Case{"playing song", song, 1, 3072}, Case{"playing song, later", song, 4, 7680}}) {
        SCOPED_TRACE(c.name);
        // The first key sounds at the render position, the second 10 ms
        // (441 frames) after it. Velocity 1 gives volume 0 (1 x 100 x 331 /
        // 65,536): the three takes schedule the same commands and differ only
        // in which of them are heard.
        const uint64_t first = c.render_position, second = c.render_position + 441;
        std::vector<uint64_t> frames;
        const auto none = live_take(c.song, c.lead, {{60, 1, 1000}, {72, 1, 1010}}, frames);
        const auto one = live_take(c.song, c.lead, {{60, 100, 1000}, {72, 1, 1010}}, frames);
        const auto two = live_take(c.song, c.lead, {{60, 100, 1000}, {72, 100, 1010}}, frames);
        EXPECT_EQ(frames, (std::vector<uint64_t>{first, second}));
        write_pcm(dir / "none.raw", none);
        write_pcm(dir / "one.raw", one);
        write_pcm(dir / "two.raw", two);
        EXPECT_EQ(run_check({"onset", (dir / "none.raw").string(), (dir / "one.raw").string(), std::to_string(first)}),
                  "ok");
        EXPECT_EQ(run_check({"onset", (dir / "one.raw").string(), (dir / "two.raw").string(), std::to_string(second)}),
                  "ok");
    }
}
#endif

}  // namespace
}  // namespace vl::test
