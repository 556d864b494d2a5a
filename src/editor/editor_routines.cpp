// The emulated pattern editor routines: one module body entered at
// 0x2000:0x8000 + k. This file holds the pattern buffer and packing routines,
// the undo list and the pattern store; every emulated instruction spends one
// unit of the machine's budget. Every entry of the module has its routine: an
// entry that reaches none is an internal fault, reported as one.
#include "editor/editor_routines.hpp"

#include <array>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"
#include "editor/routine_support.hpp"

namespace vl::pe {
namespace {

// Routine offsets (0x8000 + position among the routine names).
enum : uint16_t {
    // Each value is 0x8000 plus the entry number that pattern_execute receives, so entry 25
    // selects 0x8019. Renumbering a value sends its entry to a different routine.
    r_clear_encoding = 0x8000,
    r_decode = 0x8001,
    r_encode = 0x8005,
    r_length = 0x8006,
    r_offset = 0x8007,
    r_network_block = 0x800A,
    r_network_orders = 0x800B,
    r_network_partial = 0x800C,
    r_network_pattern_block = 0x800D,
    r_new_pattern = 0x800E,
    r_add_undo = 0x800F,
    r_add_undo_end = 0x8010,
    r_clear_pattern = 0x8013,
    r_clear_undo = 0x8014,
    r_current_pattern = 0x8019,
    r_set_modified = 0x8041,
    r_store_current = 0x8098,
    r_store = 0x8099,
    r_release_undo = 0x80AF,
};

// Host service offsets (0xC0B8 + position among the service names).
enum : uint16_t {
    // Services take and return their values in machine registers, so the assignments just before
    // an Emu call are its arguments and must stay ahead of it.
    s_allocate_ems = 0xC0B8,
    s_page_frame = 0xC0B9,
    s_map_ems = 0xC0BB,
    s_release_ems = 0xC0BC,
    s_object_list = 0xC0CD,
    s_allocate_pattern = 0xC0D2,
    s_get_pattern = 0xC0D7,
    s_release_pattern = 0xC0E4,
    s_update_offset = 0xC0ED,
};


// The routine that asked for a store or a length gives up: it returns at once
// with AX = 1 and the stack as it found it.
struct Abandon {};

// Adds to RoutineCore the dialog call and the register-saving helper that several routines below
// share.
struct Emu : RoutineCore {
    void dialog(unsigned number, uint16_t cx) {
        step();
        c.di = static_cast<uint16_t>(number);
        step();
        c.cx = cx;
        call(s_object_list);
    }
    // PUSH of the listed registers and POP in reverse.
    template <std::size_t N>
    std::array<uint32_t, N> save(std::array<uint32_t*, N> regs) {
        // The values are kept in this host array, not on the emulated stack. Each register costs
        // one step, and the caller copies the values back by hand in the order it listed them.
        std::array<uint32_t, N> kept{};
        for (std::size_t i = 0; i < N; ++i) {
            step();
            kept[i] = *regs[i];
        }
        return kept;
    }
};

// Resets the packing memory of all 64 channels and leaves ES = D, DI = 1340 (956 + 64 * 6), and CX
// and AX zero. A caller that still needs its own ES:DI must keep it first, as encode does.
void clear_encoding(Emu& e) {
    Core& c = e.c;
    e.step();
    c.es = D;
    e.step();
    c.di = ds::encoding;
    for (unsigned ch = 0; ch < 64; ++ch) {
        // Mask 0, then the values that mean an empty field: note 253, instrument 0, volume 255,
        // command and parameter 0. Since cell_mask skips fields holding these values, the first
        // real value in a channel cannot match the memory and is written out in full.
        static constexpr uint8_t cleared[6] = {0, 253, 0, 255, 0, 0};
        for (uint8_t b : cleared) {
            e.wr(8, c.es, c.di, b);
            c.di = static_cast<uint16_t>(c.di + 1);
        }
    }
    c.cx = 0;
    c.ax = 0;
}

// Fills all 200 rows whatever the current pattern length, so rows past last_row hold empty cells
// too. The buffer takes 200 * 320 = 64000 bytes, which keeps every row offset within 16 bits.
void clear_pattern(Emu& e) {
    const uint16_t buffer = e.v16(ds::buffer_segment);
    for (uint32_t r = 0; r < kBufferRows; ++r)
        e.rep_movs(32, buffer, static_cast<uint16_t>(r * kRowBytes), D, ds::empty_row, kRowBytes / 4);
}

// One cell taken out of its five bytes. Command and parameter share a word, so command 0 with
// parameter 5 gives 0x0500 and still counts as filled.
struct Cell {
    uint8_t note, instrument, volume;
    uint16_t command;  // command | parameter << 8
};

Cell read_cell(Emu& e, uint16_t buffer, uint32_t at) {
    Core& c = e.c;
    e.step();
    // The low three bytes are note, instrument and volume; the top byte is the command, and the
    // parameter is the fifth byte, read separately.
    const uint32_t first = c.read(32, buffer, at);
    const uint8_t parameter = static_cast<uint8_t>(c.read(8, buffer, at + 4));
    return Cell{static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first >> 16),
                static_cast<uint16_t>((first >> 24) | (parameter << 8))};
}

// The mask of a non-empty cell against the channel's packing memory, updating
// the memory as the encoder does.
uint8_t cell_mask(Emu& e, const Cell& x, uint16_t memory) {
    // Bits 0 to 3 mean a new note, instrument, volume or command follows in the stream; bits 4 to
    // 7 mean the same field repeats the channel's last value. For each field at most one of its
    // two bits is set, and neither when the field is empty. The caller compares and stores the
    // mask byte itself, at memory + 0.
    Core& c = e.c;
    uint8_t m = 0;
    // The comma spends a unit of budget first and then tests the field, so the unit is spent for
    // an empty field as well.
    if (e.c.tick(), x.note != 253) {
        if (e.rd(8, D, memory + 1) == x.note) m |= 16;
        else m |= 1, c.write(8, D, memory + 1, x.note);
    }
    if (e.c.tick(), x.instrument != 0) {
        if (e.rd(8, D, memory + 2) == x.instrument) m |= 32;
        else m |= 2, c.write(8, D, memory + 2, x.instrument);
    }
    if (e.c.tick(), x.volume != 255) {
        if (e.rd(8, D, memory + 3) == x.volume) m |= 64;
        else m |= 4, c.write(8, D, memory + 3, x.volume);
    }
    if (e.c.tick(), x.command != 0) {
        if (e.rd(16, D, memory + 4) == x.command) m |= 128;
        else m |= 8, c.write(16, D, memory + 4, x.command);
    }
    return m;
}

bool cell_empty(const Cell& x) { return x.note == 253 && x.instrument == 0 && x.volume == 255 && x.command == 0; }

// getpatternlength without its register frame: the row-data length, or
// nothing when the count wraps past 16 bits.
std::optional<uint16_t> count_length(Emu& e) {
    // Measures by the same steps encode writes with: a cleared memory, the same cell order and
    // cell_mask. A change to the format must be made in both, or the length stored in the header
    // stops matching the data.
    Core& c = e.c;
    clear_encoding(e);
    const uint16_t buffer = e.v16(ds::buffer_segment);
    // Widened before adding, so a last_row of 65535 gives 65536 and is refused instead of wrapping
    // to zero rows.
    const uint32_t rows = uint32_t{e.v16(ds::last_row)} + 1;
    // The count starts at the number of rows because each row ends with one zero byte, even when
    // it has no filled cell.
    uint32_t dx = rows & 0xFFFF;
    if (rows > 0xFFFF) return std::nullopt;
    // Counts byte by byte, one step each, and reports failure when the 16-bit count returns to
    // zero.
    const auto add = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            e.step();
            dx = (dx + 1) & 0xFFFF;
            if (dx == 0) return false;
        }
        return true;
    };
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t ch = 0; ch < 64; ++ch) {
            const Cell x = read_cell(e, buffer, r * kRowBytes + ch * 5);
            e.step();
            if (cell_empty(x)) continue;
            const uint16_t memory = static_cast<uint16_t>(ds::encoding + 6 * ch);
            const uint8_t m = cell_mask(e, x, memory);
            // One channel byte, one byte for each new note, instrument or volume, and two for a
            // new command; a changed mask adds one more. A cell with note 60 and instrument 1
            // repeated down a channel costs 4 bytes at first (mask 3), then 2 (mask 48 differs
            // from 3), then 1 (mask unchanged).
            uint32_t n = 1 + (m & 1) + ((m >> 1) & 1) + ((m >> 2) & 1) + ((m >> 3) & 1) * 2;
            if (e.rd(8, D, memory) != m) {
                c.write(8, D, memory, m);
                ++n;
            }
            if (!add(n)) return std::nullopt;
        }
    }
    return static_cast<uint16_t>(dx);
}

