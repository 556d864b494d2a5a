// The mixer measured on rendered buffers: pan law, surround, mono, the 16-bit
// conversion, the declick ramp, scopes, failures; and whole blocks of random
// voices through the bulk kernels against the step-by-step machine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <random>

#include "mixer_support.hpp"

using namespace vl;
using namespace vl::audio;
using namespace vl::test;

namespace {

// Runs the call and returns the message of the exception it threw, or an empty string if it
// returned normally, so comparing with "" asserts success. Exceptions not derived from
// std::exception pass through to the test framework.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The rate of 44,100 matches the default frequency of VoiceSpec, so a voice with default settings
// advances one sample per output frame and the expected values need no resampling.
std::unique_ptr<Mixer> make_mixer() { return std::make_unique<Mixer>(44100); }

// Averages the right mix words of frames from up to, but not including, to. The range must not be
// empty, because the sum is divided by its length.
double mean_right(const Rendered& r, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += r.right(i);
    return s / static_cast<double>(to - from);
}

}  // namespace

TEST(MixerRender, PanLawSurroundAndMono) {
    // DC sample 16000 at 1.0: x = 15999 per frame; after the ramp settles the
    // words are x times the volume pair.
    const int64_t x = (16000 * 32767) >> 15;
    // Pans 0 to 64 move the sound from left to right, and 100 is the surround setting. Each pan
    // runs in stereo and mono on a fresh machine and mixer, so no ramp or carry leaks from one
    // case into the next.
    for (uint32_t pan : {0u, 1u, 16u, 32u, 48u, 63u, 64u, 100u}) {
        for (bool stereo : {true, false}) {
            Machine m;
            auto mixer = make_mixer();
            mixer->mix_volume = 100;
            mixer->stereo = stereo;
            mixer->volume_ramp = true;
            mixer->set_sample(0, pcm16(std::vector<int16_t>(8000, 16000)));
            start_voice(m, 0, {.volume = 3000, .pan = pan, .loop_kind = 8, .begin = 0, .end = 8000});
            const Rendered r = render(m, *mixer, 6000);
            int64_t left, right;
            // Mono ignores the pan. With volume 3000 and mix volume 100 the word volume is 300000
            // >> 9 = 585 for each pan in the list, surround included.
            if (!stereo) {
                left = right = (3000 * 100) >> 9;
            } else if (pan == 100) {
                // Surround gives both sides 300000 >> 10 = 292 with opposite signs, the same size
                // as a centred voice: pan 32 gives (32 * 300000) >> 15 = 292.
                left = (3000 * 100) >> 10;
                right = -left;
            } else {
                // The two products are shifted separately, so each side is rounded down by itself.
                // Pan 0 gives 585 left and 0 right. The subtraction is unsigned, so pan 100 has to
                // be taken by the branch above or 64 - pan would wrap.
                left = ((64 - pan) * 100 * 3000) >> 15;
                right = (pan * 100 * 3000) >> 15;
            }
            // Mono output is at half the stereo scale.
            double words = 0;
            // Multiplying by 2^27 (stereo) or 2^28 (mono) turns the floats back into integer mix
            // words. The largest here is 15999 * 585 = 9359415, below 2^24, so a float holds it
            // exactly and the comparison can demand equality rather than a tolerance.
            for (size_t i = 5000; i < 6000; ++i) words += double(r.f[2 * i]) * (stereo ? 134217728.0 : 268435456.0);
            EXPECT_EQ(words / 1000, double(x * left))
                << "pan " << pan << " stereo " << stereo;
            if (stereo) {
                EXPECT_EQ(mean_right(r, 5000, 6000), double(x * right)) << "pan " << pan;
            } else {
                // Mono output duplicates the left word at half the stereo scale.
                for (size_t i = 5000; i < 6000; ++i) {
                    ASSERT_EQ(r.f[2 * i], r.f[2 * i + 1]);
                    ASSERT_EQ(r.s[2 * i], r.s[2 * i + 1]);
                }
                EXPECT_EQ(double(r.f[2 * 5500]), double(x * left) / 268435456.0);
            }
        }
    }
    // Surround on a moving signal: the sides are exactly anti-correlated.
    Machine m;
    auto mixer = make_mixer();
    mixer->volume_ramp = true;
    std::vector<int16_t> sine(4410);
    // One period is about 126 samples. At 30000 Hz on a 44100 Hz mixer the voice moves about 0.68
    // samples per frame, so 4000 frames use some 2720 samples and never reach the loop end at
    // 4410.
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<int16_t>(12000 * std::sin(i * 0.05));
    mixer->set_sample(0, pcm16(sine));
    start_voice(m, 0, {.frequency = 30000, .volume = 4000, .pan = 100, .loop_kind = 8, .end = 4410});
    const Rendered r = render(m, *mixer, 4000);
    double sll = 0, srr = 0, slr = 0;
    for (size_t i = 1000; i < 4000; ++i) {  // once the ramp has settled
        sll += double(r.left(i)) * r.left(i);
        srr += double(r.right(i)) * r.right(i);
        slr += double(r.left(i)) * r.right(i);
    }
    EXPECT_GT(sll, 0);
    // This is the correlation of the two sides without removing their means. Perfectly opposite
    // words give -1, and the small tolerance covers only the rounding of the sums and the square
    // root.
    EXPECT_NEAR(slr / std::sqrt(sll * srr), -1.0, 1e-12);
    // Mono: no pan is special and none fails.
    m.w8(0, 55, 90);
    // Bit 0x8000 requests that volume and pan be computed again, so that the mixer looks at the
    // new pan byte 90. It is set once more before the stereo render, where 90 is neither 0 to 64
    // nor 100 and has to fail.
    m.w16(0, 0, m.r16(0, 0) | 0x8000);
    mixer->stereo = false;
    EXPECT_NO_THROW(render(m, *mixer, 64));
    mixer->stereo = true;
    m.w16(0, 0, m.r16(0, 0) | 0x8000);
    EXPECT_EQ(error_of([&] { render(m, *mixer, 64); }), "Invalid voice pan");
}

