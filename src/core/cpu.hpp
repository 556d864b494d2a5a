#pragma once
#include <bit>
#include <cstdint>

#include "core/error.hpp"

namespace vl {

// Index of a general register, in x86 encoding order.
enum class Reg : uint8_t { AX = 0, CX = 1, DX = 2, BX = 3, SP = 4, BP = 5, SI = 6, DI = 7 };

// Operation of Cpu::alu. sub also serves CMP, and_ also serves TEST (the
// caller drops the result). The trailing underscores avoid C++'s alternative
// operator tokens.
enum class Alu : uint8_t { add = 0, sub = 1, and_ = 2, or_ = 3, xor_ = 4 };

[[noreturn]] void throw_unsupported_width();
[[noreturn]] void throw_core_error(const char* message);

// The register file of the emulated 16-bit x86 machine and the arithmetic that
// sets its flags. Emulated routines call these operations for every
// instruction whose flags matter; moves and loads work on the fields directly.
//
// The register views (ax, al, ah, ...) share storage with their 32-bit
// register; the host is little-endian x86-64 and both compilers we build with
// define reading a union member other than the one last written.
struct Cpu {
    static constexpr uint16_t CF = 0x0001;
    static constexpr uint16_t PF = 0x0004;
    static constexpr uint16_t AF = 0x0010;
    static constexpr uint16_t ZF = 0x0040;
    static constexpr uint16_t SF = 0x0080;
    static constexpr uint16_t IF = 0x0200;
    static constexpr uint16_t DF = 0x0400;
    static constexpr uint16_t OF = 0x0800;

    union { uint32_t eax = 0; uint16_t ax; struct { uint8_t al, ah; }; };
    union { uint32_t ecx = 0; uint16_t cx; struct { uint8_t cl, ch; }; };
    union { uint32_t edx = 0; uint16_t dx; struct { uint8_t dl, dh; }; };
    union { uint32_t ebx = 0; uint16_t bx; struct { uint8_t bl, bh; }; };
    union { uint32_t esp = 0; uint16_t sp; };
    union { uint32_t ebp = 0; uint16_t bp; };
    union { uint32_t esi = 0; uint16_t si; };
    union { uint32_t edi = 0; uint16_t di; };
    uint16_t cs = 0;
    uint16_t ip = 0;
    uint16_t ds = 0;
    uint16_t es = 0;
    uint16_t ss = 0;
    uint16_t fs = 0;
    uint16_t flags = 0x0202;

