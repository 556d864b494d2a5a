#pragma once
// The high-resolution skin's frame without the platform: every size, colour,
// shape and text position is decided here and handed to a drawing surface.
// The Windows skin implements the surface with GDI; tests use a plain 32-bit
// buffer that draws texts as solid boxes, so geometry and order run anywhere.
//
// Colours on a surface are GDI colour values (red in the low byte).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/canvas/canvas.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl::ui::skin {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    bool operator==(const Rect&) const = default;
};

using Colour = uint32_t;  // 0x00BBGGRR

constexpr Colour rgb(unsigned r, unsigned g, unsigned b) { return Colour(r & 255) | Colour(g & 255) << 8 | Colour(b & 255) << 16; }
// Each channel divided by k.
Colour divide(Colour c, unsigned k);
// (a * p + b * q) / (p + q) per channel.
Colour blend(Colour a, unsigned p, Colour b, unsigned q);
// 0x00RRGGBB <-> 0x00BBGGRR.
constexpr uint32_t swap_red_blue(uint32_t c) { return (c & 0xFF00) | (c & 0xFF) << 16 | (c >> 16 & 0xFF); }

// Colour n of the canvas: its modern palette while `modern`, widened to 8 bits.
Colour colour(const Canvas& canvas, unsigned index);
// Accent of meters and active tabs: colour 6 with the default palette, else 5.
Colour meter_colour(const Canvas& canvas);

// Sizes that follow the window's cell size.
struct Metrics {
    int32_t raw_cell_width = 0, raw_cell_height = 0;
    int32_t cell_width = 4, cell_height = 8;
    int32_t text_height = 0, text_width = 0;  // font creation arguments
    int32_t hex_height = 0, hex_width = 0;
    int32_t label_height = 0;
    int32_t inset = 2, thin = 2;
};
Metrics metrics_for(const Viewport& viewport, int canvas_width, int canvas_height);

// Canvas pixels to window pixels (products first, truncating).
struct Mapping {
    Viewport view;
    int32_t canvas_width = 640, canvas_height = 400;
    int32_t x(int64_t cx) const;
    int32_t y(int64_t cy) const;
    Rect rect(int x0, int y0, int x1, int y1) const { return {x(x0), y(y0), x(x1), y(y1)}; }
    Rect cells(int c0, int r0, int c1, int r1) const { return rect(8 * c0, 8 * r0, 8 * c1, 8 * r1); }
};

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string utf16(const std::string& utf8);

enum class Font { text, hex, label };
enum class Align { centre, left, right, wrapped, cell };  // cell: centred, no ellipsis

struct FontMetrics {
    int32_t ave_char_width = 0, height = 0;
};

// The drawing calls of one frame.
class Surface {
public:
    virtual ~Surface() = default;
    virtual void fill(Rect r, Colour c) = 0;
    virtual void polygon(const std::array<int32_t, 6>& points, Colour c) = 0;  // triangle, no outline
    virtual void round_rect(Rect r, Colour pen, Colour brush) = 0;             // 6 x 6 corners, 1-pixel pen
    virtual void text(Font font, Colour c, Rect r, const std::u16string& s, Align align) = 0;
    // One run of cells: characters at x, y with these advances, clipped to clip.
    virtual void text_run(Colour c, Rect clip, int32_t x, int32_t y, const std::u16string& s,
                          const std::vector<int32_t>& advances) = 0;
    virtual void stretch(const Canvas& canvas, Rect to) = 0;
    // One NFO character (UTF-16 units) at the cell's top-left in a fixed-pitch
    // font char_width wide and twice as high, clipped to the cell.
    virtual void nfo_text(Colour c, Rect cell, const std::u16string& s, int32_t char_width) = 0;
    // A 0x00RRGGBB image of width x height (rows top-down) stretched onto `to`.
    virtual void bitmap(Rect to, const uint32_t* pixels, int32_t width, int32_t height) = 0;
    // Connected lines through the points (x0, y0, x1, y1, ...) with a square pen of `pen` pixels.
    virtual void polyline(const std::vector<int32_t>& points, int32_t pen, Colour c) = 0;
    virtual void save_clip() = 0;
    virtual void exclude_clip(Rect r) = 0;
    virtual void intersect_clip(Rect r) = 0;
    virtual void restore_clip() = 0;
    virtual FontMetrics text_metrics() const = 0;
};

// What the skin keeps between frames.
struct SkinState {
    std::array<uint32_t, 64> hold_level{};
    std::array<int64_t, 64> hold_time{};
    Rect demo_area{};
    Rect meter_area{};
    // The smoothed start-up logo and what it was made for.
    std::vector<uint32_t> logo_pixels;
    int32_t logo_width = 0, logo_height = 0;
    uint32_t logo_foreground = 0, logo_background = 0;
    uint64_t logo_renders = 0;
};

// --- Cell text ---------------------------------------------------------
enum class CellClass { none, small_font, vector, text };
CellClass classify(uint32_t ch, uint32_t attr);
bool pattern_cell(const Canvas& canvas, int col, int row);
// Foreground and background of a cell after the pattern tints.
void cell_colours(const Canvas& canvas, int row, uint32_t ch, uint32_t attr, bool pattern, Colour& fg, Colour& bg);
// The two digits of a small-font cell.
std::u16string small_font_text(uint32_t ch);
// The UTF-16 form of one text cell's character (surrogate pair above 0xFFFF).
std::u16string cell_text(uint32_t ch);
// The filled rectangles of a vector glyph (triangles 140 and 141 excluded).
std::vector<Rect> vector_shape(uint32_t ch, Rect cell);
// Triangle points of glyphs 140 and 141.
std::array<int32_t, 6> triangle(uint32_t ch, Rect cell);

// One run of equal-attribute text cells as the frame draws it.
struct TextRun {
    int32_t row = 0, first = 0, count = 0;
    Rect rect;
    std::u16string chars;
    std::vector<int32_t> advances;
};
void draw_cells(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m);

// --- Meters --------------------------------------------------------------
constexpr unsigned warn_level = 56, clip_level = 62;
unsigned peak_level(float peak);
void segments(Surface& s, Rect r, unsigned level, unsigned peak, Colour on, Colour marker, Colour warn, Colour clip);
// Moves one hold slot on to `now` (nanoseconds) and returns the held level.
uint32_t update_hold(SkinState& st, uint32_t slot, uint32_t level, int64_t now);
void draw_level_meters(Surface& s, const Canvas& canvas, const Mapping& map, SkinState& st, int64_t now);

// --- Labels ----------------------------------------------------------------
void draw_order_labels(Surface& s, const Canvas& canvas, const Mapping& map);
// Column where the key box of a help card ends.
int help_key_column(int canvas_width);
void draw_help_cards(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m);
void draw_pattern_labels(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m);

// --- Header ----------------------------------------------------------------
struct HeaderRows {
    int32_t first = 0, height = 14;
};
HeaderRows header_rows(int cell_height);
struct Readout {
    std::string text;
    unsigned colour = 1;
};
Readout loudness_readout(const MeterCopy& meters);
Readout peak_readout(const MeterCopy& meters);
double fader_position(uint32_t value);
std::string fader_readout(uint32_t value);
void draw_header(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m, SkinState& st);
void draw_fader(Surface& s, const Canvas& canvas, const Mapping& map, const Metrics& m);

// The whole frame of the given window size, `now` the steady clock in nanoseconds.
void draw_frame(Surface& s, int width, int height, const Canvas& canvas, const Viewport& viewport,
                SkinState& st, int64_t now);

}  // namespace vl::ui::skin
