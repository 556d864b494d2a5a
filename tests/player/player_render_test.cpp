// Transport and rendering: tick timing, pieces, the end of a song, the
// limiter and its tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/music_layout.hpp"
#include "player/song_player.hpp"
#include "player_support.hpp"

namespace vl::test {
namespace {

using audio::music_segment;

// A song of `rows` rows holding one note on channel 0 at row 0.
std::shared_ptr<VlSong> one_note_song(uint32_t rows, uint32_t speed, uint32_t tempo) {
    return built_song({make_pattern(rows, {note_at(0, 0)})}, {0}, speed, tempo);
}

TEST(PlayerRender, SongLengthFollowsTheTickTiming) {
    struct Case {
        uint32_t rows, speed, tempo;
        bool protection;
    };
    const Case cases[] = {{8, 6, 125, false}, {8, 3, 255, false}, {5, 4, 33, false}, {8, 6, 125, true}, {7, 2, 97, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows speed " << c.speed << " tempo " << c.tempo);
        SongPlayer player;
        player.output_protection = c.protection;
        player.start(one_note_song(c.rows, c.speed, c.tempo), {}, SongPlayer::Mode::song, {}, false);
        EXPECT_EQ(player.output_latency(), c.protection ? 64u : 0u);
        const std::vector<int16_t> out = render_all(player, 777);
        // With the limiter, the song's last 64 frames come out of the tail after the end.
        EXPECT_EQ(out.size() / 2, tick_frames(uint64_t{c.rows} * c.speed, c.tempo) + (c.protection ? 64 : 0));
        EXPECT_TRUE(player.engine->ended);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; }));
        if (c.protection) {
            EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 128, [](int16_t v) { return v == 0; }));
            EXPECT_TRUE(std::any_of(out.end() - 128, out.end(), [](int16_t v) { return v != 0; }));
        }
        // After the end: zeros, nothing rendered.
        std::vector<int16_t> after(200, 5);
        player.render(after.data(), 100);
        EXPECT_EQ(player.rendered_frames(), 0u);
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t v) { return v == 0; }));
    }
}

TEST(PlayerRender, TickLengthAndCarry) {
    SongPlayer player;
    player.start(one_note_song(64, 6, 255), {}, SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> out(2);
    player.render(out.data(), 1);
    // One piece of 128 frames was mixed from the tick's 432, one frame of it delivered.
    EXPECT_EQ(player.engine->frames_left, 432u - 128);
    EXPECT_EQ(player.engine->pending_frames, 127u);
    EXPECT_NEAR(player.engine->tick_carry, 110250.0 / 255 - 432, 1e-12);
    player.start(one_note_song(64, 6, 125), {}, SongPlayer::Mode::song, {}, false);
    player.render(out.data(), 1);
    EXPECT_EQ(player.engine->frames_left, 882u - 128);
    EXPECT_EQ(player.engine->tick_carry, 0.0);
}

TEST(PlayerRender, PositionAndZeroFrames) {
    auto song = built_song({make_pattern(4, {note_at(0, 0)}), make_pattern(4)}, {0, 1}, 1, 125);
    SongPlayer player;
    EXPECT_EQ(player.render(nullptr, 0), SongPosition{});
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    player.render(nullptr, 0);
    EXPECT_EQ(player.rendered_frames(), 0u);
    std::vector<int16_t> out(2 * 882 * 3);
    // The first frames belong to the first tick: order 0, row 0.
    EXPECT_EQ(player.render(out.data(), 882), (SongPosition{0, 0, 0}));
    // A render over several ticks reports the position of its first frame's tick.
    EXPECT_EQ(player.render(out.data(), 3 * 882), (SongPosition{0, 0, 1}));
    EXPECT_EQ(player.position(), (SongPosition{0, 0, 3}));
    player.render(out.data(), 882);
    EXPECT_EQ(player.position(), (SongPosition{1, 1, 0}));
    player.stop();
    EXPECT_EQ(player.position(), SongPosition{});
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.rendered_frames(), 0u);
}