    // ---- register access by index -------------------------------------
    uint32_t& reg32(Reg r) {
        switch (r) {
        case Reg::AX: return eax;
        case Reg::CX: return ecx;
        case Reg::DX: return edx;
        case Reg::BX: return ebx;
        case Reg::SP: return esp;
        case Reg::BP: return ebp;
        case Reg::SI: return esi;
        default: return edi;
        }
    }
    uint32_t reg32(Reg r) const { return const_cast<Cpu*>(this)->reg32(r); }
    uint16_t reg16(Reg r) const { return static_cast<uint16_t>(reg32(r)); }
    void set16(Reg r, uint32_t value) {
        uint32_t& x = reg32(r);
        x = (x & 0xFFFF0000u) | (value & 0xFFFFu);
    }
    // Writes the low byte (AL, CL, DL, BL) or the second byte (AH, CH, DH, BH)
    // of AX..BX, keeping the other 24 bits. Other registers have no byte views.
    void set8(Reg r, uint32_t value, bool high) {
        if (static_cast<unsigned>(r) > 3) throw_core_error("Unsupported byte register");
        uint32_t& x = reg32(r);
        const unsigned shift = high ? 8 : 0;
        x = (x & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
    }

    void set8(unsigned index, uint32_t value, bool high) { set8(static_cast<Reg>(index & 7), value, high); }

    // ---- flags ----------------------------------------------------------
    void flag(uint16_t mask, bool on) {
        flags = static_cast<uint16_t>(on ? (flags | mask) : (flags & ~mask));
    }
    bool is_set(uint16_t mask) const { return (flags & mask) != 0; }

    static uint32_t width_mask(uint32_t width) {
        switch (width) {
        case 8: return 0xFFu;
        case 16: return 0xFFFFu;
        case 32: return 0xFFFFFFFFu;
        default: throw_unsupported_width();
        }
    }

    // ZF, SF and PF from the result masked to the width.
    void result_flags(uint32_t result, uint32_t width) {
        const uint32_t m = width_mask(width);
        set_zsp(result & m, m);
    }

    uint32_t alu(Alu op, uint32_t a, uint32_t b, uint32_t width) {
        const uint32_t m = width_mask(width);
        const uint32_t t = m ^ (m >> 1);
        a &= m;
        b &= m;
        uint32_t r;
        uint16_t f = flags;
        switch (op) {
        case Alu::add: {
            const uint64_t s = uint64_t{a} + b;
            r = static_cast<uint32_t>(s) & m;
            f = put(f, CF, s > m);
            f = put(f, OF, ((a ^ r) & (b ^ r) & t) != 0);
            f = put(f, AF, ((a ^ b ^ r) & 0x10) != 0);
            break;
        }
        case Alu::sub:
            r = (a - b) & m;
            f = put(f, CF, a < b);
            f = put(f, OF, ((a ^ b) & (a ^ r) & t) != 0);
            f = put(f, AF, ((a ^ b ^ r) & 0x10) != 0);
            break;
        case Alu::and_: r = a & b; f = static_cast<uint16_t>(f & ~(CF | OF)); break;
        case Alu::or_: r = a | b; f = static_cast<uint16_t>(f & ~(CF | OF)); break;
        case Alu::xor_: r = a ^ b; f = static_cast<uint16_t>(f & ~(CF | OF)); break;
        default: throw_core_error("Unsupported ALU operation");
        }
        flags = f;
        set_zsp(r, m);
        return r;
    }

    // The same with the operation as its number (0 add, 1 sub, 2 and, 3 or, 4 xor).
    uint32_t alu(unsigned op, uint32_t a, uint32_t b, uint32_t width) {
        if (op > 4) throw_core_error("Unsupported ALU operation");
        return alu(static_cast<Alu>(op), a, b, width);
    }

    // INC and DEC: the flags of the addition or subtraction of 1, CF kept.
    uint32_t increment(uint32_t value, uint32_t width) {
        const uint16_t carry = flags & CF;
        const uint32_t r = alu(Alu::add, value, 1, width);
        flags = static_cast<uint16_t>((flags & ~CF) | carry);
        return r;
    }
    uint32_t decrement(uint32_t value, uint32_t width) {
        const uint16_t carry = flags & CF;
        const uint32_t r = alu(Alu::sub, value, 1, width);
        flags = static_cast<uint16_t>((flags & ~CF) | carry);
        return r;
    }

    uint32_t add_carry(uint32_t a, uint32_t b, uint32_t width) {
        const uint32_t m = width_mask(width);
        const uint32_t t = m ^ (m >> 1);
        a &= m;
        b &= m;
        const uint64_t s = uint64_t{a} + b + (flags & CF);
        const uint32_t r = static_cast<uint32_t>(s) & m;
        uint16_t f = flags;
        f = put(f, CF, s > m);
        f = put(f, OF, ((a ^ r) & (b ^ r) & t) != 0);
        f = put(f, AF, ((a ^ b ^ r) & 0x10) != 0);
        flags = f;
        set_zsp(r, m);
        return r;
    }
    uint32_t subtract_borrow(uint32_t a, uint32_t b, uint32_t width) {
        const uint32_t m = width_mask(width);
        const uint32_t t = m ^ (m >> 1);
        a &= m;
        b &= m;
        const uint32_t borrow = flags & CF;
        const uint32_t r = (a - b - borrow) & m;
        uint16_t f = flags;
        f = put(f, CF, uint64_t{a} < uint64_t{b} + borrow);
        f = put(f, OF, ((a ^ b) & (a ^ r) & t) != 0);
        f = put(f, AF, ((a ^ b ^ r) & 0x10) != 0);
        flags = f;
        set_zsp(r, m);
        return r;
    }

    // Shifts by count & 31, as that many single-bit steps (so counts beyond the
    // width keep shifting). A masked count of 0 changes nothing.
    uint32_t shift_left(uint32_t value, uint32_t count, uint32_t width) {
        const uint32_t m = width_mask(width);
        value &= m;
        const uint32_t n = count & 31;
        if (n == 0) return value;
        const uint64_t x = uint64_t{value} << n;
        const uint32_t r = static_cast<uint32_t>(x) & m;
        const bool carry = ((x >> width) & 1) != 0;
        uint16_t f = put(flags, CF, carry);
        if (n == 1) f = put(f, OF, ((r & (m ^ (m >> 1))) != 0) != carry);
        flags = f;
        set_zsp(r, m);
        return r;
    }
    uint32_t shift_right(uint32_t value, uint32_t count, uint32_t width) {
        const uint32_t m = width_mask(width);
        value &= m;
        const uint32_t n = count & 31;
        if (n == 0) return value;
        const uint32_t r = value >> n;
        uint16_t f = put(flags, CF, ((value >> (n - 1)) & 1) != 0);
        if (n == 1) f = put(f, OF, (value & (m ^ (m >> 1))) != 0);
        flags = f;
        set_zsp(r, m);
        return r;
    }
    uint32_t shift_arithmetic_right(uint32_t value, uint32_t count, uint32_t width) {
        const uint32_t m = width_mask(width);
        value &= m;
        const uint32_t n = count & 31;
        if (n == 0) return value;
        const uint32_t t = m ^ (m >> 1);
        const int64_t sx = (value & t) ? static_cast<int64_t>(value) - (int64_t{m} + 1)
                                       : static_cast<int64_t>(value);
        const uint32_t r = static_cast<uint32_t>(sx >> n) & m;
        uint16_t f = put(flags, CF, ((sx >> (n - 1)) & 1) != 0);
        if (n == 1) f = static_cast<uint16_t>(f & ~OF);
        flags = f;
        set_zsp(r, m);
        return r;
    }

    // ROL (right false) or ROR (right true) of a 16-bit value by count & 31.
    uint32_t rotate16(uint16_t value, uint32_t count, bool right) {
        const uint32_t n = count & 31;
        if (n == 0) return value;
        const unsigned k = n % 16;
        const uint16_t r = right ? std::rotr(value, static_cast<int>(k)) : std::rotl(value, static_cast<int>(k));
        const bool carry = right ? (r & 0x8000) != 0 : (r & 1) != 0;
        uint16_t f = put(flags, CF, carry);
        if (n == 1) {
            const bool b15 = (r & 0x8000) != 0;
            f = put(f, OF, right ? (b15 != ((r & 0x4000) != 0)) : (b15 != carry));
        }
        flags = f;
        return r;
    }

    // RCL (right false) or RCR (right true) through CF on 8, 16 or 32 bits:
    // count & 31, taken modulo width + 1 for 8 and 16 bits as x86 does.
    uint32_t rotate_carry(uint32_t value, uint32_t count, uint32_t width, bool right) {
        const uint32_t m = width_mask(width);
        const uint32_t t = m ^ (m >> 1);
        value &= m;
        uint32_t n = count & 31;
        if (width < 32) n %= width + 1;
        if (n == 0) return value;
        bool carry = (flags & CF) != 0;
        uint32_t r = value;
        for (uint32_t i = 0; i < n; ++i) {
            if (right) {
                const bool out = (r & 1) != 0;
                r = (r >> 1) | (carry ? t : 0);
                carry = out;
            } else {
                const bool out = (r & t) != 0;
                r = ((r << 1) & m) | (carry ? 1u : 0u);
                carry = out;
            }
        }
        uint16_t f = put(flags, CF, carry);
        if ((count & 31) == 1) {
            const bool top = (r & t) != 0;
            f = put(f, OF, right ? (top != ((r & (t >> 1)) != 0)) : (top != carry));
        }
        flags = f;
        return r;
    }

    // SHRD on 32 bits: value shifted right by count & 31, vacated bits from fill.
    uint32_t shift_right_double32(uint32_t value, uint32_t fill, uint32_t count) {
        const uint32_t n = count & 31;
        if (n == 0) return value;
        const uint32_t r = (value >> n) | (fill << (32 - n));
        uint16_t f = put(flags, CF, ((value >> (n - 1)) & 1) != 0);
        if (n == 1) f = put(f, OF, ((r ^ value) & 0x80000000u) != 0);
        flags = f;
        set_zsp(r, 0xFFFFFFFFu);
        return r;
    }

    // ---- multiplication: CF = OF, other flags kept ------------------------
    void multiply8(uint8_t source) {
        const uint32_t p = uint32_t{al} * source;
        ax = static_cast<uint16_t>(p);
        set_cf_of(p > 0xFF);
    }
    void signed_multiply8(uint8_t source) {
        const int32_t p = int32_t{static_cast<int8_t>(al)} * static_cast<int8_t>(source);
        ax = static_cast<uint16_t>(p);
        set_cf_of(p < -128 || p > 127);
    }
    // MUL with a 16-bit source: DX:AX = AX x source (unsigned).
    void multiply16(uint16_t source) {
        const uint32_t p = uint32_t{ax} * source;
        ax = static_cast<uint16_t>(p);
        dx = static_cast<uint16_t>(p >> 16);
        set_cf_of(dx != 0);
    }
    void signed_multiply16(uint16_t source) {
        const int32_t p = int32_t{static_cast<int16_t>(ax)} * static_cast<int16_t>(source);
        ax = static_cast<uint16_t>(p);
        dx = static_cast<uint16_t>(static_cast<uint32_t>(p) >> 16);
        set_cf_of(p < -32768 || p > 32767);
    }
    void multiply32(uint32_t source) {
        const uint64_t p = uint64_t{eax} * source;
        eax = static_cast<uint32_t>(p);
        edx = static_cast<uint32_t>(p >> 32);
        set_cf_of(edx != 0);
    }

    // ---- division: no flag changes; a fault changes nothing ---------------
    void divide8(uint8_t source) {
        if (source == 0 || ax / source > 0xFF) throw_core_error("x86 byte division fault");
        const uint16_t dividend = ax;
        al = static_cast<uint8_t>(dividend / source);
        ah = static_cast<uint8_t>(dividend % source);
    }
    void divide16(uint16_t source) {
        const uint32_t dividend = (uint32_t{dx} << 16) | ax;
        if (source == 0 || dividend / source > 0xFFFF) throw_core_error("x86 division fault");
        ax = static_cast<uint16_t>(dividend / source);
        dx = static_cast<uint16_t>(dividend % source);
    }
    void signed_divide16(uint16_t source) {
        if (source == 0) throw_core_error("x86 signed division fault");
        const int64_t dividend = static_cast<int32_t>((uint32_t{dx} << 16) | ax);
        const int64_t divisor = static_cast<int16_t>(source);
        const int64_t q = dividend / divisor;
        if (q < -32768 || q > 32767) throw_core_error("x86 signed division overflow");
        const int64_t rem = dividend % divisor;
        ax = static_cast<uint16_t>(q);
        dx = static_cast<uint16_t>(rem);
    }

private:
    static uint16_t put(uint16_t f, uint16_t mask, bool on) {
        return static_cast<uint16_t>(on ? (f | mask) : (f & ~mask));
    }
    void set_zsp(uint32_t r, uint32_t m) {
        uint16_t f = static_cast<uint16_t>(flags & ~(ZF | SF | PF));
        if (r == 0) f |= ZF;
        if (r & (m ^ (m >> 1))) f |= SF;
        if ((std::popcount(r & 0xFFu) & 1) == 0) f |= PF;
        flags = f;
    }
    void set_cf_of(bool on) {
        flags = static_cast<uint16_t>(on ? (flags | CF | OF) : (flags & ~(CF | OF)));
    }
};

}  // namespace vl