// getpatternlength's over-long end: the dialog, then the asking work is abandoned.
[[noreturn]] void too_long(Emu& e) {
    e.dialog(dialog::too_long, 2);
    throw Abandon{};
}

// Returns the row-data length, also in DX, with the eight header bytes not counted.
uint16_t length_or_abandon(Emu& e) {
    const auto saved = e.save<4>({&e.c.eax, &e.c.ebx, &e.c.ecx, &e.c.esi});
    const uint16_t ds_ = e.c.ds, es_ = e.c.es;
    const uint32_t edi = e.c.edi;
    const auto length = count_length(e);
    // Registers go back before the length is tested, so the dialog on the failing path also starts
    // from the caller's values.
    e.c.eax = saved[0], e.c.ebx = saved[1], e.c.ecx = saved[2], e.c.esi = saved[3];
    e.c.ds = ds_, e.c.es = es_, e.c.edi = edi;
    if (!length) too_long(e);
    e.step();
    e.c.dx = *length;
    return *length;
}

// Writes the packed pattern to ES:DI, with the row-data length expected in DX. The destination
// must have room for DX + 8 bytes, as nothing here checks it. DI ends just past the data, while
// the other general registers and DS come back unchanged.
void encode(Emu& e) {
    Core& c = e.c;
    const auto saved = e.save<4>({&c.eax, &c.ebx, &c.ecx, &c.edx});
    const uint16_t ds_ = c.ds;
    const uint32_t esi = c.esi;
    // Taken before clear_encoding, which points ES:DI at the packing memory.
    const uint16_t dest_segment = c.es, dest = c.di;
    clear_encoding(e);
    c.es = dest_segment;
    c.di = dest;
    const uint16_t buffer = e.v16(ds::buffer_segment);
    const uint32_t rows = uint32_t{e.v16(ds::last_row)} + 1;
    const auto put8 = [&](uint8_t v) {
        e.wr(8, c.es, c.di, v);
        c.di = static_cast<uint16_t>(c.di + 1);
    };
    const auto put16 = [&](uint16_t v) {
        e.wr(16, c.es, c.di, v);
        c.di = static_cast<uint16_t>(c.di + 2);
    };
    // The eight-byte header: data length, row count and two zero words. decode skips the last two.
    put16(c.dx);
    put16(static_cast<uint16_t>(rows));
    put16(0);
    put16(0);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t ch = 0; ch < 64; ++ch) {
            const Cell x = read_cell(e, buffer, r * kRowBytes + ch * 5);
            e.step();
            if (cell_empty(x)) continue;
            const uint16_t memory = static_cast<uint16_t>(ds::encoding + 6 * ch);
            const uint8_t m = cell_mask(e, x, memory);
            // A filled cell has a mask other than 0 and the memory starts at 0, so a channel's
            // first filled cell sends its mask.
            if (e.rd(8, D, memory) != m) {
                c.write(8, D, memory, m);
                // Channel numbers are stored from 1, so a channel byte cannot be mistaken for the
                // zero that ends a row. The top bit announces a mask byte: channel 63 gives 64, or
                // 192 with a new mask.
                put8(static_cast<uint8_t>(ch + 1 + 128));
                put8(m);
            } else {
                put8(static_cast<uint8_t>(ch + 1));
            }
            if (m & 1) put8(x.note);
            if (m & 2) put8(x.instrument);
            if (m & 4) put8(x.volume);
            if (m & 8) put16(x.command);
        }
        put8(0);
    }
    c.eax = saved[0], c.ebx = saved[1], c.ecx = saved[2], c.edx = saved[3];
    c.ds = ds_;
    c.esi = esi;
}

