// The catalog page drawn into a text canvas: texts and attributes at the
// page's fixed coordinates, per mode.
#include <gtest/gtest.h>

#include <memory>

#include "canvas_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace {

using vl::ui::Canvas;
using vl::ui::State;
namespace oc = vl::online_catalog;

// Text expected from a starting column on one row, with a single attribute for its whole length.
// Trailing blanks count, so "XM    " also checks the padding of the column.
struct Cell {
    int col, row;
    std::string text;
    unsigned attr;
};

// The attribute is compared cell by cell, so a highlight that stops short fails and names the
// offset where it does.
void expect_cells(const Canvas& c, const std::vector<Cell>& cells) {
    for (const Cell& k : cells) {
        SCOPED_TRACE(k.text + " at " + std::to_string(k.col) + "," + std::to_string(k.row));
        EXPECT_EQ(vl::test::screen_text(c, k.col, k.row, int(k.text.size())), k.text);
        for (int i = 0; i < int(k.text.size()); ++i) EXPECT_EQ(vl::test::attr_at(c, k.col + i, k.row), k.attr) << i;
    }
}

// The name serves as id and file name alike. Title, authors, dates and links stay at their
// defaults, which the tests of the details lines rely on.
oc::Entry entry(const std::string& name, const std::string& format, std::uint64_t size) {
    oc::Entry e;
    e.id = name;
    e.file_name = name;
    e.format = format;
    e.size = size;
    return e;
}

// Only the listing is filled in; cursor, source kind, status and mode flags keep the defaults of
// State, and each test sets the ones it needs.
std::unique_ptr<State> state_with(std::vector<std::string> folders, std::vector<oc::Entry> entries) {
    auto s = std::make_unique<State>();
    s->catalog.set_listing(std::move(folders), std::move(entries));
    return s;
}

// A text row is 8 pixels high, so 50 rows make 400 pixels. Setting the height directly allows
// canvases shorter than 50 rows.
Canvas draw(const State& s, int rows = 50) {
    Canvas c;
    c.height = rows * 8;  // size() keeps at least 80x50; the drawer reads only width and height
    c.online_catalog(s);
    return c;
}

// With no folders or entries the cursor is at 0, on the "..", which therefore has the highlight
// attribute 48. The URL is cut to the 25 characters that fit between its column and the Refresh
// button.
TEST(CatalogPage, EmptyListingShowsTheParentRowAlone) {
    auto s = state_with({}, {});
    s->catalog.source_kind = 2;
    s->catalog.source_url = "https://one.invalid/catalog.json";
    const Canvas c = draw(*s);
    // Local files and Src a row above the Refresh frame keep their labels.
    expect_cells(c, {{2, 2, "Online catalog", 35},
                     {61, 2, "Local files", 32},
                     {74, 2, "Src", 32},
                     {2, 4, "Source", 33},
                     {10, 4, "Custom catalog      ", 32},
                     {32, 4, "URL", 33},
                     {36, 4, "https://one.invalid/catal", 2},
                     {64, 4, "Refresh", 32},
                     {4, 6, "Back", 32},
                     {24, 6, "Up", 32},
                     {33, 6, "<root>", 2},
                     {2, 8, "Search", 33},
                     {9, 8, " ", 2},
                     {42, 8, "File name", 32},
                     {58, 8, "Find", 32},
                     {65, 8, "Filters", 32},
                     {2, 12, "Name", 32},
                     {59, 12, "Format", 32},
                     {69, 12, "Size", 32},
                     {2, 13, "..  ", 48},
                     {69, 13, "        ", 48},
                     {5, 42, "Open", 32},
                     {13, 42, "Download", 32},
                     {27, 42, "Details", 32},
                     {38, 42, "Website", 32},
                     {49, 42, "Ready", 2}});
    // Nothing drawn in the format column of "..", nor on the rows below it, nor a Cancel button.
    const std::uint32_t interior = vl::test::char_at(c, 40, 30);
    // The cell at (40, 30) lies inside the empty list and serves as the sample of an undrawn cell,
    // so the test does not depend on which character fills the box.
    EXPECT_EQ(vl::test::char_at(c, 59, 13), interior);
    EXPECT_EQ(vl::test::char_at(c, 2, 14), interior);
    EXPECT_NE(vl::test::screen_text(c, 63, 44, 6), "Cancel");
}