// The limiter on its own: full-scale input, latency and tail.
TEST(PlayerLimiter, CeilingLatencyAndTail) {
    auto song = built_song({make_pattern(1)}, {0});
    SongPlayer::State s(song, {}, SongPlayer::Mode::idle, {}, false);
    const float ceiling = 0.8912509f;
    // Full-scale square wave: nothing ever above the ceiling, from the very first frame on.
    std::vector<float> in(2 * 4096);
    for (std::size_t k = 0; k < 4096; ++k) in[2 * k] = in[2 * k + 1] = (k / 50) % 2 ? 1.0f : -1.0f;
    std::vector<float> out = in;
    s.limit(out.data(), 4096);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, 0.85f);  // limited, not muted
    // 64 frames of latency: the output is the delayed input times a gain.
    for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(out[2 * k], 0.0f) << k;
    EXPECT_NE(out[2 * 64], 0.0f);
    for (std::size_t k = 64; k < 4096; ++k) ASSERT_EQ(std::signbit(out[2 * k]), std::signbit(in[2 * (k - 64)])) << k;
    // The tail: 64 frames of silence bring out the last 64 input frames.
    std::vector<float> tail(2 * 64, 0.0f);
    s.limit(tail.data(), 64);
    for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(std::signbit(tail[2 * k]), std::signbit(in[2 * (4096 - 64 + k)])) << k;
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [&](float v) { return std::fabs(v) <= ceiling && v != 0; }));
    // Quiet input passes unchanged once the envelope has recovered.
    SongPlayer::State q(song, {}, SongPlayer::Mode::idle, {}, false);
    std::vector<float> quiet(2 * 200);
    for (std::size_t k = 0; k < 200; ++k) quiet[2 * k] = quiet[2 * k + 1] = 0.5f * std::sin(k * 0.1f);
    std::vector<float> passed = quiet;
    q.limit(passed.data(), 200);
    for (std::size_t k = 64; k < 200; ++k) ASSERT_EQ(passed[2 * k], quiet[2 * (k - 64)]) << k;
    EXPECT_EQ(limiter_sample(1.0f), 32767);
    EXPECT_EQ(limiter_sample(-1.5f), -32768);
    EXPECT_EQ(limiter_sample(-0.00001f), -1);
    // floor(f x 32768), saturated, over every kind of float near the range.
    const auto floor_saturated = [](float f) {
        return static_cast<int16_t>(std::clamp(std::floor(static_cast<double>(f) * 32768.0), -32768.0, 32767.0));
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-1.2f, 1.2f);
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 32767.0f / 32768, -32767.5f / 32768, 0.99999994f,
                                 -1.0000001f, 1e-30f, -1e-30f, 3e38f, -3e38f, 0.5f / 32768, -0.5f / 32768};
    for (int i = 0; i < 100000; ++i) values.push_back(any(rng));
    for (int i = -70000; i <= 70000; ++i) values.push_back(static_cast<float>(i) / 65536);
    for (float f : values) ASSERT_EQ(limiter_sample(f), floor_saturated(f)) << f;
    // Many at once: the same values, with NaN as 0, the infinities saturated
    // and counts that leave a remainder past whole groups.
    std::vector<int16_t> many(values.size());
    limiter_samples(values.data(), many.data(), values.size());
    for (std::size_t k = 0; k < values.size(); ++k) ASSERT_EQ(many[k], floor_saturated(values[k])) << values[k];
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> odd = {0.25f, nan, inf, -inf, -nan, 0.75f, -0.25f, 0.5f, nan, -inf, inf};
    const std::vector<int16_t> expected = {8192, 0, 32767, -32768, 0, 24576, -8192, 16384, 0, -32768, 32767};
    for (std::size_t n : {odd.size(), std::size_t{8}, std::size_t{3}}) {
        std::vector<int16_t> got(n, 99);
        limiter_samples(odd.data(), got.data(), n);
        EXPECT_EQ(got, std::vector<int16_t>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(n)));
    }
}