TEST(MixerRender, SixteenBitConversionFloorsAndSaturates) {
    struct Case {
        int16_t sample;
        int16_t volume;
        int voices;
        bool stereo;
        int16_t expected;
    } cases[] = {
        {-1, 1, 1, true, -1},          // floor(-1 / 4096), not 0
        {-1, 1, 1, false, -1},         // floor(-1 / 8192)
        {4096, 1, 1, true, 0},         // x = 4095: just below one step
        {4097, 1, 1, true, 1},         // x = 4096
        {32767, 1024, 8, true, 32767}, // far above full scale
        {-32768, 1024, 8, true, -32768},
        {32767, 1024, 16, false, 32767},
        {20000, 256, 1, true, static_cast<int16_t>((((20000 * 32767) >> 15) * 256) >> 12)},
    };
    // In stereo a 16-bit word is the sum of sample times volume, divided by 4096 with floor and
    // then limited; in mono the divisor is 8192. Eight voices of 32767 at volume 1024 give 32766 *
    // 8192 / 4096 = 65532, which is cut to 32767. The last row gives 19999 * 256 / 4096 = 1249.9,
    // so 1249.
    for (const Case& c : cases) {
        Machine m;
        auto mixer = make_mixer();
        mixer->stereo = c.stereo;
        mixer->set_sample(0, pcm16(std::vector<int16_t>(1000, c.sample)));
        // Identical voices add up before the conversion, so saturation applies to the sum and not
        // to a single voice. Sixteen voices in mono reach the same 65532 as eight in stereo.
        for (int v = 0; v < c.voices; ++v)
            start_fixed(m, v, {.loop_kind = 8, .end = 1000, .left = c.volume, .right = c.volume});
        const Rendered r = render(m, *mixer, 200);
        for (size_t i = 0; i < 200; ++i) {
            ASSERT_EQ(r.s[2 * i], c.expected) << c.sample << " x " << c.volume << " frame " << i;
            ASSERT_EQ(r.s[2 * i + 1], c.expected);
        }
        // Float output is the exact sum at 2^-27 (stereo) or 2^-28 (mono).
        const double x = static_cast<double>((int32_t{c.sample} * 32767) >> 15) * c.volume * c.voices;
        // The float output is not limited: cases whose 16-bit words saturate still show the full
        // sum here. Equality holds because these sums fit a float's mantissa.
        EXPECT_EQ(double(r.f[0]), x / (c.stereo ? 134217728.0 : 268435456.0));
    }
}

TEST(MixerRender, DeclickRampAcrossBlocks) {
    // A voice without loop ends 20 frames before a block end: its last output
    // continues at 31/32, 30/32, ... over 32 frames, into the next block.
    for (bool declick : {true, false}) {
        Machine m;
        auto mixer = make_mixer();
        mixer->boundary_declick = declick;
        mixer->set_sample(0, pcm16(std::vector<int16_t>(300, 10000)));
        start_fixed(m, 0, {.end = 108, .left = 100, .right = -37, .channel = 3});
        // Bits 0 and 2 of the channel's first byte are set beforehand, so the later read can show
        // that the ending voice clears bit 2 and leaves bit 0 alone.
        m.core.write(8, kMusic, channel_base(3), 0x05);
        const Rendered r = render(m, *mixer, 256, 128);
        const int64_t last_l = ((10000 * 32767) >> 15) * 100;
        const int64_t last_r = ((10000 * 32767) >> 15) * -37;
        EXPECT_EQ(r.left(107), last_l);
        for (int k = 0; k < 40; ++k) {
            // The left word is 9999 * 100 = 999900, so the first tail frame is 31 * 999900 / 32 =
            // 968653. At k = 31 the factor is already 0. Twenty frames of the tail fall into the
            // first block and twelve into the second.
            const int64_t want_l = declick && k < 32 ? (31 - k) * last_l / 32 : 0;
            // The division truncates towards zero, which matters for the negative side: 31 *
            // -369963 / 32 is -358401, while an arithmetic shift would give -358402.
            const int64_t want_r = declick && k < 32 ? (31 - k) * last_r / 32 : 0;
            ASSERT_EQ(r.left(108 + k), want_l) << "frame " << 108 + k;
            ASSERT_EQ(r.right(108 + k), want_r);
        }
        EXPECT_EQ(m.r16(0, 0), 0u);
        EXPECT_EQ(m.core.read(8, kMusic, channel_base(3)), 0x01u);  // the channel's voice no longer plays
    }
    // Short blocks take only their own frames from the tail.
    Machine m;
    auto mixer = make_mixer();
    mixer->set_sample(0, pcm16(std::vector<int16_t>(300, 10000)));
    start_fixed(m, 0, {.end = 100, .left = 64});
    // With pieces of 5 frames the voice ends exactly on a block boundary at frame 100, and its
    // 32-frame tail is spread over seven blocks. The mixer must therefore remember how far the
    // tail has got between calls.
    const Rendered r = render(m, *mixer, 150, 5);
    const int64_t last = ((10000 * 32767) >> 15) * 64;
    for (int k = 0; k < 32; ++k) ASSERT_EQ(r.left(100 + k), (31 - k) * last / 32) << k;
    EXPECT_EQ(r.left(132), 0);
}

