// The mixer against independent models made by the fixture script (numpy and
// scipy): sinc taps, filter coefficients and response, loop index sequences,
// interpolation quality; and the silent advance against audible mixing.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "mixer_support.hpp"
#include "support/test_support.hpp"

using namespace vl;
using namespace vl::audio;
using namespace vl::test;

namespace {

std::filesystem::path fixture(const char* name) { return data_dir() / "player" / name; }

std::unique_ptr<Mixer> make_mixer() { return std::make_unique<Mixer>(44100); }

// Works in place and without scaling, and needs a length that is a power of two. The first loop
// reorders the input by reversed index bits, the second merges transforms of length 2, 4, 8 and so
// on up to n.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // j is i with its bits reversed, kept up by adding one from the top bit downwards. For n = 8
    // it runs 4, 2, 6, 1, 5, 3, 7 as i goes from 1 to 7.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once; without the test the second visit
        // would undo the first.
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                // The twiddle factor is built by repeated multiplication, so its rounding error
                // grows slowly with len.
                w *= wl;
            }
        }
    }
}

// Energy outside the tone's neighbourhood relative to the tone, in dB, with a
// 4-term Blackman-Harris window (as the fixture measures its model).
double spurious_db(const std::vector<double>& y, double cycles) {
    // The length goes straight to fft, so it has to be a power of two; the caller here passes 4096
    // values.
    const size_t n = y.size();
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = y[i] * w;
    }
    fft(a);
    std::vector<double> spec(n / 2 + 1);
    // std::norm is the squared magnitude, a power, which is why the result below uses 10 * log10
    // and not 20. Only half the spectrum is kept, since real input mirrors it and the ratio stays
    // the same.
    for (size_t i = 0; i <= n / 2; ++i) spec[i] = std::norm(a[i]);
    // The number of periods in the buffer is also the bin of the tone: 128 cycles in 4096 values
    // peak at bin 128.
    const long k = std::lround(cycles);
    double tone = 0, total = 0, dc = 0;
    for (size_t i = 0; i <= n / 2; ++i) {
        total += spec[i];
        // The window spreads the tone over several bins, so 10 on either side count as tone.
        // cycles has to be at least 16, or this range overlaps the six lowest bins and their
        // energy is subtracted twice below.
        if (static_cast<long>(i) >= k - 10 && static_cast<long>(i) <= k + 10) tone += spec[i];
        if (i < 6) dc += spec[i];
    }
    return 10 * std::log10((total - tone - dc) / tone);
}

}  // namespace

TEST(MixerQuality, SincTableMatchesNumpy) {
    const auto bytes = read_file(fixture("mixer_sinc.bin"));
    // 1024 phases of 8 taps, each an 8-byte double, stored phase by phase without a header.
    ASSERT_EQ(bytes.size(), 1024u * 8 * 8);
    auto mixer = make_mixer();
    const auto& table = mixer->sinc_table;
    for (size_t i = 0; i < 1024; ++i) {
        double sum = 0;
        for (size_t k = 0; k < 8; ++k) {
            double expected;
            // Copying the bytes avoids reading a double from storage that may not be aligned for
            // it. Phase 1, tap 2 lies at 8 * (8 + 2) = byte 80.
            std::memcpy(&expected, bytes.data() + 8 * (8 * i + k), 8);
            ASSERT_NEAR(table[i][k], expected, 1e-13) << i << " " << k;
            sum += table[i][k];
        }
        // Taps that sum to one leave a constant signal at its level at every phase, so the level
        // does not ripple with the fraction.
        EXPECT_NEAR(sum, 1.0, 1e-14);
    }
    // Tap 3 is the one on the current position; the formula test further down reads value(p + k -
    // 3) for the same reason.
    EXPECT_NEAR(table[0][3], 1.0, 1e-12);  // phase 0 is the sample itself
}

