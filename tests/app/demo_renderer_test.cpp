// The demo renderer: its clock, frame size, scene switching and cross-fade,
// still pictures, the palette dither, the sound analysis and the scenes held
// against numpy's evaluation of the same formulas (fixtures/demo_expect.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

#include "app/window/demo_renderer.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

using Input = DemoRenderer::Input;

std::filesystem::path demo_data() { return vl::test::data_dir() / "app" / "demo"; }

// A loud stereo mix of two tones, new on every call (the serial moves on).
Input tone_input(uint64_t serial, double seconds) {
    // Fields not set here keep their defaults, so callers choose scene and size afterwards.
    Input in;
    in.serial = serial;
    for (int i = 0; i < 2048; ++i) {
        // Time starts at the caller's second, so calls 0.033 s apart continue the same two tones
        // instead of repeating one block.
        const double t = seconds + i / 44100.0;
        // Both amplitudes stay well below 32767, so the cast to int16_t cannot overflow.
        in.scope[0][i] = int16_t(12000 * std::sin(2 * std::numbers::pi * 200 * t));
        in.scope[1][i] = int16_t(9000 * std::sin(2 * std::numbers::pi * 3000 * t + 1));
    }
    return in;
}

// Sets the renderer's features by the names the numpy fixture writes.
void set_features(DemoRenderer::State& s, const std::map<std::string, double>& f) {
    // Maps each fixture name to the address of its field in s. Names absent from the fixture leave
    // their fields as they were.
    std::map<std::string, float*> named{
        {"low_share", &s.low_share},     {"high_share", &s.high_share},   {"stereo_width", &s.stereo_width},
        {"drive", &s.drive},             {"smooth_energy", &s.smooth_energy}, {"energy", &s.energy},
        {"pitch", &s.pitch},             {"spread", &s.spread},           {"big", &s.big},
        {"main_phase", &s.main_phase},   {"glow_phase", &s.glow_phase},   {"slow_phase", &s.slow_phase},
        {"low_phase", &s.low_phase},     {"mid_phase", &s.mid_phase},     {"high_phase", &s.high_phase},
        {"zoom", &s.zoom},               {"travel", &s.travel},           {"high_slew", &s.high_slew},
        {"high_f", &s.high_f},           {"smooth_pulse", &s.smooth_pulse}};
    for (int k = 0; k < 4; ++k) named["sel" + std::to_string(k)] = &s.selectors[k];
    for (int k = 0; k < 5; ++k) {
        named["ox" + std::to_string(k)] = &s.orbit_x[k];
        named["oy" + std::to_string(k)] = &s.orbit_y[k];
    }
    for (const auto& [name, value] : f) {
        // The fixture gives the age of the last big beat, not a field. It becomes a time on the
        // renderer's clock: an age of 0.4 sets big_time to 49.6 with now at 50, and big_count 1
        // says that there was a beat.
        if (name == "since_big") {
            s.now = 50;
            s.big_time = s.now - value;
            s.big_count = 1;
            continue;
        }
        // An unknown name would otherwise insert a null pointer, which the next line would write
        // through. The assertion leaves only this helper; the calling test goes on, marked as
        // failed.
        ASSERT_TRUE(named.count(name)) << name;
        *named[name] = float(value);
    }
}

// Reads pairs of name and value until the first one that does not parse. A file that cannot be
// opened gives an empty map.
std::map<std::string, double> read_features() {
    std::map<std::string, double> f;
    std::ifstream in(demo_data() / "features.txt");
    std::string name;
    double v;
    while (in >> name >> v) f[name] = v;
    return f;
}

