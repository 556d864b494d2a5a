// The engine state: construction, the song segment it fills and the hooks it
// binds into the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/music_layout.hpp"
#include "player/song_player.hpp"
#include "player_support.hpp"

namespace vl::test {
namespace {

using audio::music_segment;
// Segment of the song block. The construction test also expects es to hold this value.
constexpr uint16_t kSong = 0x4000;

// Gives the text of the CoreError that fn throws, or an empty string when it returns normally, so
// a call that wrongly succeeds cannot match an expected message. Other exception types pass
// through to the test framework.
std::string failure_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const CoreError& e) {
        return e.what();
    }
    return "";
}

TEST(PlayerState, ConstructionFailuresLeaveThePlayerAsItWas) {
    auto song = built_song({make_pattern(16), make_pattern(1)}, {0});
    // With zero rows even start row 0 is past the end, which the last case relies on.
    song->patterns.push_back(VlPattern{});  // pattern 2: no rows
    struct Case {
        std::shared_ptr<const VlSong> song;
        SongPlayer::Mode mode;
        SongPosition at;
        const char* message;
    };
    // Positions are order, pattern, row. The song has patterns 0 to 2, so 3 is the first missing
    // one, and row 16 is one past the end of the 16-row pattern 0.
    const Case cases[] = {
        {nullptr, SongPlayer::Mode::song, {}, "No song loaded"},
        {song, SongPlayer::Mode::pattern, {0, 3, 0}, "Missing playback pattern"},
        {song, SongPlayer::Mode::pattern, {0, 0, 16}, "Invalid playback start row"},
        {song, SongPlayer::Mode::pattern, {0, 2, 0}, "Invalid playback start row"},
    };
    SongPlayer player;
    player.start(song, {}, SongPlayer::Mode::song, {}, true);
    // A raw pointer, kept just to compare addresses: the same engine must still be in place after
    // each refused start.
    const auto* before = player.engine.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(failure_of([&] { player.start(c.song, {}, c.mode, c.at, false); }), c.message);
        EXPECT_EQ(player.engine.get(), before);
    }
    // Song mode takes any position without validation; pattern mode accepts the last row.
    EXPECT_NO_THROW(player.start(song, {}, SongPlayer::Mode::song, {77, 500, 9}, false));
    EXPECT_NO_THROW(player.start(song, {}, SongPlayer::Mode::pattern, {0, 0, 15}, false));
}

