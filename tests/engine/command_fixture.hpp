#pragma once
// Songs and a player for the command tests: a one-sample song whose cells
// are given per row, played tick by tick through the engine rig, with the
// channel's and its voice's fields at hand.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/command_detail.hpp"
#include "voice_fixture.hpp"

namespace vl::test::command {

using namespace vl::audio;
namespace cf = vl::audio::cf;
using voice::cell;
using voice::SampleSpec;
using voice::VoiceView;

// Song flags of the song header byte 44.
inline constexpr uint8_t kLinear = 0x08;
inline constexpr uint8_t kOldEffects = 0x10;
inline constexpr uint8_t kCompatibleG = 0x20;

// Command numbers.
enum Letter : uint8_t {
    A = 1, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z
};

// A sample-mode song with the given samples (one default sample when empty),
// one pattern of `rows` rows holding `cells`, and `flags` ORed into byte 44.
std::shared_ptr<VlSong> song_with(const std::vector<PlacedCell>& cells, uint32_t rows = 8, uint8_t flags = 0,
                                  std::vector<SampleSpec> samples = {});

// Plays a song from its first order, stopping at the end.
struct Player {
    explicit Player(std::shared_ptr<const VlSong> song);
    std::unique_ptr<EngineRig> rig;

    void tick(unsigned n = 1);
    // Channel c's field.
    uint32_t ch(uint16_t field, unsigned c = 0) { return rig->ch_b(c, field); }
    uint32_t ch_w(uint16_t field, unsigned c = 0) { return rig->ch_w(c, field); }
    uint32_t ch_d(uint16_t field, unsigned c = 0) { return rig->d(hc::record(c) + field); }
    uint32_t flags(unsigned c = 0) { return rig->ch_w(c, hc::flags); }
    bool has_voice(unsigned c = 0) { return (flags(c) & hc::has_voice) != 0; }
    // The voice channel c has (or last had).
    VoiceView voice(unsigned c = 0) { return {*rig, static_cast<uint16_t>(rig->ch_w(c, hc::voice))}; }
};

// The frequency of note n of a sample of C5 speed c5, as the engine sets it.
uint32_t note_rate(unsigned note, uint32_t c5 = 8363);

}  // namespace vl::test::command
