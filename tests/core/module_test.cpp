#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/module.hpp"

namespace {

using vl::Alu;
using vl::Core;
using vl::FarAddress;

// A small module in the usual shape: one body entered at a label, falling
// through to the labels after it, plus a data image.
//   entry 0: AX = [DS:0100]; falls into entry 1
//   entry 1: AX += 1; [DS:0100] = AX
//   entry 2: a loop that never ends
//   entry 3: calls the owner's hook at 0xC000, then stores AX at [DS:0102]
//   entry 4: fails with a routine error after changing SP by a push
void body(Core& c, unsigned entry) {
    switch (entry) {
    case 0:
        c.tick();
        c.ax = static_cast<uint16_t>(c.read(16, c.ds, 0x100));
        [[fallthrough]];
    case 1:
        c.tick();
        c.ax = static_cast<uint16_t>(c.increment(c.ax, 16));
        c.tick();
        c.write(16, c.ds, 0x100, c.ax);
        break;
    case 2:
        for (;;) {
            c.tick();
            c.cx = static_cast<uint16_t>(c.alu(Alu::add, c.cx, 1, 16));
        }
    case 3:
        c.call_near(vl::module::kHostHookBase);
        c.tick();
        c.write(16, c.ds, 0x102, c.ax);
        break;
    case 4:
        c.tick();
        c.push(1);
        throw vl::CoreError("module failure");
    }
    c.tick();  // RET
}

constexpr std::array<uint8_t, 4> kImage = {0x10, 0x00, 0xEE, 0xFF};
constexpr vl::RoutineName kNames[] = {{"load_and_bump", 0x8000}, {"bump", 0x8001}, {"spin", 0x8002}};

void install(Core& core, uint16_t segment) {
    vl::install_image(core, segment, 0x0100, kImage);
    vl::bind_entries(core, segment, vl::module::kEntryBase, 5, body);
}

struct ModuleTest : ::testing::Test {
    vl::Machine m{1, 256};
    Core& c = m.core;
    void SetUp() override {
        install(c, 0x2000);
        c.cs = c.ds = c.es = 0x2000;
        c.ss = 0x7000;
        c.sp = vl::module::kStackPointer;
    }
};

TEST_F(ModuleTest, RunFallsThroughLabelsAndReinstallRewritesTheImage) {
    vl::run_near(c, 0x8000, 1'000'000);
    EXPECT_EQ(c.read(16, 0x2000, 0x100), 0x11u);
    EXPECT_EQ(c.budget_used(), 5u);  // CALL, three instructions, RET
    vl::run_far(c, FarAddress(0x2000, 0x8001), 100);
    EXPECT_EQ(c.read(16, 0x2000, 0x100), 0x12u);
    vl::expect_stack(c, 0xFF00, "stack unbalanced");

    const auto before = c.bindings().size();
    install(c, 0x2000);
    EXPECT_EQ(c.bindings().size(), before) << "one binding per address";
    EXPECT_EQ(c.read(16, 0x2000, 0x100), 0x10u) << "image rewritten";
    EXPECT_EQ(c.read(16, 0x2000, 0x102), 0xFFEEu);
}

TEST_F(ModuleTest, FailedRunsLeaveTheMachineReadyForTheNext) {
    c.ip = 0x1234;
    EXPECT_THROW(vl::run_near(c, 0x8004, 100), vl::CoreError);
    EXPECT_EQ(c.sp, 0xFF00);
    EXPECT_EQ(c.ip, 0x1234);
    EXPECT_EQ(c.depth(), 0u);

    c.write(16, 0x2000, 0x100, 0x7777);
    try {
        vl::run_near(c, 0x8002, 100'000);
        FAIL() << "a runaway routine must end";
    } catch (const vl::CoreError& e) {
        EXPECT_STREQ(e.what(), "Dispatcher instruction budget exhausted");
    }
    EXPECT_EQ(c.budget_used(), 100'000u);
    EXPECT_EQ(c.depth(), 0u);
    vl::run_near(c, 0x8001, 100);  // the same machine runs again
    EXPECT_EQ(c.sp, 0xFF00);

    EXPECT_THROW(vl::expect_stack(c, 0xFE00, "Owner stack check"), vl::CoreError);
}

TEST_F(ModuleTest, HostHooks) {
    c.bind(FarAddress(0x2000, 0xC000), [](Core& k) { k.ax = 0x4242; });
    vl::run_near(c, 0x8003, 100);
    EXPECT_EQ(c.read(16, 0x2000, 0x102), 0x4242u);

    // A hook that pushes without popping fails the emulated call of it.
    c.bind(FarAddress(0x2000, 0xC000), [](Core& k) { k.push(k.ax); });
    try {
        vl::run_near(c, 0x8003, 100);
        FAIL();
    } catch (const vl::CoreError& e) {
        EXPECT_STREQ(e.what(), "Unbalanced stack or code segment at return");
    }
    EXPECT_EQ(c.sp, 0xFF00);
    EXPECT_EQ(c.depth(), 0u);
}

TEST(ModuleNames, LookUp) {
    EXPECT_EQ(vl::find_routine(kNames, "bump"), std::optional<uint16_t>(0x8001));
    EXPECT_EQ(vl::find_routine(kNames, "BUMP"), std::nullopt);
    EXPECT_EQ(vl::find_routine(kNames, "Spin", true), std::optional<uint16_t>(0x8002));
    EXPECT_EQ(vl::find_routine(kNames, "missing", true), std::nullopt);
}

}  // namespace
