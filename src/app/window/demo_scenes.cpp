// The four brightness scenes of the demo renderer, read from its features.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/window/demo_renderer.hpp"

namespace vl {

namespace {

constexpr float half_pi = std::numbers::pi_v<float> / 2;

// Cubic ease from 0 to 1 with zero slope at both ends; the early returns hold it flat outside
// 0..1, so callers can scale and shift t freely. t = 0.25 gives 0.156.
float smooth(float t) {
    if (t < 0) return 0;
    if (t > 1) return 1;
    return t * t * (3 - 2 * t);
}

float pos(float t) { return std::max(t, 0.0f); }

float pow_n(float x, int n) {
    float r = 1;
    for (int i = 0; i < n; ++i) r *= x;
    return r;
}

// The table lookup itself, inlined into the scenes (the sine is most of their cost).
inline float table_sine(const float* table, float x) {
    float f = x * (4096.0f / (2.0f * std::numbers::pi_v<float>));
    // For a finite f the reduction by whole table lengths keeps the phase and brings floor(f) into
    // int32_t range before the conversion below.
    if (!(std::abs(f) < 1e9f)) f = std::fmod(f, 4096.0f);  // far phases, and NaN
    const float i = std::floor(f);
    const float frac = f - i;
    // The mask wraps negative indices as well: f = -0.25 gives i = -1, frac = 0.75 and k = 4095,
    // so the value is blended from the last entry towards entry 0.
    const int32_t k = int32_t(i) & 4095;
    return table[k] + (table[(k + 1) & 4095] - table[k]) * frac;
}

// Built on the first call and kept afterwards. The scenes fetch the pointer once and pass it to
// table_sine, so the static's initialisation check is not repeated for each sine.
const float* sine_table() {
    static const std::array<float, 4096> table = [] {
        std::array<float, 4096> t{};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = float(std::sin(2.0 * std::numbers::pi * double(i) / 4096.0));
        return t;
    }();
    return table.data();
}

}  // namespace

float DemoRenderer::sine(float x) { return table_sine(sine_table(), x); }

float DemoRenderer::field(int32_t scene, float x, float y) const {
    const float* table = sine_table();
    const auto sine = [table](float t) { return table_sine(table, t); };
    const State& s = s_;
    // o is what the two shares leave over, held at zero if they sum past 1: c = 0.5 and b = 0.3
    // give 0.2.
    const float c = s.low_share, b = s.high_share, o = pos(1 - c - b);
    const float tb = float(s.now - s.big_time);
    const bool any_big = s.big_count > 0;
    if (scene == 2) {
        const float N = s.main_phase, v = s.travel, q = s.high_slew;
        // The angle reaches the sines in whole multiples (3, 5 and 6), so the jump of atan2 from
        // pi to -pi leaves no seam; a fractional factor would show one.
        const float th = std::atan2(y, x) - s.zoom;
        const float r = std::sqrt(x * x + y * y) / (0.45f * s.drive + 1.15f * s.smooth_energy + 0.72f) *
                        (1 + 0.12f * sine(0.7f * N + 3 * th) + 0.06f * sine(5 * th - 0.45f * N));
        // Logarithmic depth: equal ratios of radius become equal steps of w, so a growing travel
        // draws the bands towards the centre. The floor on r keeps the logarithm finite and w at
        // most about 3.69.
        const float w = -std::log(std::max(r, 0.025f));
        const float U = 3 * th;
        const float B = 4.5f * w - v;
        const float P1 = pow_n(0.5f * sine(B + 6 * th + 0.28f * q * sine(0.23f * B + U)) + 0.5f, 6);
        const float R = 2.2f * w - 0.6f * v;
        const float P2 = pow_n(0.5f * sine(R + 6 * th - 0.7f * sine(0.23f * R + U)) + 0.5f, 2);
        const float P3 = pow_n(0.5f * sine(11 * w - 2.2f * v + 0.9f * sine(0.35f * N + U)) + 0.5f, 5);
        const float B2 = 1.4f * B + 1.5f * sine(3 * w + 0.5f * N);
        const float P4 = pow_n(0.5f * sine(6 * th + B2 - 0.56f * sine(0.23f * B2 + U)) + 0.5f, 3) *
                         (0.65f * pow_n(0.5f * sine(7 * w - v) + 0.5f, 2) + 0.35f);
        const float pattern =
            s.selectors[0] * P1 + s.selectors[1] * P2 + s.selectors[2] * P3 + s.selectors[3] * P4;
        // The ring starts at depth 4, beyond the largest w, and runs outwards as tb grows: tb =
        // 0.5 puts it at 1.5 and tb = 0.8 at 0, where r is 1.
        const float depth = any_big ? 4 - 5 * tb : 4.0f;
        const float ring = std::exp(-10 * (w - depth) * (w - depth) - (any_big ? 1.8f * tb : 0.0f));
        const float value = (0.3f * s.energy + 0.55f) * pattern + 0.035f +
                            pow_n(0.5f * sine(17 * w - 3.5f * v) + 0.5f, 18) * (0.35f * s.high_f + 0.06f) +
                            0.5f * s.big * ring;
        return value * smooth(12 * r);
    }

    // The warp shared by the plasma and the orbit cells.
    const float e = s.slow_phase;
    const float u = x + sine((7 * b + 3) * y + 0.7f * e) * (0.16f * c + 0.04f) + 0.2f * s.stereo_width * y;
    const float v = y + sine((5 * c + 2) * x - 0.53f * e) * (0.12f * o + 0.025f);

    if (scene == 3) {
        const float d = s.glow_phase, E = s.drive, J = s.mid_phase;
        const float k = 1.45f - 0.6f * E;
        float glow = 0, line = 0;
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t n = (i + 1) % 5;
            const float px = s.orbit_x[i] * k, py = s.orbit_y[i] * k;
            const float nx = s.orbit_x[n] * k, ny = s.orbit_y[n] * k;
            const float dx = u - px, dy = v - py;
            glow += (0.018f * c + 0.018f + 0.025f * E) / (dx * dx + dy * dy + 0.025f);
            const float sx = nx - px, sy = ny - py;
            // Position of the nearest point on the segment, 0 at this orbit point and 1 at the
            // next; the 0.001 floor prevents a division by zero when the two coincide.
            const float g = std::clamp((dx * sx + dy * sy) / std::max(sx * sx + sy * sy, 0.001f), 0.0f, 1.0f);
            const float qx = u - (px + g * sx), qy = v - (py + g * sy);
            // The line fades out at a squared distance of 1/1200, about 0.029 away; growing J and
            // d move the light pulses towards the next point.
            const float l = pos(1 - 1200 * (qx * qx + qy * qy)) * (0.5f * sine(16 * g - 4 * J - 3 * d) + 0.5f);
            line = std::max(line, l);
        }
        return ((0.5f * sine((8 * b + 7) * glow - d) + 0.5f) * 0.45f + 0.3f) * smooth(1.4f * (glow - 0.35f)) +
               0.025f + 0.65f * E * line;
    }