// Float output gathers voices in 32-bit words and folds them into the wide
// accumulators before their sum could leave the 32-bit range. Folding before
// every run gives the same sound; never folding wraps on a loud enough song.
TEST(PlayerRender, FloatMixFoldsBeforeThe32BitSumCouldWrap) {
    std::vector<PlacedCell> cells;
    for (uint32_t c = 0; c < 48; ++c) cells.push_back(note_at(0, c, static_cast<uint8_t>(36 + c % 24)));
    auto song = built_song({make_pattern(8, cells)}, {0});
    song->header[49] = 128;  // mix volume: full
    const auto render = [&](uint64_t bound) {
        SongPlayer player;
        player.output_protection = true;
        player.start(song, {}, SongPlayer::Mode::song, {}, false);
        player.engine->mixer.fold_bound = bound;
        std::vector<float> f(2 * 1000), all;
        std::vector<int16_t> pcm(2 * 1000);
        while (player.playing()) {
            player.render_output(pcm.data(), f.data(), 1000);
            all.insert(all.end(), f.begin(), f.begin() + 2 * std::ptrdiff_t{player.rendered_frames()});
        }
        return all;
    };
    const auto usual = render(uint64_t{1} << 31);
    ASSERT_GT(usual.size(), 2u * 44100 / 2);
    EXPECT_EQ(render(1), usual);
    EXPECT_NE(render(uint64_t{1} << 62), usual);
}

// A loud song through the limiter, in stereo and in mono: the same float and
// 16-bit output whatever vectors the float conversion and the limiter use.
TEST(PlayerRender, OutputStageIsTheSameAtEveryVectorWidth) {
    std::vector<PlacedCell> cells;
    for (uint32_t c = 0; c < 24; ++c) cells.push_back(note_at(0, c, static_cast<uint8_t>(40 + c % 19)));
    auto song = built_song({make_pattern(8, cells)}, {0});
    song->header[49] = 128;  // mix volume: full
    for (const bool stereo : {true, false}) {
        song->header[44] = static_cast<uint8_t>(stereo ? song->header[44] | 1 : song->header[44] & ~1);
        const auto render = [&](uint32_t width) {
            SongPlayer player;
            player.output_protection = true;
            player.start(song, {}, SongPlayer::Mode::song, {}, false);
            player.engine->mixer.resample_vectors = width;
            player.engine->limiter_vectors = width;
            std::pair<std::vector<float>, std::vector<int16_t>> all;
            std::vector<float> f(2 * 1000);
            std::vector<int16_t> pcm(2 * 1000);
            while (player.playing()) {
                player.render_output(pcm.data(), f.data(), 1000);
                const auto n = 2 * std::ptrdiff_t{player.rendered_frames()};
                all.first.insert(all.first.end(), f.begin(), f.begin() + n);
                all.second.insert(all.second.end(), pcm.begin(), pcm.begin() + n);
            }
            return all;
        };
        const auto widest = render(2);
        ASSERT_GT(widest.first.size(), 2u * 44100 / 2);
        EXPECT_GT(*std::max_element(widest.second.begin(), widest.second.end()), 20000) << "not limited";
        for (uint32_t width : {0u, 1u}) {
            const auto narrower = render(width);
            EXPECT_TRUE(narrower.first == widest.first) << "stereo " << stereo << " width " << width;
            EXPECT_TRUE(narrower.second == widest.second) << "stereo " << stereo << " width " << width;
        }
    }
}

