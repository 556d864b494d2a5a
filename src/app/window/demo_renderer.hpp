#pragma once
// The audio-reactive pictures of the demo view: features of the played sound,
// four brightness scenes, cross-fades and the eight-colour palette mapping.
// Lives on the render thread only (demo_worker.hpp); no locks.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/state/page_states.hpp"

namespace vl {

inline constexpr std::array<uint32_t, 8> demo_default_palette{0x080B07, 0x152011, 0x25341B, 0x37552A,
                                                              0x4C8A3C, 0x79A747, 0xB2AC63, 0xE6DFB5};

class DemoRenderer {
public:
    struct Input {
        std::array<std::array<int16_t, 2048>, 2> scope{};  // left, then right; oldest first
        uint64_t serial = 0;                                 // unchanged: no new audio
        int32_t scene = -1;                                  // -1 automatic, 0..3 fixed
        int32_t tempo = 125;
        bool animate = true;
        int32_t width = 640, height = 360;
        float pitch_centre = -1;  // -1: no note sounds
        float pitch_spread = 0;
        int32_t row_counter = 0;  // order * 256 + row / 16
        std::array<uint32_t, 8> palette = demo_default_palette;
    };
    using Frame = DemoFrame;

    // Everything the renderer remembers between calls. Public so that tests can
    // set the features a scene reads; times are seconds of the render clock.
    struct State {
        // cache
        int32_t cache_scene = -2, cache_width = 0, cache_height = 0;
        std::array<uint32_t, 8> cache_palette{};
        std::shared_ptr<const Frame> cached;
        // clock
        double now = 0;          // accumulated animation time
        double previous = -1;    // the previous call's `seconds`
        float dt = 0;            // the last call's step
        // analysis
        uint64_t serial = ~uint64_t(0);
        double audio_time = 0;
        float rms = 0, low = 0, mid = 0, high = 0;  // low/mid/high as measured, before the gain
        std::array<float, 12> bands{};              // each filter's amplitude
        float correlation = 0;
        bool gain_started = false;
        float gain_level = 0;
        float energy = 0, flash = 0, pulse = 0, smooth_pulse = 0, beat = 0;
        double beat_time = -1e9;
        uint32_t big_count = 0;
        float big = 0;
        double big_time = -1e9;
        float level_f = 0, low_f = 0, mid_f = 0, high_f = 0;
        float slow_low = 0, slow_mid = 0, slow_high = 0;
        float low_share = 0, high_share = 0, stereo_width = 0;
        float level_average = 0, previous_level = 0, previous_low = 0;
        // pitch
        float pitch = 0, spread = 0;
        // intensity
        int32_t intensity = 0;
        double intensity_time = 0;
        bool rows_moved = false;
        int32_t last_row = 0;
        float drive = 0, smooth_energy = 0;
        // scene choice
        int32_t scene = 0, previous_scene = 0;
        double switch_time = 0;
        std::array<float, 4> use{};
        std::array<float, 6> remembered{};
        // motion
        float main_phase = 0, glow = 0, glow_phase = 0, slow_phase = 0;
        float low_phase = 0, mid_phase = 0, high_phase = 0;
        float zoom_speed = 0, zoom = 0, travel = 0, high_slew = 0;
        int32_t cycle = 0;
        std::array<float, 4> selectors{1, 0, 0, 0};
        std::array<float, 5> orbit_x{}, orbit_y{};
    };

    DemoRenderer();

    std::shared_ptr<const Frame> render(const Input& input, double seconds);
    void analyse(const Input& input, float dt);
    // Brightness of scenes 0, 2 and 3; x and y are offsets from the frame's
    // centre divided by the frame height.
    float field(int32_t scene, float x, float y) const;
    // Scene 1, drawn a column at a time: height rows of width values. With
    // `every` above 1 only every `every`-th column and the last are drawn
    // (the others stay 0): the renderer samples no other.
    std::vector<float> terrain_frame(int32_t width, int32_t height, int32_t every = 1) const;

    State& state() { return s_; }
    const State& state() const { return s_; }

    // sin x from a 4,096-entry table, interpolated linearly.
    static float sine(float x);
    static const char* name(int32_t scene);
    // The frame size for a target: near 131,072 pixels, at most half the target.
    static std::pair<int32_t, int32_t> frame_size(int32_t width, int32_t height);
    // Palette index of a brightness at a pixel, with the 2 x 2 ordered dither.
    static int32_t palette_index(float value, int32_t column, int32_t row);
    // The analysis window: w[i] = 0.5 - 0.5 cos(2 pi i / 1023).
    const std::array<float, 1024>& window() const { return window_; }

private:
    void choose_scene(const Input& input, bool row_changed);
    void move(const Input& input, float dt, bool phrase);
    std::vector<float> brightness(int32_t scene, int32_t fw, int32_t fh, int32_t sw, int32_t sh,
                                  const std::vector<float>* terrain) const;

    std::array<float, 1024> window_{};
    State s_;
};

}  // namespace vl