TEST(MixerQuality, FilterCoefficientsMatchNumpyFloat32) {
    const auto v = numbers(fixture("mixer_filter_coefficients.txt"));
    ASSERT_FALSE(v.empty());
    // The first number counts the records; each then holds cutoff, multiplier, resonance, rate and
    // the expected a, b and c.
    const size_t count = static_cast<size_t>(v[0]);
    ASSERT_EQ(v.size(), 1 + 7 * count);
    size_t mismatches = 0;
    for (size_t i = 0; i < count; ++i) {
        const double* e = &v[1 + 7 * i];
        FilterRecord rec;
        rec.input = static_cast<int16_t>(e[0] * e[1]);
        rec.rate = static_cast<int32_t>(e[3]);
        rec.damping = filter_quality(static_cast<uint32_t>(e[2]));
        vl_filter_x87(rec);
        // Compared without tolerance, because the integer recurrence in the next test is checked
        // sample for sample and one unit in a weight would change it.
        if (rec.a != e[4] || rec.b != e[5] || rec.c != e[6]) {
            ++mismatches;
            ADD_FAILURE() << "cutoff " << e[0] << " multiplier " << e[1] << " resonance " << e[2] << " rate " << e[3]
                          << ": " << rec.a << " " << rec.b << " " << rec.c << " expected " << e[4] << " " << e[5]
                          << " " << e[6];
        }
        // The weights pass DC: a + b + c is 16384 before rounding.
        EXPECT_NEAR(rec.a + rec.b + rec.c, 16384, 2);
        // Stops after the eleventh mismatch, so a general error does not flood the log with every
        // record.
        if (mismatches > 10) break;
    }
    // Quality table corners.
    EXPECT_FLOAT_EQ(filter_quality(0), 1.0f);
    // The expected values follow 10^(-3r / 320): r = 32 gives 10^-0.3 = 0.5012, and r = 127 gives
    // 10^-1.190625 = 0.0645.
    EXPECT_NEAR(filter_quality(32), 0.5012, 1e-4);
    EXPECT_NEAR(filter_quality(64), 0.2512, 1e-4);
    EXPECT_NEAR(filter_quality(127), 0.0645, 1e-4);
}