// The limiter against its formula written out plainly (a 65-entry window
// scanned every frame), at every vector width, its 16-bit output against
// limiter_sample: on bursts of loud and quiet random input (with NaN, the
// infinities and huge values among them), and on single peaks followed by
// quiet long enough for the envelope to recover until the release step no
// longer moves it (it stops a little short of 1.0), from below one half
// (peaks above 1.78) and from above it.
TEST(PlayerLimiter, MatchesTheWindowScanFrameForFrame) {
    auto song = built_song({make_pattern(1)}, {0});
    double final_envelope = 0;
    uint32_t width = 0;
    const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const auto check = [&](const std::vector<float>& in, uint32_t call, const char* name) {
        SCOPED_TRACE(testing::Message() << name << ", vector width " << width);
        SongPlayer::State s(song, {}, SongPlayer::Mode::idle, {}, false);
        s.limiter_vectors = width;
        const std::size_t frames = in.size() / 2;
        std::array<float, 128> delay{};
        std::array<double, 65> gains, smooth;
        gains.fill(1.0);
        smooth.fill(1.0);
        double envelope = 1.0, sum = 65.0;
        uint32_t gi = 0, di = 0;
        std::vector<float> out = in;
        std::vector<int16_t> pcm(in.size());
        for (std::size_t at = 0; at < frames; at += call) {
            const std::size_t to = std::min(at + call, frames);
            s.limit(out.data() + 2 * at, static_cast<uint32_t>(to - at), pcm.data() + 2 * at);
            for (std::size_t k = at; k < to; ++k) {
                const float l = in[2 * k], r = in[2 * k + 1];
                const float p = std::max(std::fabs(l), std::fabs(r));
                gains[gi] = p > 0.8912509f ? 0.8912509083747864 / p : 1.0;
                double m = 1.0;
                for (double g : gains) m = std::min(m, g);
                envelope = std::min(1 - (1 - envelope) * 0.9997165934552059, m);
                sum += envelope - smooth[gi];
                smooth[gi] = envelope;
                const double a = std::clamp(sum / 65, 0.0, 1.0);
                const float dl = delay[2 * di], dr = delay[2 * di + 1];
                delay[2 * di] = l;
                delay[2 * di + 1] = r;
                di = (di + 1) % 64;
                const float q = std::max(std::fabs(dl), std::fabs(dr));
                const double gain = q > 0.8912509f ? std::min(0.8912509083747864 / q, a) : a;
                ASSERT_TRUE(same(out[2 * k], static_cast<float>(dl * gain))) << "frame " << k;
                ASSERT_TRUE(same(out[2 * k + 1], static_cast<float>(dr * gain))) << "frame " << k;
                ASSERT_EQ(pcm[2 * k], limiter_sample(out[2 * k])) << "frame " << k;
                ASSERT_EQ(pcm[2 * k + 1], limiter_sample(out[2 * k + 1])) << "frame " << k;
                gi = (gi + 1) % 65;
            }
            // The state too, which the output does not always show.
            ASSERT_EQ(s.envelope, envelope) << "frame " << to;
            ASSERT_EQ(s.smoothing_sum, sum) << "frame " << to;
        }
        EXPECT_EQ(s.envelope, envelope) << name;
        final_envelope = envelope;
    };

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> bursts(2 * 20000);
    for (std::size_t k = 0; k < 20000; ++k) {
        const float level = std::array{2.5f, 0.95f, 1.2f, 0.3f}[(k / 700) % 4];
        bursts[2 * k] = u(rng) * level;
        bursts[2 * k + 1] = u(rng) * level;
    }
    // NaN and the infinities; a NaN on the left hides the right side from
    // the peak gain, so huge values there come out huge.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> odd = bursts;
    const std::array<std::array<float, 2>, 6> special = {
        {{nan, 0.5f}, {0.5f, nan}, {nan, 1e30f}, {nan, -1e30f}, {nan, inf}, {nan, -inf}}};
    for (std::size_t k = 0; k < 20000; k += 331) {
        odd[2 * k] = special[(k / 331) % special.size()][0];
        odd[2 * k + 1] = special[(k / 331) % special.size()][1];
    }

    // 180,000 quiet frames bring an envelope of 0.3 to where the step holds.
    std::vector<std::pair<float, std::vector<float>>> peaks;
    for (const float peak : {1.2f, 1.7f, 1.7825f, 1.79f, 3.0f}) {
        std::vector<float> in(2 * 180000);
        for (std::size_t k = 0; k < 180000; ++k) {
            const float v = k < 40 ? peak * (k % 2 ? 1.0f : -1.0f) : 0.25f * std::sin(static_cast<float>(k) * 0.05f);
            in[2 * k] = v;
            in[2 * k + 1] = -v;
        }
        peaks.emplace_back(peak, std::move(in));
    }
    for (width = 0; width <= 2; ++width) {
        check(bursts, 333, "bursts");
        check(odd, 127, "bursts with odd values");
        for (const auto& [peak, in] : peaks) {
            const std::string name = "peak " + std::to_string(peak);
            check(in, 1024, name.c_str());
            EXPECT_EQ(1 - (1 - final_envelope) * 0.9997165934552059, final_envelope) << name;
            EXPECT_GT(final_envelope, 0.9999999999998) << name;
        }
    }
}

