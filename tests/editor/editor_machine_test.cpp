// The editor object and its machine: a new editor's song and state, the name
// table and its lookup, call budgets, the data segment access, and the host
// services the emulated routines reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;

TEST(EditorObject, NewEditorHoldsAnEmptySongWithPatternZeroDecoded) {
    PatternEditor e;
    const vl::VlSong& s = *e.song;
    // This has to be an assert, because the next lines index patterns[0].
    ASSERT_EQ(s.patterns.size(), 1u);
    EXPECT_EQ(s.patterns[0].rows, 64u);
    // The 72 bytes are an 8-byte stream header plus one end mark for each of the 64 empty rows.
    EXPECT_EQ(s.patterns[0].packed.size(), 72u);
    EXPECT_EQ(s.orders, std::vector<uint8_t>(256, 255));
    EXPECT_TRUE(s.instruments.empty());
    EXPECT_TRUE(s.samples.empty());
    EXPECT_EQ(std::string(s.header.begin(), s.header.begin() + 4), "VORM");
    // Pairs of header offset and expected byte. Offsets 64 and 127, and 128 and 191, are the two
    // ends of two 64-byte runs, so a fill that stops short shows up.
    const std::vector<std::pair<int, int>> header = {{44, 9}, {48, 128}, {49, 48}, {50, 6}, {51, 125}, {52, 128}, {64, 32},
                                                     {127, 32}, {128, 64}, {191, 64}, {45, 0}, {30, 0}};
    for (auto [at, v] : header) EXPECT_EQ(s.header[at], v) << "header byte " << at;
    EXPECT_FALSE(e.modified);
    EXPECT_TRUE(e.info_line.empty());
    EXPECT_TRUE(e.previews.empty() && e.playback_controls.empty() && e.play_requests.empty());
    for (uint8_t n : e.midi_notes) EXPECT_EQ(n, 0);
    EXPECT_EQ(e.play_tick, 6u);
    EXPECT_EQ(e.play_mode, 0u);
    EXPECT_EQ(e.midi_channel, -1);
    // All ones means that no pattern has been stored, since 0 is a valid pattern index.
    EXPECT_EQ(e.store_index, 0xFFFFFFFFu);
    EXPECT_EQ(e.visible_rows, 32);
    EXPECT_EQ(e.visible_channels, 5);
    for (uint32_t r : {0u, 31u, 63u})
        for (uint32_t c : {0u, 17u, 63u}) EXPECT_EQ(e.cell(r, c), (std::array<uint8_t, 5>{253, 0, 255, 0, 0}));
    // The machine: key list ended, stack set, song segment filled.
    EXPECT_EQ(e.get(0x425D, 8), 0xFFu);
    EXPECT_EQ(e.get(0x4000 + 5 * 120, 8), 6u);       // last row: MIDI aftertouch, kind 6
    EXPECT_EQ(e.get(0x4000 + 5 * 120 + 1, 16), 0xA000u);
    EXPECT_EQ(e.get(0x4000 + 5 * 120 + 3, 16), 120u);
    EXPECT_EQ(e.core.ss, 0x7000);
    EXPECT_EQ(e.core.sp, 0xFF00);
    // Here 0x4000 is a segment, not the key list's offset in the data segment. Byte 50 repeats the
    // song header's value 6 checked above.
    EXPECT_EQ(e.core.read(8, 0x4000, 50), 6u);
    // Entry 99 of a table of words whose values start at 512 and step by 554: 512 + 54846 = 55358,
    // which still fits in 16 bits.
    EXPECT_EQ(e.core.read(16, 0x4000, 64712 + 2 * 99), 512u + 554 * 99);
}

TEST(EditorObject, TwoEditorsShareNothing) {
    PatternEditor a;
    PatternEditor b;
    // The argument order of set is offset, value, width, so this writes 7 as one byte. The
    // starting value is 1, which the other editor must still hold.
    a.set(2509, 7, 8);
    a.toggle_channel(4);
    EXPECT_EQ(b.get(2509, 8), 1u);
    // Byte 68 is 64 + 4, the place of channel 4 in the header run that starts at 64.
    EXPECT_EQ(b.song->header[68], 32);
    EXPECT_NE(a.song, b.song);
}

