/*
 * Lists the samples inside a module or bank file as 96-byte browser rows, by running a reader for
 * the library's kind on an emulated machine. Reading's constructor picks the reader, loads the
 * variables and tables it needs and binds the routines and INT 21h; run() then calls it and copies
 * the rows out. A reader pulls file bytes through INT 21h, which dos() serves from memory, into
 * fixed buffers of segment 3000, and builds each row at 96 times a shared counter. Only raising
 * that counter keeps a row, so an abandoned one is overwritten or left out.
 */
#include "song/sample_library.hpp"

#include <cstring>

#include "core/error.hpp"
#include "song/instrument_file.hpp"

namespace vl {

namespace sample_library_source {

namespace {

constexpr uint16_t kCode = 0x2000;   // code and variables
constexpr uint16_t kData = 0x3000;   // rows and buffers

// Variables in the code segment.
constexpr uint16_t kCounter = 0x0100;
constexpr uint16_t kChannels = 0x0102;
constexpr uint16_t kDate = 0x0104;
constexpr uint16_t kName = 0x0108;
constexpr uint16_t kKrzBase = 0x0124;
constexpr uint16_t kKrzEnd = 0x0128;
constexpr uint16_t kKrzPosition = 0x012C;
constexpr uint16_t kFineTune = 0x0200;

// Buffers in the data segment.
constexpr uint16_t kRecord = 0xF230;  // 62000
// The buffers overlap: a 2,000-byte read here covers 63000 to 64999, all of kSecond, and stops
// just short of kPatch. A reader that still needs kSecond must not read that much into kHeader.
constexpr uint16_t kHeader = 0xF618;  // 63000
constexpr uint16_t kSecond = 0xFA00;  // 64000
constexpr uint16_t kPatch = 0xFDE8;   // 65000

// Routines that other routines call.
constexpr uint16_t kByteSwap = 0x8000;
constexpr uint16_t kBeginRow = 0x8001;
constexpr uint16_t kStoreLength = 0x8021;   // 16-bit test on DL bit 1
constexpr uint16_t kStoreLength0 = 0x803A;  // 16-bit test on DL bit 0
constexpr uint16_t kStoreXmLength = 0x8045;
constexpr uint16_t kStore = 0x8047;
constexpr uint16_t kXmSkip = 0x8027;

constexpr uint16_t kMod = 0x8002;
constexpr uint16_t kS3m = 0x8008;
constexpr uint16_t kFar = 0x800C;
constexpr uint16_t kMtm = 0x8013;
constexpr uint16_t k669 = 0x8018;
constexpr uint16_t kPtm = 0x801E;
constexpr uint16_t kNative = 0x8023;
constexpr uint16_t kXm = 0x802A;
constexpr uint16_t kKrz = 0x8031;
constexpr uint16_t kGus = 0x803C;

// Row 619 ends at 620 * 96 = 59,520, below the first buffer at 62,000, so rows cannot run into the
// buffers.
constexpr uint32_t kMaxRowIndex = 619;
constexpr uint32_t kXmCap = 0x3FBFF6;

// Instruction-level helpers: one tick per emulated instruction.
struct Ops {
    Core& c;

    void tick(unsigned n = 1) {
        while (n--) c.tick();
    }
    uint32_t ld(unsigned width, uint16_t seg, uint32_t off) {
        c.tick();
        return c.read(width, seg, off);
    }
    void st(unsigned width, uint16_t seg, uint32_t off, uint32_t value) {
        c.tick();
        c.write(width, seg, off, value);
    }
    uint32_t data(unsigned width, uint32_t off) { return ld(width, kData, off); }
    uint32_t var(unsigned width, uint32_t off) { return ld(width, kCode, off); }
    void set_var(unsigned width, uint32_t off, uint32_t value) { st(width, kCode, off, value); }

    // INT 21h read into DS:dest. The readers never look at the count
    // delivered: bytes a short file does not deliver leave the buffer as it
    // was (zero at the start of a run, else what an earlier read put there),
    // and the rows are built from those bytes.
    void read(uint16_t dest, uint32_t count) {
        tick(3);
        c.ah = 0x3F;
        c.cx = static_cast<uint16_t>(count);
        c.dx = dest;
        c.interrupt(0x21);
    }
    // INT 21h seek; returns the new position.
    uint32_t seek(uint8_t mode, uint32_t offset) {
        tick(3);
        // dos() takes CX:DX as a signed number and hands the new position back in DX:AX, which is
        // how position() learns the offset from a relative seek of 0.
        c.ax = static_cast<uint16_t>(0x4200 | mode);
        c.cx = static_cast<uint16_t>(offset >> 16);
        c.dx = static_cast<uint16_t>(offset);
        c.interrupt(0x21);
        return uint32_t{c.dx} << 16 | c.ax;
    }
    uint32_t position() { return seek(1, 0); }

