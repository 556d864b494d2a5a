// The view's refresh before rendering: host values copied out, the values of
// a stopped host, the Info page's scopes and solo channel, the position shown.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/config/config_desktop.hpp"
#include "app/config/config_preferences.hpp"
#include "app/config/config_text.hpp"
#include "app/input/page_attachments.hpp"
#include "app/pages/variables_page.hpp"
#include "app/window/paint_refresh.hpp"
#include "app/window/window_geometry.hpp"
#include "devices/host_support.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"
#include "player/channel_scope.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/viewport.hpp"
#include "ui/dialogs/editor_dialog.hpp"
#include "ui/skin/skin_buffer.hpp"
#include "pages_test_util.hpp"
#include "support/test_support.hpp"

namespace vl::shell {
namespace {

TEST(PaintRefresh, SoloChannelIsTheOnlyUnmutedOne) {
    VlSong song;
    for (std::size_t c = 0; c < 64; ++c) song.header[64 + c] = 0x80 | 32;
    EXPECT_EQ(solo_channel(&song), -1);  // all muted
    song.header[64 + 9] = 32;
    EXPECT_EQ(solo_channel(&song), 9);
    song.header[64 + 63] = 0;
    EXPECT_EQ(solo_channel(&song), -1);  // two unmuted
    EXPECT_EQ(solo_channel(nullptr), -1);
}

TEST(PaintRefresh, MemoryFiguresInMiB) {
    EXPECT_EQ(memory_text(true, (uint64_t{3} << 30) + 12345), "3072 MiB");
    EXPECT_EQ(memory_text(true, 1048575), "0 MiB");
    EXPECT_EQ(memory_text(false, 1 << 30), "unavailable");
}

TEST(PaintRefresh, StoppedHostGivesStartingValuesAndCopiesItsRings) {
    WindowsAudio output(false);
    PatternEditor editor;
    ui::State view;
    {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        output.audible_position = SongPosition{4, 60000, 33};
        output.audible_display.speed = 3;  // a stale snapshot must not show without a device
        output.scope_rings[0][0] = 1234;
        output.scope_rings[0][2047] = -5;
        output.meter_sequence = 77;
        output.meters.peak[1] = 0.5f;
        output.meters.clip[0] = 1;
    }
    view.playing = true;
    view.play_seconds = 99;
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    RefreshInputs in{true, editor.song.get(), true, 50'000, 1'000};
    refresh_view(view, output, editor, in, scopes);
    EXPECT_TRUE(view.modern);
    EXPECT_FALSE(view.playing);
    EXPECT_EQ(view.play_mode, 0u);
    EXPECT_EQ(view.play_seconds, 0u);
    EXPECT_EQ(view.play_speed, 6u);
    EXPECT_EQ(view.play_tempo, 125u);
    EXPECT_EQ(view.play_global_volume, 128u);
    EXPECT_EQ(view.active_voices, 0u);
    EXPECT_EQ(view.audible_order, 4u);
    EXPECT_EQ(view.play_pattern, 60000u);  // the position being heard, for the pattern page's mark
    EXPECT_EQ(view.play_row, 33u);
    EXPECT_EQ(view.scope_samples[0], 1234);
    EXPECT_EQ(view.scope_samples[2047], -5);
    EXPECT_EQ(view.scope_frame, 77u);
    EXPECT_FLOAT_EQ(view.meters.peak[1], 0.5f);
    EXPECT_EQ(view.meters.clip[0], 1);
    EXPECT_FALSE(scopes);  // only the Info page takes channel scopes
    EXPECT_EQ(view.current_row, uint32_t(editor.row));

    // With nothing playing the Info page's header shows the editor's position too, not the one
    // last heard (row 33 of order 4).
    view.page = ui::page_info;
    refresh_view(view, output, editor, in, scopes);
    ASSERT_TRUE(scopes);
    EXPECT_EQ(view.channel_scopes.get(), scopes.get());
    EXPECT_EQ(view.current_row, uint32_t(editor.row));
    EXPECT_EQ(view.order_cursor, editor.get(262, 16));
    EXPECT_EQ(view.current_pattern, editor.get(266, 16));
}


// A pattern playing through the host: the refresh before a paint hands the
// pattern page the position being heard, and the page draws that row's
// number in the playing colour (35), every other row's in 32.
TEST(PaintRefresh, PatternPageMarksTheRowBeingHeard) {
    test::HostRig rig;
    rig.editor.edited = test::square_song({test::make_pattern(64)}, {0, order_end}, 1);
    PatternEditor editor;
    editor.attach(rig.editor.edited);
    rig.start(SongPlayer::Mode::pattern);
    SongPosition heard;
    ASSERT_TRUE(test::eventually([&] {
        rig.play_all_and_wait();
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        heard = rig.host->audible_position;
        return heard.row >= 3;
    }));
    ui::State view;
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    refresh_view(view, *rig.host, editor, {false, editor.song.get(), true, 0, 0, ""}, scopes);
    ui::Canvas canvas;
    canvas.render(view, editor, editor.song.get());
    for (uint32_t r = 0; r <= heard.row + 1; ++r) {
        const std::size_t at = std::size_t(15 + r) * std::size_t(canvas.columns()) + 1;
        char number[4];
        std::snprintf(number, sizeof number, "%03u", r);
        EXPECT_EQ(pagetest::cells_text(canvas, 1, int(15 + r), 3), number);
        EXPECT_EQ(canvas.attributes[at], r == heard.row ? 35u : 32u) << "row " << r << ", heard " << heard.row;
    }
}

// The digits after the header's "Order" label wherever the page drew the
// panel (centred on a wide canvas, or by the adaptive layout), "" without one.
std::string header_order(const ui::Canvas& canvas) {
    for (int row = 0; row < canvas.rows(); ++row) {
        const std::string line = pagetest::cells_text(canvas, 0, row, std::size_t(canvas.columns()));
        const std::size_t at = line.find("    Order");
        if (at != std::string::npos) return line.substr(at + 10, 3);
    }
    return "";
}

// A song heard from order 3 on the Info page while the order list's cursor
// (where Shift+F6 plays from) stands at 5: the Info page shows the order
// heard, every other page the cursor, in the plain skin at 80 x 50 cells,
// at the window's default 640 x 408 (adaptive layout) and larger, and in the
// hi-res skin's header.
TEST(PaintRefresh, OffTheInfoPageTheHeaderShowsTheOrderCursor) {
    std::vector<VlPattern> patterns;
    for (int p = 0; p < 6; ++p) patterns.push_back(test::make_pattern(64));
    test::HostRig rig;
    rig.editor.edited = test::square_song(std::move(patterns), {0, 1, 2, 3, 4, 5, order_end}, 1);
    PatternEditor editor;
    editor.attach(rig.editor.edited);
    rig.start(SongPlayer::Mode::song, 3);
    ASSERT_TRUE(test::eventually([&] {
        rig.play_all_and_wait();
        std::lock_guard<std::recursive_mutex> lock(rig.host->state_mutex);
        return rig.host->audible_position.order == 3 && rig.host->audible_position.row > 0;
    }));
    editor.set(262, 5, 16);
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    ui::State view;
    struct Size {
        int width, height;
    };
    // While the song plays the Info page shows the order heard; once it stops,
    // the order list's cursor like every other page.
    for (const bool playing : {true, false}) {
        if (!playing) rig.host->stop();
        for (const Size size : {Size{640, 400}, Size{640, 408}, Size{1280, 800}})
            for (const bool hi_res : {false, true})
                for (const ui::Page page : {ui::page_info, ui::page_pattern, ui::page_samples,
                                            ui::page_instrument_general, ui::page_variables, ui::page_message}) {
                    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                                 (hi_res ? " hi-res, page " : " plain, page ") + std::to_string(page) +
                                 (playing ? ", playing" : ", stopped"));
                    view.page = page;
                    refresh_view(view, *rig.host, editor, {hi_res, editor.song.get(), true, 0, 0, ""}, scopes);
                    ui::Canvas canvas;
                    canvas.size(size.width, size.height);
                    canvas.render(view, editor, editor.song.get());
                    const std::string shown = page == ui::page_info && playing ? "003" : "005";
                    EXPECT_EQ(header_order(canvas), shown);
                    if (hi_res) {
                        EXPECT_TRUE(canvas.header_presentation.shown);
                        EXPECT_EQ(canvas.header_presentation.order, shown + "/006");
                    }
                }
    }
}

// The header's File Name field (row 4, 18 cells from column 12) after a load
// and after a new song: the name the shell hands the refresh reaches the
// plain header's cells and the modern header's record.
TEST(PaintRefresh, HeaderShowsTheDocumentsFileName) {
    WindowsAudio output(false);
    PatternEditor editor;
    ui::State view;
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    ui::Canvas canvas;
    auto field = [&] {
        std::string text;
        for (int col = 12; col < 30; ++col)
            text.push_back(char(canvas.characters[std::size_t(4 * canvas.columns() + col)]));
        return text;
    };
    RefreshInputs in{false, editor.song.get(), true, 0, 0, "mario_is_a_weenie.vl"};
    refresh_view(view, output, editor, in, scopes);
    canvas.header(view, 4, editor.song.get());
    EXPECT_EQ(field(), "mario_is_a_weenie.");  // cut to the field's 18 cells

    in.file_name = "song.vl";
    refresh_view(view, output, editor, in, scopes);
    canvas.header(view, 4, editor.song.get());
    EXPECT_EQ(field(), "song.vl" + std::string(11, ' '));

    in.hi_res_skin = true;
    in.file_name = "\xc3\x89t\xc3\xa9.vl";  // UTF-8 "Ete" with accents
    refresh_view(view, output, editor, in, scopes);
    canvas.modern = view.modern;  // as the render pass sets it
    canvas.header(view, 4, editor.song.get());
    EXPECT_EQ(canvas.header_presentation.file, in.file_name);
    EXPECT_EQ(view.file_label, "\x90t\x82.vl");  // the same name in the screen's code page 437
    canvas.modern = false;

    in.hi_res_skin = false;
    in.file_name.clear();  // a new song has no name
    refresh_view(view, output, editor, in, scopes);
    canvas.header(view, 4, editor.song.get());
    EXPECT_EQ(field(), std::string(18, ' '));
    EXPECT_EQ(view.file_label, "");
}

// The browsers' folder in the screen's code page: a character it lacks becomes "?".
TEST(PaintRefresh, BrowserFolderLabelInTheScreensCodePage) {
    WindowsAudio output(false);
    PatternEditor editor;
    ui::State view;
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    RefreshInputs in{false, editor.song.get(), true, 0, 0, ""};
    in.browser_path = path_from_utf8("C:\\\xc3\x89t\xc3\xa9\\\xe2\x82\xac");  // accented letters and a euro sign
    refresh_view(view, output, editor, in, scopes);
    EXPECT_EQ(view.browser_label, "C:\\\x90t\x82\\?");
    in.browser_path.clear();
    refresh_view(view, output, editor, in, scopes);
    EXPECT_EQ(view.browser_label, "");
}

// A click on the Song Variables page's sample directory field (cells 13..77
// of row 43) and keys typed into it through the page's own handling: the next
// paint shows the new folder in the field, read from the preferences.
TEST(PaintRefresh, TypedDirectoryShowsAtTheNextPaint) {
    pagetest::Rig rig;
    Preferences preferences;
    WindowsAudio output(false);
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    for (unsigned i = 0; i < 3; ++i) rig.view.directories[i] = preferences.directory(i);  // as at start-up
    vl::open_variables_page(rig.view);
    const RefreshInputs in{false, rig.editor.song.get(), true, 0, 0, "", &preferences};
    auto field = [&](int row) {
        refresh_view(rig.view, output, rig.editor, in, scopes);
        rig.canvas.render(rig.view, rig.editor, rig.editor.song.get());
        const std::string text = pagetest::cells_text(rig.canvas, 13, row, 65);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(field(43), ".");  // the default directory
    ASSERT_TRUE(vl::page_control_mouse(rig.context, preferences, 20 * 8, 43 * 8 + 3, false));
    EXPECT_EQ(rig.view.variables.focus, 29u);
    constexpr unsigned ctrl_backspace = 0x100 | 0x800 | vl::pages::key_backspace;  // pressed, left Ctrl
    EXPECT_TRUE(vl::variables_page_key(rig.context, preferences, ctrl_backspace, 0));
    for (char c : std::string("C:\\KITS")) EXPECT_TRUE(vl::variables_page_key(rig.context, preferences, 0, uint8_t(c)));
    EXPECT_EQ(field(43), "C:\\KITS");
    EXPECT_EQ(field(42), ".");  // the module and instrument directories are untouched
    EXPECT_EQ(field(44), ".");
}

// However the shell chose the current instrument, the refresh before a paint
// of the instrument pages scrolls their 35-row list to it; other pages leave
// the list where it was.
TEST(PaintRefresh, InstrumentPagesKeepTheCurrentInstrumentInTheList) {
    WindowsAudio output(false);
    PatternEditor editor;
    ui::State view;
    std::shared_ptr<audio::ChannelScopeFrame> scopes;
    const RefreshInputs in{false, editor.song.get(), true, 0, 0, ""};
    struct Case {
        ui::Page page;
        uint32_t top, instrument, want;
    };
    for (const Case c : {Case{ui::page_instrument_general, 0, 80, 46}, Case{ui::page_instrument_pitch, 50, 10, 10},
                         Case{ui::page_instrument_volume, 70, 98, 64}, Case{ui::page_instrument_panning, 20, 54, 20},
                         Case{ui::page_pattern, 0, 80, 0}, Case{ui::page_load_instrument, 50, 10, 50}}) {
        view.page = c.page;
        view.instrument_state.list_top = c.top;
        view.instrument = c.instrument;
        refresh_view(view, output, editor, in, scopes);
        EXPECT_EQ(view.instrument_state.list_top, c.want) << "page " << int(c.page) << ", top " << c.top;
    }
}

// The start-up screen the paint road draws names the output VLDESKTOP.CFG
// chooses, on the fitted 80 x 50 canvas and centred on a larger one, the
// button focused or not.
TEST(PaintRefresh, StartupScreenNamesTheOutputTheSettingsFileChooses) {
    const std::filesystem::path file = test::temp_dir("startup-output") / "VLDESKTOP.CFG";
    struct Case {
        const char* backend;
        const char* label;
        int column;  // on the 80 x 50 screen
    };
    for (const Case c : {Case{"wasapi", "WASAPI shared...", 32}, Case{"waveout", "waveOut...", 35},
                         Case{"asio", "ASIO...", 37}}) {
        const std::string text = std::string("VLDESKTOP 8\n1 0\n\"\" \"\" \"\"\n\"") + c.backend + "\" \"\" 0\n";
        test::write_file(file, std::vector<uint8_t>(text.begin(), text.end()));
        const DesktopSettings settings = load_desktop_settings(file);
        for (const int width : {640, 1024})
            for (const bool focus : {true, false}) {
                SCOPED_TRACE(std::string(c.backend) + " " + std::to_string(width) + (focus ? " focused" : ""));
                ui::Canvas canvas;
                canvas.size(width, width * 5 / 8);
                startup_screen(canvas, settings, focus);
                const int left = (canvas.columns() - 80) / 2, top = (canvas.rows() - 50) / 2;
                const std::string label = c.label;
                EXPECT_EQ(pagetest::cells_text(canvas, left + c.column - 1, top + 28, label.size() + 2),
                          " " + label + " ");
                const std::size_t at = std::size_t(top + 28) * std::size_t(canvas.columns()) + std::size_t(left + c.column);
                EXPECT_EQ(canvas.attributes[at], focus ? 0x23 : 0x20);
            }
    }
}

// The skin's picture of one canvas in a window (1,300 x 850 unless given),
// through the skin's viewport of that window.
struct SkinPicture {
    ui::Viewport viewport;
    ui::skin::BufferSurface surface;
    explicit SkinPicture(const ui::Canvas& canvas, int width = 1300, int height = 850, bool adaptive = false)
        : viewport(ui::Viewport::hi_res(width, height, 0, adaptive)),
          surface(width, height,
                  ui::skin::buffer_metrics(
                      ui::skin::metrics_for(viewport, viewport.canvas_width, viewport.canvas_height))) {
        ui::skin::SkinState st;
        ui::skin::draw_frame(surface, width, height, canvas, viewport, st, 0);
    }
    // Window pixels of canvas cells [c0, c1) x [r0, r1).
    std::vector<uint32_t> cells(int c0, int r0, int c1, int r1) const {
        const ui::skin::Mapping map{viewport, viewport.canvas_width, viewport.canvas_height};
        const ui::skin::Rect r = map.cells(c0, r0, c1, r1);
        std::vector<uint32_t> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.push_back(surface.at(x, y));
        return out;
    }
};

// The hi-res page under "Save changes to song?" (box 18,25 to 61,32), drawn
// as the paint road draws an open dialog.
ui::Canvas page_under_question(int page, PatternEditor& editor, bool question) {
    ui::State view;
    view.modern = true;
    view.page = ui::Page(page);
    const ui::Viewport v = ui::Viewport::hi_res(1300, 850, 0, false);
    ui::Canvas canvas;
    canvas.size(v.canvas_width, v.canvas_height);
    canvas.render(view, editor, editor.song.get());
    if (question) {
        canvas.origin_col = (canvas.columns() - 80) / 2;
        canvas.origin_row = (canvas.rows() - 50) / 2;
        draw_box_over_page(canvas, [&](ui::Canvas& c) { EditorDialog(EditorDialog::SaveChanges{}, editor).draw(c); });
        canvas.origin_col = canvas.origin_row = 0;
    }
    return canvas;
}

TEST(PaintRefresh, QuestionOverTheHiResPatternPageLeavesThePageAsItWasAndItsBoxClean) {
    PatternEditor editor;
    const ui::Canvas bare = page_under_question(ui::page_pattern, editor, false);
    ASSERT_FALSE(bare.pattern_labels.empty());  // the tabs and column separators of the pattern view
    ASSERT_TRUE(bare.header_presentation.shown);
    const ui::Canvas asked = page_under_question(ui::page_pattern, editor, true);
    const SkinPicture before(bare), during(asked);
    // The skin's header (rows 0..11) and the pattern view above the box look
    // the same with the question open.
    EXPECT_TRUE(before.cells(0, 0, 80, 12) == during.cells(0, 0, 80, 12));
    EXPECT_TRUE(before.cells(0, 12, 80, 25) == during.cells(0, 12, 80, 25));
    // The box looks as it does over a page that has no pattern view under it.
    const SkinPicture over_variables(page_under_question(ui::page_variables, editor, true));
    EXPECT_TRUE(during.cells(18, 25, 62, 33) == over_variables.cells(18, 25, 62, 33));
    // ... and none of it is the dark of the separators between channel columns.
    const uint32_t dark = ui::skin::swap_red_blue(ui::skin::divide(ui::skin::colour(asked, 2), 9));
    const std::vector<uint32_t> box = during.cells(18, 25, 62, 33);
    EXPECT_EQ(std::count(box.begin(), box.end(), dark), 0);
}

// A start that fell back to waveOut says why in its status, and the paint
// road's last step shows all of it, the reason to its end, on every page, in
// both skins and at every size: the 80 x 50 screen, the default window's
// 640 x 408 (adaptive layout), and larger. A status longer than its row goes
// on in the same columns of the rows above, which the skin shows too.
TEST(PaintRefresh, TheWholeStatusOfAStartThatFellBackIsOnTheScreen) {
    const std::string wasapi =  // Wine's answer for a device it does not have
        "Playing. F8 stops. WASAPI failed: Cannot open the selected audio device: WASAPI error 0x80070490";
    const std::string asio = "Playing. F8 stops. ASIO failed: ASIO driver did not initialize: " +
                             std::string("the sample clock of the interface is not locked to its external source; "
                                         "check the word clock cable and the settings of the interface");
    struct Window {
        int width, height;
        bool adaptive;
        bool skin_picture;  // the hi-res skin's own picture checked too
        bool every_page;    // else the pages a song is played from, the sample pages and the catalog's
    };
    std::vector<int> every_page, some_pages = {ui::page_pattern, ui::page_orders, ui::page_help, ui::page_info,
                                               ui::page_load_sample, ui::page_sample_library,
                                               ui::page_online_catalog};
    for (int page = 0; page <= int(ui::page_online_catalog); ++page) every_page.push_back(page);
    PatternEditor editor;
    // Every page on the smallest window, where the status takes most rows; the
    // skin's picture there and on the program's window.
    for (const Window w : {Window{640, 400, false, true, true}, Window{640, 408, true, false, false},
                           Window{1300, 850, true, true, false}, Window{1920, 1080, true, false, false}})
        for (const bool hi_res : {false, true})
            for (const int page : w.every_page ? every_page : some_pages) {
                const ui::Viewport v = choose_viewport(w.width, w.height, {hi_res, false, w.adaptive, 0});
                ui::State view;
                view.page = ui::Page(page);
                view.modern = hi_res;
                ui::Canvas page_alone;
                page_alone.size(v.canvas_width, v.canvas_height);
                page_alone.render(view, editor, editor.song.get());
                for (const std::string& status : {wasapi, asio}) {
                    SCOPED_TRACE(std::to_string(w.width) + "x" + std::to_string(w.height) +
                                 (hi_res ? " hi-res" : " plain") + " page " + std::to_string(page) + " " +
                                 status.substr(19, 4));
                    ui::Canvas canvas = page_alone;
                    after_render(canvas, view, status, nullptr, hi_res);
                    // The status's rows: from the one where its first words begin down to the status row.
                    const StatusSpan span = status_span(view, canvas.columns(), canvas.rows(), status);
                    ASSERT_LE(span.first, span.last);
                    const std::size_t width = std::size_t(span.last - span.first + 1);
                    int top = span.row;
                    while (top > std::max(0, span.row - int(status_line_rows) + 1) &&
                           pagetest::cells_text(canvas, span.first, top, 18) != "Playing. F8 stops.")
                        --top;
                    if (pagetest::cells_text(canvas, span.first, top, 18) != "Playing. F8 stops.") {
                        ADD_FAILURE() << "no row of the status line begins with the status";
                        continue;
                    }
                    std::string shown;
                    for (int row = top; row <= span.row; ++row) {
                        std::string line = pagetest::cells_text(canvas, span.first, row, width);
                        line.erase(line.find_last_not_of(' ') + 1);
                        shown += (shown.empty() ? "" : " ") + line;
                    }
                    EXPECT_EQ(shown, status);
                    // The skin paints each of its characters: nothing of its own lies over them.
                    if (!hi_res || !w.skin_picture || status != asio) continue;
                    ui::Canvas blank = page_alone;
                    for (int row = top; row <= span.row; ++row)
                        blank.text(span.first, row, std::string(width, ' '), 0x20);
                    const SkinPicture with(canvas, w.width, w.height, w.adaptive),
                        without(blank, w.width, w.height, w.adaptive);
                    int hidden = 0;
                    for (int row = top; row <= span.row; ++row)
                        for (int col = span.first; col <= span.last; ++col)
                            if (pagetest::cells_text(canvas, col, row, 1) != " " &&
                                with.cells(col, row, col + 1, row + 1) == without.cells(col, row, col + 1, row + 1))
                                ++hidden;
                    EXPECT_EQ(hidden, 0) << "characters of the status the skin does not show";
                }
            }
}

// A status broken into rows: a word that ends exactly at a row's end stays
// on that row, a word longer than a row is cut at its end, and at most six
// rows are used, the last keeping what fits.
TEST(PaintRefresh, StatusRowsBreakAfterTheLastWordThatFits) {
    struct Case {
        const char* what;
        std::string status;
        std::size_t width;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"fits", "aaaa bbbb", 9, {"aaaa bbbb"}},
        {"a word ending at the row's end", "aaaa bbbb cccc", 9, {"aaaa bbbb", "cccc"}},
        {"a word one past the row's end", "aaaa bbbbb cccc", 9, {"aaaa", "bbbbb", "cccc"}},
        {"a word longer than the row", "abcdefghijkl mn", 9, {"abcdefghi", "jkl mn"}},
        {"six rows", "aaaa bbbb cccc dddd eeee ffff", 4, {"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff"}},
        {"more than six rows", "aaaa bbbb cccc dddd eeee ffff gggg", 4, {"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff"}},
        {"the row's end on the sixth row", "aa bb cc dd ee ff gg", 5, {"aa bb", "cc dd", "ee ff", "gg"}},
    };
    for (const Case& c : cases) EXPECT_EQ(status_lines(c.status, c.width), c.rows) << c.what;

    // On the screen, on every page kind and window: a first row of words
    // exactly as wide as the status's cells, then one more word.
    struct Window {
        int width, height;
        bool adaptive;
    };
    PatternEditor editor;
    for (const Window w : {Window{640, 400, false}, Window{640, 408, true}, Window{1920, 1080, true}})
        for (const bool hi_res : {false, true})
            for (const ui::Page page : {ui::page_pattern, ui::page_orders, ui::page_load_sample,
                                        ui::page_sample_library}) {
                SCOPED_TRACE(std::to_string(w.width) + "x" + std::to_string(w.height) +
                             (hi_res ? " hi-res page " : " plain page ") + std::to_string(page));
                const ui::Viewport v = choose_viewport(w.width, w.height, {hi_res, false, w.adaptive, 0});
                ui::State view;
                view.page = page;
                view.modern = hi_res;
                ui::Canvas canvas;
                canvas.size(v.canvas_width, v.canvas_height);
                canvas.render(view, editor, nullptr);
                const StatusSpan span = status_span(view, canvas.columns(), canvas.rows(), "Loaded word");
                ASSERT_LE(span.first, span.last);
                ASSERT_GE(span.row, 1);
                const std::size_t width = std::size_t(span.last - span.first + 1);
                const std::string first = "Loaded " + std::string(width - 7, 'x');
                after_render(canvas, view, first + " end", nullptr, hi_res);
                EXPECT_EQ(pagetest::cells_text(canvas, span.first, span.row - 1, width), first);
                EXPECT_EQ(pagetest::cells_text(canvas, span.first, span.row, width), "end" + std::string(width - 3, ' '));
            }
}

// The paint road shows the order list's cursor as the editor holds it: the
// list window moves so that the cursor's order is among the 32 shown, and the
// digit cursor follows, whatever the window and skin.
TEST(PaintRefresh, OrderListPaintShowsTheEditorsCursor) {
    struct Window {
        int width, height;
        bool hi_res;
    };
    for (const Window w : {Window{640, 400, false}, Window{640, 408, false}, Window{1920, 1080, false},
                           Window{640, 400, true}, Window{640, 408, true}, Window{1920, 1080, true}}) {
        SCOPED_TRACE(std::to_string(w.width) + "x" + std::to_string(w.height) + (w.hi_res ? " hi-res" : " plain"));
        pagetest::Rig rig;
        rig.view.orders.focus = 10;  // the order column
        const ui::Viewport v = choose_viewport(w.width, w.height, {w.hi_res, false, true, 0});
        rig.canvas.size(v.canvas_width, v.canvas_height);
        rig.view.modern = w.hi_res;
        rig.view.page = ui::page_orders;
        rig.editor.set(262, 40, 16);
        rig.editor.set(264, 2, 16);
        paint_page(rig.canvas, rig.view, rig.editor, "", nullptr, w.hi_res);
        EXPECT_EQ(rig.view.order_cursor, 40u);
        EXPECT_EQ(rig.view.orders.top, 9u);
        EXPECT_EQ(rig.view.order_digit, 2u);
        // The order's number is on the screen; on the 80 x 50 page its
        // third digit carries the cursor.
        int row = 0;
        while (row < rig.canvas.rows() && pagetest::cells_text(rig.canvas, 2, row, 3) != "040") ++row;
        ASSERT_LT(row, rig.canvas.rows()) << "order 40 not shown";
        if (rig.canvas.columns() == 80 && rig.canvas.rows() == 50) {
            const auto attribute = [&](int col) {
                return rig.canvas.attributes[std::size_t(row) * std::size_t(rig.canvas.columns()) + std::size_t(col)];
            };
            EXPECT_EQ(attribute(8), 0x30);
            EXPECT_NE(attribute(6), 0x30);
        }
        // Back at the top of the list: the window follows it up.
        rig.editor.set(262, 3, 16);
        rig.editor.set(264, 0, 16);
        paint_page(rig.canvas, rig.view, rig.editor, "", nullptr, w.hi_res);
        EXPECT_EQ(rig.view.order_cursor, 3u);
        EXPECT_EQ(rig.view.orders.top, 3u);
        EXPECT_EQ(rig.view.order_digit, 0u);
    }
}

}  // namespace
}  // namespace vl::shell
