// The initial image of the editor's data segment, variables 0x100..0x9D5.
//
// Bytes whose starting value nothing depends on are chosen here, once:
// 825 (volume-column entry mode) 0 = volume; the packing memory 956..1339
// already cleared to {0, 253, 0, 255, 0, 0} per channel; the roll buffer
// 1346..1665, 2001..2002 and the order digits 2026..2028 zero. The view width
// table keeps a zero word after each width except the last, whose following
// word is the first two bytes of the empty cell at 2021.
#include <array>
#include <string_view>

#include "editor/editor_data.hpp"

namespace vl::pe {
namespace {

class Image {
public:
    std::array<uint8_t, kImageSize> bytes{};

    void u8(uint16_t offset, uint8_t v) { bytes.at(offset - kImageOffset) = v; }
    void u16(uint16_t offset, uint16_t v) {
        u8(offset, static_cast<uint8_t>(v));
        u8(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(v >> 8));
    }
    // The text and its terminating NUL.
    void text(uint16_t offset, std::string_view s) {
        for (const char c : s) u8(offset++, static_cast<uint8_t>(c));
        u8(offset, 0);
    }
    void cell(uint16_t offset) {
        static constexpr uint8_t empty[5] = {253, 0, 255, 0, 0};
        for (uint8_t b : empty) u8(offset++, b);
    }
};

Image build() {
    Image m;
    m.u16(ds::buffer_segment, seg::unpacked);
    m.u16(ds::last_row, 63);
    m.u16(ds::base_octave, 4);
    m.u16(ds::skip_value, 1);
    for (uint16_t c = 0; c < 64; ++c) m.cell(static_cast<uint16_t>(ds::empty_row + 5 * c));

    // Note keys: Z S X D C V G B H N J M, then Q 2 W 3 E R 5 T 6 Y 7 U I 9 O 0 P.
    static constexpr uint8_t scans[29] = {0x2C, 0x1F, 0x2D, 0x20, 0x2E, 0x2F, 0x22, 0x30, 0x23, 0x31,
                                          0x24, 0x32, 0x10, 0x03, 0x11, 0x04, 0x12, 0x13, 0x06, 0x14,
                                          0x07, 0x15, 0x08, 0x16, 0x17, 0x0A, 0x18, 0x0B, 0x19};
    for (uint16_t i = 0; i < 29; ++i) {
        m.u16(static_cast<uint16_t>(ds::note_keys + 4 * i), static_cast<uint16_t>(0x100 + scans[i]));
        m.u16(static_cast<uint16_t>(ds::note_keys + 4 * i + 2), i);
    }
    m.u16(ds::note_keys + 4 * 29, 0xFFFF);

    m.u16(ds::amplification, 100);
    // Preview cell: a note that is only heard plays with an empty volume column.
    m.u8(ds::preview_cell + 2, 255);
    m.text(ds::text_no_trigger, "No MIDI Trigger");
    m.text(ds::text_pattern_trigger, "Pattern MIDI Trigger");
    m.text(ds::text_song_trigger, "Song MIDI Trigger");
    // "Cursor step set to " and the number format bytes 0xFD 0x44.
    {
        constexpr std::string_view step = "Cursor step set to ";
        uint16_t at = ds::text_cursor_step;
        for (const char c : step) m.u8(at++, static_cast<uint8_t>(c));
        m.u8(at++, 0xFD);
        m.u8(at++, 0x44);
        m.u8(at, 0);
    }
    for (uint16_t c = 0; c < 64; ++c) {
        const uint16_t at = static_cast<uint16_t>(ds::encoding + 6 * c);
        m.u8(static_cast<uint16_t>(at + 1), 253);
        m.u8(static_cast<uint16_t>(at + 3), 255);
    }
    m.u16(ds::pattern_length, 64);

    static constexpr uint8_t fields[5][9] = {{0, 2, 4, 5, 7, 8, 10, 11, 12},
                                             {0, 2, 3, 4, 5, 6, 7, 8, 9},
                                             {0, 2, 3, 3, 4, 4, 5, 6, 6},
                                             {0x20, 2, 1, 2, 1, 2, 0, 1, 2},
                                             {0x10, 1, 0, 1, 0, 1, 0, 1, 1}};
    for (uint16_t v = 0; v < 5; ++v)
        for (uint16_t i = 0; i < 9; ++i) m.u8(static_cast<uint16_t>(ds::field_offsets + 9 * v + i), fields[v][i]);
    static constexpr uint8_t mask_bits[9] = {0, 0, 1, 1, 2, 2, 4, 4, 4};
    for (uint16_t i = 0; i < 9; ++i) m.u8(static_cast<uint16_t>(ds::mask_bits + i), mask_bits[i]);
    m.text(ds::text_channel_full, " Channel xx ");
    m.text(ds::text_channel_compress, "Channel xx");
    m.text(ds::text_channel_note, " xx");
    m.text(ds::text_channel_tiny, "xx");
    m.text(ds::text_channel_small, "Chnl xx");
    {
        constexpr std::string_view names = "C-C#D-D#E-F-F#G-G#A-A#B-";  // no terminator
        uint16_t at = ds::note_names;
        for (const char c : names) m.u8(at++, static_cast<uint8_t>(c));
    }
    m.u16(ds::default_channels, 5);

    m.u16(ds::grid_channels, 5);
    m.u8(ds::highlight_minor, 4);
    m.u8(ds::highlight_major, 16);
    m.u8(ds::edit_mask, 3);
    m.u8(ds::division, 1);
    for (uint16_t i = 0; i < 100; ++i) m.u16(static_cast<uint16_t>(ds::view_list + 2 * i), 0xFFFF);
    m.u8(ds::editor_flags, 0xE8);
    m.u8(ds::midi_amplification, 100);
    m.u8(ds::c5_note, 60);
    m.u16(ds::fast_volume, 67);

    static constexpr uint16_t widths[5] = {13, 10, 7, 3, 2};
    for (uint16_t v = 0; v < 5; ++v) m.u16(static_cast<uint16_t>(ds::view_widths + 4 * v), widths[v]);
    m.cell(ds::empty_cell);

    m.text(text::tracking_on, "View-Channel cursor tracking enabled");
    m.text(text::tracking_off, "View-Channel cursor tracking disabled");
    m.text(text::centralise_on, "Centralise cursor enabled");
    m.text(text::centralise_off, "Centralise cursor disabled");
    m.text(text::tracing_on, "Playback tracing enabled");
    m.text(text::tracing_off, "Playback tracing disabled");
    m.text(text::panning_control, "Panning control set");
    m.text(text::volume_control, "Volume control set");
    m.text(text::hilight_off, "Row hilight disabled");
    m.text(text::hilight_on, "Row hilight enabled");
    m.text(text::fast_volume_off, "Alt-I / Alt-J fast volume changes disabled");
    m.text(text::fast_volume_on, "Alt-I / Alt-J fast volume changes enabled");
    m.text(text::fast_volume_refused, "Alt-I / Alt-J fast volume changes not enabled");
    m.text(text::default_volumes_on, "Default volumes enabled");
    m.text(text::default_volumes_off, "Default volumes disabled");
    m.text(text::midi_input_off, "MIDI Input Disabled");
    m.text(text::midi_input_on, "MIDI Input Enabled");

    m.u8(ds::midi_input, 1);
    m.u8(ds::last_note, 60);
    m.u8(ds::current_instrument, 1);
    m.u8(ds::last_volume, 255);
    return m;
}

}  // namespace

std::span<const uint8_t> pattern_initial() {
    static const Image image = build();
    return image.bytes;
}

}  // namespace vl::pe
