// The emulated order list routines: cursor movement over the 256 orders,
// typing a pattern number digit by digit, the end and skip markers, "next
// pattern", insert, delete and the renumbering of patterns in order of first
// use. They edit the orders in the song segment (bytes 256..511) directly;
// the host copies changed orders back into the song afterwards.
#include <algorithm>

#include "core/error.hpp"
#include "editor/editor_data.hpp"
#include "editor/editor_routines.hpp"
#include "editor/pattern_editor.hpp"
#include "editor/routine_support.hpp"

namespace vl::pe {
namespace {

constexpr uint16_t kOrders = 256;
// One 32-bit entry per pattern number, filled by the host with 0 to 199 before a reorder;
// swap_patterns keeps it in step with the orders.
constexpr uint16_t kMap = 63912;

struct Offsets {
    uint16_t up = symbol("PE_PostOrderList1");
    uint16_t down = symbol("PE_PostOrderList3");
    uint16_t page_up = symbol("PE_PostOrderList4");
    uint16_t page_down = symbol("PE_PostOrderList6");
    uint16_t left = symbol("PE_PostOrderList7");
    uint16_t right = symbol("PE_PostOrderList9");
    uint16_t home = symbol("PE_PostOrderListHomeKey");
    uint16_t end = symbol("PE_PostOrderListEndKey");
    uint16_t digit = symbol("PE_PostOrderList11");
    uint16_t end_marker = symbol("PE_PostOrderList16");
    uint16_t skip_marker = symbol("PE_PostOrderList17");
    uint16_t next = symbol("PE_PostOrderList22");
    uint16_t remove = symbol("PE_PostOrderList18");
    uint16_t insert = symbol("PE_PostOrderList19");
    uint16_t reorder = symbol("PE_PostOrderListReorder");
    uint16_t swap = symbol("pe_postorderlistswappatterns");
    uint16_t network = symbol("networkorderlist");
    uint16_t song_segment = symbol("Music_GetSongSegment");
    uint16_t stop = symbol("Music_Stop");
};

const Offsets& off() {
    static const Offsets o;
    return o;
}

// Access to the order bytes of a given segment. Indices are masked to 8 bits, so a position taken
// from a full register stays within the 256 orders.
struct Ox : RoutineCore {
    uint8_t order(uint16_t segment, uint32_t i) {
        c.tick();
        return static_cast<uint8_t>(c.read(8, segment, kOrders + (i & 0xFF)));
    }
    void set_order(uint16_t segment, uint32_t i, uint32_t v) {
        c.tick();
        c.write(8, segment, kOrders + (i & 0xFF), v & 0xFF);
    }
    void network() { call(off().network); }
    uint16_t cursor() { return v16(ds::order_cursor); }
};

void down(Ox& x) {
    const uint16_t at = x.cursor();
    // The cursor stops at 255 instead of wrapping to the start.
    if (at < 255) x.s16(ds::order_cursor, at + 1u);
    x.done();
}

// The digit DL typed into the entry at AX, at the order digit's position.
void type_digit(Ox& x) {
    Core& c = x.c;
    const uint16_t at = c.ax & 0xFF;
    const uint8_t old = x.order(c.es, at);
    // Markers lie above 199 and have no digits of their own, so typing over one starts from 000.
    const unsigned v = old > 199 ? 0 : old;
    x.s8(ds::order_digits, v / 100);
    x.s8(ds::order_digits + 1, v / 10 % 10);
    x.s8(ds::order_digits + 2, v % 10);
    const uint16_t digit = x.v16(ds::order_digit);
    // Replaces one of the three digits. Entry 57 with '9' typed at position 1 goes from 0, 5, 7 to
    // 0, 9, 7 and becomes 97. The limit of 2 keeps the write inside the three digit bytes.
    x.s8(static_cast<uint16_t>(ds::order_digits + std::min<uint16_t>(digit, 2)), (c.dl - 48u) & 0xFF);
    c.tick();
    unsigned value = c.read(8, D, ds::order_digits) * 100u + c.read(8, D, ds::order_digits + 1) * 10u +
                     c.read(8, D, ds::order_digits + 2);
    // A first digit can push the number too high: '2' typed over 057 makes 257, which is stored as
    // 199.
    if (value > 199) value = 199;
    x.set_order(c.es, at, value);
    // After the third digit typing goes on at the first digit of the next order. At order 255
    // there is no next one, so the digit position stays on the last.
    if (digit + 1u > 2) {
        if (at == 255) {
            x.s16(ds::order_digit, 2);
        } else {
            x.s16(ds::order_digit, 0);
            x.s16(ds::order_cursor, at + 1u);
        }
    } else {
        x.s16(ds::order_digit, digit + 1u);
    }
    x.network();
    x.done();
}

void marker(Ox& x, uint8_t value) {
    // Takes the position from AX, while down() moves the stored cursor; the host loads AX from
    // that cursor before the call.
    x.set_order(x.c.es, x.c.ax, value);
    x.s16(ds::order_digit, 0);
    x.network();
    down(x);
}

void next_pattern(Ox& x) {
    const uint16_t at = x.cursor();
    // The first order has no predecessor to count from, so the routine ends with 0 and changes
    // nothing.
    if (at == 0) return x.done(0);
    const uint8_t previous = x.order(x.c.es, at - 1u);
    // Rejects 199, which has no successor, and both markers with one test. A predecessor of 12
    // gives 13.
    if (previous > 198) return x.done(0);
    x.set_order(x.c.es, at, previous + 1u);
    x.network();
    down(x);
}

void remove(Ox& x) {
    const uint16_t at = x.c.ax & 0xFF;
    // Copies upwards from the deleted position, reading each entry before it is overwritten; the
    // freed last place becomes an end marker.
    for (uint32_t i = at; i < 255; ++i) x.set_order(x.c.es, i, x.order(x.c.es, i + 1));
    x.set_order(x.c.es, 255, order_end);
    x.network();
    x.done();
}

void insert(Ox& x) {
    const uint16_t at = x.c.ax & 0xFF;
    // Runs from the end downwards, since the other direction would spread one entry over the rest.
    // The old order 255 drops out, and the new place holds an end marker until something is typed.
    for (uint32_t i = 255; i > at; --i) x.set_order(x.c.es, i, x.order(x.c.es, i - 1));
    x.set_order(x.c.es, at, order_end);
    x.network();
    x.done();
}

void end_key(Ox& x) {
    Core& c = x.c;
    const uint16_t ds_ = c.ds;
    x.call(off().song_segment);
    c.ds = c.ax;
    // Finds the first end marker. The bound is tested before the read, so a list without a marker
    // in orders 0 to 254 leaves the cursor on 255.
    uint32_t at = 0;
    while (at < 255 && x.order(c.ds, at) != order_end) ++at;
    c.ds = ds_;
    x.s16(ds::order_cursor, at);
    x.done();
}

// BL and DL name two patterns: swapped in the orders of DS, in the map and
// in the current pattern number; every register comes back as it was.
void swap_patterns(Ox& x) {
    Core& c = x.c;
    const Cpu kept = static_cast<const Cpu&>(c);
    const uint8_t a = c.bl, b = c.dl;
    const uint16_t current = x.v16(ds::current_pattern);
    // The current pattern number follows its pattern to the new number, so the editor stays on the
    // same music.
    if (current == a) x.s16(ds::current_pattern, b);
    else if (current == b) x.s16(ds::current_pattern, a);
    // Both directions are handled in one pass over the list. Replacing a by b in one loop and b by
    // a in another would merge the two patterns.
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t v = x.order(c.ds, i);
        if (v == a) x.set_order(c.ds, i, b);
        else if (v == b) x.set_order(c.ds, i, a);
    }
    c.tick();
    // Both entries are read before either is written, or one old number would be lost.
    const uint32_t ma = c.read(32, c.ds, kMap + 4u * a), mb = c.read(32, c.ds, kMap + 4u * b);
    c.tick();
    c.write(32, c.ds, kMap + 4u * a, mb);
    c.write(32, c.ds, kMap + 4u * b, ma);
    static_cast<Cpu&>(c) = restore_keeping_frame(kept, c);
}

void reorder(Ox& x) {
    Core& c = x.c;
    // Playback stops before any number changes, because the player would otherwise go on with
    // orders that are being renumbered.
    x.call(off().stop);
    x.call(off().song_segment);
    c.ds = c.ax;
    // `next` is the number for the next pattern met for the first time; numbers below it are
    // already assigned. Orders 5, 2, 5 swap 5 with 0, giving 0, 2, 0, then 2 with 1, giving 0, 1,
    // 0.
    unsigned next = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t p = x.order(c.ds, i);
        // Skips markers and patterns that have their final number. Entries before i hold markers
        // or numbers below `next`, so a swap cannot disturb them.
        if (p >= 200 || p < next) continue;
        if (p != next) {
            c.bx = p;
            c.dx = static_cast<uint16_t>(next);
            x.call(off().swap);
        }
        // Also counts a pattern that was already in place and needed no swap.
        ++next;
    }
    // DS pointed at the song segment for the swaps; it returns to the module's data segment before
    // the network routine is called.
    c.ds = D;
    x.network();
    x.done();
}

}  // namespace

