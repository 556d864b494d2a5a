// The start-up screen: button labels and their focus, centring on a large
// window, and the logo stream staying inside its rectangle.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "canvas_support.hpp"
#include "devices/diagnostics.hpp"
#include "ui/pages/help_page.hpp"
#include "ui/pages/startup_logo.hpp"

namespace vl::test {
namespace {

std::string row_text(const ui::Canvas& c, int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(char_at(c, col + i, row));
    return s;
}

TEST(StartupScreen, OutputLabelAndFocus) {
    struct Case {
        const char* driver;
        const char* label;
        int column;
    };
    const Case cases[] = {{"asio", "ASIO...", 37},         {"waveout", "waveOut...", 35}, {"wasapi", "WASAPI shared...", 32},
                          {"", "WASAPI shared...", 32}, {"ASIO", "WASAPI shared...", 32}};
    for (const Case& k : cases)
        for (bool focus : {true, false}) {
            SCOPED_TRACE(std::string(k.driver) + (focus ? " focused" : ""));
            ui::Canvas c;
            c.startup(k.driver, focus);
            const int n = int(std::string(k.label).size());
            EXPECT_EQ(row_text(c, k.column, 28, n), k.label);
            EXPECT_EQ(char_at(c, k.column - 1, 28), 32u);
            EXPECT_EQ(attr_at(c, k.column, 28), focus ? 0x23u : 0x20u);
            EXPECT_EQ(row_text(c, 36, 32, 8), "Continue");
            EXPECT_EQ(attr_at(c, 36, 32), focus ? 0x20u : 0x23u);
            // Exactly one label of the screen is in the focus attribute (frames aside).
            std::set<int> focused_rows;
            for (int r = 0; r < c.rows(); ++r)
                for (int col = 0; col < c.columns(); ++col)
                    if (attr_at(c, col, r) == 0x23 && std::isalpha(int(char_at(c, col, r)))) focused_rows.insert(r);
            EXPECT_EQ(focused_rows, std::set<int>{focus ? 28 : 32});
            EXPECT_EQ(row_text(c, 32, 26, 16), "Sound Card Setup");
            EXPECT_EQ(row_text(c, 31, 17, 12), "Ferrow Vodi ");
            EXPECT_EQ(attr_at(c, 31, 17), 0x21u);
            EXPECT_EQ(attr_at(c, 28, 36), 0x21u);
        }
}

// The one version the project sets reaches every place that shows one: the
// start-up screen, the help footer (and with it the About box) and the log.
TEST(StartupScreen, EveryScreenAndTheLogShowTheProjectsVersion) {
    const std::string version = VL_PROJECT_VERSION;
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(diagnostics::program_version(), version);
    ui::Canvas c;
    c.startup("wasapi", true);
    const std::string shown = "Ferrow Vodi " + version;
    EXPECT_EQ(row_text(c, 31, 17, int(shown.size()) + 1), shown + " ");
    EXPECT_EQ(ui::port_help_version.rfind("Ferrow Vodi v" + version + " / ", 0), 0u) << ui::port_help_version;
    EXPECT_EQ(std::string(diagnostics::build_text()).rfind(shown + " ", 0), 0u) << diagnostics::build_text();
}

TEST(StartupScreen, CentredOnLargeCanvasAndOriginRestored) {
    ui::Canvas c;
    c.size(1024, 768);
    ASSERT_EQ(c.columns(), 128);
    ASSERT_EQ(c.rows(), 96);
    c.info_panels.push_back({});
    c.level_meters.push_back({});
    c.startup("asio", true);
    EXPECT_TRUE(c.startup_shown);
    EXPECT_TRUE(c.info_panels.empty());
    EXPECT_TRUE(c.level_meters.empty());
    EXPECT_EQ(c.origin_col, 0);
    EXPECT_EQ(c.origin_row, 0);
    // The outer box's corners at (24 + 11, 23 + 16) and (24 + 68, 23 + 38).
    EXPECT_EQ(char_at(c, 35, 39), 0x80u);
    EXPECT_EQ(attr_at(c, 35, 39), 0x21u);
    EXPECT_EQ(char_at(c, 92, 61), 0x87u);
    EXPECT_EQ(char_at(c, 34, 39), 32u);
    EXPECT_EQ(row_text(c, 24 + 37, 23 + 28, 7), "ASIO...");
    EXPECT_EQ(row_text(c, 24 + 36, 23 + 32, 8), "Continue");
    // Everything outside the centred screen is blank colour 2.
    for (int r = 0; r < 96; ++r)
        for (int col = 0; col < 128; ++col)
            if (col < 24 || col >= 104 || r < 23 || r >= 73) {
                ASSERT_EQ(char_at(c, col, r), 32u);
                ASSERT_EQ(attr_at(c, col, r), 0x20u);
            }
    EXPECT_EQ(pixel_at(c, 0, 0), c.color(2));
}

// The stream decoded on its own: every glyph it draws lies in rows 19..23 and
// columns 24..57, and the canvas shows its bits in colour 11 on colour 2.
TEST(StartupScreen, LogoStreamStaysInsideItsRectangle) {
    ui::Canvas c;
    c.startup("", false);
    const auto& s = ui::startup_logo_text;
    for (std::size_t i = ui::startup_logo_length; i < s.size(); ++i) EXPECT_EQ(s[i], 0) << i;
    int col = 24, row = 19, drawn = 0, lit = 0;
    auto check = [&](unsigned g) {
        if (g < 108) {
            EXPECT_GE(row, 19);
            EXPECT_LE(row, 23);
            EXPECT_GE(col, 24);
            EXPECT_LE(col, 57);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool set = ui::startup_logo[g * 8 + y] & (0x80 >> x);
                    ASSERT_EQ(pixel_at(c, col * 8 + x, row * 8 + y), c.color(set ? 11 : 2)) << col << "," << row;
                    lit += set;
                }
            ++drawn;
        }
        ++col;
    };
    for (std::size_t i = 0; i < ui::startup_logo_length; ++i) {
        if (s[i] == 13) {
            ++row;
            col = 24;
        } else if (s[i] == 0xFF) {
            for (unsigned k = 0; k < s[i + 1]; ++k) check(s[i + 2]);
            i += 2;
        } else {
            check(s[i]);
        }
    }
    EXPECT_EQ(row, 23);
    EXPECT_GT(drawn, 40);
    EXPECT_GT(lit, 300);
    // Left of and below the logo the background stays.
    EXPECT_EQ(pixel_at(c, 23 * 8 + 4, 21 * 8 + 4), c.color(2));
    EXPECT_EQ(pixel_at(c, 40 * 8 + 4, 24 * 8 + 4), c.color(2));
}

}  // namespace
}  // namespace vl::test
