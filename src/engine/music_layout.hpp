#pragma once
// Memory layout of the music segment: the contract between the engine's
// routines, the effect commands and the player that owns the machine. All
// offsets are in the music segment unless a constant says otherwise; values
// are little-endian.
#include <cstdint>

#include "song/vl_song.hpp"

namespace vl::audio {

inline constexpr uint16_t music_segment = 0x2000;
inline constexpr uint16_t song_segment_default = 0x4000;
inline constexpr uint16_t midi_config_segment_default = 0x6000;
inline constexpr uint16_t pattern_data_segment = 0x8000;  // packed pattern from Music_GetPattern
inline constexpr uint16_t editor_cells_segment = 0x9000;  // cells of the editor's pattern

// Music variables (W word, B byte, D dword).
namespace mv {
inline constexpr uint16_t play_mode = 256;         // W 0 previews only, 1 pattern, 2 song
inline constexpr uint16_t order = 258;             // W current order
inline constexpr uint16_t pattern = 260;           // W current pattern (advance writes the low byte)
inline constexpr uint16_t row = 262;               // W current row
inline constexpr uint16_t order_position = 264;    // W last order taken; 0xFFFF before the first
inline constexpr uint16_t previous_row = 266;      // W next row is this + 1; 0xFFFE ends the pattern
inline constexpr uint16_t break_row = 268;         // W row the next pattern starts at
inline constexpr uint16_t row_repeat = 270;        // B row repeat counter
inline constexpr uint16_t row_delay_set = 271;     // B row delay already set in this row
inline constexpr uint16_t rows = 272;              // W rows of the current pattern
inline constexpr uint16_t ticks_left = 274;        // W ticks left in the row
inline constexpr uint16_t speed = 276;             // W ticks per row
inline constexpr uint16_t tick_counter = 278;      // W display counter, counts with 274
inline constexpr uint16_t stop_at_end = 280;       // W non-zero: Music_Stop instead of wrapping
inline constexpr uint16_t order_lock = 282;        // B bit 0 keeps the current pattern
inline constexpr uint16_t song_looped = 283;       // B end marker met / jump backwards
inline constexpr uint16_t loop_jump = 284;         // B pattern-loop jump in this row
inline constexpr uint16_t row_source = 285;        // B 1 editor cells, 0 packed pattern
inline constexpr uint16_t read_pattern = 286;      // W pattern of the read position; 0xFFFE none
inline constexpr uint16_t read_row = 288;          // W row of the read position; 0xFFFE forces a seek
inline constexpr uint16_t read_offset = 290;       // W offset of the next row's data
inline constexpr uint16_t editor_segment = 292;    // W segment of the editor's cells
inline constexpr uint16_t output_flags = 294;      // W bit 0 send filter and MIDI bytes
inline constexpr uint16_t carry_voice = 298;       // W envelope carry voice
inline constexpr uint16_t midi_status = 300;       // B running status; 0xFF none
inline constexpr uint16_t voice_count = 302;       // W voices used for notes (player: 256)
inline constexpr uint16_t alloc_count = 308;       // W voices in the allocation range
inline constexpr uint16_t alloc_first = 310;       // W first voice record of the range
inline constexpr uint16_t random_seed1 = 312;      // W
inline constexpr uint16_t random_seed2 = 314;      // W
inline constexpr uint16_t midi_byte_hook = 320;    // D far pointer, offset then segment
inline constexpr uint16_t tempo = 324;             // B
inline constexpr uint16_t global_volume = 325;     // B 0..128
inline constexpr uint16_t last_slide = 326;        // W last pitch slide amount
inline constexpr uint16_t tempo_hook = 328;        // D far pointer, offset then segment
inline constexpr uint16_t midi_config = 332;       // W segment of the MIDI configuration
inline constexpr uint16_t solo = 336;              // W low byte sample, high byte instrument
inline constexpr uint16_t reverse_stereo = 338;    // B
inline constexpr uint16_t midi_voice_updated = 339;  // B
inline constexpr uint16_t song_segment = 340;      // W
inline constexpr uint16_t block_frames = 344;      // D
}  // namespace mv

// Host channel records: 64 of 80 bytes from 0x1000.
namespace hc {
inline constexpr uint16_t base = 0x1000;
inline constexpr uint16_t size = 80;
inline constexpr unsigned count = 64;
constexpr uint16_t record(unsigned channel) { return static_cast<uint16_t>(base + size * channel); }

inline constexpr uint16_t flags = 0;             // W
inline constexpr uint16_t mask = 2;              // B row mask
inline constexpr uint16_t note = 3;              // B
inline constexpr uint16_t instrument = 4;        // B
inline constexpr uint16_t volume = 5;            // B volume-column byte
inline constexpr uint16_t command = 6;           // B (word with the parameter)
inline constexpr uint16_t parameter = 7;         // B
inline constexpr uint16_t last_command = 8;      // W last command and parameter read
inline constexpr uint16_t volume_group = 10;     // B (read as a word, low 3 bits)
inline constexpr uint16_t midi_channel = 12;     // B
inline constexpr uint16_t midi_program = 13;     // B
inline constexpr uint16_t translated_note = 14;  // B (word with the sample)
inline constexpr uint16_t sample = 15;           // B 1-based; 101 MIDI note
inline constexpr uint16_t number = 32;           // B channel number
inline constexpr uint16_t preview_countdown = 33;  // B
inline constexpr uint16_t voice = 36;            // W offset of the current voice record
inline constexpr uint16_t pan = 46;              // B
inline constexpr uint16_t channel_volume = 47;   // B

// Channel flag bits.
inline constexpr uint16_t tick_with_voice = 0x0001;
inline constexpr uint16_t tick_always = 0x0002;
inline constexpr uint16_t has_voice = 0x0004;
inline constexpr uint16_t porta_target = 0x0010;
inline constexpr uint16_t play_muted = 0x0020;
inline constexpr uint16_t row_started = 0x0040;
inline constexpr uint16_t random_pending = 0x0080;
inline constexpr uint16_t volume_tick = 0x0100;
inline constexpr uint16_t sample_preview = 0x8000;
inline constexpr uint16_t row_start_keep = 0xFE9C;  // AND mask applied at every row start
}  // namespace hc

// Voice records: 256 of 128 bytes from 0x5000.
namespace vr {
inline constexpr uint16_t base = 0x5000;
inline constexpr uint16_t size = 128;
inline constexpr unsigned count = 256;
constexpr uint16_t record(unsigned voice) { return static_cast<uint16_t>(base + size * voice); }

inline constexpr uint16_t flags = 0;           // W
inline constexpr uint16_t loop_kind = 10;      // B
inline constexpr uint16_t midi_note = 11;      // B
inline constexpr uint16_t rate = 16;           // D rate of this tick
inline constexpr uint16_t base_rate = 20;      // D rate set by notes and slides
inline constexpr uint16_t format = 24;         // B
inline constexpr uint16_t final_volume = 32;   // B
inline constexpr uint16_t tick_volume = 33;    // B
inline constexpr uint16_t note_volume = 34;    // B
inline constexpr uint16_t channel_volume = 35; // B
inline constexpr uint16_t global_volume = 36;  // B
inline constexpr uint16_t shown_pan = 37;      // B
inline constexpr uint16_t fade = 38;           // W
inline constexpr uint16_t pan = 42;            // B
inline constexpr uint16_t instrument_record = 48;  // W
inline constexpr uint16_t note = 50;           // B
inline constexpr uint16_t instrument = 51;     // B
inline constexpr uint16_t sample_header = 52;  // W
inline constexpr uint16_t sample = 54;         // B 0-based; 100 MIDI voice
inline constexpr uint16_t final_pan = 55;      // B
inline constexpr uint16_t host_channel = 56;   // W offset of the host channel record
inline constexpr uint16_t channel_number = 58; // B bit 7 background voice
inline constexpr uint16_t new_note_action = 59;  // B
inline constexpr uint16_t loop_start = 64;     // D
inline constexpr uint16_t loop_end = 68;       // D
inline constexpr uint16_t final_volume_word = 74;  // W

// Voice flag bits.
inline constexpr uint16_t playing = 0x0001;
inline constexpr uint16_t recalc_pan = 0x0002;
inline constexpr uint16_t released = 0x0004;
inline constexpr uint16_t fading = 0x0008;
inline constexpr uint16_t recalc_volume = 0x0010;
inline constexpr uint16_t rate_changed = 0x0020;
inline constexpr uint16_t volume_changed = 0x0040;
inline constexpr uint16_t new_note = 0x0100;
inline constexpr uint16_t stop = 0x0200;
inline constexpr uint16_t loop_changed = 0x0400;
inline constexpr uint16_t muted = 0x0800;
}  // namespace vr

// Tables and work areas.
namespace mt {
inline constexpr uint16_t sine = 0x500;
inline constexpr uint16_t ramp = 0x600;
inline constexpr uint16_t square = 0x700;
inline constexpr uint16_t tick_commands = 0x4000;    // 32 words
inline constexpr uint16_t volume_commands = 0x403C;  // 8 words, first two shared with 0x4000
inline constexpr uint16_t row_commands = 0x4080;     // 32 words
inline constexpr uint16_t pitch = 0x4200;            // 132 dwords
inline constexpr uint16_t porta_speeds = 0x4480;     // 9 bytes
inline constexpr uint16_t s_commands = 0x4500;       // 16 words
inline constexpr uint16_t s7_commands = 0x4520;      // 16 words
inline constexpr uint16_t q_commands = 0x4540;       // 16 words
inline constexpr uint16_t allocator_work = 0x4800;   // 400 bytes
inline constexpr uint16_t sample_tags = 0x4A00;      // 256 bytes
inline constexpr uint16_t instrument_tags = 0x4B00;  // 256 bytes
}  // namespace mt

// Routines reached by number rather than by name.
namespace ro {
inline constexpr uint16_t update_data = 0x6000;
inline constexpr uint16_t pitch_up = 0xA100;
inline constexpr uint16_t pitch_down = 0xA110;
inline constexpr uint16_t tempo_hook = 0xA200;
inline constexpr uint16_t midi_byte_hook = 0xA210;
inline constexpr uint16_t update_samples = 0xC000;
inline constexpr uint16_t update_instruments = 0xC010;
inline constexpr uint16_t update_vibrato = 0xC020;
inline constexpr uint16_t update_envelope = 0xC030;
inline constexpr uint16_t pitch_slide_linear = 0xC040;
inline constexpr uint16_t midi_update_hook = 0xC050;
inline constexpr uint16_t update_music = 0xC060;
inline constexpr uint16_t play_note = 0xF000;
inline constexpr uint16_t play_sample = 0xF001;
inline constexpr uint16_t reget_loop_information = 0xF002;
}  // namespace ro

// Host channel fields owned by the effect commands (memories, work words).
namespace cf {
inline constexpr uint16_t volume_memory = 11;
inline constexpr uint16_t d_memory = 16;
inline constexpr uint16_t slide_memory = 17;  // E, F (and G without compatible G)
inline constexpr uint16_t o_memory = 18;
inline constexpr uint16_t i_memory = 19;
inline constexpr uint16_t j_memory = 20;
inline constexpr uint16_t n_memory = 22;
inline constexpr uint16_t p_memory = 23;
inline constexpr uint16_t q_memory = 24;
inline constexpr uint16_t t_memory = 25;
inline constexpr uint16_t s_memory = 26;
inline constexpr uint16_t high_offset = 27;
inline constexpr uint16_t w_memory = 28;
inline constexpr uint16_t g_memory_compat = 30;
inline constexpr uint16_t macro = 31;
inline constexpr uint16_t note_volume = 34;
inline constexpr uint16_t tremolo_value = 35;
inline constexpr uint16_t loop_row = 38;
inline constexpr uint16_t loop_count = 39;
inline constexpr uint16_t panbrello_wave = 40;
inline constexpr uint16_t panbrello_position = 41;
inline constexpr uint16_t panbrello_depth = 42;
inline constexpr uint16_t panbrello_speed = 43;
inline constexpr uint16_t panbrello_held = 44;
inline constexpr uint16_t vibrato_value = 45;
inline constexpr uint16_t d_step = 48;
inline constexpr uint16_t tremor_count = 49;
inline constexpr uint16_t tremor_phase = 50;
inline constexpr uint16_t retrigger_count = 51;
inline constexpr uint16_t porta_target = 52;  // D
inline constexpr uint16_t vibrato_wave = 56;
inline constexpr uint16_t vibrato_position = 57;
inline constexpr uint16_t vibrato_depth = 58;
inline constexpr uint16_t vibrato_speed = 59;
inline constexpr uint16_t tremolo_wave = 60;
inline constexpr uint16_t tremolo_position = 61;
inline constexpr uint16_t tremolo_depth = 62;
inline constexpr uint16_t tremolo_speed = 63;
inline constexpr uint16_t work = 64;   // W
inline constexpr uint16_t work2 = 66;  // W
inline constexpr uint16_t work3 = 68;  // W
}  // namespace cf

// Song segment fields the engine reads (the player fills them).
namespace ss {
inline constexpr uint16_t flags = 44;            // B bit 2 instrument mode, bit 3 linear slides
inline constexpr uint16_t pan_separation = 52;   // B
inline constexpr uint16_t channel_pans = 64;     // B per channel, bit 7 muted
inline constexpr uint16_t orders = vl::song_segment::orders;  // B per order
inline constexpr uint16_t instrument_offsets = vl::song_segment::instrument_offsets;  // W per instrument (1-based: i - 1)
inline constexpr uint16_t sample_offsets = vl::song_segment::sample_offsets;          // W per sample (0-based)
inline constexpr uint8_t instrument_mode = 0x04;
inline constexpr uint8_t linear_slides = 0x08;
}  // namespace ss

}  // namespace vl::audio
