// The emulated editing routines that work on more than one cell: block
// marking and the clipboard (copy, paste, overwrite, mix, swap, cut), the
// block transformations (slides, wipes, volume setting and amplification,
// transposition, doubling, halving and rolling), cell and row insert and
// delete, pick-up, the edit mask, template mode and the template set-up.
// Each runs with CS = DS = 0x2000 on the unpacked pattern buffer and returns
// AX = 1. The clipboard is one block in the editor's DOS heap.
#include <algorithm>
#include <array>

#include "core/error.hpp"
#include "editor/editor_data.hpp"
#include "editor/editor_routines.hpp"
#include "editor/pattern_editor.hpp"
#include "editor/routine_support.hpp"

namespace vl::pe {
namespace {

// Runs the multi-cell pattern edits on emulated memory through a table from routine names to C++
// bodies. block_execute passes an entry to run_routine with that table; the chosen body gets a Bx,
// reads the cursor, block and key history from the data segment, edits five-byte cells in the
// buffer segment and usually ends with done(). The clipboard is a heap segment holding width and
// height as two words, then the cells row by row. Undo entries are added before the cells they
// cover change, and the key history decides whether a repeated key adds another, does something
// different or does nothing.
constexpr std::array<uint8_t, 5> kEmpty = {253, 0, 255, 0, 0};

// Character words of the keys whose second press in a row does something else.
namespace alt {
constexpr uint16_t mark_channel = 0x2600, mix = 0x3200, overwrite = 0x1800, paste = 0x1900,
                   wipe = 0x2C00, slide = 0x2500, wipe_commands = 0x2D00, set_instrument = 0x1F00,
                   set_volume = 0x2F00, wipe_volumes = 0x1100, semi_up = 0x1000, semi_down = 0x1E00;
}

// The names are resolved when the single instance in off() is built, and the bodies then call the
// emulated routines through these offsets.
struct Offsets {
    uint16_t add_undo = symbol("PE_AddToUndoBuffer");
    uint16_t last_channel = symbol("Music_GetLastChannel");
    uint16_t fill_header = symbol("PE_FillHeader");
    uint16_t save_screen = symbol("s_savescreen");
    uint16_t restore_screen = symbol("s_restorescreen");
    uint16_t song_segment = symbol("Music_GetSongSegment");
    uint16_t instrument_mode = symbol("Music_GetInstrumentMode");
    uint16_t get_volume = symbol("pegetvolume");
    uint16_t block_copy = symbol("PEFunction_BlockCopy");
    uint16_t slide_command = symbol("pefunction_slidecommand");
};

const Offsets& off() {
    // Built on first use, so the symbol lookups do not run during static initialisation.
    static const Offsets o;
    return o;
}

// Both edges belong to the block, hence the + 1: left 3 and right 5 give a width of 3, and a
// single cell is 1 by 1.
struct Block {
    uint16_t left, top, right, bottom;
    uint32_t width() const { return uint32_t{right} - left + 1; }
    uint32_t height() const { return uint32_t{bottom} - top + 1; }
};

// Gives the bodies cell, clipboard, undo and heap access. Rows and channels are not range-checked
// here, so callers must clip them first.
struct Bx : RoutineCore {

    uint16_t buffer() { return v16(ds::buffer_segment); }
    uint16_t clipboard() { return v16(ds::clipboard); }
    bool marked() { return v16(ds::block_marked) != 0; }
    Block block() {
        return {v16(ds::block_left), v16(ds::block_top), v16(ds::block_right), v16(ds::block_bottom)};
    }
    bool repeated(uint16_t code) { return v16(ds::key_history1 + 2) == code; }
    // This implies repeated(), so a body that treats the second and third press differently must
    // test this one first.
    bool repeated_twice(uint16_t code) { return repeated(code) && v16(ds::key_history2 + 2) == code; }

    // Byte offset of a cell in the pattern buffer; channel 2 of row 0 starts at byte 10.
    static uint32_t at(uint32_t r, uint32_t ch) { return r * kRowBytes + ch * 5; }
    uint8_t get(uint32_t r, uint32_t ch, unsigned i) {
        c.tick();
        return static_cast<uint8_t>(c.read(8, buffer(), at(r, ch) + i));
    }
    void put(uint32_t r, uint32_t ch, unsigned i, uint32_t v) {
        c.tick();
        c.write(8, buffer(), at(r, ch) + i, v & 0xFF);
    }
    std::array<uint8_t, 5> cell(uint32_t r, uint32_t ch) {
        std::array<uint8_t, 5> out{};
        for (unsigned i = 0; i < 5; ++i) out[i] = get(r, ch, i);
        return out;
    }
    void set_cell(uint32_t r, uint32_t ch, const std::array<uint8_t, 5>& v) {
        for (unsigned i = 0; i < 5; ++i) put(r, ch, i, v[i]);
    }
    // Copies and leaves the source as it is, so a loop that shifts rows must read each source row
    // before overwriting it.
    void move_cell(uint32_t to_row, uint32_t from_row, uint32_t ch) { set_cell(to_row, ch, cell(from_row, ch)); }