    // Starts the row of the next sample: the row limit, DI, the type code and
    // the common fields. Returns the row's offset.
    uint16_t begin_row(uint8_t type) {
        const uint32_t counter = var(16, kCounter);
        tick(2);
        if (counter > kMaxRowIndex) throw CoreError("Too many library samples");
        tick(2);
        c.di = static_cast<uint16_t>(counter * 96);
        c.es = kData;
        // DI is saved here because the routine called below moves it on by 17. ES stays at the
        // data segment, and store() relies on that for the rest of the row.
        const uint16_t row = c.di;
        st(8, kData, row + 88u, type);
        c.call_near(kBeginRow);
        return row;
    }
    // Makes the row permanent: until this call begin_row hands out the same offset again, which
    // lets a reader give up a row halfway.
    void count_row() {
        const uint32_t counter = var(16, kCounter);
        set_var(16, kCounter, counter + 1);
    }
    // Stores EAX through one of the length routines at row field `field`.
    void store(uint16_t routine, uint16_t row, uint32_t field, uint32_t value) {
        tick(2);
        c.di = static_cast<uint16_t>(row + field);
        c.eax = value;
        c.call_near(routine);
    }
    // Copies n bytes of the data segment to the row (REP MOVSB).
    void copy(uint16_t from, uint16_t row, uint32_t field, uint32_t n) {
        tick(3);
        for (uint32_t i = 0; i < n; ++i) {
            c.tick();
            c.write(8, kData, row + field + i, c.read(8, kData, from + i));
        }
    }
    // Copies bytes up to (`with_zero`: and including) the first zero, at most
    // n, then zero-fills the field to `size` bytes.
    void copy_text(uint16_t from, uint16_t row, uint32_t field, uint32_t n, uint32_t size, bool with_zero) {
        // Both modes leave the same bytes, since whatever follows the text is zero-filled. With n
        // below size, as with 25 and 26, the field always ends in a zero; the KRZ reader passes 26
        // for both, and a full name there has none.
        uint32_t i = 0;
        for (; i < n; ++i) {
            const uint32_t ch = data(8, from + i);
            tick(2);
            if (ch == 0 && !with_zero) break;
            st(8, kData, row + field + i, ch);
            if (ch == 0) {
                ++i;
                break;
            }
        }
        for (; i < size; ++i) st(8, kData, row + field + i, 0);
    }
    void zero_fields(uint16_t row) {
        st(32, kData, row + 64u, 0);
        st(32, kData, row + 68u, 0);
        st(32, kData, row + 76u, 0);
    }
    uint32_t byte_swap(uint32_t value) {
        // For a 16-bit field the callers shift the loaded word up by 16 first: file bytes 12 34
        // load as 0x3412, become 0x34120000 and swap to 0x1234.
        c.eax = value;
        c.call_near(kByteSwap);
        return c.eax;
    }
};

// ---- shared routines ------------------------------------------------------

void begin_row_routine(Core& c) {
    // DI comes in at the row start and leaves at offset 17, behind the 4-byte signature and the 13
    // name bytes. That name is the library's own; the sample's name is put at offset 20 by the
    // reader.
    Ops o{c};
    o.st(32, c.es, c.di, 0x53524F56);  // "VORS"
    for (uint32_t i = 0; i < 13; ++i) o.st(8, c.es, c.di + 4u + i, o.var(8, kName + i));
    o.st(32, c.es, c.di + 84u, o.var(32, kDate));
    o.tick();
    c.di = static_cast<uint16_t>(c.di + 17);
}

void store_routine(Core& c) {
    c.tick();
    c.write(32, c.es, c.di, c.eax);
    c.tick();
    c.di = static_cast<uint16_t>(c.di + 4);
}

// ---- MOD ------------------------------------------------------------------
// Sample data follows the patterns; the pattern count comes from the highest
// entry of the whole 128-entry order table, and every sample occupies its
// length whether it gets a row or not.
void mod_reader(Core& c) {
    Ops o{c};
    o.read(kHeader, 1084);
    uint32_t highest = 0;
    for (uint32_t i = 0; i < 128; ++i) {
        const uint32_t v = o.data(8, kHeader + 952u + i);
        o.tick(2);
        if (v > highest) highest = v;
    }
    const uint32_t channels = o.var(8, kChannels);
    o.tick(3);
    // A pattern takes 256 bytes per channel. With 4 channels and 9 as the highest order entry, the
    // data starts at 1084 + 1024 * 10 = 11,324.
    uint32_t d = 1084 + 256 * channels * (highest + 1);
    for (uint32_t r = 0; r < 31; ++r) {
        const uint16_t rec = static_cast<uint16_t>(kHeader + 20 + 30 * r);
        const uint32_t words = o.byte_swap(o.data(16, rec + 22u) << 16);
        o.tick(2);
        if (words >= 2) {
            const uint16_t row = o.begin_row(14);
            o.st(8, kData, row + 17u, 64);
            const uint32_t rep_offset = o.byte_swap(o.data(16, rec + 26u) << 16);
            const uint32_t rep_length = o.byte_swap(o.data(16, rec + 28u) << 16);
            o.tick(2);
            // Bit 0 marks sample data and 0x10 a loop; a repeat length of 0 or 1 word counts as no
            // loop.
            o.st(8, kData, row + 18u, rep_length > 1 ? 0x11 : 1);
            o.st(8, kData, row + 19u, o.data(8, rec + 25u));
            o.copy(rec, row, 20, 22);
            o.st(32, kData, row + 42u, 0);
            o.st(8, kData, row + 46u, 1);
            o.st(8, kData, row + 47u, 32);
            o.st(32, kData, row + 48u, 2 * words);
            o.st(32, kData, row + 52u, 2 * rep_offset);
            o.st(32, kData, row + 56u, 2 * rep_offset + 2 * rep_length);
            const uint32_t fine = o.data(8, rec + 24u) & 15;
            o.st(32, kData, row + 60u, o.var(16, kFineTune + 2 * fine));
            o.zero_fields(row);
            o.st(32, kData, row + 72u, d);
            o.st(32, kData, row + 80u, 2 * words);
            o.count_row();
        }
        o.tick();
        d += 2 * words;
    }
}

// ---- S3M ------------------------------------------------------------------
void s3m_reader(Core& c) {
    Ops o{c};
    o.read(kHeader, 2000);
    const uint32_t orders = o.data(16, kHeader + 0x20u);
    const uint32_t instruments = o.data(16, kHeader + 0x22u);
    for (uint32_t i = 0; i < instruments; ++i) {
        o.tick(2);
        // The instrument pointers follow the order list at 0x60 and count 16-byte units, so
        // pointer 0x0123 seeks to 0x1230.
        const uint32_t p = o.data(16, (kHeader + 0x60u + orders + 2 * i) & 0xFFFFu);
        o.seek(0, p * 16);
        o.read(kRecord, 128);
        o.tick(2);
        if (o.data(8, kRecord) != 1) continue;
        const uint32_t length = o.data(32, kRecord + 0x10u);
        o.tick(2);
        if (length == 0) continue;
        const uint32_t f = o.data(8, kRecord + 0x1Fu);
        const uint16_t row = o.begin_row(3);
        o.st(8, kData, row + 17u, 64);
        o.tick(4);
        // A record flag byte of 5, looped and 16-bit, gives 1 + 0x10 + 2 = 0x13.
        o.st(8, kData, row + 18u, 1 | ((f & 1) ? 0x10 : 0) | ((f & 4) ? 2 : 0));
        o.st(8, kData, row + 19u, o.data(8, kRecord + 0x1Cu));
        o.copy(kRecord + 0x30, row, 20, 25);
        o.st(8, kData, row + 45u, 0);
        o.st(8, kData, row + 46u, 0);
        o.st(8, kData, row + 47u, 32);
        o.st(32, kData, row + 48u, length);
        o.st(32, kData, row + 52u, o.data(32, kRecord + 0x14u));
        o.st(32, kData, row + 56u, o.data(32, kRecord + 0x18u));
        o.st(32, kData, row + 60u, o.data(32, kRecord + 0x20u));
        o.zero_fields(row);
        // The data position is 24 bits wide with its high byte stored first, then a little-endian
        // word: bytes 01 34 12 make 0x011234, which times 16 is 0x112340.
        const uint32_t segment = o.data(8, kRecord + 0x0Du) << 16 | o.data(16, kRecord + 0x0Eu);
        o.tick(2);
        o.st(32, kData, row + 72u, segment * 16);
        o.tick(2);
        o.st(32, kData, row + 80u, (f & 4) ? 2 * length : length);
        o.count_row();
    }
}

// ---- native ---------------------------------------------------------------
void native_reader(Core& c) {
    Ops o{c};
    o.read(kHeader, 2000);
    const uint32_t orders = o.data(16, kHeader + 0x20u);
    const uint32_t instruments = o.data(16, kHeader + 0x22u);
    const uint32_t samples = o.data(16, kHeader + 0x24u);
    // The sample pointer table lies behind the orders and 4 bytes per instrument: 10 orders and 3
    // instruments put it at 192 + 10 + 12 = 214.
    const uint32_t table = 0xC0 + orders + 4 * instruments;
    for (uint32_t i = 0; i < samples; ++i) {
        o.tick(2);
        const uint32_t at = o.data(32, (kHeader + table + 4 * i) & 0xFFFFu);
        o.seek(0, at);
        // The stored header is read straight into the row, so begin_row cannot be used: the limit
        // has to be checked before the read, and the signature and library name have to be written
        // after it, or the read would overwrite them.
        const uint32_t counter = o.var(16, kCounter);
        o.tick(2);
        if (counter > kMaxRowIndex) throw CoreError("Too many library samples");
        const uint16_t row = static_cast<uint16_t>(counter * 96);
        o.read(row, 80);
        const uint32_t flags = o.data(8, row + 18u);
        o.tick(2);
        if (!(flags & 1)) continue;  // no data: the next row overwrites this one
        const uint32_t length = o.data(32, row + 48u);
        o.tick(2);
        o.st(32, kData, row + 80u, (flags & 2) ? 2 * length : length);
        o.st(8, kData, row + 88u, 2);
        o.tick(2);
        c.es = kData;
        c.di = row;
        c.call_near(kBeginRow);
        o.count_row();
    }
}

// ---- XM -------------------------------------------------------------------
void xm_skip_routine(Core& c) {
    Ops o{c};
    o.read(kSecond, 74);
    const uint32_t size = o.data(32, kSecond + 60u);
    o.tick(2);
    // Only the low word takes the 60 added for the bytes before the size field, so its carry does
    // not reach the high word. A size of 276 seeks to 336.
    o.seek(0, (size & 0xFFFF0000u) | ((size + 60) & 0xFFFFu));
    const uint32_t patterns = o.data(16, kSecond + 70u);
    for (uint32_t p = 0; p < patterns; ++p) {
        o.read(kHeader, 9);
        const uint32_t header_length = o.data(16, kHeader);
        const uint32_t packed = o.data(16, kHeader + 7u);
        o.tick(2);
        // 9 bytes of the header are already read: header length 9 and packed size 100 leave 100
        // bytes to skip.
        o.seek(1, (header_length + packed - 9) & 0xFFFFu);
    }
}

void xm_reader(Core& c) {
    Ops o{c};
    c.call_near(kXmSkip);
    const uint32_t instruments = o.data(16, kSecond + 72u);
    for (uint32_t ins = 0; ins < instruments; ++ins) {
        o.read(kHeader, 4);
        const uint32_t size = o.data(32, kHeader);
        o.tick();
        o.read(kHeader + 4, (size - 4) & 0xFFFFu);
        // An instrument header too short to hold the sample count has no samples.
        o.tick(2);
        const uint32_t n = size >= 29 ? o.data(16, kHeader + 27u) : 0;
        o.tick(2);
        if (n == 0) continue;
        o.tick(2);
        if (40 * n > 0xFFFF) throw CoreError("Library header exceeds scratch segment");
        // n is taken from kHeader before this read, because more than 25 records run over that
        // buffer. dos() sets the tighter limit: 3,536 bytes fit behind offset 62,000, so 89
        // records throw there.
        o.read(kRecord, 40 * n);
        // The instrument's sample headers all precede its data, so this position is where the
        // first sample begins, and r adds up the byte lengths that come before each later one.
        const uint32_t base = o.position();
        uint32_t r = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const uint16_t h = static_cast<uint16_t>(kRecord + 40 * j);
            const uint32_t length = o.data(32, h);
            o.tick(2);
            if (length == 0) continue;
            const uint32_t type = o.data(8, h + 14u);
            const uint32_t loop_start = o.data(32, h + 4u);
            const uint32_t loop_length = o.data(32, h + 8u);
            const uint16_t row = o.begin_row(8);
            o.st(8, kData, row + 17u, 64);
            uint32_t flags = 1 | ((type & 16) ? 2 : 0);
            o.tick(6);
            // Loop type 1 adds 0x10, type 2 adds 0x50 and type 3 adds 0x90; a type byte of 0x12,
            // 16-bit with loop type 2, ends at 0x53. A loop of 0 or 1 byte is ignored.
            if ((type & 3) != 0 && loop_length > 1) flags += 0x10 + ((type & 3) - 1) * 64;
            o.st(8, kData, row + 18u, flags);
            o.st(8, kData, row + 19u, o.data(8, h + 12u));
            o.copy(h + 18, row, 20, 22);
            o.st(32, kData, row + 42u, 0);
            o.st(8, kData, row + 46u, 5);
            const uint32_t pan = o.data(8, h + 15u);
            o.tick(4);
            // Panning is divided by 4 with rounding and offset by 128: 128 gives 160, and 255
            // gives 128 + 63 + 1 = 192.
            o.st(8, kData, row + 47u, 128 + (pan >> 2) + ((pan >> 1) & 1));
            o.tick();
            // The length routine looks at the type byte through SI, so SI has to point at this
            // record before the three stores.
            c.si = h;
            o.store(kStoreXmLength, row, 48, length);
            o.store(kStoreXmLength, row, 52, loop_start);
            o.store(kStoreXmLength, row, 56, loop_start + loop_length);
            // C5 speed: fine-tune speed times the relative note's pitch.
            const uint32_t fine = o.data(8, h + 13u);
            const uint32_t note = o.data(8, h + 16u);
            o.tick(4);
            // The signed fine-tune is cut to 16 steps: 16 picks entry 1 and -128, shifted to -8,
            // picks entry 8.
            const uint32_t f = o.var(16, kFineTune + 2 * ((static_cast<uint32_t>(static_cast<int8_t>(fine) >> 4)) & 15));
            // The pitch service returns its table in ES:DI, so the row segment is saved across the
            // call. It has to be popped again to keep the stack balanced, which run() checks.
            c.push(c.es);
            c.tick();
            c.call_near(kPitchService);
            o.tick();
            const uint32_t t = o.ld(32, c.es, c.di + 4 * ((static_cast<int8_t>(note) + 60) & 255));
            c.tick();
            c.es = c.pop();
            o.tick(2);
            // The table factor has 16 fraction bits, so 0x10000 keeps the fine-tune speed as it
            // is; the product needs 64 bits before the shift.
            const uint64_t product = uint64_t{f} * t;
            o.st(32, kData, row + 60u, static_cast<uint32_t>(product >> 16));
            o.zero_fields(row);
            o.tick();
            o.st(32, kData, row + 72u, base + r);
            o.st(32, kData, row + 80u, length);
            o.count_row();
            o.tick();
            r += length;
        }
        o.seek(1, r);
    }
}

void xm_length_routine(Core& c) {
    c.tick(), c.tick();
    // The cap counts bytes and so comes before the halving: a longer 16-bit sample is listed with
    // 0x3FBFF6 / 2 = 0x1FDFFB frames. Loop start and end pass through here too and are held to the
    // same limit.
    if (c.eax > kXmCap) c.eax = kXmCap;
    c.tick(), c.tick();
    if (c.read(8, c.ds, uint32_t{c.si} + 14) & 16) {
        c.tick();
        c.eax >>= 1;
    }
    store_routine(c);
}

// ---- PTM ------------------------------------------------------------------
void ptm_reader(Core& c) {
    Ops o{c};
    o.read(kHeader, 608);
    const uint32_t samples = o.data(16, kHeader + 34u);
    for (uint32_t i = 0; i < samples; ++i) {
        o.read(kRecord, 80);
        const uint32_t type = o.data(8, kRecord);
        const uint32_t length = o.data(32, kRecord + 22u);
        o.tick(4);
        if ((type & 3) != 1 || length == 0) continue;
        const uint16_t row = o.begin_row(9);
        o.st(8, kData, row + 17u, 64);
        o.tick(6);
        const uint32_t flags = 1 | ((type & 4) ? 0x10 : 0) | ((type & 16) ? 2 : 0) | ((type & 8) ? 0x40 : 0);
        o.st(8, kData, row + 18u, flags);
        o.st(8, kData, row + 19u, o.data(8, kRecord + 13u));
        o.copy(kRecord + 48, row, 20, 25);
        o.st(8, kData, row + 45u, 0);
        o.st(8, kData, row + 46u, 9);
        o.st(8, kData, row + 47u, 32);
        o.tick();
        // kStoreLength halves a byte count when bit 1 of DL is set, so DL has to hold the row
        // flags during all three stores; a 16-bit length of 1,000 is stored as 500 frames.
        c.dl = static_cast<uint8_t>(flags);
        o.store(kStoreLength, row, 48, length);
        o.store(kStoreLength, row, 52, o.data(32, kRecord + 26u));
        o.store(kStoreLength, row, 56, o.data(32, kRecord + 30u));
        o.st(32, kData, row + 60u, o.data(16, kRecord + 14u));
        o.zero_fields(row);
        o.st(32, kData, row + 72u, o.data(32, kRecord + 18u));
        o.st(32, kData, row + 80u, length);
        o.count_row();
    }
}

// ---- MTM and 669: chained data offsets ----------------------------------
// Row 0's area holds the previous row's data offset (72) and length (48).
uint32_t chained_offset(Ops& o, uint32_t length) {
    // The first call adds the length 0 set by the reader and so returns the start itself: with a
    // start of 1,000 and lengths 300 and 200 the offsets are 1,000 and 1,300. Row 0 is free for
    // this because the counter begins at 1 and run() builds its first row by itself.
    const uint32_t previous = o.data(32, 72);
    const uint32_t previous_length = o.data(32, 48);
    o.tick();
    const uint32_t offset = previous + previous_length;
    o.st(32, kData, 72, offset);
    o.st(32, kData, 48, length);
    return offset;
}

// The data follows the header, the sample records, the order table, the
// tracks, the pattern sequence and the comment; the sum is kept in 32 bits
// so that a long comment cannot wrap it.
void mtm_reader(Core& c) {
    Ops o{c};
    o.read(kHeader, 66);
    const uint32_t tracks = o.data(16, kHeader + 24u);
    const uint32_t last = o.data(8, kHeader + 26u);
    const uint32_t comment = o.data(16, kHeader + 28u);
    const uint32_t samples = o.data(8, kHeader + 30u);
    o.tick(8);
    // Each track takes 192 bytes, each pattern 64 and each sample 37; 194 is the 66-byte header
    // plus the 128-byte order table. 10 tracks, a last pattern of 1, 2 samples and no comment give
    // 1,920 + 128 + 74 + 194 = 2,316.
    const uint32_t start = 192 * tracks + 64 * (last + 1) + 37 * samples + comment + 194;
    o.st(32, kData, 72, start);
    o.st(32, kData, 48, 0);
    for (uint32_t j = 0; j < samples; ++j) {
        o.read(kRecord, 37);
        const uint32_t length = o.data(32, kRecord + 22u);
        o.tick(2);
        if (length == 0) continue;
        const uint32_t loop_start = o.data(32, kRecord + 26u);
        const uint32_t loop_end = o.data(32, kRecord + 30u);
        const uint16_t row = o.begin_row(10);
        o.st(8, kData, row + 17u, 64);
        o.tick(3);
        // The signed difference keeps a loop whose end lies before its start from counting as a
        // huge one; a span of 2 or less is no loop.
        o.st(8, kData, row + 18u, static_cast<int32_t>(loop_end - loop_start) > 2 ? 0x11 : 1);
        o.st(8, kData, row + 19u, o.data(8, kRecord + 35u));
        o.copy_text(kRecord, row, 20, 22, 26, true);
        o.st(8, kData, row + 46u, 0);
        o.st(8, kData, row + 47u, 32);
        o.st(32, kData, row + 48u, length);
        o.st(32, kData, row + 52u, loop_start);
        o.st(32, kData, row + 56u, loop_end);
        const uint32_t fine = o.data(8, kRecord + 34u) & 15;
        o.st(32, kData, row + 60u, o.var(16, kFineTune + 2 * fine));
        o.zero_fields(row);
        o.st(32, kData, row + 72u, chained_offset(o, length));
        o.st(32, kData, row + 80u, length);
        o.count_row();
    }
}

void six69_reader(Core& c) {
    Ops o{c};
    o.read(kHeader, 497);
    const uint32_t samples = o.data(8, kHeader + 110u);
    const uint32_t patterns = o.data(8, kHeader + 111u);
    o.tick(4);
    // The header takes 497 bytes, each sample record 25 and each pattern 1,536: 2 patterns and 3
    // samples start the data at 3,072 + 497 + 75 = 3,644.
    o.st(32, kData, 72, 1536 * patterns + 497 + 25 * samples);
    o.st(32, kData, 48, 0);
    for (uint32_t j = 0; j < samples; ++j) {
        o.read(kRecord, 25);
        const uint32_t length = o.data(32, kRecord + 13u);
        o.tick(2);
        if (length == 0) continue;
        const uint32_t loop_end = o.data(32, kRecord + 21u);
        // An end beyond the sample's length marks an unlooped sample, and its row gets 0 as loop
        // end.
        const bool loop = loop_end <= length;
        o.tick(2);
        const uint16_t row = o.begin_row(11);
        o.st(8, kData, row + 17u, 64);
        o.st(8, kData, row + 18u, loop ? 0x11 : 1);
        o.st(8, kData, row + 19u, 64);
        o.copy(kRecord, row, 20, 13);
        for (uint32_t i = 33; i < 46; ++i) o.st(8, kData, row + i, 0);
        o.st(8, kData, row + 46u, 0);
        o.st(8, kData, row + 47u, 32);
        o.st(32, kData, row + 48u, length);
        o.st(32, kData, row + 52u, o.data(32, kRecord + 17u));
        o.st(32, kData, row + 56u, loop ? loop_end : 0);
        o.st(32, kData, row + 60u, 8363);
        o.zero_fields(row);
        o.st(32, kData, row + 72u, chained_offset(o, length));
        o.st(32, kData, row + 80u, length);
        o.count_row();
    }
}

// ---- FAR ------------------------------------------------------------------
void far_reader(Core& c) {
    Ops o{c};
    o.read(kHeader, 98);
    o.seek(1, o.data(16, kHeader + 96u));
    // The 771 bytes land right behind the 98 already read: 259 bytes and then 256 pattern sizes,
    // whose first word is thus at 63098 + 259 = 63357.
    o.read(63098, 771);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        o.tick();
        sum += o.data(16, 63357 + 2 * i);
    }
    o.seek(1, sum);
    o.read(kSecond, 8);
    uint32_t count = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        o.tick(2);
        // Only the number of set bits matters, because the sample records are read one after
        // another without regard to which bits were set.
        if (o.data(8, kSecond + i / 8) & (1u << (i % 8))) ++count;
    }
    o.st(16, kData, kPatch, count);
    for (uint32_t s = 0; s < count; ++s) {
        o.read(kRecord, 48);
        const uint32_t length = o.data(32, kRecord + 32u);
        o.tick(2);
        if (length == 0) continue;
        const uint32_t type = o.data(8, kRecord + 46u);
        const uint32_t mode = o.data(8, kRecord + 47u);
        const uint16_t row = o.begin_row(12);
        o.st(8, kData, row + 17u, 64);
        o.tick(4);
        const uint32_t flags = 1 | ((type & 1) ? 2 : 0) | ((mode & 8) ? 0x10 : 0);
        o.st(8, kData, row + 18u, flags);
        o.st(8, kData, row + 19u, 64);
        o.copy_text(kRecord, row, 20, 25, 26, true);
        o.st(8, kData, row + 46u, 1);
        o.st(8, kData, row + 47u, 32);
        o.tick();
        c.dl = static_cast<uint8_t>(flags);
        o.store(kStoreLength, row, 48, length);
        o.store(kStoreLength, row, 52, o.data(32, kRecord + 38u));
        o.store(kStoreLength, row, 56, o.data(32, kRecord + 42u));
        o.st(32, kData, row + 60u, 8363);
        o.zero_fields(row);
        // The data follows its own record, so the offset must be taken before the seek that skips
        // the data to reach the next record.
        o.st(32, kData, row + 72u, o.position());
        o.st(32, kData, row + 80u, length);
        o.seek(1, length);
        o.tick(2);
        if (length > 1) o.count_row();  // a 1-byte sample's row is overwritten by the next
    }
}

