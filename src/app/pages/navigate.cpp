/*
 * Moves the cursor of the page shown by a number of rows, and on the pattern page by columns too.
 * navigate() picks the cursor by view.page: some are changed in the view, others in editor
 * variables, and the sample loader pages go to a host hook. The cursors moved here stop at the
 * ends of their lists and do not wrap.
 */
#include "app/pages/navigate.hpp"

#include <algorithm>

#include "app/pages/orders_page.hpp"
#include "app/pages/sample_page.hpp"
#include "core/error.hpp"

namespace vl {
namespace {

// clamp(value + delta, low, high) without overflow for any delta.
uint32_t moved(uint32_t value, int delta, int64_t low, int64_t high) {
    // The sum is signed and 64 bits wide, so 0 with delta -1 is clamped to 0 instead of wrapping
    // round.
    return uint32_t(std::clamp<int64_t>(int64_t(value) + delta, low, high));
}

// A list of `count` entries: the cursor by `rows`, 0 when the list is empty.
uint32_t list_cursor(uint32_t cursor, int rows, std::size_t count) {
    // With no entries the upper limit would be -1, below the lower one, which std::clamp does not
    // allow.
    if (count == 0) return 0;
    return moved(cursor, rows, 0, int64_t(count) - 1);
}

}  // namespace

void refresh_info_first_channels(PageContext& context) {
    for (const ui::Canvas::InfoPanel& panel : context.canvas.info_panels) {
        // Only windows 0..4 are stored, and the emptiness test must precede rows.front().
        if (panel.window < 0 || panel.window >= 5 || panel.rows.empty()) continue;
        context.view.info_windows[std::size_t(panel.window)].first = uint32_t(panel.rows.front().channel);
    }
}

void navigate(PageContext& context, int rows, int columns) {
    ui::State& view = context.view;
    switch (view.page) {
    case ui::page_pattern:
        context.editor.move(rows, columns);
        return;
    case ui::page_samples:
        select_sample(context, moved(view.sample, rows, 0, 98));
        return;
    case ui::page_instrument_general:
    case ui::page_instrument_volume:
    case ui::page_instrument_panning:
    case ui::page_instrument_pitch:
        view.instrument = moved(view.instrument, rows, 0, 98);
        // The editor variable counts from 1, the view from 0.
        context.editor.set(2509, view.instrument + 1, 8);
        return;
    case ui::page_orders:
        context.editor.set(262, moved(context.editor.get(262, 16), rows, 0, 255), 16);
        // Called after the variable is set, so that it works with the new order.
        OrdersEditor::reveal(context.editor, view.orders);
        return;
    case ui::page_help:
        view.help.move(rows);
        return;
    case ui::page_load_module:
    case ui::page_save_module:
    case ui::page_load_instrument:
    case ui::page_instrument_library:
        if (view.directory_focus) {
            view.directory_cursor = list_cursor(view.directory_cursor, rows, view.directory_names.size());
        } else {
            view.file_cursor = list_cursor(view.file_cursor, rows, view.file_names.size());
            if (view.page == ui::page_load_instrument || view.page == ui::page_instrument_library) {
                // Keeps the cursor within 35 visible rows, top..top + 34. A cursor at 40 with top
                // 0 moves the top to 6; a cursor above the top pulls it up.
                view.file_top = std::min(view.file_top, view.file_cursor);
                if (view.file_cursor > view.file_top + 34) view.file_top = view.file_cursor - 34;
            }
        }
        return;
    case ui::page_load_sample:
    case ui::page_sample_library:
        if (context.host.sample_navigate) context.host.sample_navigate(rows);
        return;
    case ui::page_main_menu:
    case ui::page_file_menu:
    case ui::page_playback_menu:
    case ui::page_sample_menu:
    case ui::page_instrument_menu: {
        // The case labels keep the index in 0..4, provided the menu pages stay consecutive and in
        // the order of the counts.
        const uint32_t items = menu_item_counts[view.page - ui::page_main_menu];
        view.menu_item = int32_t(std::clamp<int64_t>(int64_t(view.menu_item) + rows, 0, int64_t(items) - 1));
        return;
    }
    case ui::page_info:
        refresh_info_first_channels(context);
        view.info_channel = moved(view.info_channel, rows, 0, 63);
        return;
    default:
        return;
    }
}

}  // namespace vl
