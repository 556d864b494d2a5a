#pragma once
// Shared scaffolding of the mixer tests: a player-like machine with hand-built
// voice records in the music segment.
#include <cstdint>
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
