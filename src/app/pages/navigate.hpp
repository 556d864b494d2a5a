#pragma once
// The shell-wide list navigation that every page's cursor keys and the mouse
// wheel use: a move by rows (and columns on the pattern page) of whatever
// list the current page shows.
#include "app/pages/page_context.hpp"

namespace vl {

// Menu items of the menu pages 11..15.
inline constexpr std::array<uint32_t, 5> menu_item_counts = {9, 7, 9, 3, 2};

// Moves the list of the page shown by rows and columns (the sample browser's
// through the host).
void navigate(PageContext& context, int rows, int columns);

// The first channel of each Info window, as the canvas last drew them.
void refresh_info_first_channels(PageContext& context);

}  // namespace vl
