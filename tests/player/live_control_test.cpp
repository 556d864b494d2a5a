// Live control of a running engine: argument checks before any change of
// state, and the effect of each operation on the next rendered block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "engine/audio.hpp"
#include "engine/music_layout.hpp"
#include "player/song_player.hpp"
#include "song/vl_song.hpp"

namespace vl {
namespace {

using namespace vl::audio;

VlSample square(uint32_t length = 64) {
    VlSample s;
    s.header = default_sample_header();
    s.header[18] = 0x11;  // present, looped
    s.sixteen_bit = true;
    for (int k = 0; k < 4; ++k) {
        s.header[48 + k] = static_cast<uint8_t>(length >> (8 * k));
        s.header[56 + k] = static_cast<uint8_t>(length >> (8 * k));
    }
    for (uint32_t i = 0; i < length; ++i) s.pcm.push_back(i < length / 2 ? 20000 : -20000);
    return s;
}

struct PlacedCell {
    uint32_t row, channel;
    PatternCell cell;
};

// Pattern of `rows` rows holding `cells` (in row order), each packed with its
// own mask byte.
VlPattern pattern_of(uint32_t rows, const std::vector<PlacedCell>& cells) {
    VlPattern p;
    p.rows = rows;
    p.cells.assign(std::size_t{rows} * 64, empty_cell);
    std::vector<uint8_t> packed(8, 0);
    for (uint32_t r = 0; r < rows; ++r) {
        for (const PlacedCell& c : cells) {
            if (c.row != r) continue;
            p.cells[std::size_t{r} * 64 + c.channel] = c.cell;
            const PatternCell& x = c.cell;
            const uint8_t mask = static_cast<uint8_t>((x[0] != 253 ? 1 : 0) | (x[1] != 0 ? 2 : 0) |
                                                      (x[2] != 255 ? 4 : 0) | (x[3] || x[4] ? 8 : 0));
            packed.push_back(static_cast<uint8_t>(0x80 | (c.channel + 1)));
            packed.push_back(mask);
            if (mask & 1) packed.push_back(x[0]);
            if (mask & 2) packed.push_back(x[1]);
            if (mask & 4) packed.push_back(x[2]);
            if (mask & 8) packed.insert(packed.end(), {x[3], x[4]});
        }
        packed.push_back(0);
    }
    const std::size_t length = packed.size() - 8;
    packed[0] = static_cast<uint8_t>(length);
    packed[1] = static_cast<uint8_t>(length >> 8);
    packed[2] = static_cast<uint8_t>(rows);
    p.packed = packed;
    return p;
}

// Pattern p: `rows` rows, a note of sample 1 on channel 0 at row 0 (when
// `note` is set), nothing else.
VlPattern pattern(uint32_t rows, bool note) {
    std::vector<PlacedCell> cells;
    if (note) cells.push_back({0, 0, PatternCell{60, 1, 64, 0, 0}});
    return pattern_of(rows, cells);
}

// Sample mode, speed 6, tempo 125 (5,292 frames a row); three patterns of 8
// rows in orders 0, 1, 2, each starting with a note on channel 0.
std::shared_ptr<VlSong> live_song() {
    auto song = std::make_shared<VlSong>();
    auto& h = song->header;
    std::memcpy(h.data(), "VORM", 4);
    h[44] = 1;
    h[48] = 128;
    h[49] = 48;
    h[50] = 6;
    h[51] = 125;
    h[52] = 128;
    for (int c = 0; c < 64; ++c) {
        h[64 + c] = 32;
        h[128 + c] = 64;
    }
    song->samples = {square(), square(32)};
    song->patterns = {pattern(8, true), pattern(8, true), pattern(8, true)};
    song->orders = {0, 1, 2};
    song->midi = default_midi_configuration();
    return song;
}

constexpr uint32_t kRow = 6 * 882;

struct Rig {
    std::shared_ptr<VlSong> song = live_song();
    SongPlayer player;
    std::vector<int16_t> block;

