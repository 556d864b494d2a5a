/*
 * Builds the blank pattern and the default records that stand in for missing or newly made parts
 * of a song, and defines the song's copy constructor. The records start zero-filled and then
 * receive their values at fixed byte offsets, so a byte not set here stays 0.
 */
#include "song/vl_song.hpp"

#include <cstdio>
#include <cstring>

#include "song/cell_runs.hpp"

namespace vl {

VlPattern::~VlPattern() = default;

// Members are listed by hand: a field added to VlSong must be added here too, or copies will
// silently hold its default value.
VlSong::VlSong(const VlSong& other)
    : title(other.title),
      message(other.message),
      header(other.header),
      orders(other.orders),
      instruments(other.instruments),
      samples(other.samples),
      patterns(other.patterns),
      midi(other.midi),
      history(other.history),
      frame_edits(other.frame_edits) {}

VlSong::~VlSong() = default;

VlPattern blank_pattern(uint32_t rows) {
    VlPattern p;
    p.rows = rows;
    p.revision = 0;
    p.cells = cell_runs::empty(static_cast<std::size_t>(rows) * pattern_channels);
    // Eight header bytes, then one zero byte per row as its end mark: 64 rows make 72 bytes.
    p.packed.assign(8 + static_cast<std::size_t>(rows), 0);
    // The row count is stored twice, low byte first: 64 gives 40 00 40 00 in hex.
    p.packed[0] = static_cast<uint8_t>(rows & 0xFF);
    p.packed[1] = static_cast<uint8_t>(rows >> 8);
    p.packed[2] = static_cast<uint8_t>(rows & 0xFF);
    p.packed[3] = static_cast<uint8_t>(rows >> 8);
    return p;
}

InstrumentRecord default_instrument_record() {
    InstrumentRecord r{};
    std::memcpy(r.data(), "VORI", 4);
    r[23] = 60;
    r[24] = 128;
    r[25] = 0xA0;
    r[61] = 255;
    r[62] = 255;
    r[63] = 255;
    for (int n = 0; n < 120; ++n) {
        r[64 + 2 * n] = static_cast<uint8_t>(n);
        r[65 + 2 * n] = 0;
    }
    for (int e = 0; e < 3; ++e) {
        // The three 82-byte blocks start at 304, 386 and 468; only the first gets the value 64.
        const std::size_t base = 304 + 82 * static_cast<std::size_t>(e);
        const uint8_t value = e == 0 ? 64 : 0;
        r[base + 1] = 2;
        r[base + 6] = value;  // node 0: value, tick 0
        r[base + 9] = value;  // node 1: value, tick 100
        r[base + 10] = 100;
        r[base + 11] = 0;
    }
    return r;
}

SampleHeader default_sample_header() {
    SampleHeader h{};
    std::memcpy(h.data(), "VORS", 4);
    h[17] = 64;
    h[19] = 64;
    h[46] = 1;
    const uint32_t c5 = 8363;
    // 8363 is 0x20AB, stored as AB 20; the higher bytes stay 0.
    h[60] = static_cast<uint8_t>(c5 & 0xFF);
    h[61] = static_cast<uint8_t>(c5 >> 8);
    return h;
}

MidiMacros default_midi_configuration() {
    MidiMacros m{};
    auto put = [&m](std::size_t slot, const char* text) {
        // The terminator is not copied; the zero-filled slot supplies it, so text must be shorter
        // than 32 bytes.
        std::memcpy(m.data() + slot * midi_slot_size, text, std::strlen(text));
    };
    put(9, "F0F000z");
    for (unsigned k = 0; k < 16; ++k) {
        char text[16];
        // Slots 25 to 40 get parameters 00, 08 and so on up to 78 hex.
        std::snprintf(text, sizeof text, "F0F001%02X", 8 * k);
        put(25 + k, text);
    }
    return m;
}

}  // namespace vl