TEST(MixerRender, VoiceEdgeCases) {
    std::vector<int16_t> data(1000, 5000);
    // Starts a looped voice that is valid by itself, lets setup spoil one or two fields, renders
    // once and returns the first left word, the flags and the position. Setup runs after
    // start_fixed, which would otherwise overwrite its changes.
    auto run = [&](auto setup, uint32_t frames = 64) {
        Machine m;
        auto mixer = make_mixer();
        mixer->set_sample(0, pcm16(data));
        start_fixed(m, 0, {.loop_kind = 8, .end = 1000, .left = 10, .right = 10});
        setup(m, *mixer);
        const Rendered r = render(m, *mixer, frames);
        return std::tuple(r.left(0), m.r16(0, 0), m.r32(0, 76));
    };
    // Step 0: position kept, flags not masked, nothing heard.
    auto [l0, f0, p0] = run([](Machine& m, Mixer&) {
        m.w32(0, 2, 0);
        m.w16(0, 0, 0x1001);
    });
    EXPECT_EQ(l0, 0);
    EXPECT_EQ(f0, 0x1001u);
    EXPECT_EQ(p0, 0u);
    // A frequency whose step needs 2^32 or more ends the voice.
    auto [l1, f1, p1] = run([](Machine& m, Mixer& mx) {
        // Bit 0x0020 makes the mixer derive the step from the frequency at offset 16 instead of
        // using the stored one. 0xFFFFFFFF Hz at 44100 is about 97391 samples per frame, or 6.4e9
        // in 16.16, which does not fit 32 bits.
        m.w16(0, 0, 0x0021);
        m.w32(0, 16, 0xFFFFFFFF);
        mx.sample_rate = 44100;
    });
    EXPECT_EQ(f1, 0x0200u);  // ended before its pieces: the stop mark stays
    // Loop end beyond the data, begin not below end, empty slot: ended at frame 0.
    for (auto setup : {+[](Machine& m, Mixer&) { m.w32(0, 68, 1001); },
                       +[](Machine& m, Mixer&) { m.w32(0, 64, 1000); },
                       +[](Machine& m, Mixer&) { m.w8(0, 54, 7); }}) {
        auto [l, f, p] = run(setup);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(f, 0x0200u);
    }
    // begin >= end is fine without a loop.
    auto [l2, f2, p2] = run([](Machine& m, Mixer&) {
        m.w8(0, 10, 0);
        m.w32(0, 64, 1000);
    });
    EXPECT_NE(l2, 0);
    EXPECT_EQ(f2, 0x0001u);
    // From position 0 at step 1.0, 64 frames lead to 64: the bad begin is not consulted when the
    // loop kind is 0.
    EXPECT_EQ(p2, 64u);
}