    // A cell of the clipboard block: row i, column j.
    std::array<uint8_t, 5> clip(uint16_t segment, uint32_t width, uint32_t i, uint32_t j) {
        std::array<uint8_t, 5> out{};
        // Skips the 4-byte size header. With width 3, row 1, column 2 is cell 5 and starts at byte
        // 29.
        const uint32_t o = 4 + (i * width + j) * 5;
        for (unsigned k = 0; k < 5; ++k) {
            c.tick();
            out[k] = static_cast<uint8_t>(c.read(8, segment, o + k));
        }
        return out;
    }

    void undo(uint16_t reason) {
        // The undo routine takes its reason in DI, so the old DI is kept and put back for the
        // body.
        const uint16_t di = c.di;
        c.di = reason;
        call(off().add_undo);
        c.di = di;
    }

    // Heap: a segment of `paragraphs`, or 0 when there is no room.
    uint16_t allocate(uint32_t paragraphs) {
        // DOS function 48h takes the paragraph count in BX and returns the segment in AX, or sets
        // the carry when it fails.
        c.bx = static_cast<uint16_t>(paragraphs);
        c.ah = 0x48;
        c.interrupt(0x21);
        return c.is_set(Cpu::CF) ? 0 : c.ax;
    }
    void release(uint16_t segment) {
        // DOS function 49h expects the segment in ES, so ES is borrowed for the call and then
        // restored.
        const uint16_t es = c.es;
        c.es = segment;
        c.ah = 0x49;
        c.interrupt(0x21);
        c.es = es;
    }
};

bool empty_cell(const std::array<uint8_t, 5>& v) { return v == kEmpty; }

// ---------------------------------------------------------------------------
// Row and cell edits, pick-up, edit mask, template mode

// Channels the cell insert and delete keys act on: the template's width in
// template mode on the note column with a one-row template, else one.
uint32_t template_width(Bx& x) {
    const uint16_t ch = x.channel();
    if (x.v8(ds::template_mode) == 0 || x.v16(ds::cursor_column) != 0) return 1;
    const uint16_t clip = x.clipboard();
    if (clip == 0) return 1;
    x.c.tick();
    // The word at offset 2 is the height; a template of several rows does not widen the edit.
    if (x.c.read(16, clip, 2) != 1) return 1;
    const uint32_t width = x.c.read(16, clip, 0);
    // Clipped to the channels from the cursor to channel 63: a template 8 wide at channel 60 gives
    // 4. A stored width of 0 still gives 1.
    return std::max<uint32_t>(1, std::min<uint32_t>(width, 64u - ch));
}

void cell_insert(Bx& x) {
    const uint32_t n = template_width(x);
    x.changed();
    const uint16_t row = x.row(), last = x.last(), first = x.channel();
    for (uint32_t ch = first; ch < first + n; ++ch) {
        // Works upwards from the last row so that each row is read before it is overwritten; the
        // cell in the last row is lost.
        for (uint32_t r = last; r > row; --r) x.move_cell(r, r - 1, ch);
        x.set_cell(row, ch, kEmpty);
    }
    x.done();
}

void cell_delete(Bx& x) {
    const uint32_t n = template_width(x);
    x.changed();
    const uint16_t row = x.row(), last = x.last(), first = x.channel();
    for (uint32_t ch = first; ch < first + n; ++ch) {
        // Works downwards, the opposite of the insert, because each row takes the one below it.
        // The last row then has no source and is emptied.
        for (uint32_t r = row; r < last; ++r) x.move_cell(r, r + 1, ch);
        x.set_cell(last, ch, kEmpty);
    }
    x.done();
}

// Takes the empty cell from the data segment instead of kEmpty, so row_insert fills with whatever
// the emulated program holds there.
std::array<uint8_t, 5> empty_of_data(Bx& x) {
    std::array<uint8_t, 5> e{};
    for (unsigned i = 0; i < 5; ++i) e[i] = x.v8(static_cast<uint16_t>(ds::empty_cell + i));
    return e;
}

void row_insert(Bx& x) {
    // No new undo entry is added while the low byte of this history word is 210; row_delete does
    // the same with 211.
    if ((x.v16(ds::key_history1) & 0xFF) != 210) x.undo(19);
    const uint16_t row = x.row(), last = x.last();
    const auto empty = empty_of_data(x);
    for (uint32_t ch = 0; ch < 64; ++ch) {
        for (uint32_t r = last; r > row; --r) x.move_cell(r, r - 1, ch);
        x.set_cell(row, ch, empty);
    }
    x.done();
}

void row_delete(Bx& x) {
    if ((x.v16(ds::key_history1) & 0xFF) != 211) x.undo(20);
    const uint16_t row = x.row(), last = x.last();
    for (uint32_t ch = 0; ch < 64; ++ch) {
        for (uint32_t r = row; r < last; ++r) x.move_cell(r, r + 1, ch);
        x.set_cell(last, ch, kEmpty);
    }
    x.done();
}

void pick_up(Bx& x) {
    const uint8_t mode = x.v8(ds::template_mode);
    // Picking up leaves template modes 1 to 3; mode 4 stays on.
    if (mode >= 1 && mode <= 3) x.s8(ds::template_mode, 0);
    const auto v = x.cell(x.row(), x.channel());
    x.s8(ds::last_note, v[0]);
    // Instrument 0 means the cell has none, so the current one is kept. The other fields are taken
    // even when empty, so last_volume can become 255.
    if (v[1] != 0) x.s8(ds::current_instrument, v[1]);
    x.s8(ds::last_volume, v[2]);
    x.s8(ds::last_effect, v[3]);
    x.s8(ds::last_parameter, v[4]);
    x.done();
}

void set_mask(Bx& x) {
    // Columns beyond 8 share the mask bit of column 8.
    const uint16_t column = std::min<uint16_t>(x.v16(ds::cursor_column), 8);
    const uint8_t bit = x.v8(static_cast<uint16_t>(ds::mask_bits + column));
    // The exclusive or switches the bit, so a second call on the same column restores the mask.
    x.s8(ds::edit_mask, x.v8(ds::edit_mask) ^ bit);
    x.done();
}

// Hands its results back in registers and does not end with done(). ES:DI is the target cell,
// DS:SI the first clipboard cell past the 4-byte header, BX the channel, BP the buffer offset just
// past the last row, DX the width and CX the height. It expects a clipboard to exist.
void template_setup(Bx& x) {
    Core& c = x.c;
    const uint8_t note = c.al;
    const uint16_t clip = x.clipboard();
    c.es = x.buffer();
    c.di = static_cast<uint16_t>(Bx::at(x.row(), x.channel()));
    c.bx = x.channel();
    c.bp = static_cast<uint16_t>((uint32_t{x.last()} + 1) * kRowBytes);
    c.ds = clip;
    c.si = 4;
    c.tick();
    c.dx = static_cast<uint16_t>(c.read(16, clip, 0));
    c.cx = static_cast<uint16_t>(c.read(16, clip, 2));
    c.al = note;
    // AH is the transposition from the template's first note to the played one: 60 played over a
    // template starting at 48 gives 12. A lower played note wraps modulo 256.
    c.ah = static_cast<uint8_t>(note - c.read(8, clip, 4));
}

// ---------------------------------------------------------------------------
// Block marking and the clipboard

// With no block marked, the block becomes the cell at (r, ch): true then.
bool mark_new(Bx& x, uint16_t ch, uint16_t r) {
    // False tells the caller that a block exists and has to be adjusted instead.
    if (x.marked()) return false;
    x.s16(ds::block_marked, 1);
    x.s16(ds::block_left, ch), x.s16(ds::block_right, ch);
    x.s16(ds::block_top, r), x.s16(ds::block_bottom, r);
    return true;
}

void mark_begin(Bx& x) {
    const uint16_t ch = x.channel(), r = x.row();
    if (mark_new(x, ch, r)) return x.done();
    const Block b = x.block();
    // A cursor beyond the far edge turns that edge into the near one, which keeps left <= right
    // and top <= bottom: channels 2 to 5 with the cursor at 8 become 5 to 8. Rows follow the same
    // rule below.
    if (ch <= b.right) x.s16(ds::block_left, ch);
    else x.s16(ds::block_left, b.right), x.s16(ds::block_right, ch);
    if (r <= b.bottom) x.s16(ds::block_top, r);
    else x.s16(ds::block_top, b.bottom), x.s16(ds::block_bottom, r);
    x.done();
}

void mark_end(Bx& x) {
    const uint16_t ch = x.channel(), r = x.row();
    if (mark_new(x, ch, r)) return x.done();
    const Block b = x.block();
    // The mirror case of mark_begin: a cursor before the near edge makes that edge the far one, so
    // channels 2 to 5 with the cursor at 0 become 0 to 2.
    if (ch < b.left) x.s16(ds::block_right, b.left), x.s16(ds::block_left, ch);
    else x.s16(ds::block_right, ch);
    if (r >= b.top) x.s16(ds::block_bottom, r);
    else x.s16(ds::block_bottom, b.top), x.s16(ds::block_top, r);
    x.done();
}

void mark_channel(Bx& x) {
    x.call(off().last_channel);
    const uint16_t lc = x.c.ax, last = x.last();
    const Block b = x.block();
    // True when the block already covers the whole pattern. Repeated presses therefore go from the
    // cursor's channel to all channels and back to one channel.
    const bool whole = b.left == 0 && b.top == 0 && b.right == lc && b.bottom == last;
    if (x.repeated(alt::mark_channel) && !whole) {
        x.s16(ds::block_left, 0), x.s16(ds::block_right, lc);
    } else {
        const uint16_t ch = x.channel();
        x.s16(ds::block_left, ch), x.s16(ds::block_right, ch);
    }
    x.s16(ds::block_top, 0), x.s16(ds::block_bottom, last);
    x.s16(ds::block_marked, 1);
    x.done();
}

void unmark(Bx& x) {
    // Works in stages: the first call drops the mark and keeps the clipboard, the next frees the
    // clipboard, and a further one shows the dialog.
    if (x.marked()) {
        x.s16(ds::block_marked, 0);
    } else if (const uint16_t clip = x.clipboard(); clip != 0) {
        x.release(clip);
        x.s16(ds::clipboard, 0);
    } else {
        x.dialog(dialog::no_block_data);
    }
    x.done();
}

void block_copy(Bx& x) {
    // The comma form runs the dialog and then done() before leaving; the other bodies use it for
    // their refusals too.
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    // The old clipboard is freed first so that its memory can serve the new one. Its segment is
    // cleared as well, so a failed allocation leaves no clipboard instead of a stale segment.
    if (const uint16_t clip = x.clipboard(); clip != 0) {
        x.release(clip);
        x.s16(ds::clipboard, 0);
    }
    const Block b = x.block();
    const uint32_t w = b.width(), h = b.height();
    // Adds 4 header bytes and 15 for rounding up to 16-byte paragraphs: a 2 by 3 block needs 34
    // bytes, and 49 / 16 gives 3 paragraphs.
    const uint16_t clip = x.allocate((w * h * 5 + 19) / 16);
    if (clip == 0) {
        // The out-of-memory steps save the screen around their dialog.
        x.call(off().fill_header);
        x.call(off().save_screen);
        x.dialog(dialog::out_of_memory);
        x.call(off().restore_screen);
        return x.done();
    }
    x.s16(ds::clipboard, clip);
    x.c.tick();
    x.c.write(16, clip, 0, w);
    x.c.write(16, clip, 2, h);
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            const auto v = x.cell(b.top + i, b.left + j);
            for (unsigned k = 0; k < 5; ++k) {
                x.c.tick();
                x.c.write(8, clip, 4 + (i * w + j) * 5 + k, v[k]);
            }
        }
    x.done();
}

// Each clipboard cell with its target cell at the cursor, clipped at channel
// 63 and the last row.
template <typename F>
void each_target(Bx& x, uint16_t clip, F&& f) {
    x.c.tick();
    // The full width w goes to clip() even when columns are cut off at channel 63, so the
    // following rows are still read from the right place.
    const uint32_t w = x.c.read(16, clip, 0), h = x.c.read(16, clip, 2);
    const uint32_t row = x.row(), ch = x.channel(), last = x.last();
    for (uint32_t i = 0; i < h && row + i <= last; ++i)
        for (uint32_t j = 0; j < w; ++j)
            if (ch + j <= 63) f(row + i, ch + j, x.clip(clip, w, i, j));
}

void write_clipboard(Bx& x, uint16_t clip) {
    each_target(x, clip, [&](uint32_t r, uint32_t ch, const std::array<uint8_t, 5>& v) { x.set_cell(r, ch, v); });
}

void overwrite(Bx& x) {
    const uint16_t clip = x.clipboard();
    if (clip == 0) return x.dialog(dialog::no_block_data), x.done();
    // A second overwrite in a row does nothing, so it adds no undo entry either.
    if (x.repeated(alt::overwrite)) return x.done();
    x.undo(10);
    write_clipboard(x, clip);
    x.done();
}

void paste(Bx& x) {
    const uint16_t clip = x.clipboard();
    if (clip == 0) return x.dialog(dialog::no_block_data), x.done();
    // Unlike overwrite, a repeated paste inserts the block again; it only skips the new undo
    // entry.
    if (!x.repeated(alt::paste)) x.undo(11);
    x.c.tick();
    const uint32_t w = x.c.read(16, clip, 0), h = x.c.read(16, clip, 2);
    const uint32_t row = x.row(), ch = x.channel();
    // A block taller than the pattern, more than one channel wide and pasted at the top left cell
    // lengthens the pattern: 96 rows into a 64-row pattern set last_row to 95.
    if (h > uint32_t{x.last()} + 1 && row == 0 && ch == 0 && w > 1) x.s16(ds::last_row, h - 1);
    // Read after the possible change above, so the move and the write both see the new length.
    const uint32_t last = x.last();
    // Shifts the rows from the cursor down by h, bottom first so that no source is overwritten
    // before it is read. With the cursor at row 4, h = 8 and last = 63, row 63 takes row 55 and
    // finally row 12 takes row 4. The test r <= last ends the loop should the unsigned r wrap
    // below zero.
    for (uint32_t j = 0; j < w && ch + j <= 63; ++j)
        for (uint32_t r = last; r >= row + h && r <= last; --r) x.move_cell(r, r - h, ch + j);
    write_clipboard(x, clip);
    x.done();
}

void mix(Bx& x) {
    const uint16_t clip = x.clipboard();
    if (clip == 0) return x.dialog(dialog::no_block_data), x.done();
    // Tested before the plain repeat, which a third press would match as well.
    if (x.repeated_twice(alt::mix)) return x.done();
    if (x.repeated(alt::mix)) {
        constexpr uint8_t kFieldEmpty[5] = {253, 0, 255, 0, 0};
        // The second press merges byte by byte: a cell 60, 1, 255, 0, 0 keeps its note and
        // instrument but takes the clipboard's volume, effect and parameter. It relies on the undo
        // entry made by the first press.
        each_target(x, clip, [&](uint32_t r, uint32_t c, const std::array<uint8_t, 5>& v) {
            for (unsigned k = 0; k < 5; ++k)
                if (x.get(r, c, k) == kFieldEmpty[k]) x.put(r, c, k, v[k]);
        });
        return x.done();
    }
    x.undo(9);
    // The first press fills only cells that are empty in all five bytes, so a cell with just a
    // volume is left alone.
    each_target(x, clip, [&](uint32_t r, uint32_t c, const std::array<uint8_t, 5>& v) {
        if (empty_cell(x.cell(r, c))) x.set_cell(r, c, v);
    });
    x.done();
}

bool inside(Bx& x, uint32_t ch, uint32_t r) {
    const Block b = x.block();
    return ch >= b.left && ch <= b.right && r >= b.top && r <= b.bottom;
}

void swap_corner(Bx& x) {
    // Expects the corner's channel in AX and its row in BX.
    if (inside(x, x.c.ax, x.c.bx)) x.dialog(dialog::overlap);
    x.done();
}

void swap(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    const Block b = x.block();
    const uint32_t w = b.width(), h = b.height(), c = x.channel(), r = x.row();
    // Source and target have the same size, so if they overlap at all, a corner of the target lies
    // inside the marked block; testing four points is enough.
    const uint32_t corners[4][2] = {{c, r}, {c + w - 1, r}, {c + w - 1, r + h - 1}, {c, r + h - 1}};
    for (const auto& k : corners)
        if (inside(x, k[0], k[1])) return x.dialog(dialog::overlap), x.done();
    x.undo(17);
    // The whole target must fit, as nothing is clipped here: a block 4 wide at channel 61 would
    // end at 64 and is refused.
    if (c + w > 64 || r + h - 1 > x.last()) return x.dialog(dialog::swap_range), x.done();
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            // Holds the marked cell while its place is overwritten, since the exchange goes cell
            // by cell without a second buffer.
            const auto a = x.cell(b.top + i, b.left + j);
            x.set_cell(b.top + i, b.left + j, x.cell(r + i, c + j));
            x.set_cell(r + i, c + j, a);
        }
    x.done();
}

