// The Instrument List pages' body: list windows, the default record's values,
// bar texts of signed and disabled fields, the keyboard table and the
// envelope graph area, with the documented cells, texts and colours as data.
#include <gtest/gtest.h>

#include <random>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "ui/dialogs/envelope_editor.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// Renders the four instrument pages into an off-screen canvas and checks the characters,
// attributes and pixels that come out. song_of builds songs from default records, Paint runs one
// render with whatever state the test has put into it, and cells reads a run of one row back as
// text. State has to be filled in before the paint call. The canvas is reused when the same Paint
// is called again, so results of a first paint must be checked before the second one.
std::string cells(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

// Names are one-based, so slot 0 becomes "Ins1". They are copied over the start of the name at
// byte 32, without a terminator; the bytes behind them stay as the default record has them.
VlSong song_of(unsigned count) {
    VlSong song;
    song.instruments.assign(count, InstrumentEditor::default_record());
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = "Ins" + std::to_string(i + 1);
        std::copy(name.begin(), name.end(), song.instruments[i].begin() + 32);
    }
    return song;
}

// A fresh Paint starts from a default state, while repeated calls keep the state and canvas of the
// call before. The song may be null.
struct Paint {
    PatternEditor editor;
    Canvas canvas;
    State state;
    void operator()(Page page, const VlSong* song) {
        state.page = page;
        canvas.render(state, editor, song);
    }
};

// The list shows 35 slots in rows 13 to 47. The top is limited so the window ends at slot 99, then
// moved so the current slot is visible. With current 80 and list_top 0 the top becomes 80 - 34 =
// 46, so the labels run from 47 to 81.
TEST(InstrumentPages, ListWindowFollowsTheCurrentInstrument) {
    const VlSong song = song_of(99);
    struct Case {
        unsigned current, list_top;
        unsigned first, last;
    } cases[] = {{80, 0, 47, 81}, {10, 50, 11, 45}, {0, 0, 1, 35}, {98, 90, 65, 99}};
    for (const Case& k : cases) {
        Paint paint;
        paint.state.instrument = k.current;
        paint.state.instrument_state.list_top = k.list_top;
        paint(page_instrument_general, &song);
        const Canvas& c = paint.canvas;
        // Two digits and the terminator fill the three bytes, which is enough because no label
        // exceeds 99.
        char first[3], last[3];
        std::snprintf(first, 3, "%02u", k.first);
        std::snprintf(last, 3, "%02u", k.last);
        EXPECT_EQ(cells(c, 2, 13, 2), first) << k.current;
        EXPECT_EQ(cells(c, 2, 47, 2), last) << k.current;
        EXPECT_EQ(test::attr_at(c, 2, 20), 32u);
        // k.first - 1 is the zero-based top of the window. For current 80 this gives 13 + 80 - 46
        // = 47, the last row.
        const int row = 13 + int(k.current - (k.first - 1));
        const std::string name = "Ins" + std::to_string(k.current + 1);
        // The name is padded with blanks to the full 25 cells, so leftovers behind a short name
        // would fail here.
        EXPECT_EQ(cells(c, 5, row, 25), name + std::string(25 - name.size(), ' ')) << k.current;
        EXPECT_EQ(test::attr_at(c, 5, row), 48u);  // focus on the list, no name editing
        // Some unselected row must keep the plain attribute 6. Row 13 serves unless it is the
        // selected one, as with current 10, and then row 14 is used.
        EXPECT_EQ(test::attr_at(c, 5, row == 13 ? 14 : 13), 6u);
        EXPECT_EQ(paint.state.instrument_state.list_top, k.list_top);  // the drawer leaves the state alone
    }
    // Name editing: the row turns 230 with the cursor cell in 48.
    Paint paint;
    // Slot 2 lies two rows below the top of the list, at 13 + 2 = 15, and text cursor 1 falls on
    // column 5 + 1 = 6, the "n" of "Ins3".
    paint.state.instrument = 2;
    paint.state.instrument_state.name_editing = true;
    paint.state.instrument_state.text_cursor = 1;
    paint(page_instrument_general, &song);
    EXPECT_EQ(test::attr_at(paint.canvas, 5, 15), 230u);
    EXPECT_EQ(test::attr_at(paint.canvas, 6, 15), 48u);
    EXPECT_EQ(test::char_at(paint.canvas, 6, 15), uint32_t('n'));
}

