/*
 * Recognises a sample or module file from the bytes of its head and fills a 96-byte row with what
 * it finds, working on an emulated machine whose memory and registers it shares. execute() is the
 * entry: it selects the row, loads the segment registers and runs Identify::body(), which tries
 * signatures in turn and passes a match to one format's method. Some of those call back into
 * execute() through call_near for the number routines, which rely on DS, ES and BX still being
 * set. The row's DOS name and file size must be in place beforehand. Tick counts are part of the
 * behaviour.
 */
#include "song/sample_identify.hpp"

#include <cstring>

#include "core/error.hpp"
#include "core/module.hpp"

namespace vl::sample_info_source {

namespace {

constexpr std::array<uint8_t, 93> make_image() {
    // Lengths are passed explicitly because several texts contain zero bytes. They add up to 93: 8
    // + 4 + 17 + 16 + 22 + 26.
    std::array<uint8_t, 93> a{};
    std::size_t at = 0;
    auto put = [&](const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) a[at++] = static_cast<uint8_t>(s[i]);
    };
    put("WAVEfmt ", 8);                                // 0x0200
    // Compared with file bytes 18..21 of a WAV: the upper half of the fmt chunk size must be 0 and
    // the format tag 1.
    put("\0\0\1\0", 4);                               // 0x0208
    put("Extended Module: ", 17);                      // 0x020C
    put("LM8953\0\0\0\0\0\0\0\0\0\0", 16);             // 0x021D
    put("GF1PATCH110\0ID#000002\0", 22);               // 0x022D
    for (int i = 0; i < 9; ++i) a[at++] = 154;         // 0x0243
    put("Library", 7);
    for (int i = 0; i < 9; ++i) a[at++] = 154;
    a[at++] = 0;
    return a;
}

// Offsets of the texts inside the module's segment.
constexpr uint16_t kWave = 0x0200;
// Each offset is the previous one plus the length of the text before it, for example 0x0200 + 8.
// Changing a text in make_image() moves all the later ones.
constexpr uint16_t kPcmTag = 0x0208;
constexpr uint16_t kXm = 0x020C;
constexpr uint16_t kTx = 0x021D;
constexpr uint16_t kGus = 0x022D;
constexpr uint16_t kLibraryName = 0x0243;

// Instruction-level helpers over the machine: one tick per instruction. The
// head of the file lies at DS:SI, the row at ES:BX (DS = ES = list segment).
struct Identify {
    Core& c;
    uint16_t seg;   // list segment
    uint16_t row;   // BX
    uint16_t code;  // module segment (CS)