TEST(MixerQuality, FilteredVoiceFollowsTheDifferenceEquation) {
    const auto v = numbers(fixture("mixer_filter_response.txt"));
    ASSERT_FALSE(v.empty());
    // One cursor walks the whole fixture, so the reads must keep this order: noise count and
    // noise, number of settings, then per setting six parameters, the response pairs with their
    // count, and one expected output per noise value.
    size_t at = 0;
    const size_t noise_count = static_cast<size_t>(v[at++]);
    std::vector<int16_t> noise;
    for (size_t i = 0; i < noise_count; ++i) noise.push_back(static_cast<int16_t>(v[at++]));
    const size_t settings = static_cast<size_t>(v[at++]);
    // A fixture with too few settings fails here instead of passing with hardly anything checked.
    ASSERT_GE(settings, 3u);
    for (size_t s = 0; s < settings; ++s) {
        const int cut = static_cast<int>(v[at]), mult = static_cast<int>(v[at + 1]), res = static_cast<int>(v[at + 2]);
        const int16_t a = static_cast<int16_t>(v[at + 3]), b = static_cast<int16_t>(v[at + 4]),
                      c = static_cast<int16_t>(v[at + 5]);
        at += 6;
        const size_t nf = static_cast<size_t>(v[at++]);
        std::vector<std::pair<double, double>> response;
        for (size_t i = 0; i < nf; ++i, at += 2) response.emplace_back(v[at], v[at + 1]);
        std::vector<int32_t> expected;
        for (size_t i = 0; i < noise_count; ++i) expected.push_back(static_cast<int32_t>(v[at++]));

        // The mixer's own coefficients for these settings are the ones the model used.
        FilterRecord rec;
        rec.input = static_cast<int16_t>(cut * mult);
        rec.rate = 44100;
        rec.damping = filter_quality(static_cast<uint32_t>(res));
        vl_filter_x87(rec);
        ASSERT_EQ(rec.a, a);
        ASSERT_EQ(rec.b, b);
        ASSERT_EQ(rec.c, c);

        // Both kernel choices are held to the same expected values, so they have to agree with
        // each other bit for bit as well.
        for (bool step_by_step : {false, true}) {
            // White noise: sample for sample the integer recurrence.
            Machine m;
            auto mixer = make_mixer();
            mixer->step_by_step_kernels = step_by_step;
            mixer->set_sample(0, pcm16(noise));
            start_fixed(m, 0, {.end = static_cast<uint32_t>(noise.size()), .a = a, .b = b, .c = c});
            // Ten frames fewer than the noise has values, to keep the end of the sample out of the
            // comparison; the loop below uses the same limit.
            const Rendered r = render(m, *mixer, static_cast<uint32_t>(noise.size()) - 10);
            for (size_t i = 0; i + 10 < noise.size(); ++i) {
                ASSERT_EQ(r.left(i), expected[i]) << "setting " << s << " frame " << i;
                ASSERT_EQ(r.right(i), expected[i]);
            }
        }

        // Long white noise: the response estimated from the rendered output
        // (averaged cross spectrum over input spectrum) against scipy's.
        const uint32_t segment = 4096, length = segment * 24;
        // The seed depends on the setting only, so a failure repeats with the same standard
        // library. Another library may draw other values, as uniform_int_distribution is not fixed
        // by the standard; the tolerance below has to allow for that.
        std::mt19937 rng(77 + static_cast<uint32_t>(s));
        std::vector<int16_t> white(length + 16);
        // Half of the 16-bit range leaves room for a resonant gain of about two before the limit
        // is reached.
        for (auto& x : white) x = static_cast<int16_t>(std::uniform_int_distribution<int>(-16000, 16000)(rng));
        Machine m;
        auto mixer = make_mixer();
        mixer->set_sample(0, pcm16(white));
        start_fixed(m, 0, {.end = static_cast<uint32_t>(white.size()), .a = a, .b = b, .c = c});
        const Rendered r = render(m, *mixer, length, 4000);
        for (const auto& [freq, magnitude] : response) {
            // The bin may be fractional, 1000 Hz gives 92.88, which is why the sums below evaluate
            // one frequency directly instead of using fft.
            const double bin = freq * segment / 44100.0;
            std::complex<double> cross = 0;
            double power = 0;
            // Segments overlap by half, which gives 47 of them from 24 lengths; the Hann window
            // fades out the edges of each, and its neighbours cover them.
            for (uint32_t start = 0; start + segment <= length; start += segment / 2) {
                std::complex<double> X = 0, Y = 0;
                for (uint32_t i = 0; i < segment; ++i) {
                    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / segment);
                    const auto e = std::polar(w, -2 * std::numbers::pi * bin * i / segment);
                    // The input is brought to the scale of the filtered output first: 16000 counts
                    // as 7999 here. The shift is 16, while x_of in a later test uses 15 for voices
                    // started without a, b and c; mixing them up changes the ratio by two.
                    X += static_cast<double>((white[start + i] * 32767) >> 16) * e;
                    Y += static_cast<double>(r.left(start + i)) * e;
                }
                // Multiplying by the conjugate input cancels the random phase of each segment, so
                // the parts of Y that follow X add up while unrelated parts average out.
                cross += Y * std::conj(X);
                power += std::norm(X);
            }
            const double measured = std::abs(cross) / power;
            // The relative part covers the pass band; the constant 0.003 matters where the filter
            // lets almost nothing through and 4 percent would be nearly zero.
            EXPECT_NEAR(measured, magnitude, 0.04 * magnitude + 0.003)
                << "cutoff " << cut << " resonance " << res << " at " << freq << " Hz";
        }
    }
}

