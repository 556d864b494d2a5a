// The Order List page: the channel panel's keys, entry box and mouse, the
// view switch, the order column's own keys, and the path of every change into
// the header, the song segment, the change marks and a playing song.
#include <gtest/gtest.h>

#include "app/pages/navigate.hpp"
#include "app/pages/orders_page.hpp"
#include "pages_test_util.hpp"
#include "player/song_player.hpp"
#include "support/test_support.hpp"

namespace {

using pagetest::Rig;
namespace pg = vl::pages;

// Passes one key press straight to the page's key handler on the rig's context. Modifiers default
// to off and the character to 0, so a test names only what matters to it.
void key(Rig& rig, unsigned k, unsigned ch = 0, bool ctrl = false, bool alt = false, bool shift = false) {
    vl::orders_key(rig.context, k, ch, ctrl, alt, shift);
}

// Sends text as one key press per character. The key code is 2 for all of them, so the expected
// results depend on the character argument and not on the code.
void type(Rig& rig, const std::string& text) {
    for (char c : text) key(rig, 2, uint8_t(c));
}

// A rig standing on the channel panel. Focus 10 is the order column and 11 to 74 are channels 1 to
// 64. Channel n, counted from 0, keeps its pan at header byte 64 + n and its volume at 128 + n, so
// this focus goes with offsets 64 + 4 and 128 + 4.
struct Panel : Rig {
    Panel() {
        view.page = vl::ui::page_orders;
        view.orders.focus = 11 + 4;  // channel 5
    }
};

// Text is judged as a whole at Enter, and a refused entry leaves the old pan of 20. "65" is over
// the limit, and "6a" must not end up as 6. "0123" gives 12 because the box holds three characters
// and the fourth is dropped, leaving "012".
TEST(OrdersPage, EntryBoxTakesOnlyDigitsUpTo64) {
    struct Case {
        std::string text;
        unsigned pan;
    };
    for (const Case& c : std::vector<Case>{{"064", 64}, {"65", 20}, {"6a", 20}, {"", 20}, {"0123", 12}}) {
        Panel rig;
        rig.put(64 + 4, 20);
        // The box opens with the first typed character, so the empty case types a digit and erases
        // it. Backspace must leave the box open with no text in it.
        if (c.text.empty()) {
            key(rig, 2, '1');
            key(rig, pg::key_backspace);
        } else {
            type(rig, c.text);
        }
        EXPECT_TRUE(rig.view.orders.entry_open);
        EXPECT_LE(rig.view.orders.entry_text.size(), 3u);
        key(rig, pg::key_enter, 13);
        EXPECT_FALSE(rig.view.orders.entry_open);
        EXPECT_EQ(rig.header(64 + 4), c.pan) << c.text;
    }
}

TEST(OrdersPage, ArrowsAndLettersOnThePanTable) {
    struct Case {
        unsigned start;
        unsigned key, ch;
        bool ctrl, shift;
        unsigned expected;
    };
    // Plain arrows step by 1 and leave the values 160 and 100 alone, while Ctrl+Right takes 160 to
    // 64. Ctrl moves 30 to 32, and Ctrl+Shift moves by 4, as in 62 to 58. Letters set a value in
    // either case: l 0, m 32, r 64, s 100. With Ctrl held the letter does nothing.
    for (const Case& c : std::vector<Case>{
             {0, pg::key_left, 0, false, false, 0},
             {160, pg::key_left, 0, false, false, 160},
             {160, pg::key_right, 0, false, false, 160},
             {100, pg::key_right, 0, false, false, 100},
             {160, pg::key_right, 0, true, false, 64},
             {1, pg::key_left, 0, true, false, 0},
             {30, pg::key_right, 0, true, false, 32},
             {62, pg::key_right, 0, false, true, 64},
             {62, pg::key_left, 0, true, true, 58},
             {63, pg::key_right, 0, false, false, 64},
             {40, pg::key_home, 0, false, false, 0},
             {40, pg::key_end, 0, false, false, 64},
             {40, 38, 'l', false, false, 0},
             {40, 50, 'M', false, false, 32},
             {40, 19, 'r', false, false, 64},
             {40, 31, 's', false, false, 100},
             {40, 31, 's', true, false, 40},
         }) {
        Panel rig;
        rig.put(64 + 4, c.start);
        key(rig, c.key, c.ch, c.ctrl, false, c.shift);
        EXPECT_EQ(rig.header(64 + 4), c.expected) << c.start << " key " << c.key << " ctrl " << c.ctrl;
        // The segment is a separate copy of the header bytes, and put() filled both with the start
        // value, so a change that reached only the header would show here.
        EXPECT_EQ(rig.segment(64 + 4), c.expected);
    }
}

// Mute is the value plus 128: 20 becomes 148, and a second Space would bring back 20 with the pan
// intact. The focus moves from 15 to 16, but at 74, the last channel, it stays.
TEST(OrdersPage, SpaceTogglesTheMuteAndMovesDownStoppingAt64) {
    Panel rig;
    rig.put(64 + 4, 20);
    key(rig, pg::key_space, ' ');
    EXPECT_EQ(rig.header(64 + 4), 148);
    EXPECT_EQ(rig.view.orders.focus, 16u);
    rig.view.orders.focus = 74;
    rig.put(64 + 63, 148);
    key(rig, pg::key_space, ' ');
    EXPECT_EQ(rig.header(64 + 63), 20);
    EXPECT_EQ(rig.view.orders.focus, 74u);
    // In the volume view letters and Space do not act.
    rig.view.order_list_variant = true;
    // Volume bytes start at 128, so the same focus now edits another byte. End must set this one
    // to 64 and leave the pan at 20.
    rig.put(128 + 63, 30);
    key(rig, pg::key_space, ' ');
    key(rig, 38, 'l');
    EXPECT_EQ(rig.header(128 + 63), 30);
    key(rig, pg::key_end);
    EXPECT_EQ(rig.header(128 + 63), 64);
    EXPECT_EQ(rig.header(64 + 63), 20);
}

// The panel has two columns of 32 channels, so Tab from focus 15 lands 32 further on, in the same
// row. PgUp goes back 8 channels and may cross columns, 43 to 35, but stops at 11 and never enters
// the order column.
TEST(OrdersPage, FocusMovesBetweenColumnsAndTheOrderList) {
    Panel rig;
    key(rig, pg::key_tab);
    EXPECT_EQ(rig.view.orders.focus, 11u + 36);  // channel 37
    key(rig, pg::key_tab);
    EXPECT_EQ(rig.view.orders.focus, 10u);
    rig.view.orders.focus = 11 + 36;
    key(rig, pg::key_tab, 0, false, false, true);
    EXPECT_EQ(rig.view.orders.focus, 11u + 4);
    key(rig, pg::key_tab, 0, false, false, true);
    EXPECT_EQ(rig.view.orders.focus, 10u);
    key(rig, pg::key_tab, 0, false, false, true);  // from the order column: channel 33
    EXPECT_EQ(rig.view.orders.focus, 43u);
    key(rig, pg::key_pgup);
    EXPECT_EQ(rig.view.orders.focus, 35u);
    rig.view.orders.focus = 13;
    key(rig, pg::key_pgup);
    EXPECT_EQ(rig.view.orders.focus, 11u);
    key(rig, pg::key_up);
    EXPECT_EQ(rig.view.orders.focus, 11u);
}

// A bar has one pixel per value, so 17 pixels right of x 524 gives 17. Rows are 8 pixels high: y
// 120 is channel 1 and y 375 the last line of channel 64, which makes 376 a miss.
TEST(OrdersPage, MouseSetsTheBarUnderThePointer) {
    Panel rig;
    rig.put(64 + 0, 40);
    EXPECT_TRUE(vl::orders_mouse(rig.context, 250, 120, false));
    EXPECT_EQ(rig.header(64 + 0), 0);
    EXPECT_EQ(rig.view.orders.focus, 11u);
    // The drag remembers the focus number, not the channel, and -1 means no drag. That is why the
    // later move at y 10 still changes channel 1, with x clamped to the bar's end at 64.
    EXPECT_EQ(rig.view.orders_drag, 11);
    EXPECT_EQ(rig.calls.back(), "capture");
    EXPECT_TRUE(vl::orders_mouse(rig.context, 600, 10, true));  // beyond the bar while dragging
    EXPECT_EQ(rig.header(64 + 0), 64);
    // Ends the drag by hand, since the two misses below must be tested as fresh clicks.
    rig.view.orders_drag = -1;
    EXPECT_FALSE(vl::orders_mouse(rig.context, 330, 130, false));
    EXPECT_FALSE(vl::orders_mouse(rig.context, 260, 376, false));
    EXPECT_TRUE(vl::orders_mouse(rig.context, 524 + 17, 375, false));  // channel 64
    EXPECT_EQ(rig.header(64 + 63), 17);
    EXPECT_EQ(rig.view.orders.focus, 74u);
    // With the entry box open the click is used but changes nothing.
    rig.view.orders_drag = -1;
    rig.view.orders.entry_open = 1;
    EXPECT_TRUE(vl::orders_mouse(rig.context, 260, 120, false));
    EXPECT_EQ(rig.header(64 + 0), 64);
    rig.view.page = vl::ui::page_info;
    EXPECT_FALSE(vl::orders_mouse(rig.context, 260, 120, false));
}

// The two views share one focus field, so switching has to save the old view's focus and restore
// the other's: 20 comes back for pan and 50 for volume. An open entry box is closed on the way.
TEST(OrdersPage, F11SwapsTheViewsEachKeepingItsFocus) {
    Rig rig;
    vl::orders_switch_view(rig.context);  // from another page: the pan view
    EXPECT_EQ(rig.view.page, vl::ui::page_orders);
    EXPECT_FALSE(rig.view.order_list_variant);
    rig.view.orders.focus = 20;
    vl::orders_switch_view(rig.context);
    EXPECT_TRUE(rig.view.order_list_variant);
    EXPECT_EQ(rig.view.orders.focus, 10u);
    rig.view.orders.focus = 50;
    rig.view.orders.entry_open = 1;
    vl::orders_switch_view(rig.context);
    EXPECT_FALSE(rig.view.order_list_variant);
    EXPECT_EQ(rig.view.orders.focus, 20u);
    EXPECT_FALSE(rig.view.orders.entry_open);
    vl::orders_switch_view(rig.context);
    EXPECT_EQ(rig.view.orders.focus, 50u);
}

// The word at 262 is the order cursor and 266 the current pattern. Orders 1 and 2 hold the markers
// 254 and 255, and order 3 lies past the end of the list; G must stay on the page for all three.
TEST(OrdersPage, GoOnlyToRealPatterns) {
    Rig rig;
    rig.view.page = vl::ui::page_orders;
    rig.editor.song->orders = {0, 254, 255};
    for (unsigned order : {1u, 2u, 3u}) {
        rig.editor.set(262, order, 16);
        key(rig, pg::key_g, 'g');
        EXPECT_EQ(rig.view.page, vl::ui::page_orders) << order;
    }
    // A real pattern is reached through the editor's goto_pattern.
    EXPECT_EQ(rig.editor.get(266, 16), 0u);
    // Pattern 2 has to exist before an order can lead to it.
    rig.editor.song->patterns.resize(3, vl::empty_pattern());
    rig.editor.song->orders = {2, 254, 255};
    rig.editor.set(262, 0, 16);
    EXPECT_EQ(vl::test::failure_of([&] { key(rig, pg::key_g, 'G'); }), "(no failure)");
    EXPECT_EQ(rig.view.page, vl::ui::page_pattern);
    EXPECT_EQ(rig.editor.get(266, 16), 2u);
}

// The host decides whether the order is queued. A refusal leaves the status empty, and the message
// appears only once it accepts. Ctrl+F7 takes the same path as Space.
TEST(OrdersPage, SpaceOnTheOrderColumnQueuesTheNextOrder) {
    Rig rig;
    rig.view.page = vl::ui::page_orders;
    rig.editor.set(262, 7, 16);
    bool accepted = false;
    unsigned asked = 0;
    rig.host.set_next_order = [&](unsigned order) {
        asked = order;
        return accepted;
    };
    key(rig, pg::key_space, ' ');
    EXPECT_EQ(asked, 7u);
    EXPECT_EQ(rig.status, "");
    accepted = true;
    key(rig, pg::key_f7, 0, true);
    EXPECT_EQ(rig.status, "Playing order 007 next");
    EXPECT_EQ(rig.view.order_cursor, 7u);
    EXPECT_EQ(rig.calls.back(), "preview");
}

TEST(OrdersPage, ChangesReachTheHeaderTheSegmentTheMarksAndThePlayingSong) {
    Panel rig;
    // The player gets its own copy of the song, so an edit can reach it only through the
    // channel_changed callback set below.
    auto playing = std::make_shared<vl::VlSong>(*rig.editor.song);
    if (playing->orders.empty()) playing->orders = {0};
    vl::SongPlayer player;
    player.start(playing, nullptr, vl::SongPlayer::Mode::song, vl::SongPosition{}, true);
    ASSERT_TRUE(player.engine);
    std::vector<std::tuple<unsigned, bool, unsigned>> forwarded;
    rig.editor.channel_changed = [&](unsigned channel, bool volume, unsigned value) {
        forwarded.emplace_back(channel, volume, value);
        player.set_initial_channel(channel, volume, value);
    };
    // put() writes the header and segment without going through the page, and the marks are then
    // cleared, so the marks checked below come from the key press alone.
    rig.put(64 + 4, 30);
    rig.clear_marks();
    key(rig, pg::key_right);
    EXPECT_EQ(rig.header(64 + 4), 31);
    EXPECT_EQ(rig.segment(64 + 4), 31u);
    EXPECT_TRUE(rig.editor.modified);
    EXPECT_EQ(rig.changed(), 1u);
    EXPECT_EQ(player.engine->core.read(8, 0x4000, 64 + 4), 31u);

    rig.view.order_list_variant = true;
    rig.put(128 + 4, 64);
    type(rig, "12");
    key(rig, pg::key_enter);
    EXPECT_EQ(rig.header(128 + 4), 12);
    EXPECT_EQ(rig.segment(128 + 4), 12u);
    EXPECT_EQ(player.engine->core.read(8, 0x4000, 128 + 4), 12u);

    // The same value again: nothing forwarded, no marks.
    rig.clear_marks();
    // Channel 64 is one past the last valid index, 63, and must be ignored. The count stays at 2:
    // one call for pan 31 and one for volume 12, with none for the single digits typed.
    vl::OrdersEditor::set(rig.editor, 4, true, 12);
    vl::OrdersEditor::set(rig.editor, 64, true, 5);
    EXPECT_FALSE(rig.editor.modified);
    EXPECT_EQ(forwarded.size(), 2u);
}

// The view's cursor starts at 0 and the editor's at 5, so they agree afterwards only if the copy
// is made. The comparison reads the editor again because Down may or may not have moved it before
// a failure.
TEST(OrdersPage, EveryKeyEndsWithTheCursorCopyAndAPreviewEvenWhenTheEditorFails) {
    Rig rig;
    rig.view.page = vl::ui::page_orders;
    rig.editor.set(262, 5, 16);
    rig.view.order_cursor = 0;
    // The order column hands Down to the editor's order routines, which may throw.
    const std::string failure = vl::test::failure_of([&] { key(rig, pg::key_down); });
    EXPECT_EQ(rig.view.order_cursor, rig.editor.get(262, 16)) << failure;
    EXPECT_EQ(rig.calls.back(), "preview");
    // Shift keeps everything but '+' and 'N' from the editor.
    rig.calls.clear();
    EXPECT_EQ(vl::test::failure_of([&] { key(rig, 49, 'n', false, false, true); }), "(no failure)");
    EXPECT_EQ(rig.calls, std::vector<std::string>{"preview"});
}

// With 32 orders shown, cursor 40 is brought in as the last line, so the top becomes 40 - 31 = 9.
TEST(OrdersPage, BeforePaintTheCursorIsCopiedAndShown) {
    Rig rig;
    rig.editor.set(262, 40, 16);
    rig.editor.set(264, 2, 16);
    vl::orders_before_paint(rig.editor, rig.view);
    EXPECT_EQ(rig.view.order_cursor, 40u);
    EXPECT_EQ(rig.view.orders.top, 9u);
    EXPECT_EQ(rig.view.order_digit, 2u);
}

// The list scrolls only as far as needed. Cursor 5 above top 10 becomes the new top; 36 is the
// last line shown from top 5 and moves nothing; 37 scrolls by one.
TEST(OrdersPage, RevealKeepsTheCursorAmongThe32Shown) {
    Rig rig;
    vl::OrdersState state;
    state.top = 10;
    rig.editor.set(262, 5, 16);
    vl::OrdersEditor::reveal(rig.editor, state);
    EXPECT_EQ(state.top, 5u);
    rig.editor.set(262, 36, 16);
    vl::OrdersEditor::reveal(rig.editor, state);
    EXPECT_EQ(state.top, 5u);
    rig.editor.set(262, 37, 16);
    vl::OrdersEditor::reveal(rig.editor, state);
    EXPECT_EQ(state.top, 6u);
}

}  // namespace