// Unpacks the pattern at DS:SI into the buffer and sets last_row, packed_length and packed_start
// from its header. It restores the caller's registers at the end, so SI does not show how much was
// read.
void decode(Emu& e) {
    Core& c = e.c;
    const Cpu kept = c;  // all registers, DS and ES
    for (int i = 0; i < 9; ++i) e.step();
    const uint16_t length = static_cast<uint16_t>(e.rd(16, c.ds, c.si));
    const uint16_t rows = static_cast<uint16_t>(e.rd(16, c.ds, static_cast<uint16_t>(c.si + 2)));
    // A row count the buffer cannot hold is refused before anything changes,
    // with the native reader's words.
    if (rows == 0 || rows > kBufferRows) throw CoreError("Pattern exceeds DOS VL limits (200 rows / 64 KB)");
    e.wr(16, D, ds::packed_length, length);
    e.wr(16, D, ds::last_row, rows - 1u);
    c.si = static_cast<uint16_t>(c.si + 8);
    e.wr(16, D, ds::packed_start, c.si);
    const uint16_t start = c.si;
    // The stream holds filled cells and row ends alone, so the buffer must be emptied first or
    // cells of the previous pattern would show through.
    clear_pattern(e);
    const uint16_t buffer = static_cast<uint16_t>(c.read(16, D, ds::buffer_segment));
    const auto next8 = [&]() {
        e.step();
        const uint8_t v = static_cast<uint8_t>(c.read(8, c.ds, c.si));
        c.si = static_cast<uint16_t>(c.si + 1);
        return v;
    };
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t at = r * kRowBytes;
        for (;;) {
            const uint8_t b = next8();
            e.step();
            if (b == 0) break;
            // Drops the mask flag and the offset of one: 192 becomes 191, and 191 & 63 is channel
            // 63.
            const uint32_t ch = static_cast<uint32_t>(b - 1) & 63;
            const uint16_t memory = static_cast<uint16_t>(ds::encoding + 6 * ch);
            uint8_t m;
            if (b & 0x80) {
                m = next8();
                e.wr(8, D, memory, m);
            } else {
                m = static_cast<uint8_t>(e.rd(8, D, memory));
            }
            const uint32_t cell = at + ch * 5;
            // Note, instrument and volume use bits f and f + 4. A new value goes to both cell and
            // memory, a repeated one is copied from memory, and with neither bit the cell keeps
            // its empty value.
            for (unsigned f = 0; f < 3; ++f) {
                e.step();
                if (m & (1u << f)) {
                    const uint8_t v = next8();
                    c.write(8, buffer, cell + f, v);
                    e.wr(8, D, memory + 1 + f, v);
                } else if (m & (16u << f)) {
                    e.wr(8, buffer, cell + f, c.read(8, D, memory + 1 + f));
                }
            }
            e.step();
            // The command and its parameter move as one word, so they are sent or repeated
            // together.
            if (m & 8) {
                e.step();
                const uint16_t v = static_cast<uint16_t>(c.read(16, c.ds, c.si));
                c.si = static_cast<uint16_t>(c.si + 2);
                c.write(16, buffer, cell + 3, v);
                e.wr(16, D, memory + 4, v);
            } else if (m & 128) {
                e.wr(16, buffer, cell + 3, c.read(16, D, memory + 4));
            }
        }
    }
    e.step();
    // The subtraction wraps at 16 bits like SI itself. A mismatch raises the dialog, but the
    // decoded rows stay in the buffer.
    if (static_cast<uint16_t>(c.si - start) != length) e.dialog(dialog::size_mismatch, 0xFFFF);
    static_cast<Cpu&>(c) = restore_keeping_frame(kept, c);
    e.call(s_update_offset);
}