    // Scene 0, and anything else.
    const float w = s.main_phase, d = w, M = s.smooth_energy, N = s.pitch, R = s.spread, E = s.drive;
    const float B = 0.8f * w, D = 0.7f * w, F = 1 / (0.7f * M + 1 + 0.3f * E), E4 = 0.25f * E;
    const float C = ((0.5f * sine(2.1f * u + 2.8f * v - 0.65f * B) + 0.5f) * 0.4f * M + 0.35f * c + 0.28f) *
                        sine((3 * N + 3.5f) * v + D + 0.09f * w) +
                    u * F * (0.6f * b + 0.85f) + (0.16f + E4) * sine(3 * v - 0.6f * B);
    const float F2 = F * v + (E4 + 0.25f * o + 0.22f) * sine((3 + 2 * N) * u - 0.8f * D - 0.3f * B);
    const float G1 = sine((5.5f + 3 * o + 2 * N) * C + d + 0.39f * w);
    const float U1 = sine(0.8f * B + (4 * R + 7) * F2 - 0.83f * d + sine(3 * C + D));
    const float cs = C - 0.35f * sine(D);
    const float V = std::sqrt(F2 * F2 + cs * cs);
    // Three sines span -3 to 3, so G lands in 0..1.
    const float G = (G1 + U1 + sine(14 * V - 1.4f * d)) / 6 + 0.5f;
    const float sparkle = pow_n(pos(sine(19 * G - 3 * d - 2 * s.high_phase + half_pi)), 12) *
                          pow_n(0.5f * sine(3.2f * u + 4.1f * v - 1.4f * w) + 0.5f, 12);
    const float fade = any_big ? std::exp(-2.4f * tb) : 1.0f;
    // The first term draws a thin contour where G is within 0.1 of 0.55: G = 0.6 gives 0.5 cubed,
    // 0.125.
    return pow_n(pos(1 - 10 * std::abs(G - 0.55f)), 3) * (0.18f * E + 0.035f) +
           sparkle * (0.6f * s.big * fade + 0.2f + 0.15f * s.high_f) +
           smooth(1.15f * (G - 0.12f)) * (0.5f + 0.25f * E + 0.18f * M);
}

