// The catalog page's geometry, list cursor and small texts.
#include <gtest/gtest.h>

#include "online/online_catalog_view.hpp"

namespace {

namespace oc = vl::online_catalog;
using oc::Control;

// Builds a state whose folders share the name "dir" and whose entries have their own index as id,
// so a test can work out which id belongs under a given row.
oc::ViewState listing(std::size_t folders, std::size_t entries) {
    oc::ViewState v;
    std::vector<oc::Entry> e(entries);
    for (std::size_t i = 0; i < entries; ++i) e[i].id = std::to_string(i);
    v.set_listing(std::vector<std::string>(folders, "dir"), std::move(e));
    return v;
}

TEST(CatalogGeometry, FitForCanvasSizes) {
    struct Case {
        int columns, rows, left, right, top, bottom;
    };
    // The expected numbers fit right = columns - 3 held within 22..77, and bottom = rows - 10 held
    // within 16..39. So 40x30 gives 37 and 20, 20x20 stops at the lower limits 22 and 16, and
    // 200x120 at the upper ones. The list starts at row 13 from 47 rows on and at row 12 below
    // that.
    for (const Case& c : {Case{80, 50, 2, 77, 13, 39}, Case{40, 30, 2, 37, 12, 20}, Case{20, 20, 2, 22, 12, 16},
                          Case{200, 120, 2, 77, 13, 39}, Case{80, 46, 2, 77, 12, 36}, Case{80, 47, 2, 77, 13, 37}}) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        oc::ViewGeometry g;
        // fit() changes the object and returns that same object, so a caller can chain on it; the
        // address comparison would catch a returned copy.
        const oc::ViewGeometry& same = g.fit(c.columns, c.rows);
        EXPECT_EQ(&same, &g);
        EXPECT_EQ(g.left, c.left);
        EXPECT_EQ(g.right, c.right);
        EXPECT_EQ(g.top, c.top);
        EXPECT_EQ(g.bottom, c.bottom);
    }
}

