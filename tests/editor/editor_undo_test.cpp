// The undo list: packed copies of the pattern in EMS or, without EMS, in the
// DOS heap; ten entries, the oldest released; no handle or heap block leaks.
#include <gtest/gtest.h>

#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;

// The copy of undo entry i, read from where its memory id says it lives.
vl::VlPattern entry_copy(PatternEditor& e, unsigned i) {
    const uint32_t id = e.get(826 + 4 * i, 16);
    uint16_t segment = static_cast<uint16_t>(id);
    if ((id & 0xF000) == 0xA000) {
        const uint16_t handle = static_cast<uint16_t>(id & 0x0FFF);
        for (uint32_t p = 0; p < std::min<uint32_t>(e.memory.pages(handle), 4); ++p) e.memory.map_page(handle, p, p);
        segment = 0xD000;
    }
    const uint32_t length = e.core.read(16, segment, 0);
    std::vector<uint8_t> stream(length + 8);
    for (uint32_t k = 0; k < stream.size(); ++k) stream[k] = static_cast<uint8_t>(e.core.read(8, segment, k));
    return vl::unpack_vl_pattern(stream, 0);
}

void add(PatternEditor& e, uint16_t reason) {
    e.core.di = reason;
    e.call("PE_AddToUndoBuffer");
}

TEST(EditorUndo, ElevenAdditionsKeepTen) {
    PatternEditor e;
    const std::size_t handles = e.memory.allocations().size();
    for (uint8_t k = 0; k < 11; ++k) {
        e.core.write(8, 0x9000, 0, k);  // note of row 0, channel 0 tells the copies apart
        e.core.eax = 0x11112222, e.core.ebx = 0x33334444, e.core.ecx = 0x5555, e.core.edx = 0x6666;
        e.core.esi = 0x7777, e.core.ds = 0x2000, e.core.es = 0x1234;
        add(e, static_cast<uint16_t>(1 + k % 21));
        EXPECT_EQ(e.core.eax, 0x11112222u);
        EXPECT_EQ(e.core.ebx, 0x33334444u);
        EXPECT_EQ(e.core.ecx, 0x5555u);
        EXPECT_EQ(e.core.edx, 0x6666u);
        EXPECT_EQ(e.core.esi, 0x7777u);
        EXPECT_EQ(e.core.di, 1 + k % 21);
        EXPECT_EQ(e.core.es, 0x1234);
        EXPECT_EQ(e.core.sp, 0xFF00);
    }
    EXPECT_EQ(e.memory.allocations().size(), handles + 10);
    for (unsigned i = 0; i < 10; ++i) {
        const uint32_t id = e.get(826 + 4 * i, 16);
        EXPECT_EQ(id & 0xF000, 0xA000u) << i;
        EXPECT_EQ(e.get(828 + 4 * i, 16), 1u + (10 - i) % 21) << i;
        const vl::VlPattern copy = entry_copy(e, i);
        EXPECT_EQ(copy.rows, 64u);
        EXPECT_EQ(copy.cells[0][0], 10 - i) << "entry " << i;
    }
    e.call("PE_ClearUndoBuffer");
    EXPECT_EQ(e.memory.allocations().size(), handles);
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(e.get(826 + 4 * i, 32), 0u);
}

TEST(EditorUndo, ReasonTwentyTwoLeavesTheChangeFlags) {
    PatternEditor e;
    e.set(266, 7, 16);
    e.song->patterns.resize(8, vl::empty_pattern());
    e.core.ax = 7;
    e.call("NewPattern");
    EXPECT_EQ(e.get(828, 16), 0x0716u);
    EXPECT_EQ(e.get(875, 16), 0u);
    add(e, 9);
    EXPECT_EQ(e.get(875, 8), 1u);
    EXPECT_EQ(e.get(876, 8), 1u);
    EXPECT_EQ(e.get(832, 16), 0x0716u);
}

TEST(EditorUndo, HeapWithoutEmsAndNothingWithoutEither) {
    PatternEditor e;
    ASSERT_TRUE(e.memory.allocate(e.memory.free_pages()).has_value());  // EMS used up
    add(e, 5);
    const uint32_t id = e.get(826, 16);
    EXPECT_EQ(id, 0x5000u);
    ASSERT_EQ(e.heap.size(), 1u);
    EXPECT_EQ(e.heap.at(0x5000), 5u);  // 72 bytes: five paragraphs
    EXPECT_EQ(entry_copy(e, 0).rows, 64u);
    // Fill the rest of the heap: the next addition makes no entry and asks nothing.
    e.core.ah = 0x48;
    e.core.bx = 0x2000 - 5;
    e.core.interrupt(0x21);
    ASSERT_FALSE(e.core.is_set(vl::Cpu::CF));
    e.dialog_handler = [](unsigned) -> bool { throw vl::CoreError("no dialog expected"); };
    e.set(875, 0, 16);
    add(e, 6);
    EXPECT_EQ(e.get(826, 16), 0x5000u);
    EXPECT_EQ(e.get(830, 32), 0u);
    EXPECT_EQ(e.get(875, 8), 1u);  // the flags set before the copy stay set
    // Clearing the list frees the heap copy and only that.
    e.call("PE_ClearUndoBuffer");
    EXPECT_EQ(e.heap.size(), 1u);
    EXPECT_EQ(e.heap.count(0x5000), 0u);
}