// ---- KRZ ------------------------------------------------------------------
void krz_reader(Core& c) {
    Ops o{c};
    o.read(kSecond, 32);
    // One big-endian number marks both the end of the object area and the start of the sample
    // data; the first object comes right after the 32-byte header.
    const uint32_t base = o.byte_swap(o.data(32, kSecond + 4u));
    o.set_var(32, kKrzPosition, 32);
    o.set_var(32, kKrzEnd, base);
    o.set_var(32, kKrzBase, base);
    for (;;) {
        const uint32_t position = o.var(32, kKrzPosition);
        o.tick(2);
        if (position >= o.var(32, kKrzEnd)) break;
        o.seek(0, position);
        o.read(kSecond, 1000);
        const uint32_t size = o.byte_swap(o.data(16, kSecond + 6u) << 16);
        o.tick(3);
        // Size plus 4, rounded up to a multiple of 4: a size of 10 gives 17 & 0xFFFC = 16. Sizes
        // 0xFFF9 to 0xFFFC wrap to 0.
        const uint32_t step = (size + 7) & 0xFFFCu;
        if (step == 0) {
            // An object whose size wraps the step to 0 would be read forever:
            // it ends the object area.
            o.set_var(32, kKrzEnd, position);
            continue;
        }
        // The position moves on before the kind is tested, so that objects of other kinds are
        // passed over instead of read again.
        o.set_var(32, kKrzPosition, position + step);
        const uint32_t kind = o.data(8, kSecond + 4u);
        o.tick(4);
        if (kind < 0x98 || kind > 0x9B) continue;
        const uint32_t header = 20 + o.byte_swap(o.data(16, kSecond + 8u) << 16);
        // The sound header's fields are addressed in 16 bits, like every
        // offset of the data segment.
        const auto h = [at = kSecond + header](uint32_t field) { return (at + field) & 0xFFFFu; };
        const uint32_t hflags = o.data(8, h(1));
        const uint32_t start = o.byte_swap(o.data(32, h(8)));
        const uint32_t loop_start = o.byte_swap(o.data(32, h(16)));
        const uint32_t end = o.byte_swap(o.data(32, h(20)));
        const uint32_t period = o.byte_swap(o.data(32, h(28)));
        const uint16_t row = o.begin_row(15);
        o.tick(4);
        // The differences are unsigned: with the end after the start, a loop start before both
        // wraps to a huge number and is dropped as well. The row begun above stays uncounted.
        if (end - start < loop_start - start) continue;  // loop after the end: no row
        o.st(8, kData, row + 17u, 64);
        uint32_t flags = 3;
        o.tick(6);
        if (hflags & 2) flags += 0xC0;
        if (!(hflags & 0x80) && o.data(32, h(16)) != o.data(32, h(20))) flags += 0x10;
        o.st(8, kData, row + 18u, flags);
        o.st(8, kData, row + 19u, 64);
        o.copy_text(kSecond + 10, row, 20, 26, 26, false);
        o.st(8, kData, row + 46u, 3);
        o.st(8, kData, row + 47u, 32);
        o.st(32, kData, row + 48u, end - start);
        o.st(32, kData, row + 52u, loop_start - start);
        o.st(32, kData, row + 56u, end - start);
        uint32_t rate = 22000;
        o.tick(2);
        if (period != 0) {
            // The module's 32-bit division.
            o.tick(4);
            // The period is in nanoseconds: 22,675 gives 44,101 Hz. One above 1,000,000,000
            // divides to 0 and falls back to 44,100, while a period of 0 leaves 22,000.
            rate = 1000000000u / period;
            if (rate == 0) rate = 44100;
        }
        o.st(32, kData, row + 60u, rate);
        o.zero_fields(row);
        o.tick(3);
        // Sample addresses count 16-bit words from the base, hence the factor 2 here and in the
        // byte length.
        o.st(32, kData, row + 72u, o.var(32, kKrzBase) + 2 * start);
        o.st(32, kData, row + 80u, 2 * (end - start));
        o.count_row();
    }
}

