#pragma once
// The pattern editor: the document and editing hub. It owns the edited song
// and a private machine on which the emulated pattern editor routines run,
// serves their host requests, and keeps the song model and the machine's
// memory in step. UI thread only; the audio side receives copies of the song.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/dispatcher.hpp"
#include "core/ems.hpp"
#include "core/module.hpp"
#include "editor/editor_data.hpp"
#include "song/vl_song.hpp"

namespace vl {

namespace pe {

inline constexpr std::size_t kEntryCount = 267;    // 184 routines, 83 host services
inline constexpr std::size_t kRoutineCount = 184;  // at 0x8000 + k
inline constexpr std::size_t kServiceCount = 83;   // at 0xC0B8 + j
inline constexpr uint16_t kServiceBase = 0xC0B8;

// Every routine and host service name of the editor module (lower case,
// sorted in byte order) with its offset in segment 0x2000.
extern const std::array<RoutineName, kEntryCount> entries;

// One row of the pattern page's key table: kind 0 key packet, 1 character,
// 2 Alt, 3 Ctrl, 4 Shift, 6 MIDI status nibble; the routine it runs.
struct Key {
    uint32_t kind;
    uint32_t key;
    const char* name;
};
inline constexpr std::size_t kKeyCount = 121;
// 121 rows and an all-zero end row.
extern const std::array<Key, kKeyCount + 1> keys;

// The offset of a name (looked up without regard to case); CoreError
// "Unknown original editor command: " + the lower-cased name otherwise.
uint16_t symbol(const std::string& name);

// Dialog numbers the routines ask the host for.
namespace dialog {
inline constexpr unsigned amplification = 0x6000;
inline constexpr unsigned fast_volume = 0x6001;
inline constexpr unsigned no_block_data = 0x6002;
inline constexpr unsigned no_block_marked = 0x6003;
inline constexpr unsigned out_of_memory = 0x6004;
inline constexpr unsigned overlap = 0x6005;
inline constexpr unsigned size_mismatch = 0x6006;
inline constexpr unsigned too_long = 0x6007;
inline constexpr unsigned multichannel = 0x6008;
inline constexpr unsigned pattern_length = 0x6009;
inline constexpr unsigned swap_range = 0x600A;
inline constexpr unsigned template_error = 0x600B;
inline constexpr unsigned undo_list = 0x600C;
}  // namespace dialog

}  // namespace pe

// The packed form of an empty 64-row pattern and the pattern that holds it.
std::vector<uint8_t> empty_packed_pattern();
VlPattern empty_pattern();

class PatternEditor {
public:
    struct Preview {
        uint32_t channel = 0;
        std::array<uint8_t, 5> cell{};
        bool flag_a = false;
        bool flag_b = false;
    };
    struct PlaybackControl {
        uint8_t kind = 0;  // 1 speed, 0 global volume
        uint32_t value = 0;
    };
    struct PlayRequest {
        bool pattern = false;  // true: one pattern; false: the song
        uint32_t index = 0;    // pattern number, or order position
        uint32_t row = 0;
    };
    struct CellWrite {
        uint32_t row = 0;
        uint32_t channel = 0;
        std::array<uint8_t, 5> cell{};
    };
    struct ViewColumn {
        uint32_t channel = 0;
        uint32_t view = 0;
        uint32_t x = 0;
        uint32_t width = 0;
    };
    struct ViewFrame {
        struct Cursor {
            uint32_t cell = 0;
            uint32_t word = 0;
            uint32_t mask = 0;
        };
        std::array<uint16_t, 4000> cells{};
        std::vector<Cursor> cursors;
    };

    PatternEditor();
    PatternEditor(const PatternEditor&) = delete;
    PatternEditor& operator=(const PatternEditor&) = delete;

    // ---- machine wiring ---------------------------------------------------
    void bind(const std::string& name, std::function<void(Core&)> service);
    void call(const std::string& name);

    // ---- data segment -----------------------------------------------------
    uint32_t get(uint32_t offset, uint32_t width) const;
    void set(uint32_t offset, uint32_t value, uint32_t width);

    // ---- song and buffers ---------------------------------------------------
    void copy_song_headers();
    void sync_in();
    void sync_out();
    void reveal();
    std::array<uint8_t, 5> cell(uint32_t row, uint32_t channel) const;
    bool selected(uint32_t row, uint32_t channel) const;
    void sync_song();
    void finish_store();
    void ensure_pattern(uint32_t index);
    void flush();
    void attach(std::shared_ptr<const VlSong> song);
    void mark_saved();

    // ---- channel state --------------------------------------------------------
    void toggle_channel(unsigned channel);
    void unmute_channels();
    void solo_channel(unsigned channel);
    unsigned last_channel() const;