TEST(CatalogGeometry, HitTable) {
    struct Case {
        int x, y;
        Control control;
    };
    oc::ViewGeometry standard;
    standard.fit(80, 50);
    // A click acts on the inside of a control's frame: Local files 60..72 and
    // Src 73..77 on rows 1..3, Refresh 62..77 on rows 3..5, Back 3..8 and Up
    // 23..31 on rows 5..7, the search row's frames on rows 7..9.
    for (const Case& c : {
             // Most controls are probed on the first and last column that reacts and on the frame
             // column beside each. Local files, for example, reacts at 61 and 71 but not at 60 and
             // 72.
             Case{60, 2, Control::none}, Case{61, 2, Control::local_files}, Case{71, 2, Control::local_files},
             Case{72, 2, Control::none}, Case{73, 2, Control::none}, Case{74, 2, Control::sources},
             Case{76, 2, Control::sources}, Case{77, 2, Control::none}, Case{79, 2, Control::none},
             Case{66, 1, Control::none}, Case{66, 3, Control::none}, Case{75, 3, Control::none},
             Case{9, 4, Control::none}, Case{10, 4, Control::next_source}, Case{29, 4, Control::next_source},
             Case{62, 4, Control::none}, Case{63, 4, Control::refresh}, Case{76, 4, Control::refresh},
             Case{77, 4, Control::none}, Case{3, 6, Control::none}, Case{4, 6, Control::back},
             Case{7, 6, Control::back}, Case{8, 6, Control::none}, Case{23, 6, Control::none},
             Case{24, 6, Control::parent}, Case{30, 6, Control::parent}, Case{31, 6, Control::none},
             Case{9, 8, Control::query}, Case{39, 8, Control::query}, Case{42, 8, Control::field},
             Case{53, 8, Control::field}, Case{57, 8, Control::find}, Case{62, 8, Control::find},
             Case{63, 8, Control::none}, Case{64, 8, Control::none}, Case{65, 8, Control::filters},
             Case{76, 8, Control::filters}, Case{77, 8, Control::none},
             // the list rectangle, its corners and just outside them
             Case{2, 13, Control::list}, Case{77, 13, Control::list}, Case{2, 39, Control::list},
             Case{77, 39, Control::list}, Case{1, 20, Control::none}, Case{78, 20, Control::none},
             Case{40, 12, Control::none}, Case{40, 40, Control::none},
             // buttons under the list, and Cancel whether or not it is drawn
             Case{4, 42, Control::open}, Case{10, 42, Control::open}, Case{11, 42, Control::none},
             Case{13, 42, Control::download}, Case{23, 42, Control::download}, Case{26, 42, Control::details},
             Case{35, 42, Control::details}, Case{38, 42, Control::website}, Case{46, 42, Control::website},
             Case{47, 42, Control::none}, Case{62, 44, Control::cancel}, Case{69, 44, Control::cancel},
             Case{70, 44, Control::none}, Case{62, 43, Control::none}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(standard.hit(c.x, c.y), c.control);
    }
    // On 80x46 everything under the list moves up by three rows.
    oc::ViewGeometry small;
    small.fit(80, 46);
    EXPECT_EQ(small.hit(4, 39), Control::open);
    EXPECT_EQ(small.hit(62, 41), Control::cancel);
    EXPECT_EQ(small.hit(2, 36), Control::list);
    // The list also begins one row higher here: row 12 belongs to it at 46 rows, while on the
    // 50-row canvas above the same row hits nothing.
    EXPECT_EQ(small.hit(2, 12), Control::list);
}

TEST(CatalogCursor, MovesClampAndScroll) {
    // A state without a listing still has row 0, so both directions must end there. The cursor is
    // unsigned, and a step of -3 must not wrap to a huge row.
    oc::ViewState empty;
    oc::move_cursor(empty, 1);
    EXPECT_EQ(empty.cursor, 0u);
    oc::move_cursor(empty, -3);
    EXPECT_EQ(empty.cursor, 0u);

    oc::ViewState v = listing(10, 90);  // rows 0..100
    v.cursor = 2;
    oc::move_cursor(v, -5);
    EXPECT_EQ(v.cursor, 0u);
    // A step far past the end stops at the last row, 100. The window shows 27 rows, so top becomes
    // 100 - 26 = 74.
    oc::move_cursor(v, 1000);
    EXPECT_EQ(v.cursor, 100u);
    EXPECT_EQ(v.top, 74u);

    struct Step {
        std::uint32_t to, top;
    };
    oc::ViewState w = listing(0, 60);
    // The steps build on each other, because top stays where the previous move left it. Rows 0..26
    // fit at first, so 27 scrolls by one; going up to 5 puts the cursor on the top line; 31 is
    // then the last row of 5..31, and 32 scrolls again.
    for (const Step& s : {Step{26, 0}, Step{27, 1}, Step{40, 14}, Step{5, 5}, Step{31, 5}, Step{32, 6}}) {
        SCOPED_TRACE(s.to);
        // move_cursor takes a signed distance, not a target row. From 40 to 5 this passes -35.
        oc::move_cursor(w, std::int32_t(s.to) - std::int32_t(w.cursor));
        EXPECT_EQ(w.cursor, s.to);
        EXPECT_EQ(w.top, s.top);
    }

    oc::ViewState p = listing(0, 60);
    // The second argument is the page length in rows and the third the direction. A length of 0
    // still moves one row, so paging cannot get stuck in a tiny window.
    oc::page_cursor(p, 0, 1);
    EXPECT_EQ(p.cursor, 1u);
    oc::page_cursor(p, 25, 1);
    EXPECT_EQ(p.cursor, 26u);
    oc::page_cursor(p, 25, -1);
    EXPECT_EQ(p.cursor, 1u);
}

TEST(CatalogCursor, EnsureVisibleAndTheEntryUnderTheCursor) {
    oc::ViewState v = listing(2, 50);
    // The cursor is set directly here, so only ensure_visible can move the window. Row 40 needs
    // top 40 - 26 = 14, row 20 already lies within 14..40 and changes nothing, and row 3 lies
    // above it and becomes the new top.
    v.cursor = 40;
    oc::ensure_visible(v);
    EXPECT_EQ(v.top, 14u);
    v.cursor = 20;
    oc::ensure_visible(v);
    EXPECT_EQ(v.top, 14u);
    v.cursor = 3;
    oc::ensure_visible(v);
    EXPECT_EQ(v.top, 3u);

    struct Case {
        std::uint32_t cursor;
        const char* id;  // null: no entry there
    };
    // Row 0 comes before the folders, rows 1 and 2 are the folders, and entry i sits on row 3 + i.
    // Row 52 is therefore id "49", and row 53, past the end, must give null instead of reading
    // beyond the entries.
    for (const Case& c : {Case{0, nullptr}, Case{2, nullptr}, Case{3, "0"}, Case{52, "49"}, Case{53, nullptr}}) {
        v.cursor = c.cursor;
        const oc::Entry* e = v.entry_under_cursor();
        if (c.id == nullptr) {
            EXPECT_EQ(e, nullptr) << c.cursor;
        } else {
            // ASSERT leaves the test on a null pointer, before the next line would dereference it.
            ASSERT_NE(e, nullptr) << c.cursor;
            EXPECT_EQ(e->id, c.id);
        }
    }
}

TEST(CatalogCursor, CopiesShareTheListing) {
    oc::ViewState v = listing(3, 1000);
    const oc::ViewState copy = v;
    // Equal addresses show that copying a state does not copy its 1000 entries. Setting a new
    // listing on v must then give v another list and leave the shared one intact for the copy.
    EXPECT_EQ(&copy.entries(), &v.entries());
    v.set_listing({}, {});
    EXPECT_EQ(copy.entries().size(), 1000u);
    EXPECT_EQ(v.last_row(), 0u);
}

TEST(CatalogTexts, FieldNamesAndSizes) {
    const char* names[] = {"File name", "Title", "Author", "Group", "Instruments", "Message", "Description", "All text"};
    // The names are matched to the numeric values 0..7 of SearchField, so reordering the enum
    // breaks this table. The value 8, one past the last, must give an empty text.
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(oc::field_name(oc::SearchField(i)), names[i]);
    EXPECT_EQ(oc::field_name(oc::SearchField(8)), "");

    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // The unit is chosen before rounding, which is why 1048575 reads "1024 KB" and not "1 MB".
    // Exact halves round down: 1536 is 1.5 KB and gives 1, one byte more gives 2. The largest
    // value rounds up to 2^44 MB, which fails if the rounding adds to the byte count first and
    // overflows.
    for (const Case& c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1 KB"}, Case{1536, "1 KB"},
                          Case{1537, "2 KB"}, Case{1048575, "1024 KB"}, Case{1048576, "1 MB"},
                          Case{1048576 + 524288, "1 MB"}, Case{1048576 + 524289, "2 MB"},
                          Case{UINT64_MAX, "17592186044416 MB"}}) {
        EXPECT_EQ(oc::format_size(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
