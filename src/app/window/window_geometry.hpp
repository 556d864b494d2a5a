#pragma once
// The arithmetic of the window: the zoom menu's marks, which viewport the
// window uses, the margin bands around the plain image, help paging, the NFO
// viewer's cell size, the full-screen style and the paint failure memory.
// Win32 only applies what these functions decide.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/canvas/viewport.hpp"

namespace vl::shell {

// The zoom entries of the system menu for a client area.
struct ZoomMenu {
    int largest = 1;                    // largest usable factor
    int shown = 0;                      // the zoom marked (0 = Auto)
    std::array<bool, 4> enabled{};      // zoom 1..4
    unsigned checked_command = 8032;    // the radio mark over 7968..8032
};
ZoomMenu zoom_menu(int client_width, int client_height, int zoom_setting);

// What the window shows, as the resize step chooses it.
struct ViewportChoice {
    bool hi_res_skin = false;
    bool startup_shown = false;
    bool adaptive_layout = true;
    int zoom = 0;
};
ui::Viewport choose_viewport(int client_width, int client_height, const ViewportChoice& choice);

// A rectangle of client pixels, right and bottom exclusive.
struct Band {
    int left, top, right, bottom;
    bool operator==(const Band&) const = default;
};
// The plain skin's margins around the image, in drawing order (top, bottom,
// left, right), each present only when it is not empty. The image may stick out
// of the window (negative offsets), then the bands it covers are missing.
std::vector<Band> margin_bands(int client_width, int client_height, const ui::Viewport& viewport);

// A 6-bit VGA component as an 8-bit one (0 -> 0, 63 -> 255).
constexpr uint32_t widen_vga(uint8_t c) { return uint32_t(c & 63) << 2 | uint32_t(c & 63) >> 4; }

// Help paging after a resize.
struct HelpPaging {
    uint32_t rows = 0;   // visible rows
    uint32_t lines = 0;  // lines of the shown help
    uint32_t top = 0;    // first visible line, kept inside
};
inline constexpr uint32_t own_help_lines = 94;
HelpPaging help_paging(int canvas_height, bool hi_res_skin, bool own_help, uint32_t context_lines,
                       uint32_t top);

// The NFO viewer's cell and scroll range in window pixels.
struct NfoLayout {
    int32_t cell_width = 1;
    int32_t cell_height = 2;
    int32_t visible_lines = 1;
    int32_t largest_top = 0;
    bool operator==(const NfoLayout&) const = default;
};
// rows and width of the document (0, 0 without one); zoom 0 = auto.
NfoLayout nfo_layout(const ui::Viewport& viewport, int rows, int width, bool fit, int zoom);

// A paint of the Info page's demo view: the whole road (the canvas rebuilt
// and presented), or only the newest demo picture stretched into the skin's
// demo rectangle when nothing else needs painting.
enum class DemoPaint { whole, picture };
struct DemoPaintCase {
    bool crt = false;          // the CRT presenter is on
    bool hi_res_skin = false;
    uint32_t page = 0;
    int32_t visual_mode = 0;  // the Info page's; 4 and up are the demo views
    bool dialog = false;       // a dialog or the WAV export box is shown
    bool moving = false;       // inside a move or size loop
    Band demo_area{0, 0, 0, 0};  // the skin's demo rectangle, client pixels
    Band update{0, 0, 0, 0};     // the window's update region's bounds
    bool frame = false;          // the renderer has published a picture
};
DemoPaint demo_paint(const DemoPaintCase& c);

// The window style in full screen from the style saved on entering.
inline constexpr uint32_t style_popup = 0x80000000u, style_visible = 0x10000000u,
                          style_maximize = 0x01000000u, style_caption = 0x00C00000u,
                          style_sysmenu = 0x00080000u, style_thickframe = 0x00040000u,
                          style_minimizebox = 0x00020000u, style_maximizebox = 0x00010000u;
constexpr uint32_t fullscreen_style(uint32_t saved) {
    return (saved & ~(style_popup | style_visible | style_maximize | style_caption | style_sysmenu |
                      style_thickframe | style_minimizebox | style_maximizebox)) |
           style_popup | style_visible;
}

// A failed paint is reported once: the same text again stays quiet until a
// paint succeeds or the text changes.
class PaintFailures {
public:
    // True when this failure must be shown and logged.
    bool report(const std::string& text) {
        if (failing_ && text == last_) return false;
        failing_ = true;
        last_ = text;
        return true;
    }
    void succeeded() { failing_ = false; }
    bool failing() const { return failing_; }

private:
    bool failing_ = false;
    std::string last_;
};

}  // namespace vl::shell
