// The host services the emulated routines call, each reached by name through
// the editor's machine exactly as a routine reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;

// Loads AH, BX and ES and raises interrupt 21h. BX and ES fall back to 0 when not given, so
// nothing carries over from the previous request, while AL and the upper half of EAX keep what the
// caller put there.
void dos(PatternEditor& e, uint8_t ah, uint16_t bx = 0, uint16_t es = 0) {
    e.core.ah = ah;
    e.core.bx = bx;
    e.core.es = es;
    e.core.interrupt(0x21);
}

TEST(EditorHeap, FirstFitInAddressOrder) {
    PatternEditor e;
    struct Step {
        uint8_t ah;
        uint16_t arg;  // paragraphs for 0x48, segment for 0x49
        bool carry;
        uint16_t ax;   // expected segment for a granted 0x48
    };
    // The heap runs from segment 0x5000 for 0x2000 paragraphs. After the release the 0x80 request
    // reuses 0x5000, leaving a hole of 0x80 at 0x5080. The 0x200 request does not fit there and
    // goes to 0x5200, and the next 0x80 fills the hole exactly. That leaves 0x7000 - 0x5400 =
    // 0x1C00 paragraphs, so 0x1C01 is refused, 0x1C00 is granted and a single paragraph more is
    // refused.
    const std::vector<Step> steps = {
        {0x48, 0x100, false, 0x5000}, {0x48, 0x100, false, 0x5100}, {0x49, 0x5000, false, 0},
        {0x48, 0x80, false, 0x5000},  {0x48, 0x200, false, 0x5200}, {0x48, 0x80, false, 0x5080},
        {0x48, 0x1C01, true, 0},      {0x48, 0x1C00, false, 0x5400}, {0x48, 1, true, 0},
    };
    for (const Step& s : steps) {
        // A marker in the upper half of EAX shows that a grant writes AX alone.
        e.core.eax = 0xABCD1234;
        if (s.ah == 0x48) dos(e, 0x48, s.arg);
        else dos(e, 0x49, 0, s.arg);
        EXPECT_EQ(e.core.is_set(vl::Cpu::CF), s.carry) << std::hex << s.arg;
        if (s.ah == 0x48 && !s.carry) {
            EXPECT_EQ(e.core.ax, s.ax);
            EXPECT_EQ(e.core.eax >> 16, 0xABCDu);
        }
        if (s.carry) {
            EXPECT_EQ(e.core.bx, s.arg);  // a refusal leaves AX and BX alone
        }
    }
    PatternEditor fresh;
    // One paragraph more than the whole heap is refused and must leave no block behind; otherwise
    // the request for all 0x2000 that follows would fail.
    dos(fresh, 0x48, 0x2001);
    EXPECT_TRUE(fresh.core.is_set(vl::Cpu::CF));
    EXPECT_TRUE(fresh.heap.empty());
    dos(fresh, 0x48, 0x2000);
    EXPECT_FALSE(fresh.core.is_set(vl::Cpu::CF));
    // Segment 0x5001 lies inside the granted block but is not its start. A release goes by the
    // start segment, so this throws instead of setting the carry flag.
    EXPECT_EQ(failure_of([&] { dos(fresh, 0x49, 0, 0x5001); }), "Invalid editor heap release");
    EXPECT_EQ(failure_of([&] { dos(fresh, 0x30); }), "Unexpected editor DOS service");
}