// The renderer's clock adds up clamped steps, not wall time: the five seconds passed in here
// advance now by only 0.1835.
TEST(DemoRenderer, ClockStepsAreClamped) {
    DemoRenderer r;
    Input in;
    r.render(in, 10.0);
    EXPECT_FLOAT_EQ(r.state().dt, 0.033f);  // the first call
    r.render(in, 10.0005);
    EXPECT_FLOAT_EQ(r.state().dt, 0.001f);  // under 1 ms
    // The step counts from the time passed in last, 10.0005, not from the clamped clock, hence
    // 0.0495.
    r.render(in, 10.05);
    EXPECT_NEAR(r.state().dt, 0.0495f, 1e-6);
    r.render(in, 15.0);
    EXPECT_FLOAT_EQ(r.state().dt, 0.1f);  // a long gap
    EXPECT_NEAR(r.state().now, 0.033 + 0.001 + 0.0495 + 0.1, 1e-6);
}

TEST(DemoRenderer, FrameSizeFollowsTheTarget) {
    struct Case {
        int32_t w, h, fw, fh;
    };
    // Small targets are halved, while 1280 x 720 and 1920 x 1080 end at the same 482 x 271, so the
    // work per frame stops growing. For 3000 x 64 the width is held to 960 and the height follows:
    // 64 * 960 / 3000 = 20.48, cut to 20. For 40 x 20 the halved height of 10 is raised to 16.
    const Case cases[] = {{640, 360, 320, 180}, {1920, 1080, 482, 271}, {64, 64, 32, 32},
                          {3000, 64, 960, 20},  // wide: the 960 rule
                          {200, 1000, 100, 500},  // at least half size
                          {40, 20, 20, 16},        // never below 16
                          {1280, 720, 482, 271}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(DemoRenderer::frame_size(c.w, c.h), std::make_pair(c.fw, c.fh));
        DemoRenderer r;
        Input in;
        in.width = c.w;
        in.height = c.h;
        // render must agree with the static frame_size, and the pixel vector must match that size
        // exactly, since the tests below index it by row times width.
        const auto f = r.render(in, 0);
        EXPECT_EQ(f->width, c.fw);
        EXPECT_EQ(f->height, c.fh);
        EXPECT_EQ(f->pixels.size(), std::size_t(c.fw) * c.fh);
    }
}

TEST(DemoRenderer, DitherAtAPaletteBoundary) {
    // Just below the boundary k/8 by delta: the pixels whose dither term
    // 0.008 * (2 * (row & 1) + (column & 1)) exceeds delta show colour k.
    for (int k = 1; k < 8; ++k) {
        // The dither terms are 0, 0.008, 0.016 and 0.024, and the deltas lie between them, never
        // on one, so float rounding cannot decide a case. With delta 0.009 the terms 0.016 and
        // 0.024 exceed it: the lower row shows k, the upper one k - 1.
        for (float delta : {0.001f, 0.007f, 0.009f, 0.015f, 0.017f, 0.0235f, 0.03f}) {
            for (int row = 0; row < 2; ++row)
                for (int col = 0; col < 2; ++col) {
                    const int d = 2 * row + col;
                    const int want = 0.008f * d > delta ? k : k - 1;
                    // The even offsets 4 and 6 keep the parity of column and row, so the pattern
                    // has to repeat every two pixels.
                    EXPECT_EQ(DemoRenderer::palette_index(k / 8.0f - delta, col + 4, row + 6), want)
                        << k << " " << delta << " " << d;
                }
        }
    }
    EXPECT_EQ(DemoRenderer::palette_index(-3, 1, 1), 0);
    // Brightness 1 times 8 would be index 8, one past the last colour, so it has to be clamped to
    // 7.
    EXPECT_EQ(DemoRenderer::palette_index(1, 0, 0), 7);
    EXPECT_EQ(DemoRenderer::palette_index(7, 1, 1), 7);
}

