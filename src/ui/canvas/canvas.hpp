#pragma once
// The text screen's drawing surface: a 0x00RRGGBB pixel image whose 8x8 cells
// also carry a character and an attribute, so that every page can be read back
// as text. Pages are redrawn into it from scratch at every paint; the
// presentation records carry what the high-resolution skin draws as vectors.
//
// Attribute word: bits 0..3 foreground, bits 4..7 background colour index,
// bit 8 the small-font cell that the software pointer leaves alone. A glyph
// drawn with bit 8 or bit 3 (foreground 8..15) comes from the small font.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/channel_scope.hpp"
#include "ui/state/page_states.hpp"

namespace vl {

class PatternEditor;
struct VlSample;
struct VlSong;

struct MouseCursor {
    enum class Type : uint32_t { arrow = 0, node = 1 };
};

// A software pointer shape: per row the and-mask and the xor-mask (bit 15 the
// leftmost pixel), then the hotspot.
struct MouseCursorMask {
    std::array<std::array<uint16_t, 2>, 16> rows;
    int32_t hotspot_x;
    int32_t hotspot_y;
};
extern const std::array<MouseCursorMask, 2> mouse_cursor_masks;

struct PaletteColour {
    uint8_t r, g, b;  // 6-bit components 0..63
};
using Palette = std::array<PaletteColour, 16>;

struct PalettePreset {
    const char* name;
    Palette colours;
};
extern const std::array<PalettePreset, 7> palette_presets;

}  // namespace vl

namespace vl::ui {

struct BoxCell {
    uint8_t glyph;
    uint8_t attribute;
};
// Rows top, middle, bottom; columns left, middle, right; the middle cell fills the inside.
using BoxStyle = std::array<std::array<BoxCell, 3>, 3>;
extern const std::array<BoxStyle, 30> vga_boxes;

// One panel of the 80 x 50 reference drawing copied onto a larger canvas (pixels).
struct AdaptivePanel {
    int32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
};
// A list drawn at full length on a larger canvas (cells). kind: 0 instruments,
// 1 keyboard table, 2 files, 3 directories, 4 orders, 5 text area, 6 places.
struct AdaptiveList {
    int32_t kind = 0;
    int32_t col = 0, row = 0, columns = 0, rows = 0;
    int32_t first = 0, count = 0;
    int32_t source_col = 0, source_row = 0;
    int32_t rows_per_item = 1;
};

struct State;

class Canvas {
public:
    struct OrderLabel {
        int32_t column = 0, row = 0, width = 0, height = 0;  // cells
        std::string text;
        uint32_t attribute = 0;
    };
    struct LevelMeter {
        int32_t left = 0, top = 0, right = 0, bottom = 0;  // pixels; right and bottom are edges
        uint32_t level = 0;   // 0..64
        uint32_t slot = 0;    // channel 0..63
        uint32_t colour = 1;  // 1, or 5 when marked
    };
    struct InfoRow {
        int32_t channel = 0;
        uint32_t level = 0;
        int32_t pan = 0;  // 0..64, 100 surround
        uint8_t active = 0;
        uint8_t muted = 0;
        uint8_t selected = 0;
        std::string name;
        uint32_t channel_volume = 0;
    };
    struct InfoPanel {
        int32_t top = 0, bottom = 0, split = 0, visual_left = 0, visual_right = 0, side_left = 0,
                side_right = 0;
        std::vector<InfoRow> rows;
        int32_t window = 0;
    };
    struct InfoPatternRegion {
        int32_t top = 0, bottom = 0, window = 0;
    };
    struct HelpCard {
        int32_t row = 0;
        std::string left;
        std::string right;
    };
    struct PatternLabel {
        int32_t left = 0, right = 0, bottom = 0;
        std::string text;
        uint8_t disabled = 0, cursor = 0, hovered = 0;
    };
    struct SamplePlot {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        SampleWaveEditor editor;
        uint32_t loop_begin = 0, loop_end = 0;
        uint32_t sample_flags = 0;
        int32_t c5_speed = 8363;
        std::vector<uint32_t> play_heads;
        // Low and high value per waveform column.
        std::shared_ptr<const std::vector<std::pair<int32_t, int32_t>>> summary;
    };
    struct HeaderPresentation {
        bool shown = false;
        std::string title, file, sample, order, pattern, row, speed_tempo, octave, time, memory;
    };
    struct MenuPresentation {
        bool shown = false;
        int32_t left = 0, top = 0, right_end = 0, bottom_end = 0, row_shift = 0, item_left = 0,
                item_right_end = 0, first_item_row = 0, item_count = 0;
    };
    struct NfoPresentation {
        std::shared_ptr<const AnsiArt> document;
        int32_t first_line = 0;
        int32_t zoom = 0;
        uint8_t fit = 0;
    };
    struct HeaderBand {
        int32_t left = 0, top = 0, right = 0, bottom = 0;  // right 0: none
        uint32_t value = 0;                                 // mix volume 0..128
    };
    struct HeaderExtras {
        int32_t x = 0, y = 0, width = 0, height = 0;  // width 0: no meters
        MeterCopy meters;
    };
    struct EnvelopeView {
        int32_t x = 0, y = 0, width = 0, height = 0;  // width 0: none
        std::array<uint8_t, 554> record{};
        int32_t kind = 0;  // 1 volume, 2 panning, 3 pitch envelope
        int32_t selected_node = 0;
        int32_t instrument_index = 0;
        std::array<VoiceEnvelope, 256> voices{};
        int32_t tick_span = 0;
    };

