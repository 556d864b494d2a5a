// Differential test of the flag arithmetic against the host's own x86-64 CPU:
// every operation runs on the same operands and incoming flags through inline
// assembly, and the result and every flag the architecture defines for that
// case must agree. Flags that x86 leaves undefined are checked against our own
// rule instead (kept, or the result of plain single-bit steps).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/cpu.hpp"

#if defined(__x86_64__)

namespace {

using vl::Alu;
using vl::Cpu;

// Both sides are compared bit for bit and the same incoming word is given to each, so these
// constants have to sit at the positions the CPU uses in its flags register.
constexpr uint16_t CF = Cpu::CF, PF = Cpu::PF, AF = Cpu::AF, ZF = Cpu::ZF, SF = Cpu::SF, OF = Cpu::OF;
// Mask of the flags that arithmetic can change. The word popped from the host also holds system
// bits, and masking with this keeps them out of comparisons and messages.
constexpr uint16_t kArith = CF | PF | AF | ZF | SF | OF;

// What one host instruction left behind. The result is zero-extended to 32 bits whatever the
// operand width, so our own result has to arrive with clear upper bits to compare equal.
struct Host {
    uint32_t result;
    // The byte multiplies and the byte divide return the whole of AX in result and leave this
    // zero; the 16- and 32-bit forms put the high half or the remainder here.
    uint32_t extra;  // DX / EDX / AH where an operation writes a second register
    uint16_t flags;
};

// The asm runs with the stack pointer moved below the red zone, since it pushes.
#define VL_ENTER "lea -128(%%rsp), %%rsp\n\tpushq %[f]\n\tpopfq\n\t"
// The flags are pushed straight after the tested instruction, before anything else can change
// them, and the stack pointer goes back last. Pushes and pops balance, so adding 128 restores it
// exactly. The operands are all registers, so they stay valid while the stack pointer is
// displaced.
#define VL_LEAVE "\n\tpushfq\n\tpopq %[f]\n\tlea 128(%%rsp), %%rsp"

// Defines one function per width, all with the HostFn signature so that pick can choose among them
// at run time. In this operand order the second operand is the destination, so the instruction
// computes x = x op y: for sub, a=5 and b=3 give 2. Narrowing a and b first means the 8-bit form
// of 0x100 works on 0. Truncating the flags to 16 bits loses none of the six that are compared.
#define VL_BINOP(name, insn)                                                                              \
    [[maybe_unused]] Host name##8(uint32_t a, uint32_t b, uint16_t fin) {                                                  \
        uint8_t x = static_cast<uint8_t>(a), y = static_cast<uint8_t>(b);                                  \
        uint64_t f = fin;                                                                                 \
        asm volatile(VL_ENTER insn "b %[y], %[x]" VL_LEAVE : [x] "+q"(x), [f] "+r"(f) : [y] "q"(y) : "cc"); \
        return {x, 0, static_cast<uint16_t>(f)};                                                          \
    }                                                                                                     \
    [[maybe_unused]] Host name##16(uint32_t a, uint32_t b, uint16_t fin) {                                                 \
        uint16_t x = static_cast<uint16_t>(a), y = static_cast<uint16_t>(b);                               \
        uint64_t f = fin;                                                                                 \
        asm volatile(VL_ENTER insn "w %[y], %[x]" VL_LEAVE : [x] "+r"(x), [f] "+r"(f) : [y] "r"(y) : "cc"); \
        return {x, 0, static_cast<uint16_t>(f)};                                                          \
    }                                                                                                     \
    [[maybe_unused]] Host name##32(uint32_t a, uint32_t b, uint16_t fin) {                                                 \
        uint32_t x = a, y = b;                                                                            \
        uint64_t f = fin;                                                                                 \
        asm volatile(VL_ENTER insn "l %[y], %[x]" VL_LEAVE : [x] "+r"(x), [f] "+r"(f) : [y] "r"(y) : "cc"); \
        return {x, 0, static_cast<uint16_t>(f)};                                                          \
    }

