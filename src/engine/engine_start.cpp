/*
 * Fills the emulated machine's memory with what the engine needs before its first tick. One
 * function lays the song out in its own segment together with the MIDI configuration; the other
 * sets the music variables and channel records for the chosen start. The second takes its values
 * from the song object, not from the memory written by the first.
 */
#include "engine/engine_start.hpp"

#include <algorithm>
#include <array>

#include "core/error.hpp"
#include "core/module.hpp"
#include "engine/music_layout.hpp"

namespace vl::audio {

void write_song_segment(Core& core, const VlSong& song) {
    const uint16_t seg = song_segment::segment;
    // Bulk copies: the same bytes as one write each, in the same order.
    write_bytes(core, seg, 0, song.header);
    std::array<uint8_t, 256> orders;
    // Pads short order lists with 255 and cuts long ones at 256 entries.
    for (unsigned k = 0; k < 256; ++k) orders[k] = k < song.orders.size() ? song.orders[k] : 255;
    write_bytes(core, seg, 256, orders);
    for (unsigned i = 0; i < 100; ++i) {
        // The areas adjoin: instrument 99 starts at 512 + 554 * 99 = 55358 and ends at 55912,
        // where the sample headers begin.
        core.write(16, seg, song_segment::instrument_offsets + 2 * i, 512 + 554 * i);
        core.write(16, seg, song_segment::sample_offsets + 2 * i, 55912 + 80 * i);
    }
    // The 101st sample: the one-sample stand-in through which MIDI notes get a voice.
    core.write(16, seg, song_segment::midi_sample_offset, song_segment::midi_sample_header);
    core.write(8, seg, song_segment::midi_sample_header + 18, 1);
    core.write(32, seg, song_segment::midi_sample_header + 48, 1);
    core.write(8, seg, song_segment::midi_sample_header + 17, 64);
    core.write(8, seg, song_segment::midi_sample_header + 24, 127);
    const InstrumentRecord blank = default_instrument_record();
    for (unsigned i = 0; i < 100; ++i) {
        // Slots past the song's instruments get the blank record, so all 100 offsets lead to a
        // filled record.
        const InstrumentRecord& r = i < song.instruments.size() ? song.instruments[i] : blank;
        write_bytes(core, seg, 512 + 554 * i, r);
    }
    const std::size_t sample_count = std::min<std::size_t>(song.samples.size(), 99);
    for (unsigned j = 0; j < sample_count; ++j)
        write_bytes(core, seg, 55912 + 80 * j, song.samples[j].header);
    write_bytes(core, midi_config_segment_default, 0, song.midi);
}

void write_start_variables(Core& core, const VlSong& song, const EngineStart& start) {
    uint32_t rows = 0;
    // The checks come before the first write, so a refused pattern start leaves memory untouched.
    // Order and row of a song start are not checked here.
    if (start.play_mode == 1) {
        if (start.pattern >= song.patterns.size()) throw CoreError("Missing playback pattern");
        rows = song.patterns[start.pattern].rows;
        if (rows < 1 || start.row >= rows) throw CoreError("Invalid playback start row");
    }
    const auto& h = song.header;
    const auto w = [&core](uint16_t offset, uint32_t v) { core.write(16, music_segment, offset, v); };
    const auto b = [&core](uint16_t offset, uint32_t v) { core.write(8, music_segment, offset, v); };
    b(mv::tempo, h[51]);
    b(mv::global_volume, h[48]);
    w(mv::solo, 0xFFFF);
    w(mv::song_segment, song_segment::segment);
    w(mv::tempo_hook, ro::tempo_hook);
    w(mv::tempo_hook + 2, music_segment);
    w(mv::midi_byte_hook, ro::midi_byte_hook);
    w(mv::midi_byte_hook + 2, music_segment);
    w(mv::midi_config, midi_config_segment_default);
    w(mv::output_flags, 1);
    w(mv::voice_count, 256);
    b(mv::midi_status, 255);
    w(mv::random_seed1, 0x1234);
    w(mv::random_seed2, 0x5678);
    w(mv::play_mode, start.play_mode);
    // With no order taken yet and the row marked as the end of a pattern, playback begins by
    // moving on to the next order.
    w(mv::order_position, 0xFFFF);
    w(mv::previous_row, 0xFFFE);
    w(mv::pattern, 0);
    w(mv::speed, h[50]);
    w(mv::ticks_left, 1);
    w(mv::tick_counter, 1);
    b(mv::row_repeat, 1);
    w(mv::stop_at_end, start.play_mode == 2 && start.stop_at_end ? 1 : 0);
    if (start.play_mode == 1) {
        w(mv::rows, rows);
        w(mv::pattern, start.pattern);
        // The engine plays the row after this one, so row 5 stores 4, and row 0 stores 0xFFFF,
        // which wraps back to 0. This must follow the general defaults above, which it overrides.
        w(mv::previous_row, (start.row - 1) & 0xFFFF);
        w(mv::row, start.row);
    } else if (start.play_mode == 2 && (start.order != 0 || start.row != 0)) {
        // Stored one lower for the same reason: order 3 stores 2, and order 0 stores 0xFFFF. The
        // previous row stays at 0xFFFE, so the start row is picked up from break_row.
        w(mv::order_position, (start.order - 1) & 0xFFFF);
        w(mv::break_row, start.row);
    }
    w(mv::read_pattern, 0xFFFE);
    w(mv::read_row, 0xFFFE);
    for (unsigned c = 0; c < hc::count; ++c) {
        b(hc::record(c) + hc::number, c);
        // Drops bit 7, the mute mark, so a muted channel still gets its pan: 0xA0 becomes 32.
        // Values 0 to 64 and 100 pass unchanged, while 70 becomes 32.
        uint32_t pan = h[64 + c] & 0x7F;
        if (pan > 64 && pan != 100) pan = 32;  // out-of-range pans start centred
        b(hc::record(c) + hc::pan, pan);
        b(hc::record(c) + hc::channel_volume, h[128 + c]);
    }
}

}  // namespace vl::audio