// Runs the routine whose offset matches. swap_patterns is listed as well, because reorder reaches
// it through an emulated call and not as a C++ function.
bool order_execute(Core& core, unsigned entry) {
    const Offsets& o = off();
    const unsigned at = module::kEntryBase + entry;
    Ox x{core};
    if (at == o.up) {
        const uint16_t cur = x.cursor();
        if (cur > 0) x.s16(ds::order_cursor, cur - 1u);
        x.done();
    } else if (at == o.down) {
        down(x);
    } else if (at == o.page_up) {
        const uint16_t cur = x.cursor();
        // The test comes before the subtraction: from order 10 a page up goes to 0, where 10 - 16
        // would wrap.
        x.s16(ds::order_cursor, cur < 16 ? 0u : cur - 16u);
        x.done();
    } else if (at == o.page_down) {
        x.s16(ds::order_cursor, std::min(x.cursor() + 16u, 255u));
        x.done();
    } else if (at == o.left) {
        const uint16_t d = x.v16(ds::order_digit);
        // The digit position wraps around within the entry, from 0 to 2 here and from 2 to 0 to
        // the right, without moving to another order.
        x.s16(ds::order_digit, d == 0 ? 2u : d - 1u);
        x.done();
    } else if (at == o.right) {
        const uint16_t d = x.v16(ds::order_digit);
        x.s16(ds::order_digit, d >= 2 ? 0u : d + 1u);
        x.done();
    } else if (at == o.home) {
        x.s16(ds::order_cursor, 0);
        x.done();
    } else if (at == o.end) {
        end_key(x);
    } else if (at == o.digit) {
        type_digit(x);
    } else if (at == o.end_marker) {
        marker(x, order_end);
    } else if (at == o.skip_marker) {
        marker(x, order_skip);
    } else if (at == o.next) {
        next_pattern(x);
    } else if (at == o.remove) {
        remove(x);
    } else if (at == o.insert) {
        insert(x);
    } else if (at == o.reorder) {
        reorder(x);
    } else if (at == o.swap) {
        swap_patterns(x);
    } else {
        return false;
    }
    return true;
}

}  // namespace vl::pe