// The unnamed second parameter is there to match HostFn. The incoming flags still matter for
// one-operand instructions, because INC and DEC leave CF as they found it and the captured word
// shows that.
#define VL_UNOP(name, insn)                                                                  \
    [[maybe_unused]] Host name##8(uint32_t a, uint32_t, uint16_t fin) {                                       \
        uint8_t x = static_cast<uint8_t>(a);                                                 \
        uint64_t f = fin;                                                                    \
        asm volatile(VL_ENTER insn "b %[x]" VL_LEAVE : [x] "+q"(x), [f] "+r"(f) : : "cc");   \
        return {x, 0, static_cast<uint16_t>(f)};                                             \
    }                                                                                        \
    [[maybe_unused]] Host name##16(uint32_t a, uint32_t, uint16_t fin) {                                      \
        uint16_t x = static_cast<uint16_t>(a);                                               \
        uint64_t f = fin;                                                                    \
        asm volatile(VL_ENTER insn "w %[x]" VL_LEAVE : [x] "+r"(x), [f] "+r"(f) : : "cc");   \
        return {x, 0, static_cast<uint16_t>(f)};                                             \
    }                                                                                        \
    [[maybe_unused]] Host name##32(uint32_t a, uint32_t, uint16_t fin) {                                      \
        uint32_t x = a;                                                                      \
        uint64_t f = fin;                                                                    \
        asm volatile(VL_ENTER insn "l %[x]" VL_LEAVE : [x] "+r"(x), [f] "+r"(f) : : "cc");   \
        return {x, 0, static_cast<uint16_t>(f)};                                             \
    }

// Shifts and rotates by CL.
#define VL_SHIFT(name, insn)                                                                                 \
    [[maybe_unused]] Host name##8(uint32_t a, uint32_t n, uint16_t fin) {                                                     \
        uint8_t x = static_cast<uint8_t>(a), c = static_cast<uint8_t>(n);                                    \
        uint64_t f = fin;                                                                                    \
        asm volatile(VL_ENTER insn "b %%cl, %[x]" VL_LEAVE : [x] "+q"(x), [f] "+r"(f) : "c"(c) : "cc");       \
        return {x, 0, static_cast<uint16_t>(f)};                                                             \
    }                                                                                                        \
    [[maybe_unused]] Host name##16(uint32_t a, uint32_t n, uint16_t fin) {                                                    \
        uint16_t x = static_cast<uint16_t>(a);                                                               \
        uint8_t c = static_cast<uint8_t>(n);                                                                 \
        uint64_t f = fin;                                                                                    \
        asm volatile(VL_ENTER insn "w %%cl, %[x]" VL_LEAVE : [x] "+r"(x), [f] "+r"(f) : "c"(c) : "cc");       \
        return {x, 0, static_cast<uint16_t>(f)};                                                             \
    }                                                                                                        \
    [[maybe_unused]] Host name##32(uint32_t a, uint32_t n, uint16_t fin) {                                                    \
        uint32_t x = a;                                                                                      \
        uint8_t c = static_cast<uint8_t>(n);                                                                 \
        uint64_t f = fin;                                                                                    \
        asm volatile(VL_ENTER insn "l %%cl, %[x]" VL_LEAVE : [x] "+r"(x), [f] "+r"(f) : "c"(c) : "cc");       \
        return {x, 0, static_cast<uint16_t>(f)};                                                             \
    }

// Each line below yields an 8-, 16- and 32-bit function. ROL and ROR are called at 16 bits alone,
// so their other widths would raise unused-function warnings without the maybe_unused attribute in
// the macros.
VL_BINOP(host_add, "add")
VL_BINOP(host_sub, "sub")
VL_BINOP(host_and, "and")
VL_BINOP(host_or, "or")
VL_BINOP(host_xor, "xor")
VL_BINOP(host_adc, "adc")
VL_BINOP(host_sbb, "sbb")
VL_UNOP(host_inc, "inc")
VL_UNOP(host_dec, "dec")
VL_SHIFT(host_shl, "shl")
VL_SHIFT(host_shr, "shr")
VL_SHIFT(host_sar, "sar")
VL_SHIFT(host_rol, "rol")
VL_SHIFT(host_ror, "ror")
VL_SHIFT(host_rcl, "rcl")
VL_SHIFT(host_rcr, "rcr")

Host host_shrd(uint32_t value, uint32_t fill, uint32_t n, uint16_t fin) {
    // x is both the shifted operand and the destination. The count goes in CL unreduced, and the
    // CPU itself takes it modulo 32, so 33 acts as 1.
    uint32_t x = value;
    uint8_t c = static_cast<uint8_t>(n);
    uint64_t f = fin;
    // The low bits of fill enter at the top of x: value 0, fill 1 and count 1 give 0x80000000. The
    // fill register itself is not changed, so it is a plain input.
    asm volatile(VL_ENTER "shrdl %%cl, %[y], %[x]" VL_LEAVE : [x] "+r"(x), [f] "+r"(f) : [y] "r"(fill), "c"(c) : "cc");
    return {x, 0, static_cast<uint16_t>(f)};
}