TEST(PlayerState, MachineAndSongSegmentAfterConstruction) {
    auto song = built_song({make_pattern(8)}, {0, 0, 254});
    InstrumentRecord a{}, b{};
    a[0] = 'A';
    b[0] = 'B';
    b[553] = 7;
    song->instruments = {a, b};
    // Bit 7 is the mute bit: 0xE4 without it is 100, which is kept as it is, while 0xC8 leaves 72,
    // which is replaced by 32.
    song->header[64 + 3] = 0xE4;  // surround, muted
    song->header[64 + 4] = 0xC8;  // 72, muted: not a pan
    song->header[128 + 5] = 17;
    song->midi[0] = 'X';
    SongPlayer player;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    Core& c = player.engine->core;
    EXPECT_EQ(c.cs, 0x2000);
    EXPECT_EQ(c.ds, 0x2000);
    EXPECT_EQ(c.es, 0x4000);
    EXPECT_EQ(c.ss, 0x7000);
    EXPECT_EQ(c.sp, 0xFF00);
    EXPECT_EQ(c.flags, 0x0202);
    // Orders, 255 past the end.
    EXPECT_EQ(c.read(8, kSong, 256), 0u);
    // Orders start at offset 256, one byte each. The song's own 254 is kept at index 2; index 3 to
    // the last, 255, is filler.
    EXPECT_EQ(c.read(8, kSong, 258), 254u);
    EXPECT_EQ(c.read(8, kSong, 259), 255u);
    EXPECT_EQ(c.read(8, kSong, 511), 255u);
    // Offset tables and the MIDI slot.
    EXPECT_EQ(c.read(16, kSong, 64712 + 2 * 99), 55358u);
    EXPECT_EQ(c.read(16, kSong, 64912 + 2 * 99), 63832u);
    EXPECT_EQ(c.read(16, kSong, 65112), 63912u);
    EXPECT_EQ(c.read(8, kSong, 63912 + 17), 64u);
    EXPECT_EQ(c.read(8, kSong, 63912 + 18), 1u);
    EXPECT_EQ(c.read(8, kSong, 63912 + 24), 127u);
    EXPECT_EQ(c.read(32, kSong, 63912 + 48), 1u);
    // Song instruments in their slots, the default record in the others.
    const InstrumentRecord blank = default_instrument_record();
    EXPECT_EQ(c.read(8, kSong, 512), uint32_t{'A'});
    // The last byte of the second record, which shows that records are copied whole and at the
    // right stride.
    EXPECT_EQ(c.read(8, kSong, 512 + 554 + 553), 7u);
    // Slot 2 is the first one the song's two instruments leave free.
    for (uint32_t k : {0u, 23u, 25u, 314u, 553u})
        EXPECT_EQ(c.read(8, kSong, 512 + 554 * 2 + k), blank[k]) << k;
    EXPECT_EQ(c.read(8, kSong, 512 + 554 * 99 + 24), 128u);
    // The sample header and its data.
    EXPECT_EQ(c.read(8, kSong, 55912 + 18), 0x11u);
    EXPECT_TRUE(std::ranges::equal(player.engine->mixer.samples[0].pcm, song->samples[0].pcm));
    EXPECT_EQ(c.read(8, 0x6000, 0), uint32_t{'X'});
    // Music variables.
    EXPECT_EQ(c.read(16, music_segment, 256), 2u);
    // In song mode this word is the start order minus one, so order 0 wraps to 0xFFFF.
    EXPECT_EQ(c.read(16, music_segment, 264), 0xFFFFu);
    EXPECT_EQ(c.read(16, music_segment, 266), 0xFFFEu);
    EXPECT_EQ(c.read(16, music_segment, 280), 1u);
    EXPECT_EQ(c.read(16, music_segment, 302), 256u);
    EXPECT_EQ(c.read(32, music_segment, 320), 0x2000A210u);
    // A far address with the segment in the high word: 0x2000:0xA200 is the tempo hook that
    // TempoHookRangeAndTickLength calls.
    EXPECT_EQ(c.read(32, music_segment, 328), 0x2000A200u);
    EXPECT_EQ(c.read(8, music_segment, 324), 125u);
    // Host channels: number, pan (mute bit dropped, out-of-range pans centred), volume.
    EXPECT_EQ(c.read(8, music_segment, 0x1000 + 80 * 9 + 32), 9u);
    EXPECT_EQ(c.read(8, music_segment, 0x1000 + 80 * 3 + 46), 100u);
    EXPECT_EQ(c.read(8, music_segment, 0x1000 + 80 * 4 + 46), 32u);
    EXPECT_EQ(c.read(8, music_segment, 0x1000 + 80 * 5 + 47), 17u);
    EXPECT_EQ(player.engine->mixer.mix_volume, 48u);
    EXPECT_TRUE(player.engine->mixer.volume_ramp);
}

TEST(PlayerState, StartPositionsPerMode) {
    auto song = built_song({make_pattern(8), make_pattern(32)}, {0, 1});
    SongPlayer player;
    // Looks the engine up on each call, since every start below replaces it.
    const auto w = [&](uint16_t o) { return player.engine->core.read(16, music_segment, o); };
    player.start(song, {}, SongPlayer::Mode::pattern, {0, 1, 5}, true);
    EXPECT_EQ(w(256), 1u);
    EXPECT_EQ(w(260), 1u);
    EXPECT_EQ(w(262), 5u);
    // Pattern mode stores the row before the start row: 5 gives 4, and row 0 below wraps to
    // 0xFFFF.
    EXPECT_EQ(w(266), 4u);
    // The row count of pattern 1, not of pattern 0.
    EXPECT_EQ(w(272), 32u);
    EXPECT_EQ(w(280), 0u);
    player.start(song, {}, SongPlayer::Mode::pattern, {0, 1, 0}, true);
    EXPECT_EQ(w(266), 0xFFFFu);
    player.start(song, {}, SongPlayer::Mode::song, {1, 0, 3}, true);
    // Song mode stores the order before the start order, here 1 - 1 = 0, and keeps the start row
    // unchanged at 268.
    EXPECT_EQ(w(264), 0u);
    EXPECT_EQ(w(268), 3u);
    EXPECT_EQ(w(280), 0u);
    player.start(song, {}, SongPlayer::Mode::idle, {}, false);
    EXPECT_EQ(w(256), 0u);
    EXPECT_EQ(w(280), 0u);
}

