// The adaptive page recipes at their documented numbers: the module browser at
// 80 x 50 and at 130 columns, the modern order list with two rows per order,
// the caption, the message editor's end cell and the instrument pages' list,
// keyboard table and copied controls.
#include <gtest/gtest.h>

#include <cstring>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/pages/help_page.hpp"
#include "ui/dialogs/message_editor.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

std::string screen_text(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

bool screen_has(const Canvas& c, const std::string& needle) {
    for (int r = 0; r < c.rows(); ++r)
        if (screen_text(c, 0, r, c.columns()).find(needle) != std::string::npos) return true;
    return false;
}

// The four corners of a style-27 box drawn at x1, y1 .. x2, y2.
void expect_box(const Canvas& c, int x1, int y1, int x2, int y2, const char* what) {
    const BoxStyle& s = vga_boxes[27];
    EXPECT_EQ(test::char_at(c, x1, y1), s[0][0].glyph) << what;
    EXPECT_EQ(test::char_at(c, x2, y1), s[0][2].glyph) << what;
    EXPECT_EQ(test::char_at(c, x1, y2), s[2][0].glyph) << what;
    EXPECT_EQ(test::char_at(c, x2, y2), s[2][2].glyph) << what;
}

// prefix, number, suffix, built by appending.
std::string numbered(const char* prefix, int i, const char* suffix) {
    std::string s = prefix;
    s += std::to_string(i);
    s += suffix;
    return s;
}

const AdaptiveList* find_list(const Canvas& c, int kind) {
    for (const AdaptiveList& l : c.lists)
        if (l.kind == kind) return &l;
    return nullptr;
}

class AdaptivePage : public ::testing::Test {
protected:
    PatternEditor editor;
    State state;
    Canvas canvas;
};

TEST_F(AdaptivePage, ModuleBrowserAt80x50) {
    state.page = page_load_module;
    for (int i = 0; i < 40; ++i) state.file_names.push_back(numbered("song", i, ".it"));
    state.file_cursor = 30;
    state.directory_names = {"..", "music"};
    state.place_names = {"C:", "D:"};
    canvas.render(state, editor, nullptr);
    ASSERT_TRUE(canvas.adaptive_active);
    expect_box(canvas, 2, 12, 41, 39, "file list");
    expect_box(canvas, 43, 12, 56, 29, "directory list");
    expect_box(canvas, 58, 12, 67, 29, "place list");
    expect_box(canvas, 12, 41, 77, 43, "name field");
    expect_box(canvas, 12, 44, 77, 46, "directory field");
    // The search and information area's copy covers rows 31..39.
    bool found = false;
    for (const AdaptivePanel& p : canvas.panels)
        found |= p.source_x == 8 * 44 && p.source_y == 8 * 36 && p.y == 8 * 31 && p.height == 72;
    EXPECT_TRUE(found);
    const AdaptiveList* files = find_list(canvas, 2);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->rows, 26);
    EXPECT_EQ(files->first, 5);  // cursor 30 on 26 rows
    EXPECT_EQ(files->count, 40);
    EXPECT_EQ(screen_text(canvas, 3, 13 + 25, 9), "song30.it");
    EXPECT_EQ(test::attr_at(canvas, 3, 38), 48u);
    // The name field maps column for column onto reference row 46.
    int x = 8 * 60 + 3, y = 8 * 42 + 2;
    ASSERT_TRUE(canvas.source_point(x, y, false));
    EXPECT_EQ(x, 8 * 60 + 3);
    EXPECT_EQ(y, 8 * 46 + 2);
}

TEST_F(AdaptivePage, ModuleBrowserAt130Columns) {
    state.page = page_save_module;
    canvas.size(1040, 400);
    canvas.render(state, editor, nullptr);
    expect_box(canvas, 2, 12, 74, 39, "file list");
    const AdaptiveList* dirs = find_list(canvas, 3);
    const AdaptiveList* places = find_list(canvas, 6);
    ASSERT_TRUE(dirs && places);
    EXPECT_EQ(dirs->col, 77);
    EXPECT_EQ(dirs->columns, 130 - 33 - 68);
    EXPECT_EQ(places->col, 109);
    EXPECT_EQ(places->columns, 7);
    EXPECT_EQ(places->source_col, 59);
}

