/*
 * Runs the screen-object dispatcher on an emulated machine and calls its entry points by far
 * address. The dispatcher writes a handler table into memory whose entries point at numbered
 * service stubs, and the tests bind lambdas to the stubs they need. The table and symbol names are
 * checked first, then the scanner that matches an input packet against a key list. After that a
 * complete object list runs from setup to exit, followed by the ways in which such a run fails.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/module.hpp"
#include "support/test_support.hpp"

namespace {

using vl::Core;
using vl::Dispatcher;
using vl::FarAddress;

using vl::test::failure_of;

// The pattern editor's layout: table 0x1000, stubs 0x3000, data 0x3800.
struct DispatcherTest : ::testing::Test {
    // Members are built in declaration order: c refers into m, and the dispatcher's constructor
    // writes through c, so m has to stay first.
    vl::Machine m{256, 256};
    Core& c = m.core;
    Dispatcher d{c, 0x1000, 0x3000, 0x3800};
    void SetUp() override {
        c.cs = 0x2000;
        c.ds = c.es = 0x3800;
        c.ss = 0x7000;
        c.sp = 0xFF00;
    }
};

TEST_F(DispatcherTest, InstallsTableSymbolsAndEntryPoints) {
    EXPECT_EQ(failure_of([&] { Dispatcher(c, 0x1000, 0x1000, 0x3000); }), "Dispatcher segments must be distinct");
    EXPECT_EQ(failure_of([&] { Dispatcher(c, 0x1000, 0x3000, 0x1000); }), "Dispatcher segments must be distinct");

    // Entry 40 (post handler of a button) and entry 0 (draw a box).
    EXPECT_EQ(c.read(8, 0x1000, 0xA0), 0x10u);
    // Entry 40 starts at byte 40 x 4 = 0xA0 and holds a little-endian offset, then the segment:
    // the bytes 10 02 00 30 are 3000:0210, service 17 at 0x100 + 16 x 17.
    EXPECT_EQ(c.read(8, 0x1000, 0xA1), 0x02u);
    EXPECT_EQ(c.read(16, 0x1000, 0xA2), 0x3000u);
    EXPECT_EQ(c.pointer(0x1000, 0).value, FarAddress(0x3000, 0x160).value);
    // Entry 56: post handler of the 5-digit number (service 16 "F_Post5Num").
    EXPECT_EQ(c.pointer(0x1000, 56 * 4).value, FarAddress(0x3000, 0x200).value);
    // Three steps of 19 types make 57 entries, which end at 57 x 4 = 0xE4; the five bytes behind
    // them start out as zero.
    for (uint32_t off = 0xE4; off <= 0xE8; ++off) EXPECT_EQ(c.read(8, 0x1000, off), 0u);

    EXPECT_EQ(d.symbol("M_Object1ListDefault").value, FarAddress(0x1000, 0x4000).value);
    EXPECT_EQ(d.symbol("M_FunctionDivider").value, FarAddress(0x1000, 0x1000).value);
    EXPECT_EQ(d.symbol("S_UpdateScreen").value, FarAddress(0x3000, 0x440).value);
    EXPECT_EQ(d.symbols().size(), 57u);
    EXPECT_EQ(failure_of([&] { d.symbol("F_Bogus"); }), "Unknown dispatcher symbol: F_Bogus");
    EXPECT_EQ(failure_of([&] { d.bind_external("M_FunctionHandler", [](Core&) {}); }),
              "Cannot replace a translated dispatcher entry point");
    bool drawn = false;
    d.bind_external("S_UpdateScreen", [&](Core&) { drawn = true; });
    c.reset_budget(10);
    c.call_far(FarAddress(0x3000, 0x440));
    EXPECT_TRUE(drawn);
    EXPECT_EQ(c.binding(FarAddress(0x1000, 0x2000))->return_bytes, 4);
}

// The handler table, written as service numbers (position in the service
// list) per object type: draw, pre, post.
TEST_F(DispatcherTest, HandlerTableFollowsTheServiceList) {
    const int table[19][3] = {
        {6, 14, 14},  {11, 14, 14}, {7, 25, 17},  {14, 14, 14}, {14, 14, 18}, {30, 14, 14}, {3, 14, 14},
        {14, 14, 14}, {0, 14, 14},  {12, 28, 21}, {8, 14, 14},  {33, 14, 14}, {44, 46, 45}, {4, 23, 15},
        {9, 26, 19},  {0, 2, 1},    {10, 27, 20}, {13, 29, 22}, {5, 24, 16},
    };
    for (unsigned type = 0; type < 19; ++type)
        for (unsigned step = 0; step < 3; ++step) {
            // The table holds the draw handlers of all types first, then the pre and then the post
            // handlers. Type 2 in step 2 is entry 19 x 2 + 2 = 40.
            const FarAddress expected(0x3000, static_cast<uint16_t>(0x100 + 16 * table[type][step]));
            EXPECT_EQ(c.pointer(0x1000, 4 * (19 * step + type)).value, expected.value) << type << "/" << step;
        }
    const std::pair<const char*, int> names[] = {{"F_CallFarFunction", 0}, {"F_Nothing", 14},
                                                 {"GetKeyboardLock", 31}, {"MouseInput", 41},
                                                 {"PE_PreOrderList", 46}, {"S_UpdateScreen", 52}};
    for (auto [name, index] : names)
        EXPECT_EQ(d.symbol(name).value, FarAddress(0x3000, static_cast<uint16_t>(0x100 + 16 * index)).value) << name;
}

// Key list at DS:0x200: one entry of each type 0..6 (and 9 for the MIDI
// class), each with value 0x10 + its position.
TEST_F(DispatcherTest, KeyListScanner) {
    struct Entry {
        uint8_t type;
        uint16_t key;
    };
    const Entry list[] = {
        {0, 0x0143},  // 0: exact key packet
        {1, 0x0020},  // 1: character (space)
        {2, 0x0121},  // 2: Alt + key
        {3, 0x0122},  // 3: Ctrl + key
        {4, 0x0123},  // 4: Shift + key
        {5, 'Q'},     // 5: letter, either case
        {6, 0x9000},  // 6: MIDI note on
        {9, 0xB000},  // 7: MIDI controller, any type above 5 is a MIDI class
    };
    uint16_t at = 0x200;
    for (size_t i = 0; i < std::size(list); ++i) {
        // In memory an entry is packed into five bytes: type, key word, value word. It is written
        // field by field because the C++ struct may have padding and holds no value.
        c.write(8, 0x3800, at, list[i].type);
        c.write(16, 0x3800, at + 1u, list[i].key);
        c.write(16, 0x3800, at + 3u, 0x10 + i);
        at += 5;
    }
    c.write(8, 0x3800, at, 0xFF);

    struct Case {
        const char* what;
        uint16_t cx, dx;
        int value;  // -1: no entry matches
    };
    // Keyboard packets carry the key code in CL, modifier bits in CH and the character in DL. The
    // Alt entry 0x0121 needs code 0x21 and an Alt bit in CH: 0x2121 and 0x4121 match, 0x0121 does
    // not. For MIDI the upper four bits of CH are the class and the lower four the channel, so
    // 0x9300 still matches 0x9000, but CL has to be 0.
    const Case cases[] = {
        {"exact key", 0x0143, 0, 0x10},
        {"exact key, other modifiers", 0x0743, 0, -1},
        {"character", 0x0139, 0x20, 0x11},
        {"Alt", 0x2121, 0, 0x12},
        {"Alt bits high", 0x4121, 0, 0x12},
        {"Alt key without Alt", 0x0121, 0, -1},
        {"Ctrl", 0x0922, 0, 0x13},
        {"Shift", 0x0323, 0x23, 0x14},
        {"Shift key with Ctrl only", 0x0923, 0, -1},
        {"letter lower", 0x0110, 'q', 0x15},
        {"letter upper", 0x0110, 'Q', 0x15},
        {"letter, CL 0", 0x0100, 'q', -1},
        {"note on", 0x9000, 0x4064, 0x16},
        {"note on channel 3", 0x9300, 0x4064, 0x16},
        {"note-on class with CL set", 0x9001, 0, -1},
        {"controller", 0xB000, 0x0701, 0x17},
        {"program change", 0xC000, 0x05, -1},
        {"nothing", 0x0111, 0x30, -1},
    };
    const FarAddress divider = d.symbol("M_FunctionDivider");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.cx = k.cx;
        c.dx = k.dx;
        c.si = 0x200;
        c.bx = 0xBEEF;
        c.reset_budget(1000);
        c.call_far(divider);
        EXPECT_EQ(c.bx, 0xBEEF);
        EXPECT_EQ(c.sp, 0xFF00);
        // A miss leaves SI just behind the terminator: eight entries of five bytes and one more
        // byte from 0x200 give 0x229. A match leaves it at the value word, 0x20D for entry 2,
        // which starts at 0x20A.
        if (k.value < 0) {
            EXPECT_TRUE(c.is_set(Core::CF));
            EXPECT_EQ(c.si, 0x200 + 5 * std::size(list) + 1);
        } else {
            EXPECT_FALSE(c.is_set(Core::CF));
            EXPECT_EQ(c.read(16, 0x3800, c.si), static_cast<uint32_t>(k.value));
        }
    }
    // An empty list: CF set, SI one byte on.
    c.write(8, 0x3800, 0x300, 0x80);
    c.si = 0x300;
    c.cx = 0x0143;
    c.call_far(divider);
    EXPECT_TRUE(c.is_set(Core::CF));
    EXPECT_EQ(c.si, 0x301);
}

TEST_F(DispatcherTest, ObjectListRunsEndToEnd) {
    // Object list L at 3800:0100: index 0, idle list at 0x1C0, events at 0x180,
    // objects 0x140 (type 15, far functions) and 0x150 (type 4, exit with 0x77).
    const uint16_t D = 0x3800;
    auto w16 = [&](uint16_t off, uint16_t v) { c.write(16, D, off, v); };
    auto wfar = [&](uint16_t off, uint16_t seg, uint16_t o) {
        w16(off, o);
        w16(off + 2, seg);
    };
    w16(0x100, 5);  // M_Object1List overwrites it with CX = 0
    // The list head is the index of the current object, the idle list and the event list; object
    // offsets follow from 0x106 until a zero word.
    w16(0x102, 0x1C0);
    w16(0x104, 0x180);
    w16(0x106, 0x140);
    w16(0x108, 0x150);
    w16(0x10A, 0);
    w16(0x140, 15);
    wfar(0x142, 0x5000, 0x10);
    wfar(0x146, 0x5000, 0x20);
    wfar(0x14A, 0x5000, 0x30);
    w16(0x150, 4);
    w16(0x152, 0x77);
    // Events: key 0x0143 -> 5000:40; a link to 0x1A0; there, MIDI note-on class -> 5000:50.
    c.write(8, D, 0x180, 0);
    w16(0x181, 0x0143);
    wfar(0x183, 0x5000, 0x40);
    // An event takes seven bytes: type, key word, far function. The one at 0x180 thus ends before
    // 0x187, where type 5 is a link, not the letter match of a key list.
    c.write(8, D, 0x187, 5);
    w16(0x188, 0x1A0);
    c.write(8, D, 0x1A0, 9);
    w16(0x1A1, 0x9000);
    wfar(0x1A3, 0x5000, 0x50);
    w16(0x1A7, 0);
    wfar(0x1C0, 0x5000, 0x60);  // idle list: one function, then 0:0
    wfar(0x1C4, 0, 0);
    c.write(8, 0x1000, Dispatcher::kIdleFlag, 1);

    std::vector<std::string> trace;
    // The handlers refer to trace and the queues of this test body, while the fixture outlives
    // them, so the bindings must not be called after the body ends.
    auto log = [&](std::string s) { return [&trace, s](Core&) { trace.push_back(s); }; };
    std::deque<uint16_t> mouse = {2};  // first input pass: nothing to do -> idle
    struct Input {
        uint16_t cx, dx;
        bool midi;
    };
    std::deque<Input> inputs = {{0x9000, 0x4064, true}, {0x0143, 'C', false}, {0x0043, 'C', false}};
    int lock_calls = 0;
    d.bind_external("MouseSaveEvents", log("save"));
    d.bind_external("MouseRestoreEvents", log("restore"));
    d.bind_external("MouseClearEvents", log("clear"));
    d.bind_external("S_UpdateScreen", log("update"));
    d.bind_external("GetKeyboardLock", [&](Core& k) { k.al = lock_calls++ == 0 ? 0 : 2; });
    d.bind_external("MouseInput", [&](Core& k) {
        k.ax = mouse.empty() ? 0 : mouse.front();
        if (!mouse.empty()) mouse.pop_front();
    });
    // CF set means that no MIDI waits. Looking at the front of the queue keeps MIDI and key
    // packets in the order given; K_GetKey fetches both kinds.
    d.bind_external("MIDIBufferEmpty",
                    [&](Core& k) { k.flag(Core::CF, inputs.empty() || !inputs.front().midi); });
    d.bind_external("K_IsKeyWaiting", [&](Core& k) { k.ax = inputs.empty() ? 0 : 1; });
    d.bind_external("K_GetKey", [&](Core& k) {
        ASSERT_FALSE(inputs.empty());
        k.cx = inputs.front().cx;
        k.dx = inputs.front().dx;
        inputs.pop_front();
        trace.push_back("key " + std::to_string(k.cx));
    });
    // The 5760 expected in the trace is 0x1680, the multiplex call by which a DOS program gives up
    // its time slice.
    c.bind_interrupt(0x2F, [&](Core& k) { trace.push_back("int2f " + std::to_string(k.ax)); });
    c.bind(FarAddress(0x5000, 0x10), [&](Core& k) {
        EXPECT_EQ(k.si, 0x140);
        EXPECT_EQ(k.es, D);
        EXPECT_EQ(k.di, 0x100);
        trace.push_back("draw " + std::to_string(k.ax));
    });
    c.bind(FarAddress(0x5000, 0x20), log("pre"));
    c.bind(FarAddress(0x5000, 0x30), [&](Core& k) {
        trace.push_back("post");
        k.ax = 0;
    });
    c.bind(FarAddress(0x5000, 0x40), [&](Core& k) {
        trace.push_back("event key");
        // ES:DI points at the list head, so writing 1 to its first word makes the object at 0x150
        // current.
        k.write(16, k.es, k.di, 1);  // select the exit object
        k.ax = 2;
    });
    c.bind(FarAddress(0x5000, 0x50), [&](Core& k) {
        trace.push_back("event midi " + std::to_string(k.dx));
        k.ax = 0;
    });
    c.bind(FarAddress(0x5000, 0x60), [&](Core& k) {
        trace.push_back("idle");
        k.ax = 0;
    });

    c.di = 0x100;
    c.cx = 0;
    c.dx = 0;
    c.bp = 0x1111;
    c.reset_budget(100'000);
    c.call_far(d.symbol("M_Object1List"));

    // The first pass finds no input and idles. 36864 is 0x9000, the note-on: post runs, its event
    // gets 16484 (0x4064) in DX, then pre and update follow. 323 is 0x0143: its event moves the
    // index to 1, whose object logs no pre, so update stands alone. The third key, 67, reaches the
    // exit object and ends the run.
    const std::vector<std::string> expected = {
        "save",  "clear", "draw 0", "pre",        "update",     "int2f 5760", "idle",   "key 36864", "post",
        "event midi 16484", "pre",  "update",     "key 323",    "post",       "event key", "update",
        "key 67", "restore"};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(c.dx, 0x77) << "result of the exit object";
    EXPECT_EQ(c.read(16, D, 0x100), 1u);
    EXPECT_EQ(c.sp, 0xFF00) << "RET 4 released the list pointer";
    EXPECT_EQ(c.bp, 0x1111);
    EXPECT_EQ(c.depth(), 0u);
    EXPECT_EQ(c.pointer(0x1000, Dispatcher::kScanPosition).value, FarAddress(D, 0x180).value);
}

TEST_F(DispatcherTest, HandlerFailures) {
    c.di = 0x100;
    c.reset_budget(1000);
    // No owner services: the first service call names its address (MouseSaveEvents, index 43).
    EXPECT_EQ(failure_of([&] { c.call_far(d.symbol("M_Object1ListDefault")); }), "Unbound call: 12288:944");
    // The address in the message is decimal: 12288:944 is 3000:03B0, and 0x3B0 is 0x100 + 16 x 43.
    // The failure must unwind SP and depth, because the calls below use the same core.
    EXPECT_EQ(c.sp, 0xFF00);
    EXPECT_EQ(c.depth(), 0u);

    // A screen object whose type lies beyond the table is refused, not called.
    for (const char* name : {"MouseSaveEvents", "MouseClearEvents"}) d.bind_external(name, [](Core&) {});
    d.bind_external("GetKeyboardLock", [](Core& k) { k.al = 0; });
    c.write(16, 0x3800, 0x106, 0x140);
    c.write(16, 0x3800, 0x108, 0);
    // Types run from 0 to 18. By position, type 20 in the draw step would be entry 20, the pre
    // handler of type 1, so a range check is needed to notice it.
    c.write(16, 0x3800, 0x140, 20);
    c.reset_budget(1000);
    EXPECT_EQ(failure_of([&] { c.call_far(d.symbol("M_Object1ListDefault")); }), "Invalid screen object type");
    EXPECT_EQ(c.sp, 0xFF00);

    // Without any input the handler waits, bounded only by the budget.
    c.write(16, 0x3800, 0x140, 3);
    d.bind_external("GetKeyboardLock", [](Core& k) { k.al = 2; });
    for (const char* name : {"S_UpdateScreen", "K_IsKeyWaiting", "MouseInput"})
        d.bind_external(name, [](Core& k) { k.ax = 0; });
    // CF set reports an empty MIDI buffer. Together with the zero answers above, the wait loop
    // gets no input, and the budget turns it into a failure.
    d.bind_external("MIDIBufferEmpty", [](Core& k) { k.flag(Core::CF, true); });
    c.reset_budget(5000);
    EXPECT_EQ(failure_of([&] { c.call_far(d.symbol("M_Object1ListDefault")); }),
              "Dispatcher instruction budget exhausted");
    EXPECT_EQ(c.sp, 0xFF00);
}

}  // namespace
