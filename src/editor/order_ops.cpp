// The order list operations of the editor: direct entries for automation,
// the keys of the order list page, and the renumbering of the patterns in
// order of first use. The order list routines edit the song segment's copy
// of the orders; changed orders are carried back into the song here.
#include <algorithm>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"

namespace vl {
namespace {

// Offset in the song segment of 200 32-bit pattern numbers. It must equal kMap in the order list
// routines, which swap these entries.
constexpr uint32_t kMap = 63912;

// Picks the routine for a key code or, if the key is not special, for the typed character.
// copy_back is true for routines that change orders and false for cursor movement; null means the
// key is not handled.
const char* order_routine(unsigned key, unsigned ch, bool& copy_back) {
    copy_back = false;
    switch (key) {
    case 200: return "PE_PostOrderList1";
    case 208: return "PE_PostOrderList3";
    case 201: return "PE_PostOrderList4";
    case 209: return "PE_PostOrderList6";
    case 199: return "PE_PostOrderListHomeKey";
    case 207: return "PE_PostOrderListEndKey";
    case 203: return "PE_PostOrderList7";
    case 205: return "PE_PostOrderList9";
    default: break;
    }
    copy_back = true;
    if (key == 210) return "PE_PostOrderList19";
    if (key == 211) return "PE_PostOrderList18";
    if (ch == '-') return "PE_PostOrderList16";
    if (ch == '+') return "PE_PostOrderList17";
    if (ch == 'N' || ch == 'n') return "PE_PostOrderList22";
    if (ch >= '0' && ch <= '9') return "PE_PostOrderList11";
    copy_back = false;
    return nullptr;
}

}  // namespace

void PatternEditor::set_order(uint32_t position, uint32_t pattern) {
    if (position > 255 || !(pattern <= 199 || pattern == order_skip || pattern == order_end))
        throw CoreError("Invalid order");
    if (pattern <= 199) ensure_pattern(pattern);
    // Growing the list fills the gap with end markers: setting position 5 of a three-entry list
    // makes entries 3 and 4 end markers.
    if (position >= song->orders.size()) song->orders.resize(position + 1, order_end);
    song->orders[position] = static_cast<uint8_t>(pattern);
    // The segment's copy gets the same byte, so an order routine that runs later sees the new
    // entry.
    core.write(8, song_segment::segment, song_segment::orders + position, pattern);
    modified = true;
    set(pe::ds::song_changed, 1, 8);
}

bool PatternEditor::order_key(unsigned key, unsigned ch) {
    sync_in();
    copy_song_headers();
    bool copy_back = false;
    const char* routine = order_routine(key, ch, copy_back);
    if (!routine) return false;
    // The routines expect the song segment in ES, the order position in AX and the typed character
    // in DL.
    core.es = song_segment::segment;
    core.ax = static_cast<uint16_t>(get(pe::ds::order_cursor, 16));
    core.dx = static_cast<uint16_t>(ch);
    call(routine);
    if (!copy_back) return true;
    std::vector<uint8_t> orders(max_orders);
    bool differs = false;
    for (uint32_t i = 0; i < max_orders; ++i) {
        orders[i] = static_cast<uint8_t>(core.read(8, song_segment::segment, song_segment::orders + i));
        // The song may hold fewer orders than the segment. Missing ones count as end markers, so
        // the difference in length alone does not mark the song as changed.
        const uint8_t had = i < song->orders.size() ? song->orders[i] : order_end;
        differs = differs || had != orders[i];
    }
    if (!differs) return true;
    // Orders may now name patterns that do not exist yet; they are created before the song takes
    // over the list.
    for (const uint8_t p : orders)
        if (p <= 199) ensure_pattern(p);
    song->orders = std::move(orders);
    modified = true;
    set(pe::ds::song_changed, 1, 8);
    return true;
}

void PatternEditor::insert_order(uint32_t position) {
    set(pe::ds::order_cursor, position, 16);
    // 210 is the insert key in order_routine and 211 the delete key. The order cursor stays at the
    // given position afterwards.
    order_key(210, 0);
}

void PatternEditor::delete_order(uint32_t position) {
    set(pe::ds::order_cursor, position, 16);
    order_key(211, 0);
}

void PatternEditor::reorder_orders() {
    flush();
    copy_song_headers();
    sync_in();
    const uint16_t S = song_segment::segment;
    // Starts with map[j] = j. The reorder routine swaps entries along with the patterns, so
    // afterwards map[j] is the old number of the pattern now numbered j. Orders 5, 2, 5 become 0,
    // 1, 0 with map[0] = 5 and map[1] = 2.
    for (uint32_t i = 0; i < 200; ++i) core.write(32, S, kMap + 4 * i, i);
    call("PE_PostOrderListReorder");
    const uint32_t n = static_cast<uint32_t>(song->patterns.size());
    uint32_t map[200];
    // The new list must reach the current pattern, whose number the swaps have already adjusted,
    // and the last slot that holds an existing pattern.
    uint32_t count = get(pe::ds::current_pattern, 16) + 1;
    for (uint32_t j = 0; j < 200; ++j) {
        map[j] = core.read(32, S, kMap + 4 * j);
        if (map[j] < n) count = std::max(count, j + 1);
    }
    count = std::min<uint32_t>(count, 200);
    std::vector<VlPattern> old = std::move(song->patterns);
    std::vector<VlPattern> renumbered;
    renumbered.reserve(count);
    for (uint32_t j = 0; j < count; ++j) {
        // Swaps keep the map a permutation, so no old pattern is moved out twice. An old number of
        // n or more had no pattern behind it and becomes an empty one.
        renumbered.push_back(map[j] < n ? std::move(old[map[j]]) : empty_pattern());
        ++renumbered.back().revision;
    }
    song->patterns = std::move(renumbered);
    song->orders.resize(max_orders);
    for (uint32_t i = 0; i < max_orders; ++i)
        song->orders[i] = static_cast<uint8_t>(core.read(8, S, song_segment::orders + i));
    // Patterns and orders have changed in the song, so the emulated side is brought up to date
    // again before any other routine runs.
    copy_song_headers();
    sync_out();
    modified = true;
    set(pe::ds::song_changed, 1, 8);
}

}  // namespace vl