TEST_F(AdaptivePage, ModernOrderListTwoRowsPerOrder) {
    auto song = std::make_shared<VlSong>();
    for (int i = 0; i < 40; ++i) song->orders.push_back(uint8_t(i + 100));
    state.page = page_orders;
    state.modern = true;
    state.order_cursor = 30;
    canvas.size(640, 480);
    canvas.render(state, editor, song.get());
    const AdaptiveList* l = find_list(canvas, 4);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->rows, 42);  // 21 orders
    EXPECT_EQ(l->rows_per_item, 2);
    EXPECT_EQ(l->first, 10);
    EXPECT_EQ(l->count, 40);
    EXPECT_EQ(screen_text(canvas, 2, 15, 3), "010");
    EXPECT_EQ(screen_text(canvas, 6, 17, 3), "111");
    EXPECT_EQ(screen_text(canvas, 6, 55, 3), "130");
    EXPECT_EQ(test::attr_at(canvas, 6, 55), 48u);
    EXPECT_EQ(canvas.order_labels.size(), 42u);
    // A click on an order's second row chooses that order.
    const AdaptiveList* hit = canvas.list_at(7, 18);
    ASSERT_EQ(hit, l);
    EXPECT_EQ(hit->first + (18 - hit->row) / hit->rows_per_item, 11);
    int x = 8 * 7 + 2, y = 8 * 18 + 5;
    ASSERT_TRUE(canvas.source_point(x, y, false));
    EXPECT_EQ(x, 8 * 6 + 7);
    EXPECT_EQ(y, 8 * 15 + 5);
}

TEST_F(AdaptivePage, CaptionCentredAndMessageEndCell) {
    state.page = page_message;
    state.message = std::make_shared<MessageEditor>();
    canvas.size(1040, 480);
    canvas.render(state, editor, nullptr);
    ASSERT_FALSE(state.message->editing());
    ASSERT_TRUE(state.message->text().empty());
    EXPECT_EQ(test::char_at(canvas, 2, 13), 0u);
    EXPECT_EQ(test::attr_at(canvas, 2, 13), 4u);
    // The caption's copy sits centred on row 11 between dotted dividers.
    const AdaptivePanel* caption = nullptr;
    for (const AdaptivePanel& p : canvas.panels)
        if (p.source_y == 88) caption = &p;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->x / 8, (130 - caption->width / 8) / 2);
    EXPECT_EQ(test::char_at(canvas, 1, 11), 154u);
    EXPECT_EQ(test::char_at(canvas, 128, 11), 154u);
}

TEST_F(AdaptivePage, SampleAndInstrumentBrowsersOnAWideCanvas) {
    // 130 x 60: S = 50, H = 25; R = 95 on the sample pages, 113 on the instrument pages.
    for (int i = 0; i < 70; ++i) state.file_names.push_back(numbered("f", i, ".wav"));
    state.entry_titles = {"Kick", "Snare"};
    state.sample_entry_kinds = {0, 1, 4, 9};
    state.instrument_entry_kinds = {1, 3, 4, 8};
    state.instrument_sample_counts = {0, 0, 1, 12};
    state.instrument_sizes = {0, 12, 3, 0};
    state.directory_names = {"..", "drums"};
    state.file_cursor = 50;
    state.sample_focus = -1;
    canvas.size(1040, 480);

    state.page = page_load_sample;
    canvas.render(state, editor, nullptr);
    expect_box(canvas, 5, 12, 94, 58, "sample entry list");
    const AdaptiveList* files = find_list(canvas, 2);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->rows, 45);
    EXPECT_EQ(files->first, 6);  // cursor 50 on 45 rows
    EXPECT_EQ(files->columns, 88);
    EXPECT_EQ(screen_text(canvas, 2, 13 + 44, 3), "051");
    EXPECT_EQ(test::attr_at(canvas, 6, 13 + 44), 48u);
    EXPECT_EQ(test::char_at(canvas, 56, 20), 168u);
    const AdaptiveList* dirs = find_list(canvas, 3);
    ASSERT_NE(dirs, nullptr);
    EXPECT_EQ(dirs->col, 96);
    EXPECT_EQ(dirs->rows, 10);

    state.page = page_load_instrument;
    state.file_cursor = 1;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 6, 13, 4), "Kick");
    EXPECT_EQ(test::attr_at(canvas, 6, 13), 5u);    // kind 1
    EXPECT_EQ(test::attr_at(canvas, 6, 14), 48u);   // the cursor entry
    EXPECT_EQ(screen_text(canvas, 95, 14, 10), "No Samples");
    EXPECT_EQ(screen_text(canvas, 106, 14, 6), "12k   ");
    EXPECT_EQ(screen_text(canvas, 95, 15, 10), "1 Sample  ");
    EXPECT_EQ(screen_text(canvas, 95, 16, 10), "..Module..");
    EXPECT_EQ(screen_text(canvas, 95, 13, 10), std::string(10, ' '));  // kind 1: blank
    EXPECT_EQ(test::char_at(canvas, 94, 13), 168u);
    EXPECT_EQ(test::char_at(canvas, 105, 13), 168u);
    dirs = find_list(canvas, 3);
    ASSERT_NE(dirs, nullptr);
    EXPECT_EQ(dirs->col, 114);
    EXPECT_EQ(dirs->rows, 42);
    EXPECT_EQ(screen_text(canvas, 114, 17, 5), "drums");
}