// Multiplications and divisions on AX / DX:AX / EDX:EAX.
Host host_mul8(uint16_t ax, uint8_t s, uint16_t fin) {
    uint64_t f = fin;
    // MUL takes AL as its input and writes the product over all of AX, so whatever the caller left
    // in AH does not influence the result.
    asm volatile(VL_ENTER "mulb %[s]" VL_LEAVE : "+a"(ax), [f] "+r"(f) : [s] "q"(s) : "cc");
    return {ax, 0, static_cast<uint16_t>(f)};
}
// Signed counterpart of host_mul8. With AL=0xFF and s=2 this gives 0xFFFE (-1 * 2) and clears CF
// and OF, since the product still fits in AL as a signed byte; the unsigned form gives 0x01FE and
// sets both.
Host host_imul8(uint16_t ax, uint8_t s, uint16_t fin) {
    uint64_t f = fin;
    asm volatile(VL_ENTER "imulb %[s]" VL_LEAVE : "+a"(ax), [f] "+r"(f) : [s] "q"(s) : "cc");
    return {ax, 0, static_cast<uint16_t>(f)};
}
// The product is 32 bits wide, low half in AX and high half in DX. DX is a pure output, and the
// compiler may even place s there, because the instruction reads its source before writing DX.
Host host_mul16(uint16_t ax, uint16_t s, uint16_t fin) {
    uint16_t dx = 0;
    uint64_t f = fin;
    asm volatile(VL_ENTER "mulw %[s]" VL_LEAVE : "+a"(ax), "=d"(dx), [f] "+r"(f) : [s] "r"(s) : "cc");
    return {ax, dx, static_cast<uint16_t>(f)};
}
Host host_imul16(uint16_t ax, uint16_t s, uint16_t fin) {
    uint16_t dx = 0;
    uint64_t f = fin;
    asm volatile(VL_ENTER "imulw %[s]" VL_LEAVE : "+a"(ax), "=d"(dx), [f] "+r"(f) : [s] "r"(s) : "cc");
    return {ax, dx, static_cast<uint16_t>(f)};
}
// Same layout one size up: 0xFFFFFFFF times 2 leaves 0xFFFFFFFE in result and 1 in extra.
Host host_mul32(uint32_t eax, uint32_t s, uint16_t fin) {
    uint32_t edx = 0;
    uint64_t f = fin;
    asm volatile(VL_ENTER "mull %[s]" VL_LEAVE : "+a"(eax), "=d"(edx), [f] "+r"(f) : [s] "r"(s) : "cc");
    return {eax, edx, static_cast<uint16_t>(f)};
}
// Quotient in AL and remainder in AH, so 7 / 2 gives 0x0103. The caller must rule out s == 0 and
// quotients above 0xFF beforehand, because the CPU would raise a divide fault and end the test
// process. Division leaves all six arithmetic flags undefined, so no incoming flags are taken and
// 0 is returned for them.
Host host_div8(uint16_t ax, uint8_t s) {
    uint64_t f = 0x202;
    asm volatile(VL_ENTER "divb %[s]" VL_LEAVE : "+a"(ax), [f] "+r"(f) : [s] "q"(s) : "cc");
    return {ax, 0, 0};
}
// Divides the 32-bit value DX:AX, giving the quotient in result and the remainder in extra. It
// runs without a fault just when dx < s, which also excludes a zero divisor.
Host host_div16(uint16_t ax, uint16_t dx, uint16_t s) {
    uint64_t f = 0x202;
    asm volatile(VL_ENTER "divw %[s]" VL_LEAVE : "+a"(ax), "+d"(dx), [f] "+r"(f) : [s] "r"(s) : "cc");
    return {ax, dx, 0};
}
// Signed form: the quotient is truncated toward zero and the remainder takes the sign of the
// dividend. For -7 / 2 that is 0xFFFD (-3) and 0xFFFF (-1). The caller has to make sure the
// quotient fits in a signed 16-bit value.
Host host_idiv16(uint16_t ax, uint16_t dx, uint16_t s) {
    uint64_t f = 0x202;
    asm volatile(VL_ENTER "idivw %[s]" VL_LEAVE : "+a"(ax), "+d"(dx), [f] "+r"(f) : [s] "r"(s) : "cc");
    return {ax, dx, 0};
}