TEST(MixerQuality, LoopIndexSequencesMatchFrameByFrameModel) {
    const auto v = numbers(fixture("mixer_loops.txt"));
    ASSERT_FALSE(v.empty());
    std::vector<int16_t> ramp(200);
    // Each value names its own index. Steps of 4 keep neighbours apart after the mixer's scaling,
    // which loses up to one unit; with steps of 1, indices 0 and 1 would both come out as 0.
    for (int i = 0; i < 200; ++i) ramp[i] = static_cast<int16_t>(4 * i);
    // Each case has seven numbers of setup followed by one expected sample index per frame, so the
    // cursor advances by 7 + frames.
    size_t at = 1;
    const size_t count = static_cast<size_t>(v[0]);
    for (size_t n = 0; n < count; ++n) {
        FixedVoice fv;
        fv.loop_kind = static_cast<uint8_t>(v[at]);
        fv.begin = static_cast<uint32_t>(v[at + 1]);
        fv.end = static_cast<uint32_t>(v[at + 2]);
        fv.position = static_cast<uint32_t>(v[at + 3]);
        fv.fraction = static_cast<uint32_t>(v[at + 4]);
        fv.step = static_cast<uint32_t>(v[at + 5]);
        const uint32_t frames = static_cast<uint32_t>(v[at + 6]);
        at += 7;
        Machine m;
        auto mixer = make_mixer();
        mixer->interpolation = Interpolation::Nearest;
        mixer->set_sample(0, pcm16(ramp));
        start_fixed(m, 0, fv);
        // Uneven pieces, so that block edges fall anywhere.
        const Rendered r = render(m, *mixer, frames, 37 + static_cast<uint32_t>(n % 5) * 50);
        for (uint32_t i = 0; i < frames; ++i) {
            const int64_t x = r.left(i);
            // Undoes the scaling: index 5 is stored as 20, comes out as 20 * 32767 >> 15 = 19, and
            // (19 + 1) / 4 is 5 again. Index 0 gives 0 and 1 / 4 = 0.
            ASSERT_EQ((x + 1) / 4, static_cast<int64_t>(v[at + i]))
                << "case " << n << " kind " << int(fv.loop_kind) << " loop " << fv.begin << ".." << fv.end
                << " step " << fv.step << " frame " << i;
        }
        at += frames;
        EXPECT_EQ(m.r16(0, 0), 0x0001u);  // still playing
    }
}

