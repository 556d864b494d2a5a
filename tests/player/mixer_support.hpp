#pragma once
// Shared scaffolding of the mixer tests: a player-like machine with hand-built
// voice records in the music segment.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "core/core.hpp"
#include "core/ems.hpp"
#include "player/mixer.hpp"

namespace vl::test {

constexpr uint16_t kMusic = 0x2000;

inline uint32_t voice_base(uint32_t v) { return 0x5000 + 128 * v; }
inline uint32_t channel_base(uint32_t c) { return 0x1000 + 80 * c; }

struct Machine {
    EmsMemory memory{256, 256, 0xD000};
    Core core{memory};

    Machine() {
        core.cs = kMusic;
        core.ds = kMusic;
        core.es = 0x4000;
        core.ss = 0x7000;
        core.sp = 0xFF00;
        core.write(16, kMusic, 302, 256);
        for (uint32_t c = 0; c < 64; ++c) core.write(8, kMusic, channel_base(c) + 32, c);
    }
    uint32_t r8(uint32_t v, uint32_t o) { return core.read(8, kMusic, voice_base(v) + o); }
    uint32_t r16(uint32_t v, uint32_t o) { return core.read(16, kMusic, voice_base(v) + o); }
    uint32_t r32(uint32_t v, uint32_t o) { return core.read(32, kMusic, voice_base(v) + o); }
    void w8(uint32_t v, uint32_t o, uint32_t x) { core.write(8, kMusic, voice_base(v) + o, x); }
    void w16(uint32_t v, uint32_t o, uint32_t x) { core.write(16, kMusic, voice_base(v) + o, x); }
    void w32(uint32_t v, uint32_t o, uint32_t x) { core.write(32, kMusic, voice_base(v) + o, x); }
    std::vector<uint8_t> voices() {
        std::vector<uint8_t> out(128 * 256);
        for (uint32_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(core.read(8, kMusic, 0x5000 + i));
        return out;
    }
};

// A playing voice on host channel `channel` with its sample, step and loop,
// volume and pan to be computed by the mixer (flags 0x0001 | 0x0100 | 0x0020 |
// 0x0010 and the pan/volume recompute bits).
struct VoiceSpec {
    uint32_t sample = 0;
    uint32_t channel = 0;
    uint32_t frequency = 44100;  // Hz; 44,100 plays at 1.0
    uint32_t volume = 256;       // final volume (+74)
    uint32_t pan = 32;
    uint8_t loop_kind = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t position = 0;
    uint32_t fraction = 0;
    uint8_t cutoff = 127;
    uint8_t multiplier = 255;
    uint8_t resonance = 0;
};

inline void start_voice(Machine& m, uint32_t v, const VoiceSpec& s) {
    for (uint32_t o = 0; o < 128; o += 2) m.w16(v, o, 0);
    m.w16(v, 0, 0x0001 | 0x0100 | 0x0020 | 0x8000);
    m.w8(v, 10, s.loop_kind);
    m.w32(v, 16, s.frequency);
    m.w8(v, 54, s.sample);
    m.w8(v, 55, s.pan);
    m.w16(v, 56, channel_base(s.channel));
    m.w8(v, 58, s.channel);
    m.w8(v, 62, s.multiplier);
    m.w8(v, 63, s.resonance);
    m.w32(v, 64, s.begin);
    m.w32(v, 68, s.end);
    m.w16(v, 72, s.fraction);
    m.w16(v, 74, s.volume);
    m.w32(v, 76, s.position);
    m.w8(v, 91, s.cutoff);
}

inline vl::audio::SamplePCM pcm16(std::vector<int16_t> v) { return {true, std::move(v)}; }

}  // namespace vl::test

namespace vl::test {

// A voice that plays at a fixed volume pair from its first frame: step set
// directly, no recompute flags, target and current volume equal.
struct FixedVoice {
    uint32_t sample = 0;
    uint32_t step = 0x10000;
    uint8_t loop_kind = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t position = 0;
    uint32_t fraction = 0;
    int16_t left = 1;
    int16_t right = 1;
    uint32_t channel = 0x80;  // no host channel
    int16_t a = 0, b = 0, c = 0;  // filter coefficients (b = c = 0: unfiltered)
};

inline void start_fixed(Machine& m, uint32_t v, const FixedVoice& s) {
    for (uint32_t o = 0; o < 128; o += 2) m.w16(v, o, 0);
    m.w16(v, 0, 0x0001);
    m.w32(v, 2, s.step);
    m.w8(v, 10, s.loop_kind);
    const uint32_t pair = static_cast<uint16_t>(s.left) | (uint32_t{static_cast<uint16_t>(s.right)} << 16);
    m.w32(v, 12, pair);
    m.w32(v, 28, pair);
    m.w8(v, 54, s.sample);
    m.w8(v, 55, 32);
    m.w16(v, 56, channel_base(s.channel & 63));
    m.w8(v, 58, s.channel);
    m.w32(v, 64, s.begin);
    m.w32(v, 68, s.end);
    m.w16(v, 72, s.fraction);
    m.w32(v, 76, s.position);
    m.w16(v, 94, static_cast<uint16_t>(s.a));
    m.w16(v, 110, static_cast<uint16_t>(s.b));
    m.w16(v, 126, static_cast<uint16_t>(s.c));
}

struct Rendered {
    std::vector<float> f;
    std::vector<int16_t> s;
    // The left mix word of frame i, back from the float output.
    int64_t left(size_t i) const { return static_cast<int64_t>(std::llround(double(f[2 * i]) * 134217728.0)); }
    int64_t right(size_t i) const { return static_cast<int64_t>(std::llround(double(f[2 * i + 1]) * 134217728.0)); }
};

inline Rendered render(Machine& m, vl::audio::Mixer& mixer, uint32_t frames, uint32_t piece = 128) {
    Rendered r;
    r.f.resize(2 * size_t{frames});
    r.s.resize(2 * size_t{frames});
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(piece, frames - done);
        mixer.render_float(m.core, kMusic, r.f.data() + 2 * done, n, r.s.data() + 2 * done);
        done += n;
    }
    return r;
}

inline std::vector<double> numbers(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

}  // namespace vl::test
