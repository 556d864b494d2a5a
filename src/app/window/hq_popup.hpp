#pragma once
// The numbers of the hi-res popup menus: sizes scaled from 96 dpi the way the
// system's MulDiv rounds, the six colours and the separator's margins.
#include <cstdint>

namespace vl::hq {

// number * numerator / denominator to the nearest integer, a half away from zero.
int mul_div(int number, int numerator, int denominator);

inline int item_height(int dpi) { return mul_div(24, dpi, 96); }
inline int font_height(int dpi) { return mul_div(15, dpi, 96); }  // the font is made with its negative
// Half the size of the submenu arrow.
inline int arrow_half(int item_height) { return item_height < 24 ? 3 : item_height / 6; }
inline constexpr int separator_height = 8;
inline constexpr int separator_margin = 12;
// An item is as wide as its text with one item height of room on each side.
inline int item_width(int text_width, int item_height) { return text_width + 2 * item_height; }

struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb background{24, 22, 18}, text{204, 174, 135}, disabled_text{115, 104, 86},
    selected_background{84, 65, 48}, selected_text{238, 237, 202}, separator{78, 67, 54};

}  // namespace vl::hq