    // ---- editing (one edit cycle per call) --------------------------------------
    void command(const std::string& name);
    // Runs routine `name` in the cycle begun by sync_in(): the store it asked
    // for, then the cursor and the pattern copied back, also when it fails.
    void end_cycle(const std::string& name);
    void write_cells(const std::vector<CellWrite>& cells);
    void mark(uint32_t first_row, uint32_t first_channel, uint32_t last_row, uint32_t last_channel);
    void release_shift();
    void erase();
    void undo(uint32_t index);
    void resize_pattern(uint32_t rows);
    // Parts to reset: patterns, samples, instruments, song header (title,
    // message, channel settings, orders).
    void new_song(const std::array<bool, 4>& clear);
    void set_option(uint32_t index, uint32_t value);
    uint32_t option_value(uint32_t index) const;
    void goto_pattern(uint32_t pattern, uint32_t row);
    void transform_notes(const std::function<void(std::array<uint8_t, 5>&)>& function);

    // ---- order list ---------------------------------------------------------------
    void set_order(uint32_t index, uint32_t value);
    bool order_key(unsigned key, unsigned character);
    void insert_order(uint32_t position);
    void delete_order(uint32_t position);
    void reorder_orders();

    // ---- keys and MIDI ----------------------------------------------------------
    bool key_packet(unsigned packet, unsigned ch);
    bool key(unsigned scan, unsigned ch, bool ctrl, bool alt, bool shift);
    bool input(char c, unsigned scan, bool shift);
    bool midi(unsigned status, unsigned data1, unsigned data2, int channel);
    bool translate_midi(unsigned data1, unsigned data2, unsigned& note, unsigned& velocity);
    std::string text(unsigned row, unsigned channel) const;

    // ---- view layout and rendering ------------------------------------------------
    void viewport(bool hi_res, int width, int height);
    void show_channels(unsigned count);
    void change_density(int step);
    void move(int rows, int columns);
    void scroll_channels(int step);
    std::vector<ViewColumn> view_columns() const;
    unsigned header_channel(unsigned x, unsigned y) const;
    bool click_pattern(unsigned x, unsigned y);
    ViewFrame render_views();
    void follow_playback(unsigned mode, unsigned order, unsigned pattern, unsigned row);
    // Text offset of cursor field 0..8 inside a hi-res channel of density 0..2.
    static uint32_t field_column(uint32_t density, uint32_t field);

    // ---- members, in the order the editor builds them -----------------------------
    EmsMemory memory;
    Core core;
    int row = 0;
    int channel = 0;
    int column = 0;
    uint32_t octave = 4;
    int top_row = 0;
    int left_channel = 0;
    int visible_rows = 32;
    int visible_channels = 5;
    bool modern_keys = false;
    bool hi_res = false;
    bool fixed_channels = false;
    uint32_t requested_channels = 0;
    int density = 0;
    int view_width = 80;
    int view_height = 50;
    bool modified = false;
    std::string info_line;
    std::vector<Preview> previews;
    std::vector<PlaybackControl> playback_controls;
    uint32_t speed = 6;
    uint32_t global_volume = 128;
    std::vector<PlayRequest> play_requests;
    uint8_t midi_notes[128] = {};
    uint32_t play_tick = 6;
    uint32_t play_mode = 0;
    uint32_t play_row = 0;
    uint32_t play_pattern = 0;
    uint32_t play_order = 0;
    bool key_held = false;
    std::function<bool(unsigned)> dialog_handler;
    std::function<void()> stop_playback;
    std::function<void(unsigned channel, bool volume, unsigned value)> channel_changed;
    int midi_channel = -1;
    Dispatcher dispatcher;
    std::shared_ptr<VlSong> song;
    uint32_t store_index = 0xFFFFFFFF;
    uint32_t store_length = 0;
    uint32_t call_depth = 0;
    ViewFrame* view_frame = nullptr;
    uint8_t solo_memory[64] = {};
    std::map<unsigned, unsigned> heap;

private:
    void initialize();
    void bind_services();
    // The host services and the DOS heap handler.
    void speed_key(int step);
    void volume_key(int step);
    void allocate_midi_channel(Core& c);
    void music_get_delay(Core& c);
    void get_pattern(Core& c);
    void release_pattern(Core& c);
    void allocate_pattern(Core& c);
    void dos_service(Core& c);
    void object_list(Core& c);
    // Restores the undo entry chosen while the routine that asked for the
    // list was still running, as an edit cycle of its own.
    void apply_chosen_undo();
    // Refuses a packed stream the native reader would refuse, before anything changes.
    void check_stream(const VlPattern& pattern) const;
    void copy_packed_in(const std::vector<uint8_t>& packed);
    // Bytes from segment:0 on, and the first rows x 64 cells of the unpacked buffer.
    void read_bytes(uint16_t segment, std::vector<uint8_t>& out);
    void read_cells(uint32_t rows, std::vector<PatternCell>& cells);

    bool undo_chosen_ = false;
};

}  // namespace vl