TEST(MixerQuality, SilentAdvanceLandsWhereAudibleMixingWould) {
    // The contents do not matter, since only positions are compared; the data just has to be
    // longer than every loop end.
    std::vector<int16_t> data(5000, 300);
    // The table includes loops of one and three values and steps longer than the loop: 0x1234567
    // is about 291 values a frame against a loop of 200, so a single frame can pass the loop end
    // more than once.
    struct Case {
        uint8_t kind;
        uint32_t begin, end, position, step;
    } cases[] = {
        {8, 100, 4000, 0, 0x10000},     {8, 10, 13, 0, 0x10000},       {8, 10, 13, 5, 0x2A000},
        {8, 1000, 1001, 200, 0x18000},  {24, 100, 4000, 3990, 0x10000}, {24, 10, 13, 0, 0x2A000},
        {24, 10, 13, 11, 0x9000},       {24, 0, 1, 0, 0x5000},        {24, 300, 500, 450, 0x7FFFF},
        {8, 300, 500, 450, 0x1234567},  {24, 300, 500, 450, 0x1234567},
    };
    for (const Case& c : cases) {
        for (uint32_t piece : {128u, 33u, 4000u}) {
            Machine m;
            auto mixer = make_mixer();
            mixer->set_sample(0, pcm16(data));
            // The fraction starts away from zero so that a lost or wrongly carried fraction shows
            // up in the comparison.
            FixedVoice audible{.step = c.step, .loop_kind = c.kind, .begin = c.begin, .end = c.end,
                               .position = c.position, .fraction = 0x1357};
            FixedVoice silent = audible;
            // Zero volumes are the only difference between the two voices, and both run on one
            // machine through the same render calls.
            silent.left = silent.right = 0;
            start_fixed(m, 0, audible);
            start_fixed(m, 1, silent);
            // The state is compared after each block and carried into the next, so a small error
            // in one advance is caught before later blocks can hide it.
            for (int block = 0; block < 12; ++block) {
                render(m, *mixer, piece, piece);
                // A ping-pong voice left exactly at its end is turned before its next piece.
                auto state = [&](uint32_t v) {
                    // Position, fraction and direction are read from the voice record, and any
                    // nonzero direction byte counts as 1.
                    uint32_t p = m.r32(v, 76), f = m.r16(v, 72), d = m.r8(v, 11) ? 1 : 0;
                    if (c.kind == 24 && d == 0 && p == c.end) {
                        p = c.end - 1;
                        // Applies the pending turn to the copy only: with end 13, position 13 and
                        // fraction 0x4000 become 12 and 0xC000, going backwards. The mask keeps a
                        // fraction of 0 at 0 instead of 65536.
                        f = (65536 - f) & 0xFFFF;
                        d = 1;
                    }
                    return std::tuple(p, f, d);
                };
                ASSERT_EQ(state(0), state(1)) << "kind " << int(c.kind) << " loop " << c.begin << ".." << c.end
                                              << " step " << c.step << " piece " << piece << " block " << block;
                EXPECT_EQ(m.r16(1, 0), 0x0001u);
            }
        }
    }
    // Without a loop: the silent voice stops at the end, its channel loses bit 2,
    // its position stays.
    Machine m;
    auto mixer = make_mixer();
    mixer->set_sample(0, pcm16(data));
    start_fixed(m, 1, {.step = 0x30000, .end = 1000, .position = 900, .left = 0, .right = 0, .channel = 7});
    // Written after start_fixed, so the flags have a known value before the first render whatever
    // the start left there.
    m.core.write(8, kMusic, channel_base(7), 0x07);
    render(m, *mixer, 20);
    // 20 frames at 3 values each: 900 + 60. The next 20 would reach 1020, past the end at 1000, so
    // the voice stops within the second render.
    EXPECT_EQ(m.r32(1, 76), 960u);
    EXPECT_EQ(m.r16(1, 0), 0x0001u);
    render(m, *mixer, 20);
    EXPECT_EQ(m.r16(1, 0), 0u);
    EXPECT_EQ(m.r32(1, 76), 960u);
    EXPECT_EQ(m.core.read(8, kMusic, channel_base(7)), 0x03u);
}

TEST(MixerQuality, InterpolationSpuriousEnergyFallsByMode) {
    const auto v = numbers(fixture("mixer_interpolation.txt"));
    ASSERT_FALSE(v.empty());
    const size_t count = static_cast<size_t>(v[0]);
    for (size_t n = 0; n < count; ++n) {
        // Seven numbers per case: step, sine period, cycles in the output, and the expected level
        // for each of the four modes.
        const double* e = &v[1 + 7 * n];
        const uint32_t step = static_cast<uint32_t>(e[0]);
        const double period = e[1], cycles = e[2];
        // The voice starts at 1000 and runs 4096 frames, so a step must stay below about 4.6
        // values or the sample ends inside the measurement.
        std::vector<int16_t> sine(20000);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * i / period)));
        double measured[4];
        for (uint32_t mode = 0; mode < 4; ++mode) {
            Machine m;
            auto mixer = make_mixer();
            // The cast relies on the order of the enumerators, which has to match the order of the
            // four fixture columns.
            mixer->interpolation = static_cast<Interpolation>(mode);
            mixer->set_sample(0, pcm16(sine));
            start_fixed(m, 0, {.step = step, .end = 20000, .position = 1000});
            const Rendered r = render(m, *mixer, 4096);
            std::vector<double> y(4096);
            for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(r.left(i));
            // cycles has to equal 4096 * step / 65536 / period, or the tone is sought in the wrong
            // bin. A step of 0x10000 with period 32 gives 128.
            measured[mode] = spurious_db(y, cycles);
            EXPECT_NEAR(measured[mode], e[3 + mode], 1.5) << interpolation_name(static_cast<Interpolation>(mode))
                                                          << " step " << step;
        }
        // Levels are in dB, lower being better. These margins hold the modes in order on their
        // own, even if the fixture values were regenerated.
        EXPECT_GT(measured[0], measured[1] + 5);
        EXPECT_GT(measured[1], measured[2] + 3);
        EXPECT_GT(measured[2], measured[3] + 3);
    }
}

