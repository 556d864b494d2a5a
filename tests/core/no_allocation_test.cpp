// The instruction path must not allocate: calls, tail transfers, interrupts,
// memory access inside and outside the page frame. Counted by replacing the
// global allocation functions for this test program.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>

#include "core/module.hpp"

// The replacements pair malloc with free; GCC cannot see that through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vl::Core;
using vl::FarAddress;

TEST(CoreAllocation, InstructionPathDoesNotAllocate) {
    vl::Machine m(4, 16);
    Core& c = m.core;
    c.cs = c.ds = c.es = 0x2000;
    c.ss = 0x7000;
    c.sp = 0xFF00;
    // Captures too large for a std::function's own storage: copying such a
    // function would allocate, so the call path must not copy one.
    std::array<uint64_t, 8> payload{};
    payload[3] = 3;
    c.bind(FarAddress(0x2000, 0x100), [payload](Core& k) {
        k.tick();
        k.ax = static_cast<uint16_t>(k.ax + payload[3]);
        k.call_far(FarAddress(0x2100, 0x10));
        k.tail_near(0x200);
    });
    c.bind(FarAddress(0x2000, 0x200), [payload](Core& k) { k.bx = static_cast<uint16_t>(k.bx + payload[3]); });
    c.bind(FarAddress(0x2100, 0x10), [payload](Core& k) {
        k.interrupt(0x21);
        k.write(16, 0xD000, 0x10, k.read(16, 0xD000, 0x10) + 1);
        k.write(32, k.ds, 0x20, k.read(32, k.ds, 0x20) + static_cast<uint32_t>(payload[3]));
    }, 0);
    c.bind_interrupt(0x21, [payload](Core& k) { k.dx = static_cast<uint16_t>(k.dx + payload[3]); });
    const uint16_t h = *m.memory.allocate(1);
    m.memory.map_page(h, 0, 0);

    counting = true;
    for (int i = 0; i < 1000; ++i) {
        c.reset_budget(100);
        c.call_near(0x100);
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(c.ax, 3000);
    EXPECT_EQ(c.bx, 3000);
    EXPECT_EQ(c.dx, 3000);
    EXPECT_EQ(c.read(16, 0xD000, 0x10), 1000u);
    EXPECT_EQ(c.read(32, 0x2000, 0x20), 3000u);
}

}  // namespace