// Returns the cursor cell's address in ES:DI. Row 2, channel 3 gives (2 * 64 + 3) * 5 = 655.
void offset_of_cursor(Emu& e) {
    Core& c = e.c;
    const uint16_t row = e.v16(ds::cursor_row);
    const uint16_t ch = e.v16(ds::cursor_channel);
    for (int i = 0; i < 6; ++i) e.step();
    c.di = static_cast<uint16_t>((uint32_t{row} * 64 + ch) * 5);
    c.es = e.v16(ds::buffer_segment);
}

// Releases the block whose undo id is in AX and gives AX and ES back unchanged. Id 0 marks an
// empty slot and is ignored.
void release_undo_memory(Emu& e) {
    Core& c = e.c;
    e.step();
    if (c.ax == 0) return;
    e.step();
    // Ids with top nibble 0xA are EMS handles tagged by add_to_undo, the handle being the low 12
    // bits. Other ids are DOS segments; the editor's heap lies at 0x5000 to 0x6FFF, so the two
    // kinds do not overlap.
    if ((c.ax & 0xF000) == 0xA000) {
        const uint16_t ax = c.ax;
        c.ax = static_cast<uint16_t>(ax & 0x0FFF);
        e.call(s_release_ems);
        c.ax = ax;
        return;
    }
    const uint16_t es = c.es;
    const uint16_t ax = c.ax;
    c.es = ax;
    // DOS function 49h frees the block whose segment is in ES. Setting AH destroys the id in AX,
    // hence the copy.
    c.ah = 0x49;
    c.interrupt(0x21);
    c.es = es;
    c.ax = ax;
}

