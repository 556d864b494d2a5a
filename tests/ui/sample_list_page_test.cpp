// The Sample List page body: list window, settings texts, focus marks, the
// number entry and the waveform preview of corpus WAV samples against numpy
// (fixtures/sample_list_expect.py).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "song/sample_file.hpp"
#include "song/song_import.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"
#include "ui/pages/sample_list.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// Each screen code is narrowed to one char, so the result compares directly with plain text;
// reading goes rightwards from (col, row) on one row.
std::string cells(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

// Stores the value low byte first whatever the host's byte order: 44100 is 0xAC44 and becomes 44
// AC 00 00 from offset `at`.
void put32(SampleHeader& h, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

// Builds slots named Smp1, Smp2 and so on, counted from 1 while the index runs from 0. The name
// goes into the header from byte 20 without a terminator, so the bytes after it keep the header's
// initial content. No frames are added.
VlSong song_of(unsigned count) {
    VlSong song;
    song.samples.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = "Smp" + std::to_string(i + 1);
        std::copy(name.begin(), name.end(), song.samples[i].header.begin() + 20);
    }
    return song;
}

// One editor and one canvas live as long as the object, so painting twice through the same object
// keeps whatever the canvas caches between paints, while a new object starts fresh. The call
// overwrites state.page, which is why the state is taken by non-const reference; the song may be
// null.
struct Paint {
    PatternEditor editor;
    Canvas canvas;
    void operator()(State& state, const VlSong* song) {
        state.page = page_samples;
        canvas.render(state, editor, song);
    }
};

// The list shows 35 slots on rows 13 to 47. The window stays at the top until the current slot
// would fall below row 47, then moves just far enough to keep it on that last row.
TEST(SampleListPage, ListWindowFollowsTheCurrentSample) {
    const VlSong song = song_of(60);
    // `current` counts slots from 0, while `first_number` is the number printed on the first list
    // row and counts from 1.
    struct Case {
        unsigned current;
        unsigned first_number;
    } cases[] = {{0, 1}, {33, 1}, {34, 1}, {35, 2}, {50, 17}, {98, 65}};
    for (const Case& k : cases) {
        Paint paint;
        State state;
        state.sample = k.current;
        state.sample_focus = -1;
        paint(state, &song);
        const Canvas& c = paint.canvas;
        // Two digits and the terminator fill the buffer exactly; the largest number printed is 65
        // + 34 = 99.
        char first[3], last[3];
        std::snprintf(first, 3, "%02u", k.first_number);
        std::snprintf(last, 3, "%02u", k.first_number + 34);
        EXPECT_EQ(cells(c, 2, 13, 2), first) << k.current;
        EXPECT_EQ(cells(c, 2, 47, 2), last) << k.current;
        EXPECT_EQ(test::attr_at(c, 2, 13), 32u);
        EXPECT_EQ(cells(c, 31, 30, 4), "Play");
        // Back from printed number to row: slot 50 with first number 17 gives 13 + (50 - 16) = 47,
        // the last row.
        const int row = 13 + int(k.current - (k.first_number - 1));
        EXPECT_EQ(test::attr_at(c, 5, row), 48u) << k.current;
        // The comparison row must not be the selected one, so row 14 stands in when the selection
        // is on row 13.
        EXPECT_EQ(test::attr_at(c, 5, row == 13 ? 14 : 13), 6u) << k.current;
        // Slot 98 lies past the 60 samples of the song and must show a blank name. Padding to 25
        // cells also checks that nothing is left over after a short name.
        const std::string name = k.current < 60 ? "Smp" + std::to_string(k.current + 1) : "";
        EXPECT_EQ(cells(c, 5, row, 25), name + std::string(25 - name.size(), ' '));
    }
}

// A slot beyond the song's samples and a missing song must give the same page, so both run through
// the same expectations.
TEST(SampleListPage, SlotPastTheSongShowsTheDefaultSample) {
    const VlSong song = song_of(3);
    // The cast gives both list elements the same pointer type; a bare nullptr would keep the
    // loop's list type from being deduced.
    for (const VlSong* s : {&song, static_cast<const VlSong*>(nullptr)}) {
        Paint paint;
        State state;
        state.sample = 50;
        state.sample_focus = 2;
        paint(state, s);
        const Canvas& c = paint.canvas;
        // Slot 50 is selected, so its blank name is on the last list row, 13 + 34 = 47.
        EXPECT_EQ(cells(c, 5, 47, 25), std::string(25, ' '));
        EXPECT_EQ(cells(c, 64, 13, 12), std::string(12, ' '));
        EXPECT_EQ(cells(c, 64, 14, 7), "0008363");
        EXPECT_EQ(cells(c, 64, 15, 4), "Off ");
        EXPECT_EQ(cells(c, 64, 18, 4), "Off ");
        EXPECT_EQ(cells(c, 64, 22, 7), "8 bits ");
        EXPECT_EQ(cells(c, 64, 23, 8), "00000000");
        EXPECT_EQ(cells(c, 64, 16, 7), "0000000");
        // Both volume bars at 64: the default volume focused shows 064 in 48.
        EXPECT_EQ(cells(c, 48, 16, 3), "064");
        EXPECT_EQ(test::attr_at(c, 48, 16), 48u);
        EXPECT_EQ(cells(c, 48, 23, 3), "064");
        EXPECT_EQ(cells(c, 38, 30, 3), "Off");
        EXPECT_EQ(cells(c, 48, 31, 3), "000");
        EXPECT_EQ(test::attr_at(c, 48, 31), 33u);
    }
}

// Every header field gets its own value, so a field read from the wrong offset shows up as a wrong
// text. The same header is then painted with different focus numbers to check which cell changes
// its attribute.
TEST(SampleListPage, SettingsTextsAndFocusMarks) {
    VlSong song = song_of(5);
    SampleHeader& h = song.samples[2].header;
    const std::string file = "KICK.WAV";
    std::copy(file.begin(), file.end(), h.begin() + 4);
    h[18] = 0x50 | 0x20 | 0x02;  // loop ping-pong, sustain forwards, 16 bits
    // The high bit turns the setting on and the low seven bits hold its value: the page shows "On"
    // at column 38 of row 30 and "040" on row 31.
    h[47] = 0x80 | 40;
    h[76] = 12, h[77] = 7, h[78] = 200, h[79] = 3;
    // These four-byte fields are checked out of header order: offset 48 appears on row 23, 52 and
    // 56 on rows 16 and 17, 60 on row 14, and 64 and 68 on rows 19 and 20. 9999999 fills all seven
    // digits of its field.
    put32(h, 48, 123456), put32(h, 52, 17), put32(h, 56, 9999999), put32(h, 60, 44100);
    put32(h, 64, 5), put32(h, 68, 77);

    // `text` is compared over its whole length, but `attr` is that of its first cell only. Focus
    // -1 gives the unfocused look that the other entries are measured against.
    struct Case {
        int focus;
        int col, row;
        std::string text;
        unsigned attr;
    } cases[] = {
        {-1, 64, 13, "KICK.WAV ", 2},   {-1, 64, 14, "0044100", 2},      {-1, 64, 15, "On Ping Pong", 2},
        {-1, 64, 16, "0000017", 2},     {-1, 64, 17, "9999999", 2},      {-1, 64, 18, "On Forwards", 2},
        {-1, 64, 19, "0000005", 2},     {-1, 64, 20, "0000077", 2},      {-1, 64, 22, "16 bits", 2},
        {-1, 64, 23, "00123456", 2},    {-1, 38, 30, "On ", 2},          {-1, 48, 31, "040", 33},
        {11, 64, 15, "On", 48},         {14, 64, 18, "On", 48},          {4, 38, 30, "On ", 48},
        {5, 48, 31, "040", 48},         {7, 48, 39, "012", 48},          {8, 48, 46, "007", 48},
        {9, 73, 46, "200", 48},         {1, 72, 13, " ", 3},             {0, 7, 15, "p", 3},
        {-1, 67, 39, " Random", 32},    {10, 67, 39, " Random", 35},
    };
    for (const Case& k : cases) {
        Paint paint;
        State state;
        state.sample = 2;
        state.sample_focus = k.focus;
        state.sample_value = 3;
        // With focus 0 the name cursor sits at column 5 + 2 = 7 of row 13 + 2 = 15, which holds
        // the "p" of "Smp3".
        state.text_cursor = 2;
        paint(state, &song);
        EXPECT_EQ(cells(paint.canvas, k.col, k.row, int(k.text.size())), k.text) << k.focus << " " << k.text;
        EXPECT_EQ(test::attr_at(paint.canvas, k.col, k.row), k.attr) << k.focus << " " << k.text;
    }

    // The digit cursor of a seven-digit field, and the Random button pressed.
    Paint paint;
    State state;
    state.sample = 2;
    state.sample_focus = 13;
    state.number_cursor = 9;  // past the last digit: stays on digit 6
    paint(state, &song);
    // The field starts at column 64, so digit 6 is at column 70; its neighbour at 69 must keep the
    // plain attribute.
    EXPECT_EQ(test::attr_at(paint.canvas, 70, 17), 48u);
    EXPECT_EQ(test::attr_at(paint.canvas, 69, 17), 2u);
    // The expected corner attributes are taken from boxes drawn on scratch canvases, so the test
    // follows whatever box() draws for styles 9 and 8. The ASSERT_NE comes first because, if both
    // styles had the same corner, the comparisons below could not tell a pressed button from a
    // raised one.
    Canvas pressed, raised;
    pressed.box(66, 38, 75, 40, 9);
    raised.box(66, 38, 75, 40, 8);
    ASSERT_NE(test::attr_at(pressed, 66, 38), test::attr_at(raised, 66, 38));
    EXPECT_EQ(test::attr_at(paint.canvas, 66, 38), test::attr_at(pressed, 66, 38));
    EXPECT_EQ(test::attr_at(paint.canvas, 56, 35), test::attr_at(raised, 66, 38));
    EXPECT_EQ(test::char_at(paint.canvas, 60, 36), 185u);
    EXPECT_EQ(test::char_at(paint.canvas, 71, 36), 190u);
    EXPECT_EQ(test::char_at(paint.canvas, 61, 39), 188u);
}

// The box is painted without a song, so it must not depend on a current sample.
TEST(SampleListPage, NumberEntryBoxAndCursor) {
    struct Case {
        // The typed text ends at the first zero or after four characters, and the cursor is the
        // cell after it, counted from column 44. In the second case the 9 behind the zero does not
        // count, giving 44 + 1 = 45. Character 240 is drawn as a blank but still takes a cell,
        // giving 44 + 2 = 46.
        std::array<char, 4> typed;
        std::string shown;
        int cursor;
    } cases[] = {{{'1', '2', '3', '4'}, "1234", 48}, {{'7', 0, '9', 0}, "7", 45}, {{char(240), '5', 0, 0}, " 5", 46}};
    for (const Case& k : cases) {
        Paint paint;
        State state;
        state.sample_controls.number_entry_open = true;
        state.sample_controls.number_entry_text = k.typed;
        paint(state, nullptr);
        EXPECT_EQ(cells(paint.canvas, 32, 26, 11), "Enter Value");
        EXPECT_EQ(cells(paint.canvas, 44, 26, int(k.shown.size())), k.shown);
        EXPECT_EQ(test::char_at(paint.canvas, k.cursor, 26), uint32_t(' '));
        EXPECT_EQ(test::attr_at(paint.canvas, k.cursor, 26), 48u);
    }
}

// Each fixture record is a line with name, bits and frame count, followed by 176 pairs of top and
// bottom rows, one per pixel column. Every pixel of the 176 x 32 area is checked, so stray pixels
// outside a stroke fail as well as gaps inside it.
TEST(SampleListPage, WaveformPreviewOfCorpusSamplesMatchesNumpy) {
    std::ifstream in(test::ui_data("sample_list_wave.txt"));
    ASSERT_TRUE(in);
    std::string line;
    int samples = 0;
    bool reached_bottom = false;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string name;
        unsigned bits = 0, frames = 0;
        head >> name >> bits >> frames;
        VlSong song;
        song.samples.push_back(SampleFile::load(test::read_file(test::corpus_dir() / "samples/wav" / name)));
        // Length and bit depth are compared first, so a sample that differs from the one the
        // fixture was computed from is reported as such and not as a wrong pixel.
        ASSERT_EQ(song.samples[0].pcm.size(), frames) << name;
        ASSERT_EQ((song.samples[0].header[18] & 2) != 0, bits == 16) << name;
        Paint paint;
        State state;
        paint(state, &song);
        const uint32_t on = paint.canvas.color(13), off = paint.canvas.color(0);
        for (int l = 0; l < 176; ++l) {
            int top = 0, bottom = 0;
            in >> top >> bottom;
            reached_bottom |= bottom == 239 && bits == 8;
            for (int y = 208; y < 240; ++y) {
                const bool set = y >= top && y <= bottom;
                ASSERT_EQ(test::pixel_at(paint.canvas, 440 + l, y), set ? on : off) << name << " column " << l << " y " << y;
            }
        }
        // The >> reads stop before the newline after the last pair. Without this call the next
        // getline would return that remainder and take it for a sample header.
        std::getline(in, line);
        ++samples;
    }
    // Guards against a fixture that ends early, which would otherwise pass with fewer comparisons.
    EXPECT_EQ(samples, 4);
    EXPECT_TRUE(reached_bottom);  // an 8-bit sample reaching -128 draws down to row 239
}

