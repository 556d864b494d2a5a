// Every page in both skins at the smallest, the default and a 1920 x 1080
// window, with the shell's status line drawn as the paint road draws it: no
// control lies outside the canvas, under the status line or under a panel the
// hi-res skin paints over the cells, and every button still shows its label.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/window/paint_refresh.hpp"
#include "app/window/window_geometry.hpp"
#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/pages/page_controls.hpp"
#include "ui/state/state.hpp"
#include "pages_test_util.hpp"

namespace {

using namespace vl;
using pagetest::cells_text;


struct Window {
    int width, height;
};

// What the check found on one page in one skin at one size (empty: nothing).
std::string faults(ui::Page page, bool hi_res, Window w, void (*prepare)(ui::State&) = nullptr) {
    const ui::Viewport v = shell::choose_viewport(w.width, w.height, {hi_res, false, true, 0});
    auto canvas = std::make_unique<ui::Canvas>();
    canvas->size(v.canvas_width, v.canvas_height);
    auto state = std::make_unique<ui::State>();
    state->page = page;
    state->modern = hi_res;
    if (prepare) prepare(*state);
    PatternEditor editor;
    editor.song = std::make_shared<VlSong>();
    canvas->render(*state, editor, editor.song.get());
    const std::string status = "A status text long enough to reach the right end of the line";
    shell::after_render(*canvas, *state, status, nullptr, hi_res);
    const shell::StatusSpan line = shell::status_span(*state, canvas->columns(), canvas->rows(), status);
    const ui::CellRect status_cells{line.first, line.row, line.last, line.row};
    const ui::CellRect whole{0, 0, canvas->columns() - 1, canvas->rows() - 1};

    std::string out;
    for (const ui::ControlArea& c : ui::page_controls(*canvas, *state)) {
        const ui::CellRect& a = c.area;
        if (a.col1 < whole.col1 || a.row1 < whole.row1 || a.col2 > whole.col2 || a.row2 > whole.row2)
            out += c.name + " lies outside the window; ";
        if (a.meets(status_cells)) out += c.name + " lies under the status line; ";
        if (hi_res)
            for (const ui::CellRect& panel : ui::skin_panels(*canvas))
                if (a.meets(panel)) out += c.name + " lies under the skin's header; ";
        if (!c.label.empty()) {
            const std::string shown = cells_text(*canvas, c.label_col, c.label_row, c.label.size());
            if (shown != c.label) out += c.name + " shows \"" + shown + "\" for its label \"" + c.label + "\"; ";
        }
    }
    return out;
}

constexpr Window sizes[] = {{640, 400}, {1300, 850}, {1920, 1080}};

TEST(PagePanels, NoControlIsCoveredOrOffTheWindow) {
    for (int page = 0; page <= int(ui::page_online_catalog); ++page)
        for (bool hi_res : {false, true})
            for (const Window& w : sizes) {
                SCOPED_TRACE("page " + std::to_string(page) + (hi_res ? " hi-res " : " plain ") +
                             std::to_string(w.width) + "x" + std::to_string(w.height));
                EXPECT_EQ(faults(ui::Page(page), hi_res, w), "");
            }
}

// The catalog page's other states: a pending request adds Cancel under the
// list, and the details caption sits on the list's lower edge.
TEST(PagePanels, CatalogWhileBusyKeepsItsControlsInView) {
    for (bool hi_res : {false, true})
        for (const Window& w : sizes) {
            SCOPED_TRACE(std::string(hi_res ? "hi-res " : "plain ") + std::to_string(w.width));
            EXPECT_EQ(faults(ui::page_online_catalog, hi_res, w,
                             [](ui::State& s) {
                                 s.catalog.busy = true;
                                 s.catalog.show_details = true;
                             }),
                      "");
        }
}

}  // namespace

namespace {

// On the sample pages the last row holds the navigation bar and the folder
// listed from column 38 (its first 42 characters on the 80-column screen);
// the status line shows beside them and hides neither: in the plain skin on
// the blank row above the page's caption, in the hi-res skin right of the
// folder's 42 characters when the canvas has room there (a status longer than
// that room goes on above).
TEST(PagePanels, SamplePagesShowTheFolderAndTheStatus) {
    const std::string folder = "C:\\SAMPLES\\DRUMS\\" + std::string(30, 'x');  // 47 characters
    const std::string status = "Enter: open/load | Note keys: audition | Space: name | Tab: drives";
    struct Case {
        bool hi_res;
        Window window;
        int status_row, status_column;  // -1: the last row
    };
    for (const Case& c : {Case{false, {640, 400}, 10, 1}, Case{false, {1920, 1080}, 10, 1},
                          Case{true, {1300, 850}, -1, 80}}) {
        SCOPED_TRACE(std::string(c.hi_res ? "hi-res " : "plain ") + std::to_string(c.window.width));
        const ui::Viewport v = shell::choose_viewport(c.window.width, c.window.height, {c.hi_res, false, true, 0});
        auto canvas = std::make_unique<ui::Canvas>();
        canvas->size(v.canvas_width, v.canvas_height);
        auto state = std::make_unique<ui::State>();
        state->page = ui::page_load_sample;
        state->modern = c.hi_res;
        state->module_directory = folder;
        PatternEditor editor;
        editor.song = std::make_shared<VlSong>();
        canvas->render(*state, editor, editor.song.get());
        const int last = canvas->rows() - 1, row = c.status_row < 0 ? last : c.status_row;
        if (row != last) {  // a row of its own: the page draws nothing there
            const std::string under = cells_text(*canvas, c.status_column, row, status.size());
            EXPECT_EQ(under.find_first_not_of(' '), under.npos) << "the page draws \"" << under << "\" there";
        }
        shell::after_render(*canvas, *state, status, nullptr, c.hi_res);
        EXPECT_EQ(cells_text(*canvas, 0, last, 38), "[<] [>] [Up] [Home] [Places] [Online] ");
        EXPECT_EQ(cells_text(*canvas, 38, last, 42), folder.substr(0, 42));
        const std::size_t room = std::size_t(canvas->columns() - 1 - c.status_column);
        EXPECT_GE(room, 41u);  // no fewer cells than the 80-column row has right of the bar
        // All of it: what its row cannot hold begins in the same columns of the row above.
        auto shown = [&](int r) {
            std::string text = cells_text(*canvas, c.status_column, r, room);
            return text.erase(text.find_last_not_of(' ') + 1);
        };
        EXPECT_EQ(status.size() > room ? shown(row - 1) + " " + shown(row) : shown(row), status);
    }
    // Nothing to say leaves the row above the caption blank.
    auto canvas = std::make_unique<ui::Canvas>();
    auto state = std::make_unique<ui::State>();
    state->page = ui::page_sample_library;
    PatternEditor editor;
    canvas->render(*state, editor, editor.song.get());
    shell::after_render(*canvas, *state, "", nullptr, false);
    EXPECT_EQ(cells_text(*canvas, 1, 10, 78), std::string(78, ' '));
    // Elsewhere the line starts at column 1 of the last row.
    state->page = ui::page_pattern;
    canvas->render(*state, editor, editor.song.get());
    shell::after_render(*canvas, *state, "Ready.", nullptr, false);
    EXPECT_EQ(cells_text(*canvas, 1, canvas->rows() - 1, 7), "Ready. ");
}

}  // namespace
