/*
 * Builds the lookup table for the Palette page: where each thumb bar and preset button stands, and
 * which control each navigation link leads to. Constexpr functions fill one const array, bars
 * first and buttons after them, and find_palette_control turns an id back into its entry. Links
 * are ids as well, with -1 for no neighbour, so following one means another lookup.
 */
#include "ui/pages/palette_controls.hpp"

namespace vl {
namespace {

constexpr int first_bar = 53, last_bar = 100, first_button = 102, last_button = 108;

constexpr const char* preset_labels[7] = {"  Light Blue",         "  Gold",          "  Camouflage",
                                          "  Midnight Tracking", "  Pine Colours", "  Soundtracker",
                                          "  Volcanic"};

// The bar of the same row in column `column` (0 left, 1 middle, 2 right), if that colour exists.
constexpr int bar_in_column(int id, int column) {
    // Adding 7 to a colour moves one column right on the same row. Id 53 is colour 0, so column 1
    // gives 53 + 7 * 3 = 74 and column 2 gives 95; id 59 is colour 2, whose target 16 is past the
    // last colour.
    const int colour = (id - first_bar) / 3, component = (id - first_bar) % 3;
    const int target = column * 7 + colour % 7;
    return target < 16 ? first_bar + target * 3 + component : -1;
}

// Colours 0..6 stand in the left column, 7..13 in the middle, 14..15 on the right.
constexpr PaletteControl make_bar(int id) {
    const int i = id - first_bar, colour = i / 3, component = i % 3, column = colour / 7;
    const int x1 = column == 0 ? 10 : column == 1 ? 37 : 64;
    const int row = 14 + 5 * (colour % 7) + component;
    int tab, back_tab;
    if (column == 0) {
        tab = bar_in_column(id, 1);
        back_tab = id <= 58 ? bar_in_column(id, 2) : -1;
    } else if (column == 1) {
        // Ids 80..94 are colours 9..13, whose rows have no bar on the right, so they lead to the
        // first button.
        tab = id >= 80 && id <= 94 ? first_button : bar_in_column(id, 2);
        back_tab = bar_in_column(id, 0);
    } else {
        tab = bar_in_column(id, 0);
        back_tab = bar_in_column(id, 1);
    }
    return PaletteControl{id,
                          9,
                          x1,
                          row,
                          x1 + 8,
                          row,
                          i,
                          id == first_bar ? -1 : id - 1,
                          id == last_bar ? first_button : id + 1,
                          tab,
                          back_tab,
                          id - 3 >= first_bar ? id - 3 : -1,
                          id + 3 <= last_bar ? id + 3 : first_button,
                          ""};
}

constexpr PaletteControl make_button(int id) {
    // Each tab bar is 21 ids after its back_tab bar, which is the same row one column over: bars
    // 82 and 61 both stand on row 26, just above button 102.
    constexpr int tabs[7] = {82, 85, 86, 88, 90, 91, 94};
    constexpr int back_tabs[7] = {61, 64, 65, 67, 69, 70, 73};
    const int n = id - first_button;
    return PaletteControl{id,      2,  55, 27 + 3 * n, 77, 29 + 3 * n, n, id == first_button ? last_bar : id - 1,
                          id == last_button ? -1 : id + 1, tabs[n], back_tabs[n], -1, -1, preset_labels[n]};
}

constexpr std::array<PaletteControl, 55> build_controls() {
    std::array<PaletteControl, 55> table{};
    for (int id = first_bar; id <= last_bar; ++id) table[std::size_t(id - first_bar)] = make_bar(id);
    // Id 101 is unused, so id 102 goes to index 48, right after the last bar; id - 53 is an index
    // for bars only.
    for (int id = first_button; id <= last_button; ++id) table[std::size_t(48 + id - first_button)] = make_button(id);
    return table;
}

}  // namespace

const std::array<PaletteControl, 55> palette_controls = build_controls();

const PaletteControl* find_palette_control(int id) {
    for (const PaletteControl& control : palette_controls)
        if (control.id == id) return &control;
    return nullptr;
}

}  // namespace vl