TEST(DemoRenderer, StillInputKeepsItsFrameAndSilenceFreezes) {
    DemoRenderer r;
    Input in;
    // Without animation the picture does not depend on time. The pointers are compared, not the
    // pixels, so a redraw with equal content would fail too.
    in.animate = false;
    const auto first = r.render(in, 1.0);
    EXPECT_EQ(r.render(in, 1.5), first);  // the same object
    EXPECT_EQ(r.render(in, 9.0), first);
    // A new palette has to replace the kept frame although nothing else in the input changed; the
    // repainted frame is then kept in turn.
    in.palette[3] = 0x123456;
    const auto repainted = r.render(in, 9.5);
    EXPECT_NE(repainted, first);
    EXPECT_EQ(r.render(in, 9.6), repainted);

    // Animating, but silent: the presence stays 0 and no phase moves.
    DemoRenderer q;
    Input quiet;
    for (int i = 0; i < 40; ++i) {
        // The serial moves on, so each call counts as new sound and the analysis really sees
        // silence. The zeros below are compared exactly: the slightest drift of a phase over the
        // 40 frames fails.
        quiet.serial = uint64_t(i);
        q.render(quiet, i * 0.05);
    }
    const DemoRenderer::State& s = q.state();
    EXPECT_EQ(s.main_phase, 0);
    EXPECT_EQ(s.glow_phase, 0);
    EXPECT_EQ(s.slow_phase, 0);
    EXPECT_EQ(s.travel, 0);
    EXPECT_EQ(s.zoom, 0);
    EXPECT_EQ(s.level_f, 0);
    EXPECT_EQ(s.energy, 0);

    // Sound moves them.
    DemoRenderer loud;
    for (int i = 0; i < 10; ++i) loud.render(tone_input(uint64_t(i + 1), i * 0.033), i * 0.033);
    EXPECT_GT(loud.state().main_phase, 0);
    EXPECT_GT(loud.state().level_f, 0.02f);
}

TEST(DemoRenderer, FixedSceneSwitchesAtOnce) {
    DemoRenderer r;
    Input in = tone_input(1, 0);
    in.scene = 2;
    // Several frames of scene 2 come first, so that there is an old scene that a fade could start
    // from.
    for (int i = 0; i < 5; ++i) {
        in.serial = uint64_t(i + 1);
        r.render(in, i * 0.033);
    }
    in.scene = 3;
    in.serial = 99;
    const auto f = r.render(in, 0.2);
    EXPECT_EQ(f->scene, 3);
    EXPECT_EQ(r.state().previous_scene, 3);  // nothing to fade from
    // Every sampled pixel is the orbit cells' own colour.
    const auto [fw, fh] = std::make_pair(f->width, f->height);
    int wrong = 0;
    for (int y = 0; y < fh; y += 2)
        for (int x = 0; x < fw; x += 2) {
            // Pixel coordinates are centred and both divided by the height, so y runs from -0.5 to
            // 0.5 and x goes further on wide frames. field reads the state left by the last
            // render, so no render may come between the frame and this comparison.
            const float v = r.field(3, (x - fw / 2.0f) / fh, (y - fh / 2.0f) / fh);
            wrong += f->pixels[std::size_t(y) * fw + x] != in.palette[DemoRenderer::palette_index(v, x, y)];
        }
    EXPECT_EQ(wrong, 0);
}