TEST(EditorServices, MidiChannelAllocation) {
    PatternEditor e;
    // Passes the first channel in AX, the exclusive end of the range in DI and the note in DL. The
    // channel comes back in AX, with the upper half of EAX untouched.
    const auto allocate = [&](uint16_t first, uint16_t end, uint8_t note) {
        e.core.eax = 0x77770000u | first;
        e.core.di = end;
        e.core.dl = note;
        e.call("MIDI_AllocateChannel");
        EXPECT_EQ(e.core.eax >> 16, 0x7777u);
        return e.core.ax;
    };
    EXPECT_EQ(allocate(0, 4, 60), 0);
    EXPECT_EQ(allocate(0, 4, 62), 1);
    EXPECT_EQ(allocate(0, 4, 64 | 0x80), 2);  // the note's low 7 bits count
    // midi_notes is indexed by note and holds the channel plus one, so that 0 can mean no channel:
    // note 64 on channel 2 is stored as 3.
    EXPECT_EQ(e.midi_notes[64], 3);
    EXPECT_EQ(allocate(0, 4, 65), 3);
    EXPECT_EQ(allocate(0, 4, 67), 0);  // range full: the first channel
    EXPECT_EQ(allocate(70, 90, 69), 63);  // range past the channels: clamped
    EXPECT_EQ(allocate(5, 5, 70), 5);     // empty range
    // BL selects the note for all three lookups. MIDI_GetChannel returns the stored value, 2 for
    // channel 1, and changes nothing. MIDI_FindChannel returns the channel itself, 1, and clears
    // the entry, so asking again gives 0x00FF.
    e.core.bl = 62;
    e.call("MIDI_GetChannel");
    EXPECT_EQ(e.core.ax, 2);
    e.call("MIDI_FindChannel");
    EXPECT_EQ(e.core.ax, 1);
    EXPECT_EQ(e.midi_notes[62], 0);
    e.call("MIDI_FindChannel");
    EXPECT_EQ(e.core.ax, 0x00FF);
    // A forced channel first releases every note on it.
    e.midi_channel = 5;
    // Channel 1 is free by now, yet the forced channel 5 wins over the search. Note 70 was placed
    // on 5 by the empty range above, so its entry must drop to 0 before note 72 is stored as 5 + 1
    // = 6.
    EXPECT_EQ(allocate(0, 64, 72), 5);
    EXPECT_EQ(e.midi_notes[70], 0);
    EXPECT_EQ(e.midi_notes[72], 6);
    e.call("I_ClearTables");
    for (uint8_t n : e.midi_notes) EXPECT_EQ(n, 0);
}

TEST(EditorServices, NoteDelayCommand) {
    struct Case {
        uint32_t mode, play_row, speed, tick;
        uint16_t row;
        uint16_t dx;
    };
    // DX holds 0x13 in its low byte and 0xD0 plus the delay in its high byte. On the playing row
    // the delay is the speed less the tick: 6 - 4 = 2 gives 0xD213, and 6 - 6 leaves DX 0. For row
    // 7 while row 3 plays, the expected delay is 5, one below the speed. The delay has to fit four
    // bits, so speed 20 gives 15, and so does speed 0 at tick 1, where the difference falls below
    // zero.
    const std::vector<Case> cases = {
        {0, 3, 6, 4, 3, 0},      {1, 3, 6, 4, 3, 0xD213}, {2, 3, 6, 4, 7, 0xD513},
        {2, 3, 20, 4, 7, 0xDF13}, {1, 3, 6, 6, 3, 0},      {1, 3, 0, 1, 3, 0xDF13},
    };
    PatternEditor e;
    for (const Case& c : cases) {
        e.play_mode = c.mode, e.play_row = c.play_row, e.speed = c.speed, e.play_tick = c.tick;
        e.core.ax = c.row;
        // DX starts at 0 with a marker above it: the cases that expect no command check the low
        // half, and the marker must survive all of them. CX returns the play mode.
        e.core.edx = 0x55550000;
        e.call("Music_GetDelay");
        EXPECT_EQ(e.core.dx, c.dx) << c.mode << " " << c.speed;
        EXPECT_EQ(e.core.edx >> 16, 0x5555u);
        EXPECT_EQ(e.core.cx, c.mode);
    }
}

