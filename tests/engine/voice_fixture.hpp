#pragma once
// Songs, instruments and samples for the voice tests, and direct access to
// the voice records of a rig's machine.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio.hpp"
#include "engine/voice.hpp"
#include "engine_rig.hpp"
#include "song/vl_song.hpp"

namespace vl::test::voice {

using namespace vl::audio;

// Envelope node: value and tick.
struct Node {
    int8_t value;
    uint16_t tick;
};

struct Envelope {
    bool on = true;
    bool loop = false;
    bool sustain = false;
    bool carry = false;
    bool filter = false;  // pitch envelope used as filter envelope
    uint8_t loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
    std::vector<Node> nodes{};
};

// Instrument fields the tests set; the rest come from the default record.
struct InstrumentSpec {
    uint8_t new_note_action = 0;
    uint8_t dup_type = 0;
    uint8_t dup_action = 0;
    uint16_t fadeout = 0;
    uint8_t global_volume = 128;
    uint8_t default_pan = 0x80;  // bit 7: not used
    uint8_t midi_channel = 0;
    uint8_t midi_program = 0;
    uint8_t sample = 1;  // every note of the keyboard plays this sample (1-based)
    Envelope volume{false}, pan{false}, pitch{false};
};

struct SampleSpec {
    uint32_t length = 1000;
    uint8_t flags = 1;  // bit 0 present, 4 loop, 5 sustain loop, 6 / 7 ping-pong
    uint32_t loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
    uint32_t c5_speed = 8363;
    uint8_t global_volume = 64;
    uint8_t default_volume = 64;
    uint8_t vibrato_speed = 0, vibrato_depth = 0, vibrato_rate = 0, vibrato_waveform = 0;
};

void write_envelope(InstrumentRecord& r, std::size_t at, const Envelope& e);
InstrumentRecord make_instrument(const InstrumentSpec& spec);
VlSample make_sample(const SampleSpec& spec);

// A song (instrument mode when `instruments` is not empty) with one pattern
// of `rows` rows holding `cells`, played once.
std::shared_ptr<VlSong> make_voice_song(const std::vector<InstrumentSpec>& instruments,
                                        const std::vector<SampleSpec>& samples, uint32_t rows,
                                        const std::vector<PlacedCell>& cells);

// Cell helper: note, instrument, volume byte, command, parameter.
inline PatternCell cell(uint8_t note, uint8_t instrument, uint8_t volume = 255, uint8_t command = 0,
                        uint8_t parameter = 0) {
    return {note, instrument, volume, command, parameter};
}

// A rig on `song` in song mode with the row note set-up labels defined.
std::unique_ptr<EngineRig> make_rig(std::shared_ptr<const VlSong> song, RigMode mode = RigMode::song);

// Voice record access on a rig.
struct VoiceView {
    EngineRig& rig;
    uint16_t at;
    uint32_t flags() const { return rig.w(at); }
    uint32_t b(uint16_t f) const { return rig.b(at + f); }
    uint32_t w(uint16_t f) const { return rig.w(at + f); }
    uint32_t d(uint16_t f) const { return rig.d(at + f); }
    void set_b(uint16_t f, uint32_t v) const { rig.set_b(at + f, v); }
    void set_w(uint16_t f, uint32_t v) const { rig.set_w(at + f, v); }
    void set_d(uint16_t f, uint32_t v) const { rig.set_d(at + f, v); }
};
inline VoiceView voice(EngineRig& rig, unsigned n) { return {rig, vr::record(n)}; }
inline unsigned voice_index(uint16_t offset) { return (offset - vr::base) / vr::size; }

// Runs an engine routine by near call with a fresh budget.
void run(EngineRig& rig, uint16_t offset);

}  // namespace vl::test::voice