void wipe_block(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    // A repeat stops before the copy below, which would otherwise replace the clipboard with the
    // cells just emptied.
    if (x.repeated(alt::wipe)) return x.done();
    x.undo(18);
    // Cuts by copying the block to the clipboard first. In template mode the clipboard holds the
    // template, so it is not replaced.
    if (x.v8(ds::template_mode) == 0) x.call(off().block_copy);
    const Block b = x.block();
    for (uint32_t r = b.top; r <= b.bottom; ++r)
        for (uint32_t ch = b.left; ch <= b.right; ++ch) x.set_cell(r, ch, kEmpty);
    x.done();
}

// ---------------------------------------------------------------------------
// Block transformations

// Each cell of the block, rows outer.
template <typename F>
void each_cell(Bx& x, const Block& b, F&& f) {
    for (uint32_t r = b.top; r <= b.bottom; ++r)
        for (uint32_t ch = b.left; ch <= b.right; ++ch) {
            x.c.tick();
            f(r, ch);
        }
}

// Byte k of one channel slid from the top row's value b to the bottom
// row's value a in 8.8 fixed point.
void slide(Bx& x, const Block& blk, uint32_t ch, unsigned k, uint8_t b, uint8_t a) {
    // Must not be 0, because it is the divisor below; both callers leave out one-row blocks.
    const uint32_t n = uint32_t{blk.bottom} - blk.top;
    const int d = int{a} - int{b};
    const uint32_t m = static_cast<uint32_t>(d < 0 ? -d : d);
    // The step is split into whole part and 256ths. From 0 to 64 over 3 rows, q = 21, r = 1 and f
    // = 85, so s = 5461 and the rows get 0, 21 and 42.
    const uint32_t q = (m / n) & 0xFF, r = m % n;
    const uint32_t f = ((r << 8) / n) & 0xFF;
    uint16_t s = static_cast<uint16_t>(q * 256 + f);
    if (d < 0) s = static_cast<uint16_t>(-s);
    // A falling slide starts with a full fraction, so truncation does not drop the value a row too
    // early: from 64 to 60 over 16 rows the step is 64/256, and 64 is written four times before
    // 63.
    uint16_t v = static_cast<uint16_t>(b * 256 + (d < 0 ? 255 : 0));
    // The bottom row is not written; it must already hold the end value.
    for (uint32_t row = blk.top; row < blk.bottom; ++row) {
        x.put(row, ch, k, v >> 8);
        v = static_cast<uint16_t>(v + s);
    }
}