// Slot 40 lies past the three instruments of the song, and a null song has none at all. Both must
// draw the same default values, so each case runs with both.
TEST(InstrumentPages, SlotPastTheSongShowsTheDefaultRecord) {
    const VlSong song = song_of(3);
    // The whole text is compared, but the attribute only at its first cell.
    struct Case {
        Page page;
        int col, row;
        std::string text;
        unsigned attr;
    } cases[] = {
        {page_instrument_volume, 72, 42, "128", 33},     // global volume, thumb bar of 17 cells
        {page_instrument_panning, 54, 42, "Off", 2},     // default pan not in use (bit 7 set)
        {page_instrument_panning, 64, 43, "032", 33},    // the pan bar at 32
        {page_instrument_pitch, 72, 45, "-01", 33},      // MIDI program 255 is -1
        {page_instrument_pitch, 54, 45, "Off", 2},       // drawn over the bar's start
        {page_instrument_pitch, 72, 44, "000", 33},      // MIDI channel 0
        {page_instrument_pitch, 54, 44, "Off", 2},
        {page_instrument_pitch, 54, 28, "Off", 2},       // pitch envelope off
        {page_instrument_volume, 66, 19, "Node 0/2", 2},
        {page_instrument_volume, 66, 21, "Tick 0", 2},
        {page_instrument_volume, 66, 23, "Value 64", 2},
        {page_instrument_volume, 33, 16, "Volume Envelope       ", 32},
        {page_instrument_panning, 54, 45, "C-5", 2},     // pitch-pan centre 60
        {page_instrument_general, 32, 16, "C-0\xA8" "C-0 \xAD\xAD", 2},
        {page_instrument_general, 46, 19, "  Note Cut", 32},
    };
    for (const Case& k : cases) {
        // The cast gives both list elements the same pointer type; a bare nullptr would keep the
        // list type from being deduced.
        for (const VlSong* s : {&song, static_cast<const VlSong*>(nullptr)}) {
            Paint paint;
            paint.state.instrument = 40;
            paint(k.page, s);
            EXPECT_EQ(cells(paint.canvas, k.col, k.row, int(k.text.size())), k.text) << k.page << " " << k.text;
            EXPECT_EQ(test::attr_at(paint.canvas, k.col, k.row), k.attr) << k.page << " " << k.text;
        }
    }
    Paint paint;
    paint.state.instrument = 40;
    paint(page_instrument_pitch, &song);
    // Both filter bars of the default record (bytes 0) are disabled: blanks in 3, then "Off".
    EXPECT_EQ(cells(paint.canvas, 54, 42, 17), "Off" + std::string(14, ' '));
    EXPECT_EQ(test::attr_at(paint.canvas, 60, 42), 3u);
    // The number is blanked together with the bar. The MIDI bars differ: they show "Off" and still
    // print their number, such as -01.
    EXPECT_EQ(cells(paint.canvas, 72, 42, 3), "   ");
}

TEST(InstrumentPages, FilterAndMidiFieldsOfAnEditedRecord) {
    VlSong song = song_of(1);
    auto& r = song.instruments[0];
    // Bit 7 enables the filter value and the low seven bits hold it: 0xC0 is 0x80 + 64, shown as
    // 064. The 0x20 below lacks bit 7, so its bar reads "Off" although the value is not zero.
    r[58] = 0xC0;  // cutoff enabled at 64
    r[59] = 0x20;  // resonance disabled
    r[60] = 17;    // mapped MIDI channel
    r[61] = 5;
    // Bit 0 switches the envelope on and bit 7 makes it a filter envelope. Writing 0x01 later
    // clears only bit 7, which turns "On Filter" into "On Pitch".
    r[468] = 0x81;  // filter envelope on
    Paint paint;
    paint.state.instrument_state.focus = 25;
    paint(page_instrument_pitch, &song);
    const Canvas& c = paint.canvas;
    EXPECT_EQ(cells(c, 72, 42, 3), "064");
    EXPECT_EQ(test::attr_at(c, 72, 42), 33u);
    EXPECT_NE(cells(c, 54, 42, 3), "Off");
    EXPECT_EQ(cells(c, 54, 43, 3), "Off");
    EXPECT_EQ(cells(c, 57, 43, 14), std::string(14, ' '));
    EXPECT_EQ(cells(c, 65, 44, 6), "Mapped");
    EXPECT_EQ(test::attr_at(c, 65, 44), 3u);  // focused
    EXPECT_EQ(cells(c, 72, 44, 3), "017");
    EXPECT_EQ(cells(c, 72, 45, 3), "005");
    EXPECT_EQ(cells(c, 54, 28, 9), "On Filter");
    // r refers to the record inside the song, so the next paint sees this change without any
    // reload.
    r[468] = 0x01;
    paint(page_instrument_pitch, &song);
    EXPECT_EQ(cells(paint.canvas, 54, 28, 8), "On Pitch");
    EXPECT_EQ(cells(paint.canvas, 33, 16, 18), "Frequency Envelope");
}

