/*
 * Unpacks samples stored as length-prefixed blocks of variable-width codes. Each block is read
 * through its own BlockBits; a code either changes the width of the codes after it or is a
 * difference, summed once or twice into the next output value. Width and sums start afresh in each
 * block, and reading past a block or the file throws CoreError.
 */
#include "song/compressed_sample.hpp"

#include <algorithm>

#include "core/error.hpp"
#include "song/byte_io.hpp"

namespace vl {

namespace {

struct Depth {
    uint32_t bits;      // B
    uint32_t widest;    // W
    uint32_t capacity;  // values per block
    uint32_t field;     // F
    uint32_t band;      // D
    uint32_t mask;      // M
    uint32_t sign;      // S
    uint32_t range;     // R
};

constexpr Depth depth8{8, 9, 0x8000, 3, 4, 0xFF, 0x80, 0x100};
constexpr Depth depth16{16, 17, 0x4000, 4, 8, 0xFFFF, 0x8000, 0x10000};

class BlockBits {
public:
    BlockBits(const uint8_t* data, uint32_t length) : data_(data), bits_(static_cast<uint64_t>(length) * 8) {}

    // Bits come lowest first: from a byte 0x0D the first take(3) gives 5.
    uint32_t take(uint32_t width) {
        if (pos_ + width > bits_) throw CoreError("Truncated compressed sample block");
        uint32_t v = 0;
        for (uint32_t i = 0; i < width; ++i, ++pos_) {
            if (data_[pos_ >> 3] & (1u << (pos_ & 7))) v |= 1u << i;
        }
        return v;
    }

private:
    const uint8_t* data_;
    uint64_t bits_;
    uint64_t pos_ = 0;
};

// Width 3 and v = 6 give 0xFFFFFFFE, which adds like -2.
uint32_t sign_extend(uint32_t v, uint32_t width) {
    if (v & (1u << (width - 1))) v |= ~((1u << width) - 1);
    return v;
}

}  // namespace

std::vector<int16_t> decode_compressed_sample(const std::vector<uint8_t>& file, uint64_t offset, uint64_t count,
                                              bool sixteen_bit, uint8_t conversion) {
    if (conversion & 0x0A) throw CoreError("Unsupported conversion flags for compressed VL sample");
    const Depth& d = sixteen_bit ? depth16 : depth8;
    const bytes::View view(file, "Truncated VL file or invalid offset");

    std::vector<int16_t> out;
    // Every value costs at least one bit of the file, so the file bounds the
    // useful reservation even when the header claims more.
    const uint64_t room = offset < file.size() ? (file.size() - offset) * 8 : 0;
    out.reserve(static_cast<std::size_t>(std::min(count, room)));

    uint64_t pos = offset;
    while (out.size() < count) {
        const uint32_t length = view.u16(pos);
        view.need(pos + 2, length);
        BlockBits bits(view.ptr(pos + 2), length);
        // Moves on by the stored length, so bits left over in a block are skipped.
        pos += 2 + static_cast<uint64_t>(length);

        const uint64_t share = std::min<uint64_t>(d.capacity, count - out.size());
        uint64_t produced = 0;
        uint32_t width = d.widest;
        uint32_t a1 = 0;
        uint32_t a2 = 0;
        while (produced < share) {
            uint32_t v = bits.take(width);
            bool value = true;
            if (width <= 6) {
                // Up to width 6, the code with only its top bit set announces a new width. The
                // current width is left out of the numbering: at width 6 a field of 5 gives c = 6,
                // hence width 7.
                if (v == (1u << (width - 1))) {
                    const uint32_t c = bits.take(d.field) + 1;
                    width = c < width ? c : c + 1;
                    value = false;
                } else {
                    v = sign_extend(v, width);
                }
            } else if (width <= d.bits) {
                // Here a band of codes in the middle of the range changes the width. For 8-bit
                // data at width 7, border is 63 - 4 = 59, so codes 60 to 67 mean c = 1 to 8, and c
                // = 7 and 8 become widths 8 and 9.
                const uint32_t border = (d.mask >> (d.widest - width)) - d.band;
                if (v > border && v <= border + d.bits) {
                    const uint32_t c = v - border;
                    width = c < width ? c : c + 1;
                    value = false;
                } else if (width < d.bits) {
                    v = sign_extend(v, width);
                }
            } else if (v & d.range) {
                // For 8-bit data, 0x105 selects width 6, while 0x1FF gives 0, which the check
                // below rejects.
                width = (v + 1) & 0xFF;
                value = false;
            }
            if (value) {
                a1 = (a1 + v) & d.mask;
                a2 = (a2 + a1) & d.mask;
                uint32_t o = (conversion & 4) ? a2 : a1;
                // With bit 0 clear the top bit is flipped, which moves an 8-bit midpoint of 0x80
                // to 0.
                if (!(conversion & 1)) o ^= d.sign;
                const int32_t s = (o & d.sign) ? static_cast<int32_t>(o) - static_cast<int32_t>(d.range)
                                               : static_cast<int32_t>(o);
                out.push_back(static_cast<int16_t>(s));
                ++produced;
            }
            if (produced >= share) break;
            if (width == 0 || width > d.widest) throw CoreError("Invalid compressed sample bit width");
        }
    }
    return out;
}

}  // namespace vl