// ---- GUS patch --------------------------------------------------------------
// A wave's sample is its whole data; the loop end only marks where the loop
// turns. The wave count is a loop count: 0 runs the loop 65,536 times, so a
// patch that says it has no waves lists rows until the row limit ends the call.
void gus_reader(Core& c) {
    Ops o{c};
    o.read(kPatch, 239);
    uint16_t left = static_cast<uint16_t>(o.data(8, kPatch + 198u));
    do {
        o.read(kSecond, 96);
        const uint16_t row = o.begin_row(16);
        o.count_row();
        o.st(8, kData, row + 17u, 64);
        const uint32_t modes = o.data(8, kSecond + 55u);
        o.tick(6);
        const uint32_t flags = 1 | ((modes & 1) ? 2 : 0) | ((modes & 4) ? 0x10 : 0) | ((modes & 8) ? 0x40 : 0);
        o.st(8, kData, row + 18u, flags);
        o.st(8, kData, row + 19u, 64);
        // "instrument:wave", at most 26 bytes.
        uint32_t at = 0;
        for (; at < 16; ++at) {
            const uint32_t ch = o.data(8, kPatch + 131u + at);
            o.tick(2);
            if (ch == 0) break;
            o.st(8, kData, row + 20u + at, ch);
        }
        // A 16-character instrument name and the colon use 17 of the 26 bytes and leave 9 for the
        // wave name; text that fills the field has no closing zero.
        o.st(8, kData, row + 20u + at, ':');
        ++at;
        for (uint32_t i = 0; at < 26; ++i, ++at) {
            const uint32_t ch = o.data(8, kSecond + i);
            o.tick(2);
            if (ch == 0) break;
            o.st(8, kData, row + 20u + at, ch);
        }
        for (; at < 26; ++at) o.st(8, kData, row + 20u + at, 0);
        o.tick(2);
        o.st(8, kData, row + 46u, (modes & 2) ? 0 : 1);
        o.st(8, kData, row + 47u, 32);
        const uint32_t size = o.data(32, kSecond + 8u);
        o.tick();
        // Here DL holds the raw modes, not the row flags, because this length routine tests bit 0,
        // the patch's own 16-bit mark.
        c.dl = static_cast<uint8_t>(modes);
        o.store(kStoreLength0, row, 48, size);
        o.store(kStoreLength0, row, 52, o.data(32, kSecond + 12u));
        o.store(kStoreLength0, row, 56, o.data(32, kSecond + 16u));
        o.st(32, kData, row + 60u, o.data(16, kSecond + 20u));
        o.zero_fields(row);
        // Taken right after the 96-byte wave header, where the wave's data starts, and before the
        // seek that skips it.
        o.st(32, kData, row + 72u, o.position());
        o.st(32, kData, row + 80u, size);
        o.seek(1, size);
        o.tick();  // loop
    } while (--left != 0);
}