// The horizon scene on screen: each sample point of the frame (every second
// pixel both ways, and the last column and row, where the samples are clamped)
// shows the whole terrain frame's brightness there, right edge included.
TEST(DemoRenderer, HorizonSamplePointsShowTheTerrainFrame) {
    for (const auto& [w, h] : {std::pair{640, 360}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        DemoRenderer r;
        Input in = tone_input(1, 0);
        in.scene = 1;
        in.width = w;
        in.height = h;
        std::shared_ptr<const DemoRenderer::Frame> f;
        // A few frames of sound move the scene away from its silent state before the picture is
        // compared.
        for (int i = 0; i < 5; ++i) {
            in.serial = uint64_t(i + 1);
            f = r.render(in, i * 0.033);
        }
        ASSERT_EQ(f->scene, 1);
        // With equal scenes nothing is mixed in, so the pixels can be compared with the terrain
        // alone.
        ASSERT_EQ(r.state().previous_scene, 1);
        const int32_t fw = f->width, fh = f->height;
        // Steps of two from column 0 end at fw - 2 when the width is even, so column fw - 1 is an
        // extra sample. Rows may go either way: of 180 rows the last, 179, is extra; of 271 the
        // last, 270, is on the grid already.
        ASSERT_EQ(fw % 2, 0);  // the last column is a clamped sample of its own
        // One brightness per pixel, row by row, computed from the state that the last render left.
        const std::vector<float> terrain = r.terrain_frame(fw, fh);
        int wrong = 0, checked = 0, edge_lit = 0;
        for (int y = 0; y < fh; ++y) {
            if (y % 2 != 0 && y != fh - 1) continue;
            for (int x = 0; x < fw; ++x) {
                if (x % 2 != 0 && x != fw - 1) continue;
                const float v = terrain[std::size_t(y) * fw + x];
                wrong += f->pixels[std::size_t(y) * fw + x] != in.palette[DemoRenderer::palette_index(v, x, y)];
                ++checked;
                // Both indices use the same pixel and so the same dither term; they differ only if
                // the terrain's brightness does.
                edge_lit += x == fw - 1 && DemoRenderer::palette_index(v, x, y) != DemoRenderer::palette_index(0, x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << "of " << checked;
        EXPECT_GT(edge_lit, 0);  // the right edge shows terrain, not the empty value
    }
}

TEST(DemoRenderer, AutomaticSceneFadesAndWaitsEightSeconds) {
    DemoRenderer r;
    std::vector<double> switches;
    int32_t scene = r.state().scene;
    bool checked_fade = false;
    double t = 0;
    // 400 steps of 0.1 s make 40 s, room for several switches. The step is also the longest that
    // the clock accepts, so the renderer's time keeps up with t.
    for (int i = 0; i < 400; ++i, t += 0.1) {
        Input in = tone_input(uint64_t(i + 1), t);
        // The pitch swings so that the change since the last switch stays large.
        in.pitch_centre = (i / 20) % 2 ? 0.95f : 0.0f;
        // Pitch centre and spread flip together every 20 frames, that is every 2 s.
        in.pitch_spread = (i / 20) % 2 ? 0.6f : 0.0f;
        in.row_counter = i / 3;
        in.width = 320;
        in.height = 180;
        const DemoRenderer before = r;
        const auto f = r.render(in, t);
        const DemoRenderer::State& s = r.state();
        if (s.scene != scene) {
            // Times are taken from the renderer's own clock, which the eight-second rule is
            // measured on, not from t.
            switches.push_back(s.now);
            EXPECT_EQ(s.previous_scene, scene);
            scene = s.scene;
        }
        // Halfway through a fade each sampled pixel mixes the two scenes.
        const double since = s.now - s.switch_time;
        // A fade lasts 2.2 s, so this window surrounds its middle at 1.1 s, where both scenes
        // weigh about the same and a missing one would show. Only the first frame inside the
        // window is checked.
        if (!switches.empty() && since > 0.9 && since < 1.4 && s.previous_scene != s.scene && !checked_fade) {
            checked_fade = true;
            // The weight of the new scene follows a smoothstep: 1.1 s gives x = 0.5 and u = 0.25 *
            // 2 = 0.5.
            const float x = float(since / 2.2), u = x * x * (3 - 2 * x);
            const int32_t fw = f->width, fh = f->height;
            std::vector<float> terrain;
            // Scene 1 is computed as a whole frame, the others point by point through field, so
            // its frame is made once, and only if it takes part.
            if (s.scene == 1 || s.previous_scene == 1) terrain = r.terrain_frame(fw, fh);
            const auto value = [&](int32_t scn, int32_t c, int32_t rw) {
                return scn == 1 ? terrain[std::size_t(rw) * fw + c]
                                : r.field(scn, (c - fw / 2.0f) / fh, (rw - fh / 2.0f) / fh);
            };
            int wrong = 0, total = 0;
            for (int y = 0; y < fh; y += 2)
                for (int c = 0; c < fw; c += 2, ++total) {
                    const float v = u * value(s.scene, c, y) + (1 - u) * value(s.previous_scene, c, y);
                    wrong += f->pixels[std::size_t(y) * fw + c] != in.palette[DemoRenderer::palette_index(v, c, y)];
                }
            // A mixed value close to a palette boundary may round to the neighbouring colour, so
            // one sample in 200 may differ: 18 of 3600 for a 160 x 90 frame.
            EXPECT_LE(wrong, total / 200) << "of " << total;
        }
    }
    // Has to stop the test here, since the lines below index the first switch.
    ASSERT_GE(switches.size(), 2u);
    EXPECT_TRUE(checked_fade);
    // The wait also counts from the start: the first scene stays for eight seconds as well.
    EXPECT_GE(switches[0], 8.0 - 1e-6);
    for (std::size_t k = 1; k < switches.size(); ++k) EXPECT_GE(switches[k] - switches[k - 1], 8.0 - 1e-6);
}

TEST(DemoRenderer, AnalysisMatchesNumpy) {
    Input in;
    in.serial = 1;
    std::ifstream bin(demo_data() / "scope.bin", std::ios::binary);
    ASSERT_TRUE(bin);
    // The file is the raw memory of the scope array, channel 0 before channel 1, in the machine's
    // byte order. A file that is too short sets the stream's fail state, which the next assertion
    // catches.
    bin.read(reinterpret_cast<char*>(in.scope.data()), sizeof in.scope);
    ASSERT_TRUE(bin);
    DemoRenderer r;
    // analyse is called directly, so neither the clock nor drawing takes part; the step length is
    // passed in by hand.
    r.analyse(in, 0.033f);
    std::ifstream txt(demo_data() / "analysis.txt");
    std::string word;
    double low = 0, mid = 0, high = 0;
    while (txt >> word) {
        if (word == "band") {
            int k;
            double v;
            txt >> k >> v;
            // The tolerance has a fixed and a relative part, so that bands near 0 and large ones
            // are both held sensibly: at 0.5 it is 7e-5.
            EXPECT_NEAR(r.state().bands[k], v, 2e-5 + 1e-4 * v) << "band " << k;
            (k < 3 ? low : k < 8 ? mid : high) += v;
        } else {
            double v;
            txt >> v;
            // Any word other than band and rms is taken as the correlation.
            EXPECT_NEAR(word == "rms" ? r.state().rms : r.state().correlation, v, 1e-5) << word;
        }
    }
    // low, mid and high must be the plain sums of bands 0 to 2, 3 to 7 and 8 upwards, added up
    // from the expected values above.
    EXPECT_NEAR(r.state().low, low, 1e-4);
    EXPECT_NEAR(r.state().mid, mid, 1e-4);
    EXPECT_NEAR(r.state().high, high, 1e-4);
    // The window is the one the numpy side uses.
    EXPECT_FLOAT_EQ(r.window()[0], 0.0f);
    EXPECT_FLOAT_EQ(r.window()[1023], 0.0f);
    // The Hann window has 1024 points and is 0 at both ends. Its middle lies at 511.5, so point
    // 511 is just short of the peak of 1.
    EXPECT_NEAR(r.window()[511], 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 511 / 1023), 1e-7);
}

TEST(DemoScenes, FieldsMatchNumpy) {
    DemoRenderer r;
    // Must come before any call of field, which computes from these features; render is never
    // called, so nothing overwrites them.
    set_features(r.state(), read_features());
    std::ifstream in(demo_data() / "field.txt");
    int scene, n = 0;
    double x, y, v;
    while (in >> scene >> x >> y >> v) {
        ++n;
        EXPECT_NEAR(r.field(scene, float(x), float(y)), v, 2e-3 + 2e-3 * std::abs(v))
            << "scene " << scene << " at " << x << ", " << y;
    }
    // Three scenes on a grid of 37 x 21 points. Without this count an absent or cut-off file would
    // pass, as the loop would just end early.
    EXPECT_EQ(n, 3 * 37 * 21);
}

TEST(DemoScenes, HorizonMatchesNumpy) {
    DemoRenderer r;
    set_features(r.state(), read_features());
    std::ifstream in(demo_data() / "terrain.txt");
    int w = 0, h = 0;
    in >> w >> h;
    // A file that cannot be read leaves both sizes at 0 and stops the test before a frame is asked
    // for.
    ASSERT_GT(w * h, 0);
    const std::vector<float> got = r.terrain_frame(w, h);
    int off = 0;
    for (int i = 0; i < w * h; ++i) {
        double v;
        in >> v;
        // Deviations are counted instead of failing one by one, since a few pixels may differ.
        off += std::abs(got[std::size_t(i)] - v) > 2e-3;
    }
    // A row lands on the other side of a floor now and then.
    EXPECT_LE(off, w * h / 100);
}

TEST(DemoScenes, TunnelCentreAndBigBeatRing) {
    DemoRenderer r;
    DemoRenderer::State& s = r.state();
    // Silence: the radius divisor is 0.72, the centre black.
    EXPECT_EQ(r.field(2, 0, 0), 0.0f);
    for (float rad : {0.005f, 0.02f, 0.04f}) {
        // Multiplying by 0.72 undoes the divisor, so rad is the radius that the scene works with.
        // The bound is a smoothstep of 12 * rad * 1.18 times 2: at rad 0.02, t is 0.283 and the
        // bound about 0.39, so brightness has to fall towards the centre.
        const float x = rad * 0.72f, t = std::min(12 * rad * 1.18f, 1.0f);
        EXPECT_LE(r.field(2, x, 0), t * t * (3 - 2 * t) * 2.0f) << rad;
    }
    // A ring along the ray y = 0 (theta 0, zoom 0, no modulation): its peak at
    // depth w = -ln(x / 0.72) = 4 - 5 tb, of height 0.5 e^(-1.8 tb).
    s.selectors = {0, 0, 0, 0};
    s.now = 100;
    for (double tb : {0.35, 0.45, 0.55}) {
        s.big_count = 1;
        s.big_time = s.now - tb;
        double best = -1, best_w = 0;
        for (int i = 1; i < 20000; ++i) {
            // Steps evenly in depth, not in x: w = 4i / 20000 runs up to 4 in steps of 0.0002,
            // fine enough for the 0.01 tolerance.
            const float x = 0.72f * std::exp(-4.0f * i / 20000);
            s.big = 1;
            const float with = r.field(2, x, 0);
            // The same point is computed with and without the beat; all that does not come from
            // the ring cancels in the difference.
            s.big = 0;
            const float without = r.field(2, x, 0);
            if (with - without > best) {
                best = with - without;
                best_w = -std::log(x / 0.72);
            }
        }
        // For tb 0.45 the peak belongs at 4 - 2.25 = 1.75 with height 0.5 * e^(-0.81) = 0.222.
        EXPECT_NEAR(best_w, 4 - 5 * tb, 0.01) << tb;
        EXPECT_NEAR(best, 0.5 * std::exp(-1.8 * tb), 1e-3) << tb;
    }
}

TEST(DemoScenes, HorizonFillsOnlyAboveCoveredRows) {
    DemoRenderer r;
    set_features(r.state(), read_features());
    const int W = 120, H = 68;
    const std::vector<float> img = r.terrain_frame(W, H);
    int ground_columns = 0;
    for (int i = 0; i < W; ++i) {
        // The same centred coordinates as for field: both axes are divided by the height.
        const float x0 = (i - W / 2.0f) / H;
        bool ground = false;
        for (int j = 0; j < H; ++j) {
            // e is 0 at 0.24 of the height. The sky is a base of 0.025, a faint band along that
            // line and a bright spot on it at x0 = 0.27; a pixel that differs from this formula
            // counts as ground.
            const float e = (j - 0.36f * H) / H + 0.12f;
            const float sky = 0.025f + 0.025f * std::exp(-12 * e * e) +
                              0.65f * std::exp(-100 * ((x0 - 0.27f) * (x0 - 0.27f) + e * e));
            const bool is_sky = std::abs(img[std::size_t(j) * W + i] - sky) < 1e-6f;
            // Once the ground starts it reaches the bottom row: no sky below it.
            if (ground) {
                EXPECT_FALSE(is_sky) << "column " << i << " row " << j;
            }
            // Updated after the check, so the first ground row is not tested against itself, and
            // never reset within a column.
            ground = ground || !is_sky;
        }
        ground_columns += ground;
    }
    // Each column has to contain ground; one of sky alone would pass the check above without
    // testing anything.
    EXPECT_EQ(ground_columns, W);
}

TEST(DemoScenes, FiniteForSilenceAndRandomFeatures) {
    // The fixed seed gives the same features in every run, so a failure can be repeated.
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> unit(0, 1), phase(0, 200);
    for (int trial = 0; trial < 12; ++trial) {
        DemoRenderer r;
        DemoRenderer::State& s = r.state();
        // Trial 0 keeps the untouched state, which is the silent case.
        if (trial > 0) {
            for (float* f : {&s.low_share, &s.high_share, &s.stereo_width, &s.drive, &s.smooth_energy, &s.energy,
                             &s.pitch, &s.spread, &s.big, &s.high_f, &s.smooth_pulse, &s.high_slew})
                *f = unit(rng);
            for (float* f : {&s.main_phase, &s.glow_phase, &s.slow_phase, &s.low_phase, &s.mid_phase,
                             &s.high_phase, &s.zoom, &s.travel})
                *f = phase(rng);
            for (float& v : s.selectors) v = unit(rng);
            for (int k = 0; k < 5; ++k) {
                s.orbit_x[k] = unit(rng) - 0.5f;
                s.orbit_y[k] = unit(rng) - 0.5f;
            }
            // Two orbit points on top of each other: a segment of length 0.
            s.orbit_x[2] = s.orbit_x[1];
            // With both coordinates equal the segment's squared length is 0, where a plain
            // division by it would give NaN.
            s.orbit_y[2] = s.orbit_y[1];
            s.now = 1000;
            s.big_count = 1;
            // The beat lies up to 3 s back, so the ring is tried at many ages.
            s.big_time = 1000 - 3 * unit(rng);
        }
        for (int scene : {0, 2, 3})
            for (float y = -0.5f; y <= 0.5f; y += 0.05f)
                for (float x = -0.9f; x <= 0.9f; x += 0.05f) ASSERT_TRUE(std::isfinite(r.field(scene, x, y)));
        // Scene 1 is left out of the loop above and checked through its whole frame instead.
        for (float v : r.terrain_frame(64, 36)) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(DemoScenes, SineTableAndNames) {
    // The tolerance grows with x, because a float has fewer digits left for the angle within one
    // turn: at -100 it is 4.2e-5, at 0 only 2e-6. Negative angles and ones of many turns must work
    // too.
    for (float x : {-100.0f, -3.0f, 0.0f, 0.5f, 1.5707964f, 3.14159f, 6.2831f, 77.7f})
        EXPECT_NEAR(DemoRenderer::sine(x), std::sin(x), 2e-6f + 4e-7f * std::abs(x)) << x;
    EXPECT_STREQ(DemoRenderer::name(0), "Flow plasma");
    EXPECT_STREQ(DemoRenderer::name(1), "Vector horizon");
    EXPECT_STREQ(DemoRenderer::name(2), "Phase tunnel");
    EXPECT_STREQ(DemoRenderer::name(3), "Orbit cells");
}

}  // namespace
}  // namespace vl
