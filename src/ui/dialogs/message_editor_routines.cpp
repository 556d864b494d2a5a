// The message routines: viewing and editing the song message on the message
// editor's machine. One module body entered at any of its 85 labels; every
// emulated instruction spends one unit of the machine's budget, and all state
// lives in the machine's memory (layout in message_editor.hpp).
#include <algorithm>

#include "core/error.hpp"
#include "ui/dialogs/message_editor.hpp"

namespace vl::message_source {

namespace {

// Runs the viewing and editing keys over a text whose lines end in 13 and which stops at its first
// zero byte. key_routine() has the current mode's table searched, after_lookup() hands the target
// found to run(), and an unmatched key becomes typed text while editing. Cursor moves build on
// line_start() and line_end(), insertions on open_gap() and wrap(). draw_page() derives line,
// column and scroll position from the cursor offset, so draw_cursor(), up() and down() depend on
// an earlier drawing. The image built here holds the starting values and both key tables.
constexpr std::array<uint8_t, 8125> make_initial() {
    std::array<uint8_t, 8125> image{};
    std::size_t at = kAttribute - 0x0100;
    image[at++] = 12;
    // A row is five bytes: the kind, then key and target with the low byte first. Six rows and the
    // end byte make 31 bytes, so the viewing table at 0x204D stops right before the editing table
    // at 0x206C. A new viewing row therefore moves kEditKeys, and a new row in either table
    // lengthens the image.
    auto entry = [&](uint8_t kind, uint16_t key, uint16_t target) {
        image[at++] = kind;
        image[at++] = uint8_t(key);
        image[at++] = uint8_t(key >> 8);
        image[at++] = uint8_t(target);
        image[at++] = uint8_t(target >> 8);
    };
    // Viewing.
    entry(0, 0x1C8, 0x801B);
    entry(0, 0x1D0, 0x801C);
    entry(0, 0x1C9, 0x801E);
    entry(0, 0x1D1, 0x8020);
    entry(0, 0x11C, 0x8022);
    // Kind 1 rows hold a character where kind 0 rows hold a packet: key() turns Ctrl+T into 84 -
    // 64 = 20, which is 0x0014.
    entry(1, 0x0014, 0x8054);
    image[at++] = 0xFF;
    // Editing.
    entry(0, 0x1C7, 0x803E);
    entry(0, 0x1CF, 0x803F);
    entry(0, 0x1CB, 0x8024);
    entry(0, 0x1CD, 0x8025);
    entry(0, 0x1C8, 0x8027);
    entry(0, 0x1D0, 0x802D);
    entry(0, 0x1C9, 0x802B);
    entry(0, 0x1D1, 0x8032);
    entry(0, 0x1D2, 0x8035);
    entry(0, 0x10F, 0x8019);
    entry(0, 0x1D3, 0x8034);
    entry(0, 0x101, 0x8023);
    entry(0, 0x10E, 0x8037);
    entry(1, 0x0019, 0x8039);
    entry(1, 0x2E00, 0x803C);
    entry(1, 0x0014, 0x8054);
    image[at++] = 0xFF;
    return image;
}

// Buffer positions a scan may reach: the text and the three zero bytes behind it.
constexpr uint32_t kScanEnd = kTextSize + 3;
constexpr uint16_t kMaxTop = 7970;
// The furthest offset the cursor moves to, and the highest one open_gap() shifts a byte into.
constexpr uint32_t kLastCursor = 7998;

struct Run {
    Core& c;
    uint16_t seg;

    // seg is copied once, so the text and variables stay reachable whatever a hook leaves in cs or
    // ds.
    explicit Run(Core& core) : c(core), seg(core.cs) {}

    uint8_t text(uint32_t i) { return uint8_t(c.read(8, seg, kText + i)); }
    void put(uint32_t i, uint8_t v) { c.write(8, seg, kText + i, v); }
    uint16_t word(uint16_t off) { return uint16_t(c.read(16, seg, off)); }
    void set_word(uint16_t off, uint32_t v) { c.write(16, seg, off, v & 0xFFFF); }
    uint8_t byte(uint16_t off) { return uint8_t(c.read(8, seg, off)); }
    void set_byte(uint16_t off, uint32_t v) { c.write(8, seg, off, v & 0xFF); }
    uint16_t cursor() { return word(kCursor); }
    void set_cursor(uint32_t v) { set_word(kCursor, v); }
    bool editing() { return byte(kEditing) != 0; }
    void hook(uint16_t offset) { c.call_far(FarAddress(seg, offset)); }
    // key_packet() reports a nonzero ax as a used key, so even a key that changes nothing, such as
    // left at offset 0, counts as used.
    void used() {
        c.tick();
        c.ax = 1;
    }