TEST(EditorServices, SpeedAndGlobalVolumeKeys) {
    struct Case {
        const char* name;
        uint32_t before, after;
        bool speed;
        const char* text;
    };
    // Speed stays within 1 to 255 and global volume within 0 to 128. A key pressed at a limit
    // changes no value but still writes the info line and queues a playback control.
    const std::vector<Case> cases = {
        {"Glbl_RightBrace", 255, 255, true, "Speed set to 255"},
        {"Glbl_LeftBrace", 1, 1, true, "Speed set to 1"},
        {"Glbl_RightBrace", 6, 7, true, "Speed set to 7"},
        {"Glbl_RightSquareBracket", 128, 128, false, "Global volume set to 128"},
        {"Glbl_LeftSquareBracket", 0, 0, false, "Global volume set to 0"},
        {"Glbl_LeftSquareBracket", 64, 63, false, "Global volume set to 63"},
    };
    for (const Case& c : cases) {
        // A new editor for each case keeps the queue at exactly one control and the song header at
        // its starting speed of 6 and volume of 128.
        PatternEditor e;
        (c.speed ? e.speed : e.global_volume) = c.before;
        e.core.ax = 0;
        e.call(c.name);
        EXPECT_EQ(e.core.ax, 1);
        EXPECT_EQ(c.speed ? e.speed : e.global_volume, c.after);
        ASSERT_EQ(e.playback_controls.size(), 1u);
        EXPECT_EQ(e.playback_controls[0].kind, c.speed ? 1 : 0);
        EXPECT_EQ(e.playback_controls[0].value, c.after);
        EXPECT_EQ(e.info_line, c.text);
        // A speed key writes header byte 50 in the song and its copy in segment 0x4000. A volume
        // key reaches playback only: header byte 48 stays 128. Neither one marks the song as
        // modified.
        EXPECT_EQ(e.song->header[50], c.speed ? c.after : 6u);
        EXPECT_EQ(e.core.read(8, 0x4000, 50), c.speed ? c.after : 6u);
        EXPECT_EQ(e.song->header[48], 128);
        EXPECT_FALSE(e.modified);
    }
}

TEST(EditorServices, DialogsWithAndWithoutAHandler) {
    // Without a handler each request throws. Five numbers have a message of their own; the rest
    // report the number in decimal, so 0x6000 appears as 24576 and the unrelated 0x1234 as 4660.
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {0x6000, "Original editor dialog required: 24576"}, {0x6001, "Original editor dialog required: 24577"},
        {0x6002, "No block data in clipboard"},             {0x6003, "No block marked"},
        {0x6004, "Original editor dialog required: 24580"}, {0x6005, "Blocks overlap"},
        {0x6006, "Original editor dialog required: 24582"}, {0x6007, "Original editor dialog required: 24583"},
        {0x6008, "Original editor dialog required: 24584"}, {0x6009, "Original editor dialog required: 24585"},
        {0x600A, "Block swap out of range"},                {0x600B, "Template must begin with a note"},
        {0x600C, "Original editor dialog required: 24588"}, {0x1234, "Original editor dialog required: 4660"},
    };
    PatternEditor e;
    for (const auto& [number, message] : cases) {
        e.core.di = static_cast<uint16_t>(number);
        EXPECT_EQ(failure_of([&] { e.call("M_Object1List"); }), message);
    }
    std::vector<unsigned> asked;
    bool answer = true;
    e.dialog_handler = [&](unsigned n) {
        asked.push_back(n);
        return answer;
    };
    // With a handler installed nothing is thrown, not even for 0x6003, which has its own message.
    // The answer arrives in DX as 1 or 0, and the upper half of EDX is kept.
    e.core.edx = 0x99990000;
    e.core.di = 0x6009;
    e.call("M_Object1List");
    EXPECT_EQ(e.core.edx, 0x99990001u);
    answer = false;
    e.core.di = 0x6003;
    e.call("M_Object1List");
    EXPECT_EQ(e.core.edx, 0x99990000u);
    EXPECT_EQ(asked, (std::vector<unsigned>{0x6009, 0x6003}));
}