TEST_F(AdaptivePage, HelpTextAreaAndNumberEntryPopup) {
    state.page = page_help;
    canvas.size(1040, 560);  // 130 x 70
    canvas.render(state, editor, nullptr);
    const AdaptiveList* text = find_list(canvas, 5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->rows, 52);
    EXPECT_EQ(text->columns, 126);
    EXPECT_EQ(text->count, int(original_help_lengths[0]));
    expect_box(canvas, 1, 12, 128, 65, "help text area");
    EXPECT_TRUE(screen_has(canvas, "Done"));
    // The help drawer's 32 lines are followed by the next ones further down.
    State later = state;
    later.help.top = 32;
    Canvas plain;
    plain.render(later, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 25 + 2, 13 + 32, 76), screen_text(plain, 2, 13, 76));

    // An open number entry on the order list: the popup is copied centred, the
    // reference drawing itself has none.
    state.page = page_orders;
    state.orders.entry_open = 1;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(canvas.panels.back().x, 8 * (25 + 29));
    EXPECT_EQ(canvas.panels.back().y, 8 * (10 + 24));
    EXPECT_TRUE(screen_has(canvas, "Enter Value"));
    // The whole popup, its bottom row too, as the 80 x 50 page draws it.
    Canvas small;
    small.render(state, editor, nullptr);
    for (int row = 24; row < 29; ++row) {
        for (int col = 29; col < 51; ++col) {
            ASSERT_EQ(test::char_at(canvas, 25 + col, 10 + row), test::char_at(small, col, row)) << col << "," << row;
            ASSERT_EQ(test::attr_at(canvas, 25 + col, 10 + row), test::attr_at(small, col, row)) << col << "," << row;
        }
        for (int y = 8 * row; y < 8 * row + 8; ++y)
            for (int x = 8 * 29; x < 8 * 51; ++x)
                ASSERT_EQ(test::pixel_at(canvas, 8 * 25 + x, 8 * 10 + y), test::pixel_at(small, x, y)) << x << "," << y;
    }
}

// The order list's pan and volume values beside the sliders keep their three
// digits on a large canvas (130 x 70: T3 = 16, T23 = 33, E / 2 = 10).
TEST_F(AdaptivePage, OrderListSliderValuesKeepTheirThreeDigits) {
    VlSong song;
    song.header[64 + 0] = 20;   // channel 1 pan
    song.header[64 + 32] = 57;  // channel 33 pan
    song.header[128 + 0] = 7;   // channel 1 volume
    song.header[128 + 32] = 64;
    canvas.size(1040, 560);
    state.page = page_orders;
    for (const bool volumes : {false, true}) {
        state.order_list_variant = volumes;
        canvas.render(state, editor, &song);
        // Channel 1's value at source column 41, channel 33's at 75, on the first channel row.
        EXPECT_EQ(screen_text(canvas, 16 + 41, 25, 3), volumes ? "007" : "020") << volumes;
        EXPECT_EQ(screen_text(canvas, 33 + 75, 25, 3), volumes ? "064" : "057") << volumes;
    }
}