    void start(SongPlayer::Mode mode = SongPlayer::Mode::song) {
        player.start(song, nullptr, mode, SongPosition{}, true);
    }
    Core& core() { return player.engine->core; }
    uint32_t mw(uint32_t off) { return core().read(16, music_segment, off); }
    uint32_t mb(uint32_t off) { return core().read(8, music_segment, off); }
    uint32_t sb(uint32_t off) { return core().read(8, 0x4000, off); }
    // Renders `frames` and returns the peak absolute sample value.
    int render(uint32_t frames) {
        block.assign(2 * std::size_t{frames}, 0);
        player.render(block.data(), frames);
        int peak = 0;
        for (int16_t v : block) peak = std::max(peak, std::abs(int{v}));
        return peak;
    }
    // Memory the operations may change: music and song segments, MIDI segment.
    std::vector<uint8_t> snapshot() {
        std::vector<uint8_t> out;
        for (uint16_t seg : {uint16_t{0x2000}, uint16_t{0x4000}, uint16_t{0x6000}})
            for (uint32_t k = 0; k < 0x10000; k += 4) {
                const uint32_t v = core().read(32, seg, k);
                out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
            }
        return out;
    }
    uint32_t voice_on_channel(uint32_t channel) {
        for (unsigned v = 0; v < vr::count; ++v) {
            const uint16_t r = vr::record(v);
            if ((mw(r) & vr::playing) && (mb(r + vr::channel_number) & 0x3F) == channel) return r;
        }
        return 0;
    }
};

void expect_error(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const CoreError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(LiveControl, ArgumentChecksComeBeforeAnyChange) {
    Rig rig;
    const VlSample browser = square();
    struct Case {
        std::function<void(SongPlayer&)> call;
        const char* message;
        bool needs_engine;  // fails only because no engine runs
    };
    const Case cases[] = {
        {[](SongPlayer& p) { p.set_initial_channel(5, true, 65); }, "Invalid initial channel value", false},
        {[](SongPlayer& p) { p.set_initial_channel(64, false, 0); }, "Invalid initial channel value", false},
        {[](SongPlayer& p) { p.set_initial_channel(0, false, 256); }, "Invalid initial channel value", false},
        {[](SongPlayer& p) { p.set_speed(0); }, "Invalid playback speed", false},
        {[](SongPlayer& p) { p.set_speed(256); }, "Invalid playback speed", false},
        {[](SongPlayer& p) { p.set_global_volume(129); }, "Invalid playback global volume", false},
        {[](SongPlayer& p) { p.preview(64, PatternCell{60, 1, 64, 0, 0}, false, false); },
         "Preview requires an active song engine", false},
        {[](SongPlayer& p) { p.preview(0, PatternCell{60, 1, 64, 0, 0}, false, false); },
         "Preview requires an active song engine", true},
        {[](SongPlayer& p) { p.preview_sample(64, 0, 60); }, "Invalid sample preview", false},
        {[](SongPlayer& p) { p.preview_sample(0, 0, 120); }, "Invalid sample preview", false},
        {[](SongPlayer& p) { p.preview_sample(0, 0, 60); }, "Invalid sample preview", true},
        {[&](SongPlayer& p) { p.preview_browser_sample(browser, 120); }, "Invalid browser sample preview", false},
        {[&](SongPlayer& p) { p.preview_browser_sample(browser, 60); }, "Invalid browser sample preview", true},
    };
    for (const Case& c : cases) expect_error([&] { c.call(rig.player); }, c.message);

    rig.start();
    rig.render(300);
    const auto before = rig.snapshot();
    for (const Case& c : cases)
        if (!c.needs_engine) expect_error([&] { c.call(rig.player); }, c.message);
    EXPECT_EQ(rig.snapshot(), before);

    // Refusals that return false change nothing either.
    EXPECT_FALSE(rig.player.set_next_order(256));
    EXPECT_FALSE(rig.player.toggle_sample_solo(99));
    rig.core().write(16, music_segment, mv::order_position, 0);
    const auto at_zero = rig.snapshot();
    EXPECT_FALSE(rig.player.step_order(true));
    EXPECT_EQ(rig.snapshot(), at_zero);

    // Accepted edges.
    rig.player.set_initial_channel(5, false, 255);
    rig.player.set_global_volume(128);
    rig.player.set_speed(255);
    rig.player.set_speed(1);
    SongPlayer idle;
    idle.set_initial_channel(5, false, 255);
    idle.set_speed(3);
    EXPECT_FALSE(idle.set_next_order(1));
    EXPECT_FALSE(idle.step_order(false));
    EXPECT_FALSE(idle.toggle_sample_solo(0));
    EXPECT_TRUE(idle.toggle_order_update());
}

TEST(LiveControl, OrderCallsNeedSongMode) {
    Rig rig;
    rig.start(SongPlayer::Mode::pattern);
    rig.render(100);
    EXPECT_FALSE(rig.player.set_next_order(1));
    EXPECT_FALSE(rig.player.step_order(false));
    EXPECT_FALSE(rig.player.step_order(true));
}

TEST(LiveControl, NextOrderAndStepsMoveThePlayback) {
    Rig rig;
    rig.start();
    rig.render(100);
    EXPECT_EQ(rig.player.position().order, 0u);
    ASSERT_TRUE(rig.player.set_next_order(2));
    EXPECT_EQ(rig.mw(mv::order_position), 1u);
    // Pattern 0 ends after 8 rows; the next one is order 2.
    rig.render(8 * kRow);
    EXPECT_EQ(rig.player.position().order, 2u);

    // A step forward ends the pattern at the next tick: order 0 after a wrap.
    ASSERT_TRUE(rig.player.step_order(false));
    EXPECT_EQ(rig.mw(mv::play_mode), 2u);
    rig.render(882);
    EXPECT_EQ(rig.player.position().order, 0u);
    EXPECT_EQ(rig.player.position().row, 0u);
    ASSERT_TRUE(rig.player.step_order(false));
    rig.render(882);
    EXPECT_EQ(rig.player.position().order, 1u);
    // A step back returns to the order before.
    ASSERT_TRUE(rig.player.step_order(true));
    rig.render(882);
    EXPECT_EQ(rig.player.position().order, 0u);
}

// A step leaves no pattern loop behind on any channel. Order 0 loops rows
// 3..5 twice (SB0 at row 3, SB2 at row 5); the step comes during the first
// repeat, with the loop's row and count still held by the channel. Order 1
// has only SB1 at row 6: with the loop forgotten its loop starts at row 0,
// so row 6 is followed by rows 0..6 once more (with the stale loop row 3 of
// order 0 it would go on at row 3).
TEST(LiveControl, StepOrderForgetsPatternLoops) {
    constexpr uint8_t S = 19;
    for (uint32_t channel : {0u, 1u, 63u}) {
        SCOPED_TRACE(channel);
        Rig rig;
        rig.song->patterns = {
            pattern_of(8, {{0, 0, {60, 1, 64, 0, 0}}, {3, channel, {253, 0, 255, S, 0xB0}},
                           {5, channel, {253, 0, 255, S, 0xB2}}}),
            pattern_of(8, {{6, channel, {253, 0, 255, S, 0xB1}}}),
            pattern_of(8, {}),
        };
        rig.start();
        // Rows 0..5, then row 3 again: the seventh row played.
        rig.render(6 * kRow + 100);
        ASSERT_EQ(rig.player.position().order, 0u);
        ASSERT_EQ(rig.player.position().row, 3u);
        ASSERT_TRUE(rig.player.step_order(false));
        for (unsigned c = 0; c < hc::count; ++c) {
            EXPECT_EQ(rig.mw(hc::record(c)), 0u) << "channel " << c;
            EXPECT_EQ(rig.mw(hc::record(c) + 38), 0u) << "channel " << c;
        }
        std::vector<uint32_t> rows;
        SongPosition last{~0u, ~0u, ~0u};
        for (int tick = 0; tick < 100 && rows.size() < 10; ++tick) {
            rig.render(882);
            const SongPosition now = rig.player.position();
            if (now == last) continue;
            last = now;
            if (now.order == 1) rows.push_back(now.row);
        }
        EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 0, 1, 2}));
    }
}