    // ---- subroutines --------------------------------------------------------
    uint32_t line_start(uint32_t si) {
        // Steps back until the byte before si is 13: with "ab", 13, "cd" offset 4 gives 3. At
        // offset 0 it stops without reading in front of the text.
        c.tick();
        while (si > 0) {
            c.tick();
            c.tick();
            if (text(si - 1) == 13) break;
            --si;
        }
        return si;
    }
    // Offset of the first 13 or zero byte at or after p.
    uint32_t line_end(uint32_t p) {
        // If neither byte turns up the result is kScanEnd, so callers must test for that before
        // they read at it.
        c.tick();
        while (p < kScanEnd) {
            c.tick();
            const uint8_t b = text(p);
            if (b == 13 || b == 0) break;
            ++p;
        }
        return p;
    }
    // Opens a gap of n bytes at si; false (after telling the owner) when full.
    bool open_gap(uint32_t si, uint32_t n) {
        c.tick();
        c.tick();
        // A byte in use at kLastCursor - n means there is no room for n more; for n = 1 that is
        // offset 7997. n is compared first because the unsigned subtraction would otherwise wrap.
        if (n > kLastCursor || text(kLastCursor - n) != 0) {
            // The host writes its answer to dx, so the caller's registers are kept here and put
            // back after the question.
            const uint16_t cx = c.cx, dx = c.dx, di = c.di;
            c.tick();
            c.di = 0x6000;
            c.cx = 2;
            hook(kHookAsk);
            c.cx = cx;
            c.dx = dx;
            c.di = di;
            c.flag(Cpu::CF, true);
            return false;
        }
        // Source and target overlap, so the copy starts at the top; upwards it would overwrite
        // bytes not yet moved. For n = 1 the first move is from 7997 to 7998.
        for (uint32_t i = kLastCursor - n + 1; i-- > si;) {
            c.tick();  // one element of REP MOVSB, downwards
            put(i + n, text(i));
        }
        c.flag(Cpu::CF, false);
        return true;
    }
    // Moves the rest of the text down over the n bytes and zeroes the freed end, so no old bytes
    // remain there. A range reaching past offset 7999 changes nothing.
    void delete_bytes(uint32_t si, uint32_t n) {
        c.tick();
        if (si + n > kTextSize) return;
        for (uint32_t i = si; i + n < kTextSize; ++i) {
            c.tick();
            put(i, text(i + n));
        }
        for (uint32_t i = kTextSize - n; i < kTextSize; ++i) {
            c.tick();
            put(i, 0);
        }
    }
    // Breaks the cursor's line when it is longer than 74 characters. The last space from column 74
    // down to 1 turns into the 13, which leaves every offset as it was; without one, a 13 is
    // inserted after the 75th character. A line of 80 with its last such space at column 70
    // becomes lines of 70 and 9.
    void wrap() {
        const uint32_t s = line_start(cursor());
        const uint32_t n = line_end(s) - s;
        c.tick();
        if (n <= 74) return;
        for (uint32_t col = 74; col >= 1; --col) {
            c.tick();
            c.tick();
            if (text(s + col) == ' ') {
                put(s + col, 13);
                return;
            }
        }
        if (open_gap(s + 75, 1)) put(s + 75, 13);
    }

    // ---- routines -------------------------------------------------------------
    void initialise() {
        // Besides emptying the text this leaves editing and scrolls to the top. The cursor needs
        // no reset, since entry 0x8022 zeroes it when editing starts again.
        for (uint32_t i = 0; i < kTextSize; i += 2) {
            c.tick();  // REP STOSW
            c.write(16, seg, kText + i, 0);
        }
        set_byte(kEditing, 0);
        set_word(kTop, 0);
        c.tick();
    }