// Each column's stroke runs from the maximum to the minimum of its frames
// with both starting at 0, so it reaches the centre row whatever the sign of
// the frames: on the plain page and on the adaptive page the window draws at
// its default 640 x 408 and at a large size, in the plain look and in the
// modern one (whose plot the high-resolution skin draws from the summary).
// Most columns of this module's samples hold frames of one sign only.
TEST(SampleListPage, EveryColumnReachesTheCentreRowOnThePlainAndTheAdaptivePage) {
    const auto song = load_song(
        test::read_file(test::corpus_dir() / "modules" / "xm" / "bomberclone-data__cerror-bomberclone_numero_2.xm"));
    int drawn = 0;
    // Slots without frames are skipped but not counted; the final count of nine keeps the test
    // from passing because nothing was drawn.
    for (unsigned i = 0; i < song->samples.size(); ++i) {
        if (song->samples[i].pcm.empty()) continue;
        ++drawn;
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        {
            Paint paint;
            State state;
            state.sample = i;
            paint(state, song.get());
            const uint32_t on = paint.canvas.color(13);
            for (int l = 0; l < 176; ++l)
                ASSERT_EQ(test::pixel_at(paint.canvas, 440 + l, 224), on) << "plain page, column " << l;
        }
        for (const auto& [w, h] : {std::pair{640, 408}, std::pair{1280, 800}}) {
            Paint paint;
            paint.canvas.size(w, h);
            State state;
            state.sample = i;
            paint(state, song.get());
            // The layout works in 8-pixel text cells, so the window size is divided by 8: 1280 x
            // 800 becomes 160 x 100.
            const SamplePageLayout g(w / 8, h / 8, false);
            // The plot's edge cells are left out on each side. An edge at cell 10 and another at
            // cell 20 would leave 9 cells, or 72 pixels, between them.
            const int left = 8 * (g.plot_left + 1), top = 8 * (g.plot_top + 1);
            const int width = 8 * (g.plot_right - g.plot_left - 1), height = 8 * (g.plot_bottom - g.plot_top - 1);
            const uint32_t on = paint.canvas.color(13);
            for (int k = 0; k < width; ++k)
                ASSERT_EQ(test::pixel_at(paint.canvas, left + k, top + height / 2), on)
                    << w << " x " << h << ", column " << k;
        }
        for (const auto& [w, h] : {std::pair{640, 400}, std::pair{640, 408}, std::pair{1280, 800}}) {
            Paint paint;
            paint.canvas.size(w, h);
            State state;
            state.sample = i;
            state.modern = true;
            paint(state, song.get());
            // Must hold before the summary is dereferenced below. Its pairs are the minimum and
            // maximum of a column, and there is one for each pixel from left up to but not
            // including right.
            ASSERT_TRUE(paint.canvas.sample_plot.summary) << w << " x " << h;
            const auto& columns = *paint.canvas.sample_plot.summary;
            ASSERT_EQ(int(columns.size()), paint.canvas.sample_plot.right - paint.canvas.sample_plot.left);
            for (std::size_t k = 0; k < columns.size(); ++k)
                ASSERT_TRUE(columns[k].first <= 0 && columns[k].second >= 0)
                    << "modern " << w << " x " << h << ", column " << k;
        }
    }
    EXPECT_EQ(drawn, 9);
}