TEST(PlayerState, TempoHookRangeAndTickLength) {
    auto song = built_song({make_pattern(8)}, {0});
    SongPlayer player;
    player.start(song, {}, SongPlayer::Mode::song, {}, true);
    Core& c = player.engine->core;
    struct Case {
        uint16_t tempo;
        bool ok;
    };
    // Both edges of the accepted range, 32 to 255. One engine serves all cases, so a refused tempo
    // must not keep the next valid one from working.
    for (const Case t : {Case{31, false}, Case{32, true}, Case{255, true}, Case{256, false}}) {
        SCOPED_TRACE(t.tempo);
        c.bx = t.tempo;
        c.reset_budget(1000);
        if (t.ok) {
            c.call_far(FarAddress(0x2000, 0xA200));
            EXPECT_EQ(player.engine->tempo, t.tempo);
            EXPECT_EQ(c.bx, t.tempo);
        } else {
            EXPECT_EQ(failure_of([&] { c.call_far(FarAddress(0x2000, 0xA200)); }), "Invalid song tempo");
        }
    }
}

TEST(PlayerState, PatternHooksCopyOnceAndReportMissingPatterns) {
    auto song = built_song({make_pattern(4, {note_at(0, 0)})}, {0});
    // Captured by reference, so changing it later switches the editor's pattern without a restart.
    uint32_t shown = 0;
    SongPlayer player;
    player.start(song, [&] { return shown; }, SongPlayer::Mode::song, {}, true);
    Core& c = player.engine->core;
    // The playback hook takes the pattern number in ax and returns the address of the packed data
    // in ds:si.
    c.ax = 0;
    c.reset_budget(1000);
    c.call_far(FarAddress(0x2000, 0x8300));
    EXPECT_EQ(c.ds, 0x8000);
    EXPECT_EQ(c.si, 0);
    for (std::size_t k = 0; k < song->patterns[0].packed.size(); ++k)
        ASSERT_EQ(c.read(8, 0x8000, k), song->patterns[0].packed[k]) << k;
    EXPECT_EQ(player.engine->playback_index, 0u);
    // The song has pattern 0 alone, so 1 is the first missing number.
    c.ax = 1;
    EXPECT_EQ(failure_of([&] { c.call_far(FarAddress(0x2000, 0x8300)); }), "Playback references missing pattern");
    // The playback hook left ds at 0x8000; this puts back the value it has after construction.
    c.ds = 0x2000;
    c.call_far(FarAddress(0x2000, 0x8500));
    // The editor hook answers with the pattern number in ax, its row count in bx and its data
    // segment in ds.
    EXPECT_EQ(c.ax, 0);
    EXPECT_EQ(c.bx, 4);
    EXPECT_EQ(c.ds, 0x9000);
    shown = 1;
    EXPECT_EQ(failure_of([&] { c.call_far(FarAddress(0x2000, 0x8500)); }), "Editor pattern missing");
    // Without an editor the engine is told there is none.
    player.start(song, {}, SongPlayer::Mode::song, {}, true);
    // The restart replaced the engine, so c must not be used from here on.
    Core& d = player.engine->core;
    d.reset_budget(1000);
    d.call_far(FarAddress(0x2000, 0x8500));
    EXPECT_EQ(d.ax, 0xFFFF);
}

// A failure inside render zeroes the whole output and drops the engine.
TEST(PlayerState, HookFailureInsideRenderStopsThePlayer) {
    struct Case {
        const char* name;
        std::function<void(VlSong&)> spoil;
        std::function<uint32_t()> editor;
        const char* message;
    };
    // The faults are ones that start accepts and that surface during rendering. Order 1 names the
    // missing pattern 7, the editor asks for pattern 5 of a one-pattern song, or the cell array is
    // one short. A null message accepts any error text.
    const Case cases[] = {
        {"missing pattern", [](VlSong& s) { s.orders = {0, 7}; }, {}, "Playback references missing pattern"},
        {"editor pattern", [](VlSong&) {}, [] { return 5u; }, nullptr},
        {"editor array", [](VlSong& s) { s.patterns[0].cells.pop_back(); }, [] { return 0u; }, "Invalid editor array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = built_song({make_pattern(8, {note_at(0, 0)})}, {0});
        c.spoil(*song);
        SongPlayer player;
        player.start(song, c.editor, SongPlayer::Mode::song, {}, false);
        // Filled with a nonzero value, so the zeros checked at the end must have been written by
        // the failing render.
        std::vector<int16_t> out(2 * 44100, 1234);
        bool failed = false;
        try {
            // At most 20 calls of 44100 frames, so a fault that never shows ends the loop and
            // fails the test instead of hanging it.
            for (int k = 0; k < 20 && player.engine; ++k) player.render(out.data(), 44100);
        } catch (const std::exception& e) {
            failed = true;
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(player.engine, nullptr);
        EXPECT_FALSE(player.playing());
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    }
}

}  // namespace
}  // namespace vl::test