    void draw_page(bool place_cursor) {
        hook(kHookScreen);
        c.ds = c.cs;
        c.tick();
        uint32_t top = word(kTop);
        if (place_cursor && editing()) {
            uint32_t line = 0, col = 0;
            const uint32_t cur = cursor();
            for (uint32_t i = 0; i < cur && i < kScanEnd; ++i) {
                c.tick();
                c.tick();
                const uint8_t b = text(i);
                if (b == 0) break;
                if (b == 13) {
                    ++line;
                    col = 0;
                } else {
                    ++col;
                }
            }
            set_word(kLine, line);
            set_word(kColumn, col);
            top = std::min(top, line);
            if (top + 34 < line) top = line - 34;
            set_word(kTop, top);
        }
        uint32_t p = 0;
        for (uint32_t k = 0; k < top; ++k) {
            p = line_end(p);
            c.tick();
            // The page is scrolled past the last line: nothing is drawn and the cells keep what
            // the caller put in them.
            if (p >= kScanEnd || text(p) == 0) return;
            ++p;
        }
        const bool edit = editing();
        const uint8_t attribute = byte(kAttribute);
        for (uint32_t i = 0; i < 35; ++i) {
            // Screen row 13 + i, column 2, at two bytes a cell and 80 cells a row: 13 * 160 + 4 =
            // 2084.
            const uint32_t row = 2084 + 160 * i;
            for (uint32_t col = 0;; ++col, ++p) {
                c.tick();
                c.tick();
                const uint8_t b = p < kScanEnd ? text(p) : 0;
                uint16_t cell;
                // The low byte is the character and the high byte its attribute. While editing,
                // line breaks and the terminator show character 20 instead of 0.
                if (b == 0) cell = edit ? 0x0214 : 0x0400;
                else if (b == 13) cell = edit ? 0x0114 : 0x0300;
                else if (b == ' ') cell = 0x0320;
                else cell = uint16_t(b | attribute << 8);
                // The box ends after 76 text columns: longer lines are cut there.
                if (col < kDrawnColumns) c.write(16, c.es, row + 2 * col, cell);
                // Rows below the end of the text are not written at all.
                if (b == 0) return;
                if (b == 13) {
                    ++p;
                    break;
                }
            }
        }
    }

    void draw_cursor() {
        c.tick();
        if (!editing()) return;
        hook(kHookScreen);
        // A line above the top wraps to a large 16-bit value, as 3 - 5 = 65534, so the single test
        // against 35 rejects it as well.
        const uint32_t r = uint16_t(word(kLine) - word(kTop));
        const uint32_t col = word(kColumn);
        c.tick();
        if (r >= 35 || col >= kDrawnColumns) return;
        const uint32_t at = 2084 + 160 * r + 2 * col;
        const uint32_t cell = c.read(16, c.es, at);
        // Keeps bit 3 of the old attribute and replaces the rest with 0x30: 12 becomes 0x38.
        const uint32_t attr = ((cell >> 8) & 0x08) | 0x30;
        c.write(16, c.es, at, (cell & 0xFF) | attr << 8);
    }