TEST_F(AdaptivePage, PanelRecipesPlaceTheirCopies) {
    // 130 x 70: S = 50, E = 20, H = 25, T3 = 16, T23 = 33, Q = 12.
    struct Case {
        Page page;
        bool midi_output;
        int source_col, source_row, col, row, columns;
        bool modern = false;
    };
    const Case cases[] = {
        // Instrument pages (d = 70): tabs 23 columns apart, widened buttons, envelope pages.
        {page_instrument_general, false, 31, 12, 47, 12, 11},  {page_instrument_general, false, 43, 12, 70, 12, 11},
        {page_instrument_general, false, 55, 12, 93, 12, 11},  {page_instrument_general, false, 67, 12, 116, 12, 11},
        {page_instrument_general, false, 45, 18, 61, 18, 29},  {page_instrument_general, false, 74, 27, 90, 27, 35},
        {page_instrument_general, false, 75, 21, 125, 21, 3},  {page_instrument_general, false, 58, 42, 74, 42, 18},
        {page_instrument_general, false, 59, 33, 92, 33, 2},   {page_instrument_general, false, 61, 39, 94, 39, 14},
        {page_instrument_general, false, 75, 36, 108, 36, 18}, {page_instrument_general, false, 76, 33, 126, 33, 2},
        {page_instrument_general, false, 44, 46, 60, 46, 35},  {page_instrument_volume, false, 31, 15, 47, 15, 48},
        {page_instrument_volume, false, 32, 18, 48, 18, 66},   {page_instrument_volume, false, 65, 18, 115, 18, 12},
        {page_instrument_volume, false, 31, 27, 64, 47, 48},   {page_instrument_pitch, false, 35, 27, 47, 55, 29, true},
        {page_instrument_pitch, false, 32, 18, 48, 18, 66, true}, {page_instrument_pitch, false, 33, 41, 84, 55, 44, true},

        {page_orders, false, 19, 14, 35, 24, 25},      {page_orders, false, 53, 14, 86, 24, 25},
        {page_variables, false, 1, 13, 13, 19, 55},    {page_variables, false, 1, 39, 26, 59, 78},
        {page_variables, false, 2, 40, 27, 60, 77},    {page_pattern_options, false, 10, 18, 35, 28, 60},
        {page_palette, false, 2, 13, 14, 13, 22},      {page_palette, false, 29, 43, 54, 63, 22},
        {page_palette, false, 55, 13, 105, 23, 23},    {page_keyboard, false, 1, 13, 13, 23, 25},
        {page_keyboard, false, 28, 13, 53, 23, 25},    {page_keyboard, false, 53, 14, 103, 24, 25},
        {page_spectrum, false, 0, 0, 0, 0, 130},       {page_midi, false, 2, 13, 14, 19, 52},
        {page_midi, false, 54, 12, 104, 18, 25},       {page_midi, false, 2, 34, 14, 54, 31},
        {page_midi, true, 1, 12, 26, 22, 78},
    };
    canvas.size(1040, 560);
    for (const Case& k : cases) {
        state.page = k.page;
        state.modern = k.modern;
        state.midi.output_page = k.midi_output;
        canvas.render(state, editor, nullptr);
        bool found = false;
        for (const AdaptivePanel& p : canvas.panels)
            found |= p.source_x == 8 * k.source_col && p.source_y == 8 * k.source_row && p.x == 8 * k.col &&
                     p.y == 8 * k.row && p.width == 8 * k.columns;
        EXPECT_TRUE(found) << k.page << " " << k.source_col << "," << k.source_row;
    }
}