// Packs the current buffer into a new block and puts it at the head of the undo list, with the
// reason word from DI. The caller gets its registers back whether or not this worked, so a failure
// is not reported to it.
void add_to_undo(Emu& e) {
    Core& c = e.c;
    const Cpu kept = c;
    for (int i = 0; i < 9; ++i) e.step();
    c.ds = D;
    const uint16_t reason = c.di;
    e.step();
    // The word 0x0101 sets song_changed and pattern_modified, which are neighbouring bytes. Reason
    // 22, which new_pattern uses, leaves both alone because loading a pattern is not an edit.
    if ((reason & 0xFF) != 22) e.wr(16, D, ds::song_changed, 0x0101);
    try {
        const uint16_t length = length_or_abandon(e);
        e.step();
        // With the header the block must stay within 65535 bytes, so the longest row data accepted
        // is 65527.
        if (uint32_t{length} + 8 > 0xFFFF) too_long(e);
        const uint16_t size = static_cast<uint16_t>(length + 8);
        c.eax = size;
        e.call(s_allocate_ems);
        uint16_t id, segment;
        e.step();
        // Zero in AX means no EMS was given, and the DOS heap is tried instead.
        if (c.ax != 0) {
            id = static_cast<uint16_t>(c.ax + 0xA000);
            e.call(s_map_ems);
            e.call(s_page_frame);
            segment = c.ax;
        } else {
            // DOS allocates in 16-byte paragraphs, rounded up: 72 bytes need (72 + 15) >> 4 = 5.
            // Carry set after the call means the allocation failed.
            const uint32_t paragraphs = (uint32_t{size} + 15) >> 4;
            c.bx = static_cast<uint16_t>(paragraphs);
            c.ah = 0x48;
            c.interrupt(0x21);
            e.step();
            if (c.is_set(Cpu::CF)) throw Abandon{};
            id = segment = c.ax;
        }
        // The oldest entry is released only now that the new block exists, so a failed allocation
        // costs no undo step.
        c.ax = static_cast<uint16_t>(e.rd(16, D, ds::undo_list + 4 * 9));
        release_undo_memory(e);
        // Moves from the end of the list towards the head, so each entry is copied before it is
        // overwritten.
        for (int i = 8; i >= 0; --i)
            e.wr(32, D, ds::undo_list + 4 * (i + 1), c.read(32, D, ds::undo_list + 4 * i));
        e.wr(16, D, ds::undo_list, id);
        e.wr(16, D, ds::undo_list + 2, reason);
        c.es = segment;
        c.di = 0;
        c.dx = length;
        encode(e);
    } catch (const Abandon&) {
        // pe_addtoundobufferend: the list stays as it was.
    }
    static_cast<Cpu&>(c) = restore_keeping_frame(kept, c);
}

// Frees every slot and zeroes its id and reason, so a later release of the same slot does nothing.
void clear_undo(Emu& e) {
    Core& c = e.c;
    const uint32_t eax = c.eax, ecx = c.ecx, esi = c.esi;
    const uint16_t ds_ = c.ds;
    for (unsigned i = 0; i < 10; ++i) {
        c.ax = static_cast<uint16_t>(e.rd(16, D, ds::undo_list + 4 * i));
        release_undo_memory(e);
        e.wr(32, D, ds::undo_list + 4 * i, 0);
    }
    c.eax = eax, c.ecx = ecx, c.esi = esi, c.ds = ds_;
}

// Loads a pattern through the host service and records its loaded state as an undo entry, giving
// later edits something to return to.
void new_pattern(Emu& e) {
    Core& c = e.c;
    const uint16_t ds_ = c.ds;
    e.call(s_get_pattern);
    decode(e);
    e.wr(8, D, ds::pattern_modified, 0);
    // The high byte of the reason carries the pattern number: pattern 5 gives 0x0516.
    c.di = static_cast<uint16_t>(((e.v16(ds::current_pattern) & 0xFF) << 8) | 22);
    add_to_undo(e);
    c.ds = ds_;
}

