// The Info page: F5, window splitting and removal, channel keys, the volume
// group drag, the master bar, and the list navigation of every page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/pages/info_page.hpp"
#include "app/pages/navigate.hpp"
#include "pages_test_util.hpp"
#include "support/test_support.hpp"

namespace {

using pagetest::Rig;
using vl::InfoWindow;
namespace pg = vl::pages;

// Drives the Info page's keys, mouse and wheel, the master bar and the list navigation on a Rig,
// then checks the view, the header and segment values and what the host's callbacks were asked.
// The key tests lay out a stack of windows with this helper, send keys through press and read the
// stack back with windows_of. Host callbacks are replaced by small lambdas that count or record,
// so no player is needed. Many steps build on the state the step before left, so their order
// within a test matters.
void windows(Rig& rig, std::vector<InfoWindow> list, uint32_t current = 0) {
    for (std::size_t i = 0; i < list.size(); ++i) rig.view.info_windows[i] = list[i];
    rig.view.info_window_count = uint32_t(list.size());
    rig.view.info_window = current;
}

// Copies just the slots that are in use, so that what an earlier layout left behind the count does
// not disturb a comparison. A window's numbers begin with its type and end with its top row and
// its height.
std::vector<InfoWindow> windows_of(const Rig& rig) {
    return {rig.view.info_windows.begin(), rig.view.info_windows.begin() + rig.view.info_window_count};
}

// Passes on the page's answer: true when it took the key, false when the key is left to the global
// keys. A ch of 0 stands for a key that brought no character.
bool press(Rig& rig, unsigned key, unsigned ch = 0, bool ctrl = false, bool alt = false, bool shift = false) {
    return vl::info_key(rig.context, key, ch, ctrl, alt, shift);
}

// The upper half takes the odd row: 7 rows from row 12 become 4 at row 12 and 3 at row 16. Six
// rows stay whole, yet the key still counts as taken.
TEST(InfoPage, InsertSplitsTheCurrentWindowInHalvesFromSevenRowsUp) {
    struct Case {
        uint32_t height;
        std::vector<InfoWindow> expected;
    };
    for (const Case& c : std::vector<Case>{
             {38, {{5, 0, 12, 19}, {5, 0, 31, 19}}},
             {7, {{5, 0, 12, 4}, {5, 0, 16, 3}}},
             {6, {{5, 0, 12, 6}}},
         }) {
        Rig rig;
        windows(rig, {{5, 0, 12, c.height}});
        EXPECT_TRUE(press(rig, pg::key_insert));
        EXPECT_EQ(windows_of(rig), c.expected) << c.height;
        // The upper half stays the current window.
        EXPECT_EQ(rig.view.info_window, 0u);
    }
    // A split in the middle pushes the later windows down one slot; a sixth is refused.
    Rig rig;
    // Window 1 becomes 5 rows at 22 and 5 at 27, both of type 2, and the window of type 3 moves
    // from slot 2 to slot 3 with its rows unchanged.
    windows(rig, {{1, 0, 12, 10}, {2, 0, 22, 10}, {3, 0, 32, 18}}, 1);
    press(rig, pg::key_insert);
    EXPECT_EQ(windows_of(rig), (std::vector<InfoWindow>{{1, 0, 12, 10}, {2, 0, 22, 5}, {2, 0, 27, 5}, {3, 0, 32, 18}}));
    // The current window has 10 rows, enough to split, so it is the count of five that refuses
    // here and not the height.
    windows(rig, {{1, 0, 12, 7}, {1, 0, 19, 7}, {1, 0, 26, 7}, {1, 0, 33, 7}, {1, 0, 40, 10}}, 4);
    press(rig, pg::key_insert);
    EXPECT_EQ(rig.view.info_window_count, 5u);
}

TEST(InfoPage, DeleteGrowsTheNextWindowUpwardOrTheOneAboveDownward) {
    Rig rig;
    // The removed window's 10 rows go to the next one, which now starts at 22 with 18 + 10 = 28
    // rows. The current index stays 1 and so names the window that moved up.
    windows(rig, {{1, 0, 12, 10}, {2, 0, 22, 10}, {3, 0, 32, 18}}, 1);
    press(rig, pg::key_delete);
    EXPECT_EQ(windows_of(rig), (std::vector<InfoWindow>{{1, 0, 12, 10}, {3, 0, 22, 28}}));
    EXPECT_EQ(rig.view.info_window, 1u);
    press(rig, pg::key_delete);  // the last one: the window above takes its rows
    EXPECT_EQ(windows_of(rig), (std::vector<InfoWindow>{{1, 0, 12, 38}}));
    // Slot 1 is gone, so the current index has to step back to a window that exists.
    EXPECT_EQ(rig.view.info_window, 0u);
    press(rig, pg::key_delete);  // the only window stays
    EXPECT_EQ(windows_of(rig), (std::vector<InfoWindow>{{1, 0, 12, 38}}));
}

// Alt+Up and Alt+Down move the border below the current window by one row. What one window gains
// the other loses, so the two heights add up to 38 throughout.
TEST(InfoPage, SeparatorsMoveOnlyAboveTheMinimumHeights) {
    Rig rig;
    windows(rig, {{1, 0, 12, 4}, {2, 0, 16, 34}});
    press(rig, pg::key_up, 0, false, true);  // window 0 keeps at least 4 rows
    EXPECT_EQ(windows_of(rig), (std::vector<InfoWindow>{{1, 0, 12, 4}, {2, 0, 16, 34}}));
    press(rig, pg::key_down, 0, false, true);
    EXPECT_EQ(windows_of(rig), (std::vector<InfoWindow>{{1, 0, 12, 5}, {2, 0, 17, 33}}));
    // Laying the windows out again also makes window 0 the current one, whose lower border is at
    // its limit here.
    windows(rig, {{1, 0, 12, 35}, {2, 0, 47, 3}});
    press(rig, pg::key_down, 0, false, true);  // the next keeps at least 3
    EXPECT_EQ(windows_of(rig), (std::vector<InfoWindow>{{1, 0, 12, 35}, {2, 0, 47, 3}}));
    press(rig, pg::key_up, 0, false, true);
    EXPECT_EQ(windows_of(rig), (std::vector<InfoWindow>{{1, 0, 12, 34}, {2, 0, 46, 4}}));
}

TEST(InfoPage, ChannelTypeAndWindowKeys) {
    Rig rig;
    windows(rig, {{0, 0, 12, 20}, {10, 0, 32, 18}});
    // The types form a ring: PgUp from 0 arrives at 10, and PgDn from 10 arrives at 0.
    press(rig, pg::key_pgup);
    EXPECT_EQ(rig.view.info_windows[0].type, 10u);
    press(rig, pg::key_tab);
    press(rig, pg::key_pgdn);
    EXPECT_EQ(rig.view.info_windows[1].type, 0u);
    // Tab goes round from the last window to the first, while Shift+Tab at the first one stays
    // there.
    press(rig, pg::key_tab);
    EXPECT_EQ(rig.view.info_window, 0u);
    press(rig, pg::key_tab, 0, false, false, true);
    EXPECT_EQ(rig.view.info_window, 0u);

    press(rig, pg::key_left);
    EXPECT_EQ(rig.view.info_channel, 0u);
    // Starts one before the last channel, so that the second Space mutes 63 with no channel left
    // to move on to; Down must stay there too. Bit 0x80 of header byte 64 + channel is the mute.
    rig.view.info_channel = 62;
    press(rig, pg::key_space, ' ');  // mutes 62 and moves on
    EXPECT_EQ(rig.header(64 + 62) & 0x80, 0x80);
    EXPECT_EQ(rig.view.info_channel, 63u);
    press(rig, pg::key_space, ' ');
    press(rig, pg::key_down);
    EXPECT_EQ(rig.view.info_channel, 63u);
    EXPECT_EQ(rig.header(64 + 63) & 0x80, 0x80);

    // Earlier keys have changed the song already, so the marks are cleared to tie the modified
    // flag to Alt+S.
    rig.clear_marks();
    press(rig, pg::key_s, 0, false, true);  // Alt+S: stereo bit
    EXPECT_EQ(rig.header(44) & 1, (rig.segment(44) & 1));
    EXPECT_TRUE(rig.editor.modified);

    rig.view.info_window_count = 1;
    press(rig, pg::key_f, 0, true);
    EXPECT_TRUE(rig.view.info_expanded);
    // Not the page's: the global keys get them.
    EXPECT_FALSE(press(rig, pg::key_f, 'f'));
    EXPECT_FALSE(press(rig, 59, 0, false, true));  // Alt+F1
    EXPECT_FALSE(press(rig, pg::key_g, 'g'));      // G while nothing plays
}

TEST(InfoPage, OrderStepsAndLettersWithoutCharacters) {
    Rig rig;
    std::vector<bool> steps;
    // Records the direction of each step, true for back. The list therefore shows the order and
    // the number of steps, and the refused Ctrl+- must not add a fifth entry.
    rig.host.step_order = [&](bool back) {
        steps.push_back(back);
        return true;
    };
    press(rig, pg::key_pad_plus, '+');
    press(rig, pg::key_equals, '+', false, false, true);  // Shift+= is the main keyboard's +
    press(rig, pg::key_minus, '-');
    press(rig, pg::key_pad_minus, '-');
    EXPECT_FALSE(press(rig, pg::key_minus, 0, true));  // Ctrl+- belongs to the global keys
    EXPECT_EQ(steps, (std::vector<bool>{false, false, true, true}));
    rig.view.info_channel = 3;
    EXPECT_TRUE(press(rig, pg::key_q));  // Q by its key alone mutes
    EXPECT_EQ(rig.header(64 + 3) & 0x80, 0x80);
    EXPECT_TRUE(press(rig, pg::key_i));
    EXPECT_TRUE(rig.view.info_instrument_names);
}

TEST(InfoPage, F5StartsTheSongUnlessSomethingPlays) {
    struct Case {
        bool playing, voices;
        uint32_t page;
        bool starts;
    };
    // A playing song is not started again. Voices that merely sound hold the start back when the
    // page before was 0, but not when it was 19.
    for (const Case& c : std::vector<Case>{{true, true, 19, false},
                                           {true, false, 0, false},
                                           {false, true, 0, false},
                                           {false, true, 19, true},
                                           {false, false, 0, true}}) {
        Rig rig;
        rig.view.page = c.page;
        // Counted rather than flagged, so that a second start for one key press would fail as
        // well.
        int started = 0;
        rig.host.playing = [&] { return c.playing; };
        rig.host.voices_sounding = [&] { return c.voices; };
        rig.host.play = [&](unsigned mode, unsigned order) {
            EXPECT_EQ(mode, 0u);
            EXPECT_EQ(order, 0u);
            ++started;
        };
        vl::info_page(rig.context);
        // The page is shown in every case, whether or not the song starts.
        EXPECT_EQ(rig.view.page, vl::ui::page_info);
        EXPECT_EQ(started, c.starts ? 1 : 0) << c.playing << c.voices << c.page;
    }
}

// One bar of 64 pixels (split 200: left 104, right 168) in a panel from y 100 to 300.
void drag_panel(Rig& rig) {
    // With 64 pixels for the volumes 0 to 64, one pixel of dragging is one step of volume; the
    // drags below are reckoned that way.
    vl::ui::Canvas::InfoPanel panel;
    panel.top = 100;
    panel.bottom = 300;
    panel.split = 200;
    rig.canvas.info_panels = {panel};
}

TEST(InfoPage, GroupVolumeDragClampsToTheMostLimitedChannel) {
    {
        Rig rig;
        drag_panel(rig);
        rig.put(128 + 5, 60);
        // Part 3 of a channel's row is its volume bar. Nothing is selected here, so channel 5 is
        // dragged alone.
        vl::info_channel_press(rig.context, 5, 3, false, 110, 150);
        EXPECT_EQ(rig.memory.info_volume_drag, 5);
        // The whole bar's width asks for +64, and 60 + 64 is cut to 64. Header and segment must
        // both hold the result.
        EXPECT_TRUE(vl::info_volume_drag(rig.context, 110 + 64));
        EXPECT_EQ(rig.header(128 + 5), 64);
        EXPECT_EQ(rig.segment(128 + 5), 64u);
    }
    Rig rig;
    drag_panel(rig);
    // The quietest of the three has 10 steps down to 0 and the loudest has none up to 64, which
    // gives the group its limits of -10 and 0.
    rig.put(128 + 1, 10);
    rig.put(128 + 2, 40);
    rig.put(128 + 3, 64);
    rig.view.info_channel = 1;
    vl::info_channel_press(rig.context, 1, 0, false, 20, 150);
    vl::info_channel_press(rig.context, 3, 0, true, 20, 150);  // Shift: 1..3 selected
    // The pressed channel lies within the selection, so the drag takes the whole group along.
    vl::info_channel_press(rig.context, 2, 3, false, 140, 150);
    EXPECT_EQ(rig.memory.volume_group.max_delta, 0);
    EXPECT_EQ(rig.memory.volume_group.min_delta, -10);
    // The wanted +64 is cut to 0 for the group as a whole: channels 1 and 2 have room but must not
    // move without channel 3, or the balance between them would be lost.
    vl::info_volume_drag(rig.context, 140 + 64);
    EXPECT_EQ(rig.header(129), 10);
    EXPECT_EQ(rig.header(130), 40);
    EXPECT_EQ(rig.header(131), 64);
    vl::info_volume_drag(rig.context, 140 - 32);  // half the bar left: -32, clamped to -10
    EXPECT_EQ(rig.header(129), 0);
    EXPECT_EQ(rig.header(130), 30);
    EXPECT_EQ(rig.header(131), 54);
    EXPECT_EQ(rig.header(128), 64) << "an unselected channel is left alone";
}

TEST(InfoPage, ChannelPartsAndTheVolumeWheel) {
    Rig rig;
    // Part 1 toggles the mute and makes the channel current; the position plays no part in it.
    vl::info_channel_press(rig.context, 7, 1, false, 0, 0);
    EXPECT_EQ(rig.header(64 + 7) & 0x80, 0x80);
    EXPECT_EQ(rig.view.info_channel, 7u);
    vl::info_channel_press(rig.context, 7, 4, false, 0, 0);  // the row's middle toggles back
    EXPECT_EQ(rig.header(64 + 7) & 0x80, 0);
    // Each of the two toggles must have left one "sync" in the record of calls.
    EXPECT_EQ(std::count(rig.calls.begin(), rig.calls.end(), "sync"), 2);

    rig.put(128 + 9, 62);
    EXPECT_TRUE(vl::info_wheel(rig.context, 9, 3, -1, 60, false, false));  // half a notch: carried
    EXPECT_EQ(rig.header(128 + 9), 62);
    // With the 60 carried over this makes 480, four whole notches of 120, and the volume stops at
    // 64.
    EXPECT_TRUE(vl::info_wheel(rig.context, 9, 3, -1, 60 + 360, false, false));
    EXPECT_EQ(rig.header(128 + 9), 64);
    EXPECT_EQ(rig.status, "Channel volume: 64 / 64");

    windows(rig, {{3, 0, 12, 20}, {6, 0, 32, 18}});
    // The pointer is over window 1 but on no channel. With the first flag set the wheel makes that
    // window current and changes its type; without it, as in the last check, the wheel is not
    // taken.
    EXPECT_TRUE(vl::info_wheel(rig.context, -1, -1, 1, -240, true, false));
    EXPECT_EQ(rig.view.info_window, 1u);
    EXPECT_EQ(rig.view.info_windows[1].type, 7u);  // 6 + 2, clamped to 7
    EXPECT_FALSE(vl::info_wheel(rig.context, -1, -1, 1, -240, false, false));
}

TEST(InfoPage, DemoViewsStartTheWorkerAndTheStripChoosesScenes) {
    Rig rig;
    int starts = 0;
    // The 99 is a scene no case expects, so a press that never reaches the callback fails. The
    // lambda reads shown by reference, which lets each case set the scene on show.
    int32_t shown = 0, chosen = 99;
    rig.context.host.demo_start = [&] { ++starts; };
    rig.context.host.demo_scene = [&](int32_t s) { chosen = s; };
    rig.context.host.demo_shown_scene = [&] { return shown; };
    vl::info_visual_press(rig.context, 2);
    EXPECT_EQ(rig.view.info_visual_mode, 2);
    // Mode 2 needs no worker, while modes 4 and 5 each ask for a start.
    EXPECT_EQ(starts, 0);
    vl::info_visual_press(rig.context, 4);
    EXPECT_EQ(rig.view.info_visual_mode, 4);
    vl::info_visual_press(rig.context, 5);
    EXPECT_EQ(rig.view.info_visual_mode, 5);
    EXPECT_EQ(starts, 2);
    // The strip: 6 back, 7 automatic, 8 forward, from the scene on show.
    struct Case {
        int hit;
        int32_t shown, want;
    };
    // Scenes 0 to 3 form a ring: forward from 3 gives 0 and back from 0 gives 3. Automatic is
    // passed on as -1.
    for (const Case& c : {Case{7, 2, -1}, Case{8, 3, 0}, Case{8, 1, 2}, Case{6, 0, 3}, Case{6, 2, 1}}) {
        shown = c.shown;
        vl::info_visual_press(rig.context, c.hit);
        EXPECT_EQ(chosen, c.want) << c.hit << " from " << c.shown;
    }
    // Hits on the strip must not be mistaken for modes, so the view is still the one chosen
    // before.
    EXPECT_EQ(rig.view.info_visual_mode, 5);
}

TEST(MasterBar, ValuesOverWholeBarsMatchTheReference) {
    std::ifstream in(vl::test::data_dir() / "app" / "pages" / "master_bar.txt");
    ASSERT_TRUE(in) << "fixture missing";
    int left, right, x;
    unsigned value, lines = 0;
    // Reading ends at the end of the file or at the first malformed row, so the count afterwards
    // guards against a fixture that is empty or cut short.
    while (in >> left >> right >> x >> value) {
        EXPECT_EQ(vl::master_value(left, right, x), value) << left << " " << right << " " << x;
        ++lines;
    }
    EXPECT_GT(lines, 400u);
    EXPECT_EQ(vl::master_value(100, 301, 103), 0u);
    // Halfway from 103 to 247, since 72 / 144 = 0.5. The value is 11 and not 64, because the scale
    // is not linear.
    EXPECT_EQ(vl::master_value(100, 301, 175), 11u);  // t = 0.5
    EXPECT_EQ(vl::master_value(100, 301, 247), 128u);
}

TEST(MasterBar, PressStoresTheMixingVolumeAndDragsNeedOnlyABar) {
    Rig rig;
    rig.view.modern = true;
    // The bar spans x from 100 to 301 and y from 10 to 20, and shows the value 64. Its lower edge
    // is outside: a press at y 20 is refused.
    rig.canvas.header_band = {100, 10, 301, 20, 64};
    rig.clear_marks();
    EXPECT_FALSE(vl::master_mouse(rig.context, 99, 15, false));
    EXPECT_FALSE(vl::master_mouse(rig.context, 175, 20, false));
    EXPECT_TRUE(vl::master_mouse(rig.context, 175, 15, false));
    EXPECT_EQ(rig.header(49), 11);
    EXPECT_EQ(rig.segment(49), 11u);
    EXPECT_EQ(rig.changed(), 1u);
    EXPECT_TRUE(rig.memory.master_drag);
    // Once a drag runs the pointer may leave the bar; far to the right it gives the full 128.
    EXPECT_TRUE(vl::master_mouse(rig.context, 400, 300, true));
    EXPECT_EQ(rig.header(49), 128);
    // The header holds 128 by now, but the step counts from the value the bar shows: two notches
    // down at 4 each take 64 to 56.
    EXPECT_TRUE(vl::master_wheel(rig.context, 150, 15, -240, false));  // drawn value 64 - 8
    EXPECT_EQ(rig.header(49), 56);
    // The bar's rectangle is still set, so it is the view's mode alone that refuses this press.
    rig.view.modern = false;
    EXPECT_FALSE(vl::master_mouse(rig.context, 175, 15, false));
}

TEST(Navigate, ClampsPerPage) {
    Rig rig;
    rig.view.page = vl::ui::page_orders;
    rig.editor.set(262, 3, 16);
    vl::navigate(rig.context, -10, 0);
    EXPECT_EQ(rig.editor.get(262, 16), 0u);
    vl::navigate(rig.context, 300, 0);
    EXPECT_EQ(rig.editor.get(262, 16), 255u);
    // The list shows 32 rows, and the top follows the cursor so that order 255 is on the last of
    // them.
    EXPECT_EQ(rig.view.orders.top, 255u - 31);

    rig.view.page = vl::ui::page_load_module;  // an empty list
    rig.view.file_cursor = 0;
    // An empty list has no last entry to clamp to, and an unsigned count less one would wrap to a
    // huge index.
    vl::navigate(rig.context, 5, 0);
    EXPECT_EQ(rig.view.file_cursor, 0u);
    rig.view.file_names = {"A.VL", "B.VL", "C.VL"};
    vl::navigate(rig.context, 5, 0);
    EXPECT_EQ(rig.view.file_cursor, 2u);
    // The focus decides which cursor moves; the file cursor must keep its 2.
    rig.view.directory_focus = true;
    rig.view.directory_names = {"..", "SONGS"};
    vl::navigate(rig.context, -3, 0);
    EXPECT_EQ(rig.view.directory_cursor, 0u);
    EXPECT_EQ(rig.view.file_cursor, 2u);

    rig.view.page = vl::ui::page_load_instrument;  // the file cursor stays in a 35-row window
    rig.view.directory_focus = false;
    rig.view.file_names.assign(100, "I.VLI");
    rig.view.file_cursor = 0;
    vl::navigate(rig.context, 40, 0);
    // Rows 6 to 40 are the 35 on show, with the cursor on the last.
    EXPECT_EQ(rig.view.file_top, 40u - 34);

    rig.view.page = vl::ui::page_file_menu;
    rig.view.menu_item = 0;
    vl::navigate(rig.context, 20, 0);
    EXPECT_EQ(rig.view.menu_item, 6);  // seven items

    rig.view.page = vl::ui::page_instrument_volume;
    // The view counts instruments from 0 and variable 2509 from 1, so the last slot is 98 in one
    // and 99 in the other.
    rig.view.instrument = 97;
    vl::navigate(rig.context, 5, 0);
    EXPECT_EQ(rig.view.instrument, 98u);
    EXPECT_EQ(rig.editor.get(2509, 8), 99u);

    rig.view.page = vl::ui::page_info;
    vl::ui::Canvas::InfoPanel panel;
    panel.window = 1;
    panel.rows.resize(1);
    panel.rows[0].channel = 12;
    rig.canvas.info_panels = {panel};
    rig.view.info_channel = 1;
    vl::navigate(rig.context, -4, 0);
    EXPECT_EQ(rig.view.info_channel, 0u);
    // Window 1's first channel is taken from the top row of its drawn panel, here channel 12,
    // although the current channel went to 0.
    EXPECT_EQ(rig.view.info_windows[1].first, 12u);

    // The help text scrolls within its lines: 94 of the program's own help on 32 rows.
    rig.view.page = vl::ui::page_help;
    rig.view.help.windows_help = 1;
    rig.view.help.rows = 32;
    rig.view.help.top = 3;
    vl::navigate(rig.context, -16, 0);
    EXPECT_EQ(rig.view.help.top, 0u);
    vl::navigate(rig.context, 256, 0);
    // Scrolling stops at 62, where the last line stands on the last row.
    EXPECT_EQ(rig.view.help.top, 94u - 32);

    // The sample list chooses within slots 1..99 and keeps variable 2509 with it.
    rig.view.page = vl::ui::page_samples;
    rig.view.sample = 90;
    vl::navigate(rig.context, 16, 0);
    EXPECT_EQ(rig.view.sample, 98u);
    EXPECT_EQ(rig.editor.get(2509, 8), 99u);
    vl::navigate(rig.context, -99, 0);
    EXPECT_EQ(rig.view.sample, 0u);
    EXPECT_EQ(rig.editor.get(2509, 8), 1u);

    // The sample browser's list moves through the browser the host holds.
    std::vector<int> moved;
    // Both pages hand the rows on unclamped, as the list and its limits are the host's.
    rig.host.sample_navigate = [&](int rows) { moved.push_back(rows); };
    rig.view.page = vl::ui::page_load_sample;
    vl::navigate(rig.context, 1, 0);
    rig.view.page = vl::ui::page_sample_library;
    vl::navigate(rig.context, -16, 0);
    EXPECT_EQ(moved, (std::vector<int>{1, -16}));
}

}  // namespace
