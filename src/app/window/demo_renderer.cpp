/*
 * Turns the latest stretch of played sound into small pictures in eight colours. render drives
 * each step: analyse measures loudness, bands and beats, an intensity state and choose_scene react
 * to them, move advances the motion, and brightness samples the scene on a half-size grid that is
 * enlarged and mapped to the palette. The steps share one State carried from call to call, and
 * later steps read what earlier ones have just written, so their order matters. Time enters only
 * as dt, and a dt of 0 redraws a still picture without moving anything.
 */
#include "app/window/demo_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vl {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// x moves towards t at rate k over dt seconds.
void follow(float& x, float t, float k, float dt) { x += (t - x) * (1.0f - std::exp(-k * dt)); }

// Eases between 0 and 1 with no slope at either end: 0.25 gives 0.156, 0.5 gives 0.5.
float smoothstep(float t) {
    if (t < 0) return 0;
    if (t > 1) return 1;
    return t * t * (3 - 2 * t);
}

// Moves x towards t by at most `most`.
void slew(float& x, float t, float most) { x += std::clamp(t - x, -most, most); }

// Centre frequencies in Hz. analyse adds the first three to low, the next five to mid and the last
// four to high, so a change here must keep those limits in step.
constexpr std::array<float, 12> band_hz{60, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000};

}  // namespace

// The window falls to 0 at both ends, which keeps a tone that is cut off mid-cycle from spreading
// into the other bands.
DemoRenderer::DemoRenderer() {
    for (std::size_t i = 0; i < window_.size(); ++i)
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / 1023.0));
}

// Numbers out of range are clamped, so -1 gives the first name.
const char* DemoRenderer::name(int32_t scene) {
    static const char* const names[4] = {"Flow plasma", "Vector horizon", "Phase tunnel", "Orbit cells"};
    return names[std::clamp(scene, 0, 3)];
}

std::pair<int32_t, int32_t> DemoRenderer::frame_size(int32_t width, int32_t height) {
    // The largest of the four limits wins. For 1920 x 1080 they are 2, 2, 2 and 3.98, giving 482 x
    // 271. The floor of 16 keeps tiny or empty targets drawable.
    const double scale = std::max({2.0, width / 960.0, height / 540.0, std::sqrt(double(width) * height / 131072.0)});
    return {std::max(16, int32_t(std::floor(width / scale))), std::max(16, int32_t(std::floor(height / scale)))};
}

// The offset d is 0 and 1 on even rows, 2 and 3 on odd ones. A value of 0.36 becomes 2.88, 2.94,
// 3.01 and 3.07, so half the pixels take index 2 and half index 3. A value of 1 would reach 8 and
// is clamped to 7.
int32_t DemoRenderer::palette_index(float value, int32_t column, int32_t row) {
    const float d = float(2 * (row & 1) + (column & 1));
    return std::clamp(int32_t(std::floor((std::clamp(value, 0.0f, 1.0f) + 0.008f * d) * 8.0f)), 0, 7);
}

