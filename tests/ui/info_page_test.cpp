// The Info page: window placement and scrolling, the channel details, totals,
// note grid and voice details, against the documented figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "canvas_support.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/state/state.hpp"

namespace vl::test {
namespace {

using ui::Canvas;
using ui::State;

// Draws the Info page onto an in-memory canvas and compares the result with fixed characters,
// attributes and pixel figures. Each test builds a song with info_song and a State that lists the
// windows, calls Canvas::info, then reads cells back through char_at, attr_at, cells and
// expect_box, or looks at the level_meters and info_panels left on the canvas. Every draw gets its
// own blank canvas, so a cell still holding 32 was left empty by the page. Rows, columns,
// channels, samples and instruments count from 0 here, while the page prints the numbers from 1.
std::string cells(const Canvas& c, int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(char_at(c, col + i, row));
    return s;
}

// Gives the four samples and four instruments different names, so a drawn name shows which list
// and which index the page used: index 1 reads "Smp 2" or "Ins 2". The order list plays pattern 0
// and ends at 255.
VlSong info_song(bool stereo = true, bool instruments = false) {
    VlSong song;
    song.orders = {0, 255};
    song.patterns.push_back(blank_pattern(64));
    for (int i = 0; i < 4; ++i) {
        InstrumentRecord ins{};
        const std::string name = "Ins " + std::to_string(i + 1);
        // The copy brings no terminator; the value-initialised record already holds zeros after
        // the name.
        std::memcpy(ins.data() + 32, name.data(), name.size());
        song.instruments.push_back(ins);
        VlSample s;
        const std::string sname = "Smp " + std::to_string(i + 1);
        std::memcpy(s.header.data() + 20, sname.data(), sname.size());
        song.samples.push_back(s);
    }
    // Bit 0 marks stereo and bit 2 instrument mode, so both together store 5.
    song.header[44] = uint8_t((stereo ? 1 : 0) | (instruments ? 4 : 0));
    // The comma joins two stores in one loop body. Bytes 64 to 127 hold one value per channel with
    // the top bit clear; setting that bit, as a later test does, disables the channel.
    for (int c = 0; c < 64; ++c) song.header[64 + c] = 32, song.header[128 + c] = 64;
    return song;
}

// A canvas as the render pass hands it to a page body: blank cells.
Canvas blank(int w = 640, int h = 400) {
    // size() comes first because the fills run over the vectors at their current length. The
    // default 640 by 400 pixels make 80 by 50 cells.
    Canvas c;
    c.size(w, h);
    std::fill(c.characters.begin(), c.characters.end(), 32u);
    std::fill(c.attributes.begin(), c.attributes.end(), uint16_t(32));
    return c;
}

State one_window(uint32_t type, uint32_t top, uint32_t height) {
    State s;
    s.info_window_count = 1;
    s.info_windows[0] = {type, 0, top, height};
    return s;
}

// Style 27 exactly as its table row: corners 99/21, 98/21, 97/21, 96/23.
void expect_box(const Canvas& c, int x1, int y1, int x2, int y2) {
    // Corners are inclusive, so a window at top 12 with height 20 is checked with y2 = 31. Edges
    // and contents are not read here.
    EXPECT_EQ(char_at(c, x1, y1), 0x99u) << x1 << "," << y1;
    EXPECT_EQ(char_at(c, x2, y1), 0x98u) << x2 << "," << y1;
    EXPECT_EQ(attr_at(c, x2, y1), 0x21u);
    EXPECT_EQ(char_at(c, x1, y2), 0x97u) << x1 << "," << y2;
    EXPECT_EQ(attr_at(c, x1, y2), 0x21u);
    EXPECT_EQ(char_at(c, x2, y2), 0x96u) << x2 << "," << y2;
    EXPECT_EQ(attr_at(c, x2, y2), 0x23u);
}

TEST(InfoPage, StartUpWindowsOn50And100Rows) {
    const VlSong song = info_song();
    {
        Canvas c = blank();
        State s;
        // The State is left at its defaults, so this draw also pins the start-up window list.
        c.info(s, &song);
        EXPECT_EQ(cells(c, 33, 11, 16), " Info Page (F5) ");
        expect_box(c, 4, 12, 29, 31);  // details, rows 12..31
        EXPECT_EQ(cells(c, 2, 32, 17), "Active Channels: ");
        EXPECT_EQ(cells(c, 2, 33, 17), "  Global Volume: ");
        expect_box(c, 4, 35, 77, 49);  // type 5 placed at 34..49, frame from its second row
        // Twenty window rows less two frame rows leave 18 channels, on rows 13 to 30; a meter's
        // top is its row times 8 pixels.
        ASSERT_EQ(c.level_meters.size(), 18u);
        EXPECT_EQ(c.level_meters.front().top, 8 * 13);
        EXPECT_EQ(c.level_meters.back().top, 8 * 30);
    }
    {
        // 50 extra rows shared 20:15; the totals window only moves.
        Canvas c = blank(640, 800);
        State s;
        c.info(s, &song);
        expect_box(c, 4, 12, 29, 59);  // 20 + 50*20/35 = 48 rows
        EXPECT_EQ(cells(c, 2, 60, 17), "Active Channels: ");
        EXPECT_EQ(cells(c, 2, 61, 17), "  Global Volume: ");
        EXPECT_EQ(char_at(c, 2, 62), 32u);
        // Details take 28 of the 50 extra rows (1000 / 35 rounded down) and the last window gets
        // the other 22. It grows from 16 to 38 rows, 62 to 99, and reaches the bottom of the
        // canvas without a gap.
        expect_box(c, 4, 63, 77, 99);
    }
}

TEST(InfoPage, DetailsScrollToTheHighlightedChannel) {
    const VlSong song = info_song();
    Canvas c = blank();
    State s = one_window(0, 12, 20);  // 18 channel rows
    // Channel 40 has to be the last of 18 visible rows, so the first becomes 40 - 17 = 23, printed
    // as "24" on row 13.
    s.info_channel = 40;
    c.info(s, &song);
    EXPECT_EQ(cells(c, 2, 13, 2), "24");
    EXPECT_EQ(cells(c, 2, 30, 2), "41");
    EXPECT_EQ(attr_at(c, 2, 30), 0x23u);
    EXPECT_EQ(attr_at(c, 2, 29), 0x21u);  // current window
    ASSERT_EQ(c.level_meters.size(), 18u);
    EXPECT_EQ(c.level_meters.front().slot, 23u);
    EXPECT_EQ(c.level_meters.back().slot, 40u);

    // Scrolling back up: a window whose first lies past the highlight.
    State t = one_window(0, 12, 20);
    // With the highlight above the first visible channel, the view moves up just far enough to put
    // it on the top row: first drops from 30 to 5, printed as "06".
    t.info_windows[0].first = 30;
    t.info_channel = 5;
    t.info_window = 3;  // another window is current
    Canvas d = blank();
    d.info(t, &song);
    EXPECT_EQ(cells(d, 2, 13, 2), "06");
    EXPECT_EQ(attr_at(d, 2, 14), 0x20u);
}

TEST(InfoPage, LevelBarsNamesPansAndMutedChannels) {
    VlSong song = info_song(true, true);
    song.header[64 + 1] |= 0x80;  // channel 2 disabled in the song
    Canvas c = blank();
    State s = one_window(0, 12, 20);
    s.playing = true;
    s.info_channel = 0;
    // Sets what a row needs to show a bar, a name and a pan. Sample 1 and instrument 2 differ on
    // purpose, so the printed pair "02/03" shows which number comes first.
    auto voice = [&](int ch, uint32_t amplitude, uint32_t pan) {
        s.channel_amplitude[ch] = amplitude;
        s.channel_sample[ch] = 1;
        s.channel_instrument[ch] = 2;
        s.voice_summary[ch].present = 1;
        s.voice_summary[ch].pan = pan;
    };
    voice(0, 64, 0);
    voice(1, 13, 64);
    voice(2, 70, 100);
    voice(3, 2, 32);
    voice(4, 7, 5);
    s.channel_muted[3] = 1;
    c.info(s, &song);

    // 64: eight full groups over columns 5..28.
    EXPECT_EQ(char_at(c, 5, 13), 176u);
    EXPECT_EQ(char_at(c, 28, 13), 182u);
    EXPECT_EQ(attr_at(c, 28, 13), 5u);
    // 13 = one group and the remainder 5: 176 then 178.
    EXPECT_EQ(cells(c, 5, 14, 6), std::string({char(176), char(179), char(182), char(176), char(178), ' '}));
    // Muted channel 4: colour 1; remainder 2 is one glyph 175.
    EXPECT_EQ(char_at(c, 5, 16), 175u);
    EXPECT_EQ(attr_at(c, 5, 16), 1u);
    // 7 = 176, 179, 181.
    EXPECT_EQ(cells(c, 5, 17, 3), std::string({char(176), char(179), char(181)}));
    ASSERT_GE(c.level_meters.size(), 5u);
    EXPECT_EQ(c.level_meters[2].level, 64u);  // capped
    EXPECT_EQ(c.level_meters[3].colour, 1u);
    // The right edge is exclusive: eight groups of three columns from column 5 end at column 28,
    // so the meter stops at pixel 29 * 8.
    EXPECT_EQ(c.level_meters[1].right, 29 * 8);

    // Channel 2 is disabled in the song: no number while not highlighted, bar and name stay.
    EXPECT_EQ(cells(c, 2, 14, 2), "  ");
    EXPECT_EQ(char_at(c, 5, 14), 176u);
    EXPECT_EQ(cells(c, 31, 14, 12), "02/03:Smp 2 ");
    // Pans: Left, Right, Surround and knobs.
    EXPECT_EQ(cells(c, 64, 13, 4), "Left");
    EXPECT_EQ(cells(c, 68, 14, 5), "Right");
    EXPECT_EQ(cells(c, 64, 15, 8), "Surround");
    // p / 8 picks the column and p % 8 the glyph: 33 gives column 4 and glyph 155 + 1, while 6
    // gives column 0 and glyph 155 + 6. The second knob spills into the next column, which is why
    // 166 follows it.
    EXPECT_EQ(char_at(c, 68, 16), 156u);  // pan 32: p 33, glyph 155 + 1 at column 64 + 4
    EXPECT_EQ(char_at(c, 69, 16), 32u);
    EXPECT_EQ(char_at(c, 64, 17), 161u);  // pan 5: p 6
    EXPECT_EQ(char_at(c, 65, 17), 166u);

    // Instrument names on request; the highlighted disabled channel shows in 0x26.
    s.info_instrument_names = true;
    s.info_channel = 1;
    Canvas d = blank();
    d.info(s, &song);
    EXPECT_EQ(cells(d, 31, 13, 12), "02/03:Ins 3 ");
    // Volume bars show the voice volume in place of the waveform amplitude.
    EXPECT_EQ(d.level_meters[4].level, 7u);
    s.info_volume_bars = true;
    // Forty makes five full groups, columns 5 to 19, so column 20 has to stay blank. The amplitude
    // of 7 would have filled only three columns.
    s.channel_volume[4] = 40;
    Canvas e = blank();
    e.info(s, &song);
    EXPECT_EQ(e.level_meters[4].level, 40u);
    EXPECT_EQ(char_at(e, 19, 17), 182u);
    EXPECT_EQ(char_at(e, 20, 17), 32u);
    // Read from d, which was drawn after the highlight moved to channel 1; the same row had no
    // number in c.
    EXPECT_EQ(cells(d, 2, 14, 2), "02");
    EXPECT_EQ(attr_at(d, 2, 14), 0x26u);
}

TEST(InfoPage, NothingPlaysNothingShows) {
    const VlSong song = info_song();
    State s;
    s.info_window_count = 3;
    s.info_windows[0] = {0, 0, 12, 10};
    s.info_windows[1] = {9, 0, 22, 10};
    s.info_windows[2] = {10, 0, 32, 10};
    // Amplitude, voice and note are all filled in while playing stays off, so the blank cells
    // below come from the stopped state and not from missing data.
    s.channel_amplitude[0] = 40;
    s.voice_summary[0].present = 1;
    s.voice_summary[0].frequency = 8363;
    // The low byte is the character and the high byte the attribute: 0x0541 draws 0x41 in colour
    // 5. Note 3 lands at column 5 + 3 = 8.
    s.note_grid[0][3] = int16_t(0x0541);
    s.active_voices = 9;
    Canvas c = blank();
    c.info(s, &song);
    EXPECT_EQ(char_at(c, 5, 13), 32u);
    EXPECT_EQ(c.level_meters[0].level, 0u);
    EXPECT_EQ(char_at(c, 31, 13), 32u);
    // Columns 5 to 77 are 73 cells, one for each note of the grid; an empty note shows as 193 in
    // colour 6.
    for (int x = 5; x <= 77; ++x) {
        ASSERT_EQ(char_at(c, x, 23), 193u) << x;
        ASSERT_EQ(attr_at(c, x, 23), 6u);
    }
    EXPECT_EQ(cells(c, 5, 33, 10), "          ");
    // Playing: the grid shows its cell, one note per column on 80 columns.
    s.playing = true;
    Canvas d = blank();
    d.info(s, &song);
    EXPECT_EQ(char_at(d, 8, 23), 0x41u);
    EXPECT_EQ(attr_at(d, 8, 23), 5u);
    EXPECT_EQ(char_at(d, 7, 23), 193u);
    EXPECT_EQ(cells(d, 5, 33, 10), "      8363");
}

TEST(InfoPage, VoiceDetailsAndTotals) {
    const VlSong song = info_song(true, true);
    State s;
    s.info_window_count = 2;
    s.info_windows[0] = {8, 0, 12, 3};
    s.info_windows[1] = {10, 0, 16, 10};
    s.playing = true;
    s.active_voices = 17;
    s.play_global_volume = 96;
    auto& v = s.voice_summary[0];
    // The values fill the members in declaration order, so a member inserted in the middle would
    // shift every later figure. Pan 100 prints as "Su", the 2 as "Off" under NNA and the 5 as
    // "005".
    v = {1, 22050, 123456, 3, 127, 64, 48, 32, 64, 512, 100, 32, 2, 5};
    Canvas c = blank();
    c.info(s, &song);
    EXPECT_EQ(cells(c, 2, 13, 22), "Active Channels: 17 (1");
    EXPECT_EQ(cells(c, 2, 14, 20), "  Global Volume: 096");
    EXPECT_EQ(attr_at(c, 2, 13), 0x23u);
    // The voice window moved up one row to 15: headings on 16, channel 1 on 17.
    EXPECT_EQ(cells(c, 6, 16, 9), "Frequency");
    EXPECT_EQ(attr_at(c, 6, 16), 0x12u);
    EXPECT_EQ(cells(c, 59, 16, 3), "NNA");
    EXPECT_EQ(cells(c, 2, 17, 2), "01");
    EXPECT_EQ(cells(c, 5, 17, 10), "     22050");
    EXPECT_EQ(cells(c, 16, 17, 10), "    123456");
    EXPECT_EQ(cells(c, 27, 17, 3), "003");
    EXPECT_EQ(cells(c, 32, 17, 3), "127");
    EXPECT_EQ(cells(c, 48, 17, 3), "512");
    EXPECT_EQ(cells(c, 52, 17, 2), "Su");
    EXPECT_EQ(cells(c, 59, 17, 3), "Off");
    EXPECT_EQ(cells(c, 63, 17, 3), "005");
    EXPECT_EQ(char_at(c, 15, 18), 168u);
    // Only the top of the voice window moved. Its bottom stays at 16 + 10 - 1 = 25.
    expect_box(c, 4, 16, 30, 25);
    expect_box(c, 58, 16, 66, 25);
}

TEST(InfoPage, ModernRecordsAndExactStyle27) {
    const VlSong song = info_song();
    State s;
    s.info_window_count = 2;
    s.info_windows[0] = {0, 0, 12, 20};
    s.info_windows[1] = {9, 0, 40, 3};  // a three-row box keeps its table glyphs
    s.info_channel = 2;
    s.playing = true;
    s.info_visual_mode = 4;
    s.voice_summary[2].present = 1;
    s.voice_summary[2].pan = 48;
    s.channel_sample[2] = 0;
    s.channel_amplitude[2] = 33;
    Canvas c = blank();
    // Set before info() runs, because the flag decides whether the details become a pixel panel or
    // text cells with level meters.
    c.modern = true;
    c.info(s, &song);
    ASSERT_EQ(c.info_panels.size(), 1u);
    const auto& p = c.info_panels[0];
    // Panel edges are cell positions times 8: row 13 gives 104, row 31 gives 248 and column 29
    // gives the split at 232.
    EXPECT_EQ(p.top, 104);
    EXPECT_EQ(p.bottom, 248);
    EXPECT_EQ(p.split, 232);
    EXPECT_EQ(p.visual_left, 248);
    EXPECT_EQ(p.visual_right, 496);
    EXPECT_EQ(p.side_left, 512);
    EXPECT_EQ(p.side_right, 624);
    // 152 pixels: (152 - 24) / 12 = 10 rows from channel 0.
    ASSERT_EQ(p.rows.size(), 10u);
    EXPECT_EQ(p.rows[2].channel, 2);
    EXPECT_EQ(p.rows[2].level, 33u);
    EXPECT_EQ(p.rows[2].pan, 48);
    EXPECT_EQ(p.rows[2].selected, 1);
    // Without instrument mode the name carries the sample number alone, with a space after the
    // colon, unlike the "02/03:" form.
    EXPECT_EQ(p.rows[2].name, "01: Smp 1");
    EXPECT_EQ(p.rows[2].channel_volume, 64u);
    EXPECT_EQ(p.rows[0].name, "");
    EXPECT_EQ(c.info_visual_mode, 4);
    EXPECT_TRUE(c.playing);
    // The level travels in the panel rows instead.
    EXPECT_TRUE(c.level_meters.empty());
    expect_box(c, 63, 12, 78, 31);  // stereo box to cols - 2
    expect_box(c, 4, 40, 78, 42);
}

}  // namespace
}  // namespace vl::test