    static constexpr int32_t spectrum_width = 640;
    static constexpr int32_t spectrum_height = 336;

    int32_t width = 640;
    int32_t height = 400;
    std::vector<OrderLabel> order_labels;
    bool reference_pass = false;
    int32_t origin_col = 0;
    int32_t origin_row = 0;
    Palette palette{};
    Palette modern_palette{};
    bool modern = false;
    bool menu_open = false;
    bool help_page = false;
    std::vector<uint32_t> pixels;
    std::vector<uint16_t> attributes;
    std::vector<uint32_t> characters;
    std::vector<LevelMeter> level_meters;
    std::vector<InfoPanel> info_panels;
    HeaderBand header_band;
    int32_t info_visual_mode = 1;
    int32_t info_hover_tab = -1;
    bool playing = false;
    std::shared_ptr<const DemoFrame> demo_frame;
    int32_t info_hover_channel = -1;
    int32_t info_hover_part = 0;
    int32_t info_solo_channel = -1;
    std::shared_ptr<const audio::ChannelScopeFrame> channel_scopes;
    std::array<std::array<int16_t, 2048>, 2> scope_block{};
    std::vector<InfoPatternRegion> info_pattern_regions;
    std::array<uint8_t, 64> volume_selection{};
    HeaderExtras header_extras;
    EnvelopeView envelope_view;
    SamplePlot sample_plot;
    HeaderPresentation header_presentation;  // named apart from the header() drawer
    std::vector<PatternLabel> pattern_labels;
    std::vector<HelpCard> help_cards;
    MenuPresentation menu;
    NfoPresentation nfo;
    bool startup_shown = false;
    std::shared_ptr<Canvas> reference;
    std::vector<AdaptivePanel> panels;
    std::vector<AdaptiveList> lists;
    int32_t last_panel = -1;
    bool adaptive_active = false;
    // Waveform columns of the sample page, kept while their inputs (the
    // frames' data, length and revision, the view and the width) stay the
    // same. Width > 0: the modern plot's summary; < 0: the large plain plot's
    // columns; 0: the 80-column page's preview. `probe` samples a few frames:
    // a sample assigned over another of the same length keeps the data
    // pointer and may carry the same revision.
    struct SummaryKey {
        const void* data = nullptr;
        uint64_t length = 0, revision = 0, probe = 0;
        uint32_t view_start = 0, view_end = 0;
        int32_t width = -1;
        static SummaryKey of(const VlSample& sample, uint32_t view_start, uint32_t view_end, int32_t width);
        bool operator==(const SummaryKey&) const = default;
    } summary_key;
    std::shared_ptr<const std::vector<std::pair<int32_t, int32_t>>> summary_cache;
    std::vector<uint8_t> spectrum_history;  // 640 x 336
    std::array<uint8_t, 640> spectrum_bars{};
    int64_t spectrum_frame = -1;

    Canvas();

    int columns() const { return width / 8; }
    int rows() const { return height / 8; }

    // 0x00RRGGBB of palette entry index & 15 (the modern palette while `modern`).
    uint32_t color(unsigned index) const;
    // Pixel rectangle; no cell origin, cells untouched.
    void fill(int x, int y, int w, int h, unsigned colour);
    // One cell (after the cell origin): character, attribute and bitmap.
    void glyph(int col, int row, unsigned ch, unsigned attr);
    // Bytes as glyph numbers, stopping at the last column.
    void text(int col, int row, const std::string& s, unsigned attr);
    // Exactly `count` cells of UTF-8 text, blanks after its end.
    void host_text(int col, int row, const std::string& utf8, int count, unsigned attr);
    // Screen text encoding: 0 ends, 13 new line, 0xFE a attribute, 0xFF n g runs.
    void encoded(int col, int row, int attr, std::initializer_list<unsigned char> bytes);
    void encoded(int col, int row, int attr, const unsigned char* bytes, std::size_t size);
    // One-pixel line, both end points included; no cell origin.
    void line(int x0, int y0, int x1, int y1, unsigned colour);
    // Frame of cells x1..x2, y1..y2 inclusive in one of the 30 styles.
    void box(int x1, int y1, int x2, int y2, int style);
    // One-pixel outline around `width` cells (the caller adds the cell origin).
    void button_frame(int col, int row, int width, bool pressed, int pad);
    // True when the cell still shows exactly its own glyph; bits gets its bitmap.
    bool skin_cell(int col, int row, std::array<unsigned char, 8>& bits) const;
    // Redraws the character stored at a cell in a new attribute.
    void recolor_cell(int col, int row, unsigned attr);
    // The software pointer with its hotspot at window-free canvas pixel (x, y).
    void mouse_cursor(int x, int y, MouseCursor::Type type);
    // Resizes to whole cells, at least 640 x 400.
    void size(int w, int h);

