/*
 * Turns the small spec structs into the raw byte records the engine reads, builds a one-pattern
 * song from them and puts a rig on it. make_voice_song adds instruments and samples in the order
 * given, and make_rig then takes the finished song. run goes round the ticks and calls one routine
 * on an existing rig.
 */
#include "voice_fixture.hpp"

#include <stdexcept>

namespace vl::test::voice {

namespace {
void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
}  // namespace

// Six header bytes, then three bytes a node. The 25th node ends at at + 80; a 26th would run to at
// + 83, into the next envelope, as make_instrument places them 82 bytes apart. The size is
// therefore checked before the first write.
void write_envelope(InstrumentRecord& r, std::size_t at, const Envelope& e) {
    if (e.nodes.size() > 25) throw std::invalid_argument("at most 25 envelope nodes");
    uint8_t flags = 0;
    if (e.on) flags |= 1;
    if (e.loop) flags |= 2;
    if (e.sustain) flags |= 4;
    if (e.carry) flags |= 8;
    if (e.filter) flags |= 0x80;
    r[at] = flags;
    r[at + 1] = static_cast<uint8_t>(e.nodes.size());
    r[at + 2] = e.loop_start;
    r[at + 3] = e.loop_end;
    r[at + 4] = e.sustain_start;
    r[at + 5] = e.sustain_end;
    for (std::size_t k = 0; k < e.nodes.size(); ++k) {
        r[at + 6 + 3 * k] = static_cast<uint8_t>(e.nodes[k].value);
        r[at + 7 + 3 * k] = static_cast<uint8_t>(e.nodes[k].tick);
        r[at + 8 + 3 * k] = static_cast<uint8_t>(e.nodes[k].tick >> 8);
    }
}

InstrumentRecord make_instrument(const InstrumentSpec& s) {
    InstrumentRecord r = default_instrument_record();
    r[17] = s.new_note_action;
    r[18] = s.dup_type;
    r[19] = s.dup_action;
    r[20] = static_cast<uint8_t>(s.fadeout);
    r[21] = static_cast<uint8_t>(s.fadeout >> 8);
    r[22] = 0;  // no pitch-pan separation
    r[24] = s.global_volume;
    r[25] = s.default_pan;
    r[60] = s.midi_channel;
    r[61] = s.midi_program;
    // Only the second byte of each two-byte note entry is set; the last lies at 65 + 238 = 303,
    // just before the volume envelope.
    for (int n = 0; n < 120; ++n) r[65 + 2 * n] = s.sample;
    // Nodes given with the envelope off are still written, with flag bit 0 clear. With neither,
    // only the flags byte is cleared and the rest stays as in the default record.
    if (!s.volume.nodes.empty() || s.volume.on) write_envelope(r, 304, s.volume);
    else r[304] = 0;
    if (!s.pan.nodes.empty() || s.pan.on) write_envelope(r, 386, s.pan);
    else r[386] = 0;
    if (!s.pitch.nodes.empty() || s.pitch.on) write_envelope(r, 468, s.pitch);
    else r[468] = 0;
    return r;
}

VlSample make_sample(const SampleSpec& s) {
    VlSample sample;
    sample.header = default_sample_header();
    uint8_t* h = sample.header.data();
    h[17] = s.global_volume;
    h[18] = s.flags;
    h[19] = s.default_volume;
    put32(h + 48, s.length);
    put32(h + 52, s.loop_start);
    put32(h + 56, s.loop_end);
    put32(h + 60, s.c5_speed);
    put32(h + 64, s.sustain_start);
    put32(h + 68, s.sustain_end);
    h[76] = s.vibrato_speed;
    h[77] = s.vibrato_depth;
    h[78] = s.vibrato_rate;
    h[79] = s.vibrato_waveform;
    sample.pcm.assign(s.length, 0);
    return sample;
}

std::shared_ptr<VlSong> make_voice_song(const std::vector<InstrumentSpec>& instruments,
                                        const std::vector<SampleSpec>& samples, uint32_t rows,
                                        const std::vector<PlacedCell>& cells) {
    auto song = make_song({make_pattern(rows, cells)}, {0});
    if (!instruments.empty()) song->header[44] |= 0x04;
    for (const InstrumentSpec& i : instruments) song->instruments.push_back(make_instrument(i));
    for (const SampleSpec& s : samples) song->samples.push_back(make_sample(s));
    return song;
}

std::unique_ptr<EngineRig> make_rig(std::shared_ptr<const VlSong> song, RigMode mode) {
    register_note_setup_labels();
    RigStart start;
    start.mode = mode;
    start.loop = false;
    return std::make_unique<EngineRig>(std::move(song), start);
}

// Sets only the segment registers, so the caller loads arguments such as AL, DI or SI into the
// core first.
void run(EngineRig& rig, uint16_t offset) {
    rig.core.cs = music_segment;
    rig.core.ds = music_segment;
    rig.core.es = song_segment_default;
    rig.core.reset_budget(1'000'000);
    rig.core.call_near(offset);
}

}  // namespace vl::test::voice
