// The Demozoo key dialog's screen: the key shown only as stars, the status
// split over two rows, and the buttons' colours while a check runs.
#include <gtest/gtest.h>

#include "canvas_support.hpp"
#include "ui/dialogs/demozoo_settings_view.hpp"

namespace {

namespace dz = vl::online_catalog::demozoo;

std::string row_text(const vl::ui::Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(char(vl::test::char_at(c, col + i, row)));
    return s;
}

unsigned attr_at(const vl::ui::Canvas& c, int col, int row) { return c.attributes[std::size_t(row * 80 + col)]; }

TEST(DemozooSettingsView, KeyAsStarsAndTheStatusOverTwoRows) {
    vl::ui::Canvas canvas;
    dz::KeyEditor editor;
    editor.key = "Sx9";
    editor.message = std::string(72, 'a') + "tail";
    vl::ui::draw_demozoo_settings(canvas, editor);
    EXPECT_EQ(row_text(canvas, 4, 3, 32), "Demozoo / Vorlune Dirurez Ferrow");
    EXPECT_EQ(row_text(canvas, 5, 11, 4), "*** ");
    EXPECT_EQ(attr_at(canvas, 5, 11), 3u);  // the field has the focus
    EXPECT_EQ(row_text(canvas, 4, 23, 72), std::string(72, 'a'));
    EXPECT_EQ(row_text(canvas, 4, 24, 5), "tail ");
    EXPECT_EQ(row_text(canvas, 5, 17, 5), "Check");
    EXPECT_EQ(row_text(canvas, 62, 17, 5), "Close");

    editor.key.assign(100, 'k');
    editor.focus = dz::KeyEditor::close_button;
    editor.busy = true;
    editor.message = "short";
    vl::ui::draw_demozoo_settings(canvas, editor);
    EXPECT_EQ(row_text(canvas, 5, 11, 68), std::string(68, '*'));  // at most 68 stars
    EXPECT_EQ(attr_at(canvas, 5, 11), 2u);
    EXPECT_EQ(row_text(canvas, 4, 24, 72), std::string(72, ' '));
    EXPECT_EQ(attr_at(canvas, 5, 17), 33u);   // Check greyed during the check
    EXPECT_EQ(attr_at(canvas, 62, 17), 35u);  // Close keeps the focus colour
    for (int col = 0; col < 80; ++col) EXPECT_NE(vl::test::char_at(canvas, col, 11), unsigned('k'));
}

}  // namespace