TEST(MixerRender, FailuresAndSettings) {
    // The lower limit is inclusive: 3999 is refused and 4000 accepted. 192001 is above the upper
    // limit.
    EXPECT_EQ(error_of([] { Mixer m(3999); }), "Invalid mixer sample rate");
    EXPECT_EQ(error_of([] { Mixer m(192001); }), "Invalid mixer sample rate");
    EXPECT_NO_THROW(Mixer(4000));
    auto mixer = make_mixer();
    EXPECT_EQ(mixer->cutoff[5], 127);
    EXPECT_EQ(mixer->interpolation, Interpolation::Linear);
    EXPECT_EQ(error_of([&] { mixer->set_sample(256, {}); }), "Sample size/index out of range");
    // The false flag marks 8-bit data, whose values must lie in -128 to 127 although they are
    // stored in 16-bit words. A refused sample leaves the slot empty, as the next line shows, so a
    // failed call has no partial effect.
    EXPECT_EQ(error_of([&] { mixer->set_sample(3, {false, {1, 128}}); }), "Invalid signed 8-bit sample");
    EXPECT_TRUE(mixer->samples[3].pcm.empty());
    mixer->set_sample(3, {false, {-128, 127}});
    EXPECT_EQ(mixer->samples[3].pcm.size(), 2u);

    Machine m;
    mixer->mix_volume = 129;
    std::vector<float> f(8);
    std::vector<int16_t> s(8);
    EXPECT_EQ(error_of([&] { mixer->render_float(m.core, kMusic, f.data(), 4, s.data()); }),
              "Mixing volume out of range");
    mixer->mix_volume = 128;
    // The voice count is read from the music segment at offset 302 when rendering, and 1 to 256 is
    // the accepted range. Machine sets it to 256, so tests that need fewer voices write it
    // themselves.
    for (uint32_t count : {0u, 257u}) {
        m.core.write(16, kMusic, 302, count);
        EXPECT_EQ(error_of([&] { mixer->render(m.core, kMusic, s.data(), 4); }), "Invalid mixer voice count");
    }
    // A voice count below 256 still flushes the carries above it.
    m.core.write(16, kMusic, 302, 256);
    mixer->set_sample(0, pcm16(std::vector<int16_t>(100, 8000)));
    // Voice 200 plays one block and is then cut off by a count of 100. Its last word, 7999 * 50 =
    // 399950, must still fade out, beginning with 31 * 399950 / 32 = 387451.
    start_fixed(m, 200, {.loop_kind = 8, .end = 100, .left = 50});
    render(m, *mixer, 10);
    m.core.write(16, kMusic, 302, 100);
    const Rendered r = render(m, *mixer, 40);
    EXPECT_EQ(r.left(0), 31 * (((8000 * 32767) >> 15) * 50) / 32);
    EXPECT_EQ(r.left(31), 0);
    EXPECT_EQ(interpolation_name(static_cast<Interpolation>(7)), std::string("Sinc8"));

    // What the blocks trust is checked at every public entry: the rate the
    // steps and filters were set up for, and the resampled piece's room.
    m.core.write(16, kMusic, 302, 256);
    std::vector<float> big_f(2 * 4001);
    std::vector<int16_t> big_s(2 * 4001);
    // Calls block with and without a float buffer and returns both messages, since either form
    // must apply the same checks. The buffers hold 4001 stereo frames, enough for the longest
    // call, including the one Linear accepts.
    auto blocks = [&](uint32_t frames) {
        return std::vector<std::string>{
            error_of([&] { mixer->block(m.core, kMusic, big_s.data(), frames, big_f.data()); }),
            error_of([&] { mixer->block(m.core, kMusic, big_s.data(), frames, nullptr); })};
    };
    for (Interpolation mode : {Interpolation::Nearest, Interpolation::Cubic, Interpolation::Sinc8}) {
        mixer->interpolation = mode;
        for (const std::string& e : blocks(4001))
            EXPECT_EQ(e, "Mixer block longer than 4000 frames needs Linear interpolation");
        for (const std::string& e : blocks(4000)) EXPECT_EQ(e, "");
    }
    mixer->interpolation = Interpolation::Linear;
    for (const std::string& e : blocks(4001)) EXPECT_EQ(e, "");
    // The rate is a public field, but steps and filters rely on the value given to the
    // constructor. A changed value must be refused by block, render and render_float alike, and
    // putting the old value back makes the mixer usable again.
    mixer->sample_rate = 48000;
    for (const std::string& e : blocks(10)) EXPECT_EQ(e, "Mixer sample rate changed after construction");
    EXPECT_EQ(error_of([&] { mixer->render(m.core, kMusic, s.data(), 4); }), "Mixer sample rate changed after construction");
    EXPECT_EQ(error_of([&] { mixer->render_float(m.core, kMusic, f.data(), 4, nullptr); }),
              "Mixer sample rate changed after construction");
    mixer->sample_rate = 44100;
    EXPECT_EQ(error_of([&] { mixer->render(m.core, kMusic, s.data(), 4); }), "");
}

TEST(MixerRender, FilterMacrosAndChannelMarks) {
    Machine m;
    auto mixer = make_mixer();
    // Feeds one byte as the player would, through registers: al holds the byte, di the channel
    // record and si the voice record. The mixer keeps the state of the sequence between calls, so
    // the order of the sends matters.
    auto send = [&](uint8_t byte, uint16_t di, uint16_t si) {
        m.core.al = byte;
        m.core.di = di;
        m.core.si = si;
        mixer->midi_byte(m.core, kMusic);
    };
    const uint16_t ch9 = static_cast<uint16_t>(channel_base(9));
    // The sequence F0 F0 00 followed by a value sets the cutoff of the channel in di. Here si
    // points at the record of voice 4, whose flag bit 0x40 is then set. The later sends pass 0 for
    // si and look at the channel values only.
    for (uint8_t b : {0xF0, 0xF0, 0x00, 0x40}) send(b, ch9, 0x5000 + 128 * 4);
    EXPECT_EQ(mixer->cutoff[9], 0x40);
    EXPECT_EQ(mixer->filter_changed[9], 1);
    EXPECT_EQ(m.r8(4, 0) & 0x40, 0x40u);
    for (uint8_t b : {0xF0, 0xF0, 0x01, 0x7F}) send(b, ch9, 0);
    EXPECT_EQ(mixer->resonance[9], 0x7F);
    for (uint8_t b : {0xF0, 0xF0, 0x02, 0x10, 0xF0, 0xF0, 0x00, 0x90}) send(b, ch9, 0);
    EXPECT_EQ(mixer->cutoff[9], 0x40);  // 02 dropped; a value with bit 7 ends the sequence
    for (uint8_t b : {0xF0, 0xF0, 0xF0, 0x00, 0x11}) send(b, ch9, 0);
    EXPECT_EQ(mixer->cutoff[9], 0x40);  // a third F0 drops the sequence
    // A single FF byte restores the filter defaults, cutoff 127 and resonance 0. Channel 63 is
    // marked as changed too although no macro addressed it, so the reset is not limited to the
    // channel in di.
    send(0xFF, ch9, 0);
    EXPECT_EQ(mixer->cutoff[9], 127);
    EXPECT_EQ(mixer->resonance[9], 0);
    EXPECT_EQ(mixer->filter_changed[63], 1);
    EXPECT_EQ(error_of([&] { mixer->set_filter(0, 128, 0); }), "Filter parameter out of range");
    EXPECT_EQ(error_of([&] { mixer->set_filter(64, 1, 1); }), "Filter parameter out of range");

    // A changed channel filter reaches its voice in the next block, and the
    // unfiltered corner (127, 255, 0) stays unfiltered.
    mixer->set_sample(0, pcm16(std::vector<int16_t>(100, 8000)));
    start_voice(m, 0, {.channel = 9, .loop_kind = 8, .end = 100});
    render(m, *mixer, 16);
    EXPECT_EQ(m.r16(0, 110), 0u);
    EXPECT_EQ(m.r16(0, 126), 0u);
    // Resonance 1 is the smallest step away from the unfiltered corner. It must produce a nonzero
    // coefficient at offset 110, reach the voice's own resonance byte at offset 63, and clear the
    // channel's changed mark once a block has used it.
    mixer->set_filter(9, 127, 1);
    render(m, *mixer, 16);
    EXPECT_NE(m.r16(0, 110), 0u);
    EXPECT_EQ(m.r8(0, 63), 1u);
    EXPECT_EQ(mixer->filter_changed[9], 0);
    // A voice without host channel keeps its own values; bad ones fail.
    m.w8(0, 58, 0x80);
    m.w8(0, 91, 200);
    m.w16(0, 0, m.r16(0, 0) | 0x0040);
    EXPECT_EQ(error_of([&] { render(m, *mixer, 16); }), "Invalid voice filter parameter");
    // 70 lacks the 0x80 mark, so it counts as a host channel, but channels run from 0 to 63.
    m.w8(0, 58, 70);
    m.w16(0, 0, m.r16(0, 0) | 0x0040);
    EXPECT_EQ(error_of([&] { render(m, *mixer, 16); }), "Invalid host channel in mixer");
}