TEST(LiveControl, OrderUpdateLockRepeatsThePattern) {
    Rig rig;
    rig.start();
    rig.render(100);
    EXPECT_TRUE(rig.player.toggle_order_update());
    EXPECT_EQ(rig.mb(mv::order_lock), 1u);
    rig.render(10 * kRow);
    EXPECT_EQ(rig.player.position().order, 0u);
    EXPECT_FALSE(rig.player.toggle_order_update());
    EXPECT_EQ(rig.mb(mv::order_lock), 0u);
    rig.render(8 * kRow);
    EXPECT_EQ(rig.player.position().order, 1u);
}

TEST(LiveControl, SpeedChangesTheRowLength) {
    Rig rig;
    rig.start();
    rig.render(100);
    rig.player.set_speed(3);
    EXPECT_EQ(rig.mw(mv::speed), 3u);
    EXPECT_EQ(rig.sb(50), 3u);
    // Row 0 keeps the 6 ticks it started with; rows 1 and 2 take 3 ticks
    // each, so tick 9 starts row 2 (at speed 6 it would still be row 1).
    rig.render(9 * 882);
    EXPECT_EQ(rig.player.position().row, 2u);
}

// Called at a tick boundary (no frames of the tick left), as the playback
// host does between device blocks of whole ticks.
TEST(LiveControl, GlobalVolumeAndSoloSilenceTheNextBlocks) {
    Rig rig;
    rig.start();
    EXPECT_GT(rig.render(3 * 882), 1000);
    ASSERT_EQ(rig.player.engine->frames_left, 0u);
    rig.player.set_global_volume(0);
    EXPECT_EQ(rig.mb(mv::global_volume), 0u);
    rig.render(882);  // the volume ramps down
    EXPECT_EQ(rig.render(882), 0);
    rig.player.set_global_volume(128);
    rig.render(882);
    EXPECT_GT(rig.render(882), 1000);

    // Solo the other sample: channel 0's sample 0 goes silent; twice restores.
    const uint32_t v = rig.voice_on_channel(0);
    ASSERT_NE(v, 0u);
    EXPECT_TRUE(rig.player.toggle_sample_solo(1));
    EXPECT_EQ(rig.mw(mv::solo), 0xFF01u);
    EXPECT_EQ(rig.mw(v) & 0x0012, 0x0012u);
    rig.render(882);
    EXPECT_EQ(rig.render(882), 0);
    EXPECT_FALSE(rig.player.toggle_sample_solo(1));
    EXPECT_EQ(rig.mw(mv::solo), 0xFFFFu);
    EXPECT_EQ(rig.mw(v) & 0x0800, 0u);
    rig.render(882);
    EXPECT_GT(rig.render(882), 1000);
}

