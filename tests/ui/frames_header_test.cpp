// The top panel and page captions: fields read back from the character grid
// with their attributes, meters measured on pixels against numpy's levels
// (fixtures/frames_expect.py).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "canvas_support.hpp"
#include "song/vl_song.hpp"
#include "ui/canvas/frames.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// Each cell code is cut to one char, so the result is a string of code page bytes and not UTF-8. A
// marker cell comes back as \xB1, which lets a test spot a cell that nothing has drawn on.
std::string read_back(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

// Stops at the first cell whose attribute differs. The result does not say which cell that was, so
// a failure has to be narrowed down by hand.
bool attributes_are(const Canvas& c, int col, int row, int count, uint32_t attr) {
    for (int i = 0; i < count; ++i)
        if (test::attr_at(c, col + i, row) != attr) return false;
    return true;
}

// Fills the whole grid with character 0xB1 in attribute 0x4E, so that a cell still holding the
// pair counts as untouched. The size is set first because the loops run over the resulting rows
// and columns: 640 by 400 pixels give 80 by 50 cells. Tests that shift the origin do so on the
// returned canvas, after the marker has been laid down.
Canvas marked_canvas(int w = 640, int h = 400) {
    Canvas c;
    c.size(w, h);
    for (int r = 0; r < c.rows(); ++r)
        for (int col = 0; col < c.columns(); ++col) c.glyph(col, r, 0xB1, 0x4E);
    return c;
}

// The numbers here are chosen so that each panel field reads differently. Five patterns make the
// highest index 4, and pattern 3 alone has 32 rows, so its last row is 31 where the others have
// 63. Changing any of them changes the strings expected in the tests below.
VlSong panel_song() {
    VlSong song;
    song.title = "Panel Song";
    song.orders = {0, 1, 255};
    for (int p = 0; p < 5; ++p) song.patterns.push_back(blank_pattern(p == 3 ? 32 : 64));
    for (int i = 0; i < 6; ++i) {
        InstrumentRecord ins{};
        const std::string name = "Instrument number " + std::to_string(i + 1);
        // The name goes in at byte 32 of the record without an end mark. The record was zeroed by
        // its braces, so the bytes after the name are already zero.
        std::memcpy(ins.data() + 32, name.data(), name.size());
        song.instruments.push_back(ins);
        VlSample s;
        const std::string sname = "Sample number " + std::to_string(i + 1);
        std::memcpy(s.header.data() + 20, sname.data(), sname.size());
        song.samples.push_back(s);
    }
    // Bytes 50 and 51 come back as the speed and tempo field, "004/150". The 48 in byte 49 is kept
    // apart from both so that a mixed-up offset would show.
    song.header[50] = 4;
    song.header[51] = 150;
    song.header[49] = 48;
    return song;
}

// One canvas is redrawn for every state, so each later header call must also overwrite the digits
// left by the one before it.
TEST(TopPanel, PositionsAgainstTheSong) {
    const VlSong song = panel_song();
    State state;
    state.order_cursor = 0;
    state.current_pattern = 2;
    state.current_row = 10;
    Canvas c = marked_canvas();
    c.header(state, 4, &song);
    EXPECT_EQ(read_back(c, 12, 5, 7), "000/002");
    // The second number is the last index and not the count: five patterns show as 004, and the 64
    // rows of pattern 2 show as 063.
    EXPECT_EQ(read_back(c, 12, 6, 7), "002/004");
    EXPECT_EQ(read_back(c, 12, 7, 7), "010/063");
    EXPECT_TRUE(attributes_are(c, 12, 5, 7, 5));
    EXPECT_EQ(read_back(c, 50, 4, 7), "004/150");
    EXPECT_EQ(read_back(c, 50, 5, 1), "4");
    EXPECT_EQ(read_back(c, 12, 3, 11), "Panel Song ");
    // The row count follows the current pattern; a pattern past the list shows 63.
    state.current_pattern = 3;
    c.header(state, 4, &song);
    EXPECT_EQ(read_back(c, 12, 7, 7), "010/031");
    state.current_pattern = 9;
    c.header(state, 4, &song);
    EXPECT_EQ(read_back(c, 12, 7, 7), "010/063");
    // While playing, the player's speed and tempo.
    state.playing = true;
    // These differ from the song's own 4 and 150, so the field proves which source was read.
    state.play_speed = 3;
    state.play_tempo = 200;
    c.header(state, 4, &song);
    EXPECT_EQ(read_back(c, 50, 4, 7), "003/200");
}

// The title has 26 letters for a field of 25 cells, columns 12 to 36. The Z would land on column
// 37, where the frame edge must survive.
TEST(TopPanel, TitleAndFileName) {
    VlSong song = panel_song();
    song.title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    State state;
    state.file_label = "SONG.VL";
    Canvas c = marked_canvas();
    c.header(state, 5, &song);
    EXPECT_EQ(read_back(c, 12, 3, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(test::char_at(c, 37, 3), 131u);  // the frame edge stays
    // The seven characters are followed by blanks up to the full 18 cells, so a shorter name
    // leaves nothing of a longer one behind.
    EXPECT_EQ(read_back(c, 12, 4, 18), "SONG.VL           ");
    EXPECT_TRUE(attributes_are(c, 12, 4, 18, 5));
    // The literal is split because a hexadecimal escape takes every hex digit that follows, and
    // the e of the name would be read as part of \x9F. The label set above is still there, so this
    // also shows that a file name takes precedence over it.
    state.file_name = "Gr\xC3\xBC\xC3\x9F" "e.vl";  // UTF-8 through the code page
    c.header(state, 5, &song);
    EXPECT_EQ(test::char_at(c, 14, 4), 0x81u);  // u with diaeresis in code page 437
    EXPECT_EQ(test::char_at(c, 15, 4), 0xE1u);  // sharp s
    EXPECT_EQ(read_back(c, 16, 4, 14), "e.vl          ");
}

// The instrument and sample in the state count from 0 and are shown from 1, so instrument 4 reads
// 05 and sample 1 reads 02. The keyboard table's key_sample already counts from 1 and is shown as
// it is.
TEST(TopPanel, SampleOrInstrumentField) {
    VlSong song = panel_song();
    song.header[44] = 4;  // instrument mode
    State state;
    state.instrument = 4;
    state.sample = 1;
    Canvas c = marked_canvas();
    struct Case {
        Page page;
        const char* label;
        const char* field;
    } cases[] = {
        {page_pattern, " Instrument", "05:Instrument number 5   "},
        {page_orders, " Instrument", "05:Instrument number 5   "},
        {page_samples, "     Sample", "02:Sample number 2       "},
        {page_sample_library, "     Sample", "02:Sample number 2       "},
        // The instrument list pages show the keyboard table's sample (key_sample 1 by default).
        {page_instrument_volume, "     Sample", "01:Sample number 1       "},
    };
    for (const Case& k : cases) {
        state.page = k.page;
        c.header(state, 4, &song);
        EXPECT_EQ(read_back(c, 38, 3, 11), k.label) << k.page;
        EXPECT_EQ(read_back(c, 50, 3, 25), k.field) << k.page;
        // The field is 28 cells wide: two digits and a colon, then 25 cells for the name.
        EXPECT_TRUE(attributes_are(c, 50, 3, 28, 5)) << k.page;
    }
    state.page = page_instrument_general;
    // Zero means no sample here, so the number reads 00 and the name cells are blanked instead of
    // keeping the last name.
    state.instrument_state.key_sample = 0;
    c.header(state, 4, &song);
    EXPECT_EQ(read_back(c, 50, 3, 28), "00:" + std::string(25, ' '));
    // Without the mode bit the pattern page shows the sample.
    song.header[44] = 0;
    state.page = page_pattern;
    c.header(state, 4, &song);
    EXPECT_EQ(read_back(c, 38, 3, 11), "     Sample");
    EXPECT_EQ(read_back(c, 50, 3, 18), "02:Sample number 2");
}

// With a null song the header must not touch song data: the sample names come from built-in
// waveforms, the positions have zero totals, the last row is 63 and speed and tempo read 006/125.
TEST(TopPanel, DefaultsWithoutASong) {
    State state;
    Canvas c = marked_canvas();
    const char* waves[] = {"Sine", "Triangle", "Square", "Saw", ""};
    for (unsigned i = 0; i < 5; ++i) {
        state.sample = i;
        c.header(state, 4, nullptr);
        std::string expected = waves[i];
        // Padding to the full field makes the comparison also catch letters left over from the
        // longer name of the previous round.
        expected.resize(25, ' ');
        EXPECT_EQ(read_back(c, 53, 3, 25), expected);
        const char number[] = {'0', char('1' + i), ':', 0};
        EXPECT_EQ(read_back(c, 50, 3, 3), number);
    }
    EXPECT_EQ(read_back(c, 12, 5, 7), "000/000");
    EXPECT_EQ(read_back(c, 12, 7, 7), "000/063");
    EXPECT_EQ(read_back(c, 50, 4, 7), "006/125");
    EXPECT_EQ(read_back(c, 12, 3, 25), std::string(25, ' '));
}

// 3725 seconds are one hour, two minutes and five seconds. Hours have no leading zero, while
// minutes and seconds take two digits, so 59 seconds read 0:00:59.
TEST(TopPanel, PlayTimeAndMemoryLine) {
    State state;
    state.play_seconds = 3725;
    state.free_ram = "1234 MiB";
    state.process_ram = "unavailable";
    Canvas c = marked_canvas();
    c.header(state, 4, nullptr);
    EXPECT_EQ(read_back(c, 63, 9, 14), "Time   1:02:05");
    EXPECT_TRUE(attributes_are(c, 63, 9, 14, 0x20));
    EXPECT_EQ(test::char_at(c, 2, 9), 0xB1u);  // no memory line without meters
    state.meters_shown = true;
    state.play_seconds = 59;
    c.header(state, 4, nullptr);
    EXPECT_EQ(read_back(c, 63, 9, 14), "Time   0:00:59");
    EXPECT_EQ(read_back(c, 2, 9, 17), "Free RAM 1234 MiB");
    EXPECT_EQ(read_back(c, 28, 9, 18), "VL RAM unavailable");
    EXPECT_TRUE(attributes_are(c, 2, 9, 17, 0x21));
    // The bars are drawn as pixels and leave no characters, so the grid holds only the channel
    // letter and 15 blanks.
    EXPECT_EQ(read_back(c, 63, 6, 16), "L" + std::string(15, ' '));
    EXPECT_EQ(read_back(c, 63, 7, 16), "R" + std::string(15, ' '));
}

// Each fixture line gives a text name, column, row, character and attribute. The texts are drawn
// one at a time on a fresh marked canvas, so a cell belongs to exactly one of them.
TEST(TopPanel, StaticTextsCellByCell) {
    struct Cell {
        int col, row, ch;
        unsigned attr;
    };
    std::map<std::string, std::vector<Cell>> expected;
    std::ifstream in(test::ui_data("panel.txt"));
    std::string name;
    Cell cell{};
    while (in >> name >> cell.col >> cell.row >> cell.ch >> cell.attr) expected[name].push_back(cell);
    ASSERT_EQ(expected.size(), 4u);
    const struct {
        const char* name;
        const unsigned char* data;
        int col, row, offset;
    } texts[] = {{"header1", header1, 2, 1, -10}, {"header2", header2, 38, 3, 0},
                 {"header3", header3, 38, 3, 0}, {"header4", header4, 2, 4, 0}};
    for (const auto& t : texts) {
        Canvas c = marked_canvas();
        c.header_text(t.col, t.row, t.data, t.offset);
        int changed = 0;
        for (int r = 0; r < c.rows(); ++r)
            for (int col = 0; col < c.columns(); ++col)
                if (test::char_at(c, col, r) != 0xB1u || test::attr_at(c, col, r) != 0x4Eu) ++changed;
        // Comparing the count of changed cells catches drawing outside the listed cells, which the
        // loop below would not see as it visits only those.
        EXPECT_EQ(changed, int(expected[t.name].size())) << t.name;
        for (const Cell& e : expected[t.name]) {
            // A negative character in the fixture means that only the attribute of that cell is
            // held to a value.
            if (e.ch >= 0) {
                EXPECT_EQ(test::char_at(c, e.col, e.row), uint32_t(e.ch)) << t.name << " " << e.col << "," << e.row;
            }
            EXPECT_EQ(test::attr_at(c, e.col, e.row), e.attr) << t.name << " " << e.col << "," << e.row;
        }
    }
}

// The offset of -10 moves only the first row, which would start at column 2 - 10 = -8. Whatever
// falls left of column 1 is dropped, so column 0 keeps its marker.
TEST(TopPanel, BannerNeverReachesColumnZero) {
    Canvas c = marked_canvas();
    c.header_text(2, 1, header1, -10);
    EXPECT_EQ(test::char_at(c, 0, 1), 0xB1u);
    EXPECT_NE(test::char_at(c, 1, 1), 0xB1u);
    EXPECT_EQ(test::attr_at(c, 1, 1), 0x20u);
    // Rows after the first start at the text's column and are not clipped.
    EXPECT_EQ(read_back(c, 2, 3, 9), "Song Name");
    EXPECT_EQ(test::char_at(c, 11, 2), 139u);
    EXPECT_EQ(test::attr_at(c, 11, 2), 0x21u);

    Canvas wide = marked_canvas(1024, 400);
    // With the origin at 24 the first row starts at 24 + 2 - 10 = 16. Nothing needs clipping
    // there, so column 15 is the last untouched cell and the blanks from 16 on are visible.
    wide.origin_col = 24;
    wide.header_text(2, 1, header1, -10);
    EXPECT_EQ(test::char_at(wide, 15, 1), 0xB1u);
    for (int col = 16; col <= 24; ++col) {
        EXPECT_EQ(test::char_at(wide, col, 1), uint32_t(' ')) << col;
        EXPECT_EQ(test::attr_at(wide, col, 1), 0x20u) << col;
    }
    // The dash code draws three dashes and moves on.
    Canvas d = marked_canvas();
    // The bytes draw a, three dashes and b in the starting attribute, then switch to attribute 5
    // and repeat x three times. That fills columns 4 to 11, with the change of attribute falling
    // between columns 8 and 9.
    const unsigned char dashes[] = {'a', 0xFD, 'b', 0xFE, 0x05, 0xFF, 3, 'x', 0};
    d.header_text(4, 20, dashes, 0);
    // An operand cut off by the end mark ends the text there.
    const unsigned char cut[] = {'q', 0xFE, 0, 'z', 0xFF, 5, 'z', 0};
    // Here the count is present and the character is the end mark, so no cell of the run is drawn
    // and column 5 keeps its marker.
    const unsigned char cut_run[] = {'q', 0xFF, 3, 0, 'z', 0};
    d.header_text(4, 21, cut, 0);
    d.header_text(4, 22, cut_run, 0);
    EXPECT_EQ(read_back(d, 4, 21, 2), "q\xB1");
    EXPECT_EQ(read_back(d, 4, 22, 2), "q\xB1");
    EXPECT_EQ(read_back(d, 4, 20, 8), "a---bxxx");
    EXPECT_EQ(test::attr_at(d, 8, 20), 0x20u);
    EXPECT_EQ(test::attr_at(d, 9, 20), 5u);
}

// The name ends at its zero byte, so the X is not drawn and the length is 4. On 80 columns the
// text starts at (80 - 2 - 4) / 2 + 1 = 38, on 128 columns at 62. The first and last columns stay
// free of the divider.
TEST(Caption, CentredOnTheDivider) {
    for (int width : {640, 1024}) {
        Canvas c = marked_canvas(width, 400);
        c.caption({'H', 'e', 'l', 'p', 0, 'X'});
        const int cols = c.columns(), start = (cols - 2 - 4) / 2 + 1;
        EXPECT_EQ(test::char_at(c, 0, 11), 0xB1u);
        EXPECT_EQ(test::char_at(c, cols - 1, 11), 0xB1u);
        EXPECT_EQ(read_back(c, start, 11, 6), " Help ");
        EXPECT_TRUE(attributes_are(c, start, 11, 6, 0x20));
        for (int col = 1; col <= cols - 2; ++col) {
            if (col >= start && col < start + 6) continue;
            EXPECT_EQ(test::char_at(c, col, 11), 154u) << col;
            EXPECT_EQ(test::attr_at(c, col, 11), 0x21u) << col;
        }
        if (width == 640) {
            EXPECT_EQ(start, 38);
        }
    }
}

// The segments are the number of lit bar steps out of 26. The mark is the hold line's pixel offset
// from the left end of the bar, or -1 if none is drawn.
struct MeterCase {
    float peak, hold;
    int segments, mark;
};

std::vector<MeterCase> meter_cases() {
    std::vector<MeterCase> cases;
    std::ifstream in(test::ui_data("meters.txt"));
    std::string peak, hold;
    MeterCase m{};
    while (in >> peak >> hold >> m.segments >> m.mark) {
        const auto p = test::hex_bytes(peak), h = test::hex_bytes(hold);
        // The levels are stored as the raw four bytes of a float, so no decimal rounding can push
        // a value across a segment boundary. The copy takes the bytes in the order in which they
        // stand in the file.
        std::memcpy(&m.peak, p.data(), 4);
        std::memcpy(&m.hold, h.data(), 4);
        cases.push_back(m);
    }
    return cases;
}

// The left channel carries the case and the right one stays at zero, so a bar drawn on the wrong
// row fails twice. Both origins are run because the pixel position must follow the shift, eight
// pixels to a column.
TEST(TopPanel, MetersOnPixels) {
    const auto cases = meter_cases();
    ASSERT_GE(cases.size(), 8u);
    for (int origin : {0, 24}) {
        for (const MeterCase& m : cases) {
            Canvas c = marked_canvas(origin ? 1024 : 640, 400);
            c.origin_col = origin;
            State state;
            state.meters_shown = true;
            state.meters.peak = {m.peak, 0.0f};
            state.meters.hold = {m.hold, 0.0f};
            state.meters.clip = {0, 1};
            c.header(state, 4, nullptr);
            const int x0 = 8 * origin + 520;
            for (int k = 0; k < 2; ++k) {
                const int y = 48 + 8 * k;
                int lit = 0, mark = -1;
                for (int i = 0; i < 26; ++i) {
                    bool on = false;
                    // A segment takes four pixels, three lit and one gap, and 26 of them make the
                    // 104 pixels of the bar. The probe line is y + 3, clear of the hold mark at y
                    // + 6.
                    for (int dx = 0; dx < 3; ++dx) on = on || test::pixel_at(c, x0 + 4 * i + dx, y + 3) == c.color(5);
                    EXPECT_EQ(test::pixel_at(c, x0 + 4 * i + 3, y + 3) == c.color(5), false);
                    if (on) ++lit;
                    // Since lit already counts this segment, an unbroken bar has on equal to i <
                    // lit. With segments 0, 1 and 3 lit, segment 3 raises lit to 3, and 3 < 3 is
                    // false, so the hole is reported.
                    if (on != (i < lit)) ADD_FAILURE() << "segments not contiguous";
                }
                for (int x = 0; x < 104; ++x) {
                    if (test::pixel_at(c, x0 + x, y + 6) == c.color(3)) {
                        EXPECT_EQ(mark, -1) << "two hold marks";
                        mark = x;
                    }
                    EXPECT_NE(test::pixel_at(c, x0 + x, y + 7), c.color(5));  // seven rows high
                }
                EXPECT_EQ(lit, k == 0 ? m.segments : 0) << "peak " << m.peak << " origin " << origin;
                EXPECT_EQ(mark, k == 0 ? m.mark : -1) << "hold " << m.hold << " origin " << origin;
            }
            // The clip mark of the right channel only.
            EXPECT_NE(test::char_at(c, 78 + origin, 6), uint32_t('!'));
            EXPECT_EQ(test::char_at(c, 78 + origin, 7), uint32_t('!'));
            EXPECT_EQ(test::attr_at(c, 78 + origin, 7), 4u);
            // The record holds the meter area in pixels with the origin included: 104 wide and 16
            // high, one text row for each channel.
            EXPECT_EQ(c.header_extras.x, x0);
            EXPECT_EQ(c.header_extras.y, 48);
            EXPECT_EQ(c.header_extras.width, 104);
            EXPECT_EQ(c.header_extras.height, 16);
            EXPECT_EQ(c.header_extras.meters.peak[0], m.peak);
            EXPECT_EQ(c.header_extras.meters.clip[1], 1);
        }
    }
}

TEST(TopPanel, ModernRecordsForTheSkin) {
    VlSong song = panel_song();
    song.header[44] = 4;
    State state;
    state.instrument = 1;
    state.current_pattern = 1;
    state.file_label = "SONG.VL";
    state.free_ram = "10 MiB";
    state.process_ram = "20 MiB";
    state.play_seconds = 61;
    Canvas c = marked_canvas();
    c.header(state, 4, &song);
    EXPECT_FALSE(c.header_presentation.shown);  // only in the modern look
    c.modern = true;
    c.modern_palette = c.palette;
    c.header(state, 3, &song);
    const auto& h = c.header_presentation;
    EXPECT_TRUE(h.shown);
    EXPECT_EQ(h.title, "Panel Song");
    EXPECT_EQ(h.file, "SONG.VL");
    // The modern record spells out the kind of entry, where the grid has a separate label, and
    // still counts from 1. Speed and tempo get blanks around the slash here, unlike in the grid.
    EXPECT_EQ(h.sample, "Instrument 02: Instrument number 2");
    EXPECT_EQ(h.order, "000/002");
    EXPECT_EQ(h.pattern, "001/004");
    EXPECT_EQ(h.row, "000/063");
    EXPECT_EQ(h.speed_tempo, "004 / 150");
    EXPECT_EQ(h.octave, "3");
    EXPECT_EQ(h.time, "0:01:01");
    EXPECT_EQ(h.memory, "Free RAM 10 MiB   VL RAM 20 MiB");
    EXPECT_EQ(c.header_band.left, 486);
    EXPECT_EQ(c.header_band.top, 70);
    EXPECT_EQ(c.header_band.right, 632);
    EXPECT_EQ(c.header_band.bottom, 80);
    // The same 48 that panel_song puts in header byte 49.
    EXPECT_EQ(c.header_band.value, 48u);
}

}  // namespace
}  // namespace vl::ui