    void tick(unsigned n = 1) {
        while (n--) c.tick();
    }
    uint32_t file(unsigned width, uint32_t at) {
        // Widths are in bits (8, 16 or 32), and each access costs one tick.
        c.tick();
        return c.read(width, seg, uint32_t{kHeadOffset} + at);
    }
    uint32_t get(unsigned width, uint32_t field) {
        c.tick();
        return c.read(width, seg, uint32_t{row} + field);
    }
    void put(unsigned width, uint32_t field, uint32_t value) {
        c.tick();
        c.write(width, seg, uint32_t{row} + field, value);
    }
    // REPE CMPSB against a text of the module.
    bool same(uint32_t at, uint16_t text, unsigned n) {
        tick(3);  // mov si / mov di / mov cx
        for (unsigned i = 0; i < n; ++i) {
            c.tick();
            // Stops at the first difference, so the cost depends on the data: a mismatch on the
            // first byte takes 4 ticks, a full match of 8 bytes takes 11.
            if (c.read(8, seg, uint32_t{kHeadOffset} + at + i) != c.read(8, code, uint32_t{text} + i)) return false;
        }
        return true;
    }
    // CMP against an immediate text of up to four bytes.
    bool is(uint32_t at, const char* text) {
        const unsigned n = static_cast<unsigned>(std::strlen(text));
        uint32_t want = 0;
        // Packs the text low byte first to match a memory read: "JN" becomes 0x4E4A. Text longer
        // than four characters would not fit.
        for (unsigned i = 0; i < n; ++i) want |= uint32_t{static_cast<uint8_t>(text[i])} << (8 * i);
        uint32_t have = 0;
        if (n == 4) have = file(32, at);
        else if (n == 2) have = file(16, at);
        else {
            // Three-character texts are read byte by byte, so the byte after them does not take
            // part in the comparison.
            for (unsigned i = 0; i < n; ++i) have |= file(8, at + i) << (8 * i);
        }
        tick(2);  // cmp / jne
        return have == want;
    }
    // Copies n head bytes from file offset `at` to row field `field`.
    void copy_from_file(uint32_t at, uint32_t field, unsigned n) {
        for (unsigned i = 0; i < n; ++i) put(8, field + i, file(8, at + i));
    }
    // Row bytes 20.. = the DOS name up to its first zero (at most 13
    // characters), zero-filled to `size` bytes.
    void dos_name_as_name(unsigned size) {
        unsigned i = 0;
        for (; i < 13; ++i) {
            // Source bytes 4..16 and target bytes from 20 on do not overlap, so copying in place
            // is fine. Callers pass a size above 13, and the second loop clears what the name
            // left.
            const uint32_t ch = get(8, 4 + i);
            tick();
            if (ch == 0) break;
            put(8, 20 + i, ch);
        }
        for (; i < size; ++i) put(8, 20 + i, 0);
    }
    void magic() { put(32, 0, 0x53524F56); }  // "VORS"
    void zero(uint32_t from, uint32_t to) {
        // Clears whole dwords with `to` excluded, so the span must be a multiple of four.
        for (uint32_t f = from; f < to; f += 4) put(32, f, 0);
    }
    // Library: type, channel count, sort class and the library name text.
    void library(uint8_t type, uint8_t channels = 0) {
        put(8, 88, type);
        // A channel count of 0 means not known here and leaves row byte 89 as it was.
        if (channels) put(8, 89, channels);
        put(8, 90, 1);
        for (unsigned i = 0; i < 26; ++i) {
            c.tick();
            put(8, 20 + i, c.read(8, code, uint32_t{kLibraryName} + i));
        }
    }
    // Big-endian dword at a head offset through routine 0x802F: DX = the word
    // at the address, AX = the word after it.
    uint32_t big_endian(uint32_t at) {
        c.dx = static_cast<uint16_t>(file(16, at));
        c.ax = static_cast<uint16_t>(file(16, at + 2));
        // The routine halves its result when bit 1 of row byte 18 is set, turning bytes into
        // 16-bit frames. Row byte 18 must therefore be written before this is called.
        c.call_near(kBigEndianDword);
        return c.eax;
    }
    void store_halved(uint32_t field, uint32_t value, bool halve) {
        tick();
        c.di = static_cast<uint16_t>(row + field);
        c.eax = value;
        // Here the caller decides on halving through DL, independent of the row's flags. A 16-bit
        // wave of 1000 bytes is stored as 500.
        c.dl = halve ? 1 : 0;
        c.call_near(kHalveAndStore);
    }
    // Fallback that describes the file as plain 8-bit data from offset 0 at rate 8363. It
    // overwrites each field a failed iff() may have set, so no half-filled row is left behind.
    void unknown() {
        put(32, 88, 0x00030004);  // type 4, channels 0, sort class 3, 0
        magic();
        put(8, 17, 64);
        put(8, 18, 1);
        put(8, 19, 64);
        dos_name_as_name(28);
        uint32_t size = get(32, 80);
        tick(2);
        // The size comes from the row, not the head, and is capped: 5,000,000 becomes 4,177,910.
        if (size > 4177910) size = 4177910;
        put(32, 48, size);
        zero(52, 60);
        put(32, 60, 8363);
        zero(64, 80);
    }
    void body();
    bool wav();
    bool iff();
    void native_sample();
    void s3i();
    void tx_wave();
    void gus();
};

void Identify::native_sample() {
    put(8, 88, 2);
    copy_from_file(0, 0, 4);
    // Row bytes 4..15 are skipped so that the DOS name already there is not replaced by the one
    // inside the file.
    copy_from_file(16, 16, 64);
}

void Identify::s3i() {
    put(8, 88, 3);
    magic();
    const uint32_t f = file(8, 31);
    put(8, 17, 64);
    tick(4);
    // Moves the file's flags to the row's layout: loop 1 to 16, 16-bit 4 to 2, plus 1 for data
    // present. A looped 16-bit sample (5) gives 19.
    put(8, 18, 1 | ((f & 1) ? 16 : 0) | ((f & 4) ? 2 : 0));
    put(8, 19, file(8, 28));
    copy_from_file(48, 20, 25);
    put(8, 45, 0);
    put(16, 46, 0);
    put(32, 48, file(32, 16));
    put(32, 52, file(32, 20));
    put(32, 56, file(32, 24));
    put(32, 60, file(32, 32));
    zero(64, 72);
    // Same 16-byte units as in SampleFile::load(): a top byte of 0 and a word of 5 give 80.
    const uint32_t pointer = file(8, 13) << 16 | file(16, 14);
    tick(2);
    put(32, 72, pointer * 16);
    put(32, 76, 0);
}

bool Identify::wav() {
    // The fmt chunk has to be the first one, which is what makes the fixed offsets 22, 24 and 34
    // below valid.
    if (!same(8, kWave, 8) || !same(18, kPcmTag, 4)) return false;
    // The data chunk among the three chunks after the fmt chunk; sizes are
    // taken to 16 bits and no pad byte is skipped.
    uint32_t at = 20 + file(16, 16);
    bool found = false;
    for (int k = 0; k < 3 && !found; ++k) {
        tick(2);
        // The 8-byte chunk header must lie inside the loaded head. With a 16-byte fmt chunk, the
        // first one looked at is at 36.
        if (at + 8 > kHeadSize) return false;
        if (is(at, "data")) {
            found = true;
            break;
        }
        tick();
        at += 8 + file(16, at + 4);
    }
    if (!found) return false;
    const uint32_t bits = file(8, 34);
    tick(2);
    if (bits != 8 && bits != 16) return false;
    const bool wide = bits == 16;
    const bool stereo = file(16, 22) == 2;
    tick(2);
    put(8, 88, wide ? 7 : 5);
    magic();
    put(8, 17, 64);
    // 1 marks data present, 2 16-bit and 4 stereo, so 16-bit stereo gives 7.
    put(8, 18, (wide ? 3 : 1) | (stereo ? 4 : 0));
    put(8, 19, 64);
    dos_name_as_name(26);
    put(8, 46, (stereo ? 32 : 0) | (wide ? 1 : 0));
    put(8, 47, 0);
    uint32_t size = file(32, at + 4);
    tick(2);
    // The cap applies to bytes, before the halvings that turn them into frames. 400,000 bytes of
    // 16-bit stereo become 100,000 frames.
    if (size > 4177910) size = 4177910;
    if (wide) size >>= 1, tick();
    if (stereo) size >>= 1, tick();
    put(32, 48, size);
    zero(52, 60);
    put(32, 60, file(16, 24));
    zero(64, 72);
    put(32, 72, (at + 8) & 0xFFFFu);
    put(32, 76, 0);
    return true;
}

bool Identify::iff() {
    uint8_t flags;
    if (is(8, "16SV")) flags = 3;
    else if (is(8, "8SVX")) flags = 1;
    else return false;
    put(8, 88, 17);
    // Set before the walk because big_endian() looks at this byte: with "16SV" (3), loop points
    // and length come out halved, as frames.
    put(8, 18, flags);
    uint32_t at = 12;
    for (;;) {
        tick(2);
        // The walk succeeds only at BODY. Leaving the head first is a failure, and since `at`
        // grows by at least 8 per chunk, one of the two happens.
        if (at + 8 > kHeadSize) return false;
        const uint32_t size = file(8, at + 6) << 8 | file(8, at + 7);
        const uint32_t data = at + 8;
        if (is(at, "NAME")) {
            uint32_t n = size < 25 ? size : 25;
            tick(2);
            // The name is cut to 25 characters and again where the loaded head ends.
            if (data + n > kHeadSize) n = kHeadSize - data;
            copy_from_file(data, 20, n);
        } else if (is(at, "VHDR")) {
            tick(2);
            if (data + 14 > kHeadSize) return false;
            const uint32_t begin = big_endian(data);
            const uint32_t repeat = big_endian(data + 4);
            put(32, 52, begin);
            tick();
            // VHDR gives a one-shot part and a repeat part, so the loop runs from the end of the
            // first over the length of the second: 1000 and 500 give a loop of 1000..1500 for
            // 8-bit data.
            put(32, 56, begin + repeat);
            tick(2);
            // The loop bit depends on a non-zero repeat length; byte order does not matter for a
            // test against 0.
            if (file(32, data + 4) != 0) put(8, 18, get(8, 18) | 16);
            put(32, 60, file(8, data + 12) << 8 | file(8, data + 13));
        } else if (is(at, "BODY")) {
            magic();
            put(8, 17, 64);
            put(8, 19, 64);
            put(16, 46, 1);
            const uint32_t length = big_endian(at + 4);
            put(32, 48, length);
            zero(64, 80);
            put(32, 72, data & 0xFFFFu);
            return true;
        }
        tick();
        at = data + size;
    }
}

void Identify::tx_wave() {
    put(8, 88, 13);
    magic();
    // Two 17-bit lengths packed three bytes apart: the part before the loop and the loop itself.
    // The mask drops the neighbouring bits the 32-bit read brings along. With 1000 and 3000, the
    // sample is 4000 long and loops over 1000..4000.
    const uint32_t a = file(32, 24) & 0x1FFFF;
    const uint32_t l = file(32, 27) & 0x1FFFF;
    tick(2);
    put(8, 17, 64);
    put(8, 19, 64);
    tick(2);
    // body() lets both 0x49 and 0xC9 through; 0x49 alone marks a loop.
    put(8, 18, 3 | (file(8, 22) == 0x49 ? 16 : 0));
    dos_name_as_name(26);
    put(16, 46, 17);
    put(32, 48, a + l);
    put(32, 52, a);
    put(32, 56, a + l);
    const uint32_t rate = file(8, 23);
    tick(4);
    put(32, 60, rate < 2 ? 33000 : rate == 2 ? 50000 : 16000);
    zero(64, 72);
    put(32, 72, 32);
    put(32, 76, 0);
}

// A patch with one wave. The sample's length is the wave's data size; its
// loop end is only where the loop turns.
void Identify::gus() {
    put(8, 88, 16);
    magic();
    const uint32_t m = file(8, 294);
    const bool wide = m & 1;
    put(8, 17, 64);
    put(8, 19, 64);
    tick(6);
    // File bits 1, 4 and 8 become row bits 2, 16 and 64; a mode of 5 gives 1 + 2 + 16 = 19.
    put(8, 18, 1 | (wide ? 2 : 0) | ((m & 4) ? 16 : 0) | ((m & 8) ? 64 : 0));
    unsigned i = 0;
    for (; i < 16; ++i) {
        const uint32_t ch = file(8, 131 + i);
        tick();
        if (ch == 0) break;
        put(8, 20 + i, ch);
    }
    for (; i < 26; ++i) put(8, 20 + i, 0);
    tick(2);
    put(8, 46, (m & 2) ? 0 : 1);
    put(8, 47, 32);
    const uint32_t size = file(32, 247);
    // Row byte 80 held the size of the file; from here on it holds the wave's size in bytes, while
    // field 48 gets the length in frames.
    put(32, 80, size);
    store_halved(48, size, wide);
    store_halved(52, file(32, 251), wide);
    store_halved(56, file(32, 255), wide);
    put(32, 60, file(16, 259));
    zero(64, 72);
    put(32, 72, 335);
    put(32, 76, 0);
}

void Identify::body() {
    // Sort class for single samples. library() later replaces it with 1 and unknown() with 3.
    put(8, 90, 2);
    // The first match wins and each failed test costs its ticks, so reordering these lines changes
    // both results and timing.
    if (is(0, "VORS")) return native_sample();
    if (is(76, "SCRS")) return s3i();
    if (is(0, "RIFF")) {
        if (!wav()) unknown();
        return;
    }
    if (is(0, "FORM")) {
        if (!iff()) unknown();
        return;
    }
    if (is(0, "VORM")) return library(33);
    if (is(44, "PTMF")) return library(35);
    if (is(0, "MTM")) return library(36);
    if (is(0, "if") || is(0, "JN")) return library(37);
    if (is(0, "FAR") && (tick(2), file(8, 3) == 0xFE)) return library(38);
    if (is(1080, "M.K.") || is(1080, "M!K!") || is(1080, "FLT4") || is(1080, "4CHN")) return library(39, 4);
    if (is(1080, "6CHN")) return library(39, 6);
    if (is(1080, "8CHN") || is(1080, "FLT8")) return library(39, 8);
    if (is(1082, "CH")) {
        const uint32_t a = file(8, 1080);
        const uint32_t b = file(8, 1081);
        tick(8);
        // Two digits before "CH" give the count: "16CH" is 10 * 1 + 6 = 16 channels. Anything else
        // falls through to the tests below.
        if (a >= '0' && a <= '9' && b >= '0' && b <= '9')
            return library(40, static_cast<uint8_t>(10 * (a - '0') + (b - '0')));
    }
    if (is(44, "SCRM")) return library(32);
    if (is(0, "PRAM") && (tick(2), file(16, 32) == 0xFFFF)) {
        // The signature alone is not enough here: the DOS name must also contain ".KRZ". The
        // search stops at the name's zero byte, and a miss ends in unknown() without trying the
        // remaining formats.
        for (unsigned i = 0; i < 9; ++i) {
            tick(2);
            if (get(8, 4 + i) == 0) break;
            if (get(8, 4 + i) == '.' && get(8, 5 + i) == 'K' && get(8, 6 + i) == 'R' && get(8, 7 + i) == 'Z')
                return library(41);
        }
        return unknown();
    }
    if (same(0, kGus, 22)) {
        tick(2);
        // Byte 198 separates a patch that can be shown as one sample from one listed as a library.
        if (file(8, 198) == 1) return gus();
        return library(42);
    }
    if (same(0, kXm, 17)) return library(34);
    // The mask ignores the top bit, so 0x49 and 0xC9 both pass. The comma expression spends its
    // ticks only after the text has matched.
    if (same(0, kTx, 16) && (tick(3), (file(8, 22) & 0x7F) == 0x49)) return tx_wave();
    unknown();
}

}  // namespace

