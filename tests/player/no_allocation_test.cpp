// Once its buffers are sized, a mixer block allocates nothing: not for voices
// whose runs end near a loop end (the mapped copy of the sample values), nor
// for resampled pieces, not even the first block of a resampling mode (its
// taps are not made on first use). Counted by replacing the global allocation
// functions for this test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "mixer_support.hpp"
#include "player/song_player.hpp"
#include "player_support.hpp"

// The replacements pair malloc with free; GCC cannot see that through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vl::test {
namespace {

using audio::Interpolation;
using audio::Mixer;

TEST(MixerAllocation, BlocksNearLoopEndsDoNotAllocate) {
    for (Interpolation mode : {Interpolation::Linear, Interpolation::Cubic, Interpolation::Sinc8}) {
        SCOPED_TRACE(audio::interpolation_name(mode));
        Machine m;
        Mixer mixer(44100);
        std::vector<int16_t> wave(300);
        for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>((i * 37) % 200 - 100);
        mixer.set_sample(1, pcm16(wave));
        mixer.set_sample(2, {false, std::vector<int16_t>(wave.begin(), wave.end())});
        // Short loops: every block holds several runs that reach the loop end.
        start_fixed(m, 0, {.sample = 1, .step = 0x18000, .loop_kind = 8, .begin = 10, .end = 70, .left = 40, .right = 20});
        start_fixed(m, 1, {.sample = 2, .step = 0x0C000, .loop_kind = 24, .begin = 100, .end = 131, .left = 9, .right = 30});
        start_fixed(m, 2, {.sample = 1, .step = 0x2A000, .loop_kind = 8, .begin = 0, .end = 300, .position = 250,
                           .left = 7, .right = 7, .a = 8000, .b = 4000, .c = -2000});
        std::vector<float> f(2 * 128);
        std::vector<int16_t> s(2 * 128);
        // Linear blocks size the output buffers; the mode's own blocks are all counted.
        for (int i = 0; i < 8; ++i) mixer.render_float(m.core, kMusic, f.data(), 128, s.data());
        mixer.interpolation = mode;
        counting = true;
        allocations = 0;
        for (int i = 0; i < 64; ++i) {
            mixer.render_float(m.core, kMusic, f.data(), 128, s.data());
            mixer.render(m.core, kMusic, s.data(), 100);
        }
        counting = false;
        EXPECT_EQ(allocations, 0);
        // The voices still sound: the loops were really played.
        EXPECT_EQ(m.r16(0, 0) & 1, 1u);
        EXPECT_EQ(m.r16(1, 0) & 1, 1u);
        EXPECT_NE(s[2 * 50], 0);
    }
}

// The export's path as a whole, on real songs: once a second has sized the
// buffers, the blocks that follow (engine ticks, mixing, the limiter and the
// 16-bit output) allocate nothing.
TEST(PlayerAllocation, ExportBlocksDoNotAllocate) {
    for (const char* name : {"mod/circuslinux-data__hiscreen.mod", "s3m/njam-data__ritam.s3m",
                             "xm/pekka-kana-2-data__bigboss.xm"}) {
        SCOPED_TRACE(name);
        const auto path = corpus_dir() / "modules" / name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus module missing";
        SongPlayer player;
        player.output_protection = true;
        player.start(corpus_song(path), {}, SongPlayer::Mode::song, {}, false);
        std::vector<int16_t> out(2 * 1024);
        for (uint32_t f = 0; f < 44100; f += 1024) player.render(out.data(), 1024);
        uint64_t sounding = 0;
        counting = true;
        allocations = 0;
        for (uint32_t f = 0; f < 10 * 44100 && player.playing(); f += 1024) {
            player.render(out.data(), 1024);
            sounding += static_cast<uint64_t>(std::count_if(out.begin(), out.end(), [](int16_t v) { return v != 0; }));
        }
        counting = false;
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(sounding, 44100u) << "the song was not playing";
    }
}

}  // namespace
}  // namespace vl::test