TEST(MixerRender, ScopeCapture) {
    Machine m;
    auto mixer = make_mixer();
    mixer->scope = std::make_unique<ScopeBuffer>();
    mixer->scope_capture = true;
    mixer->set_sample(0, pcm16(std::vector<int16_t>(5000, 16000)));
    start_fixed(m, 0, {.end = 3040, .left = 2048, .right = 1024, .channel = 6});
    start_fixed(m, 1, {.end = 500, .left = 2048, .right = 1024, .channel = 7});
    // One block of 3,000 frames: only its last 2,048 reach the ring (voice 1,
    // which stopped at frame 500, leaves nothing there).
    render(m, *mixer, 3000, 3000);
    const ChannelScopeFrame& F = mixer->scope->frame;
    const double x = (16000 * 32767) >> 15;
    // The ring holds 2048 frames and the next write goes to 3000 - 2048 = 952. The captured window
    // begins at frame 952, well after voice 1 and its 32-frame tail are over at frame 532.
    EXPECT_EQ(F.write_position, 3000u % 2048);
    EXPECT_EQ(F.sequence, 1u);
    for (uint32_t i = 0; i < 2048; ++i) {
        ASSERT_EQ(F.ring[7][i][0], 0);
        // The scope converts by truncation, unlike the floor of the 16-bit output: 15999 * 2048 /
        // 4096 = 7999.5 becomes 7999, and the right side 3999.75 becomes 3999.
        ASSERT_EQ(F.ring[6][i][0], static_cast<int16_t>(std::trunc(x * 2048 / 134217728.0 * 32768)));
        ASSERT_EQ(F.ring[6][i][1], static_cast<int16_t>(std::trunc(x * 1024 / 134217728.0 * 32768)));
    }
    EXPECT_EQ(F.peak[7], 0.0f);
    EXPECT_FLOAT_EQ(F.peak[6], static_cast<float>(x * 2048 / 134217728.0));
    EXPECT_EQ(F.overload[6], 0);
    // Voice 0 ends at frame 3,040; its declick runs on through the next blocks' ring frames.
    render(m, *mixer, 20, 20);
    render(m, *mixer, 40, 40);
    render(m, *mixer, 40, 40);
    const int64_t word = static_cast<int64_t>(x) * 2048;
    EXPECT_EQ(F.ring[6][3039 % 2048][0], static_cast<int16_t>(std::trunc(double(word) / 134217728.0 * 32768)));
    for (int k = 0; k < 33; ++k)
        EXPECT_EQ(F.ring[6][(3040 + k) % 2048][0],
                  k < 32 ? static_cast<int16_t>(std::trunc(double((31 - k) * word / 32) / 134217728.0 * 32768)) : 0)
            << k;
    // Hold, decay and the overload mark over time.
    const float hold = F.hold[6];
    EXPECT_GT(hold, 0.2f);
    // Ten blocks of 2000 frames are 0.45 s, in which the hold value must not move. Four more bring
    // it to 0.63 s, by which time it must have begun to fall. The peak has meanwhile lost nearly
    // 13 dB, from 0.244 to about 0.057, which lies within the two bounds below.
    for (int i = 0; i < 10; ++i) render(m, *mixer, 2000, 2000);  // 0.45 s of silence
    EXPECT_EQ(F.hold[6], hold);
    for (int i = 0; i < 4; ++i) render(m, *mixer, 2000, 2000);
    EXPECT_LT(F.hold[6], hold);
    EXPECT_LT(F.peak[6], 0.1f);  // 20 dB per second
    EXPECT_GT(F.peak[6], 0.02f);
    // Full scale lights the overload mark for one second.
    start_fixed(m, 1, {.end = 5000, .left = 32767, .channel = 2});
    mixer->set_sample(0, pcm16(std::vector<int16_t>(5000, 32767)));
    render(m, *mixer, 100, 100);
    EXPECT_EQ(F.overload[2], 1);
    m.w16(1, 0, 0);
    // The voice was stopped by clearing its flags, so the mark is now running out: 42000 frames
    // are 0.95 s and it must still be lit, while 48000 frames are 1.09 s and it must be gone.
    for (int i = 0; i < 21; ++i) render(m, *mixer, 2000, 2000);  // 0.95 s
    EXPECT_EQ(F.overload[2], 1);
    for (int i = 0; i < 3; ++i) render(m, *mixer, 2000, 2000);
    EXPECT_EQ(F.overload[2], 0);
}