// Called mid-tick (frames of the tick remain): the note already sounding takes
// the change for the rest of this tick, not only from the next tick on.
TEST(LiveControl, GlobalVolumeAndSoloReachSoundingNotesMidTick) {
    struct Case {
        const char* name;
        std::function<void(SongPlayer&)> change;
    };
    const Case cases[] = {
        {"global volume 0", [](SongPlayer& p) { p.set_global_volume(0); }},
        {"solo of the other sample", [](SongPlayer& p) { EXPECT_TRUE(p.toggle_sample_solo(1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        EXPECT_GT(rig.render(3 * 882 + 100), 1000);
        const uint32_t left = rig.player.engine->frames_left;
        ASSERT_GT(left, 700u);
        c.change(rig.player);
        EXPECT_EQ(rig.core().ds, music_segment);  // registers restored for the tick
        rig.render(left - 128);  // the volume ramps down
        EXPECT_EQ(rig.render(128), 0) << "end of the tick of the change";
        EXPECT_EQ(rig.player.engine->frames_left, 0u);
        EXPECT_EQ(rig.render(882), 0) << "next tick";
    }
}

// An instrument's note whose volume envelope has ended at 32 (of 64) and is
// fading out by 64 a tick takes a global volume change mid-tick with its
// envelope and fade: note volume 64 x channel volume 64, then x fade >> 7,
// x voice global volume 128 (the instrument's 128 at the sample's 64) >> 7,
// x envelope 32 x 256 >> 14, x the global volume 64 >> 7.
TEST(LiveControl, GlobalVolumeMidTickKeepsAnInstrumentNotesEnvelopeAndFade) {
    Rig rig;
    rig.song->header[44] |= 0x04;  // instrument mode
    InstrumentRecord instrument = default_instrument_record();
    instrument[20] = 64;  // fade-out
    instrument[21] = 0;
    instrument[24] = 128;
    for (int n = 0; n < 120; ++n) instrument[65 + 2 * n] = 1;
    const uint8_t envelope[] = {1, 1, 0, 0, 0, 0, 32, 0, 0};  // on, one node: 32 at tick 0
    std::copy(std::begin(envelope), std::end(envelope), instrument.begin() + 304);
    rig.song->instruments = {instrument};
    rig.start();
    rig.render(3 * 882 + 100);
    ASSERT_GT(rig.player.engine->frames_left, 0u);
    const uint32_t v = rig.voice_on_channel(0);
    ASSERT_NE(v, 0u);
    const uint32_t fade = rig.mw(v + vr::fade);
    ASSERT_LT(fade, 1024u) << "the note is fading";
    ASSERT_EQ(rig.mw(v + 81), 32u << 8) << "the envelope holds 32";
    ASSERT_EQ(rig.mb(v + vr::global_volume), 128u);

    rig.player.set_global_volume(64);
    uint32_t w = (64u * 64u * fade) >> 7;
    w = (w * 128u) >> 7;
    w = (w * (32u << 8)) >> 14;
    w = (w * 64u) >> 7;
    EXPECT_EQ(rig.mw(v + vr::final_volume_word), w);
    EXPECT_EQ(rig.mb(v + vr::final_volume), w >> 8);
}

// Setting or clearing a sample solo asks every voice to recompute its pan
// and volume: the voices of a muted channel too, which stay muted, while the
// voices of other channels lose their mute. Voice 255 sounds nowhere and is
// asked all the same. Channel 0 (muted) plays sample 0 and channel 5 sample 1:
// a solo of sample 0 leaves nothing to hear, of sample 1 channel 5 only.
TEST(LiveControl, SoloAsksEveryVoiceToRecompute) {
    for (const uint32_t solo : {0u, 1u}) {
        SCOPED_TRACE(solo);
        Rig rig;
        rig.start();
        rig.render(3 * 882);
        ASSERT_EQ(rig.player.engine->frames_left, 0u);
        rig.song->header[64] = 0x80 | 32;
        rig.player.set_initial_channel(0, false, 0x80 | 32);  // channel 0 muted
        rig.player.preview_sample(5, 1, 48);
        rig.render(882);
        const uint32_t muted = rig.voice_on_channel(0), other = rig.voice_on_channel(5);
        ASSERT_NE(muted, 0u);
        ASSERT_NE(other, 0u);
        ASSERT_EQ(rig.mb(muted + vr::sample), 0u);
        ASSERT_EQ(rig.mb(other + vr::sample), 1u);
        const uint16_t idle = vr::record(255);
        ASSERT_EQ(rig.mw(idle) & vr::playing, 0u);
        rig.core().write(8, music_segment, idle + vr::channel_number, 0);
        for (const bool set : {true, false}) {
            SCOPED_TRACE(set ? "solo set" : "solo cleared");
            for (const uint32_t r : {muted, other, uint32_t{idle}})
                rig.core().write(16, music_segment, r, rig.mw(r) & ~0x0012u);
            rig.core().write(16, music_segment, other, rig.mw(other) | vr::muted);
            EXPECT_EQ(rig.player.toggle_sample_solo(solo), set);
            EXPECT_EQ(rig.mw(muted) & 0x0812, 0x0812u);
            EXPECT_EQ(rig.mw(other) & 0x0812, 0x0012u);
            EXPECT_EQ(rig.mw(idle), 0x0012u);
            rig.render(882);  // the volume ramps
            const int peak = rig.render(882);
            if (set && solo == 0) EXPECT_EQ(peak, 0);
            else EXPECT_GT(peak, 1000);
        }
    }
}

TEST(LiveControl, InitialChannelValuesAndMuteAlignment) {
    Rig rig;
    rig.start();
    rig.render(1000);
    rig.player.set_initial_channel(3, true, 20);
    EXPECT_EQ(rig.sb(128 + 3), 20u);
    // The song mutes channel 0 behind the engine's back; setting its pan
    // brings the mute bit in first, then writes the value.
    const uint32_t v = rig.voice_on_channel(0);
    ASSERT_NE(v, 0u);
    rig.song->header[64] = 0x80 | 32;
    rig.player.set_initial_channel(0, false, 0x80 | 10);
    EXPECT_EQ(rig.sb(64), 0x80u | 10);
    EXPECT_EQ(rig.mw(v) & 0x0840, 0x0840u);
    rig.render(1000);
    EXPECT_EQ(rig.render(1000), 0);
    // Unmuted again: the voice is audible and the solo cleared.
    rig.song->header[64] = 32;
    rig.core().write(16, music_segment, mv::solo, 0xFF05);
    rig.player.set_initial_channel(0, false, 32);
    EXPECT_EQ(rig.mw(v) & 0x0840, 0x0040u);
    EXPECT_EQ(rig.mw(mv::solo), 0xFFFFu);
    rig.render(1000);
    EXPECT_GT(rig.render(1000), 1000);
}

TEST(LiveControl, PreviewsSoundInTheNextBlockAndRefreshMidTick) {
    Rig rig;
    rig.song->patterns = {pattern(8, false)};
    rig.song->orders = {0};
    rig.start(SongPlayer::Mode::idle);
    // No tick has run: no frames are left, so the voice waits for the tick.
    rig.player.preview(2, PatternCell{60, 1, 64, 0, 0}, false, false);
    uint32_t v = rig.voice_on_channel(2);
    ASSERT_NE(v, 0u);
    EXPECT_EQ(rig.mb(v + vr::final_volume), 0u);
    EXPECT_GT(rig.render(1000), 1000);
    EXPECT_EQ(rig.core().ds, music_segment);  // registers restored for the tick

    // Mid-tick: the new note already has its volume.
    ASSERT_NE(rig.player.engine->frames_left, 0u);
    rig.player.preview_sample(5, 1, 48);
    v = rig.voice_on_channel(5);
    ASSERT_NE(v, 0u);
    EXPECT_GT(rig.mb(v + vr::final_volume), 0u);
    EXPECT_EQ(rig.mb(v + vr::sample), 1u);
    EXPECT_EQ(rig.mw(v + vr::pan), 0x2020u);

    // Note cut previews end them.
    rig.player.preview(2, PatternCell{254, 0, 255, 0, 0}, true, false);
    rig.player.preview(5, PatternCell{254, 0, 255, 0, 0}, true, false);
    rig.render(2000);
    EXPECT_EQ(rig.render(1000), 0);

    // A sample index beyond the song does nothing at all.
    const auto before = rig.snapshot();
    rig.player.preview_sample(0, 7, 60);
    EXPECT_EQ(rig.snapshot(), before);
}

TEST(LiveControl, BrowserPreviewPlaysSlot99) {
    Rig rig;
    rig.start(SongPlayer::Mode::idle);
    VlSample outside = square(100);
    outside.header[19] = 50;
    rig.player.preview_browser_sample(outside, 60);
    for (uint32_t k = 0; k < 80; ++k) EXPECT_EQ(rig.sb(63832 + k), outside.header[k]);
    const uint32_t v = rig.voice_on_channel(0);
    ASSERT_NE(v, 0u);
    EXPECT_EQ(rig.mb(v + vr::sample), 99u);
    EXPECT_TRUE(std::ranges::equal(rig.player.engine->mixer.samples[99].pcm, outside.pcm));
    EXPECT_GT(rig.render(1000), 1000);
}

TEST(LiveControl, StepOrderEndsMidiNotes) {
    Rig rig;
    std::memcpy(rig.song->midi.data() + 96, "9c n v", 6);
    std::memcpy(rig.song->midi.data() + 128, "8c n 0", 6);
    rig.song->header[44] = 1 | 4;
    InstrumentRecord ins = default_instrument_record();
    ins[60] = 3;
    rig.song->instruments = {ins};
    std::vector<MidiMessage> got;
    rig.player.set_midi_receiver([&](const MidiMessage& m) { got.push_back(m); });
    rig.start();
    rig.render(1000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes[0], 0x92);
    ASSERT_TRUE(rig.player.step_order(false));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x82, 60, 0}));
    for (unsigned v = 0; v < vr::count; ++v) EXPECT_EQ(rig.mw(vr::record(v)), unsigned{vr::stop});
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

using namespace vl::audio;

TEST(LiveEdits, SampleHeaderEditsReachSoundingVoices) {
    Rig rig;
    rig.start();
    const int loud = rig.render(3 * 882);
    SongPlayer::State& st = *rig.player.engine;
    const uint32_t v = rig.voice_on_channel(0);
    ASSERT_NE(v, 0u);
    int reget_calls = 0;
    rig.core().bind(FarAddress(music_segment, ro::reget_loop_information), Routine([&](Core& c) {
                        ++reget_calls;
                        vl::audio::reget_loop_information(c);
                    }), 0);

    // A name edit changes no voice.
    const auto flags_before = rig.mw(v);
    rig.song->samples[0].header[20] = 'X';
    st.sync_sample_headers();
    EXPECT_EQ(rig.mw(v), flags_before);
    EXPECT_EQ(rig.sb(55912 + 20), uint32_t{'X'});
    // A default pan change with bit 7 clear on both sides changes no pan.
    const uint32_t pan = rig.mw(v + vr::pan);
    rig.song->samples[0].header[47] = 40;
    st.sync_sample_headers();
    EXPECT_EQ(rig.mw(v + vr::pan), pan);
    EXPECT_EQ(rig.mw(v), flags_before);

    // Default volume 64 -> 16: the voice's note volume and its channel follow,
    // and the next blocks are quieter.
    rig.song->samples[0].header[19] = 16;
    st.sync_sample_headers();
    EXPECT_EQ(rig.mw(v + 33), 16u * 257);
    EXPECT_EQ(rig.mb(hc::record(0) + 34), 16u);
    EXPECT_NE(rig.mw(v) & vr::recalc_volume, 0u);
    rig.render(882);
    const int quiet = rig.render(882);
    EXPECT_GT(quiet, 0);
    EXPECT_LT(quiet, loud / 2);

    // Loop edits of two samples re-run the loop information once.
    EXPECT_EQ(reget_calls, 0);
    rig.song->samples[0].header[56] = 48;
    rig.song->samples[1].header[52] = 4;
    st.sync_sample_headers();
    EXPECT_EQ(reget_calls, 1);
    EXPECT_EQ(rig.core().read(32, music_segment, v + vr::loop_end), 48u);
    st.sync_sample_headers();
    EXPECT_EQ(reget_calls, 1);
}

// A default pan edit of a sounding sample (0 -> 48 with bit 7 set) gives its
// voice pan 48 in both modes. The channel's own pan follows it in sample mode
// only: in instrument mode the channel keeps the pan it had.
TEST(LiveEdits, DefaultPanEditReachesTheChannelInSampleModeOnly) {
    for (const bool instrument_mode : {false, true}) {
        SCOPED_TRACE(instrument_mode ? "instrument mode" : "sample mode");
        Rig rig;
        if (instrument_mode) {
            rig.song->header[44] |= 0x04;
            InstrumentRecord instrument = default_instrument_record();
            for (int n = 0; n < 120; ++n) instrument[65 + 2 * n] = 1;
            rig.song->instruments = {instrument};
        }
        rig.start();
        rig.render(3 * 882);
        const uint32_t v = rig.voice_on_channel(0);
        ASSERT_NE(v, 0u);
        ASSERT_EQ(rig.mw(hc::record(0) + hc::voice), v);
        ASSERT_EQ(rig.mb(v + vr::sample), 0u);
        const uint32_t channel_pan = rig.mb(hc::record(0) + hc::pan);
        ASSERT_NE(channel_pan, 48u);
        rig.song->samples[0].header[47] = 0x80 | 48;
        rig.player.engine->sync_sample_headers();
        EXPECT_EQ(rig.mw(v + vr::pan), 48u * 257);
        EXPECT_EQ(rig.mw(v) & vr::recalc_pan, unsigned{vr::recalc_pan});
        EXPECT_EQ(rig.mb(hc::record(0) + hc::pan), instrument_mode ? channel_pan : 48u);
    }
}

// An editor may replace a playing song's sample values in place: the mixer
// goes on with the values it was given, never the replaced buffer, until the
// sample is refreshed. A song promised never to change (an export's) lends
// its values instead of having them copied at every start.
TEST(LiveEdits, SampleValuesReplacedInPlaceWaitForTheirRefresh) {
    Rig rig;
    rig.start();
    EXPECT_GT(rig.render(882), 1000);
    EXPECT_NE(rig.player.engine->mixer.samples[0].pcm.data(), rig.song->samples[0].pcm.data());
    rig.song->samples[0].pcm = std::vector<int16_t>(64, 0);
    EXPECT_GT(rig.render(882), 1000);
    rig.player.refresh_sample(0);
    rig.render(882);
    EXPECT_EQ(rig.render(882), 0);

    SongPlayer exporter;
    exporter.song_unchanging = true;
    exporter.start(live_song(), nullptr, SongPlayer::Mode::song, SongPosition{}, false);
    const auto& lent = exporter.engine->song->samples;
    for (std::size_t i = 0; i < lent.size(); ++i) {
        EXPECT_EQ(exporter.engine->mixer.samples[i].pcm.data(), lent[i].pcm.data());
        EXPECT_EQ(exporter.engine->mixer.samples[i].pcm.size(), lent[i].pcm.size());
    }
}

TEST(LiveEdits, InstrumentRecordsFollowTheSong) {
    Rig rig;
    InstrumentRecord a = default_instrument_record(), b = default_instrument_record();
    a[24] = 100;
    b[24] = 50;
    rig.song->instruments = {a, b};
    rig.start();
    rig.render(882);
    const uint32_t slot1 = 512 + 554;
    EXPECT_EQ(rig.sb(slot1 + 24), 50u);
    rig.song->instruments.pop_back();
    rig.render(882);  // the next tick synchronises
    EXPECT_EQ(rig.sb(slot1 + 24), 128u);
    EXPECT_EQ(rig.sb(slot1 + 25), 0xA0u);
    EXPECT_EQ(rig.sb(512 + 24), 100u);
    rig.song->instruments[0][24] = 77;
    rig.player.preview(1, PatternCell{253, 0, 255, 0, 0}, false, false);  // so does a preview
    EXPECT_EQ(rig.sb(512 + 24), 77u);
}

}  // namespace
}  // namespace vl