TEST(SampleListPage, PreviewFollowsFramesChangedInPlace) {
    // A large window redraws this page at every paint; its preview columns are
    // kept while the frames stay, and an in-place edit raises the revision.
    VlSong song;
    VlSample s;
    s.header[18] = 2;  // 16-bit
    s.sixteen_bit = true;
    s.pcm.assign(1000, 0);
    // push_back stores a copy, so later edits have to go through song.samples[0]; changing `s`
    // would not reach the page.
    song.samples.push_back(s);
    Paint paint;
    State state;
    paint(state, &song);
    const uint32_t on = paint.canvas.color(13);
    // Integer division makes this 224 - 14 = 210, since 15 * 32767 / 32768 is just under 15 and is
    // cut to 14.
    const int top = 224 - 15 * 32767 / 32768;  // where a full positive column reaches
    EXPECT_EQ(test::pixel_at(paint.canvas, 440, 224), on);  // silence: the middle row alone
    EXPECT_NE(test::pixel_at(paint.canvas, 440, top), on);
    const auto columns = paint.canvas.summary_cache;
    paint(state, &song);
    // A second paint with nothing changed must leave the cached columns equal to those of the
    // first.
    EXPECT_EQ(paint.canvas.summary_cache, columns);
    std::fill(song.samples[0].pcm.begin(), song.samples[0].pcm.end(), int16_t(32767));
    // std::fill keeps the buffer and its length, so the revision is what tells the page that the
    // frames differ. It has to be raised by hand because writing through iterators does not touch
    // it.
    ++song.samples[0].revision;
    paint(state, &song);
    // Frames of one sign still draw from the middle row, now up to the top.
    EXPECT_EQ(test::pixel_at(paint.canvas, 440, top), on);
    EXPECT_EQ(test::pixel_at(paint.canvas, 440, 224), on);
    EXPECT_NE(test::pixel_at(paint.canvas, 440, top - 1), on);
}

// Entry 0 of a control is its id and entries 3 to 6 name other controls by id, not by table
// position, so rows may be reordered but an id may not be dropped while another row links to it.
TEST(SampleListPage, ControlTableLinksStayInsideTheTable) {
    for (const SampleControl& k : sample_main_controls) {
        for (int link = 3; link <= 6; ++link) {
            const int32_t id = k[std::size_t(link)];
            // -1 and 28 are accepted without a matching row; every other link has to be found in
            // the table.
            if (id == -1 || id == 28) continue;
            bool found = false;
            for (const SampleControl& t : sample_main_controls) found |= t[0] == id;
            EXPECT_TRUE(found) << "id " << k[0] << " link " << id;
        }
        EXPECT_EQ(k[14], -1);
        EXPECT_EQ(k[15], -1);
    }
}

}  // namespace
}  // namespace vl::ui
