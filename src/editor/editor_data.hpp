#pragma once
// The pattern editor's emulated memory: its segments and the named offsets of
// its data segment (segment 0x2000). The screens, the shell, the playback host
// and automation read and write these variables through PatternEditor::get and
// PatternEditor::set, so every offset here is a contract between them and the
// emulated routines. Offsets are decimal byte offsets within segment 0x2000.
#include <cstdint>
#include <span>

namespace vl::pe {

// Segments of the editor's machine.
namespace seg {
inline constexpr uint16_t table = 0x1000;     // screen-object runtime: handler table, M_ entry points
inline constexpr uint16_t data = 0x2000;      // data and code segment of the editor module
inline constexpr uint16_t stub = 0x3000;      // screen-object runtime: service stubs
inline constexpr uint16_t runtime = 0x3800;   // screen-object runtime: its data
inline constexpr uint16_t song = 0x4000;      // song segment (header, orders, instruments, samples)
inline constexpr uint16_t heap_first = 0x5000;  // the editor's DOS heap, 0x5000 .. 0x6FFF
inline constexpr uint16_t heap_end = 0x7000;
inline constexpr uint16_t stack = 0x7000;     // SP starts at 0xFF00
inline constexpr uint16_t packed = 0x8000;    // one pattern in packed form
inline constexpr uint16_t unpacked = 0x9000;  // the current pattern, 320 bytes a row
inline constexpr uint16_t screen = 0xB000;    // view screen, 80 x 50 words
inline constexpr uint16_t frame = 0xD000;     // EMS page frame
}  // namespace seg

// The data segment: nearly every access of the editor's routines names it.
inline constexpr uint16_t D = seg::data;

inline constexpr uint16_t kStackPointer = 0xFF00;
inline constexpr uint16_t kKeyList = 0x4000;      // 121 five-byte entries
inline constexpr uint16_t kKeyListEnd = 0x425D;   // the byte 0xFF after them
inline constexpr uint32_t kRowBytes = 320;        // 64 cells of 5 bytes
inline constexpr uint32_t kBufferRows = 200;

// Variables of the data segment.
namespace ds {
// Cursor, view and order list
inline constexpr uint16_t buffer_segment = 256;     // 16: always 0x9000
inline constexpr uint16_t switch_pattern = 258;     // 16: pattern kept while switching
inline constexpr uint16_t loop_pattern = 260;       // 16: pattern being resized
inline constexpr uint16_t order_cursor = 262;       // 16: 0..255
inline constexpr uint16_t order_digit = 264;        // 16: 0..2
inline constexpr uint16_t current_pattern = 266;    // 16: 0..199
inline constexpr uint16_t top_row = 268;            // 16
inline constexpr uint16_t cursor_row = 270;         // 16
inline constexpr uint16_t last_row = 272;           // 16: rows - 1
inline constexpr uint16_t left_channel = 274;       // 16
inline constexpr uint16_t cursor_channel = 276;     // 16: 0..63
inline constexpr uint16_t midi_record_channel = 278;  // 16
inline constexpr uint16_t cursor_column = 280;      // 16: 0..8
inline constexpr uint16_t base_octave = 282;        // 16: 0..8
inline constexpr uint16_t skip_value = 284;         // 16: 0..16
// Channels, block, clipboard and keys
inline constexpr uint16_t multichannel = 286;       // 8 each, 286 + channel
inline constexpr uint16_t block_marked = 350;       // 16
inline constexpr uint16_t block_left = 352;         // 16
inline constexpr uint16_t block_top = 354;          // 16
inline constexpr uint16_t block_right = 356;        // 16
inline constexpr uint16_t block_bottom = 358;       // 16
inline constexpr uint16_t clipboard = 360;          // 16: heap segment, 0 = empty
inline constexpr uint16_t anchor_channel = 362;     // 16
inline constexpr uint16_t anchor_row = 364;         // 16
inline constexpr uint16_t anchor_set = 366;         // 16
inline constexpr uint16_t key_history0 = 368;       // 32: packet | character << 16
inline constexpr uint16_t key_history1 = 372;       // 32
inline constexpr uint16_t key_history2 = 376;       // 32
// Editing state and flags
inline constexpr uint16_t empty_row = 380;          // 320 bytes: 64 empty cells
inline constexpr uint16_t note_keys = 700;          // 29 x {key packet, semitone}, then 0xFFFF
inline constexpr uint16_t amplification = 818;      // 16: 0..200
inline constexpr uint16_t play_mark_pattern = 820;  // 16
inline constexpr uint16_t play_mark_row = 822;      // 16
inline constexpr uint16_t play_mark_set = 824;      // 8
inline constexpr uint16_t volume_pan_mode = 825;    // 8: 0 volume, 128 panning
inline constexpr uint16_t undo_list = 826;          // 10 x {memory id, reason word}
inline constexpr uint16_t undo_selection = 866;     // 16: 0..9
inline constexpr uint16_t shift_state = 868;        // 8
inline constexpr uint16_t shift_moved = 869;        // 8
inline constexpr uint16_t preview_cell = 870;       // 5 bytes
inline constexpr uint16_t song_changed = 875;       // 8
inline constexpr uint16_t pattern_modified = 876;   // 8
inline constexpr uint16_t midi_play_trigger = 877;  // 8: 0 none, 1 pattern, 2 song
inline constexpr uint16_t template_mode = 878;      // 8: 0..4
inline constexpr uint16_t text_no_trigger = 879;
inline constexpr uint16_t text_pattern_trigger = 895;
inline constexpr uint16_t text_song_trigger = 916;
inline constexpr uint16_t text_cursor_step = 934;
inline constexpr uint16_t encoding = 956;           // 64 x {mask, note, instrument, volume, command, parameter}
inline constexpr uint16_t pattern_length = 1340;    // 16: 32..200
inline constexpr uint16_t range_first = 1342;       // 16
inline constexpr uint16_t range_last = 1344;        // 16
inline constexpr uint16_t roll_buffer = 1346;       // 320 bytes
// View descriptors
inline constexpr uint16_t field_offsets = 1666;     // 5 views x 9 bytes
inline constexpr uint16_t mask_bits = 1711;         // 9 bytes
inline constexpr uint16_t text_channel_full = 1720;
inline constexpr uint16_t text_channel_compress = 1733;
inline constexpr uint16_t text_channel_note = 1744;
inline constexpr uint16_t text_channel_tiny = 1748;
inline constexpr uint16_t text_channel_small = 1751;
inline constexpr uint16_t note_names = 1759;        // 24 characters
inline constexpr uint16_t default_channels = 1783;  // 16
// Settings block (VL.CFG bytes 311..526 hold 1785..2000 one to one)
inline constexpr uint16_t settings_first = 1785;
inline constexpr uint16_t settings_end = 2001;      // one past the block
inline constexpr uint16_t grid_channels = 1785;     // 16
inline constexpr uint16_t highlight_minor = 1787;   // 8
inline constexpr uint16_t highlight_major = 1788;   // 8
inline constexpr uint16_t edit_mask = 1789;         // 8
inline constexpr uint16_t division = 1790;          // 8
inline constexpr uint16_t view_list_width = 1791;   // 16
inline constexpr uint16_t view_list = 1793;         // 100 words, low byte 255 ends
inline constexpr uint16_t view_tracking = 1993;     // 8
inline constexpr uint16_t effect_cursor = 1994;     // 8
inline constexpr uint16_t editor_flags = 1995;      // 8
inline constexpr uint16_t midi_amplification = 1996;  // 8
inline constexpr uint16_t c5_note = 1997;           // 8
inline constexpr uint16_t fast_volume = 1998;       // 16: 10..90
inline constexpr uint16_t midi_flags = 2000;        // 8
// After the settings block
inline constexpr uint16_t view_widths = 2003;       // 5 entries of 4 bytes
inline constexpr uint16_t empty_cell = 2021;        // 5 bytes
inline constexpr uint16_t order_digits = 2026;      // 3 bytes
inline constexpr uint16_t texts = 2029;             // messages up to 2506
inline constexpr uint16_t midi_input = 2507;        // 8
inline constexpr uint16_t last_note = 2508;         // 8
inline constexpr uint16_t current_instrument = 2509;  // 8: 1..99
inline constexpr uint16_t last_volume = 2510;       // 8
inline constexpr uint16_t last_effect = 2511;       // 8
inline constexpr uint16_t last_parameter = 2512;    // 8
inline constexpr uint16_t tracing = 2513;           // 8
inline constexpr uint16_t packed_length = 2514;     // 16
inline constexpr uint16_t packed_start = 2516;      // 16
}  // namespace ds

// The message texts of the data image, by offset.
namespace text {
inline constexpr uint16_t tracking_on = 2029;
inline constexpr uint16_t tracking_off = 2066;
inline constexpr uint16_t centralise_on = 2104;
inline constexpr uint16_t centralise_off = 2130;
inline constexpr uint16_t tracing_on = 2157;
inline constexpr uint16_t tracing_off = 2182;
inline constexpr uint16_t panning_control = 2208;
inline constexpr uint16_t volume_control = 2228;
inline constexpr uint16_t hilight_off = 2247;
inline constexpr uint16_t hilight_on = 2268;
inline constexpr uint16_t fast_volume_off = 2288;
inline constexpr uint16_t fast_volume_on = 2331;
inline constexpr uint16_t fast_volume_refused = 2373;
inline constexpr uint16_t default_volumes_on = 2419;
inline constexpr uint16_t default_volumes_off = 2443;
inline constexpr uint16_t midi_input_off = 2468;
inline constexpr uint16_t midi_input_on = 2488;
}  // namespace text

// The initial image of variables 0x100..0x9D5 (2,262 bytes).
inline constexpr uint16_t kImageOffset = 0x100;
inline constexpr uint32_t kImageSize = 2262;
std::span<const uint8_t> pattern_initial();

}  // namespace vl::pe