    void key_routine() {
        c.ds = c.cs;
        c.tick();
        c.si = editing() ? kEditKeys : kViewKeys;
        hook(kHookLookup);
        after_lookup();
    }
    // A set carry flag means that no row matched: the key is unused while viewing and tried as
    // text while editing.
    void after_lookup() {
        c.tick();
        if (c.is_set(Cpu::CF)) {
            if (editing()) return typed();
            c.ax = 0;
            return;
        }
        const uint16_t target = word(c.si);
        // The target is read from machine memory, so it is checked before the subtraction below
        // could wrap or leave the label range.
        if (target < 0x8000 || target > 0x8054) throw CoreError("Invalid message key target");
        // Set before the run, so that a target can still report an unused key by writing 0, as
        // 0x8013 does.
        c.ax = 1;
        run(target - 0x8000u);
    }
    void typed() {
        c.tick();
        if (c.cx == 0x11C) return insert_char(13);
        typed_character();
    }
    void typed_character() {
        c.tick();
        // Alt keys arrive with the scan code in the high byte and dl at 0, and Ctrl letters as 1
        // to 26, so both are left unused here.
        if (c.cl == 0 || c.dl < 32) {
            c.ax = 0;
            return;
        }
        insert_char(c.dl);
    }
    // wrap() measures the line the cursor is on, so it runs while the cursor still stands on the
    // new character, and right() follows. A full text leaves text and cursor alone, yet the key
    // counts as used.
    void insert_char(uint8_t ch) {
        const uint32_t cur = cursor();
        if (!open_gap(cur, 1)) return used();
        put(cur, ch);
        wrap();
        right();
    }
    // Goes one space at a time so that each may wrap the line. The last used() sets ax even for a
    // count of 0.
    void insert_spaces(uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            c.tick();
            insert_char(' ');
        }
        used();
    }
    void scroll(int delta) {
        c.tick();
        // Signed arithmetic lets 10 - 35 = -25 be clamped to 0 instead of wrapping to a huge line
        // number.
        int32_t top = int32_t(word(kTop)) + delta;
        top = std::clamp<int32_t>(top, 0, kMaxTop);
        store_top(uint32_t(top));
    }
    void store_top(uint32_t top) {
        set_word(kTop, top);
        used();
    }
    void left() {
        c.tick();
        const uint32_t cur = cursor();
        if (cur > 0) set_cursor(cur - 1);
        used();
    }
    // The cursor may rest on the terminator but goes no further: in "ab" it stops at 2, where this
    // byte and the next are zero.
    void right() {
        c.tick();
        const uint32_t cur = cursor();
        if (cur < kLastCursor && (text(cur) != 0 || text(cur + 1) != 0)) set_cursor(cur + 1);
        used();
    }
    // s - 1 is the 13 closing the line above, so s - 1 - ps is that line's length and limits the
    // column. With "ab", 13, "cdef" column 3 goes to offset 2.
    void up_once(uint32_t col) {
        const uint32_t s = line_start(cursor());
        c.tick();
        if (s == 0) return;
        const uint32_t ps = line_start(s - 1);
        set_cursor(ps + std::min(col, s - 1 - ps));
    }
    // Does nothing on the last line. With "abcd", 13, "xy" column 3 goes to 5 + min(3, 2) = 7, the
    // end of the shorter line.
    void down_once(uint32_t col) {
        const uint32_t p = line_end(cursor());
        c.tick();
        if (p >= kScanEnd || text(p) == 0) return;
        const uint32_t ns = p + 1;
        const uint32_t e = line_end(ns);
        const uint32_t next = ns + std::min(col, e - ns);
        if (next < kLastCursor) set_cursor(next);
    }
    void up(uint32_t times) {
        // Read once, as the last drawing stored it, so crossing a short line does not narrow the
        // column for the lines after it.
        const uint32_t col = word(kColumn);
        for (uint32_t k = 0; k < times; ++k) up_once(col);
        used();
    }
    void down(uint32_t times) {
        const uint32_t col = word(kColumn);
        for (uint32_t k = 0; k < times; ++k) down_once(col);
        used();
    }
    // Deleting a 13 joins two lines, and the joined line may need a new break.
    void delete_at_cursor() {
        delete_bytes(cursor(), 1);
        wrap();
        used();
    }
    // Differs from typing a space in that the cursor stays in front of it.
    void insert_space() {
        const uint32_t cur = cursor();
        if (open_gap(cur, 1)) {
            put(cur, ' ');
            wrap();
        }
        used();
    }
    void backspace() {
        c.tick();
        if (cursor() == 0) return used();
        set_cursor(cursor() - 1);
        delete_at_cursor();
    }
    void delete_line() {
        const uint32_t s = line_start(cursor());
        // The extra 1 takes the closing 13 along, so the next line moves up to s.
        const uint32_t count = line_end(s) - s + 1;
        delete_bytes(s, count);
        set_cursor(s);
        used();
    }
    void clear() {
        c.tick();
        c.di = 0x6001;
        c.cx = 4;
        hook(kHookAsk);
        c.tick();
        // Only a nonzero answer empties the text, and that also ends editing.
        if (c.dx != 0) initialise();
        used();
    }
    void home() {
        set_cursor(line_start(cursor()));
        used();
    }
    void end() {
        // line_end() can return 8003 when no zero byte lies in the text, hence the limit.
        set_cursor(std::min<uint32_t>(line_end(cursor()), kLastCursor));
        used();
    }
    // Includes the terminator: "ab" gives 3, and 8,000 bytes without a zero give 8001.
    void length_plus_one() {
        uint32_t n = 0;
        while (n < kTextSize && text(n) != 0) {
            c.tick();
            ++n;
        }
        c.ax = uint16_t(n + 1);
    }