namespace {

// Collects what a run leaves behind: the error text, both outputs, the bytes of the 256 voice
// records and the raw scope frame. The scope stays empty in songs without one, so it then compares
// equal on both sides.
struct BlockResult {
    std::string error;
    std::vector<int16_t> s;
    std::vector<float> f;
    std::vector<uint8_t> voices;
    std::vector<uint8_t> scope;
    bool operator==(const BlockResult&) const = default;
};

}  // namespace

TEST(MixerRender, BulkKernelsMatchStepByStepOnRandomVoices) {
    // The fixed seed repeats the same songs with a given standard library. One generator feeds all
    // picks, so adding or moving a pick changes each value drawn after it. The picks are finished
    // before run is called; drawing inside run would give the two kernels different input.
    std::mt19937 rng(4242);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    for (int song = 0; song < 40; ++song) {
        // Samples: 8- and 16-bit, noise and tones.
        std::vector<SamplePCM> samples;
        for (int s = 0; s < 6; ++s) {
            const bool sixteen = pick(0, 1);
            std::vector<int16_t> pcm(pick(2, 6000));
            const double w = 0.001 * pick(1, 900);
            for (size_t i = 0; i < pcm.size(); ++i) {
                const double tone = std::sin(w * i) * (sixteen ? 30000 : 127);
                const int noise = sixteen ? static_cast<int>(pick(0, 8000)) - 4000 : static_cast<int>(pick(0, 20)) - 10;
                // Tone plus noise can reach 34000 in 16 bits or 137 in 8 bits, so it has to be
                // clamped. An 8-bit value outside -128 to 127 would make set_sample throw.
                pcm[i] = static_cast<int16_t>(std::clamp<int>(static_cast<int>(tone) + noise, sixteen ? -32768 : -128,
                                                              sixteen ? 32767 : 127));
            }
            samples.emplace_back(sixteen, std::move(pcm));
        }
        const uint32_t mode = pick(0, 3);
        const bool stereo = pick(0, 3) != 0;
        const bool scope = pick(0, 1);
        const uint32_t voices = pick(1, 12);
        std::vector<VoiceSpec> specs;
        for (uint32_t v = 0; v < voices; ++v) {
            VoiceSpec s;
            s.sample = pick(0, 5);
            const uint32_t len = static_cast<uint32_t>(samples[s.sample].pcm.size());
            s.channel = pick(0, 3) == 0 ? 0x80 | pick(0, 63) : pick(0, 63);
            s.frequency = pick(0, 9) == 0 ? pick(1, 2000000) : pick(2000, 120000);
            s.volume = pick(0, 8192);
            s.pan = pick(0, 4) == 0 ? 100 : pick(0, 64);
            s.loop_kind = std::array<uint8_t, 4>{0, 8, 24, 16}[pick(0, 3)];
            s.begin = pick(0, len - 1);
            // begin is at most len - 1, so the range from begin + 1 to len is never empty and each
            // loop is at least one sample long. Without a loop the voice ends where the sample
            // does.
            s.end = s.loop_kind ? pick(s.begin + 1, len) : len;
            // The start position covers the whole sample, so a looped voice may begin before its
            // loop or beyond the loop end, and both kernels must treat those cases alike.
            s.position = pick(0, len - 1);
            s.fraction = pick(0, 65535);
            s.cutoff = static_cast<uint8_t>(pick(0, 127));
            s.multiplier = static_cast<uint8_t>(pick(0, 255));
            s.resonance = static_cast<uint8_t>(pick(0, 127));
            specs.push_back(s);
        }
        std::vector<uint32_t> blocks;
        // About a quarter of the blocks may be long, up to 4000 frames, the limit for modes other
        // than Linear. The rest are short, which puts more block boundaries into loops, ramps and
        // tails.
        for (int b = 0; b < 6; ++b) blocks.push_back(pick(0, 3) == 0 ? pick(1, 4000) : pick(1, 200));
        std::vector<std::array<uint32_t, 3>> filters;
        for (int i = 0; i < 8; ++i) filters.push_back({pick(0, 63), pick(0, 127), pick(0, 127)});
        // Builds a new machine and mixer from the values drawn above, so the two runs differ in
        // step_by_step_kernels alone.
        auto run = [&](bool step_by_step) {
            Machine m;
            auto mixer = make_mixer();
            mixer->step_by_step_kernels = step_by_step;
            mixer->interpolation = static_cast<Interpolation>(mode);
            mixer->stereo = stereo;
            mixer->volume_ramp = true;
            mixer->mix_volume = 64;
            if (scope) {
                mixer->scope = std::make_unique<ScopeBuffer>();
                mixer->scope_capture = true;
            }
            for (size_t i = 0; i < samples.size(); ++i) mixer->set_sample(static_cast<uint32_t>(i), samples[i]);
            for (const auto& f : filters) mixer->set_filter(f[0], f[1], f[2]);
            for (uint32_t v = 0; v < voices; ++v) start_voice(m, v, specs[v]);
            BlockResult out;
            for (uint32_t n : blocks) {
                std::vector<int16_t> s(2 * n);
                std::vector<float> f(2 * n);
                // Every third song mixes without the float output (no wide accumulators).
                if (song % 3 == 2) out.error = error_of([&] { mixer->render(m.core, kMusic, s.data(), n); });
                else out.error = error_of([&] { mixer->render_float(m.core, kMusic, f.data(), n, s.data()); });
                out.s.insert(out.s.end(), s.begin(), s.end());
                // In songs rendered without float output this vector is all zeros, so comparing it
                // later says something only for the other two thirds of the songs.
                out.f.insert(out.f.end(), f.begin(), f.end());
                // Stops at the first failing block but keeps its output, so both kernels must fail
                // in the same block with the same message and the same buffers.
                if (!out.error.empty()) break;
            }
            out.voices = m.voices();
            if (scope) {
                const auto* p = reinterpret_cast<const uint8_t*>(&mixer->scope->frame);
                out.scope.assign(p, p + sizeof(ChannelScopeFrame));
            }
            return out;
        };
        const BlockResult ref = run(true);
        const BlockResult fast = run(false);
        ASSERT_EQ(ref.error, fast.error) << "song " << song;
        ASSERT_TRUE(ref.s == fast.s) << "song " << song << " mode " << mode;
        ASSERT_TRUE(ref.f == fast.f) << "song " << song;
        ASSERT_TRUE(ref.voices == fast.voices) << "song " << song;
        ASSERT_TRUE(ref.scope == fast.scope) << "song " << song;
    }
}

