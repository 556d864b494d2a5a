/*
 * Checks the emulated x86 processor by calling its operations directly, without any machine code.
 * The examples sit in tables whose lambdas receive a new Cpu with chosen flags, so no row depends
 * on the one before it. After the call, the result and the flags named by the row are compared.
 * The failure table works the same way but expects a CoreError and then an unchanged state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/cpu.hpp"

namespace {

using vl::Alu;
using vl::Cpu;
using vl::Reg;

constexpr uint16_t CF = Cpu::CF, PF = Cpu::PF, AF = Cpu::AF, ZF = Cpu::ZF, SF = Cpu::SF, OF = Cpu::OF;
// As an incoming value this proves that an operation leaves the flags alone, and as a clear mask
// that it sets none.
constexpr uint16_t kArith = CF | PF | AF | ZF | SF | OF;

TEST(Cpu, RegisterViewsShareStorageAndKeepOtherBits) {
    Cpu cpu;
    EXPECT_EQ(cpu.flags, 0x0202);
    cpu.eax = 0x12345678;
    cpu.ah = 0xAB;
    EXPECT_EQ(cpu.eax, 0x1234AB78u);
    cpu.ax = 0x0102;
    EXPECT_EQ(cpu.eax, 0x12340102u);
    EXPECT_EQ(cpu.al, 0x02);
    cpu.edx = 0xFFFFFFFF;
    // The value is cut to its low byte, 0x34, which lands in bits 8 to 15 because the last
    // argument selects the high half.
    cpu.set8(Reg::DX, 0x1234, true);
    EXPECT_EQ(cpu.edx, 0xFFFF34FFu);
    cpu.set8(Reg::BX, 0x5A, false);
    EXPECT_EQ(cpu.bl, 0x5A);
    EXPECT_THROW(cpu.set8(Reg::SP, 1, false), vl::CoreError);
    cpu.esi = 0xAAAA0000;
    cpu.si = 0x1234;
    EXPECT_EQ(cpu.esi, 0xAAAA1234u);
    cpu.flag(CF | ZF, true);
    EXPECT_TRUE(cpu.is_set(CF) && cpu.is_set(ZF));
    cpu.flag(CF, false);
    EXPECT_FALSE(cpu.is_set(CF));

    // Owners save and restore the whole register file as a plain value.
    const Cpu saved = cpu;
    cpu.eax = 0;
    cpu.flags = 0;
    cpu = saved;
    EXPECT_EQ(cpu.eax, 0x12340102u);
    EXPECT_EQ(cpu.flags, saved.flags);
    // Operation number 1 subtracts: 5 - 7 is -2, or 0xFE in 8 bits. Number 5 names no operation
    // and throws.
    EXPECT_EQ(cpu.alu(1u, 5, 7, 8), 0xFEu) << "operation by number";
    EXPECT_THROW(cpu.alu(5u, 1, 1, 8), vl::CoreError);
}

// The worked examples: operation, incoming flags, result, flags set, flags clear.
TEST(Cpu, WorkedExamples) {
    struct Case {
        const char* what;
        uint16_t in;
        std::function<uint32_t(Cpu&)> run;
        uint32_t result;
        uint16_t set, clear;
    };
    // Shift counts keep their low five bits, so 32 becomes 0 and changes nothing, while 9 stays 9
    // even for a byte: 0x81 is shifted out entirely and the ninth bit out is a zero, hence CF
    // clear. Increment keeps the incoming CF, and AND the incoming AF. In the rotates by one, OF
    // tells that the top bit changed. SHRD by 4 drops the 8 of 0x12345678, whose top bit goes to
    // CF, and takes in 0xA at the top.
    const Case cases[] = {
        {"sub 0-1", 0, [](Cpu& c) { return c.alu(Alu::sub, 0, 1, 8); }, 0xFF, CF | PF | AF | SF, ZF | OF},
        {"add 7F+1", kArith, [](Cpu& c) { return c.alu(Alu::add, 0x7F, 1, 8); }, 0x80, AF | SF | OF, CF | ZF | PF},
        {"add FFFF+1", 0, [](Cpu& c) { return c.alu(Alu::add, 0xFFFF, 1, 16); }, 0, CF | PF | AF | ZF, SF | OF},
        {"and AF kept set", AF | CF | OF, [](Cpu& c) { return c.alu(Alu::and_, 0xF0, 0x0F, 8); }, 0, ZF | PF | AF,
         CF | OF},
        {"and AF kept clear", 0, [](Cpu& c) { return c.alu(Alu::and_, 0xF0, 0x0F, 8); }, 0, ZF | PF, CF | OF | AF},
        {"add 32", 0, [](Cpu& c) { return c.alu(Alu::add, 0x7FFFFFFF, 1, 32); }, 0x80000000u, PF | AF | SF | OF, CF | ZF},
        {"inc FF, CF set", CF, [](Cpu& c) { return c.increment(0xFF, 8); }, 0, ZF | CF, 0},
        {"inc FF, CF clear", 0, [](Cpu& c) { return c.increment(0xFF, 8); }, 0, ZF, CF},
        {"shl by 32", kArith, [](Cpu& c) { return c.shift_left(0x81, 32, 8); }, 0x81, kArith, 0},
        {"rol by 32", 0, [](Cpu& c) { return c.rotate16(0x8001, 32, false); }, 0x8001, 0, kArith},
        {"shl 81 by 9", OF, [](Cpu& c) { return c.shift_left(0x81, 9, 8); }, 0, OF | ZF | PF, CF},
        {"rol 8001", 0, [](Cpu& c) { return c.rotate16(0x8001, 1, false); }, 0x0003, CF | OF, 0},
        {"rol 4000", CF, [](Cpu& c) { return c.rotate16(0x4000, 1, false); }, 0x8000, OF, CF},
        {"ror 0001", 0, [](Cpu& c) { return c.rotate16(0x0001, 1, true); }, 0x8000, CF | OF, 0},
        {"ror 0003", 0, [](Cpu& c) { return c.rotate16(0x0003, 1, true); }, 0x8001, CF | OF, 0},
        {"sar 1 clears OF", OF, [](Cpu& c) { return c.shift_arithmetic_right(0x80, 1, 8); }, 0xC0, SF | PF, OF | CF},
        {"shrd by 4", 0, [](Cpu& c) { return c.shift_right_double32(0x12345678, 0xA, 4); }, 0xA1234567u, CF | SF, ZF},
    };
    for (const Case& k : cases) {
        Cpu cpu;
        cpu.flags = static_cast<uint16_t>(0x0202 | k.in);
        EXPECT_EQ(k.run(cpu), k.result) << k.what;
        // Comparing with the full mask demands all listed flags; a non-zero test would pass with
        // one of them. Flags in neither mask go unchecked.
        EXPECT_EQ(cpu.flags & k.set, k.set) << k.what;
        EXPECT_EQ(cpu.flags & k.clear, 0) << k.what;
    }
}

TEST(Cpu, MultiplyDivideExamples) {
    Cpu cpu;
    cpu.eax = 0xABCD0080;
    // AX holds 0x0080 both before and after, so the flags are what show that the multiplication
    // ran. 0xABCD shows that the upper half of EAX is kept.
    cpu.signed_multiply8(0xFF);
    EXPECT_EQ(cpu.eax, 0xABCD0080u);  // -128 x -1 = 128, which does not fit a signed byte
    EXPECT_TRUE(cpu.is_set(CF) && cpu.is_set(OF));

    cpu.ax = 0xFFF9;  // DX:AX = -7
    cpu.dx = 0xFFFF;
    // Division truncates towards zero: -7 / 2 gives -3 (0xFFFD), and the remainder -1 (0xFFFF)
    // takes the sign of the dividend.
    cpu.signed_divide16(2);
    EXPECT_EQ(cpu.ax, 0xFFFD);
    EXPECT_EQ(cpu.dx, 0xFFFF);

    cpu.eax = 0xFFFFFFFF;
    // (2^32 - 1) squared is 2^64 - 2^33 + 1, so EDX:EAX becomes FFFFFFFE:00000001, and the
    // non-zero upper half sets CF.
    cpu.multiply32(0xFFFFFFFF);
    EXPECT_EQ(cpu.eax, 1u);
    EXPECT_EQ(cpu.edx, 0xFFFFFFFEu);
    EXPECT_TRUE(cpu.is_set(CF));
}

// Every failure: its exact message, and registers and flags left as they were.
TEST(Cpu, FailuresAndMessages) {
    struct Case {
        const char* message;
        uint32_t eax, edx;
        std::function<void(Cpu&)> run;
    };
    // A quotient must fit its register: 0x1000 / 0x10 is 0x100, too big for AL, and 0x10000 / 1 is
    // too big for AX. Signed, 0x80000000 / -1 would be 2^31, and 0x8000 / 1 is 32768, one more
    // than AX can hold. The shift by 0 shows that the width is checked even with nothing to shift.
    const Case cases[] = {
        {"Unsupported operand width", 0, 0, [](Cpu& c) { c.alu(Alu::add, 1, 2, 12); }},
        {"Unsupported operand width", 0, 0, [](Cpu& c) { c.increment(1, 64); }},
        {"Unsupported operand width", 0, 0, [](Cpu& c) { c.subtract_borrow(1, 1, 0); }},
        {"Unsupported operand width", 0, 0, [](Cpu& c) { c.shift_right(1, 0, 24); }},
        {"Unsupported operand width", 0, 0, [](Cpu& c) { c.result_flags(0, 7); }},
        {"x86 byte division fault", 0x1000, 0, [](Cpu& c) { c.divide8(0x10); }},
        {"x86 byte division fault", 0x0005, 0, [](Cpu& c) { c.divide8(0); }},
        {"x86 division fault", 0x0000, 0x0001, [](Cpu& c) { c.divide16(1); }},
        {"x86 division fault", 0x1234, 0, [](Cpu& c) { c.divide16(0); }},
        {"x86 signed division fault", 7, 0, [](Cpu& c) { c.signed_divide16(0); }},
        {"x86 signed division overflow", 0x0000, 0x8000, [](Cpu& c) { c.signed_divide16(0xFFFF); }},
        {"x86 signed division overflow", 0x8000, 0x0000, [](Cpu& c) { c.signed_divide16(1); }},
    };
    for (const Case& k : cases) {
        Cpu cpu;
        cpu.eax = k.eax;
        cpu.edx = k.edx;
        cpu.flags = 0x0202 | CF | ZF;
        try {
            k.run(cpu);
            ADD_FAILURE() << "no failure for " << k.message;
        } catch (const vl::CoreError& e) {
            EXPECT_EQ(std::string(e.what()), k.message);
        }
        EXPECT_EQ(cpu.eax, k.eax) << k.message;
        EXPECT_EQ(cpu.edx, k.edx) << k.message;
        EXPECT_EQ(cpu.flags, 0x0202 | CF | ZF) << k.message;
    }
}

}  // namespace
