#include "song/sample_pcm.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/error.hpp"

namespace vl {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The conversion loop, carried out on the machine: each instruction spends
// one unit of the budget. In: AX = page size in bytes, BP = conversion word,
// SI = carry; the page at DS:0 = ES:0. Out: the converted values from ES:0,
// SI = the new carry. The owner's three pushed arguments are popped on the
// way out. Every access stays inside the data segment, which lies in plain
// memory, so each loop works on the segment's bytes directly and spends its
// instructions (the same number as one at a time) before it starts.
void conversion_routine(Core& c, uint8_t* d) {
    const unsigned word = c.bp;
    const bool wide = word & SamplePcm::sixteen_bit;

    c.spend(1);  // mov cx, ax
    c.ecx = c.ax;
    c.spend(2);  // test bp, tx_wave / jz
    if (word & SamplePcm::tx_wave) {
        // Two 12-bit values in three bytes: expand in place from the last group down.
        const uint32_t groups = (c.ecx + 2) / 3;
        // add cx, 2 / mov bx, 3 / div bx; per group three loads, and / shl,
        // two stores and loop; then the count.
        c.spend(3 + 8ull * groups + 1);
        for (uint32_t g = groups; g-- > 0;) {
            const uint8_t b0 = d[3 * g];
            const uint8_t b1 = d[3 * g + 1];
            const uint8_t b2 = d[3 * g + 2];
            put16(d + 4 * g, uint32_t{b0} << 8 | (b1 & 0xF0u));
            put16(d + 4 * g + 2, uint32_t{b2} << 8 | uint32_t(b1 & 0x0Fu) << 4);
        }
        c.cx = static_cast<uint16_t>(2 * groups);
    } else if (wide) {
        c.spend(1);  // shr cx, 1
        c.cx = static_cast<uint16_t>(c.cx >> 1);
    }
    const uint32_t count = c.cx;

    // Byte order: load, xchg al, ah, store, loop.
    c.spend(2);
    if ((word & (SamplePcm::sixteen_bit | SamplePcm::big_endian)) ==
        (SamplePcm::sixteen_bit | SamplePcm::big_endian)) {
        c.spend(4ull * count);
        for (uint32_t i = 0; i < count; ++i) std::swap(d[2 * i], d[2 * i + 1]);
    }

    // Delta decoding: the running value starts as the carry in SI.
    c.spend(2);
    if (word & (SamplePcm::delta | SamplePcm::byte_delta)) {
        uint16_t acc = c.si;  // mov ax, si
        if (!wide || (word & SamplePcm::byte_delta)) {
            const uint32_t bytes = wide ? 2 * count : count;
            c.spend(1 + 4ull * bytes + 1);  // load, add al, store, loop per byte; mov si, ax
            uint8_t low = static_cast<uint8_t>(acc);
            for (uint32_t i = 0; i < bytes; ++i) {
                low = static_cast<uint8_t>(low + d[i]);
                d[i] = low;
            }
            acc = static_cast<uint16_t>((acc & 0xFF00u) | low);
        } else {
            c.spend(1 + 4ull * count + 1);
            for (uint32_t i = 0; i < count; ++i) {
                acc = static_cast<uint16_t>(acc + get16(d + 2 * i));
                put16(d + 2 * i, acc);
            }
        }
        c.si = acc;
    }

    // Unsigned data: invert each value's top bit (load, xor, store).
    c.spend(2);
    if (!(word & SamplePcm::is_signed)) {
        c.spend(3ull * count);
        if (wide) {
            for (uint32_t i = 0; i < count; ++i) d[2 * i + 1] ^= 0x80u;
        } else {
            for (uint32_t i = 0; i < count; ++i) d[i] ^= 0x80u;
        }
    }

    // Interleaved channels: keep one of each pair (load, store, loop).
    c.spend(2);
    if (word & SamplePcm::two_channels) {
        const uint32_t first = (word & SamplePcm::second_channel) ? 1 : 0;
        c.spend(2 + 3ull * (count / 2) + 1);
        if (wide) {
            for (uint32_t i = 0; i < count / 2; ++i) {
                d[2 * i] = d[2 * (2 * i + first)];
                d[2 * i + 1] = d[2 * (2 * i + first) + 1];
            }
        } else {
            for (uint32_t i = 0; i < count / 2; ++i) d[i] = d[2 * i + first];
        }
        c.cx = static_cast<uint16_t>(count / 2);
    }

    // Pop the entry frame.
    c.tick();
    c.edi = c.pop32();
    c.tick();
    c.cx = c.pop();
    c.tick();
    c.ax = c.pop();
}

}  // namespace

SamplePcm::SamplePcm() : machine_(1, 256) {}

std::vector<uint8_t> SamplePcm::convert(const std::vector<uint8_t>& page, unsigned word, unsigned out_bytes,
                                        uint16_t& carry) {
    std::vector<uint8_t> out;
    convert(page.data(), page.size(), word, out_bytes, carry, out);
    return out;
}

void SamplePcm::convert(const uint8_t* page, std::size_t page_size, unsigned word, unsigned out_bytes,
                        uint16_t& carry, std::vector<uint8_t>& out) {
    if (page_size == 0 || page_size > kMaxPage || out_bytes > kMaxPage || word > 255)
        throw CoreError("Invalid sample conversion page");
    const uint32_t size = static_cast<uint32_t>(page_size);
    uint32_t decoded = 0;
    if (word & tx_wave) {
        if (!(word & sixteen_bit) || (word & two_channels)) throw CoreError("Invalid TX12 conversion flags");
        decoded = (size + 2) / 3 * 4;
    } else {
        const uint32_t frame = ((word & two_channels) ? 2u : 1u) * ((word & sixteen_bit) ? 2u : 1u);
        if (size % frame != 0) throw CoreError("Incomplete PCM frame");
        decoded = size;
    }
    if (out_bytes > ((word & two_channels) ? decoded / 2 : decoded))
        throw CoreError("Short sample conversion page");

    Core& c = machine_.core;
    uint8_t* data = machine_.memory.conventional() + uint32_t{kDataSegment} * 16;
    std::memcpy(data, page, size);
    // The routine reads past the page only when it expands 12-bit groups, by
    // at most the two bytes that complete the last group: those must be zero.
    // The rest of the segment is never read before it is written.
    std::memset(data + size, 0, std::min<uint32_t>(2, 0x10000 - size));

    c.eax = c.ecx = c.edx = c.ebx = c.esp = c.ebp = c.esi = c.edi = 0;
    c.cs = module::kCodeSegment;
    c.ip = 0;
    c.ds = c.es = kDataSegment;
    c.fs = 0;
    c.ss = kStackSegment;
    c.sp = module::kStackPointer;
    c.flags = 0x0202;
    c.ax = static_cast<uint16_t>(size);
    c.bp = static_cast<uint16_t>(word);
    c.si = carry;
    c.push(1);
    c.push(0);
    c.push32(0x8000);
    c.reset_budget(kBudget);
    conversion_routine(c, data);
    expect_stack(c, module::kStackPointer, "Unbalanced sample conversion stack");
    out.insert(out.end(), data, data + out_bytes);
    carry = c.si;
}

}  // namespace vl
