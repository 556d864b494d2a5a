// Page 25: a scrolling spectrogram of what is heard above a bar graph of the
// current spectrum, drawn in pixels only. The analysis runs once per new
// block of audio; repaints only turn the stored levels into colours.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>

#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

constexpr int fft_size = 2048;
constexpr int fft_bits = 11;

// Levels floor(log1p|X[k]| * 47) of the first 1024 bins of the unnormalised
// forward transform of the samples scaled to -1..1, no window.
std::array<uint8_t, 1024> levels(const std::array<int16_t, 2048>& samples) {
    static const std::array<uint16_t, fft_size> reversed = [] {
        std::array<uint16_t, fft_size> r{};
        for (unsigned i = 0; i < fft_size; ++i) {
            unsigned v = 0;
            for (int b = 0; b < fft_bits; ++b)
                if (i & (1u << b)) v |= 1u << (fft_bits - 1 - b);
            r[i] = uint16_t(v);
        }
        return r;
    }();
    // Twiddles e^(-2 pi i k / 2048) for k < 1024, computed directly rather
    // than by repeated multiplication so that long stages keep full precision.
    static const std::array<std::complex<double>, fft_size / 2> twiddle = [] {
        std::array<std::complex<double>, fft_size / 2> t{};
        const double pi = std::acos(-1.0);
        for (int k = 0; k < fft_size / 2; ++k) t[std::size_t(k)] = std::polar(1.0, -2.0 * pi * k / fft_size);
        return t;
    }();
    std::array<std::complex<double>, fft_size> x;
    for (int n = 0; n < fft_size; ++n) x[reversed[std::size_t(n)]] = {samples[std::size_t(n)] / 32768.0, 0.0};
    for (int span = 2; span <= fft_size; span *= 2) {
        const int half = span / 2, step = fft_size / span;
        for (int start = 0; start < fft_size; start += span)
            for (int j = 0; j < half; ++j) {
                const std::complex<double> t = twiddle[std::size_t(j * step)] * x[std::size_t(start + j + half)];
                const std::complex<double> u = x[std::size_t(start + j)];
                x[std::size_t(start + j)] = u + t;
                x[std::size_t(start + j + half)] = u - t;
            }
    }
    std::array<uint8_t, 1024> out{};
    for (int k = 0; k < 1024; ++k) {
        const double v = std::log1p(std::abs(x[std::size_t(k)])) * 47.0;
        out[std::size_t(k)] = uint8_t(std::clamp(v, 0.0, 255.0));
    }
    return out;
}

}  // namespace

void Canvas::spectrum(const State& state) {
    constexpr int W = spectrum_width, H = spectrum_height;
    if (spectrum_history.size() != std::size_t(W) * H) spectrum_history.assign(std::size_t(W) * H, 0);
    if (int64_t(state.scope_frame) != spectrum_frame) {
        spectrum_frame = int64_t(state.scope_frame);
        const std::array<uint8_t, 1024> L = levels(state.scope_samples);
        for (int r = 0; r < H; ++r) {
            uint8_t* row = &spectrum_history[std::size_t(r) * W];
            std::memmove(row, row + 1, W - 1);
            row[W - 1] = uint8_t(L[std::size_t(r * 1024 / H)] / 16);
        }
        for (int j = 0; j < W; ++j) spectrum_bars[std::size_t(j)] = uint8_t(L[std::size_t(j * 1024 / W)] / 4);
    }

    const bool variant = state.spectrum_colours;
    std::array<uint32_t, 16> level_rgb{};
    for (unsigned v = 0; v < 16; ++v)
        level_rgb[v] = color(v == 0 ? 0 : variant ? std::min(v + 1, 15u) : std::min(v / 2 + 2, 15u));
    const int w = std::min(W, width), rows = std::min(400, height);
    for (int y = 0; y < std::min(H, rows); ++y) {
        const uint8_t* src = &spectrum_history[std::size_t(y) * W];
        uint32_t* dst = &pixels[std::size_t(y) * width];
        for (int x = 0; x < w; ++x) dst[x] = level_rgb[src[x] & 15];
    }
    const uint32_t bar = color(variant ? 14 : 11), off = color(0);
    for (int i = 63; i >= 0; --i) {
        const int y = H + (63 - i);
        if (y >= rows) continue;
        uint32_t* dst = &pixels[std::size_t(y) * width];
        for (int x = 0; x < w; ++x) dst[x] = spectrum_bars[std::size_t(x)] > i ? bar : off;
    }
}

}  // namespace vl::ui