// Fills a row-major W x H brightness image by marching each chosen column from near to far.
// Columns that are neither a multiple of `every` nor the last one stay 0; `every` is a divisor and
// must not be 0.
std::vector<float> DemoRenderer::terrain_frame(int32_t W, int32_t H, int32_t every) const {
    const float* table = sine_table();
    const auto sine = [table](float t) { return table_sine(table, t); };
    const State& s = s_;
    const float c = s.low_share, h = s.smooth_energy, spread = s.spread, pitch = s.pitch, f = s.main_phase;
    const float A = (0.8f * c + 1.4f + 0.6f * spread + 0.5f * s.drive) * smooth(2 * (s.smooth_pulse - 0.06f));
    const float Z = 5 * f, X = 3.5f * sine(0.13f * f), phi = 1.9f * sine(0.25f * f);
    const float ridge_width = 12 * pitch + 3, ridge_slope = 0.25f * spread + 0.38f, valley = 0.8f * h + 0.4f;
    const auto height = [&](float x, float z) {
        // n is 0 up to 3 units ahead of Z and 1 from 21 units on, so the ground near the camera is
        // the gentle rolling kind and ridges and hills blend in with distance.
        const float n = smooth((z - Z - 3) / 18), k = (0.75f * h + 0.25f) * n;
        const float hills = 0.65f * sine(0.28f * x + 0.18f * z + phi) + 0.35f * sine(0.12f * z - 0.2f * x);
        const float ridges = 1.8f * (1 - std::abs(sine(0.24f * z + ridge_slope * x + phi))) -
                             std::exp(-x * x / ridge_width) * valley + 0.3f * sine(0.3f * z + phi);
        const float rolling = 0.58f * sine(0.65f * x + 0.23f * z + phi) + 0.28f * sine(0.31f * x - 0.47f * z - 0.7f * phi) +
                              0.4f * sine(pitch * phi + 0.13f * z + 0.14f * x);
        return ((1 - k) * rolling + k * (h * ridges + (1 - h) * hills)) * A * (1 + 0.85f * h * n);
    };
    // Taking the higher of the ground here and two units ahead lifts the camera before it reaches
    // a rise.
    const float camera = std::max(height(X, Z + 2), height(X, Z)) + 2.2f;
    const float horizon = 0.36f * float(H);
    std::vector<float> out(std::size_t(W) * std::size_t(H));
    // The sky's two terms per row; the sun's glow splits into a row and a column factor.
    std::vector<float> haze(static_cast<std::size_t>(H)), glow(static_cast<std::size_t>(H));
    for (int32_t j = 0; j < H; ++j) {
        // e is zero at 0.24 H, so the glow centres above the horizon: with H = 400 that is row 96
        // against 144.
        const float e = (float(j) - horizon) / float(H) + 0.12f;
        haze[j] = 0.025f + 0.025f * std::exp(-12 * e * e);
        glow[j] = 0.65f * std::exp(-100 * e * e);
    }
    for (int32_t i = 0; i < W; ++i) {
        if (i % every != 0 && i != W - 1) continue;
        const float x0 = (float(i) - float(W) / 2) / float(H);
        const float sun = std::exp(-100 * (x0 - 0.27f) * (x0 - 0.27f));
        for (int32_t j = 0; j < H; ++j) out[std::size_t(j) * W + i] = haze[j] + glow[j] * sun;
        float t = 0.65f;
        int32_t lowest = H;
        // The distance grows by 2.6 percent a step, so 192 steps reach from 0.65 to about 87 and
        // stay dense close to the camera.
        for (int32_t step = 0; step < 192; ++step) {
            const float wx = x0 * t + X, wz = t + Z;
            const float ht = height(wx, wz);
            // Perspective divides by distance. The clamp comes before the cast so that an extreme
            // height cannot overflow it, and a row of H draws nothing.
            const int32_t row =
                int32_t(std::clamp(std::floor((camera - ht) * float(H) / t + horizon), 0.0f, float(H)));
            // Nearer ground is drawn first, so a farther sample shows just in the rows above it;
            // marching the other way would break this hiding.
            if (row < lowest) {
                const float slope = (height(wx + 0.15f, wz) - ht) / 0.15f;
                const float light = 0.24f + std::clamp(0.16f - 0.18f * slope, 0.0f, 0.3f);
                const float near = std::clamp((20 - t) / 15, 0.0f, 1.0f);
                const float grid = pow_n(pos(sine(2.4f * wx + half_pi)), 12) + pow_n(pos(sine(2.4f * wz + half_pi)), 12);
                const float value = light * std::exp(-0.035f * t) + 0.04f + 0.23f * grid * near;
                for (int32_t j = row; j < lowest; ++j) out[std::size_t(j) * W + i] = value;
                lowest = row;
            }
            t *= 1.026f;
            // The column is filled to the top, so nothing farther can show.
            if (row == 0) break;
        }
    }
    return out;
}

}  // namespace vl