// pefunction_storepattern; an over-long pattern abandons the caller. The
// pattern is measured before the song's copy is released, so a refused
// store leaves the last stored form in the song.
void store_pattern(Emu& e) {
    // On return without abandonment the song holds either the newly packed pattern or, for an
    // empty one of 64 rows, no copy at all.
    Core& c = e.c;
    const uint16_t current = e.v16(ds::current_pattern);
    const uint16_t length = length_or_abandon(e);
    e.step();
    if (uint32_t{length} + 8 > 0xFFFF) too_long(e);
    c.ax = current;
    e.call(s_release_pattern);
    e.step();
    // With 64 rows, 64 bytes are just the row ends, so the pattern is empty and gets no block. The
    // row count must be tested too, since a shorter pattern with some cells can also measure 64.
    if (length == 64 && e.v16(ds::last_row) == 63) return;
    c.si = current;
    // DX carries the full block size for the allocation and is then set to the row-data length,
    // which encode writes into the header. encode writes wherever the service leaves ES:DI.
    c.dx = static_cast<uint16_t>(length + 8);
    e.call(s_allocate_pattern);
    c.dx = length;
    encode(e);
}

// Runs a routine that may be abandoned; the abandoned one returns AX = 1
// with the stack pointer it was entered with.
template <class F>
void abandonable(Core& c, F&& body) {
    const uint16_t sp = c.sp;
    try {
        body();
    } catch (const Abandon&) {
        c.sp = sp;
        c.ax = 1;
    }
}

}  // namespace

// Store for native callers: a refused store is reported as false, and unlike the emulated entries
// it sets no result in AX.
bool store_current(Core& core) {
    Emu e{core};
    try {
        store_pattern(e);
    } catch (const Abandon&) {
        return false;
    }
    return true;
}

// Gives back the saved registers but keeps the current code position, stack and flags. Restoring
// those from the copy would move execution and the stack back to where the routine began.
Cpu restore_keeping_frame(const Cpu& kept, const Core& now) {
    Cpu r = kept;
    r.cs = now.cs;
    r.ip = now.ip;
    r.ss = now.ss;
    r.sp = now.sp;
    r.flags = now.flags;
    return r;
}

const char* routine_name(unsigned entry) {
    const uint16_t offset = static_cast<uint16_t>(0x8000 + entry);
    for (const RoutineName& r : entries)
        if (r.offset == offset) return r.name.data();
    return "unknown";
}

// Runs one module entry. The view routines are asked first, then the cases here, then the other
// groups in turn; a group returns true when it has handled the entry, which ends the search.
void pattern_execute(Core& core, unsigned entry) {
    if (view_execute(core, entry)) return;
    Emu e{core};
    switch (0x8000 + entry) {
    case r_clear_encoding: clear_encoding(e); return;
    case r_decode: decode(e); return;
    case r_encode: encode(e); return;
    case r_length:
        // The length is left in DX by the routine itself, so the returned value is not needed.
        abandonable(core, [&] { length_or_abandon(e); });
        return;
    case r_offset: offset_of_cursor(e); return;
    case r_network_block:
    case r_network_orders:
    case r_network_partial:
    case r_network_pattern_block: e.step(); return;
    case r_new_pattern: new_pattern(e); return;
    case r_add_undo: add_to_undo(e); return;
    case r_add_undo_end: e.step(); return;  // reached only as add_to_undo's exit
    case r_clear_pattern: clear_pattern(e); return;
    case r_clear_undo: clear_undo(e); return;
    // Returns the pattern number in AX, the row count in BX and the buffer segment in DS; the
    // caller's DS is replaced.
    case r_current_pattern:
        core.ax = e.v16(ds::current_pattern);
        core.bx = static_cast<uint16_t>(e.v16(ds::last_row) + 1);
        core.ds = e.v16(ds::buffer_segment);
        return;
    case r_set_modified: e.wr(16, D, ds::song_changed, 0x0101); return;
    case r_store:
        // AX is 1 after a completed store and after an abandoned one, so it does not tell them
        // apart.
        abandonable(core, [&] { store_pattern(e); core.ax = 1; });
        return;
    case r_store_current:
        core.ds = D;
        abandonable(core, [&] { store_pattern(e); core.ax = 1; });
        return;
    case r_release_undo: release_undo_memory(e); return;
    default:
        if (typing_execute(core, entry)) return;
        if (order_execute(core, entry)) return;
        if (block_execute(core, entry)) return;
        if (template_execute(core, entry)) return;
        if (midi_execute(core, entry)) return;
        throw CoreError("Internal fault: the editor entry " + std::string(routine_name(entry)) +
                        " has no routine");
    }
}

}  // namespace vl::pe