TEST(MixerQuality, InterpolationTapsAtSampleEdges) {
    // Expected output for a resampled value: rounded, then scaled by 32767 / 32768 with a shift
    // that rounds down. So -625 stays -625 but 625 becomes 624.
    auto x_of = [](double y) { return (static_cast<int64_t>(std::llround(y)) * 32767) >> 15; };
    {
        // Cubic at the loop begin: the lead-in before B until the voice has
        // wrapped once, the loop's end afterwards (a = tap P-1, t = 0.5 gives -a/16).
        std::vector<int16_t> s(30, 0);
        s[9] = 10000;
        s[19] = -10000;
        Machine m;
        auto mixer = make_mixer();
        mixer->interpolation = Interpolation::Cubic;
        mixer->set_sample(0, pcm16(s));
        start_fixed(m, 0, {.loop_kind = 8, .begin = 10, .end = 20, .position = 10, .fraction = 0x8000});
        const Rendered r = render(m, *mixer, 25);
        EXPECT_EQ(r.left(0), x_of(-625.0));
        // The loop is 10 values long, so frames 10 and 20 stand at 10.5 like frame 0. Only the tap
        // before the loop begin changes, from s[9] = 10000 to s[19] = -10000, which turns -625
        // into 625.
        EXPECT_EQ(r.left(10), x_of(625.0));
        EXPECT_EQ(r.left(20), x_of(625.0));
    }
    {
        // Beyond the end of a sample without loop the last value repeats.
        Machine m;
        auto mixer = make_mixer();
        mixer->interpolation = Interpolation::Cubic;
        mixer->set_sample(0, pcm16({0, 0, 0, 8000}));
        start_fixed(m, 0, {.end = 4, .position = 2, .fraction = 0x8000});
        const Rendered r = render(m, *mixer, 1);
        // At 2.5 the taps are 0, 0, 8000 and the repeated 8000. With t = 0.5 the weights are -1,
        // 9, 9 and -1 sixteenths, so the result is (72000 - 8000) / 16 = 4000.
        EXPECT_EQ(r.left(0), x_of(4000.0));  // 4500 if the tap past the end read 0
    }
    {
        // Nearest truncates; an 8-bit sample is scaled by 256.
        Machine m;
        auto mixer = make_mixer();
        mixer->interpolation = Interpolation::Nearest;
        mixer->set_sample(0, {false, {-128, 127, 5}});
        // Both frames sit just below the next value: 0x0FFFF selects index 0 and 0x1FFFE index 1.
        // Rounding to the nearest would pick 1 and 2 instead.
        start_fixed(m, 0, {.step = 0xFFFF, .end = 3, .fraction = 0xFFFF});
        const Rendered r = render(m, *mixer, 2);
        EXPECT_EQ(r.left(0), x_of(-32768.0));
        EXPECT_EQ(r.left(1), x_of(32512.0));
    }
}