using HostFn = Host (*)(uint32_t, uint32_t, uint16_t);

// Any width other than 8 or 16 selects the 32-bit function, so callers must pass one of the three
// values in kWidths.
HostFn pick(uint32_t width, HostFn f8, HostFn f16, HostFn f32) {
    return width == 8 ? f8 : width == 16 ? f16 : f32;
}

// Each name is followed by a space, so CF and ZF together give "CF ZF ". Bits outside the six
// listed are ignored, and a value with none of the six gives "-".
std::string flag_names(uint16_t f) {
    std::string s;
    const std::pair<uint16_t, const char*> names[] = {{CF, "CF"}, {PF, "PF"}, {AF, "AF"},
                                                      {ZF, "ZF"}, {SF, "SF"}, {OF, "OF"}};
    for (auto [bit, name] : names)
        if (f & bit) s += std::string(name) + " ";
    return s.empty() ? "-" : s;
}

// Operands: edge values of every width plus pseudo-random ones.
std::vector<uint32_t> operands() {
    // The edges sit on both sides of the sign and carry boundaries of each width; 0x7F + 1, for
    // instance, overflows at 8 bits but not at 16.
    std::vector<uint32_t> v = {0,          1,          2,          0x0F,       0x10,       0x7F,
                               0x80,       0x81,       0xFE,       0xFF,       0x100,      0x7FFF,
                               0x8000,     0x8001,     0xFFFE,     0xFFFF,     0x10000,    0x7FFFFFFF,
                               0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678, 0xDEADBEEF};
    // With a fixed seed the generator yields the same sequence on every run, so a reported failure
    // can be reproduced.
    std::mt19937 rng(20261214);
    for (int i = 0; i < 40; ++i) v.push_back(static_cast<uint32_t>(rng()));
    // These byte-sized values must stay at the end: the division test takes the last 12 entries as
    // high words, and small ones there make quotients that fit more frequent.
    for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint32_t>(rng()) & 0xFF);
    return v;
}

// Incoming flags: each arithmetic flag pattern matters (CF feeds ADC, SBB and
// RCL; kept flags must survive), so cycle through several.
const uint16_t kFlagsIn[] = {0x0202, 0x0202 | kArith, 0x0202 | CF, 0x0202 | OF | AF, 0x0202 | ZF | SF | PF};

// Collects the outcome of one test, which creates its own instance and checks at the end that
// failures is still zero.
struct Checker {
    int failures = 0;
    long cases = 0;
    // Applies three conditions: equal results, agreement with the host on the flags in defined,
    // and agreement with the incoming word on the flags in kept. A flag in neither mask is not
    // examined here, so a caller that leaves one out has to check it separately, as the shift test
    // does with CF.
    void check(const char* op, uint32_t width, uint32_t a, uint32_t b, uint16_t fin, uint32_t ours,
               uint32_t theirs, uint16_t our_flags, uint16_t host_flags, uint16_t defined, uint16_t kept) {
        ++cases;
        const bool ok = ours == theirs && (our_flags & defined) == (host_flags & defined) &&
                        (our_flags & kept) == (fin & kept);
        // The counter advances on failing cases alone, thanks to the short circuit. Past the
        // twentieth nothing more is printed, which keeps a systematic error from flooding the log,
        // but the total goes on counting for the final expectation.
        if (!ok && ++failures <= 20) {
            ADD_FAILURE() << op << width << " a=" << std::hex << a << " b=" << b << " flags_in=" << fin
                          << ": result " << ours << " vs host " << theirs << "; flags (defined "
                          << flag_names(defined) << ") ours " << flag_names(our_flags & kArith) << "host "
                          << flag_names(host_flags & kArith) << "; kept " << flag_names(kept);
        }
    }
};

const uint32_t kWidths[] = {8, 16, 32};