// pegetvolume: DL = note, DH = instrument; DL = the default volume with the
// carry clear, or the carry set when the cell has none.
void get_volume(Bx& x) {
    Core& c = x.c;
    const uint8_t note = c.dl, instrument = c.dh;
    const uint16_t ax = c.ax, ds_ = c.ds;
    // Set in advance so that the early returns report "no volume"; only the end of the routine
    // clears it.
    c.flag(Cpu::CF, true);
    if (note > 119 || instrument == 0) return;
    x.call(off().song_segment);
    const uint16_t S = c.ax;
    c.ax = ax;
    c.tick();
    uint32_t sample = instrument;
    // With this bit set the cell's number names an instrument, whose record gives the sample for
    // the note at byte 65 + 2 * note; otherwise the number is the sample itself. Numbers start at
    // 1, so number 3 uses the third word of the offset table.
    if (c.read(8, S, 44) & 4) {
        const uint32_t record = c.read(16, S, song_segment::instrument_offsets + 2 * (instrument - 1u));
        sample = c.read(8, S, record + 65 + 2u * note);
        if (sample == 0) return;
    }
    c.tick();
    const uint32_t header = c.read(16, S, song_segment::sample_offsets + 2 * (sample - 1));
    c.dl = static_cast<uint8_t>(c.read(8, S, header + 19));
    c.ds = ds_;
    c.flag(Cpu::CF, false);
}