TEST(CatalogPage, CursorRowAttributesAndFormats) {
    // Row 13 is "..", then come the folder and the files in the order given, so cursor value n
    // highlights row 13 + n. The highlight depends on the row: 50 for a folder, 48 for XM, and 49
    // for IT and for an empty format, which is shown as "?". The sizes cover three units: 1537
    // bytes appear as 2 KB, 1048576 as 1 MB and 5 as 5 B.
    auto s = state_with({"dir"}, {entry("a.xm", "XM", 1537), entry("b.it", "IT", 1048576), entry("c.bin", "", 5)});
    struct Case {
        std::uint32_t cursor;
        std::vector<Cell> cells;
    };
    for (const Case& k : std::vector<Case>{
             {1, {{2, 14, "dir/", 50}, {59, 14, "DIR", 50}, {2, 13, "..", 2}, {2, 15, "a.xm", 2}}},
             {2, {{2, 15, "a.xm", 48}, {59, 15, "XM    ", 48}, {69, 15, "2 KB    ", 48}, {2, 14, "dir/", 2}}},
             {3, {{2, 16, "b.it", 49}, {59, 16, "IT", 49}, {69, 16, "1 MB", 49}}},
             {4, {{2, 17, "c.bin", 49}, {59, 17, "?", 49}, {69, 17, "5 B", 49}, {59, 16, "IT", 2}}}}) {
        SCOPED_TRACE(k.cursor);
        // Only the cursor changes between the cases, so a neighbouring row falling back to
        // attribute 2 shows that the highlight moved and did not spread.
        s->catalog.cursor = k.cursor;
        expect_cells(draw(*s), k.cells);
    }
    // Rows start at `top`.
    s->catalog.top = 2;
    // The cursor counts from the start of the listing and not from the first visible row. With top
    // at 2, the ".." and the folder are scrolled off, and cursor 2 highlights row 13.
    s->catalog.cursor = 2;
    expect_cells(draw(*s), {{2, 13, "a.xm", 48}, {2, 14, "b.it", 2}});
}

TEST(CatalogPage, SourceListShowsTheFirst29) {
    auto s = std::make_unique<State>();
    // Thirty sources are one more than the list shows: they start on row 8, so number 28 lands on
    // row 36 and number 29 would need row 37. Selected source 3 is on row 8 + 3 = 11.
    for (int i = 0; i < 30; ++i) {
        s->catalog.source_names.push_back("Source " + std::to_string(i));
        s->catalog.source_urls.push_back("https://s" + std::to_string(i) + ".invalid/");
    }
    s->catalog.source_list = true;
    s->catalog.selected_source = 3;
    s->catalog.status = "Select a source";
    const Canvas c = draw(*s);
    expect_cells(c, {{2, 2, "Online catalog sources", 35},
                     {5, 6, "Name", 33},
                     {26, 6, "URL", 33},
                     {5, 8, "Source 0            ", 2},
                     {26, 8, "https://s0.invalid/", 2},
                     {5, 11, "Source 3", 48},
                     {26, 11, "https://s3.invalid/", 48},
                     {5, 36, "Source 28", 2},
                     {5, 41, "Add", 32},
                     {16, 41, "Edit", 32},
                     {28, 41, "Remove", 32},
                     {66, 41, "Close", 32},
                     {41, 41, "Select a source", 2},
                     {6, 46, "Demozoo key... (K)", 32}});
    EXPECT_NE(vl::test::screen_text(c, 5, 37, 9), "Source 29");
}