TEST(CpuHostDifferential, AluAddSubAndOrXor) {
    Checker c;
    const struct {
        // check appends the width to this name, so a report reads "add16".
        Alu op;
        const char* name;
        HostFn f8, f16, f32;
    } ops[] = {{Alu::add, "add", host_add8, host_add16, host_add32},
               {Alu::sub, "sub", host_sub8, host_sub16, host_sub32},
               {Alu::and_, "and", host_and8, host_and16, host_and32},
               {Alu::or_, "or", host_or8, host_or16, host_or32},
               {Alu::xor_, "xor", host_xor8, host_xor16, host_xor32}};
    const auto vals = operands();
    for (const auto& op : ops)
        for (uint32_t w : kWidths)
            for (uint32_t a : vals)
                for (uint32_t b : vals)
                    for (uint16_t fin : kFlagsIn) {
                        // A new Cpu per case keeps registers and flags of one case from reaching
                        // the next.
                        Cpu cpu;
                        cpu.flags = fin;
                        // The operands go in unmasked, so alu has to ignore bits above the width
                        // itself: at 8 bits 0x100 must behave as 0, as it does in the host
                        // function after its cast.
                        const uint32_t r = cpu.alu(op.op, a, b, w);
                        const Host h = pick(w, op.f8, op.f16, op.f32)(a, b, fin);
                        const bool logic = op.op != Alu::add && op.op != Alu::sub;
                        // AND, OR and XOR leave AF undefined on x86, so it moves from the host
                        // comparison to the kept rule. CF and OF stay in the defined set: the host
                        // clears them for these operations, and ours must do so even when they
                        // came in set.
                        c.check(op.name, w, a, b, fin, r, h.result, cpu.flags, h.flags,
                                logic ? kArith & ~AF : kArith, logic ? AF : 0);
                    }
    EXPECT_EQ(c.failures, 0) << "of " << c.cases;
}

TEST(CpuHostDifferential, CarryChainsAndIncDec) {
    Checker c;
    const auto vals = operands();
    for (uint32_t w : kWidths)
        for (uint32_t a : vals)
            for (uint16_t fin : kFlagsIn) {
                // Only ADC and SBB take a second operand, so INC and DEC sit outside this loop and
                // run once per a and flag pattern.
                for (uint32_t b : vals) {
                    Cpu cpu;
                    cpu.flags = fin;
                    // The carry comes from the flags just stored: at 8 bits, 0xFF + 0 gives 0 with
                    // CF set if CF came in set, and 0xFF with CF clear otherwise.
                    uint32_t r = cpu.add_carry(a, b, w);
                    Host h = pick(w, host_adc8, host_adc16, host_adc32)(a, b, fin);
                    c.check("adc", w, a, b, fin, r, h.result, cpu.flags, h.flags, kArith, 0);
                    // The addition has overwritten the flags, so they must be reloaded before the
                    // same Cpu is used for the subtraction.
                    cpu.flags = fin;
                    r = cpu.subtract_borrow(a, b, w);
                    h = pick(w, host_sbb8, host_sbb16, host_sbb32)(a, b, fin);
                    c.check("sbb", w, a, b, fin, r, h.result, cpu.flags, h.flags, kArith, 0);
                }
                Cpu cpu;
                cpu.flags = fin;
                uint32_t r = cpu.increment(a, w);
                Host h = pick(w, host_inc8, host_inc16, host_inc32)(a, 0, fin);
                // CF is part of the comparison although INC does not compute it. The host passes
                // it through unchanged, so 0xFF + 1 at 8 bits must give ZF while CF stays as it
                // came in.
                c.check("inc", w, a, 0, fin, r, h.result, cpu.flags, h.flags, kArith, 0);
                cpu.flags = fin;
                r = cpu.decrement(a, w);
                h = pick(w, host_dec8, host_dec16, host_dec32)(a, 0, fin);
                c.check("dec", w, a, 0, fin, r, h.result, cpu.flags, h.flags, kArith, 0);
            }
    EXPECT_EQ(c.failures, 0) << "of " << c.cases;
}

// Plain single-bit steps, for the flags x86 leaves undefined (CF of SHL and
// SHR by counts at or beyond the width).
uint16_t stepwise_shift_cf(uint32_t value, uint32_t n, uint32_t width, bool left) {
    // Bits above the width are dropped at the start and after each left step, so a bit that has
    // left the operand cannot come back.
    const uint32_t m = Cpu::width_mask(width);
    uint64_t v = value & m;
    uint16_t cf = 0;
    // CF ends up as the last bit moved out. For 0x81 at width 8, eight left steps end with the
    // original bit 0, so CF is set; a ninth step moves out a zero and clears it. With n == 0 the
    // answer is 0, but the callers ask only for n >= width.
    for (uint32_t i = 0; i < n; ++i) {
        if (left) {
            cf = (v >> (width - 1)) & 1 ? CF : 0;
            v = (v << 1) & m;
        } else {
            cf = v & 1 ? CF : 0;
            v >>= 1;
        }
    }
    return cf;
}