TEST(EditorNames, TableIsSortedAndComplete) {
    // Sets count distinct offsets, so two names for the same offset would count once.
    std::set<uint16_t> routines, services;
    for (std::size_t i = 0; i < vl::pe::entries.size(); ++i) {
        const auto& e = vl::pe::entries[i];
        if (i > 0) {
            // Strictly less also rules out duplicate names, not just a wrong order.
            EXPECT_LT(vl::pe::entries[i - 1].name, e.name);
        }
        (e.offset >= 0xC000 ? services : routines).insert(e.offset);
    }
    // Together with the first and last offsets below, these counts prove there are no gaps: 0x8000
    // to 0x80B7 is 184 values and 0xC0B8 to 0xC10A is 83. An added or removed entry has to be
    // reflected in both.
    ASSERT_EQ(routines.size(), 184u);
    ASSERT_EQ(services.size(), 83u);
    EXPECT_EQ(*routines.begin(), 0x8000);
    EXPECT_EQ(*routines.rbegin(), 0x80B7);
    EXPECT_EQ(*services.begin(), 0xC0B8);
    EXPECT_EQ(*services.rbegin(), 0xC10A);
    // Names the key table and the host rely on, at their offsets.
    const std::vector<std::pair<std::string, uint16_t>> known = {
        {"PEFunction_Up", 0x80A6}, {"pefunction_up", 0x80A6}, {"ClearEncodingInfo", 0x8000}, {"DecodePattern", 0x8001},
        {"encodepattern", 0x8005}, {"getpatternlength", 0x8006}, {"GetPatternOffset", 0x8007}, {"NewPattern", 0x800E},
        {"PE_AddToUndoBuffer", 0x800F}, {"pe_addtoundobufferend", 0x8010}, {"pe_clearpatterndata", 0x8013},
        {"PE_ClearUndoBuffer", 0x8014}, {"PE_GetCurrentPattern", 0x8019}, {"pe_setpatternmodified", 0x8041},
        {"PEFunction_StoreCurrentPattern", 0x8098}, {"releaseundomemory", 0x80AF}, {"e_allocateems", 0xC0B8},
        {"UpdateWAVEForm", 0xC10A}, {"M_Object1List", 0xC0CD}, {"Music_UpdatePatternOffset", 0xC0ED}};
    for (const auto& [name, offset] : known) EXPECT_EQ(vl::pe::symbol(name), offset) << name;
    for (std::size_t i = 0; i < vl::pe::kKeyCount; ++i)
        EXPECT_NO_THROW(vl::pe::symbol(vl::pe::keys[i].name)) << vl::pe::keys[i].name;
    // The entry after the last key has a null name, so keys holds one element more than kKeyCount.
    EXPECT_EQ(vl::pe::keys[vl::pe::kKeyCount].name, nullptr);
    struct Row {
        unsigned index, kind, key;
        std::string name;
    };
    const std::vector<Row> rows = {{0, 0, 0x11C, "PEFunction_PickUp"},       {27, 4, 0x1CB, "PEFunction_AltLeft"},
                                   {35, 0, 0x2A, "PEFunction_Release_Shift"}, {54, 1, 0x3000, "PEFunction_MarkBeginBlock"},
                                   {97, 0, 0xB02, "PEFunction_Ctrl_Shift1"},  {111, 1, 0x7C, "PEFunction_SoloGotoNext"},
                                   {115, 3, 0x13C, "PE_SetPatternLength"},    {119, 6, 0x9000, "PE_MIDINote"},
                                   {120, 6, 0xA000, "PE_MIDIAftertouch"}};
    PatternEditor e;
    for (const Row& r : rows) {
        EXPECT_EQ(vl::pe::keys[r.index].kind, r.kind) << r.index;
        EXPECT_EQ(vl::pe::keys[r.index].key, r.key) << r.index;
        EXPECT_EQ(vl::pe::keys[r.index].name, r.name) << r.index;
        EXPECT_EQ(e.get(0x4000 + 5 * r.index, 8), r.kind);
        EXPECT_EQ(e.get(0x4001 + 5 * r.index, 16), r.key);
        // The last word in memory is the row's own index, not the routine's offset. Row 27 starts
        // at 0x4000 + 135 = 0x4087 and holds 4, 0x1CB and 27.
        EXPECT_EQ(e.get(0x4003 + 5 * r.index, 16), r.index);
    }
}

TEST(EditorCall, UnknownNamesAndBudgets) {
    PatternEditor e;
    EXPECT_EQ(failure_of([&] { e.call("NoSuchRoutine"); }), "Unknown original editor command: nosuchroutine");
    EXPECT_EQ(failure_of([&] { e.bind("NoSuchRoutine", [](vl::Core&) {}); }),
              "Unknown original editor command: nosuchroutine");
    EXPECT_EQ(e.call_depth, 0u);
    // Only the exact spelling earns the long budget.
    e.call("pe_setpatternmodified");
    // An empty handler takes the routine's place, so the two calls below differ only in the
    // spelling and show which budget each one gets.
    e.bind("PE_SetPatternLength", [](vl::Core&) {});
    e.call("pe_setpatternlength");
    EXPECT_EQ(e.core.budget_limit(), 5'000'000u);
    e.call("PE_SetPatternLength");
    EXPECT_EQ(e.core.budget_limit(), 500'000'000u);
    // A service that calls back in keeps the outer budget.
    uint64_t inner_used = 0;
    // The handler reads the budget after the nested call has returned. A count above zero shows
    // that the nested work is still on the books while the outer call is running.
    e.bind("K_SetScrollLock", [&](vl::Core& c) {
        e.call("pe_setpatternmodified");
        inner_used = c.budget_used();
    });
    e.call("K_SetScrollLock");
    EXPECT_EQ(e.core.budget_limit(), 5'000'000u);
    EXPECT_GT(inner_used, 0u);
    EXPECT_EQ(e.call_depth, 0u);
    // Failures leave the depth at rest too.
    EXPECT_EQ(failure_of([&] { e.call("PEFunction_BlockCopy"); }), "No block marked");
    EXPECT_EQ(e.call_depth, 0u);
}

