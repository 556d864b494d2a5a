#include "song/sample_pcm.hpp"

#include <algorithm>
#include <cstring>

#include "core/error.hpp"

namespace vl {

namespace {

constexpr uint16_t kSeg = SamplePcm::kDataSegment;

// The conversion loop, carried out instruction by instruction on the machine.
// In: AX = page size in bytes, BP = conversion word, SI = carry; the page at
// DS:0 = ES:0. Out: the converted values from ES:0, SI = the new carry. The
// owner's three pushed arguments are popped on the way out.
void conversion_routine(Core& c) {
    auto tick = [&c](unsigned n = 1) {
        while (n--) c.tick();
    };
    const unsigned word = c.bp;
    const bool wide = word & SamplePcm::sixteen_bit;

    tick();  // mov cx, ax
    c.ecx = c.ax;
    tick(2);  // test bp, tx_wave / jz
    if (word & SamplePcm::tx_wave) {
        // Two 12-bit values in three bytes: expand in place from the last group down.
        tick(3);  // add cx, 2 / mov bx, 3 / div bx
        const uint32_t groups = (c.ecx + 2) / 3;
        for (uint32_t g = groups; g-- > 0;) {
            const uint8_t b0 = static_cast<uint8_t>((c.tick(), c.read(8, kSeg, 3 * g)));
            const uint8_t b1 = static_cast<uint8_t>((c.tick(), c.read(8, kSeg, 3 * g + 1)));
            const uint8_t b2 = static_cast<uint8_t>((c.tick(), c.read(8, kSeg, 3 * g + 2)));
            tick(2);  // and / shl for the two nibbles
            const uint32_t v0 = uint32_t{b0} << 8 | (b1 & 0xF0u);
            const uint32_t v1 = uint32_t{b2} << 8 | uint32_t(b1 & 0x0Fu) << 4;
            c.tick();
            c.write(16, kSeg, 4 * g, v0);
            c.tick();
            c.write(16, kSeg, 4 * g + 2, v1);
            tick();  // loop
        }
        tick();
        c.cx = static_cast<uint16_t>(2 * groups);
    } else if (wide) {
        tick();  // shr cx, 1
        c.cx = static_cast<uint16_t>(c.cx >> 1);
    }
    const uint32_t count = c.cx;

    // Byte order.
    tick(2);
    if ((word & (SamplePcm::sixteen_bit | SamplePcm::big_endian)) ==
        (SamplePcm::sixteen_bit | SamplePcm::big_endian)) {
        for (uint32_t i = 0; i < count; ++i) {
            c.tick();
            const uint16_t v = static_cast<uint16_t>(c.read(16, kSeg, 2 * i));
            c.tick();  // xchg al, ah
            c.tick();
            c.write(16, kSeg, 2 * i, static_cast<uint16_t>(v << 8 | v >> 8));
            c.tick();  // loop
        }
    }

    // Delta decoding: the running value starts as the carry in SI.
    tick(2);
    if (word & (SamplePcm::delta | SamplePcm::byte_delta)) {
        tick();  // mov ax, si
        uint16_t acc = c.si;
        if (!wide || (word & SamplePcm::byte_delta)) {
            const uint32_t bytes = wide ? 2 * count : count;
            for (uint32_t i = 0; i < bytes; ++i) {
                c.tick();
                const uint8_t b = static_cast<uint8_t>(c.read(8, kSeg, i));
                c.tick();  // add al, [di]
                acc = static_cast<uint16_t>((acc & 0xFF00u) | ((acc + b) & 0xFFu));
                c.tick();
                c.write(8, kSeg, i, acc & 0xFFu);
                c.tick();  // loop
            }
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                c.tick();
                const uint16_t v = static_cast<uint16_t>(c.read(16, kSeg, 2 * i));
                c.tick();
                acc = static_cast<uint16_t>(acc + v);
                c.tick();
                c.write(16, kSeg, 2 * i, acc);
                c.tick();
            }
        }
        tick();  // mov si, ax
        c.si = acc;
    }

    // Unsigned data: invert each value's top bit.
    tick(2);
    if (!(word & SamplePcm::is_signed)) {
        const uint32_t width = wide ? 16 : 8;
        const uint32_t top = wide ? 0x8000u : 0x80u;
        const uint32_t step = wide ? 2 : 1;
        for (uint32_t i = 0; i < count; ++i) {
            c.tick();
            const uint32_t v = c.read(width, kSeg, step * i);
            c.tick();
            c.write(width, kSeg, step * i, v ^ top);
            c.tick();
        }
    }

    // Interleaved channels: keep one of each pair.
    tick(2);
    if (word & SamplePcm::two_channels) {
        const uint32_t width = wide ? 16 : 8;
        const uint32_t step = wide ? 2 : 1;
        tick(2);
        const uint32_t first = (word & SamplePcm::second_channel) ? 1 : 0;
        for (uint32_t i = 0; i < count / 2; ++i) {
            c.tick();
            const uint32_t v = c.read(width, kSeg, step * (2 * i + first));
            c.tick();
            c.write(width, kSeg, step * i, v);
            c.tick();
        }
        tick();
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
    if (page.empty() || page.size() > kMaxPage || out_bytes > kMaxPage || word > 255)
        throw CoreError("Invalid sample conversion page");
    const uint32_t size = static_cast<uint32_t>(page.size());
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
    std::memcpy(data, page.data(), size);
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
    conversion_routine(c);
    expect_stack(c, module::kStackPointer, "Unbalanced sample conversion stack");
    carry = c.si;
    return std::vector<uint8_t>(data, data + out_bytes);
}

}  // namespace vl