    // The online catalog page's body.
    void online_catalog(const State& state);

    // ---- start-up screen, Info page and spectrum page ----------------------
    // The start-up screen, centred; `focus` marks the output button, else "Continue".
    void startup(const std::string& driver, bool focus);
    // Empties the presentation records the drawers fill for the skin.
    void clear_presentation();
    // The Info page body: up to five stacked windows (song may be null).
    void info(const State& state, const VlSong* song);
    // Page 25: analyses new audio once per scope frame, then paints 640 x 400 pixels.
    void spectrum(const State& state);
    // What lies under canvas pixel (x, y) in the modern Info page: a view tab or
    // Demo button (-1 none); a channel in the low 32 bits with its part in the
    // high 32 bits (low word all ones: none).
    int info_visual_hit(int x, int y) const;
    uint64_t info_control_hit(int x, int y) const;

    // The static frame of page kind 0..24 or dialog kind 100..146; other kinds draw nothing.
    void layout(int kind);
    // A panel text in the screen encoding (0xFD draws "---"); the first row
    // starts `offset` columns away and never reaches column 0 of the canvas.
    void header_text(int col, int row, const unsigned char* data, int offset);
    // The top panel of rows 1..9. `octave` is the pattern editor's octave.
    void header(const State& state, unsigned octave, const VlSong* song);
    // Row 11: the dotted divider and the page title centred on it.
    void caption(std::initializer_list<unsigned char> name);
    void caption(const unsigned char* name, std::size_t size);
    // A slider with its value; width < 0 moves the knob one pixel per unit.
    void thumb(int col, int row, unsigned value, unsigned max, int width, unsigned style);
    // Contents of the Order List and Song Variables pages.
    void orders(const State& state, const VlSong* song);
    void variables(const State& state, const VlSong* song);
    // One entry of the pattern editor's undo list.
    void undo_text(int col, int row, unsigned code, unsigned attribute);
    // Filename or directory field of the module browser pages.
    void module_field(const State& state, bool directory, int col, int row, int width);

    // ---- render pass and the page bodies it draws --------------------------
    // Redraws the whole screen from the state, the editor and the song (may be null).
    void render(const State& state, PatternEditor& editor, const VlSong* song);
    void pattern(const State& state, PatternEditor& editor, const VlSong* song);
    void midi(const State& state, PatternEditor& editor, const VlSong* song);
    void help_body(const State& state);
    void port_help_cards(const State& state);
    void help_footer(int cols, int rows);
    void module_browser(const State& state);
    void sample_browser(const State& state);
    void instrument_browser(const State& state);
    // The Sample List page body (song may be null).
    void samples(const State& state, const VlSong* song);
    // The Instrument List pages' body, sub-page page - 2 (song may be null).
    void instruments(const State& state, const VlSong* song);
    void file_label(const State& state, int index, int col, int row, int width, unsigned attr);
    void sample_label(const State& state, int index, const std::string& title, int col, int row, int width,
                      unsigned attr);
    void directory_label(const State& state, int index, int col, int row, int width, unsigned attr);

    // ---- adaptive layout of large canvases -------------------------------
    // Copies a cell rectangle of `source` here, stretched to dest_columns x
    // dest_rows (-1: the source size), and records the panel for the mouse.
    void copy_panel(const Canvas& source, int col, int row, int columns, int rows, int dest_col, int dest_row,
                    int dest_columns, int dest_rows);
    const AdaptiveList* list_at(int col, int row) const;
    // Large-canvas pixel to the reference layout; false when it lies in nothing.
    bool source_point(int& x, int& y, bool keep);
    void destination_point(int& x, int& y) const;
    void adaptive_page(const State& state, PatternEditor& editor, const VlSong* song);
    void adaptive_samples(const State& state, PatternEditor& editor, const VlSong* song);

private:
    const uint8_t* bitmap(unsigned ch, unsigned attr) const;
    // glyph() with the bitmap given.
    void glyph_bits(int col, int row, unsigned ch, unsigned attr, const uint8_t* bits);
    void put(int x, int y, uint32_t rgb) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[std::size_t(y) * width + x] = rgb;
    }
};

}  // namespace vl::ui
