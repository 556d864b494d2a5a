/*
 * Checks an emulated 16-bit processor whose routines are C++ functions bound to segment:offset
 * addresses. A call pushes a return address, runs the bound function with the core as its
 * argument, and verifies the stack and code segment before control goes back. Calls, ticks,
 * interrupts and repeated string elements draw on one instruction budget, so the tests refill it
 * with reset_budget before work that must run. Failures come as exceptions, whose text failure_of
 * returns, and many tests then compare the registers with their state before the call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/module.hpp"
#include "support/test_support.hpp"

namespace {

using vl::Core;
using vl::CoreError;
using vl::FarAddress;

using vl::test::failure_of;

struct CoreTest : ::testing::Test {
    vl::Machine m{4, 16};
    // Refers into m, so m has to be declared, and thereby constructed, before it.
    Core& c = m.core;
    void SetUp() override {
        // Code, data and stack lie in separate 64 KiB segments, all below the page frame at
        // 0xD000, so ordinary accesses reach conventional memory.
        c.cs = 0x2000;
        c.ds = c.es = 0x3000;
        c.ss = 0x7000;
        c.sp = 0xFF00;
    }
    // The registers that a call has to give back unchanged, whether it returns or throws. They are
    // grouped so that one comparison covers them.
    struct Control {
        uint16_t cs, ip, ss, sp;
        bool operator==(const Control&) const = default;
    };
    Control control() const { return {c.cs, c.ip, c.ss, c.sp}; }
};

TEST_F(CoreTest, InitialState) {
    vl::Machine fresh(1, 256);
    EXPECT_EQ(fresh.core.flags, 0x0202);
    // The registers are joined with OR, so a single bit set in any of them fails the check.
    EXPECT_EQ(fresh.core.eax | fresh.core.esp | fresh.core.cs | fresh.core.ss | fresh.core.ip, 0u);
    EXPECT_EQ(fresh.core.budget_limit(), 1'000'000u);
    EXPECT_EQ(fresh.core.budget_used(), 0u);
    EXPECT_EQ(fresh.core.depth(), 0u);
    EXPECT_EQ(fresh.memory.frame_segment(), 0xD000);
}

// A limit of 3 allows exactly three ticks, and a limit of 0 allows none.
TEST_F(CoreTest, BudgetCountsExactly) {
    c.reset_budget(3);
    c.tick();
    c.tick();
    c.tick();
    EXPECT_EQ(failure_of([&] { c.tick(); }), "Dispatcher instruction budget exhausted");
    c.reset_budget(0);
    EXPECT_EQ(failure_of([&] { c.tick(); }), "Dispatcher instruction budget exhausted");
    c.reset_budget(10);
    // A routine must not refill the budget it is running on. The refused reset leaves the limit at
    // 10, and the exception brings the call depth back to 0.
    c.bind(FarAddress(0x2000, 0x8000), [](Core& k) { k.reset_budget(5); });
    EXPECT_EQ(failure_of([&] { c.call_near(0x8000); }), "Cannot reset instruction budget inside a far call");
    EXPECT_EQ(c.budget_limit(), 10u);
    EXPECT_EQ(c.depth(), 0u);
}

TEST_F(CoreTest, MemoryAccessChecksAndFastPath) {
    struct Case {
        uint32_t width;
        uint32_t offset;
        const char* message;
    };
    // Widths are in bits, and the last byte of an operand must be at offset 0xFFFF or below. Four
    // bytes from 0xFFFD would end at 0x10000 and fail, while four from 0xFFFC just fit. The offset
    // 0xFFFFFFFF catches a check that adds the size and wraps around.
    const Case cases[] = {
        {16, 0xFFFF, "Operand crosses the USE16 segment limit"},
        {32, 0xFFFD, "Operand crosses the USE16 segment limit"},
        {8, 0x10000, "Operand crosses the USE16 segment limit"},
        {8, 0xFFFFFFFF, "Operand crosses the USE16 segment limit"},
        {12, 0, "Unsupported operand width"},
        {64, 0, "Unsupported operand width"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(failure_of([&] { c.read(k.width, 0x1000, k.offset); }), k.message) << k.width << " " << k.offset;
        EXPECT_EQ(failure_of([&] { c.write(k.width, 0x1000, k.offset, 0); }), k.message) << k.width << " " << k.offset;
    }
    EXPECT_NO_THROW(c.read(8, 0x1000, 0xFFFF));
    EXPECT_NO_THROW(c.read(32, 0x1000, 0xFFFC));

    // Segment 0x1234 times 16 plus 0x10 is 0x12350, the same place as 0x1235:0. The bytes there
    // are D4 C3 B2 A1, so the 16-bit read one byte further on gives 0xB2C3.
    c.write(32, 0x1234, 0x10, 0xA1B2C3D4);
    EXPECT_EQ(c.memory().read(FarAddress(0x1235, 0), 4), 0xA1B2C3D4u) << "little-endian, segment x 16 + offset";
    EXPECT_EQ(c.read(16, 0x1234, 0x11), 0xB2C3u);
    EXPECT_EQ(c.read(8, 0x1234, 0x13), 0xA1u);
    c.write(16, 0x1234, 0x10, 0x12345678);
    EXPECT_EQ(c.read(32, 0x1234, 0x10), 0xA1B25678u) << "only the low width bits are stored";

    // Around the page frame the same calls reach EMS pages, or fail whole.
    EXPECT_EQ(failure_of([&] { c.read(16, 0xCFFF, 0x000F); }), "Unmapped EMS frame slot");
    // The four bytes run from 0xCFFFE to 0xD0001, two below the page frame and two inside it. With
    // nothing mapped there the whole write has to fail before the first byte is stored.
    EXPECT_EQ(failure_of([&] { c.write(32, 0xCFFF, 0x000E, 0xFFFFFFFF); }), "Unmapped EMS frame slot");
    EXPECT_EQ(c.read(16, 0xCFFF, 0x000E), 0u) << "no byte of the failed write landed";
    const uint16_t h = *c.memory().allocate(1);
    c.memory().map_page(h, 0, 0);
    c.write(32, 0xCFFF, 0x000E, 0x11223344);
    // Of 0x11223344 the bytes 44 and 33 land below the frame, and 22 and 11 become the first two
    // bytes of the mapped page.
    EXPECT_EQ(c.memory().allocations().at(h).bytes[0], 0x22);
    EXPECT_EQ(c.read(32, 0xCFFF, 0x000E), 0x11223344u);
    // Just above the frame is conventional memory again; the top of memory fails.
    c.write(16, 0xE000, 0, 0xBEEF);
    EXPECT_EQ(c.memory().conventional()[0xE0000], 0xEF);
    // This word starts at 0xFFFFF, the last valid byte, and runs over the end. The next read
    // starts at 0x100000 itself, which is reported with a different message.
    EXPECT_EQ(failure_of([&] { c.read(16, 0xFFFF, 0x000F); }), "Access exceeds 1 MB");
    EXPECT_EQ(failure_of([&] { c.read(8, 0xFFFF, 0x0010); }), "Address exceeds 1 MB (no A20 wrapping)");
    // Direct bytes only where every byte would take the plain path.
    EXPECT_EQ(c.plain_bytes(0x1234, 0x10, 4), c.memory().conventional() + 0x12350);
    EXPECT_EQ(c.plain_bytes(0x1234, 0x10, 4)[3], 0xA1);
    // 0xCFFF0 plus 16 is 0xD0000, so these bytes end just under the frame.
    EXPECT_NE(c.plain_bytes(0xCFFF, 0, 16), nullptr);
    EXPECT_EQ(c.plain_bytes(0xCFFF, 0, 17), nullptr) << "reaches the page frame";
    EXPECT_EQ(c.plain_bytes(0xE000, 0, 2), c.memory().conventional() + 0xE0000);
    EXPECT_EQ(c.plain_bytes(0x1000, 0xFFFF, 2), nullptr) << "crosses the segment limit";
    EXPECT_NE(c.plain_bytes(0x1000, 0xFFFF, 1), nullptr);
    // The 16 bytes end exactly at the 1 MB limit.
    EXPECT_NE(c.plain_bytes(0xFFFF, 0, 16), nullptr);
    EXPECT_EQ(c.plain_bytes(0xFFFF, 0, 17), nullptr) << "beyond 1 MB";
    // An empty range gives null too, so callers cannot use null to mean only an unsuitable
    // address.
    EXPECT_EQ(c.plain_bytes(0x1000, 0, 0), nullptr);

    c.write(16, 0x3000, 0x40, 0x8000);  // offset
    c.write(16, 0x3000, 0x42, 0x2000);  // segment
    EXPECT_EQ(c.pointer(0x3000, 0x40).value, FarAddress(0x2000, 0x8000).value);
}

TEST_F(CoreTest, StackWrapsAndKeepsUpperHalf) {
    // Only the low half is the stack pointer. It wraps from 0x0000 to 0xFFFE, and 0xABCD above it
    // must not take part in the borrow.
    c.esp = 0xABCD0000;
    c.push(0x1234);
    EXPECT_EQ(c.esp, 0xABCDFFFEu);
    EXPECT_EQ(c.read(16, 0x7000, 0xFFFE), 0x1234u);
    EXPECT_EQ(c.pop(), 0x1234);
    EXPECT_EQ(c.esp, 0xABCD0000u);
    c.sp = 0x100;
    c.push32(0xDEADBEEF);
    EXPECT_EQ(c.sp, 0xFC);
    EXPECT_EQ(c.pop32(), 0xDEADBEEFu);
    EXPECT_EQ(c.sp, 0x100);
    // A push that cannot be written leaves SP alone.
    c.ss = 0xCFFF;
    // The push would store at 0xCFFF:0x0010, which is 0xD0000, the first byte of the unmapped
    // frame.
    c.sp = 0x0012;
    EXPECT_EQ(failure_of([&] { c.push(1); }), "Unmapped EMS frame slot");
    EXPECT_EQ(c.sp, 0x0012);
}

TEST_F(CoreTest, StringInstructions) {
    // The bytes 0x10 to 0x17 lie at 0x100 to 0x107, so the low digit of a value tells which offset
    // it was read from.
    for (int i = 0; i < 8; ++i) c.write(8, 0x3000, 0x100 + i, 0x10 + i);
    c.si = 0x100;
    c.eax = 0xFFFFFFFF;
    c.lods(8);
    EXPECT_EQ(c.eax, 0xFFFFFF10u);
    c.lods(16);
    EXPECT_EQ(c.eax, 0xFFFF1211u);
    EXPECT_EQ(c.si, 0x103);
    // With the direction flag set, the load still reads upwards from 0x103 and only then steps
    // down: SI goes from 0x103 to 0xFF.
    c.flag(Core::DF, true);
    c.lods(32);
    EXPECT_EQ(c.eax, 0x16151413u);
    EXPECT_EQ(c.si, 0xFF);
    c.flag(Core::DF, false);

    // CX = 0: nothing, not even a tick.
    c.reset_budget(0);
    c.cx = 0;
    c.di = 0x200;
    EXPECT_NO_THROW(c.repeat_string(false, 16));
    EXPECT_EQ(c.di, 0x200);

    // REP STOSW downwards.
    c.reset_budget(100);
    c.flag(Core::DF, true);
    c.cx = 3;
    c.eax = 0x0000ABCD;
    // The words go to 0x206, 0x204 and 0x202. DI ends one element further on, at 0x200, which must
    // stay unwritten.
    c.di = 0x206;
    c.repeat_string(false, 16);
    EXPECT_EQ(c.di, 0x200);
    EXPECT_EQ(c.cx, 0);
    // Each element costs one tick, so a long repeat cannot get past the budget.
    EXPECT_EQ(c.budget_used(), 3u);
    for (uint32_t off : {0x202u, 0x204u, 0x206u}) EXPECT_EQ(c.read(16, 0x3000, off), 0xABCDu);
    EXPECT_EQ(c.read(16, 0x3000, 0x200), 0u);
    c.flag(Core::DF, false);

    // REP MOVSB forwards; a budget fault stops it with the registers describing the elements done.
    c.ds = 0x3000;
    c.es = 0x4000;
    c.si = 0x100;
    c.di = 0x10;
    c.cx = 8;
    // Five of the eight bytes fit the budget. That leaves CX at 3 and moves both index registers
    // on by 5, so a caller could continue from there.
    c.reset_budget(5);
    EXPECT_EQ(failure_of([&] { c.repeat_string(true, 8); }), "Dispatcher instruction budget exhausted");
    EXPECT_EQ(c.cx, 3);
    EXPECT_EQ(c.si, 0x105);
    EXPECT_EQ(c.di, 0x15);
    EXPECT_EQ(c.read(8, 0x4000, 0x14), 0x14u);
    EXPECT_EQ(c.read(8, 0x4000, 0x15), 0u);
    EXPECT_EQ(failure_of([&] { c.repeat_string(true, 4); }), "Unsupported repeated string width");
}

TEST_F(CoreTest, CallsRunBoundRoutinesAndReleaseReturnBytes) {
    std::vector<std::string> trace;
    c.bind(FarAddress(0x2000, 0x8000), [&](Core& k) {
        // The expected text is in decimal: 0x2000 is 8192 and 0x8000 is 32768. A routine sees its
        // own entry address in CS:IP, and the far call below pushes that as the return address.
        trace.push_back("near " + std::to_string(k.cs) + ":" + std::to_string(k.ip));
        k.call_far(FarAddress(0x2100, 0x0010));
    });
    c.bind(FarAddress(0x2100, 0x0010), [&](Core& k) {
        trace.push_back("far " + std::to_string(k.depth()));
        // The return address lies on the stack: IP, then CS.
        EXPECT_EQ(k.read(16, k.ss, k.sp), 0x8000u);
        EXPECT_EQ(k.read(16, k.ss, k.sp + 2), 0x2000u);
    });
    c.ip = 0x1234;
    c.reset_budget(100);
    c.call_near(0x8000);
    EXPECT_EQ(trace, (std::vector<std::string>{"near 8192:32768", "far 2"}));
    EXPECT_EQ(control(), (Control{0x2000, 0x1234, 0x7000, 0xFF00}));
    EXPECT_EQ(c.budget_used(), 2u);

    // RET 4: the caller pushed two words; the return releases them.
    c.bind(FarAddress(0x2000, 0x9000), [](Core& k) { k.tick(); }, 4);
    // The two words take SP to 0xFEFC and the far call uses four more bytes. The return gives back
    // those four and the four bound as the routine's own, ending at 0xFF00.
    c.push(1);
    c.push(2);
    c.call_far(FarAddress(0x2000, 0x9000));
    EXPECT_EQ(c.sp, 0xFF00);

    // A later binding replaces the earlier routine and its count.
    int which = 0;
    c.bind(FarAddress(0x2000, 0x9000), [&](Core&) { which = 2; }, 0);
    c.call_near(0x9000);
    EXPECT_EQ(which, 2);
    EXPECT_EQ(c.sp, 0xFF00);
    EXPECT_EQ(c.binding(FarAddress(0x2000, 0x9000))->return_bytes, 0);

    // A routine may rebind its own address while it runs.
    c.bind(FarAddress(0x2000, 0xA000), [&](Core& k) {
        k.bind(FarAddress(0x2000, 0xA000), [&](Core&) { which = 4; });
        // This line uses a capture after the binding was replaced, so the running function must be
        // kept alive until it returns.
        which = 3;
    });
    c.call_near(0xA000);
    EXPECT_EQ(which, 3);
    c.call_near(0xA000);
    EXPECT_EQ(which, 4);
}

// Many addresses, called in a scrambled order and again after some are
// rebound: every call reaches the routine bound at its own address now, and
// an address never bound stays unbound next to them.
TEST_F(CoreTest, EveryAddressReachesItsOwnBinding) {
    constexpr unsigned kCount = 1500;
    // Each i gets its own address: i = 10 gives segment 0x2300 and offset 0x12. The offsets are
    // even and stay below 0x1000, the distance between two segments, so the addresses do not
    // coincide in linear form either.
    const auto address = [](unsigned i) {
        return FarAddress(static_cast<uint16_t>(0x2000 + (i % 7) * 0x100),
                          static_cast<uint16_t>(0x10 * (i / 7) + 2 * (i % 3)));
    };
    std::vector<unsigned> ran;
    for (unsigned i = 0; i < kCount; ++i) c.bind(address(i), [&ran, i](Core&) { ran.push_back(i); });
    std::vector<unsigned> order(kCount);
    for (unsigned i = 0; i < kCount; ++i) order[i] = (i * 617u) % kCount;  // 617 is prime to 1500
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The first two rounds run with unchanged bindings, so the second repeats known addresses.
        // Rebinding every fifth one before the third shows that no earlier lookup result is still
        // in use.
        if (round == 2)
            for (unsigned i = 0; i < kCount; i += 5)
                c.bind(address(i), [&ran, i](Core&) { ran.push_back(100000 + i); });
        ran.clear();
        for (unsigned i : order) {
            c.reset_budget(10);
            c.call_far(address(i));
        }
        ASSERT_EQ(ran.size(), kCount);
        for (unsigned k = 0; k < kCount; ++k) {
            const unsigned i = order[k];
            // Rebound routines record 100000 + i, which cannot be confused with an index below
            // 1500.
            ASSERT_EQ(ran[k], round == 2 && i % 5 == 0 ? 100000 + i : i) << k;
        }
    }
    for (unsigned i = 0; i < kCount; i += 97) {
        // Bound offsets are even, so adding one gives an address that was not bound but has bound
        // neighbours.
        const FarAddress unbound(address(i).segment(), static_cast<uint16_t>(address(i).offset() + 1));
        c.reset_budget(10);
        EXPECT_THROW(c.call_far(unbound), CoreError);
        EXPECT_EQ(c.binding(unbound), nullptr);
    }
}

TEST_F(CoreTest, CallFailuresRestoreControlRegisters) {
    c.bind(FarAddress(0x2000, 0x100), [](Core& k) { k.push(7); });
    // The word at SP is the return IP, and the word at SP + 2 in the next routine is the return
    // CS. The latter exists only for a far call.
    c.bind(FarAddress(0x2000, 0x200), [](Core& k) { k.write(16, k.ss, k.sp, 0x4444); });
    c.bind(FarAddress(0x2000, 0x300), [](Core& k) { k.write(16, k.ss, k.sp + 2, 0x4444); });
    c.bind(FarAddress(0x2000, 0x400), [](Core& k) { k.cs = 0x2100; });
    c.bind(FarAddress(0x2000, 0x500), [](Core& k) { k.ss = 0x6000; });
    c.bind(FarAddress(0x2000, 0x600), [](Core& k) {
        k.eax = 99;
        throw std::runtime_error("routine failed");
    });
    // Puts the throwing routine two calls deep, so both levels have to restore their registers on
    // the way out.
    c.bind(FarAddress(0x2000, 0x700), [](Core& k) { k.call_near(0x600); });
    struct Case {
        uint16_t offset;
        bool far;
        const char* message;
    };
    const Case cases[] = {
        {0x100, true, "Unbalanced stack or code segment at return"},
        {0x100, false, "Unbalanced stack or code segment at return"},
        {0x200, false, "Modified return address is unsupported"},
        {0x200, true, "Modified return address is unsupported"},
        {0x300, true, "Modified return address is unsupported"},
        {0x400, true, "Unbalanced stack or code segment at return"},
        {0x500, true, "Unbalanced stack or code segment at return"},
        {0x600, true, "routine failed"},
        {0x700, false, "routine failed"},
        {0x800, true, "Unbound call: 8192:2048"},
    };
    for (const Case& k : cases) {
        c.ip = 0x55;
        c.reset_budget(100);
        const Control before = control();
        EXPECT_EQ(failure_of([&] {
                      if (k.far) c.call_far(FarAddress(0x2000, k.offset));
                      else c.call_near(k.offset);
                  }),
                  k.message)
            << std::hex << k.offset;
        EXPECT_EQ(control(), before) << std::hex << k.offset;
        EXPECT_EQ(c.depth(), 0u);
        EXPECT_GE(c.budget_used(), 1u) << "the CALL itself is counted";
    }
    EXPECT_EQ(c.eax, 99u) << "general registers are not rolled back";

    EXPECT_EQ(failure_of([&] { c.call_far(FarAddress(0x2000, 0x8000)); }), "Unbound call: 8192:32768");
    // An odd number of return bytes is refused, as is an empty function below. Neither attempt
    // leaves a binding behind.
    EXPECT_EQ(failure_of([&] { c.bind(FarAddress(0x2000, 1), [](Core&) {}, 3); }), "Invalid far-call binding");
    EXPECT_EQ(failure_of([&] { c.bind(FarAddress(0x2000, 1), std::function<void(Core&)>(), 0); }),
              "Invalid far-call binding");
    EXPECT_EQ(c.binding(FarAddress(0x2000, 1)), nullptr);
}

TEST_F(CoreTest, DepthLimit) {
    int deepest = 0;
    c.bind(FarAddress(0x2000, 0x100), [&](Core& k) {
        deepest = std::max<int>(deepest, static_cast<int>(k.depth()));
        // CX is tested before it is lowered, so a starting value of 127 gives 128 nested runs and
        // 128 would need one more than the limit.
        if (k.cx-- != 0) k.call_near(0x100);
    });
    c.cx = 127;  // 128 nested calls
    c.reset_budget(1000);
    c.call_near(0x100);
    EXPECT_EQ(deepest, 128);
    c.cx = 128;
    c.ip = 0x42;
    const Control before = control();
    EXPECT_EQ(failure_of([&] { c.call_near(0x100); }), "Call depth limit exceeded");
    EXPECT_EQ(c.depth(), 0u);
    EXPECT_EQ(control(), before);
}

TEST_F(CoreTest, TailTransfers) {
    std::vector<uint16_t> ran;
    c.bind(FarAddress(0x2000, 0x100), [&](Core& k) {
        ran.push_back(k.ip);
        k.tail_near(0x200);
    });
    c.bind(FarAddress(0x2000, 0x200), [&](Core& k) { ran.push_back(k.ip); });
    // Bound with four return bytes, so its own tail transfer is refused. The row for 0x400 reaches
    // it by a tail transfer and has to fail with the same message.
    c.bind(FarAddress(0x2000, 0x300), [&](Core& k) { k.tail_near(0x200); }, 4);
    c.bind(FarAddress(0x2000, 0x400), [&](Core& k) { k.tail_near(0x300); });
    c.bind(FarAddress(0x2000, 0x500), [&](Core& k) { k.tail_near(0x600); });
    c.bind(FarAddress(0x2000, 0x600), [&](Core& k) { k.push(1); });
    c.bind(FarAddress(0x2000, 0x700), [&](Core& k) { k.tail_near(0x999); });
    c.reset_budget(100);
    c.ip = 0x77;
    c.call_near(0x100);
    // The second routine runs with IP at its own address. It returns straight to the original
    // caller, as the control registers checked next show.
    EXPECT_EQ(ran, (std::vector<uint16_t>{0x100, 0x200}));
    EXPECT_EQ(control(), (Control{0x2000, 0x77, 0x7000, 0xFF00}));

    struct Case {
        uint16_t entry;
        const char* message;
    };
    const Case cases[] = {
        {0x300, "Tail transfer requires an active RET-without-cleanup binding"},
        {0x400, "Tail transfer requires an active RET-without-cleanup binding"},
        {0x500, "Unbalanced stack or code segment at tail return"},
        {0x700, "Unbound near tail transfer"},
    };
    for (const Case& k : cases) {
        // This routine is bound to release four bytes, so two words are pushed as its arguments.
        // The failed call restores SP to where it stood after the pushes, and the test drops them
        // by hand below.
        if (k.entry == 0x300) c.push(0), c.push(0);
        EXPECT_EQ(failure_of([&] { c.call_near(k.entry); }), k.message);
        if (k.entry == 0x300) c.sp = static_cast<uint16_t>(c.sp + 4);
        EXPECT_EQ(control(), (Control{0x2000, 0x77, 0x7000, 0xFF00}));
        EXPECT_EQ(c.depth(), 0u);
    }
    // The owner itself cannot tail-transfer (depth 0), even from a bound IP.
    c.ip = 0x100;
    EXPECT_EQ(failure_of([&] { c.tail_near(0x200); }), "Tail transfer requires an active RET-without-cleanup binding");
}

TEST_F(CoreTest, Interrupts) {
    c.reset_budget(1);
    // The tick is taken before the handler is looked up, so even an unbound interrupt uses up the
    // budget of 1.
    EXPECT_EQ(failure_of([&] { c.interrupt(0x21); }), "Unbound DOS service interrupt");
    EXPECT_EQ(c.budget_used(), 1u);
    c.reset_budget(10);
    // The handler passes its result back in registers and flags, and these must still be set when
    // the interrupt returns.
    c.bind_interrupt(0x21, [](Core& k) {
        k.ax = 0x1234;
        k.flag(Core::CF, true);
    });
    c.sp = 0xFF00;
    c.interrupt(0x21);
    EXPECT_EQ(c.ax, 0x1234);
    EXPECT_TRUE(c.is_set(Core::CF));
    EXPECT_EQ(c.sp, 0xFF00) << "nothing is pushed";
    // Unlike bind, this accepts an empty function. The failure comes only when the interrupt is
    // raised, as the standard library's own exception.
    c.bind_interrupt(0x2F, std::function<void(Core&)>());
    EXPECT_THROW(c.interrupt(0x2F), std::bad_function_call);
}

}  // namespace