TEST(InstrumentPages, KeyboardTableRowsAndCursor) {
    VlSong song = song_of(1);
    auto& r = song.instruments[0];
    // Each key has two bytes from offset 64 on, the note and then the sample, so entry 5 occupies
    // bytes 74 and 75. Note 60 is C-5, which makes 61 C#5.
    r[64 + 2 * 5] = 61;   // entry 5 plays C#5
    r[65 + 2 * 5] = 12;   // with sample 12
    Paint paint;
    auto& is = paint.state.instrument_state;
    is.focus = 10;
    // Entry 2 is drawn first, in row 16, which puts the cursor's entry 5 in row 16 + 5 - 2 = 19.
    is.key_top = 2;
    is.key_row = 5;
    is.key_column = 2;
    paint(page_instrument_general, &song);
    const Canvas& c = paint.canvas;
    // The literal is split after \xA8 because the D that follows is a hex digit and would be taken
    // into the escape.
    EXPECT_EQ(cells(c, 32, 16, 10), "D-0\xA8" "D-0 \xAD\xAD");
    EXPECT_EQ(cells(c, 32, 19, 10), "F-0\xA8" "C#5 12");
    EXPECT_EQ(test::attr_at(c, 32, 19), 226u);
    EXPECT_EQ(test::attr_at(c, 40, 19), 48u);  // tens of the sample
    EXPECT_EQ(test::char_at(c, 40, 19), uint32_t('1'));
    EXPECT_EQ(test::attr_at(c, 41, 19), 226u);
    EXPECT_EQ(test::attr_at(c, 32, 18), 2u);
}

TEST(InstrumentPages, EnvelopeGraphAreaAndPlayingVoices) {
    VlSong song = song_of(2);
    auto& r = song.instruments[1];
    // Byte 387 is the node count of the panning envelope; at zero the page must still draw its
    // axes and report "Node 0/0".
    r[387] = 0;  // panning envelope without nodes
    Paint paint;
    paint.state.instrument = 1;
    paint.state.instrument_state.focus = 10;
    paint(page_instrument_panning, &song);
    const Canvas& c = paint.canvas;
    EXPECT_EQ(cells(c, 66, 19, 8), "Node 0/0");
    EXPECT_EQ(c.envelope_view.tick_span, 50);
    EXPECT_EQ(c.envelope_view.kind, 2);
    EXPECT_EQ(c.envelope_view.instrument_index, 1);
    EXPECT_EQ(test::attr_at(c, 33, 16), 35u);
    EXPECT_EQ(test::attr_at(c, 40, 20), 12u);
    // Only the axes: column 3 of even rows and every other pixel of row 31.
    const uint32_t on = c.color(12), off = c.color(0);
    // The graph starts at pixel 256,144, which is cell 32,18 with cells of 8 by 8 pixels.
    EXPECT_EQ(test::pixel_at(c, 256 + 3, 144), on);
    EXPECT_EQ(test::pixel_at(c, 256 + 3, 145), off);
    EXPECT_EQ(test::pixel_at(c, 256 + 5, 144 + 31), on);
    EXPECT_EQ(test::pixel_at(c, 256 + 6, 144 + 31), off);
    EXPECT_EQ(test::pixel_at(c, 256 + 5, 144 + 62), off);

    // The volume envelope of the default record, and a voice of this
    // instrument at tick 75 marking column 75 * 250 / 150 + 3 = 128.
    Paint voice;
    voice.state.instrument = 1;
    // The second field is the one-based instrument number, so 2 matches slot 1. The voice below
    // belongs to instrument 1; if it were not filtered out, its tick 30 would light column 30 *
    // 250 / 150 + 3 = 53.
    voice.state.voice_envelopes[7] = {1, 2, {75, 0, 0}};
    voice.state.voice_envelopes[8] = {1, 1, {30, 0, 0}};  // another instrument
    // This span has to come back unchanged in envelope_view, yet it does not scale the marker: 400
    // ticks would put tick 75 at column 49 instead of 128.
    voice.state.instrument_state.envelope.tick_span = 400;
    voice(page_instrument_volume, &song);
    // The expected curve comes from the editor's own graph, stored row by row with 256 entries
    // each. The loop therefore checks that the page copies it to the right place and adds nothing
    // but the marker column.
    const auto map = EnvelopeEditor::graph(song.instruments[1], 1, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool lit = x == 128 || map[std::size_t(y) * 256 + std::size_t(x)];
            ASSERT_EQ(test::pixel_at(voice.canvas, 256 + x, 144 + y), lit ? on : off) << x << "," << y;
        }
    EXPECT_EQ(voice.canvas.envelope_view.tick_span, 400);
}