// The default volume of a cell's note and instrument through pegetvolume.
bool default_volume(Bx& x, const std::array<uint8_t, 5>& v, uint8_t& out) {
    const uint16_t dx = x.c.dx;
    x.c.dl = v[0];
    x.c.dh = v[1];
    x.call(off().get_volume);
    const bool found = !x.c.is_set(Cpu::CF);
    // Assigned even when no volume was found, so callers must check the result before using it.
    out = x.c.dl;
    x.c.dx = dx;
    return found;
}

void alt_k(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    // The first press slides the volumes, the second empties them, and a third in a row does
    // nothing.
    if (x.repeated_twice(alt::slide)) return x.done();
    const Block b = x.block();
    if (x.repeated(alt::slide)) {
        x.undo(8);
        each_cell(x, b, [&](uint32_t r, uint32_t ch) { x.put(r, ch, 2, 255); });
        return x.done();
    }
    x.undo(7);
    // One row has nothing between its ends, and slide() would divide by zero.
    if (b.bottom == b.top) return x.done();
    for (uint32_t ch = b.left; ch <= b.right; ++ch) {
        const auto bottom = x.cell(b.bottom, ch), top = x.cell(b.top, ch);
        uint8_t a = bottom[2], v = top[2];
        // An end without a volume takes the default volume of its note and instrument; if there is
        // none, the channel is skipped.
        if (a == 255 && !default_volume(x, bottom, a)) continue;
        if (v == 255 && !default_volume(x, top, v)) continue;
        // Both ends must lie in the same range, 0 to 64 or 128 to 192. Ends of 32 and 160 differ
        // in bit 7, so that channel stays as it is.
        if ((a & 127) > 64 || (v & 127) > 64 || ((a ^ v) & 128) != 0) continue;
        // The ends are written back because they may have been looked up, and slide() leaves the
        // bottom row alone.
        x.put(b.bottom, ch, 2, a);
        x.put(b.top, ch, 2, v);
        slide(x, b, ch, 2, v, a);
    }
    x.done();
}

