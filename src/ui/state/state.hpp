/*
 * Numbers the screen's pages and gathers their state into one record that has data but no methods.
 * Rules that tie fields together, such as a count and its array, are therefore kept by the code
 * that writes them. Small per-page records come from page_states.hpp, while large blocks of
 * samples and channel data lie inline. Objects held by shared pointer stay common to all copies of
 * the record.
 */
#pragma once
// Everything the text screen shows that is neither in the song nor in the
// pattern editor: the page, cursors and focus of every page, typed texts, the
// browsers' lists, hover positions and the copies of playback data that the
// shell takes before each paint. A plain value: copying copies every member,
// and shared pointers share their objects.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/channel_scope.hpp"
#include "player/song_player.hpp"
#include "song/vl_song.hpp"
#include "ui/state/info_windows.hpp"
#include "ui/state/page_states.hpp"

namespace vl::ui {

// The screen pages by number; handlers compute with them (sub-page = page - 2).
using Page = uint32_t;
// The numbers are part of the logic, not just labels: with sub-page = page - 2, the instrument
// pages 2..5 give 0..3. Moving one of them, or putting a page between them, would shift those
// results.
inline constexpr Page page_pattern = 0;
inline constexpr Page page_samples = 1;
inline constexpr Page page_instrument_general = 2;
inline constexpr Page page_instrument_volume = 3;
inline constexpr Page page_instrument_panning = 4;
inline constexpr Page page_instrument_pitch = 5;
inline constexpr Page page_orders = 6;
inline constexpr Page page_variables = 7;
inline constexpr Page page_help = 8;
inline constexpr Page page_load_module = 9;
inline constexpr Page page_save_module = 10;
inline constexpr Page page_main_menu = 11;
inline constexpr Page page_file_menu = 12;
inline constexpr Page page_playback_menu = 13;
inline constexpr Page page_sample_menu = 14;
inline constexpr Page page_instrument_menu = 15;
inline constexpr Page page_message = 16;
inline constexpr Page page_pattern_options = 17;
inline constexpr Page page_palette = 18;
inline constexpr Page page_info = 19;
inline constexpr Page page_load_sample = 20;
inline constexpr Page page_sample_library = 21;
inline constexpr Page page_load_instrument = 22;
inline constexpr Page page_instrument_library = 23;
inline constexpr Page page_keyboard = 24;
inline constexpr Page page_spectrum = 25;
inline constexpr Page page_midi = 26;
inline constexpr Page page_load_messages = 27;
inline constexpr Page page_online_catalog = 28;

// Each scalar declared here has an initialiser, so a new State starts from known values: the
// pattern page, nothing playing, and -1 in the hover and drag fields.
struct State {
    using InfoWindow = vl::InfoWindow;

    // A page's control table with its number entry.
    struct ControlSet {
        // Not owned: copying the set copies only this pointer, so the table has to outlive every
        // State that refers to it. It is null with count 0 until a table is set.
        const PageControl* controls = nullptr;
        uint32_t count = 0;
        bool number_entry_open = false;
        int32_t entry_limit = 25;
        int32_t dragged = -1;
        std::array<char, 4> number_entry_text{};
        uint8_t entry_digits = 0;
        int32_t entry_control = -1;  // the control the typed value is for
    };

    using VoiceSummary = SongPlayer::Display::Channel;