// A loud song through the player: the ceiling holds on every rendered sample.
TEST(PlayerLimiter, LoudSongStaysBelowTheCeiling) {
    std::vector<PlacedCell> cells;
    for (uint32_t c = 0; c < 8; ++c) cells.push_back(note_at(0, c, static_cast<uint8_t>(48 + c)));
    auto song = built_song({make_pattern(16, cells)}, {0});
    song->header[49] = 128;  // mix volume: full
    SongPlayer player;
    player.output_protection = true;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    std::vector<float> f(2 * 1000);
    std::vector<int16_t> pcm(2 * 1000);
    float peak = 0;
    int16_t peak16 = 0;
    while (player.playing()) {
        player.render_output(pcm.data(), f.data(), 1000);
        for (float v : f) peak = std::max(peak, std::fabs(v));
        for (int16_t v : pcm) peak16 = std::max<int16_t>(peak16, static_cast<int16_t>(std::abs(v)));
    }
    EXPECT_LE(peak, 0.8912509f);
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak16, 29205);  // floor(0.8912509 x 32768)
    // Without the limiter the same song clips.
    SongPlayer raw;
    raw.start(song, {}, SongPlayer::Mode::song, {}, false);
    const auto out = render_all(raw);
    int peak_raw = 0;
    for (int16_t v : out) peak_raw = std::max(peak_raw, std::abs(int{v}));
    EXPECT_GT(peak_raw, 29205);
}

TEST(PlayerRender, FlushAndTailControls) {
    auto song = one_note_song(4, 6, 125);
    SongPlayer player;
    std::vector<int16_t> buffer(2 * (128 + 64));
    EXPECT_EQ(player.flush_output(buffer.data()), 0u);
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> out(2 * 882);
    player.render(out.data(), 882);
    EXPECT_EQ(player.flush_output(buffer.data()), 0u);  // no protection
    player.output_protection = true;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    player.render(out.data(), 100);
    // 100 of the 128 frames of the piece were delivered: 28 pending plus the 64 held.
    EXPECT_EQ(player.flush_output(buffer.data()), 28u + 64u);
    EXPECT_EQ(player.flush_output(buffer.data()), 0u);  // no longer primed
    player.render(out.data(), 128);  // the flush took the pending frames: one whole new piece
    EXPECT_EQ(player.flush_output(buffer.data()), 64u);
    // begin_tail does nothing on an engine that has not ended.
    player.begin_tail();
    EXPECT_FALSE(player.engine->ended);
    EXPECT_EQ(player.engine->core.read(16, music_segment, 256), 2u);
}

TEST(PlayerRender, PreservedVoicesRingOutInTheTail) {
    auto song = one_note_song(4, 6, 125);
    SongPlayer player;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    player.preserve_voices_at_end(true);
    render_all(player);
    EXPECT_TRUE(player.has_voices());
    EXPECT_EQ(player.display().audible, 1u);
    player.begin_tail();
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.engine->ended);
    EXPECT_EQ(player.engine->core.read(16, music_segment, 256), 0u);
    const uint32_t f = player.engine->core.read(16, music_segment, 0x5000);
    EXPECT_EQ(f & 0x001C, 0x001Cu);
    std::vector<int16_t> out(2 * 4410);
    player.render(out.data(), 4410);
    EXPECT_EQ(player.rendered_frames(), 4410u);
    // Without preserved voices, the end silences every voice.
    SongPlayer plain;
    plain.start(song, {}, SongPlayer::Mode::song, {}, false);
    render_all(plain);
    EXPECT_FALSE(plain.has_voices());
}