void slide_command(Bx& x) {
    x.undo(15);
    // Slides only the parameter byte between the top and bottom rows; the effect bytes stay as
    // they are. The mark is checked by wipe_commands before it calls here.
    const Block b = x.block();
    if (b.bottom != b.top)
        for (uint32_t ch = b.left; ch <= b.right; ++ch) slide(x, b, ch, 4, x.get(b.top, ch, 4), x.get(b.bottom, ch, 4));
    x.done();
}

void wipe_commands(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    // The first press slides the parameters, the second clears effects and parameters, and later
    // ones clear again without another undo entry.
    if (!x.repeated(alt::wipe_commands)) return x.call(off().slide_command);
    if (!x.repeated_twice(alt::wipe_commands)) x.undo(16);
    each_cell(x, x.block(), [&](uint32_t r, uint32_t ch) {
        x.put(r, ch, 3, 0);
        x.put(r, ch, 4, 0);
    });
    x.done();
}

void set_instruments(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    if (!x.repeated(alt::set_instrument)) x.undo(12);
    const uint8_t instrument = x.v8(ds::current_instrument);
    each_cell(x, x.block(), [&](uint32_t r, uint32_t ch) {
        // Cells without an instrument stay without one.
        if (x.get(r, ch, 1) != 0) x.put(r, ch, 1, instrument);
    });
    x.done();
}

void set_volumes(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    if (!x.repeated(alt::set_volume)) x.undo(13);
    const uint8_t volume = x.v8(ds::last_volume);
    // Empty cells are written too, and a last_volume of 255 from pick_up empties the whole block's
    // volumes.
    each_cell(x, x.block(), [&](uint32_t r, uint32_t ch) { x.put(r, ch, 2, volume); });
    x.done();
}