    // Labels that share a case run the same routine from its start. Those with arguments take them
    // from registers, such as the count in cx or the offset in si.
    void run(unsigned k) {
        switch (0x8000 + k) {
        case 0x8000: return initialise();
        case 0x8001: return draw_page(true);
        case 0x8010: return draw_cursor();
        case 0x8011:
        case 0x8050: c.tick(); return;
        case 0x8012: return key_routine();
        case 0x8013: c.tick(); c.ax = 0; return;
        case 0x8014: return after_lookup();
        case 0x8015: return typed();
        case 0x8016: return typed_character();
        case 0x8017: return insert_char(c.dl);
        case 0x8019: return insert_spaces(8);
        case 0x801A: return insert_spaces(c.cx);
        case 0x801B: return scroll(-1);
        case 0x801C: return scroll(1);
        case 0x801E: return scroll(-35);
        case 0x8020: return scroll(35);
        case 0x801D:
        case 0x801F:
        case 0x8021: return store_top(std::min<uint32_t>(c.ax, kMaxTop));
        case 0x8022:
            set_word(kTop, 0);
            set_word(kLine, 0);
            set_cursor(0);
            set_byte(kEditing, 1);
            return used();
        case 0x8023: set_byte(kEditing, 0); return used();
        case 0x8024: return left();
        case 0x8025: return right();
        case 0x8027:
        case 0x8028:
        case 0x8029: return up(1);
        case 0x802B: return up(35);
        case 0x802C: return up(c.cx);
        case 0x802D:
        case 0x802E:
        case 0x802F:
        case 0x8030: return down(1);
        case 0x8032: return down(35);
        case 0x8033: return down(c.cx);
        case 0x8034: return delete_at_cursor();
        case 0x8035: return insert_space();
        case 0x8037: return backspace();
        case 0x8039:
        case 0x803A:
        case 0x803B: return delete_line();
        case 0x803C: return clear();
        case 0x803E: return home();
        case 0x803F:
        case 0x8040:
        case 0x8041: return end();
        case 0x8042:
        case 0x8043:
        case 0x8044: c.si = uint16_t(line_start(std::min<uint32_t>(c.si, kTextSize))); return;
        case 0x8045:
        case 0x8046:
        case 0x8047: open_gap(std::min<uint32_t>(c.si, kLastCursor), std::max<uint32_t>(c.dx, 1)); return;
        case 0x8048:
        case 0x8049: delete_bytes(c.si, c.dx); return;
        case 0x804A:
        case 0x804B:
        case 0x804C:
        case 0x804D:
        case 0x804E:
        case 0x804F: return wrap();
        case 0x8051:
        case 0x8052: return length_plus_one();
        case 0x8053: c.tick(); c.ds = c.cs; c.dx = kText; return;
        case 0x8054:
            // Switches between two attributes: 12 ^ 10 = 6 and 6 ^ 10 = 12.
            set_byte(kAttribute, byte(kAttribute) ^ 10);
            return used();
        case 0x8018:
        case 0x8026:
        case 0x802A:
        case 0x8031:
        case 0x8036:
        case 0x8038:
        case 0x803D: return used();
        default:
            // 0x8002..0x800F: the page's line loop without placing the cursor.
            if (k >= 2 && k <= 0x0F) return draw_page(false);
            throw CoreError("Invalid message key target");
        }
    }
};

}  // namespace

const std::array<uint8_t, 8125> initial = make_initial();

void execute(Core& core, unsigned entry) {
    if (entry < 0x8000 || entry > 0x8054) throw CoreError("Invalid message key target");
    Run(core).run(entry - 0x8000);
}

void install(Core& core, unsigned segment) {
    const uint16_t seg = uint16_t(segment);
    // The image spans the text as well, so a second install also empties the message.
    for (std::size_t i = 0; i < initial.size(); ++i) core.write(8, seg, 0x0100 + uint32_t(i), initial[i]);
    for (unsigned k = 0; k < kEntryCount; ++k)
        core.bind(FarAddress(seg, uint16_t(0x8000 + k)), [k](Core& c) { execute(c, 0x8000 + k); }, 0);
}

}  // namespace vl::message_source
