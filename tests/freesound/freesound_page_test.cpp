// The Freesound page drawn from views, compared cell by cell (character and
// attribute) with the page's layout written out here as data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "freesound/freesound_page.hpp"
#include "ui/canvas/canvas.hpp"

namespace {

namespace fs = vl::freesound;

// Builds the expected page as a grid of cells and compares it with what draw leaves on the canvas.
// The grid is filled in layers, button faces first, then the texts common to all views, then those
// of the case, and a later layer overwrites an earlier one. Each case sets up a View through its
// function and lists only what that view adds. The second test works on pixels instead, since the
// edges of the buttons lie outside their character cells.
struct Put {
    int col, row;
    std::string text;
    unsigned attr;
};
struct Button {
    int col, row, width;
};

// Every button's place, in drawing order; their labels depend on the view.
const Button buttons[] = {{66, 4, 11},  {2, 7, 17},   {21, 7, 17},  {40, 7, 17},  {59, 7, 18},  {2, 35, 13},
                          {17, 35, 13}, {32, 35, 17}, {51, 35, 26}, {2, 43, 13},  {17, 43, 10}, {29, 43, 20},
                          {51, 43, 13}, {66, 43, 11}};

// What every view shows, after the plain background and the button faces.
const std::vector<Put> fixed = {
    {2, 1, "Freesound / Samples", 0x23},
    {68, 1, "[Close]", 0x23},
    {9, 4, std::string(55, ' '), 0x02},
    {2, 10, "NAME                                      TYPE     AUTHOR", 0x21},
    {3, 35, "< Previous", 0x03},
    {18, 35, "Next >", 0x03},
    {33, 35, "Browse pack", 0x03},
    {52, 35, "Download whole pack", 0x03},
    {2, 37, "Whole-pack ZIP includes all sounds, regardless of the search license filter.", 0x21},
    {3, 43, "Preview", 0x03},
    {18, 43, "Stop", 0x03},
    {30, 43, "Get original", 0x03},
    {52, 43, "Use file", 0x03},
    {67, 43, "Cancel", 0x03},
};

// Starts as a plain page, 80 columns by 50 rows of spaces in attribute 0x20. A cell that no layer
// touches must therefore come out blank on the canvas too.
struct Grid {
    std::vector<unsigned> ch = std::vector<unsigned>(80 * 50, ' ');
    std::vector<unsigned> attr = std::vector<unsigned>(80 * 50, 0x20);
    void put(const Put& p) {
        // Text that runs past column 79 is cut there, so it cannot spill into the next row.
        for (std::size_t i = 0; i < p.text.size() && p.col + int(i) < 80; ++i) {
            // Goes through unsigned char so that a byte above 127 would not become a huge value by
            // sign extension.
            ch[p.row * 80 + p.col + i] = static_cast<unsigned char>(p.text[i]);
            attr[p.row * 80 + p.col + i] = p.attr;
        }
    }
};

fs::Sound sound(uint32_t id, std::string name, std::string type, std::string user) {
    fs::Sound s;
    s.id = id;
    s.name = std::move(name);
    s.type = std::move(type);
    s.username = std::move(user);
    s.license = "http://creativecommons.org/publicdomain/zero/1.0/";
    s.url = "https://freesound.org/people/" + s.username + "/sounds/" + std::to_string(id) + "/";
    return s;
}

// 75 cells from column 2 reach column 76, the width of a list row and also the limit for the
// status, license and address lines.
std::string blank_row() { return std::string(75, ' '); }

struct Case {
    const char* name;
    std::function<void(fs::View&)> setup;
    std::vector<Put> shown;  // the view's own texts, over the fixed page
};

const std::string idle_hint = "Type to search; Enter searches. Arrow keys select a sound.";
const std::string first_status = "Search sounds or browse sample packs. CC0 filter is enabled.";
// Longer than the 75 cells of the status line: 70 times s and ABCDE are shown, and FGHIJ is cut
// off.
const std::string long_status = std::string(70, 's') + "ABCDEFGHIJ";  // 80 bytes
// The name column shows 41 of these 50 bytes, up to the letter U, which leaves a gap before the
// type at column 46.
const std::string name50 = "Name_of_fifty_bytes_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
// With the prefix "License: " of 9 bytes the line would be 89 long, so only the first 66 bytes of
// this address fit.
const std::string license80 = "https://licenses.example/" + std::string(55, 'L');
const std::string url80 = "https://freesound.org/people/someone/sounds/7/" + std::string(34, 'u');

std::vector<Case> cases() {
    std::vector<Put> rows;
    // The list has 21 rows, from 12 to 32, and their background is painted even where there is no
    // sound to show.
    for (int r = 12; r <= 32; ++r) rows.push_back({2, r, blank_row(), 0x02});
    // Appends b after a, and the order counts: texts in b are put later and so land on top of the
    // blank rows and labels in a.
    const auto with = [](std::vector<Put> a, const std::vector<Put>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Labels start one cell inside their button, for example column 67 in the button at 66. Cases
    // whose labels differ list their own set instead.
    const std::vector<Put> default_labels = {{67, 4, "Search", 0x03}, {3, 7, "License: CC0", 0x03},
                                             {22, 7, "View: Sounds", 0x03}, {41, 7, "Log in", 0x03},
                                             {60, 7, "All results", 0x03}, {2, 4, "Find:", 0x20}};
    return {
        {"first view", [](fs::View&) {},
         with(with(rows, default_labels),
              {{9, 4, "kick", 0x05}, {2, 46, first_status, 0x21}, {2, 48, idle_hint, 0x21}})},
        {"query of 60 bytes shows its end",
         [](fs::View& v) { v.query = "012345678901234567890123456789012345678901234567890123456789"; },
         with(with(rows, default_labels),
              {{9, 4, "678901234567890123456789012345678901234567890123456789", 0x05},
               {2, 46, first_status, 0x21},
               {2, 48, idle_hint, 0x21}})},
        {"query of 54 bytes shows whole",
         [](fs::View& v) { v.query = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01"; },
         with(with(rows, default_labels),
              {{9, 4, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01", 0x05},
               {2, 46, first_status, 0x21},
               {2, 48, idle_hint, 0x21}})},
        {"code entry, all licences, packs view",
         [](fs::View& v) {
             // Code entry turns the same field over to the code: the caption becomes "Code:", the
             // button "Connect", and the query is not shown.
             v.code_entry = true;
             v.code = "pasted code";
             v.cc0_only = false;
             v.packs = true;
             // An access token without a refresh token leaves the button at Log in; the next case
             // has it the other way round and reads Reconnect.
             v.tokens.access = "a";
         },
         with(rows, {{2, 4, "Code:", 0x20},
                     {9, 4, "pasted code", 0x05},
                     {67, 4, "Connect", 0x03},
                     {3, 7, "License: All", 0x03},
                     {22, 7, "View: Packs", 0x03},
                     {41, 7, "Log in", 0x03},
                     {60, 7, "All results", 0x03},
                     {2, 46, first_status, 0x21},
                     {2, 48, idle_hint, 0x21}})},
        {"pack browsed, refresh token without access, busy, long status",
         [](fs::View& v) {
             // Inside a pack the license button reads "Pack: all", although cc0_only keeps its
             // default here.
             v.pack = 12;
             v.tokens.refresh = "r";
             // Busy swaps only the hint at the bottom; the status line still shows its own text.
             v.busy = true;
             v.status = long_status;
         },
         with(rows, {{2, 4, "Find:", 0x20},
                     {9, 4, "kick", 0x05},
                     {67, 4, "Search", 0x03},
                     {3, 7, "Pack: all", 0x03},
                     {22, 7, "View: Sounds", 0x03},
                     {41, 7, "Reconnect", 0x03},
                     {60, 7, "All results", 0x03},
                     {2, 46, std::string(70, 's') + "ABCDE", 0x21},
                     {2, 48, "Download/search running. Cancel stops the request.", 0x21}})},
        {"scrolled list with the selection on its third row",
         [](fs::View& v) {
             for (uint32_t i = 0; i < 10; ++i)
                 v.results.sounds.push_back(sound(i + 1, "sound" + std::to_string(i), "wav", "user"));
             // Every column of this row is too long: the type is cut to 7 bytes, "aiff-lo", and
             // the author to 21.
             v.results.sounds[7] = sound(8, name50, "aiff-long", "author_with_25_bytes_xyz");
             v.results.sounds[7].license = license80;
             v.results.sounds[7].url = url80;
             v.results.sounds[6].type = "flac";
             // List row 12 shows sound 5, so the selected sound 7 lands on row 12 + 7 - 5 = 14.
             // The five sounds from 5 to 9 fill rows 12 to 16.
             v.top = 5;
             v.selected = 7;
         },
         with(with(rows, default_labels),
              {{9, 4, "kick", 0x05},
               {2, 12, blank_row(), 0x02}, {3, 12, "sound5", 0x02}, {46, 12, "wav", 0x02}, {55, 12, "user", 0x02},
               {3, 13, "sound6", 0x02}, {46, 13, "flac", 0x02}, {55, 13, "user", 0x02},
               {2, 14, blank_row(), 0x30}, {3, 14, "Name_of_fifty_bytes_ABCDEFGHIJKLMNOPQRSTU", 0x30},
               {46, 14, "aiff-lo", 0x30}, {55, 14, "author_with_25_bytes_", 0x30},
               {3, 15, "sound8", 0x02}, {46, 15, "wav", 0x02}, {55, 15, "user", 0x02},
               {3, 16, "sound9", 0x02}, {46, 16, "wav", 0x02}, {55, 16, "user", 0x02},
               {2, 38, ("License: https://licenses.example/" + std::string(55, 'L')).substr(0, 75), 0x20},
               {2, 40, url80.substr(0, 75), 0x21},
               {2, 46, first_status, 0x21},
               {2, 48, idle_hint, 0x21}})},
        {"selection outside the list shows no licence",
         [](fs::View& v) {
             v.results.sounds.push_back(sound(1, "only", "mp3", "me"));
             // One past the only sound, so no row is highlighted and the license and address lines
             // stay blank.
             v.selected = 1;
             // A negative top shifts the list down: row 12 stands for index -1 and stays empty,
             // and sound 0 appears on row 13.
             v.top = -1;
         },
         with(with(rows, default_labels),
              {{9, 4, "kick", 0x05},
               {3, 13, "only", 0x02}, {46, 13, "mp3", 0x02}, {55, 13, "me", 0x02},
               {2, 46, first_status, 0x21},
               {2, 48, idle_hint, 0x21}})},
    };
}

TEST(FreesoundPage, CellsOfEachView) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        fs::View view;
        k.setup(view);
        vl::ui::Canvas canvas;
        // The grid and the index arithmetic below assume this size, so the test stops here if the
        // canvas differs.
        ASSERT_EQ(canvas.columns(), 80);
        ASSERT_EQ(canvas.rows(), 50);
        // Leftovers of an earlier page must all be covered.
        for (int r = 0; r < 50; ++r) canvas.text(0, r, std::string(80, '#'), 0x4F);
        fs::draw(canvas, view);

        Grid want;
        // Each face is a run of spaces in attribute 0x02, laid down first so that the labels can
        // overwrite part of it.
        for (const Button& b : buttons) want.put({b.col, b.row, std::string(b.width, ' '), 0x02});
        for (const Put& p : fixed) want.put(p);
        for (const Put& p : k.shown) want.put(p);
        int wrong = 0;
        for (int r = 0; r < 50; ++r)
            for (int c = 0; c < 80; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * 80 + c);
                // Every mismatch raises the count, but only the first 12 are printed. A shifted
                // page could otherwise report thousands of cells.
                if ((canvas.characters[i] != want.ch[i] || canvas.attributes[i] != want.attr[i]) && ++wrong <= 12)
                    ADD_FAILURE() << "cell " << c << "," << r << ": '" << char(canvas.characters[i]) << "' 0x"
                                  << std::hex << canvas.attributes[i] << ", want '" << char(want.ch[i]) << "' 0x"
                                  << want.attr[i];
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(FreesoundPage, ButtonsAreLitAboveAndShadedBelow) {
    vl::ui::Canvas canvas;
    fs::draw(canvas, fs::View{});
    const uint32_t lit = canvas.color(3), shade = canvas.color(1), page = canvas.color(2);
    // If two of these colors were equal, the checks below could pass without any edge having been
    // drawn.
    ASSERT_NE(lit, page);
    ASSERT_NE(shade, page);
    ASSERT_NE(lit, shade);
    // The pixel buffer is 640 wide, 80 columns of 8 pixels, stored row by row.
    const auto px = [&](int x, int y) { return canvas.pixels[static_cast<std::size_t>(y * 640 + x)]; };
    for (const Button& b : buttons) {
        SCOPED_TRACE(std::to_string(b.col) + "," + std::to_string(b.row));
        // The button at column 2, row 7, 17 wide, spans x from 16 to 151. Its lit line is at y =
        // 55, just above the cells of its row, and its shade line at y = 64, just below them.
        const int x0 = 8 * b.col, x1 = 8 * (b.col + b.width) - 1;
        for (int x = x0; x <= x1; ++x) {
            ASSERT_EQ(px(x, 8 * b.row - 1), lit) << x;
            ASSERT_EQ(px(x, 8 * b.row + 8), shade) << x;
        }
        // The lines end with the face: the page's plain background lies either side.
        EXPECT_EQ(px(x0 - 1, 8 * b.row - 1), page);
        // One pixel past the last column of the face. Neighboring buttons are two columns apart,
        // so this pixel belongs to the page and not to the next button.
        EXPECT_EQ(px(x1 + 1, 8 * b.row - 1), page);
        EXPECT_EQ(px(x0 - 1, 8 * b.row + 8), page);
        EXPECT_EQ(px(x1 + 1, 8 * b.row + 8), page);
    }
}

}  // namespace