// same() and library() read these bytes back through the code segment, so install() must have
// placed them before execute() runs.
const std::array<uint8_t, 93> image = make_image();

namespace {
void ticks(Core& c, unsigned n) {
    while (n--) c.tick();
}
}  // namespace

// Labels 0x802F to 0x8032 are the small number routines; any other label runs the identification.
void execute(Core& c, unsigned label) {
    switch (label) {
    case 0x802F:
    case 0x8030: {
        // EAX = the big-endian dword whose first word came in DX, the next in AX;
        // halved when the row is 16-bit.
        c.tick();
        // Both words are saved before EAX is written, because AX is its lower half.
        const uint16_t hi = c.dx;
        const uint16_t lo = c.ax;
        ticks(c, 3);  // xchg dl,dh / xchg al,ah / shl
        // Swaps the bytes in each word: file bytes 00 01 86 A0 arrive as DX = 0x0100 and AX =
        // 0xA086 and become 0x000186A0, which is 100,000.
        c.eax = uint32_t(uint16_t(hi << 8 | hi >> 8)) << 16 | uint16_t(lo << 8 | lo >> 8);
        ticks(c, 2);
        if (c.read(8, c.ds, uint32_t{c.bx} + 18) & 2) {
            c.tick();
            c.eax >>= 1;
        }
        return;
    }
    case 0x8031:
        ticks(c, 2);
        if (c.dl & 1) {
            c.tick();
            c.eax >>= 1;
        }
        // 0x8031 halves on request and then stores; entering at 0x8032 stores EAX unchanged.
        [[fallthrough]];
    case 0x8032:
        c.tick();
        c.write(32, c.es, c.di, c.eax);
        c.tick();
        // DI moves past the stored dword, so repeated calls fill consecutive fields.
        c.di = static_cast<uint16_t>(c.di + 4);
        return;
    default: {
        // Identify: BX = index on entry.
        ticks(c, 3);  // mov ax, 96 / mul bx / mov bx, ax
        const uint32_t row = 96u * c.bx;
        // All 96 bytes of the row must fit in the 64 KB segment. Index 681 starts at 65,376 and
        // passes; 682 would start at 65,472 and is refused.
        if (row > 0xFFFF - 95) throw CoreError("Sample metadata row out of range");
        c.bx = static_cast<uint16_t>(row);
        c.di = c.bx;
        c.tick();
        const uint16_t seg = static_cast<uint16_t>(c.read(16, c.cs, 0x0100));
        ticks(c, 2);
        // The number routines address the row through DS and store through ES, so both must point
        // at the list segment before body() runs.
        c.ds = c.es = seg;
        c.tick();
        c.si = kHeadOffset;
        Identify id{c, seg, c.bx, c.cs};
        id.body();
        return;
    }
    }
}

void install(Core& core, uint16_t segment) {
    install_image(core, segment, kImageOffset, image);
    // Entry k is bound to label 0x8000 + k, so k = 0x2F reaches the 0x802F case of execute().
    bind_entries(core, segment, 0x8000, kEntryCount, [](Core& c, unsigned k) { execute(c, 0x8000 + k); });
}

}  // namespace vl::sample_info_source