TEST(EditorServices, QueuesPlaybackAndScreen) {
    PatternEditor e;
    // Offset 266 holds the current pattern number. Glbl_F6 plays that pattern from row 0 and drops
    // what was pending: the queued preview and the held MIDI note.
    e.set(266, 3, 16);
    e.previews.push_back({});
    e.midi_notes[10] = 4;
    e.call("Glbl_F6");
    EXPECT_EQ(e.core.ax, 1);
    EXPECT_TRUE(e.previews.empty());
    EXPECT_EQ(e.midi_notes[10], 0);
    // Music_PlayPattern takes the pattern in AX and the row in CX, while Music_PlayPartSong takes
    // its row in BX. Mixing up the two registers would start playback at the wrong row.
    e.core.ax = 7, e.core.cx = 12;
    e.call("Music_PlayPattern");
    e.core.ax = 9, e.core.bx = 16;
    e.call("Music_PlayPartSong");
    ASSERT_EQ(e.play_requests.size(), 3u);
    EXPECT_TRUE(e.play_requests[0].pattern && e.play_requests[0].index == 3 && e.play_requests[0].row == 0);
    EXPECT_TRUE(e.play_requests[1].pattern && e.play_requests[1].index == 7 && e.play_requests[1].row == 12);
    EXPECT_TRUE(!e.play_requests[2].pattern && e.play_requests[2].index == 9 && e.play_requests[2].row == 16);

    const uint8_t cell[5] = {48, 2, 30, 19, 0xD2};
    // Music_PlayNote reads a five-byte cell at DS:SI and takes the channel from AX.
    for (uint32_t i = 0; i < 5; ++i) e.core.write(8, 0x2000, 3000 + i, cell[i]);
    e.core.ds = 0x2000, e.core.si = 3000, e.core.ax = 11, e.core.dx = 0x2000;
    e.call("Music_PlayNote");
    ASSERT_EQ(e.previews.size(), 1u);
    EXPECT_EQ(e.previews[0].channel, 11u);
    EXPECT_EQ(e.previews[0].cell, (std::array<uint8_t, 5>{48, 2, 30, 19, 0xD2}));
    EXPECT_TRUE(e.previews[0].flag_a);
    EXPECT_FALSE(e.previews[0].flag_b);
    // From 0xFFFC only four bytes are left in the segment, so the fifth byte of the cell would lie
    // past 0xFFFF. The read throws instead of wrapping to offset 0.
    e.core.si = 0xFFFC;
    EXPECT_EQ(failure_of([&] { e.call("Music_PlayNote"); }), "Operand crosses the USE16 segment limit");

    // Music_Stop clears play_mode whether or not a stop_playback callback is set. The first call
    // runs without one, the second must call it exactly once.
    int stops = 0;
    e.play_mode = 2;
    e.call("Music_Stop");
    EXPECT_EQ(e.play_mode, 0u);
    e.stop_playback = [&] { ++stops; };
    e.play_mode = 1;
    e.call("Music_Stop");
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(e.play_mode, 0u);

    e.play_mode = 2, e.play_row = 5, e.play_pattern = 6, e.play_order = 7;
    e.call("Music_GetPlayMode");
    EXPECT_EQ(e.core.ax, 2);
    EXPECT_EQ(e.core.bx, 5);
    EXPECT_EQ(e.core.cx, 6);
    EXPECT_EQ(e.core.dx, 7);
    e.call("Music_GetSongSegment");
    EXPECT_EQ(e.core.ax, 0x4000);
    e.call("E_GetEMSPageFrame");
    EXPECT_EQ(e.core.ax, 0xD000);

    for (bool held : {false, true}) {
        e.key_held = held;
        // ZF starts at the opposite of the expected result: 0x0243 has it set for a held key,
        // 0x0203 has it clear. The routine therefore has to write the flag, and CF, set in both
        // values, must survive.
        e.core.flags = static_cast<uint16_t>(held ? 0x0243 : 0x0203);
        e.call("K_IsKeyDown");
        EXPECT_EQ(e.core.is_set(vl::Cpu::ZF), !held);
        EXPECT_TRUE(e.core.is_set(vl::Cpu::CF));  // other flags unchanged
    }
    // 9 and 13 differ only in bit 2, the bit this routine reports. AH returns 0 or 4, replacing
    // the 0x77, and ZF is set when the bit is clear.
    for (uint8_t flags : {9, 13}) {
        e.song->header[44] = flags;
        e.core.ah = 0x77;
        e.call("Music_GetInstrumentMode");
        EXPECT_EQ(e.core.ah, flags & 4);
        EXPECT_EQ(e.core.is_set(vl::Cpu::ZF), (flags & 4) == 0);
    }

    const std::string text = "Hello";
    // The loop runs one step past the text to write the zero byte that ends the string.
    for (uint32_t i = 0; i <= text.size(); ++i) e.core.write(8, 0x2000, 3100 + i, i < text.size() ? text[i] : 0);
    e.core.ds = 0x2000, e.core.si = 3100;
    e.call("SetInfoLine");
    EXPECT_EQ(e.info_line, "Hello");
    e.core.es = 0xB000, e.core.di = 160, e.core.ah = 0x1F;
    e.call("S_DrawString");
    // Each character takes one word, with the character in the low byte and the attribute from AH
    // in the high byte. The fifth letter is therefore at 160 + 4 * 2 = 168.
    EXPECT_EQ(e.core.read(16, 0xB000, 160), 'H' | 0x1F00u);
    EXPECT_EQ(e.core.read(16, 0xB000, 168), 'o' | 0x1F00u);
    EXPECT_EQ(e.core.si, 3100);
    EXPECT_EQ(e.core.di, 160);
    // Only two of the five words fit between 0xFFFC and the end of the segment, so drawing throws
    // at the third.
    e.core.di = 0xFFFC;
    EXPECT_EQ(failure_of([&] { e.call("S_DrawString"); }), "Operand crosses the USE16 segment limit");
    // Outside rendering the cursor service leaves nothing behind: no cell of the text screen,
    // no register.
    e.core.di = 20, e.core.dx = 0x1741, e.core.ah = 0xF0;
    std::vector<uint32_t> screen;
    for (uint32_t k = 0; k < 4000; k += 2) screen.push_back(e.core.read(16, 0xB000, k));
    const auto registers = [&e] {
        return std::vector<uint32_t>{e.core.eax, e.core.ebx, e.core.ecx, e.core.edx, e.core.esi, e.core.edi,
                                     e.core.ds, e.core.es, e.core.sp};
    };
    const auto before = registers();
    e.call("S_InvertCursor");
    EXPECT_EQ(registers(), before);
    for (uint32_t k = 0; k < 4000; k += 2) ASSERT_EQ(e.core.read(16, 0xB000, k), screen[k / 2]) << k;
    PatternEditor::ViewFrame frame;
    e.view_frame = &frame;
    // With a view_frame set, the same call records a cursor instead. DI is still 20, a byte
    // offset, so the cell is 20 / 2 = 10; DX and AH are stored as the word and the mask.
    e.core.dx = 0x1741, e.core.ah = 0xF0;
    e.call("S_InvertCursor");
    // The frame is a local declared after the editor and is destroyed first, so the pointer must
    // not stay set.
    e.view_frame = nullptr;
    ASSERT_EQ(frame.cursors.size(), 1u);
    EXPECT_EQ(frame.cursors[0].cell, 10u);
    EXPECT_EQ(frame.cursors[0].word, 0x1741u);
    EXPECT_EQ(frame.cursors[0].mask, 0xF0u);
}

