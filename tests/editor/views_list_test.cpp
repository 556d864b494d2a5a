// The track view list edited by its routines: key sequences (cursor channel,
// routine) and the list, the view list width and the grid channel count after
// them, as the width rule gives them: the views' widths 13, 10, 7, 3, 2, plus 2
// for a non-empty list, plus one column between views with the division on;
// 76 or more does not fit; the grid gets (74 - width) / 14 channels.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;

// "channel:view" for each entry up to the end word.
std::string list_of(const PatternEditor& e) {
    std::string s;
    // The list is 100 words, 1793 to 1992, with the tracking byte right behind it, so the loop has
    // to stop here even without an end word.
    for (uint32_t i = 0; i < 100; ++i) {
        const uint32_t w = e.get(1793 + 2 * i, 16);
        if ((w & 0xFF) == 0xFF) break;
        if (!s.empty()) s += ' ';
        s += std::to_string(w & 0xFF);
        s += ':';
        s += std::to_string(w >> 8);
    }
    return s;
}

// The expected text for channels 0 to n - 1, all with the same view: repeat(3, 1) is "0:1 1:1
// 2:1".
std::string repeat(unsigned n, unsigned view) {
    std::string s;
    for (unsigned c = 0; c < n; ++c) {
        if (c) s += ' ';
        s += std::to_string(c);
        s += ':';
        s += std::to_string(view);
    }
    return s;
}

using Keys = std::vector<std::pair<int, const char*>>;

void press(PatternEditor& e, const Keys& keys) {
    for (const auto& [channel, routine] : keys) {
        // The view routines work on the cursor's channel, so it is set anew before each command.
        e.channel = channel;
        e.command(routine);
    }
}