TEST(PlayerDisplay, SnapshotOfAPlayingSong) {
    SongPlayer player;
    SongPlayer::Display idle = player.display();
    EXPECT_EQ(idle.speed, 6u);
    EXPECT_EQ(idle.tempo, 125u);
    EXPECT_EQ(idle.global_volume, 128u);
    EXPECT_EQ(idle.tick, 1u);
    EXPECT_EQ(idle.audible, 0u);
    EXPECT_EQ(player.channel_scopes(), nullptr);
    auto song = built_song({make_pattern(16, {note_at(0, 2, 60), note_at(0, 5, 29), note_at(0, 6, 102)})}, {0}, 5, 150);
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> out(2 * 2000);
    player.render(out.data(), 2000);
    const SongPlayer::Display d = player.display();
    EXPECT_EQ(d.speed, 5u);
    EXPECT_EQ(d.tempo, 150u);
    EXPECT_EQ(d.audible, 3u);
    EXPECT_EQ(d.channels[2].present, 1);
    EXPECT_EQ(d.channels[2].sample, 1u);
    EXPECT_EQ(d.channels[2].voice_count, 1u);
    EXPECT_EQ(d.channels[0].present, 0);
    EXPECT_GT(d.level[2], 0u);
    EXPECT_GT(d.volume[2], 0u);
    // Full-scale square wave at final volume V: amplitude ((255 V) / 256 + 1) / 2.
    const uint32_t v = player.engine->core.read(8, music_segment, 0x5000 + 32);
    EXPECT_EQ(d.amplitude[2], ((255 * v) / 256 + 1) / 2);
    // Grid: note 60 in column 30, note 29 nowhere, note 102 in column 72.
    EXPECT_NE(d.notes[2][30], 0);
    EXPECT_EQ(d.notes[2][30] >> 8, 2u);  // sample 0: colour 2
    EXPECT_TRUE(std::all_of(d.notes[5].begin(), d.notes[5].end(), [](uint16_t x) { return x == 0; }));
    EXPECT_NE(d.notes[6][72], 0);
    // Scopes follow the capture switch.
    player.set_scope_capture(true);
    player.render(out.data(), 500);
    ASSERT_NE(player.channel_scopes(), nullptr);
    EXPECT_GT(player.channel_scopes()->sequence, 0u);
    player.set_scope_capture(false);
    EXPECT_EQ(player.channel_scopes(), nullptr);
    EXPECT_NE(player.engine->mixer.scope, nullptr);
}

// A voice on a channel the song starts muted (bit 7 of its channel byte) stands in the note
// grid in colour 1; the others keep the colour of their sample.
TEST(PlayerDisplay, MutedVoicesShowInColourOne) {
    SongPlayer player;
    auto song = built_song({make_pattern(16, {note_at(0, 2, 60), note_at(0, 6, 72)})}, {0}, 5, 150);
    song->header[64 + 6] = 0x80 | 32;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> out(2 * 2000);
    player.render(out.data(), 2000);
    const SongPlayer::Display d = player.display();
    ASSERT_NE(d.notes[6][42], 0);
    EXPECT_EQ(d.notes[6][42] >> 8, 1u);
    EXPECT_EQ(d.notes[2][30] >> 8, 2u);
}

// The scopes only watch: a song rendered while they capture sounds exactly as
// without them, whether they are on from the start or switched on mid-song,
// in the host's pieces of 128 frames.
TEST(PlayerDisplay, ScopeCaptureLeavesTheSoundAlone) {
    const auto path = corpus_dir() / "modules" / "mod" / "circuslinux-data__hiscreen.mod";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus module missing";
    const auto song = corpus_song(path);
    const auto render = [&](uint32_t scopes_from) {
        SongPlayer player;
        player.start(song, {}, SongPlayer::Mode::song, SongPosition{0, 0, 0}, false);
        std::vector<int16_t> out(2 * 128 * 1034);  // three seconds in whole calls of 128 frames
        for (uint32_t f = 0; f < out.size() / 2; f += 128) {
            if (f == scopes_from) player.set_scope_capture(true);
            player.render(out.data() + 2 * f, 128);
        }
        return out;
    };
    const std::vector<int16_t> plain = render(UINT32_MAX);
    ASSERT_TRUE(std::any_of(plain.begin(), plain.end(), [](int16_t v) { return v != 0; }));
    for (uint32_t from : {0u, 4096u}) {
        const std::vector<int16_t> watched = render(from);
        const auto differs = std::mismatch(plain.begin(), plain.end(), watched.begin());
        EXPECT_TRUE(differs.first == plain.end())
            << "scopes on from frame " << from << ": frame " << (differs.first - plain.begin()) / 2 << " differs";
    }
}

}  // namespace
}  // namespace vl::test