struct Label {
    uint16_t label;
    void (*run)(Core&);
};

void byte_swap_routine(Core& c) {
    c.tick();
    c.eax = (c.eax >> 24) | ((c.eax >> 8) & 0xFF00u) | ((c.eax << 8) & 0xFF0000u) | (c.eax << 24);
}

void store_length_routine(Core& c) {
    c.tick(), c.tick();
    if (c.dl & 2) {
        c.tick();
        c.eax >>= 1;
    }
    store_routine(c);
}

void store_length0_routine(Core& c) {
    c.tick(), c.tick();
    if (c.dl & 1) {
        c.tick();
        c.eax >>= 1;
    }
    store_routine(c);
}

// Routine starts in label order; a label that is only a jump target inside a
// routine enters that routine at its start.
constexpr Label kLabels[] = {
    {0x8000, byte_swap_routine},    {0x8001, begin_row_routine},    {kMod, mod_reader},
    {kS3m, s3m_reader},             {kFar, far_reader},             {kMtm, mtm_reader},
    {k669, six69_reader},           {kPtm, ptm_reader},             {kStoreLength, store_length_routine},
    {0x8022, store_routine},        {kNative, native_reader},       {kXmSkip, xm_skip_routine},
    {kXm, xm_reader},               {kKrz, krz_reader},             {kStoreLength0, store_length0_routine},
    {0x803B, store_routine},        {kGus, gus_reader},             {kStoreXmLength, xm_length_routine},
    {kStore, store_routine},
};

}  // namespace