// Measures only when the serial changes, but runs the smoothing on each call. Measured values such
// as rms and low are raw; the ones ending in _f are scaled by the gain, limited to 1 and smoothed.
void DemoRenderer::analyse(const Input& in, float dt) {
    State& s = s_;
    if (in.serial != s.serial) {
        s.serial = in.serial;
        s.audio_time = s.now;
        double power = 0, cross = 0;
        // Only the newer half of the samples is used.
        for (std::size_t i = 1024; i < 2048; ++i) {
            const double l = in.scope[0][i] / 32768.0, r = in.scope[1][i] / 32768.0;
            power += (l * l + r * r) / 2;
            cross += l * r;
        }
        s.rms = float(std::sqrt(power / 1024));
        // Equal channels give 1, opposite ones -1. The ratio cannot pass these limits except by
        // rounding, and near silence it is set to 0 rather than dividing by almost nothing.
        s.correlation = power <= 1e-8 ? 0.0f : float(std::clamp(cross / power, -1.0, 1.0));
        s.low = s.mid = s.high = 0;
        for (std::size_t f = 0; f < band_hz.size(); ++f) {
            // A Goertzel filter: one short recurrence per band yields the strength at a single
            // frequency, for samples at 44100 Hz.
            const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * band_hz[f] / 44100.0);
            double sum = 0;
            for (int ch = 0; ch < 2; ++ch) {
                double s1 = 0, s2 = 0;
                for (std::size_t i = 0; i < 1024; ++i) {
                    const double x = in.scope[ch][1024 + i] * double(window_[i]) / 65536.0;
                    const double s0 = x + coeff * s1 - s2;
                    s2 = s1;
                    s1 = s0;
                }
                // The squared magnitude at the band's frequency, added up over both channels.
                // Rounding can make it slightly negative, hence the max before the root.
                sum += s1 * s1 + s2 * s2 - coeff * s1 * s2;
            }
            // A full-scale sine at the band's frequency in both channels has a root of about 128,
            // so amp is about 0.5.
            const float amp = float(std::sqrt(std::max(sum / 2, 0.0)) / 256.0);
            s.bands[f] = amp;
            (f < 3 ? s.low : f < 8 ? s.mid : s.high) += amp;
        }
    } else if (s.now - s.audio_time >= 0.15) {
        // After 0.15 s without new audio the sound counts as silent; shorter gaps keep the last
        // measurement.
        s.rms = s.low = s.mid = s.high = 0;
        s.bands.fill(0);
    }

    float b = 0, low = 0, mid = 0, high = 0, target = 0;
    // In silence the gain level is left alone, so a pause does not make the next sound come in too
    // loud.
    if (s.rms > 1e-4f) {
        if (!s.gain_started) {
            // The first sound sets the level directly; following at 0.12 per second from 0 would
            // leave the gain far too high for many seconds.
            s.gain_level = s.rms;
            s.gain_started = true;
        } else {
            follow(s.gain_level, s.rms, 0.12f, dt);
        }
        // Brings the long-term loudness to 0.12: a settled level of 0.06 gives a gain of 2. The
        // fixed value caps it at 60, where the formula arrives at 0.002.
        const float gain = s.gain_level <= 0.002f ? 59.999996f : 0.12f / s.gain_level;
        b = s.rms * gain;
        low = s.low * gain;
        mid = s.mid * gain;
        high = s.high * gain;
        // Steady sound gives (1 - 0.65) * 0.7 = 0.245; only passages at about twice the usual
        // loudness reach 1.
        target = std::clamp((b / 0.12f - 0.65f) * 0.7f, 0.0f, 1.0f);
    }
    follow(s.energy, target, target > s.energy ? 1.4f : 0.75f, dt);

    // Only rises count, with a rise in the bass added at 0.4 of its size.
    const float onset = std::max(b - s.previous_level, 0.0f) + 0.4f * std::max(low - s.previous_low, 0.0f);
    // The gap of 0.12 s keeps one hit from counting several times.
    if (onset > std::max(0.12f * s.rms, 0.012f) && s.now - s.beat_time > 0.12) {
        const float strength = std::clamp(5 * onset, 0.15f, 1.0f);
        s.beat = strength;
        s.beat_time = s.now;
        s.flash = std::min(s.flash + 0.65f * strength, 1.0f);
        s.pulse = std::min(s.pulse + 0.16f, 1.0f);
        if (strength > 0.25f && s.now - s.big_time > 0.38) {
            ++s.big_count;
            s.big_time = s.now;
            s.big = strength;
        }
    }
    s.flash *= std::exp(-3.5f * dt);
    s.pulse *= std::exp(-0.65f * dt);
    follow(s.smooth_pulse, s.pulse, 0.9f, dt);
    // Stored after the onset test, which needs the values of the previous call.
    s.previous_level = b;
    s.previous_low = low;

    // Rises fast and falls slowly: in a step of 0.033 s a level covers 73% of the way up but only
    // 21% of the way down.
    const auto attack_release = [dt](float& x, float t) { follow(x, t, t > x ? 40.0f : 7.0f, dt); };
    attack_release(s.level_f, std::min(2.8f * b, 1.0f));
    attack_release(s.low_f, std::min(2 * low, 1.0f));
    attack_release(s.mid_f, std::min(1.5f * mid, 1.0f));
    attack_release(s.high_f, std::min(3 * high, 1.0f));

    follow(s.slow_low, low, 0.8f, dt);
    follow(s.slow_mid, mid, 0.8f, dt);
    follow(s.slow_high, high, 0.8f, dt);
    const float sum = s.slow_low + s.slow_mid + s.slow_high;
    // Below this the shares would be noise divided by almost nothing, so the last ones are kept.
    if (sum > 0.002f) {
        follow(s.low_share, s.slow_low / sum, 0.65f, dt);
        follow(s.high_share, s.slow_high / sum, 0.65f, dt);
        // Equal channels give 0, unrelated ones 0.5 and opposite ones 1.
        follow(s.stereo_width, (1 - s.correlation) / 2, 0.65f, dt);
    }

    follow(s.level_average, s.level_f, 1.5f, dt);
    // A second detector, for levels well above their own average. It shares beat_time with the
    // onset test, so it stays quiet for 0.18 s after a beat found there, and it leaves flash and
    // pulse alone.
    if (s.level_f > 1.35f * s.level_average + 0.025f && s.now - s.beat_time > 0.18) {
        s.beat_time = s.now;
        s.beat = std::min(s.level_f - s.level_average + 0.25f, 0.8f);
    }
    s.beat *= std::exp(-4.5f * dt);
}