TEST(MixerRender, SilentVoicesMoveWithoutKernel) {
    // A voice at volume 0 (current and target) only moves: step x frames in
    // 16.16, wrapped into a forward loop; a voice without loop that reaches
    // its end stops where it was (its channel's bit 2 cleared). The steps are those of the
    // silent-advance routine.
    struct Case {
        // Steps are 16.16 numbers: in the second case 3 * 0xC000 + 0xC000 = 0x30000, exactly three
        // samples with no fraction left, so 5 becomes 8. In the third, 10.5 + 150 = 160.5, less
        // two loop lengths of 60, is 40.5.
        uint32_t step, position, fraction;
        uint8_t loop_kind;
        uint32_t begin, end, frames;
        uint32_t want_position, want_fraction, want_flags;
        uint64_t want_steps;
    } cases[] = {
        {0x10000, 0, 0, 0, 0, 1000, 64, 64, 0, 0x0001, 11},
        {0x0C000, 5, 0xC000, 0, 0, 1000, 3, 8, 0, 0x0001, 11},           // the fraction carries
        {0x18000, 10, 0x8000, 8, 10, 70, 100, 40, 0x8000, 0x0001, 19},   // 160.5 wraps to 40.5
        {0x10000, 20, 0x1234, 8, 10, 70, 50, 10, 0x1234, 0x0001, 19},    // exactly the end: the begin
        {0x10000, 990, 0, 0, 0, 1000, 64, 990, 0, 0x0000, 15},           // ends: stopped (unmoved), masked to 0
    };
    for (const Case& c : cases) {
        for (bool step_by_step : {false, true}) {
            Machine m;
            auto mixer = make_mixer();
            mixer->step_by_step_kernels = step_by_step;
            mixer->set_sample(0, pcm16(std::vector<int16_t>(1000, 3000)));
            start_fixed(m, 0, {.step = c.step, .loop_kind = c.loop_kind, .begin = c.begin, .end = c.end,
                               .position = c.position, .fraction = c.fraction, .left = 0, .right = 0, .channel = 5});
            m.core.write(8, kMusic, channel_base(5), 0x05);
            const Rendered r = render(m, *mixer, c.frames, c.frames);
            SCOPED_TRACE(testing::Message() << "step " << c.step << " position " << c.position << " frames "
                                            << c.frames << " step by step " << step_by_step);
            EXPECT_EQ(m.r32(0, 76), c.want_position);
            EXPECT_EQ(m.r16(0, 72), c.want_fraction);
            EXPECT_EQ(m.r16(0, 0), c.want_flags);
            // The expected budget depends on the path taken and not on the frame count: 11 steps
            // for a plain move of either 64 or 3 frames, 19 when the position wraps and 15 when
            // the voice ends. The bulk kernel has to charge the same as the step-by-step one.
            EXPECT_EQ(m.core.budget_used(), c.want_steps);
            EXPECT_EQ(m.core.read(8, kMusic, channel_base(5)), c.want_flags ? 0x05u : 0x01u);
            EXPECT_EQ(r.left(0), 0);
        }
    }
    // Many silent voices of every loop kind over several blocks: the records,
    // the frames variable and the budget as the machine's routines leave them.
    std::mt19937 rng(77);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    for (int round = 0; round < 30; ++round) {
        std::vector<FixedVoice> voices;
        for (uint32_t v = 0; v < 20; ++v) {
            FixedVoice f;
            f.loop_kind = std::array<uint8_t, 4>{0, 8, 8, 24}[pick(0, 3)];
            f.begin = pick(0, 2998);
            // Loops are at most 40 samples long while a step can reach 8 samples per frame, so a
            // block may wrap many times. begin stops at 2998, which keeps the upper limit at or
            // above begin + 1.
            f.end = f.loop_kind ? pick(f.begin + 1, std::min(3000u, f.begin + pick(1, 40))) : pick(1, 3000);
            f.position = pick(0, f.end - 1);
            f.fraction = pick(0, 65535);
            f.step = pick(0, 3) == 0 ? pick(1, 0x4000) : pick(1, 0x80000);
            f.left = f.right = 0;
            f.channel = pick(0, 1) ? pick(0, 63) : 0x80;
            voices.push_back(f);
        }
        std::vector<uint32_t> blocks;
        for (int b = 0; b < 5; ++b) blocks.push_back(pick(1, 600));
        auto run = [&](bool step_by_step) {
            Machine m;
            auto mixer = make_mixer();
            mixer->step_by_step_kernels = step_by_step;
            mixer->set_sample(0, pcm16(std::vector<int16_t>(3000, 1000)));
            // Uses every third record, 0 to 57, so idle voices lie between the moving ones and
            // skipping them is tested as well.
            for (uint32_t v = 0; v < voices.size(); ++v) start_fixed(m, 3 * v, voices[v]);
            std::vector<uint64_t> budgets;
            for (uint32_t n : blocks) {
                render(m, *mixer, n, n);
                // The budget and the frames variable at offset 344 are recorded after each block,
                // so a difference that later blocks would cancel out is still found.
                budgets.push_back(m.core.budget_used());
                budgets.push_back(m.core.read(32, kMusic, 344));
            }
            std::vector<uint8_t> memory = m.voices();
            // An ending voice also writes to its channel's first byte, which lies outside the
            // voice records, so these 64 bytes are added to the comparison.
            for (uint32_t c = 0; c < 64; ++c) memory.push_back(static_cast<uint8_t>(m.core.read(8, kMusic, channel_base(c))));
            return std::pair(memory, budgets);
        };
        const auto machine = run(true);
        const auto fast = run(false);
        ASSERT_TRUE(machine.first == fast.first) << "round " << round;
        ASSERT_EQ(machine.second, fast.second) << "round " << round;
    }
}