    Page page = page_pattern;
    std::array<uint8_t, 256> key_log{};
    std::array<uint8_t, 256> key_down{};
    // 32 bits wide while key_log has 256 slots, so the type alone does not keep it a valid index.
    uint32_t key_log_next = 0;
    uint32_t current_pattern = 0;
    uint32_t current_row = 0;
    uint32_t order_cursor = 0;
    uint32_t channel = 0;
    uint32_t sample = 0;
    uint32_t instrument = 0;
    bool playing = false;
    bool order_list_variant = false;
    bool meters_shown = false;
    bool modern = false;
    // -1 lies outside the zero-based channels, so 0 can still mean the first one; the other hover
    // fields that start at -1 work the same way.
    int32_t hover_channel = -1;
    int32_t info_hover_tab = -1;
    int32_t hover_col = -1;
    int32_t hover_row = -1;
    int32_t info_visual_mode = 1;
    int32_t info_hover_channel = -1;
    int32_t info_hover_part = 0;
    int32_t info_solo_channel = -1;
    // Null until a frame is set. The frame is const, so copies of the State can share it without
    // one changing what another shows.
    std::shared_ptr<const audio::ChannelScopeFrame> channel_scopes;
    // Held inline: 2 x 2048 samples of 2 bytes are 8,192 bytes that each copy of the State carries
    // along.
    std::array<std::array<int16_t, 2048>, 2> scope_block{};
    MeterCopy meters;
    std::string free_ram;
    std::string process_ram;
    std::vector<std::string> load_messages;
    uint32_t play_pattern = 0;
    uint32_t play_row = 0;
    int32_t menu_item = 0;
    int32_t options_focus = 0;
    int32_t dragged_bar = -1;
    int32_t sample_focus = 0;
    uint32_t sample_value = 0;
    InstrumentState instrument_state;
    // One entry for each of 256 voices, whereas the channel arrays below have 64, so a voice
    // number must not be used to index those.
    std::array<VoiceEnvelope, 256> voice_envelopes{};
    uint32_t text_cursor = 0;
    uint32_t number_cursor = 0;
    ControlSet browser_controls;
    ControlSet sample_controls;
    bool sample_flag = false;
    // Copying the State also copies the clipboard, the markers and both edit lists; only the
    // sample data that an edit holds by shared pointer is shared.
    SampleWaveEditor wave_editor;
    int32_t preview_sample = -1;
    uint32_t preview_offset = 0;
    uint32_t play_seconds = 0;
    uint32_t active_voices = 0;
    uint32_t play_speed = 6;
    uint32_t play_tempo = 125;
    uint32_t play_global_volume = 128;
    // Each entry is type, first channel, top row and height. The first three are in use and stack
    // without a gap: 12 + 20 = 32, 32 + 3 = 35, and 35 + 15 ends at row 50. The last two only fill
    // the array, repeating the first.
    std::array<InfoWindow, 5> info_windows{{{0, 0, 12, 20}, {8, 0, 32, 3}, {5, 0, 35, 15}, {0, 0, 12, 20},
                                            {0, 0, 12, 20}}};
    // Must stay within 0..5, the size of info_windows; entries from this index on are not in use.
    uint32_t info_window_count = 3;
    uint32_t info_window = 0;
    uint32_t info_channel = 0;
    bool info_volume_bars = false;
    bool info_instrument_names = false;
    bool info_expanded = false;
    HelpDisplay help;
    std::shared_ptr<const AnsiArt> nfo_document;
    bool nfo_open = false;
    int32_t nfo_top = 0;
    int32_t nfo_zoom = 0;
    bool nfo_fit = false;
    bool spectrum_colours = false;
    std::array<int16_t, 2048> scope_samples{};
    uint64_t scope_frame = 0;
    // The 64-entry arrays from here on run in parallel.
    std::array<uint32_t, 64> channel_level{};
    std::array<uint32_t, 64> channel_sample{};
    std::array<uint32_t, 64> channel_instrument{};
    std::array<uint32_t, 64> channel_volume{};
    std::array<uint32_t, 64> channel_amplitude{};
    std::array<uint8_t, 64> channel_muted{};
    std::array<VoiceSummary, 64> voice_summary{};
    std::array<std::array<int16_t, 73>, 64> note_grid{};
    std::string file_label;
    std::string browser_label;
    std::string status_copy;
    std::array<std::string, 3> directories;
    VariablesState variables;
    int32_t variables_drag = -1;
    OrdersState orders;
    int32_t orders_drag = -1;
    int32_t palette_focus = 53;
    bool palette_entry_open = false;
    std::string palette_entry_text;
    int32_t palette_drag = -1;
    // The message editor of page 16; null until the editor exists.
    std::shared_ptr<MessageEditor> message;
    uint32_t audible_order = 0;
    uint32_t play_mode = 0;
    uint32_t order_digit = 0;
    // The lists of names, titles and display names are separate vectors and nothing here ties
    // their lengths together, so an index valid in one need not be valid in another.
    std::vector<std::string> file_names;
    std::vector<std::string> directory_names;
    std::vector<std::string> entry_titles;
    std::vector<std::string> file_display_names;
    std::vector<std::string> directory_display_names;
    std::string file_name;
    std::string module_directory;
    std::vector<int32_t> sample_entry_kinds;
    bool sample_in_library = false;
    bool sample_stereo = false;
    bool wave_preview = false;
    std::vector<int32_t> instrument_entry_kinds;
    std::vector<int32_t> instrument_sample_counts;
    std::vector<int32_t> instrument_sizes;
    uint32_t instrument_top = 0;
    uint32_t available_samples = 0;
    uint32_t file_top = 0;
    uint32_t file_cursor = 0;
    uint32_t directory_cursor = 0;
    uint32_t directory_top = 0;
    bool directory_focus = false;
    uint32_t module_focus = 0;
    uint32_t place_cursor = 0;
    std::vector<std::string> place_names;
    uint32_t module_cursor = 0;
    uint32_t module_anchor = 0;
    bool module_selecting = false;
    std::string module_search;
    std::string module_filename;
    std::string module_directory_edit;
    std::string module_format;
    std::string module_size;
    std::string module_date;
    std::string module_time;
    // Unlike the scope frame, these samples are not const: a change made through one copy of the
    // State is seen by every copy that shares the object.
    std::shared_ptr<VlSample> sample_record;
    std::shared_ptr<VlSample> wave_source;
    std::array<std::string, 3> sample_info_lines;
    uint64_t sample_size = 0;
    MidiState midi;
    // Held by value, so each copy of the State has its own 4,896-byte image.
    MidiConfiguration midi_macros;
    online_catalog::ViewState catalog;
};

}  // namespace vl::ui