// The info line's number code: 0xFD 'D' is AX in decimal wherever a text
// holds it; any other byte after 0xFD, and a lone 0xFD at the end, stay.
TEST(EditorServices, InfoLineNumberCode) {
    PatternEditor e;
    struct Case {
        std::string text;
        uint16_t ax;
        std::string shown;
    };
    const Case cases[] = {
        {"Cursor step set to \xFD\x44", 0, "Cursor step set to 0"},
        {"Cursor step set to \xFD\x44", 16, "Cursor step set to 16"},
        {"\xFD\x44 of \xFD\x44", 65535, "65535 of 65535"},
        {"Free \xFD\x58", 7, "Free \xFD\x58"},
        {"Ends \xFD", 7, "Ends \xFD"},
    };
    for (const Case& c : cases) {
        // The code goes in as its two raw bytes, and the zero written after the last one ends the
        // text. That is how the lone 0xFD comes to be followed directly by the end of the string.
        for (uint32_t i = 0; i <= c.text.size(); ++i)
            e.core.write(8, 0x2000, 3100 + i, i < c.text.size() ? uint8_t(c.text[i]) : 0);
        e.core.ds = 0x2000, e.core.si = 3100, e.core.ax = c.ax;
        e.call("SetInfoLine");
        EXPECT_EQ(e.info_line, c.shown) << c.text;
    }
}