TEST(MixerRender, VoiceFallingSilentFlushesItsCarryAndForgetsItsRamp) {
    // A voice the engine stops between blocks (playing bit cleared, or the
    // empty sample slot 100) ramps its last output down over the next block's
    // first 32 frames.
    const int64_t last = ((10000 * 32767) >> 15) * 100;
    for (auto silence : {+[](Machine& m) { m.w16(3, 0, 0); }, +[](Machine& m) { m.w8(3, 54, 100); }}) {
        Machine m;
        auto mixer = make_mixer();
        mixer->set_sample(0, pcm16(std::vector<int16_t>(1000, 10000)));
        start_fixed(m, 3, {.loop_kind = 8, .end = 1000, .left = 100, .right = -37});
        // This block leaves the voice's last output behind as the carry. The voice is then
        // silenced between blocks, so the mixer has to notice at the start of the next one that
        // the voice no longer plays.
        render(m, *mixer, 64, 64);
        silence(m);
        const Rendered r = render(m, *mixer, 64, 64);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(r.left(k), k < 32 ? (31 - k) * last / 32 : 0) << "frame " << k;
    }
    // Started again at volume 0 without a volume change, it stays silent: the
    // ramp target of its earlier note is not brought back.
    Machine m;
    auto mixer = make_mixer();
    mixer->volume_ramp = true;
    mixer->set_sample(0, pcm16(std::vector<int16_t>(1000, 10000)));
    start_voice(m, 3, {.volume = 3000, .loop_kind = 8, .end = 1000});
    render(m, *mixer, 256, 64);
    m.w16(3, 0, 0);
    // The stopped voice's tail takes 32 frames, so this block of 64 uses it up. Without it the
    // tail would sound in the last render and hide whether the restarted voice is silent.
    render(m, *mixer, 64, 64);
    // Only the playing bit is set, with no request to recompute the volume, and both volume pairs
    // at offsets 12 and 28 are zeroed. Any sound now could come only from ramp state the mixer had
    // kept outside the record.
    m.w16(3, 0, 0x0001);
    m.w32(3, 12, 0);
    m.w32(3, 28, 0);
    const uint32_t before = m.r32(3, 76);
    const Rendered r = render(m, *mixer, 64, 64);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(r.left(k), 0) << "frame " << k;
    EXPECT_EQ(m.r32(3, 12), 0u);
    // Silence does not stop the movement: at step 1.0 the position advances by 64 and wraps at the
    // loop end of 1000.
    EXPECT_EQ(m.r32(3, 76), (before + 64) % 1000);
}