TEST(EditorCall, UnconnectedServicesNameThemselves) {
    const std::vector<std::string> unconnected = {
        "e_getfreeems", "e_uninitems", "glbl_f5", "glbl_f8", "glbl_getheadermode", "k_uninitkeyboard",
        "m_functiondivider", "m_functionhandler", "mouseupdatedisable", "music_getdisplayvariables",
        "music_initmixtable", "music_initmutetable", "music_initstereo", "music_lastorder", "music_nextorder",
        "music_playnote2", "music_playsong", "music_setnextorder", "music_soundcardloadallsamples",
        "music_soundcardloadsample", "music_uninitmusic", "network_updatepattern", "o1_confirmnosave",
        "o1_getamplist", "o1_getfastamplist", "o1_noblockdatalist", "o1_noblockmarkedlist", "o1_outofmemorylist",
        "o1_overlapblocklist", "o1_patternsizemismatchlist", "o1_patterntoolonglist", "o1_selectmultichannel",
        "o1_setpatternlength", "o1_showpatternlengthlist", "o1_swapoutofrangelist", "o1_templateerrorlist",
        "o1_undolist", "s_drawbox", "s_drawsmallbox", "s_getdestination", "s_restorescreen", "s_savescreen",
        "s_setdirectmode", "s_uninitscreen", "updateinfoline"};
    // These 45 and the 38 counted below add up to the 83 services of the name table. Connecting a
    // service means taking its name off this list and raising the lower count.
    ASSERT_EQ(unconnected.size(), 45u);
    PatternEditor e;
    for (const std::string& name : unconnected)
        EXPECT_EQ(failure_of([&] { e.call(name); }), "Editor service not connected: " + name);
    // The other 38 answer with a service of their own (whatever it makes of
    // the registers given).
    unsigned connected = 0;
    for (const auto& entry : vl::pe::entries) {
        if (entry.offset < 0xC000) continue;
        const std::string name(entry.name);
        if (std::find(unconnected.begin(), unconnected.end(), name) != unconnected.end()) continue;
        // A fresh editor for each service keeps the effects of one from deciding the result of the
        // next.
        PatternEditor f;
        // Accepting every dialog keeps a service that asks for one from failing merely because no
        // handler is set.
        f.dialog_handler = [](unsigned) { return true; };
        f.core.eax = 1;
        f.core.ebx = 0x10;
        // Other failures are allowed, because the register values are not meant to suit each
        // service. Only the message for an unconnected service fails the test.
        EXPECT_EQ(failure_of([&] { f.call(name); }).find("Editor service not connected"), std::string::npos) << name;
        ++connected;
    }
    EXPECT_EQ(connected, 38u);
}

TEST(EditorData, GetAndSetStayInsideTheSegment) {
    PatternEditor e;
    // The whole operand has to fit: 16 bits at 65535 would need byte 65536, and 32 bits at 65534
    // would reach 65537. A single byte at 65535 is the last that fits.
    EXPECT_EQ(failure_of([&] { (void)e.get(65535, 16); }), "Operand crosses the USE16 segment limit");
    EXPECT_EQ(failure_of([&] { e.set(65534, 1, 32); }), "Operand crosses the USE16 segment limit");
    EXPECT_EQ(failure_of([&] { (void)e.get(65536, 8); }), "Operand crosses the USE16 segment limit");
    EXPECT_NO_THROW((void)e.get(65535, 8));
    e.set(350, 1, 16);
    // The word 1 is stored as bytes 1 and 0, so the byte and word reads agree only if the low byte
    // comes first.
    EXPECT_EQ(e.get(350, 8), e.get(350, 16));
    // One word write sets two neighbouring byte flags, 875 and 876, to 1, and mark_saved must
    // clear both.
    e.set(875, 0x0101, 16);
    EXPECT_EQ(e.get(876, 8), 1u);
    e.mark_saved();
    EXPECT_EQ(e.get(875, 8), 0u);
    EXPECT_EQ(e.get(876, 8), 0u);
    e.sync_out();
    EXPECT_FALSE(e.modified);
    e.set(1000, 0x12345678, 32);
    EXPECT_EQ(e.get(1000, 32), 0x12345678u);
    // The value lies in memory as 78 56 34 12, so the word two bytes in is its upper half, 0x1234.
    EXPECT_EQ(e.get(1002, 16), 0x1234u);
}

}  // namespace
