#pragma once
// Plain page records that the screen state and the canvas carry. Each page's
// own code extends its record; what is here are the fields and defaults the
// screen state needs today.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "online/online_catalog_view.hpp"
#include "ui/state/midi_configuration.hpp"

namespace vl {

// Waveform editing state of one sample (the sample page and its plot).
struct SampleWaveEditor {
    // One undo or redo step.
    struct Edit {
        uint32_t kind = 0;
        uint32_t start = 0;
        uint32_t length = 0;
        uint32_t cursor = 0;
        std::vector<int16_t> removed;
        std::vector<int16_t> inserted;
        std::shared_ptr<const std::vector<int16_t>> data_before;
        std::shared_ptr<const std::vector<int16_t>> data_after;
    };

    int32_t sample = -1;  // the sample index this state belongs to
    uint32_t length = 0;  // the sample's length in frames when the state was set up
    uint32_t view_start = 0;
    uint32_t view_end = 0;
    uint32_t cursor = 0;
    uint32_t range_a = 0;  // the selected range, either order
    uint32_t range_b = 0;
    uint8_t view_valid = 1;
    uint8_t sustain_mode = 0;  // the sustain loop is shown instead of the loop
    uint8_t cursor_shown = 0;
    int32_t drag_kind = 0;
    std::array<int32_t, 4> drag_box{};
    int32_t hover_kind = 0;
    std::array<int32_t, 4> hover_box{};
    int32_t marker_focus = 0;
    std::vector<uint32_t> markers;  // numbered positions
    std::vector<int16_t> clipboard;
    int32_t clipboard_channels = 0;
    std::vector<Edit> undo;
    std::vector<Edit> redo;
    uint8_t modified = 0;
    uint8_t scrubbing = 0;
    int32_t scrub_frame = -1;
    int32_t scrub_anchor = 0;
    int32_t scrub_step = 0;

    SampleWaveEditor() = default;
    SampleWaveEditor(const SampleWaveEditor&) = default;
    SampleWaveEditor(SampleWaveEditor&&) noexcept = default;
    SampleWaveEditor& operator=(const SampleWaveEditor&) = default;
    // Plain members are copied; the two buffers and the two edit lists are
    // moved, the target's previous contents released.
    SampleWaveEditor& operator=(SampleWaveEditor&&) noexcept = default;
};

// The envelope graph's state on the instrument pages.
struct EnvelopeState {
    // The first 81 bytes of an envelope (flags to node 24) with biased values.
    using Copy = std::array<uint8_t, 81>;
    static Copy default_copy();

    uint32_t node = 0;   // selected node
    uint32_t digit = 0;  // digit 0..2 of the focused node-number field
    bool editing = false;
    bool dragging = false;  // the pointer shows the node shape while set
    uint32_t low_tick = 0;
    uint32_t high_tick = 0;
    bool pointer_move = false;
    int32_t pointer_x = 0;
    int32_t pointer_y = 0;
    int32_t grab_x = 0;
    int32_t grab_y = 0;
    int32_t tick_span = 0;
    std::array<Copy, 10> copies = default_copies();

private:
    static std::array<Copy, 10> default_copies();
};

// The instrument list pages.
struct InstrumentState {
    uint32_t list_top = 0;
    uint32_t focus = 4;  // 4 the list, 10 keyboard table or envelope graph, else a control id
    uint32_t key_row = 0;
    uint32_t key_column = 0;
    uint32_t key_top = 0;
    uint32_t key_sample = 1;
    uint32_t text_cursor = 0;
    bool name_editing = false;
    bool entry_open = false;
    int32_t dragged = -1;
    std::string entry_text;
    EnvelopeState envelope;
};

// The MIDI page.
struct MidiState {
    int32_t focus = 7;
    int32_t output_focus = 9;
    int32_t zxx_top = 128;
    bool output_page = false;
    uint32_t input_status = 0;
    uint32_t input_data1 = 0;
    uint32_t input_data2 = 0;
    std::vector<std::string> input_names;
    std::vector<std::string> output_names;
    uint32_t input_selected = 0;
    uint32_t output_selected = 0;
};

// The song variables page.
struct VariablesState {
    uint32_t focus = 14;
    uint8_t entry_open = 0;
    std::string entry_text;
};

// The order list page: focus 10 the order column, 11 + c the slider of channel c.
struct OrdersState {
    uint32_t focus = 10;
    uint32_t top = 0;
    uint8_t entry_open = 0;
    std::string entry_text;
};

// A coloured text-art document (the NFO view).
struct AnsiArt {
    struct Cell {
        uint32_t code_point = 32;
        uint32_t foreground = 0;  // 0x00RRGGBB
        uint32_t background = 0;
    };
    std::vector<std::vector<Cell>> rows;
    uint32_t width = 0;  // the longest row's cell count
};

// One rendered picture of the demo view.
struct DemoFrame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
    int32_t scene = 0;
    // The music's features when the picture was made, for overlays.
    float low = 0, mid = 0, high = 0;  // band followers
    float level = 0;                   // overall level follower
    float glow = 0;
    float pulse = 0;  // smoothed pulse
    float energy = 0;
    float drive = 0;
    int32_t intensity = 0;  // 0..3
    float zoom = 0, zoom_speed = 0;
    float pulse_shape = 0;
    int32_t cycle = 0;  // 0..3
};

class MessageEditor;

// One record of a page's control table (sample browser and sample list). The
// neighbours are control ids, -1 for none: `left` and `right` are the targets
// of Tab and Shift+Tab, `spare_a` and `spare_b` those of PgUp and PgDn.
struct PageControl {
    int32_t id, kind, focus, up, down, left, right, col, row, offset, mask, min, max, width,
        spare_a, spare_b;
};

}  // namespace vl

namespace vl::ui {

// The help page.
struct HelpDisplay {
    std::array<uint32_t, 15> remembered_top{};
    uint32_t context = 0;
    uint32_t top = 0;
    uint32_t return_page = 0;
    uint32_t rows = 32;
    uint8_t modern_keys = 0;
    uint8_t windows_help = 0;
    uint32_t saved_top = 0;

    // Scrolls the shown text by step lines, kept inside the text.
    void move(int step);
    // Switches between the context help and the Windows help.
    void toggle_port();
};

// Copy of the playback host's output meter block.
struct MeterCopy {
    std::array<float, 2> peak{};
    std::array<float, 2> hold{};
    std::array<uint8_t, 2> clip{};
    float loudness = -std::numeric_limits<float>::infinity();
    bool loudness_valid = false;
};

// Per playing voice: bit 0 active, bits 12..14 the volume, panning and pitch
// envelope on; the instrument (1-based) and the current tick of each envelope.
struct VoiceEnvelope {
    uint32_t flags = 0;
    int32_t instrument = 0;
    std::array<int32_t, 3> position{};
};

}  // namespace vl::ui