void DemoRenderer::choose_scene(const Input& in, bool row_changed) {
    State& s = s_;
    if (in.scene >= 0 && in.scene <= 3) {
        if (in.scene != s.scene) {
            // Making both scenes equal turns off the cross-fade, so a fixed scene appears at once.
            s.scene = s.previous_scene = in.scene;
            s.switch_time = s.now;
        }
        return;
    }
    // An automatic scene stays for at least 8 s, and none is chosen in near silence.
    if (s.now - s.switch_time < 8 || s.level_f <= 0.02f) return;
    const std::array<float, 6> f{s.stereo_width, s.low_share, s.high_share, s.smooth_pulse, s.pitch, s.spread};
    const std::array<float, 6>& r = s.remembered;
    // The weighted distance from the features at the last decision. A moderate change waits for
    // row_counter to move; one above 0.65 acts at once.
    const float n = 0.5f * std::abs(f[0] - r[0]) + std::abs(f[1] - r[1]) + std::abs(f[2] - r[2]) +
                    0.4f * std::abs(f[3] - r[3]) + 0.8f * std::abs(f[4] - r[4]) + 0.65f * std::abs(f[5] - r[5]);
    if (!((n > 0.2f && row_changed) || n > 0.65f)) return;
    std::array<float, 4> score{0.25f + s.high_share, 0.4f * s.spread + s.smooth_pulse, s.low_share + 0.15f,
                               0.35f * s.pitch + s.stereo_width};
    int32_t best = 0;
    for (int32_t k = 0; k < 4; ++k) {
        // Recent screen time and being the current scene both cost points, which favours variety.
        // best always refers to a score already reduced, and a tie keeps the lower number.
        score[k] -= 0.8f * s.use[k] + (k == s.scene ? 0.2f : 0.0f);
        if (score[k] > score[best]) best = k;
    }
    if (best != s.scene) {
        s.previous_scene = s.scene;
        s.scene = best;
        s.switch_time = s.now;
    }
    // Remembered even when the scene stays, so the next decision needs a fresh change in the
    // music.
    s.remembered = f;
}

// Positions are sums of speed times dt, so a change in tempo or level alters the speed without
// making the picture jump.
void DemoRenderer::move(const Input& in, float dt, bool phrase) {
    State& s = s_;
    // Reaches 1 at a level of about 0.083 and 0 in silence, where the motion multiplied by it
    // stops.
    const float v = std::clamp(12 * s.level_f, 0.0f, 1.0f);
    const float L = float(std::clamp(in.tempo, 32, 255)) / 60.0f;
    const float h = s.smooth_energy;
    follow(s.glow, (0.8f * L + 0.65f + 0.65f * s.flash) * v, 2.0f, dt);
    s.glow_phase += s.glow * dt;
    s.slow_phase += (0.22f * L + 0.45f + 0.35f * h) * dt * v;
    s.low_phase += s.low_f * 1.4f * dt;
    s.mid_phase += s.mid_f * 1.8f * dt;
    s.high_phase += s.high_f * 2.2f * dt;
    slew(s.zoom_speed, (0.45f * h + 0.3f + 0.12f * L + 0.2f * s.drive) * v, 0.45f * dt);
    s.zoom += s.zoom_speed * dt;
    s.travel += v * (0.6f * h + 0.65f * L + 0.8f) * dt;
    slew(s.high_slew, 5 * s.high_share, 0.15f * dt);
    // The dt test keeps a still redraw from advancing the cycle.
    if (phrase && dt > 0) s.cycle = (s.cycle + 1) % 4;
    for (int32_t k = 0; k < 4; ++k) follow(s.selectors[k], k == s.cycle ? 1.0f : 0.0f, 0.65f, dt);
    const float aspect = float(in.width) / float(std::max(in.height, 1));
    // At 16:9 this is 0.406. The outermost orbit reaches at most (0.8 + 0.32) * 0.406 = 0.455,
    // within the half width of 0.889. Narrow frames use the lower limit.
    const float scale = std::max(0.5f * aspect - 0.3f, 0.15f) / 1.45f;
    for (int32_t k = 0; k < 5; ++k) {
        s.orbit_x[k] = (float(k - 2) * 0.4f +
                        0.32f * sine((0.035f * k + 0.22f) * s.glow_phase + 2.4f * k + 0.15f * s.low_phase)) *
                       scale;
        s.orbit_y[k] = 0.26f * sine(1.7f * k + (0.08f * k + 0.5f) * s.slow_phase + 0.12f * s.mid_phase +
                                    std::numbers::pi_v<float> / 2);
    }
}