// Indexed by the library type minus 32, so the order must match those type codes. Two kinds share
// the MOD reader, which takes its channel count from a variable. The zeros pad the table, and the
// constructor's limit of 10 keeps them out of reach.
const std::array<uint32_t, 16> entries = {kS3m, kNative, kXm, kPtm, kMtm, k669, kFar, kMod, kMod, kKrz, kGus,
                                          0,    0,       0,   0,    0};

// Takes the last table entry at or below the label, which needs the table in ascending order:
// 0x8005 runs mod_reader from its start. Labels out of range run the byte swap.
void execute(Core& core, unsigned label) {
    if (label < 0x8001 || label > 0x8047) label = 0x8000;
    const Label* chosen = &kLabels[0];
    for (const Label& l : kLabels)
        if (l.label <= label) chosen = &l;
    chosen->run(core);
}

void install(Core& core, unsigned segment) {
    for (unsigned i = 0; i < kRoutineCount; ++i) {
        const unsigned label = 0x8000 + i;
        core.bind(FarAddress(static_cast<uint16_t>(segment), static_cast<uint16_t>(label)),
                  [label](Core& c) { execute(c, label); }, 0);
    }
}

}  // namespace sample_library_source

// ---------------------------------------------------------------------------

SampleLibrary::Reading::Reading(const std::vector<uint8_t>& bytes, const Row& library_row)
    : machine_(1, 256), bytes_(bytes), library_row_(library_row) {
    // The cast makes the subtraction wrap, so a type of 31 becomes 255 and fails the same test as
    // types above 42.
    const unsigned kind = static_cast<uint8_t>(library_row[88] - 32);
    if (kind > 10) throw CoreError("Unsupported sample library type");
    reader_ = static_cast<uint16_t>(sample_library_source::entries[kind]);

    Core& c = machine_.core;
    sample_library_source::install(c, 0x2000);
    // Counting starts at 1 because row 0 belongs to the directory row that run() writes.
    c.write(16, 0x2000, 0x0100, 1);
    c.write(8, 0x2000, 0x0102, library_row[89]);
    for (unsigned i = 0; i < 4; ++i) c.write(8, 0x2000, 0x0104 + i, library_row[84 + i]);
    for (unsigned i = 0; i < 13; ++i) c.write(8, 0x2000, 0x0108 + i, library_row[4 + i]);
    for (unsigned i = 0; i < 16; ++i) c.write(16, 0x2000, 0x0200 + 2 * i, xi_fine_tune[i]);
    for (unsigned i = 0; i < 132; ++i) c.write(32, 0x4000, 4 * i, xi_pitch_table[i]);

    c.bind(FarAddress(0x2000, sample_library_source::kPitchService), [](Core& core) {
        core.es = 0x4000;
        core.di = 0;
    });
    // The callback keeps a pointer to this object, so a Reading must not be moved or copied while
    // its machine is in use.
    c.bind_interrupt(0x21, [this](Core& core) { dos(core); });

    c.ss = 0x7000;
    c.sp = module::kStackPointer;
    c.cs = 0x2000;
    c.ds = c.es = 0x3000;
    c.bx = 1;
}