TEST(InstrumentPages, ButtonsFieldsAndNumberEntry) {
    VlSong song = song_of(1);
    auto& r = song.instruments[0];
    // Value 2 presses the box in rows 24 to 26 and leaves the one in rows 18 to 20 raised.
    r[17] = 2;  // new note action: note off
    const std::string file = "BASS.VLI";
    std::copy(file.begin(), file.end(), r.begin() + 4);
    r[306] = 1;
    Paint paint;
    paint.state.instrument_state.focus = 28;
    paint(page_instrument_general, &song);
    // Reference boxes in styles 9 and 8 supply the expected corner attributes, so the test needs
    // no attribute numbers of its own for them.
    Canvas pressed, raised;
    pressed.box(45, 24, 77, 26, 9);
    raised.box(45, 18, 77, 20, 8);
    EXPECT_EQ(test::attr_at(paint.canvas, 45, 24), test::attr_at(pressed, 45, 24));
    EXPECT_EQ(test::attr_at(paint.canvas, 45, 18), test::attr_at(raised, 45, 18));
    EXPECT_EQ(test::attr_at(paint.canvas, 31, 12), test::attr_at(pressed, 45, 24));  // the General tab
    EXPECT_EQ(cells(paint.canvas, 56, 47, 13), "BASS.VLI     ");
    // The text cursor stands just behind the eight characters of the name, at 56 + 8 = 64.
    EXPECT_EQ(test::attr_at(paint.canvas, 64, 47), 48u);

    Paint entry;
    entry.state.instrument_state.focus = 19;
    entry.state.instrument_state.envelope.digit = 2;
    entry.state.instrument_state.entry_open = true;
    entry.state.instrument_state.entry_text = "25";
    entry(page_instrument_volume, &song);
    // While the entry box is open the field keeps showing the stored 1, not the typed 25. Digit 2
    // puts the field's cursor on column 54 + 2 = 56.
    EXPECT_EQ(cells(entry.canvas, 54, 33, 3), "001");
    EXPECT_EQ(test::attr_at(entry.canvas, 56, 33), 48u);
    EXPECT_EQ(test::attr_at(entry.canvas, 55, 33), 2u);
    EXPECT_EQ(cells(entry.canvas, 32, 26, 11), "Enter Value");
    EXPECT_EQ(cells(entry.canvas, 44, 26, 4), "25  ");
    EXPECT_EQ(test::attr_at(entry.canvas, 46, 26), 48u);
}

TEST(InstrumentPages, GarbledCorpusInstrumentsAndStatesDrawWithinTheCanvas) {
    auto song = load_song(test::read_file(test::corpus_dir() / "modules" / "xm" / "clanlib-doc__clanbeat.xm"));
    ASSERT_FALSE(song->instruments.empty());
    // The fixed seed repeats the same sequence in every run, so a failure can be reproduced.
    std::mt19937 rng(116);
    Paint paint;
    for (int run = 0; run < 60; ++run) {
        // The records are not restored between runs, so the damage adds up over the 60 rounds. The
        // index stays below 554.
        for (auto& r : song->instruments)
            for (int g = 0; g < 30; ++g) r[std::size_t(rng() % 554)] = uint8_t(rng());
        State& st = paint.state;
        st.instrument = rng() % 99;
        auto& is = st.instrument_state;
        // Many of these values lie outside what the page can show, such as a list top of 199 or a
        // key row of 299, and the drawer has to cope with them.
        is.list_top = rng() % 200;
        is.focus = rng() % 40;
        is.key_row = rng() % 300;
        is.key_column = rng() % 9;
        is.key_top = rng() % 200;
        is.text_cursor = rng() % 100;
        is.name_editing = rng() % 2;
        is.entry_open = rng() % 2;
        is.entry_text = std::string(rng() % 6, char(rng()));
        is.envelope.node = rng() % 100;
        is.envelope.digit = rng() % 7;
        st.voice_envelopes[rng() % 256] = {uint32_t(rng()), int32_t(st.instrument + 1),
                                           {int32_t(rng()), int32_t(rng() % 2000), 0}};
        // Adding 0 to 3 relies on the four instrument pages having consecutive numbers.
        paint(page_instrument_general + rng() % 4, song.get());
        ASSERT_EQ(paint.canvas.pixels.size(), std::size_t(640 * 400));
        // This repeats the window rule independently of the drawer. The limit of 64 keeps 35 rows
        // within 99 slots. With list top 10 and instrument 70, shown is 10, 70 exceeds 44, and the
        // top becomes 36, labelled 37.
        const unsigned shown = std::min({is.list_top, st.instrument, 64u});
        const unsigned top = st.instrument > shown + 34 ? st.instrument - 34 : shown;
        char first[3];
        std::snprintf(first, 3, "%02u", top + 1);
        EXPECT_EQ(cells(paint.canvas, 2, 13, 2), first);
    }
}

}  // namespace
}  // namespace vl::ui