// Five views of 13 columns on channels 0 to 4: 67 wide without the division, 71 with it. The cases
// near the width limit build on this.
Keys five_full() {
    Keys k;
    for (int c = 0; c < 5; ++c) k.push_back({c, "PEFunction_Ctrl1"});
    return k;
}

Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ViewList, KeySequences) {
    struct Case {
        const char* what;
        bool division;
        Keys keys;
        std::string list;
        uint32_t width, grid;
    };
    // The round brackets choose the vector's count constructor: six copies of one key press.
    const Keys track6(6, {0, "PEFunction_ViewTrack"});
    // A quick set-up takes as many views as fit: 36 of 2 columns make 74, but with the division 24
    // make 48 + 23 + 2 = 73 and a 25th would make 76. Alt-T steps a channel from view 0 to view 4
    // and then removes it. On a sixth channel beside 71 columns, view 0 would need 14 more, while
    // view 3 needs 4 and ends at 75.
    const Case cases[] = {
        {"five ViewFull", false, five_full(), repeat(5, 0), 67, 0},
        {"five ViewFull with the division", true, five_full(), repeat(5, 0), 71, 0},
        {"a sixth ViewFull is refused", true, five_full() + Keys{{5, "PEFunction_Ctrl1"}}, repeat(5, 0), 71, 0},
        {"one ViewFull", true, {{7, "PEFunction_Ctrl1"}}, "7:0", 15, 4},
        {"Ctrl-5 replaces the view of a listed channel", true,
         {{7, "PEFunction_Ctrl1"}, {3, "PEFunction_Ctrl2"}, {7, "PEFunction_Ctrl5"}}, "7:4 3:1", 15, 4},
        {"Ctrl-0 removes the cursor channel's view", true,
         {{7, "PEFunction_Ctrl1"}, {3, "PEFunction_Ctrl2"}, {9, "PEFunction_Ctrl3"}, {3, "PEFunction_Ctrl0"}},
         "7:0 9:2", 23, 3},
        {"Ctrl-0 without a view changes nothing", true, {{7, "PEFunction_Ctrl4"}, {3, "PEFunction_Ctrl0"}}, "7:3", 5,
         4},
        {"Alt-T once", true, {{0, "PEFunction_ViewTrack"}}, "0:0", 15, 4},
        {"Alt-T five times", true, Keys(5, {0, "PEFunction_ViewTrack"}), "0:4", 4, 5},
        {"Alt-T six times: no view again", true, track6, "", 0, 5},
        {"Alt-T falls back to ViewNote", true, five_full() + Keys{{5, "PEFunction_ViewTrack"}},
         repeat(5, 0) + " 5:3", 75, 0},
        {"Alt-T adds nothing when even ViewNote does not fit", true,
         five_full() + Keys{{5, "PEFunction_ViewTrack"}, {6, "PEFunction_ViewTrack"}}, repeat(5, 0) + " 5:3", 75, 0},
        {"quick set-up 1", false, {{0, "PEFunction_Ctrl_Shift1"}}, repeat(7, 1), 72, 0},
        {"quick set-up 2 with the division", true, {{0, "PEFunction_Ctrl_Shift2"}}, repeat(9, 2), 73, 0},
        {"quick set-up 3", false, {{0, "PEFunction_Ctrl_Shift3"}}, repeat(24, 3), 74, 0},
        {"quick set-up 4", false, {{0, "PEFunction_Ctrl_Shift4"}}, repeat(36, 4), 74, 0},
        {"quick set-up 4 with the division", true, {{0, "PEFunction_Ctrl_Shift4"}}, repeat(24, 4), 73, 0},
        {"the division on for five ViewFull", false, five_full() + Keys{{0, "PEFunction_ToggleDivision"}},
         repeat(5, 0), 71, 0},
        {"the division refused for 36 ViewTiny", false,
         {{0, "PEFunction_Ctrl_Shift4"}, {0, "PEFunction_ToggleDivision"}}, repeat(36, 4), 74, 0},
        {"clear views", true, five_full() + Keys{{0, "PEFunction_ClearViews"}}, "", 0, 5},
        {"a view making the list 76 wide is refused", false,
         {{0, "PEFunction_Ctrl1"}, {1, "PEFunction_Ctrl1"}, {2, "PEFunction_Ctrl1"}, {3, "PEFunction_Ctrl1"},
          {4, "PEFunction_Ctrl2"}, {5, "PEFunction_Ctrl2"}, {6, "PEFunction_Ctrl5"}},
         repeat(4, 0) + " 4:1 5:1", 74, 0},
        {"the division refused when it makes the list 76 wide", false,
         {{0, "PEFunction_Ctrl1"}, {1, "PEFunction_Ctrl1"}, {2, "PEFunction_Ctrl1"}, {3, "PEFunction_Ctrl1"},
          {4, "PEFunction_Ctrl2"}, {5, "PEFunction_Ctrl3"}, {0, "PEFunction_ToggleDivision"}},
         repeat(4, 0) + " 4:1 5:2", 71, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternEditor e;
        // Set before the keys, because the width that decides whether a view is accepted counts
        // the division columns.
        e.set(1790, c.division ? 1 : 0, 8);
        press(e, c.keys);
        EXPECT_EQ(list_of(e), c.list);
        EXPECT_EQ(e.get(1791, 16), c.width);
        EXPECT_EQ(e.get(1785, 16), c.grid);
        // AX is 1 at the end even where the last key was refused.
        EXPECT_EQ(e.core.ax, 1u);
    }
}

TEST(ViewList, DivisionRefusedKeepsItsByte) {
    PatternEditor e;
    e.set(1790, 0, 8);
    // The 36 views are 74 wide already, and the division would add 35 columns.
    press(e, {{0, "PEFunction_Ctrl_Shift4"}, {0, "PEFunction_ToggleDivision"}});
    EXPECT_EQ(e.get(1790, 8), 0u);
    // With the list empty there is nothing to separate, so the same key now succeeds. The width
    // stays 0, without the 2 that a non-empty list adds.
    press(e, {{0, "PEFunction_ClearViews"}, {0, "PEFunction_ToggleDivision"}});
    EXPECT_EQ(e.get(1790, 8), 1u);
    EXPECT_EQ(e.get(1791, 16), 0u);
}

TEST(ViewList, QuickSetUpSwitchesTrackingOnOnce) {
    PatternEditor e;
    e.set(1790, 0, 8);
    press(e, {{0, "PEFunction_Ctrl_Shift4"}});
    EXPECT_EQ(e.get(1993, 8), 1u);
    EXPECT_EQ(e.info_line, "View-Channel cursor tracking enabled");
    // Emptied so that a second message would show; tracking is on by now, and the next set-up
    // leaves the line alone.
    e.info_line.clear();
    // 24 entries replace 36, so words 24 to 35 would still hold old views if the routine did not
    // end them.
    press(e, {{0, "PEFunction_Ctrl_Shift3"}});
    EXPECT_EQ(e.get(1993, 8), 1u);
    EXPECT_EQ(e.info_line, "");
    // The 24 ViewNote entries end the list; the rest of the words are ends too.
    for (uint32_t i = 24; i < 100; ++i) EXPECT_EQ(e.get(1793 + 2 * i, 16), 0xFFFFu) << i;
    // Clearing the views switches tracking off without a message.
    press(e, {{0, "PEFunction_ClearViews"}});
    EXPECT_EQ(e.get(1993, 8), 0u);
    // With no views left the grid has the channel count of word 1783 again.
    EXPECT_EQ(e.get(1785, 16), e.get(1783, 16));
    EXPECT_EQ(e.info_line, "");
}

// Alt-R's routine writes the end word into all 100 words of the list and
// nothing past them; the key's routine keeps the registers the router reads.
TEST(ViewList, ClearViewsEndsEveryWordAndNoMore) {
    PatternEditor e;
    // 0x0101 is an ordinary entry, channel 1 with view 1, so a word that the routine misses shows
    // up below.
    for (uint32_t i = 0; i < 100; ++i) e.set(1793 + 2 * i, 0x0101, 16);
    // A marker behind the tracking byte at 1993: an end word written one place too far would cover
    // both bytes.
    e.set(1994, 0x5A, 8);
    press(e, {{0, "PEFunction_ClearViews"}});
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(e.get(1793 + 2 * i, 16), 0xFFFFu) << i;
    EXPECT_EQ(e.get(1993, 8), 0u);
    EXPECT_EQ(e.get(1994, 8), 0x5Au);
    EXPECT_EQ(e.core.ax, 1u);
}

TEST(ViewList, QuickSetUpWithTheDivisionClearsOnlyTheNextWords) {
    PatternEditor e;
    for (uint32_t i = 0; i < 100; ++i) e.set(1793 + 2 * i, 0x0101, 16);
    press(e, {{0, "PEFunction_Ctrl_Shift2"}});  // division on: 9 views, then 10 end words
    EXPECT_EQ(list_of(e), repeat(9, 2));
    for (uint32_t i = 9; i < 19; ++i) EXPECT_EQ(e.get(1793 + 2 * i, 16), 0xFFFFu) << i;
    // Word 19 still holds the filler. list_of stops at word 9 and so never gets to it.
    EXPECT_EQ(e.get(1793 + 2 * 19, 16), 0x0101u);
}

TEST(ViewList, ToggleTrackingMessages) {
    PatternEditor e;
    // The routine works with no views listed, and the second call undoes the first.
    e.command("PEFunction_ToggleTracking");
    EXPECT_EQ(e.get(1993, 8), 1u);
    EXPECT_EQ(e.info_line, "View-Channel cursor tracking enabled");
    e.command("PEFunction_ToggleTracking");
    EXPECT_EQ(e.get(1993, 8), 0u);
    EXPECT_EQ(e.info_line, "View-Channel cursor tracking disabled");
}

TEST(ViewList, CursorMovesBetweenViewColumns) {
    struct Case {
        int from;
        const char* routine;
        int to;
    };
    // Left and right follow the order of the list, here 7, 3, 12, and not the channel numbers.
    // Moves do not wrap at either end, and channel 20, which has no view, stays put.
    const Case cases[] = {
        {7, "PEFunction_ViewLeft", 7},   // the first column
        {7, "PEFunction_ViewRight", 3},  {3, "PEFunction_ViewRight", 12}, {12, "PEFunction_ViewRight", 12},
        {12, "PEFunction_ViewLeft", 3},  {3, "PEFunction_ViewLeft", 7},   {20, "PEFunction_ViewLeft", 20},
        {20, "PEFunction_ViewRight", 20},
    };
    for (const Case& c : cases) {
        PatternEditor e;
        press(e, {{7, "PEFunction_Ctrl2"}, {3, "PEFunction_Ctrl4"}, {12, "PEFunction_Ctrl5"}});
        // A field other than 0, so that a move which reset the column would be noticed.
        e.column = 5;
        press(e, {{c.from, c.routine}});
        EXPECT_EQ(e.channel, c.to) << c.from << ' ' << c.routine;
        EXPECT_EQ(e.column, 5) << c.from << ' ' << c.routine;
    }
}

// The width rule on its own, with the carry flag as the answer.
TEST(ViewList, CheckWidth) {
    struct Case {
        std::vector<uint32_t> words;
        bool division;
        bool fits;
        uint32_t width, grid;
    };
    // The high byte is the view, the low byte the channel. Beside 71 columns, 0x205 adds 7 and a
    // division for 79 and is refused, while 0x305 adds 3 and a division for 75, the widest list
    // that fits. In the last case 10 + 7 + 3 + 2 = 22 leaves (74 - 22) / 14 = 3 grid channels.
    const Case cases[] = {
        {{}, true, true, 0, 5},
        {{0x000, 0x001, 0x002, 0x003, 0x004}, true, true, 71, 0},
        {{0x000, 0x001, 0x002, 0x003, 0x004, 0x205}, true, false, 0, 0},
        {{0x000, 0x001, 0x002, 0x003, 0x004, 0x305}, true, true, 75, 0},
        {{0x000, 0x001, 0x002, 0x003, 0x004}, false, true, 67, 0},
        {{0x100, 0x201, 0x302}, false, true, 22, 3},
    };
    for (const Case& c : cases) {
        PatternEditor e;
        // Ends the whole list first, so that it stops right after the words of the case.
        for (uint32_t i = 0; i < 100; ++i) e.set(1793 + 2 * i, 0xFFFF, 16);
        for (uint32_t i = 0; i < c.words.size(); ++i) e.set(1793 + 2 * i, c.words[i], 16);
        e.set(1790, c.division, 8);
        // Neither 1234 nor the 99 below is a result of any case. Finding them afterwards shows
        // that a refusal leaves the width and the grid count untouched.
        e.set(1791, 1234, 16);
        e.set(1785, 99, 16);
        e.call("pe_checkwidth");
        // Carry set means that the list does not fit.
        EXPECT_EQ(!e.core.is_set(vl::Cpu::CF), c.fits) << c.words.size();
        EXPECT_EQ(e.get(1791, 16), c.fits ? c.width : 1234u) << c.words.size();
        EXPECT_EQ(e.get(1785, 16), c.fits ? c.grid : 99u) << c.words.size();
    }
}

}  // namespace
