/*
 * Tests the emulated expanded memory: a conventional megabyte, a 64 KB frame of four 16 KB slots,
 * and handles whose pages are mapped into those slots. An access inside the frame goes through its
 * slot to the bytes of an allocation and faults if nothing is mapped there. The last tests cover
 * TrackerMemory, which keeps one handle as a pool and cuts it into linked blocks. A shortage of
 * pages or handles gives an empty result, whereas a wrong handle, page or address raises a
 * MemoryError.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/ems.hpp"

namespace {

using vl::EmsMemory;
using vl::FarAddress;
using vl::Fault;
using vl::MemoryError;

// Checks the fault code as well as the text. An exception of another type is not caught here and
// fails the calling test.
void expect_fault(const std::function<void()>& f, Fault fault, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no fault, expected " << message;
    } catch (const MemoryError& e) {
        EXPECT_EQ(e.fault(), fault) << message;
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The megabyte of a released memory is handed to the next one: whatever the
// first wrote, wherever, the next must read zero throughout, also when two
// are alive at once and when several are released together.
TEST(EmsMemory, NewMemoryReadsZeroWhereverEarlierOnesWrote) {
    const auto all_zero = [](const EmsMemory& m) {
        // The raw pointer is used because reading through the unmapped frame at 0xD000 would
        // fault.
        const uint8_t* p = m.conventional();
        for (uint32_t k = 0; k < EmsMemory::kMemorySize; ++k)
            if (p[k] != 0) return false;
        return true;
    };
    struct Case {
        const char* name;
        std::function<bool(uint32_t)> written;
    };
    const Case cases[] = {
        {"first and last byte of every 4 KB", [](uint32_t k) { return k % 4096 == 0 || k % 4096 == 4095; }},
        {"a few scattered bytes", [](uint32_t k) { return k == 0x1234 || k == 0x9FFFF || k == 0xFFFFF; }},
        {"every byte", [](uint32_t) { return true; }},
        {"every other 64 KB", [](uint32_t k) { return (k >> 16) % 2 == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto a = std::make_unique<EmsMemory>(4, 4, 0xD000);
            auto b = std::make_unique<EmsMemory>(4, 4, 0xD000);
            for (uint32_t k = 0; k < EmsMemory::kMemorySize; ++k)
                if (c.written(k)) {
                    // The value varies with the address: at 0x1234 it is 0x5A ^ 0x34 = 0x6E. It is
                    // zero where the low address byte is 0x5A, but b gets 0xFF there.
                    a->conventional()[k] = static_cast<uint8_t>(0x5A ^ k);
                    b->conventional()[k] = 0xFF;
                }
        }  // both released: one is kept for reuse, the other returned
        EmsMemory next(4, 4, 0xD000);
        EmsMemory beside(4, 4, 0xD000);
        EXPECT_TRUE(all_zero(next));
        EXPECT_TRUE(all_zero(beside));
        EXPECT_EQ(next.read8(FarAddress(0xF000, 0xFFFF)), 0);
    }
}

TEST(EmsMemory, HandlesAreGivenOutLowestFirstAndLimitsGiveEmptyResults) {
    EmsMemory one(1, 256, 0xD000);  // the sample readers' configuration
    EXPECT_EQ(one.allocate(1), std::optional<uint16_t>(1));
    EXPECT_EQ(one.allocate(1), std::nullopt);

    EmsMemory m(16, 3, 0xD000);
    EXPECT_EQ(m.allocate(0), std::nullopt);
    EXPECT_EQ(m.last_serial(), 0u);
    EXPECT_EQ(*m.allocate(1), 1);
    EXPECT_EQ(*m.allocate(2), 2);
    EXPECT_EQ(*m.allocate(3), 3);
    EXPECT_EQ(m.allocate(1), std::nullopt) << "every handle taken";
    m.release(2);
    EXPECT_EQ(m.free_pages(), 16u - 4u);
    EXPECT_EQ(m.allocate(13), std::nullopt) << "more pages than free";
    // Handles 1 and 3 hold 1 + 3 = 4 of the 16 pages, so 12 fit and 13 do not. The freed number 2
    // is the lowest and is given out again.
    EXPECT_EQ(*m.allocate(12), 2);
    EXPECT_EQ(m.used_pages(), 16u);
    EXPECT_EQ(m.free_handles(), 0u);
    EXPECT_EQ(m.pages(2), 12u);
    // Four allocations succeeded, and refused ones do not count. Handle 2 came up twice, but the
    // serial moved on.
    EXPECT_EQ(m.last_serial(), 4u);
}

TEST(EmsMemory, FrameResolution) {
    EmsMemory m(8, 8, 0xD000);
    const uint16_t h = *m.allocate(2);
    for (uint16_t off : {0x0000, 0x3FFF, 0x4000, 0xFFFF})
        expect_fault([&] { m.read(FarAddress(0xD000, off), 1); }, Fault::unmapped_slot, "Unmapped EMS frame slot");
    // The arguments are handle, page and slot. Slot 0 covers D000:0000 to D000:3FFF, so the word
    // at 0x3FFE just fits and 0x4000 still faults.
    m.map_page(h, 0, 0);
    m.write(FarAddress(0xD000, 0x3FFE), 0xBEEF, 2);
    EXPECT_EQ(m.read(FarAddress(0xD000, 0x3FFE), 2), 0xBEEFu);
    EXPECT_EQ(m.allocations().at(h).bytes[0x3FFE], 0xEF);
    // The conventional bytes under the frame are never reached.
    EXPECT_EQ(m.conventional()[0xD3FFE], 0);
    expect_fault([&] { m.read(FarAddress(0xD000, 0x4000), 1); }, Fault::unmapped_slot, "Unmapped EMS frame slot");
    // Two slots showing other pages of the same handle: each byte goes its own way.
    m.map_page(h, 1, 1);
    m.map_page(h, 0, 3);
    // The bytes are stored as 44 33 22 11: the first goes to the last byte of page 0, the other
    // three to the start of page 1, at 0x4000 in the allocation.
    m.write(FarAddress(0xD000, 0x3FFF), 0x11223344, 4);  // straddles slot 0 and slot 1
    EXPECT_EQ(m.allocations().at(h).bytes[0x3FFF], 0x44);
    EXPECT_EQ(m.allocations().at(h).bytes[0x4000], 0x33);
    EXPECT_EQ(m.read(FarAddress(0xD000, 0xFFFF), 1), 0x44u) << "slot 3 shows page 0 too";
    // Straddling conventional memory and the frame.
    m.write(FarAddress(0xCFFF, 0x000E), 0xA1B2C3D4, 4);
    // CFFF:000E is linear 0xCFFFE, two bytes below the frame, so D4 and C3 stay in conventional
    // memory while B2 and A1 go through slot 0.
    EXPECT_EQ(m.conventional()[0xCFFFE], 0xD4);
    EXPECT_EQ(m.conventional()[0xCFFFF], 0xC3);
    EXPECT_EQ(m.allocations().at(h).bytes[0], 0xB2);
    EXPECT_EQ(m.read(FarAddress(0xCFFF, 0x000E), 4), 0xA1B2C3D4u);
}

TEST(EmsMemory, ReleaseUnmapsAndFailedWritesChangeNothing) {
    EmsMemory m(8, 8, 0xD000);
    const uint16_t a = *m.allocate(1), b = *m.allocate(1);
    m.map_page(a, 0, 0);
    m.map_page(a, 0, 2);
    m.map_page(b, 0, 1);
    // Releasing the handle clears both slots that show it, 0 and 2, and leaves the slot of b
    // alone.
    m.release(a);
    EXPECT_FALSE(m.slots()[0] || m.slots()[2]);
    EXPECT_TRUE(m.slots()[1]);
    expect_fault([&] { m.read(FarAddress(0xD000, 0x8000), 1); }, Fault::unmapped_slot, "Unmapped EMS frame slot");
    expect_fault([&] { m.read(FarAddress(0xD000, 0x0000), 1); }, Fault::unmapped_slot, "Unmapped EMS frame slot");
    // A 32-bit write whose last byte lands in unmapped slot 2 writes nothing.
    expect_fault([&] { m.write(FarAddress(0xD000, 0x7FFD), 0xFFFFFFFF, 4); }, Fault::unmapped_slot,
                 "Unmapped EMS frame slot");
    // The three bytes in mapped slot 1 are still zero, so the whole range has to be resolved
    // before the first byte is stored.
    EXPECT_EQ(m.read(FarAddress(0xD000, 0x7FFD), 3), 0u);
    // Same at the end of memory.
    expect_fault([&] { m.write(FarAddress(0xFFFF, 0x000E), 0xFFFFFFFF, 4); }, Fault::address, "Access exceeds 1 MB");
    EXPECT_EQ(m.conventional()[0xFFFFE], 0);
    EXPECT_EQ(m.conventional()[0xFFFFF], 0);
}

TEST(EmsMemory, FaultTable) {
    EmsMemory m(4, 4, 0xD000);
    const uint16_t h = *m.allocate(2);
    struct Case {
        const char* what;
        std::function<void()> run;
        Fault fault;
        const char* message;
    };
    // FFFF:000F is the last byte, 0xFFFFF, so one byte would fit but not two; FFFF:0010 is already
    // 0x100000. Handle h has pages 0 and 1, which makes 2 the first bad one. An unknown handle
    // with a bad slot reports the handle, so that check comes first. A frame at 0xF001 would end
    // at 0x100010.
    const Case cases[] = {
        {"16-bit read at FFFF:000F", [&] { m.read(FarAddress(0xFFFF, 0x000F), 2); }, Fault::address,
         "Access exceeds 1 MB"},
        {"read at FFFF:0010", [&] { m.read(FarAddress(0xFFFF, 0x0010), 1); }, Fault::address,
         "Address exceeds 1 MB (no A20 wrapping)"},
        {"byte past 1 MB", [&] { m.byte(0x100000); }, Fault::address, "Access exceeds 1 MB"},
        {"map slot 4", [&] { m.map_page(h, 0, 4); }, Fault::page, "Invalid EMS page"},
        {"map page beyond", [&] { m.map_page(h, 2, 0); }, Fault::page, "Invalid EMS page"},
        {"map unknown handle, bad slot", [&] { m.map_page(9, 0, 4); }, Fault::handle, "Unknown EMS handle"},
        {"release unknown", [&] { m.release(0); }, Fault::handle, "Unknown EMS handle"},
        {"pages unknown", [&] { m.pages(7); }, Fault::handle, "Unknown EMS handle"},
        {"restore nothing saved", [&] { m.restore_map(h); }, Fault::saved_mapping, "No saved EMS mapping"},
        {"save unknown", [&] { m.save_map(3); }, Fault::handle, "Unknown EMS handle"},
        {"frame too high", [] { EmsMemory x(1, 1, 0xF001); }, Fault::address,
         "EMS frame extends past the 1-MB address space"},
        {"linear", [] { EmsMemory::linear(FarAddress(0xFFFF, 0xFFFF)); }, Fault::address,
         "Address exceeds 1 MB (no A20 wrapping)"},
        {"address_at", [] { EmsMemory::address_at(0x100000); }, Fault::address, "Linear address exceeds 1 MB"},
        {"advance overflow", [] { EmsMemory::advance(FarAddress(0xFFFF, 0x000F), 1); }, Fault::address,
         "Address overflow"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        expect_fault(k.run, k.fault, k.message);
    }
    EXPECT_NO_THROW(EmsMemory(1, 1, 0xF000)) << "the frame may end exactly at 1 MB";
    // Advancing moves the segment and keeps the offset: 0x20 bytes are two paragraphs, from 0x1234
    // to 0x1236.
    EXPECT_EQ(EmsMemory::advance(FarAddress(0x1234, 0x0005), 0x20).value, FarAddress(0x1236, 0x0005).value);
    EXPECT_EQ(EmsMemory::address_at(0xFFFFF).value, FarAddress(0xFFFF, 0xF).value);
}

TEST(EmsMemory, SavedMapsRefuseReusedHandles) {
    EmsMemory m(8, 8, 0xD000);
    const uint16_t a = *m.allocate(1), b = *m.allocate(1);
    m.map_page(a, 0, 0);
    m.map_page(b, 0, 1);
    // The map saved under a also records slot 1, which shows b; that is why the restore below can
    // bring b back.
    m.save_map(a);
    expect_fault([&] { m.save_map(a); }, Fault::saved_mapping, "EMS handle already has a saved mapping");
    m.map_page(a, 0, 1);
    m.restore_map(a);
    EXPECT_EQ(m.slots()[1]->handle, b);

    // A second save is accepted here because the restore used up the first one.
    m.save_map(a);
    m.release(b);
    EXPECT_EQ(*m.allocate(1), b) << "the number is given out again";
    // The handle number matches again, but the allocation behind it is new, so a restore would
    // show foreign pages in slot 1. The refusal must leave mapped and unmapped slots as they are.
    const auto before = m.slots();
    expect_fault([&] { m.restore_map(a); }, Fault::saved_mapping, "Saved EMS mapping references a released allocation");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.slots()[i].has_value(), before[i].has_value());
}

TEST(TrackerMemory, PoolBlocksSplitMergeAndCheckTheList) {
    vl::TrackerMemory t(16, 16);
    EXPECT_EQ(t.pool_handle(), 1);
    EXPECT_TRUE(t.slots()[0] && !t.slots()[1]) << "only pool page 0 is shown after construction";
    auto list = t.blocks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, 0x1FFF0u);

    EXPECT_EQ(t.allocate_block(0), std::nullopt);
    // The largest block is 65520 bytes, since with its 16-byte header it fills 64 KB.
    EXPECT_EQ(t.allocate_block(65521), std::nullopt);
    const auto a = t.allocate_block(20);  // rounded to 32
    const auto b = t.allocate_block(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, 0);
    EXPECT_EQ(*b, 3);  // header + 32 bytes = 3 paragraphs
    list = t.blocks();
    ASSERT_EQ(list.size(), 3u);
    // References count paragraphs of 16 bytes. Block b takes two from 3, its header and 16 bytes,
    // so the free rest starts at 5.
    EXPECT_EQ(list[2].ref, 5);
    EXPECT_EQ(list[2].previous, 3);
    EXPECT_FALSE(list[2].used);

    t.release_block(*a);
    expect_fault([&] { t.release_block(*a); }, Fault::pool_block, "Invalid or already free VL block");
    // Paragraph 1 lies inside the first block and is no header; 8192 paragraphs are 128 KB, the
    // end of the pool.
    expect_fault([&] { t.release_block(1); }, Fault::pool_block, "Invalid or already free VL block");
    expect_fault([&] { t.release_block(8192); }, Fault::address, "Block reference outside VL pool");
    t.release_block(*b);  // merges with both neighbours
    list = t.blocks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, 0x1FFF0u);

    // A block must stay reachable through the 64 KB frame from its header's page.
    const auto whole1 = t.allocate_block(65520);
    const auto whole2 = t.allocate_block(65520);
    ASSERT_TRUE(whole1 && whole2);
    EXPECT_EQ(*whole2, 4096);
    EXPECT_EQ(t.allocate_block(1), std::nullopt) << "pool full";
    t.release_block(*whole1);
    t.release_block(*whole2);
    const auto small = t.allocate_block(16);
    // Enough bytes are free, but from paragraph 2 the header and data would end at 32 + 65536,
    // past the 64 KB seen from page 0.
    EXPECT_EQ(t.allocate_block(65520), std::nullopt) << "block at paragraph 2 would end past the frame";
    t.release_block(*small);
    EXPECT_EQ(t.blocks().size(), 1u);

    // A corrupt used flag and a corrupt link are reported.
    t.map_page(t.pool_handle(), 0, 0);
    // Slot 0 now shows the header of block 0, with a link word at 6 and the used flag at 8. The
    // flag goes back to 0 before the link is spoiled, so each fault has its own cause.
    t.write8(FarAddress(0xD000, 8), 7);
    expect_fault([&] { t.blocks(); }, Fault::pool_block, "Invalid block allocation flag");
    t.write8(FarAddress(0xD000, 8), 0);
    t.write16(FarAddress(0xD000, 6), 2);
    expect_fault([&] { t.blocks(); }, Fault::pool_block, "Corrupt VL block linked list");
}

TEST(TrackerMemory, EmsHandlesForSamples) {
    vl::TrackerMemory t(40, 20);
    expect_fault([&] { t.release_ems(t.pool_handle()); }, Fault::handle,
                 "Internal VL pool cannot be released as a sample handle");
    EXPECT_EQ(t.allocate_ems(0, true), std::nullopt);
    // 255 pages of 16 KB are 0x3FC000 bytes. One byte more is refused, and the 40 pages here could
    // not hold it either.
    EXPECT_EQ(t.allocate_ems(0x3FC001, true), std::nullopt);
    const auto h = t.allocate_ems(16385, false);
    ASSERT_TRUE(h);
    EXPECT_EQ(t.pages(*h), 2u);
    expect_fault([&] { t.map_ems(*h, 3, 0); }, Fault::page, "Page count exceeds EMS allocation");
    t.map_ems(*h, 2, 1);
    // The last argument shifts the window: with 1, slot 0 shows page 1. After map_available, page
    // 1 is in slot 1 instead.
    EXPECT_EQ(t.slots()[0]->page, 1);
    t.map_available(*h);
    EXPECT_EQ(t.slots()[1]->page, 1);
    t.release_ems(*h);
    // With only the pool left beside few handles, an unforced request is refused.
    vl::TrackerMemory few(40, 5);
    // Beside the pool both memories start with 32 free pages, but this one has four handles left
    // instead of 19, which is why the unforced request fails and the forced one succeeds.
    EXPECT_EQ(few.allocate_ems(100, false), std::nullopt);
    EXPECT_TRUE(few.allocate_ems(100, true));
    // The first pair is one page short, the second has the pages but no handle.
    for (auto [pages, handles] : {std::pair<uint16_t, uint16_t>{7, 4}, {8, 0}}) {
        try {
            vl::TrackerMemory too_small(pages, handles);
            ADD_FAILURE() << "pool without room";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "VL EMS initialization needs 8 pages and one handle");
        }
    }
}

}  // namespace