// Cubic and Sinc8 pieces value by value against the formulas computed frame by
// frame here, at every vector width the resampler may use: random 16-bit and
// 8-bit values (Cubic overshoots past the 16-bit range on them), and a step of
// 1.5 values, whose fractions of one half land Cubic on many exact halves.
TEST(MixerQuality, InterpolatedPiecesFollowTheFormulaAtEveryVectorWidth) {
    struct Case {
        Interpolation mode;
        bool sixteen_bit;
        uint32_t step, fraction;
    };
    const Case cases[] = {
        {Interpolation::Cubic, true, 0x18000, 0},          {Interpolation::Cubic, false, 0x18000, 0},
        {Interpolation::Cubic, true, 0x0A3D7, 12345},      {Interpolation::Cubic, true, 0x2C001, 0xFFFF},
        {Interpolation::Sinc8, true, 0x2C000, 777},        {Interpolation::Sinc8, false, 0x9000, 0x8000},
        {Interpolation::Sinc8, true, 0x10000, 0},          {Interpolation::Sinc8, true, 0x0A3D7, 40000},
    };
    // 1003 is no multiple of 4, 8 or 16, so vector loops of those sizes leave a remainder to
    // handle. The largest step is about 2.75, which keeps every tap well inside the 4000 values.
    constexpr uint32_t kFrames = 1003, kLength = 4000, kStart = 50;
    // The generator runs on across the cases, so adding or moving a case changes the random data
    // of those after it.
    std::mt19937 rng(49);
    for (const Case& c : cases) {
        std::vector<int16_t> pcm(kLength);
        for (int16_t& v : pcm)
            v = static_cast<int16_t>(c.sixteen_bit ? static_cast<int>(rng() % 65536) - 32768
                                                   : static_cast<int>(rng() % 256) - 128);
        const double scale = c.sixteen_bit ? 1.0 : 256.0;
        auto value = [&](int64_t i) {
            return pcm[static_cast<size_t>(std::clamp<int64_t>(i, 0, kLength - 1))] * scale;
        };
        const auto table = make_mixer()->sinc_table;
        std::vector<int16_t> expected(kFrames);
        uint32_t halves = 0;
        for (uint32_t i = 0; i < kFrames; ++i) {
            // Position in 16.16 fixed point, computed from the frame number. With step 0x18000 and
            // fraction 0, frame 1 is at 51.5: p = 51 and f = 0x8000.
            const int64_t j = (int64_t{kStart} << 16) + c.fraction + int64_t{i} * c.step;
            const int64_t p = j >> 16;
            const uint32_t f = static_cast<uint32_t>(j & 0xFFFF);
            double y = 0;
            if (c.mode == Interpolation::Cubic) {
                const double t = f / 65536.0;
                const double a = value(p - 1), b = value(p), cc = value(p + 1), d = value(p + 2);
                y = b + 0.5 * t * ((cc - a) + t * ((2 * a - 5 * b + 4 * cc - d) + t * (3 * (b - cc) + d - a)));
            } else {
                // The top ten bits of the fraction choose one of the 1024 phases, so 0x8000 uses
                // row 512; the low six bits are dropped, not interpolated.
                for (int k = 0; k < 8; ++k) y += value(p + k - 3) * table[f >> 6][k];
            }
            halves += y - std::floor(y) == 0.5;
            // std::round takes halves away from zero, 2.5 to 3 and -2.5 to -3, and the vector code
            // has to do the same. Clamping comes before the cast because converting a double
            // outside the target range is undefined.
            expected[i] = static_cast<int16_t>(std::clamp(std::round(y), -32768.0, 32767.0));
        }
        if (c.step == 0x18000 && c.sixteen_bit) {
            // Every second frame has t = 0.5, where the result is a whole number of sixteenths, so
            // about one in 32 frames should hit a half: some 31 of 1003, with 15 as the lower
            // limit. 8-bit values are multiples of 256 and cannot give halves.
            EXPECT_GT(halves, kFrames / 64) << "the fixture should land on halves";
        }
        for (uint32_t width = 0; width <= 2; ++width) {
            Machine m;
            auto mixer = make_mixer();
            mixer->interpolation = c.mode;
            mixer->resample_vectors = width;
            mixer->set_sample(0, {c.sixteen_bit, pcm});
            start_fixed(m, 0, {.step = c.step, .end = kLength, .position = kStart, .fraction = c.fraction});
            // Rendered as one piece, because the buffer is then read from frame 0 to the last;
            // smaller pieces would not leave the whole run in it.
            render(m, *mixer, kFrames, kFrames);
            uint32_t wrong = 0;
            for (uint32_t i = 0; i < kFrames; ++i) {
                // Compares the resampler's own buffer, before volume, so the scaling in x_of plays
                // no part.
                if (mixer->resampled[i] == expected[i]) continue;
                // Only the first three differences are printed, but all are counted for the check
                // after the loop.
                if (++wrong <= 3)
                    ADD_FAILURE() << interpolation_name(c.mode) << " step " << c.step << " width " << width << " frame "
                                  << i << ": " << mixer->resampled[i] << " instead of " << expected[i];
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}