TEST(CpuHostDifferential, Shifts) {
    Checker c;
    const auto vals = operands();
    for (uint32_t w : kWidths)
        for (uint32_t a : vals)
            for (uint32_t count = 0; count < 70; ++count)
                for (uint16_t fin : kFlagsIn) {
                    // The CPU reduces the count modulo 32 even for 8- and 16-bit operands. The raw
                    // count is still passed to both sides, so 33 checks that ours reduces it as
                    // well, and 32 and 64 check that nothing happens.
                    const uint32_t n = count & 31;
                    // Undefined on x86: AF whenever something shifts, OF beyond one step,
                    // CF of SHL/SHR when the count reaches the width.
                    uint16_t defined = kArith & ~AF, kept = AF;
                    // A zero count leaves all flags alone, so the full set can be compared with
                    // the host and no separate kept rule is needed.
                    if (n == 0) defined = kArith, kept = 0;
                    // This follows the zero case and adds to it: one step keeps OF in the defined
                    // set, while two or more move it to kept.
                    if (n > 1) defined &= ~OF, kept |= OF;
                    // n is at most 31, so this applies at widths 8 and 16 but not at 32. SAR does
                    // not use this mask, since its CF stays defined at large counts.
                    const uint16_t shl_shr_defined = n >= w ? defined & ~CF : defined;
                    {
                        Cpu cpu;
                        cpu.flags = fin;
                        const uint32_t r = cpu.shift_left(a, count, w);
                        const Host h = pick(w, host_shl8, host_shl16, host_shl32)(a, count, fin);
                        c.check("shl", w, a, count, fin, r, h.result, cpu.flags, h.flags, shl_shr_defined, kept);
                        // Fills the gap left by the mask: CF was taken out of the host comparison
                        // for these counts, so it is compared with the bit-by-bit model instead.
                        if (n >= w) {
                            EXPECT_EQ(cpu.flags & CF, stepwise_shift_cf(a, n, w, true));
                        }
                    }
                    {
                        Cpu cpu;
                        cpu.flags = fin;
                        const uint32_t r = cpu.shift_right(a, count, w);
                        const Host h = pick(w, host_shr8, host_shr16, host_shr32)(a, count, fin);
                        c.check("shr", w, a, count, fin, r, h.result, cpu.flags, h.flags, shl_shr_defined, kept);
                        if (n >= w) {
                            EXPECT_EQ(cpu.flags & CF, stepwise_shift_cf(a, n, w, false));
                        }
                    }
                    {
                        Cpu cpu;
                        cpu.flags = fin;
                        const uint32_t r = cpu.shift_arithmetic_right(a, count, w);
                        const Host h = pick(w, host_sar8, host_sar16, host_sar32)(a, count, fin);
                        // Beyond the width SAR keeps moving out copies of the sign bit, so the
                        // host's CF is meaningful: 0x80 shifted by 9 at 8 bits gives 0xFF with CF
                        // set.
                        c.check("sar", w, a, count, fin, r, h.result, cpu.flags, h.flags, defined, kept);
                    }
                }
    EXPECT_EQ(c.failures, 0) << "of " << c.cases;
}