void SampleLibrary::Reading::dos(Core& c) {
    if (c.bx != 1) throw CoreError("Invalid library file handle");
    if (c.ah == 0x3F) {
        // A request past the segment end is refused whole, judged by the size asked for and not by
        // what the file can still deliver.
        if (uint32_t{c.cx} > 0x10000u - c.dx) throw CoreError("Library header exceeds scratch segment");
        const uint64_t size = bytes_.size();
        const uint32_t n =
            position_ >= size ? 0 : static_cast<uint32_t>(std::min<uint64_t>(c.cx, size - position_));
        // The readers' buffers lie in conventional memory: copy there directly,
        // byte by byte through the machine anywhere else.
        EmsMemory& memory = machine_.memory;
        const uint32_t linear = uint32_t{c.ds} * 16 + c.dx;
        // The copy is direct when it lies wholly below or wholly above the page frame; a range
        // that touches the frame goes through the machine's own write, which knows what is mapped
        // there.
        const bool plain = linear + n <= memory.frame_begin() ||
                           (linear >= memory.frame_end() && linear + n <= EmsMemory::kMemorySize);
        if (plain && n > 0) {
            std::memcpy(memory.conventional() + linear, bytes_.data() + position_, n);
        } else {
            for (uint32_t i = 0; i < n; ++i) c.write(8, c.ds, uint32_t{c.dx} + i, bytes_[position_ + i]);
        }
        position_ += n;
        c.ax = static_cast<uint16_t>(n);
        c.flag(Cpu::CF, false);
        return;
    }
    if (c.ax == 0x4200 || c.ax == 0x4201) {
        const int64_t offset = static_cast<int32_t>(uint32_t{c.cx} << 16 | c.dx);
        const int64_t target = offset + (c.al == 1 ? static_cast<int64_t>(position_) : 0);
        if (target < 0 || target > 0xFFFFFFFFll) throw CoreError("Invalid library seek");
        position_ = static_cast<uint64_t>(target);
        c.ax = static_cast<uint16_t>(position_);
        c.dx = static_cast<uint16_t>(position_ >> 16);
        c.flag(Cpu::CF, false);
        return;
    }
    throw CoreError("Unexpected library DOS file operation");
}