// Every block volume 0..64 (an empty one looked up from its sample) times
// the amplification percent, at most 64; effects and panning stay.
void amplify(Bx& x) {
    // Adds the undo entry for both callers, which therefore do not add one themselves.
    x.undo(6);
    const uint32_t percent = x.v16(ds::amplification);
    x.call(off().instrument_mode);
    // The emulated routine answers in the zero flag; clear means that a cell's number has to be
    // mapped to a sample through its instrument.
    const bool instrument_mode = !x.c.is_set(Cpu::ZF);
    x.call(off().song_segment);
    const uint16_t S = x.c.ax;
    each_cell(x, x.block(), [&](uint32_t r, uint32_t ch) {
        const auto v = x.cell(r, ch);
        uint32_t volume = v[2];
        // A cell without a volume gets an explicit one from its sample's default; without an
        // instrument or a mapped sample it is left alone.
        if (volume == 255) {
            if (v[1] == 0) return;
            uint32_t sample = v[1];
            if (instrument_mode) {
                if (v[0] == 0 || v[0] > 119) return;
                x.c.tick();
                const uint32_t record = x.c.read(16, S, song_segment::instrument_offsets + 2 * (v[1] - 1u));
                sample = x.c.read(8, S, record + 65 + 2u * v[0]);
                if (sample == 0) return;
            }
            x.c.tick();
            const uint32_t header = x.c.read(16, S, song_segment::sample_offsets + 2 * (sample - 1));
            volume = x.c.read(8, S, header + 19);
        }
        // Leaves panning and other values above 64 untouched.
        if (volume > 64) return;
        // Rounds down before the cap: 33 at 50 percent gives 16, while 48 at 150 percent gives 72
        // and is stored as 64.
        const uint32_t product = volume * percent / 100;
        x.put(r, ch, 2, std::min<uint32_t>(64, product & 0xFFFF));
    });
}

void volume_amp(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    // With this flag set, fast_volume is the percentage and no dialog is shown; toggle_template
    // undoes that scaling under the same flag.
    if (x.v8(ds::editor_flags) & 4) {
        x.s16(ds::amplification, x.v16(ds::fast_volume));
    } else {
        // Capped before the dialog opens, so it starts with at most 200. An answer other than 1
        // leaves the block unchanged.
        x.s16(ds::amplification, std::min<uint16_t>(x.v16(ds::amplification), 200));
        if (x.dialog(dialog::amplification, 3) != 1) return x.done();
    }
    amplify(x);
    x.done();
}

void toggle_template(Bx& x) {
    if (x.v8(ds::editor_flags) & 4) {
        if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
        const uint16_t fast = x.v16(ds::fast_volume);
        if (fast == 0) throw CoreError("Divide error");
        // Roughly the inverse percentage of volume_amp's: for 67 it is 150, so a volume of 60
        // reduced to 40 returns to 60. Rounding can lose a step for other values.
        x.s16(ds::amplification, 10050u / fast);
        amplify(x);
        return x.done();
    }
    // Steps through modes 0 to 4 and then returns to 0.
    const uint32_t mode = x.v8(ds::template_mode) + 1u;
    x.s8(ds::template_mode, mode > 4 ? 0 : mode);
    x.done();
}

void wipe_volumes(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    if (x.repeated(alt::wipe_volumes)) return x.done();
    x.undo(14);
    each_cell(x, x.block(), [&](uint32_t r, uint32_t ch) {
        // Clears a volume only where there is no instrument and the note byte is 253 or more; note
        // bytes below 253 keep theirs.
        if (x.get(r, ch, 1) == 0 && x.get(r, ch, 0) >= 253) x.put(r, ch, 2, 255);
    });
    x.done();
}

void semitone(Bx& x, bool up) {
    if (!x.repeated(up ? alt::semi_up : alt::semi_down)) x.undo(up ? 2 : 3);
    // Without a marked block only the cell under the cursor is transposed.
    Block b{x.channel(), x.row(), x.channel(), x.row()};
    if (x.marked()) b = x.block();
    each_cell(x, b, [&](uint32_t r, uint32_t ch) {
        const uint8_t n = x.get(r, ch, 0);
        // Raising stops at 119. Lowering stops at 0 and skips values above 127, so an empty note
        // of 253 stays empty.
        if (up && n < 119) x.put(r, ch, 0, n + 1u);
        if (!up && n >= 1 && n <= 127) x.put(r, ch, 0, n - 1u);
    });
    x.done();
}

void block_double(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    x.undo(4);
    const Block b = x.block();
    const uint32_t last = x.last();
    // Runs from the last block row up, because each row moves to its own place or further down.
    // For rows 4 to 7, row 7 goes to 10, 6 to 8 and 5 to 6, with an empty row after each. Rows 8
    // to 11 below the block are overwritten, and rows past the pattern's end are dropped.
    for (uint32_t k = b.height(); k-- > 0;) {
        const uint32_t to = b.top + 2 * k;
        for (uint32_t ch = b.left; ch <= b.right; ++ch) {
            if (to <= last) x.move_cell(to, b.top + k, ch);
            if (to + 1 <= last) x.set_cell(to + 1, ch, kEmpty);
        }
    }
    x.done();
}