TEST(CpuHostDifferential, RotatesAndDoubleShift) {
    Checker c;
    const auto vals = operands();
    for (uint32_t a : vals)
        for (uint32_t count = 0; count < 70; ++count)
            for (uint16_t fin : kFlagsIn) {
                const uint32_t n = count & 31;
                // ROL/ROR: CF when something rotates, OF for one step, the rest untouched.
                uint16_t defined = n == 0 ? kArith : (kArith & ~OF) | (n == 1 ? OF : 0);
                // For more than one step OF must equal its incoming value. SF, ZF, AF and PF need
                // no entry here: rotates do not touch them on the host, so the defined mask
                // already checks that they survive.
                uint16_t kept = n > 1 ? OF : 0;
                for (bool right : {false, true}) {
                    Cpu cpu;
                    cpu.flags = fin;
                    // A count of 16 is a useful case: the value comes back unchanged, yet CF must
                    // still be loaded from it, because the reduced count is not zero.
                    const uint32_t r = cpu.rotate16(static_cast<uint16_t>(a), count, right);
                    const Host h = right ? host_ror16(a, count, fin) : host_rol16(a, count, fin);
                    c.check(right ? "ror" : "rol", 16, a, count, fin, r, h.result, cpu.flags, h.flags, defined, kept);
                }
                // Rotation through carry works on width + 1 bits, so at width 8 a count of 9
                // brings back both the value and CF. Counts up to 31 go round more than once at 8
                // and 16 bits.
                for (uint32_t w : kWidths)
                    for (bool right : {false, true}) {
                        Cpu cpu;
                        cpu.flags = fin;
                        const uint32_t r = cpu.rotate_carry(a, count, w, right);
                        const Host h = right ? pick(w, host_rcr8, host_rcr16, host_rcr32)(a, count, fin)
                                             : pick(w, host_rcl8, host_rcl16, host_rcl32)(a, count, fin);
                        c.check(right ? "rcr" : "rcl", w, a, count, fin, r, h.result, cpu.flags, h.flags, defined,
                                kept);
                    }
                // Fills of all zeros, all ones and both end bits, plus one that varies with a. The
                // product wraps modulo 2^32.
                for (uint32_t fill : {0u, 0xFFFFFFFFu, 0x80000001u, a * 2654435761u}) {
                    Cpu cpu;
                    cpu.flags = fin;
                    const uint32_t r = cpu.shift_right_double32(a, fill, count);
                    const Host h = host_shrd(a, fill, count, fin);
                    // Unlike the rotates, SHRD sets SF, ZF and PF from its result and leaves AF
                    // undefined, so it needs masks of its own. A zero count again changes nothing
                    // and is compared in full.
                    uint16_t d = n == 0 ? kArith : (kArith & ~AF & ~OF) | (n == 1 ? OF : 0);
                    uint16_t k = n == 0 ? 0 : AF | (n > 1 ? OF : 0);
                    c.check("shrd", 32, a, count, fin, r, h.result, cpu.flags, h.flags, d, k);
                }
            }
    EXPECT_EQ(c.failures, 0) << "of " << c.cases;
}