namespace vl::test {
namespace {

TEST(InfoPage, WideCanvasGivesTheDetailsAThirdOfTheExtraColumns) {
    const VlSong song = info_song(true, false);
    State s;
    s.info_window_count = 2;
    s.info_windows[0] = {0, 0, 12, 10};
    s.info_windows[1] = {9, 0, 22, 6};
    s.playing = true;
    s.voice_summary[0].present = 1;
    s.voice_summary[0].pan = 64;
    s.channel_sample[0] = 3;
    // Notes 0 and 72 are the two ends of the grid, so they pin both edges of the stretched layout.
    s.note_grid[0][0] = int16_t(0x0531);
    s.note_grid[0][72] = int16_t(0x0532);
    Canvas c = blank(1040, 400);  // 130 columns: extra 50, third 16
    c.info(s, &song);
    // The bar box grows by 16 columns, from 29 to 45. The pan box keeps its width and moves by all
    // 50, so "Right" starts at 118 instead of 68, and the name box takes up the rest.
    expect_box(c, 4, 12, 45, 21);
    expect_box(c, 46, 12, 112, 21);
    expect_box(c, 113, 12, 123, 21);
    EXPECT_EQ(c.level_meters[0].right, 45 * 8);
    EXPECT_EQ(cells(c, 47, 13, 9), "04:Smp 4 ");
    EXPECT_EQ(cells(c, 118, 13, 5), "Right");
    // The note grid spreads 73 notes over columns 5..127.
    expect_box(c, 4, 22, 128, 27);
    EXPECT_EQ(char_at(c, 5, 23), 0x31u);
    EXPECT_EQ(char_at(c, 127, 23), 0x32u);
    EXPECT_EQ(char_at(c, 126, 23), 193u);
}

}  // namespace
}  // namespace vl::test