TEST_F(AdaptivePage, InstrumentListAndGeneralPageOnALargeCanvas) {
    // 130 x 75: S = 50, T3 = 16; the list shows min(75 - 15, 99) = 60 instruments.
    auto song = std::make_shared<VlSong>();
    song->instruments.resize(3, default_instrument_record());
    const char* names[3] = {"Bass", "Lead synth", "Pad"};
    for (int i = 0; i < 3; ++i)
        std::copy(names[i], names[i] + std::strlen(names[i]), song->instruments[std::size_t(i)].begin() + 32);
    song->instruments[1][64] = 255;  // key C-0 maps to a note off ...
    song->instruments[1][66] = 254;  // ... key C#0 to a note cut
    state.page = page_instrument_general;
    state.instrument = 1;
    state.instrument_state.name_editing = true;
    state.instrument_state.text_cursor = 2;
    state.text_cursor = 7;  // the sample name's cursor: not this one
    canvas.size(1040, 600);
    canvas.render(state, editor, song.get());

    expect_box(canvas, 4, 12, 46, 73, "instrument list");
    const AdaptiveList* list = find_list(canvas, 0);
    ASSERT_TRUE(list);
    const AdaptiveList want{0, 5, 13, 41, 60, 0, 99, 5, 13, 1};
    EXPECT_EQ(std::memcmp(list, &want, sizeof want), 0);
    struct Row {
        int row;
        const char* number;
        const char* name;
        uint32_t attribute;
    };
    for (const Row& r : {Row{13, "01", "Bass", 6u}, Row{14, "02", "Lead synth", 48u}, Row{16, "04", "", 6u},
                         Row{72, "60", "", 6u}}) {
        EXPECT_EQ(screen_text(canvas, 2, r.row, 2), r.number);
        EXPECT_EQ(test::attr_at(canvas, 2, r.row), 32u);
        std::string shown = r.name;
        shown.resize(41, ' ');  // padded to T3 + 25 columns
        EXPECT_EQ(screen_text(canvas, 5, r.row, 41), shown) << r.row;
        EXPECT_EQ(test::attr_at(canvas, 45, r.row), r.attribute) << r.row;
    }
    // The name's cursor is the instrument page's own: column 5 + 2 in attribute 3.
    EXPECT_EQ(test::char_at(canvas, 7, 14), uint32_t('a'));
    EXPECT_EQ(test::attr_at(canvas, 7, 14), 3u);
    EXPECT_EQ(test::attr_at(canvas, 12, 14), 48u);

    // Keyboard table: notes named as on the pattern page, sample 0 as "..".
    EXPECT_EQ(screen_text(canvas, 48, 16, 3), "C-0");
    EXPECT_EQ(test::char_at(canvas, 51, 16), 168u);
    EXPECT_EQ(screen_text(canvas, 52, 16, 6), "=== ..");
    EXPECT_EQ(screen_text(canvas, 52, 17, 3), "^^^");
    EXPECT_EQ(test::attr_at(canvas, 48, 16), 2u);  // no table focus

    // d = 130 - 60 = 70: the titles centred over the right-hand area.
    EXPECT_EQ(screen_text(canvas, 87, 16, 15), "New Note Action");
    EXPECT_EQ(test::attr_at(canvas, 87, 16), 32u);
    EXPECT_EQ(screen_text(canvas, 80, 32, 29), "Duplicate Check Type & Action");
    // The three rules in colour 0 from pixel 480 to 1024.
    for (int y : {120, 240, 360}) {
        EXPECT_EQ(test::pixel_at(canvas, 480, y), canvas.color(0)) << y;
        EXPECT_EQ(test::pixel_at(canvas, 1024, y), canvas.color(0)) << y;
        EXPECT_NE(test::pixel_at(canvas, 1032, y), canvas.color(0)) << y;
    }

    // A current instrument below the visible rows ends the list; the cursor
    // past the end of its (empty) name is a blank.
    state.instrument = 80;
    canvas.render(state, editor, song.get());
    EXPECT_EQ(find_list(canvas, 0)->first, 21);
    EXPECT_EQ(screen_text(canvas, 2, 13, 2), "22");
    EXPECT_EQ(screen_text(canvas, 2, 72, 2), "81");
    EXPECT_EQ(test::attr_at(canvas, 5, 72), 48u);
    EXPECT_EQ(test::char_at(canvas, 7, 72), 32u);
    EXPECT_EQ(test::attr_at(canvas, 7, 72), 3u);
}

TEST_F(AdaptivePage, InstrumentListAndKeyboardTableAreCapped) {
    auto song = std::make_shared<VlSong>();
    song->instruments.resize(99, default_instrument_record());
    const std::string name = "Last one";
    std::copy(name.begin(), name.end(), song->instruments[98].begin() + 32);
    song->instruments[98][64 + 2 * 119] = 60;  // key 119 maps to C-5 ...
    song->instruments[98][65 + 2 * 119] = 7;   // ... of sample 7
    state.page = page_instrument_general;
    state.instrument = 98;
    state.instrument_state.focus = 10;
    state.instrument_state.key_row = 119;
    canvas.size(1280, 1600);  // 200 rows: more than 99 instruments and 120 keys
    canvas.render(state, editor, song.get());
    const AdaptiveList* instruments = find_list(canvas, 0);
    const AdaptiveList* keys = find_list(canvas, 1);
    ASSERT_TRUE(instruments && keys);
    EXPECT_EQ(instruments->rows, 99);
    EXPECT_EQ(instruments->columns, 26 + 25);  // 160 columns: T3 = 26
    EXPECT_EQ(keys->rows, 120);
    EXPECT_EQ(keys->col, 58);
    EXPECT_EQ(screen_text(canvas, 2, 111, 2), "99");
    EXPECT_EQ(screen_text(canvas, 5, 111, 8), "Last one");
    EXPECT_EQ(test::attr_at(canvas, 5, 111), 48u);
    EXPECT_EQ(screen_text(canvas, 2, 112, 2), "  ");
    // Key 119 (B-9) on row 16 + 119, mapped note and sample after glyph 168.
    EXPECT_EQ(screen_text(canvas, 58, 135, 3), "B-9");
    EXPECT_EQ(test::char_at(canvas, 61, 135), 168u);
    EXPECT_EQ(screen_text(canvas, 62, 135, 6), "C-5 07");
    EXPECT_EQ(test::attr_at(canvas, 58, 135), 48u);
    EXPECT_EQ(test::attr_at(canvas, 62, 135), 3u);  // key column 0 recoloured
    EXPECT_EQ(screen_text(canvas, 58, 136, 3), "   ");
}

}  // namespace
}  // namespace vl::ui