TEST(CatalogPage, EditorMarksOnlyTheActiveField) {
    auto s = std::make_unique<State>();
    // The form appears with the source list and editing flags both set; new_source picks the
    // caption, "Add a catalog URL" or "Edit the selected source".
    s->catalog.source_list = s->catalog.editing = s->catalog.new_source = true;
    s->catalog.edit_name = "Mine";
    s->catalog.edit_url = "https://x.invalid/catalog.json";
    // Field 1 is the URL. Its 30 characters start at column 12, which puts the underscore cursor
    // at column 42.
    s->catalog.edit_field = 1;
    s->catalog.status = "Enter the catalog name and URL";
    expect_cells(draw(*s), {{2, 2, "Online catalog sources", 35},
                            {5, 7, "Name", 33},
                            {12, 7, "Mine ", 2},
                            {5, 10, "URL", 33},
                            {12, 10, "https://x.invalid/catalog.json", 5},
                            {42, 10, "_", 5},
                            {6, 14, "Save", 32},
                            {18, 14, "Cancel", 32},
                            {31, 14, "Add a catalog URL", 2},
                            {4, 18, "Enter the catalog name and URL", 2}});
    // Moving to the name must also clean up the URL field: its underscore becomes a blank and its
    // attribute returns from 5 to 2.
    s->catalog.edit_field = 0;
    s->catalog.new_source = false;
    expect_cells(draw(*s), {{12, 7, "Mine_", 5}, {42, 10, " ", 2}, {31, 14, "Edit the selected source", 2}});
}

// While busy, the status has attribute 5, the search text ends in an underscore and Cancel
// appears. The detail lines wait until the work is done, although show_details stays set
// throughout.
TEST(CatalogPage, BusyHidesTheDetailsButKeepsTheirCaption) {
    oc::Entry e = entry("tune.xm", "XM", 10);
    e.title = "Tune";
    e.released = "1994";
    auto s = state_with({}, {e});
    s->catalog.cursor = 1;
    s->catalog.show_details = true;
    s->catalog.search_text = "abc";
    s->catalog.status = "Searching...";
    s->catalog.busy = true;
    // The canvas is a separate result, so the check for the missing title still looks at the busy
    // drawing.
    const Canvas busy = draw(*s);
    expect_cells(busy, {{9, 8, "abc_", 2}, {49, 42, "Searching...", 5}, {63, 44, "Cancel", 32}, {4, 40, "Details", 33}});
    EXPECT_NE(vl::test::screen_text(busy, 4, 44, 6), "Title:");
    s->catalog.busy = false;
    expect_cells(draw(*s), {{9, 8, "abc ", 2},
                            {49, 42, "Searching...", 2},
                            {4, 44, "Title: Tune", 2},
                            {4, 45, "Released: 1994    Source: Modland", 2}});
}

// Source kind 3 brings its own set of detail lines, with author, group, type and link count. Each
// empty field must read "Unknown", and an empty link list counts as 0.
TEST(CatalogPage, DemozooUnknownLines) {
    oc::Entry e = entry("release.zip", "", 0);
    auto s = state_with({}, {e});
    s->catalog.source_kind = 3;
    s->catalog.cursor = 1;
    s->catalog.show_details = true;
    expect_cells(draw(*s), {{10, 4, "Demozoo", 32},
                            {4, 44, "Title: Unknown", 2},
                            {4, 45, "Author: Unknown", 2},
                            {4, 46, "Group: Unknown", 2},
                            {4, 47, "Released: Unknown  Type: Unknown", 2},
                            {4, 48, "Download links: 0 (Open / Download to choose)", 2}});
    // The fuller copy replaces the listing while the cursor and show_details are not set again, so
    // the details must follow the new entry. Two authors are joined with a comma, and the fields
    // still empty stay "Unknown".
    oc::Entry full = e;
    full.authors = {"A", "B"};
    full.types = {"Music"};
    full.links = {{"x", "https://x.invalid/a"}};
    s->catalog.set_listing({}, {full});
    expect_cells(draw(*s), {{4, 45, "Author: A, B", 2}, {4, 47, "Released: Unknown  Type: Music", 2},
                            {4, 48, "Download links: 1 (Open", 2}});
}

// Four rows fewer do not move everything equally: the list heading goes from row 12 to 11, while
// the buttons go from 42 to 39 and Cancel from 44 to 41, so the list itself loses height.
TEST(CatalogPage, ShorterCanvasMovesTheLowerPartUp) {
    auto s = state_with({}, {entry("a.xm", "XM", 1)});
    s->catalog.busy = true;
    const Canvas c = draw(*s, 46);
    expect_cells(c, {{2, 11, "Name", 32}, {2, 12, "..", 48}, {2, 13, "a.xm", 2}, {5, 39, "Open", 32},
                     {49, 39, "Ready", 5}, {63, 41, "Cancel", 32}});
}

}  // namespace