// A copy of exactly 65,535 bytes: 195 rows whose first 10,878 cells change
// every field from row to row give 6 bytes a cell, 64 mask bytes and 195 row
// ends, 65,527 bytes of row data. The heap request keeps the carry of the
// rounding: 4,096 paragraphs.
TEST(EditorUndo, LargestCopyGetsEnoughParagraphs) {
    PatternEditor e;
    for (uint32_t i = 0; i < 10878; ++i) {
        const uint32_t r = i / 64;
        const uint8_t v[5] = {static_cast<uint8_t>(10 + r % 2), static_cast<uint8_t>(1 + r % 2),
                              static_cast<uint8_t>(20 + r % 2), static_cast<uint8_t>(1 + r % 2),
                              static_cast<uint8_t>(r % 2)};
        for (uint32_t k = 0; k < 5; ++k) e.core.write(8, 0x9000, 5 * i + k, v[k]);
    }
    e.set(272, 194, 16);
    e.call("getpatternlength");
    ASSERT_EQ(e.core.dx, 65527);
    ASSERT_TRUE(e.memory.allocate(e.memory.free_pages()).has_value());
    add(e, 4);
    ASSERT_EQ(e.heap.size(), 1u);
    EXPECT_EQ(e.heap.at(0x5000), 4096u);
    const vl::VlPattern copy = entry_copy(e, 0);
    EXPECT_EQ(copy.rows, 195u);
    EXPECT_EQ(copy.packed.size(), 65535u);
    EXPECT_EQ(copy.cells[10877], (vl::PatternCell{11, 2, 21, 2, 1}));  // row 169 is odd
}

TEST(EditorUndo, OverLongPatternMakesNoEntry) {
    PatternEditor e;
    for (uint32_t r = 0; r < 200; ++r)
        for (uint32_t c = 0; c < 64; ++c) {
            const uint32_t at = r * 320 + c * 5;
            e.core.write(8, 0x9000, at, (r + c) % 120);
            e.core.write(8, 0x9000, at + 1, 1 + r % 2);
            e.core.write(8, 0x9000, at + 2, r % 2 ? 10 : 20);
            e.core.write(8, 0x9000, at + 3, 1 + r % 2);
            e.core.write(8, 0x9000, at + 4, r);
        }
    e.set(272, 199, 16);
    std::vector<unsigned> asked;
    e.dialog_handler = [&](unsigned n) {
        asked.push_back(n);
        return true;
    };
    const std::size_t handles = e.memory.allocations().size();
    e.core.eax = 0x4242;
    add(e, 3);
    EXPECT_EQ(asked, std::vector<unsigned>{0x6007});
    EXPECT_EQ(e.get(826, 32), 0u);
    EXPECT_EQ(e.memory.allocations().size(), handles);
    EXPECT_EQ(e.core.eax, 0x4242u);
    EXPECT_EQ(e.core.sp, 0xFF00);
}

TEST(EditorUndo, AttachEmptiesTheListWithoutLeaks) {
    PatternEditor e;
    const std::size_t handles = e.memory.allocations().size();
    for (int i = 0; i < 4; ++i) add(e, 2);
    ASSERT_TRUE(e.memory.allocate(e.memory.free_pages()).has_value());
    const std::size_t with_filler = e.memory.allocations().size();
    add(e, 2);  // in the heap
    ASSERT_EQ(e.heap.size(), 1u);
    e.attach(std::make_shared<vl::VlSong>(*e.song));
    EXPECT_TRUE(e.heap.empty());
    EXPECT_EQ(e.memory.allocations().size(), with_filler - 4);
    EXPECT_EQ(with_filler - 4, handles + 1);
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(e.get(826 + 4 * i, 32), 0u);
    // Releasing an id that is no block is the heap's failure.
    e.core.ax = 0x5123;
    EXPECT_EQ(failure_of([&] { e.call("releaseundomemory"); }), "Invalid editor heap release");
    // Id 0 is no memory: a block on the heap and every EMS handle stay where they are.
    ASSERT_TRUE(e.memory.allocate(e.memory.free_pages()).has_value());  // EMS full again
    add(e, 2);
    ASSERT_EQ(e.heap.size(), 1u);
    const auto heap = e.heap;
    const std::size_t allocations = e.memory.allocations().size();
    e.core.ax = 0;
    e.call("releaseundomemory");
    EXPECT_EQ(e.heap, heap);
    EXPECT_EQ(e.memory.allocations().size(), allocations);
}

}  // namespace