std::shared_ptr<const DemoRenderer::Frame> DemoRenderer::render(const Input& in, double seconds) {
    State& s = s_;
    // The first call has no predecessor and takes 0.033 s. Later steps are clamped, so a gap of 5
    // s moves the picture by only 0.1 s.
    float dt = s.previous < 0 ? 0.033f : float(std::clamp(seconds - s.previous, 0.001, 0.1));
    // Updated even when the cached frame is returned, so time spent paused is not made up on
    // resuming.
    s.previous = seconds;
    const bool same = s.cached && in.scene == s.cache_scene && in.width == s.cache_width &&
                      in.height == s.cache_height && in.palette == s.cache_palette;
    if (!in.animate && same) return s.cached;
    s.cache_scene = in.scene;
    s.cache_width = in.width;
    s.cache_height = in.height;
    s.cache_palette = in.palette;
    if (in.animate) {
        s.now += dt;
    } else {
        dt = 0;  // a still picture of the new size, scene or palette
    }
    s.dt = dt;

    analyse(in, dt);

    // Without a sounding note the last pitch and spread are kept.
    if (in.pitch_centre >= 0) {
        follow(s.pitch, in.pitch_centre, 2.0f, dt);
        follow(s.spread, in.pitch_spread, 1.0f, dt);
    }

    const bool row_changed = in.row_counter != s.last_row;
    s.rows_moved = s.rows_moved || row_changed;
    // row_counter steps once per 16 rows, so in normal play a phrase begins at rows 0, 64, 128 and
    // so on.
    const bool phrase = row_changed && in.row_counter % 4 == 0;
    // Until a row change has been seen, the intensity may change at any time after 1 s; from then
    // on only at a phrase.
    if ((phrase || !s.rows_moved) && s.now - s.intensity_time > 1) {
        const float E = s.energy;
        const double since = s.now - s.intensity_time;
        int32_t next = s.intensity;
        // Entering a state takes more energy than staying in it, which prevents flicker: 1 is
        // entered from 0 above 0.42 but left downwards only below 0.28 and after 2 s. State 3 is
        // the lull after 1 or 2, leading back to 1 or 0.
        switch (s.intensity) {
        case 0: if (E > 0.42f) next = 1; break;
        case 1:
            if (E > 0.65f || s.flash > 0.45f) next = 2;
            else if (E < 0.28f && since > 2) next = 3;
            break;
        case 2: if (E < 0.45f && since > 2) next = 3; break;
        default:
            if (E > 0.6f) next = 1;
            else if (E < 0.3f && since > 2) next = 0;
            break;
        }
        if (next != s.intensity) {
            s.intensity = next;
            s.intensity_time = s.now;
        }
    }
    s.last_row = in.row_counter;
    static constexpr float intensity_target[4] = {0.072f, 0.33f, 0.6f, 0.012f};
    follow(s.drive, 0.4f * s.energy + intensity_target[s.intensity], 0.85f, dt);
    follow(s.smooth_energy, s.energy, 1.1f, dt);
    const float v = std::clamp(12 * s.level_f, 0.0f, 1.0f);
    const float L = float(std::clamp(in.tempo, 32, 255)) / 60.0f;
    s.main_phase += (0.48f * L + 0.55f + 0.55f * s.smooth_energy + 0.35f * s.drive) * dt * v;

    for (float& w : s.use) w *= std::exp(-dt / 30.0f);
    // The scene on show gains 0.1 per second against a slow decay, going from 0 to the limit of 1
    // in about 12 s.
    s.use[s.scene] = std::min(s.use[s.scene] + dt / 10.0f, 1.0f);

    choose_scene(in, row_changed);
    move(in, dt, phrase);

    // Read after choose_scene, so a scene chosen in this call starts its fade of 2.2 s at 0, with
    // the old picture still showing in full.
    const float t = float((s.now - s.switch_time) / 2.2);
    const float u = s.now < s.switch_time ? 0.0f : smoothstep(t);

    const auto [fw, fh] = frame_size(in.width, in.height);
    const int32_t sw = fw / 2 + 1, sh = fh / 2 + 1;  // samples on every second pixel, the last clamped
    const bool fading = u < 1 && s.previous_scene != s.scene;
    std::vector<float> terrain;
    if (s.scene == 1 || (fading && s.previous_scene == 1)) terrain = terrain_frame(fw, fh, 2);  // only the sampled columns
    std::vector<float> value = brightness(s.scene, fw, fh, sw, sh, &terrain);
    if (fading) {
        const std::vector<float> old = brightness(s.previous_scene, fw, fh, sw, sh, &terrain);
        // Mixing brightness rather than colour keeps the fade within the eight palette entries.
        for (std::size_t i = 0; i < value.size(); ++i) value[i] = u * value[i] + (1 - u) * old[i];
    }

    auto frame = std::make_shared<Frame>();
    frame->width = fw;
    frame->height = fh;
    frame->pixels.resize(std::size_t(fw) * std::size_t(fh));
    for (int32_t r = 0; r < fh; ++r) {
        const int32_t r0 = r / 2, r1 = std::min(r0 + 1, sh - 1);
        // Even rows lie on a sample and odd ones halfway between two. The exception is an odd last
        // row, which was sampled itself: with fh 10, row 9 is sample 5 and takes weight 1.
        const float wr = (r & 1) == 0 ? 0.0f : (std::min(2 * r1, fh - 1) == r ? 1.0f : 0.5f);
        for (int32_t c = 0; c < fw; ++c) {
            const int32_t c0 = c / 2, c1 = std::min(c0 + 1, sw - 1);
            const float wc = (c & 1) == 0 ? 0.0f : (std::min(2 * c1, fw - 1) == c ? 1.0f : 0.5f);
            const float top = value[std::size_t(r0) * sw + c0] * (1 - wc) + value[std::size_t(r0) * sw + c1] * wc;
            const float bottom = value[std::size_t(r1) * sw + c0] * (1 - wc) + value[std::size_t(r1) * sw + c1] * wc;
            frame->pixels[std::size_t(r) * fw + c] = in.palette[palette_index(top * (1 - wr) + bottom * wr, c, r)];
        }
    }
    frame->scene = s.scene;
    frame->low = s.low_f;
    frame->mid = s.mid_f;
    frame->high = s.high_f;
    frame->level = s.level_f;
    frame->glow = s.glow;
    frame->pulse = s.smooth_pulse;
    frame->energy = s.energy;
    frame->drive = s.drive;
    frame->intensity = s.intensity;
    frame->zoom = s.zoom;
    frame->zoom_speed = s.zoom_speed;
    frame->pulse_shape = smoothstep(2 * (s.smooth_pulse - 0.06f));
    frame->cycle = s.cycle;
    // The same frame is handed out again while nothing changes, so it must not be altered after
    // this point.
    s.cached = frame;
    return frame;
}

// Samples pixels 0, 2, 4 and so on, with the last clamped to the frame's edge; render relies on
// the same spacing when it interpolates.
std::vector<float> DemoRenderer::brightness(int32_t scene, int32_t fw, int32_t fh, int32_t sw, int32_t sh,
                                            const std::vector<float>* terrain) const {
    std::vector<float> out(std::size_t(sw) * std::size_t(sh));
    for (int32_t j = 0; j < sh; ++j) {
        const int32_t r = std::min(2 * j, fh - 1);
        for (int32_t i = 0; i < sw; ++i) {
            const int32_t c = std::min(2 * i, fw - 1);
            float b;
            if (scene == 1) {
                // The terrain keeps the full frame width, and the columns read here are just those
                // that terrain_frame draws with a step of 2.
                b = (*terrain)[std::size_t(r) * fw + c];
            } else {
                b = field(scene, (float(c) - float(fw) / 2) / float(fh), (float(r) - float(fh) / 2) / float(fh));
            }
            out[std::size_t(j) * sw + i] = b;
        }
    }
    return out;
}

}  // namespace vl