TEST(CpuHostDifferential, MultiplyAndDivide) {
    Checker c;
    const auto vals = operands();
    const uint16_t undefined_mul = SF | ZF | AF | PF;  // x86 leaves them undefined; we keep them
    for (uint32_t a : vals)
        for (uint32_t b : vals)
            for (uint16_t fin : kFlagsIn) {
                Cpu cpu;
                cpu.flags = fin;
                // The full 32-bit value is loaded so that the upper half can be checked too: the
                // 8- and 16-bit forms may replace AX but must leave the rest of EAX alone.
                cpu.eax = a;
                cpu.edx = 0x5A5A5A5A;
                cpu.multiply8(static_cast<uint8_t>(b));
                Host h = host_mul8(static_cast<uint16_t>(a), static_cast<uint8_t>(b), fin);
                // With a=0x12345678 and b=0x10, 0x78 * 0x10 is 0x0780, so EAX must become
                // 0x12340780, with CF and OF set because the product does not fit in AL.
                c.check("mul", 8, a, b, fin, cpu.eax, (a & 0xFFFF0000u) | h.result, cpu.flags, h.flags, CF | OF,
                        undefined_mul);

                // The Cpu is reused through this loop body, so flags and EAX are set again before
                // each multiplication.
                cpu.flags = fin;
                cpu.eax = a;
                cpu.signed_multiply8(static_cast<uint8_t>(b));
                h = host_imul8(static_cast<uint16_t>(a), static_cast<uint8_t>(b), fin);
                c.check("imul", 8, a, b, fin, cpu.eax, (a & 0xFFFF0000u) | h.result, cpu.flags, h.flags, CF | OF,
                        undefined_mul);

                cpu.flags = fin;
                cpu.eax = a;
                cpu.edx = 0x5A5A5A5A;
                cpu.multiply16(static_cast<uint16_t>(b));
                h = host_mul16(static_cast<uint16_t>(a), static_cast<uint16_t>(b), fin);
                c.check("mul", 16, a, b, fin, cpu.eax, (a & 0xFFFF0000u) | h.result, cpu.flags, h.flags, CF | OF,
                        undefined_mul);
                // EDX was preloaded with a recognizable pattern, so this shows that the high half
                // of the product goes to DX and that the upper 16 bits are left alone.
                EXPECT_EQ(cpu.edx, 0x5A5A0000u | h.extra);

                cpu.flags = fin;
                cpu.eax = a;
                cpu.edx = 0x5A5A5A5A;
                cpu.signed_multiply16(static_cast<uint16_t>(b));
                h = host_imul16(static_cast<uint16_t>(a), static_cast<uint16_t>(b), fin);
                c.check("imul", 16, a, b, fin, cpu.eax, (a & 0xFFFF0000u) | h.result, cpu.flags, h.flags, CF | OF,
                        undefined_mul);
                EXPECT_EQ(cpu.edx, 0x5A5A0000u | h.extra);

                cpu.flags = fin;
                cpu.eax = a;
                cpu.multiply32(b);
                h = host_mul32(a, b, fin);
                c.check("mul", 32, a, b, fin, cpu.eax, h.result, cpu.flags, h.flags, CF | OF, undefined_mul);
                // Here the whole of EDX is replaced by the high half of the product, so nothing
                // from the earlier steps may remain in it.
                EXPECT_EQ(cpu.edx, h.extra);
            }

    // Divisions: the host runs only what it can without a fault; the faults
    // are predicted from plain integer arithmetic and must throw and change nothing.
    long faults = 0;
    std::vector<uint32_t> high = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    // Adds the last four full-range random values and the eight byte-sized ones. The former also
    // put bits above DX into EDX, which the 16-bit divisions must ignore.
    high.insert(high.end(), vals.end() - 12, vals.end());
    for (uint32_t a : vals)
        for (uint32_t d : high)
            for (uint32_t b : vals) {
                const uint16_t ax = static_cast<uint16_t>(a), dx = static_cast<uint16_t>(d);
                {
                    Cpu cpu;
                    cpu.eax = a;
                    const uint8_t s = static_cast<uint8_t>(b);
                    // The zero test comes first so that the C++ division is not evaluated with a
                    // zero divisor. A quotient that does not fit in AL also faults: 0x0200 / 1
                    // does, while 0x01FE / 2 gives 0xFF and passes.
                    if (s == 0 || ax / s > 0xFF) {
                        ++faults;
                        EXPECT_THROW(cpu.divide8(s), vl::CoreError);
                        // A fault must be raised before any register is written, so EAX still has
                        // to hold all of its original bits.
                        EXPECT_EQ(cpu.eax, a);
                    } else {
                        cpu.divide8(s);
                        EXPECT_EQ(cpu.eax, (a & 0xFFFF0000u) | host_div8(ax, s).result);
                    }
                }
                const uint16_t s = static_cast<uint16_t>(b);
                const uint32_t dividend = (uint32_t{dx} << 16) | ax;
                {
                    Cpu cpu;
                    cpu.eax = a;
                    cpu.edx = d;
                    // For a nonzero divisor this is the same as dx >= s: with dx=2 and s=2 the
                    // quotient is at least 0x10000 and cannot be held in AX.
                    if (s == 0 || dividend / s > 0xFFFF) {
                        ++faults;
                        EXPECT_THROW(cpu.divide16(s), vl::CoreError);
                        EXPECT_EQ(cpu.eax, a);
                        EXPECT_EQ(cpu.edx, d);
                    } else {
                        cpu.divide16(s);
                        const Host h = host_div16(ax, dx, s);
                        EXPECT_EQ(cpu.ax, h.result);
                        EXPECT_EQ(cpu.dx, h.extra);
                    }
                }
                {
                    Cpu cpu;
                    cpu.eax = a;
                    cpu.edx = d;
                    // The dividend is widened to 64 bits because 0x80000000 / -1 would overflow a
                    // 32-bit division; here it gives 2147483648, which the range test then classes
                    // as a fault. The zero case gets a dummy quotient to avoid dividing.
                    const int64_t q = s == 0 ? 0 : int64_t{static_cast<int32_t>(dividend)} / static_cast<int16_t>(s);
                    // -32768 is accepted, since it fits in AX; +32768 is not.
                    if (s == 0 || q < -32768 || q > 32767) {
                        ++faults;
                        EXPECT_THROW(cpu.signed_divide16(s), vl::CoreError);
                        EXPECT_EQ(cpu.eax, a);
                        EXPECT_EQ(cpu.edx, d);
                    } else {
                        cpu.signed_divide16(s);
                        const Host h = host_idiv16(ax, dx, s);
                        EXPECT_EQ(cpu.ax, h.result) << std::hex << dividend << " / " << s;
                        EXPECT_EQ(cpu.dx, h.extra) << std::hex << dividend << " / " << s;
                    }
                }
            }
    // Makes sure the fault branches really ran, so that a change to the operand list cannot
    // silently turn those checks off.
    EXPECT_GT(faults, 0);
    // c holds the multiplication cases alone; the divisions report through their own expectations
    // above.
    EXPECT_EQ(c.failures, 0) << "of " << c.cases;
}

}  // namespace

#endif  // __x86_64__
