#pragma once
// Before every render the view takes the playback host's state (each read under
// the host's state lock, copied out first), the document's position and the
// page-specific values the canvas draws. Portable: the host is the same object
// natively, so the copy is tested without a window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/state/state.hpp"

namespace vl {
namespace ui {
class Canvas;
}
struct DesktopSettings;
class PatternEditor;
class Preferences;
class WindowsAudio;
struct ChannelVolumeGroup;
struct VlSong;
namespace audio {
struct ChannelScopeFrame;
}
}  // namespace vl

namespace vl::shell {

// The only channel 0..63 that is not muted (bit 7 of its pan byte clear), or
// -1 when none or several are.
int32_t solo_channel(const VlSong* song);

// "123 MiB" of a byte count, or "unavailable".
std::string memory_text(bool ok, uint64_t bytes);

struct RefreshInputs {
    bool hi_res_skin = false;
    const VlSong* song = nullptr;  // the document's song
    bool song_loaded = false;      // a song was loaded (the Info rows show only then)
    uint64_t now_ms = 0;
    uint64_t play_started_ms = 0;
    std::string file_name = {};  // the document's file name (UTF-8, no folder); empty for a new song
    // The shell's preferences, whose directories the Song Variables page
    // edits in place (null: the view keeps its copies).
    const Preferences* preferences = nullptr;
    std::filesystem::path browser_path = {};  // the folder the browsers list
};

// Fills the view from the host, the editor and the song; `scopes` is the Info
// page's channel scope frame, made on first use and shared with the view.
void refresh_view(ui::State& view, WindowsAudio& output, PatternEditor& editor, const RefreshInputs& in,
                  std::shared_ptr<audio::ChannelScopeFrame>& scopes);

// What the shell adds to a rendered page: the Info page's channel volume
// group (null: none), whose rows the hi-res skin lights; the help page's NFO
// button in the hi-res skin; and the status line.
void after_render(ui::Canvas& canvas, const ui::State& view, const std::string& status,
                  const ChannelVolumeGroup* volume_group, bool hi_res);

// What a paint draws into the canvas outside the start-up screen: the page
// (through `render`; empty: ui::Canvas::render) and what the shell adds to it.
using PageRender = std::function<void(ui::Canvas&, const ui::State&, PatternEditor&, const VlSong*)>;
void paint_page(ui::Canvas& canvas, ui::State& view, PatternEditor& editor, const std::string& status,
                const ChannelVolumeGroup* volume_group, bool hi_res, const PageRender& render = {});

// An open dialog over the page: laid out on the 80 x 50 screen centred in the
// canvas (the mouse road takes its clicks back through the same centring).
void draw_dialog_over_page(ui::Canvas& canvas, const std::function<void(ui::Canvas&)>& draw);

// Draws a box (an open dialog, the export box) over the rendered page. The
// hi-res skin keeps the page's own look around it, and treats the cells the
// box drew as it treats an open menu: no pattern-cell shift or tint inside,
// and the extras of the page (pattern tabs and column separators, Info
// windows, help cards, the header) clipped out of it. Level meters and order
// labels, which the skin draws unclipped, are dropped where they meet it.
void draw_box_over_page(ui::Canvas& canvas, const std::function<void(ui::Canvas&)>& draw);

// The shell's status line on the canvas: the cells it takes (row, first and
// last column, inclusive; last < first when it takes none) and the drawing.
// It takes the last text row inside the frame, as wide as the canvas, except
// on the sample pages, whose last row holds their navigation bar and the
// folder listed.
struct StatusSpan {
    int row = 0, first = 0, last = -1;
};
StatusSpan status_span(const ui::State& view, int canvas_columns, int canvas_rows, const std::string& status);
// A status longer than its row is not cut while it has rows to go to: it is
// broken after the last blank that fits (inside a longer word, at the row's
// end) into at most this many lines, which end on the status row and take
// the same columns of the rows above it; the last line keeps what fits.
inline constexpr std::size_t status_line_rows = 6;
std::vector<std::string> status_lines(const std::string& status, std::size_t width);
void status_line(ui::Canvas& canvas, const ui::State& view, const std::string& status);

// The start-up screen as the paint road draws it while it shows: its output
// button names the backend the desktop settings choose ("wasapi", "waveout",
// "asio"), focused or not.
void startup_screen(ui::Canvas& canvas, const DesktopSettings& settings, bool driver_focus);

// After a resize: the pattern editor's layout for the canvas.
void layout_editor(PatternEditor& editor, const ui::State& view, bool hi_res_skin, bool adaptive_layout,
                   int canvas_columns, int canvas_rows);

}  // namespace vl::shell