void block_halve(Bx& x) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    x.undo(5);
    const Block b = x.block();
    const uint32_t last = x.last();
    // Runs downwards, since the source is at or below the target. For rows 4 to 7 the sources are
    // 4, 6, 8 and 10, so rows below the block are read too; a source past the last row gives an
    // empty cell.
    for (uint32_t k = 0; k < b.height(); ++k) {
        const uint32_t from = b.top + 2 * k;
        for (uint32_t ch = b.left; ch <= b.right; ++ch) {
            if (from <= last) x.move_cell(b.top + k, from, ch);
            else x.set_cell(b.top + k, ch, kEmpty);
        }
    }
    x.done();
}

void roll(Bx& x, bool down) {
    if (!x.marked()) return x.dialog(dialog::no_block_marked), x.done();
    const Block b = x.block();
    // A single row would roll onto itself.
    if (b.bottom == b.top) return x.done();
    x.changed();
    // The row pushed out at one edge is kept in the roll buffer and comes back at the other: the
    // bottom row returns at the top when rolling down, and the reverse when rolling up.
    const uint32_t saved = down ? b.bottom : b.top, filled = down ? b.top : b.bottom;
    for (uint32_t ch = b.left; ch <= b.right; ++ch) {
        const auto v = x.cell(saved, ch);
        for (unsigned k = 0; k < 5; ++k) x.s8(static_cast<uint16_t>(ds::roll_buffer + (ch - b.left) * 5 + k), v[k]);
    }
    for (uint32_t ch = b.left; ch <= b.right; ++ch) {
        // The direction of the loop follows the roll so that each row is copied before it is
        // overwritten.
        if (down)
            for (uint32_t r = b.bottom; r > b.top; --r) x.move_cell(r, r - 1, ch);
        else
            for (uint32_t r = b.top; r < b.bottom; ++r) x.move_cell(r, r + 1, ch);
    }
    // Must come after the shift, which still reads the row that is filled here.
    for (uint32_t ch = b.left; ch <= b.right; ++ch)
        for (unsigned k = 0; k < 5; ++k)
            x.put(filled, ch, k, x.v8(static_cast<uint16_t>(ds::roll_buffer + (ch - b.left) * 5 + k)));
    x.done();
}

// ---------------------------------------------------------------------------

using Named = NamedRoutine<Bx>;

// Lambdas adapt bodies that take a direction. templatesetup and pegetvolume answer in registers
// and flags, unlike the key functions, which finish with done().
const Named kRoutines[] = {
    {"pefunction_insert", cell_insert},
    {"pefunction_delete", cell_delete},
    {"pefunction_rowinsert", row_insert},
    {"pefunction_rowdelete", row_delete},
    {"pefunction_pickup", pick_up},
    {"pefunction_setmask", set_mask},
    {"pefunction_toggletemplate", toggle_template},
    {"pefunction_templateoff", [](Bx& x) { x.s8(ds::template_mode, 0), x.done(); }},
    {"templatesetup", template_setup},
    {"pefunction_markbeginblock", mark_begin},
    {"pefunction_markendblock", mark_end},
    {"pefunction_altl", mark_channel},
    {"pefunction_unmarkblock", unmark},
    {"pefunction_blockcopy", block_copy},
    {"pefunction_blockpaste", paste},
    {"pefunction_blockoverwrite", overwrite},
    {"pefunction_blockmix", mix},
    {"pefunction_blockswap", swap},
    {"pefunction_blockswap1", swap_corner},
    {"pefunction_wipeblock", wipe_block},
    {"pefunction_altk", alt_k},
    {"pefunction_wipecommands", wipe_commands},
    {"pefunction_slidecommand", slide_command},
    {"pefunction_alts", set_instruments},
    {"pefunction_blockvolume", set_volumes},
    {"pefunction_volumeamp", volume_amp},
    {"pefunction_wipeexcessvolumes", wipe_volumes},
    {"pefunction_semiup", [](Bx& x) { semitone(x, true); }},
    {"pefunction_semidown", [](Bx& x) { semitone(x, false); }},
    {"pefunction_blockdouble", block_double},
    {"pefunction_blockhalve", block_halve},
    {"pefunction_rolldown", [](Bx& x) { roll(x, true); }},
    {"pefunction_rollup", [](Bx& x) { roll(x, false); }},
    {"pegetvolume", get_volume},
};

const RoutineTable<Bx>& table() {
    // Built once on the first call and then shared by later ones.
    static const RoutineTable<Bx> bodies = routine_table(kRoutines);
    return bodies;
}

}  // namespace

bool block_execute(Core& core, unsigned entry) { return run_routine(table(), core, entry); }

}  // namespace vl::pe