std::vector<SampleLibrary::Row> SampleLibrary::Reading::run() {
    Core& c = machine_.core;
    run_near(c, reader_, kBudget);
    const uint32_t count = c.read(16, 0x2000, 0x0100);
    // The count includes the directory row. A stack pointer off its start value means that a
    // reader left pushes and pops unbalanced, so its rows are not used.
    if (count < 1 || count > kMaxRows || c.sp != module::kStackPointer) throw CoreError("Invalid library result");
    std::vector<Row> rows(count);
    const uint8_t* data = machine_.memory.conventional() + 0x30000;
    for (uint32_t k = 1; k < count; ++k) std::memcpy(rows[k].data(), data + 96 * k, 96);
    Row& dir = rows[0];
    std::memcpy(dir.data(), "VORS.           ", 16);
    for (unsigned i = 20; i < 28; ++i) dir[i] = 154;
    std::memcpy(dir.data() + 28, "Directory", 9);
    for (unsigned i = 37; i < 45; ++i) dir[i] = 154;
    for (unsigned i = 84; i < 88; ++i) dir[i] = library_row_[i];
    dir[88] = 1;
    return rows;
}

std::vector<SampleLibrary::Row> SampleLibrary::inspect(const std::vector<uint8_t>& bytes, const Row& row) {
    if (bytes.size() > kMaxFile) throw CoreError("Sample library exceeds 64 MB limit");
    // Each call builds its own machine, so counter, file position and buffers start afresh and no
    // state passes between calls.
    Reading reading(bytes, row);
    return reading.run();
}

}  // namespace vl