TEST(EditorServices, EmsServices) {
    PatternEditor e;
    // Handles are counted from this base because the editor may already hold some of its own.
    const uint32_t base = static_cast<uint32_t>(e.memory.allocations().size());
    // EAX is a size in bytes: 0x10000 divided by the 16 KB of an EMS page is four. A size of 0,
    // tried below, gets handle 0, which means no memory.
    e.core.eax = 0x10000;  // four pages
    e.call("E_AllocateEMS");
    const uint16_t handle = e.core.ax;
    ASSERT_NE(handle, 0);
    EXPECT_EQ(e.memory.pages(handle), 4u);
    e.core.eax = 0;
    e.call("E_AllocateEMS");
    EXPECT_EQ(e.core.ax, 0);
    // AX carries the handle through mapping and release. Mapping puts pages 0 to 3 into slots 0 to
    // 3 in order. After the release AX still names the old handle, so both a second release and a
    // new mapping throw.
    e.core.ax = handle;
    e.call("E_MapAvailableEMSMemory");
    for (uint32_t slot = 0; slot < 4; ++slot) {
        ASSERT_TRUE(e.memory.slots()[slot].has_value());
        EXPECT_EQ(e.memory.slots()[slot]->page, slot);
    }
    e.call("E_ReleaseEMS");
    EXPECT_EQ(e.memory.allocations().size(), base);
    EXPECT_EQ(failure_of([&] { e.call("E_ReleaseEMS"); }), "Unknown EMS handle");
    EXPECT_EQ(failure_of([&] { e.call("E_MapAvailableEMSMemory"); }), "Unknown EMS handle");
}

TEST(EditorChannels, MuteSoloAndLastChannel) {
    PatternEditor e;
    EXPECT_EQ(e.last_channel(), 63u);
    // Solo on channel 3 mutes the other 63; solo again brings them back.
    e.core.ax = 3;
    e.call("Music_SoloChannel");
    // Bit 0x80 of header byte 64 + c mutes channel c, and the low bits keep the panning of 32.
    // solo_memory marks the channels muted by the editor, and the copy in segment 0x4000 must
    // match the header.
    for (unsigned c = 0; c < 64; ++c) {
        EXPECT_EQ((e.song->header[64 + c] & 0x80) != 0, c != 3) << c;
        EXPECT_EQ(e.solo_memory[c], c != 3 ? 1 : 0) << c;
        EXPECT_EQ(e.core.read(8, 0x4000, 64 + c), e.song->header[64 + c]);
    }
    EXPECT_EQ(e.last_channel(), 63u);  // muted by the solo: its flag matches
    e.call("Music_SoloChannel");
    for (unsigned c = 0; c < 64; ++c) {
        EXPECT_EQ(e.song->header[64 + c], 32) << c;
        EXPECT_EQ(e.solo_memory[c], 0) << c;
    }
    // A channel muted in the song and toggled stays apart from the solo memory.
    e.song->header[64 + 10] |= 0x80;
    // Channel 10 was muted directly in the header, so it has no flag. The toggle unmutes it and
    // must not create one.
    e.core.ax = 10;
    e.call("Music_ToggleChannel");
    EXPECT_EQ(e.song->header[74], 32);
    EXPECT_EQ(e.solo_memory[10], 0);
    e.core.ax = 12;
    e.call("Music_ToggleChannel");
    e.core.ax = 20;
    e.call("Music_ToggleChannel");
    EXPECT_EQ(e.last_channel(), 63u);
    e.song->header[64 + 63] |= 0x80;  // muted without a flag: no longer "plays"
    e.call("Music_GetLastChannel");
    EXPECT_EQ(e.core.ax, 62);
    // Only mutes with a flag are undone: channels 12 and 20, at header bytes 76 and 84. Channel 63
    // was muted by hand without a flag and stays muted at byte 127.
    e.call("Music_UnmuteAll");
    EXPECT_EQ(e.song->header[76], 32);
    EXPECT_EQ(e.song->header[84], 32);
    EXPECT_EQ(e.song->header[127], 32 | 0x80);
    EXPECT_FALSE(e.modified);
    e.core.ax = 64;
    EXPECT_EQ(failure_of([&] { e.call("Music_ToggleChannel"); }), "Invalid mute channel");
    EXPECT_EQ(failure_of([&] { e.call("Music_SoloChannel"); }), "Invalid solo channel");
}

}  // namespace
