// Input geometry, the help page, the MIDI page and the browser bodies: the
// documented examples as tables, and the sample browser's waveform of a
// corpus sample against numpy (fixtures/render_expect.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "canvas_support.hpp"
#include "core/error.hpp"
#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "ui/pages/browser_bodies.hpp"
#include "ui/pages/help_page.hpp"
#include "ui/pages/input_geometry.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

std::string screen_text(const Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(test::char_at(c, col + i, row));
    return s;
}

// ---- input geometry ---------------------------------------------------------

TEST(InputGeometry, MidiBarsStoreScaledValues) {
    PatternEditor editor;
    editor.song = std::make_shared<VlSong>();
    State state;
    state.page = page_midi;
    struct Case {
        int x, y;
        bool dragging;
        int bar;
        unsigned offset, expected;
        int focus;
    };
    const Case cases[] = {
        {304, 23 * 8 + 3, false, 0, pe::ds::midi_amplification, 100, 13},  // (100 x 200 + 100) / 200
        {204, 24 * 8, false, 1, pe::ds::c5_note, 0, 14},
        {404, 24 * 8 + 7, false, 1, pe::ds::c5_note, 127, 14},
        {1000, 0, true, 1, pe::ds::c5_note, 127, 14},  // dragging past the end clamps
        {100, 0, true, 1, pe::ds::c5_note, 0, 14},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(scalar_mouse(state, editor, c.x, c.y, c.dragging)) << c.x;
        EXPECT_EQ(state.dragged_bar, c.bar);
        EXPECT_EQ(editor.get(c.offset, 8), c.expected) << c.x;
        EXPECT_EQ(state.midi.focus, c.focus);
    }
    EXPECT_TRUE(scalar_mouse(state, editor, 304, 28 * 8, false));
    EXPECT_EQ(editor.song->header[53], 16);  // (100 x 32 + 100) / 200
    EXPECT_TRUE(editor.modified);
    // Misses, a bad dragged bar, and the output sub-page.
    EXPECT_FALSE(scalar_mouse(state, editor, 199, 23 * 8, false));
    EXPECT_FALSE(scalar_mouse(state, editor, 300, 25 * 8, false));
    state.dragged_bar = 3;
    EXPECT_FALSE(scalar_mouse(state, editor, 300, 0, true));
    state.midi.output_page = true;
    editor.set(pe::ds::midi_amplification, 7, 8);
    EXPECT_FALSE(scalar_mouse(state, editor, 304, 23 * 8, false));
    EXPECT_EQ(editor.get(pe::ds::midi_amplification, 8), 7u);
    state.page = page_pattern;
    EXPECT_FALSE(scalar_mouse(state, editor, 330, 23 * 8, false));
}

TEST(InputGeometry, BarValuesAtPixelColumns) {
    struct Case {
        bool midi;
        int bar, x, value;
    };
    const Case cases[] = {
        {false, 4, 300, 32}, {false, 4, 600, 200}, {false, 4, 400, 108}, {false, 0, 330, 6}, {false, 0, 400, 8},
        {false, 3, 324, 0},  {false, 2, 350, 26},  {true, 0, 304, 100},   {true, 1, 304, 64},  {true, 2, 304, 16},
        {true, 0, 150, 0},   {true, 1, 999, 127},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.midi ? midi_bar_value(c.bar, c.x) : option_bar_value(c.bar, c.x), c.value)
            << c.midi << " " << c.bar << " " << c.x;
}

TEST(InputGeometry, OptionBarsHitAndStoreThroughTheEditor) {
    PatternEditor editor;
    editor.attach(load_song(test::read_file(test::corpus_dir() / "modules/mod/circuslinux-data__hiscore.mod")));
    State state;
    state.page = page_pattern_options;
    // Bar 4 (the pattern length) hit at x = 300 misses: it starts at 320.
    // Dragged there it stores 32 rows, at x = 600 the maximum 200, and the
    // editor reads the stored length back.
    EXPECT_FALSE(scalar_mouse(state, editor, 300, 35 * 8, false));
    state.dragged_bar = 4;
    for (const auto& [x, value] : {std::pair{300, 32u}, std::pair{600, 200u}}) {
        ASSERT_TRUE(scalar_mouse(state, editor, x, 0, true)) << x;
        EXPECT_EQ(editor.option_value(4), value) << x;
        EXPECT_EQ(editor.get(pe::ds::last_row, 16) + 1, value) << x;
        EXPECT_EQ(state.options_focus, 4);
        EXPECT_EQ(state.dragged_bar, 4);
    }
}

TEST(InputGeometry, WheelTargetsAndDeltas) {
    struct Case {
        Page page;
        int col, row, target;
    };
    const Case cases[] = {
        {2, 35, 20, 4}, {3, 35, 20, 0}, {2, 20, 10, 0}, {2, 20, 13, 1}, {0, 0, 15, 1}, {0, 0, 14, 0},
        {9, 3, 13, 2},  {10, 55, 33, 3}, {9, 56, 33, 0}, {20, 46, 22, 3}, {22, 64, 16, 3}, {22, 64, 15, 0},
        {6, 2, 15, 1},  {6, 10, 15, 0}, {19, 79, 0, 1}, {16, 0, 46, 1}, {8, 0, 45, 0}, {1, 34, 47, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wheel_target(c.page, c.col, c.row), c.target) << c.page << " " << c.col << "," << c.row;
    EXPECT_EQ(wheel_row_delta(0, -2, 0), -2);
    EXPECT_EQ(wheel_row_delta(0, 3, 4), 12);
    EXPECT_EQ(wheel_row_delta(6, -2, 8), -6);
    EXPECT_TRUE(help_done_hit(page_help, 34, 46));
    EXPECT_TRUE(help_done_hit(page_help, 45, 48));
    EXPECT_FALSE(help_done_hit(page_help, 46, 48));
    EXPECT_FALSE(help_done_hit(page_pattern, 40, 47));
}

TEST(InputGeometry, OpenHelpChoosesTheContext) {
    struct Case {
        Page page;
        bool variant, output;
        uint32_t context;
    };
    const Case cases[] = {{0, false, false, 1},  {17, false, false, 1}, {6, true, false, 4}, {6, false, false, 0},
                          {26, false, true, 11}, {26, false, false, 13}, {10, false, false, 0}, {23, false, false, 8}};
    for (const Case& c : cases) {
        State state;
        state.page = c.page;
        state.order_list_variant = c.variant;
        state.midi.output_page = c.output;
        state.help.remembered_top[c.context] = 1000;
        state.help.windows_help = 1;
        open_help(state);
        EXPECT_EQ(state.page, page_help);
        EXPECT_EQ(state.help.context, c.context) << c.page;
        EXPECT_EQ(state.help.return_page, c.page);
        EXPECT_EQ(state.help.windows_help, 0);
        const uint32_t lines = original_help_lengths[c.context];
        EXPECT_EQ(state.help.top, lines > 32 ? lines - 32 : 0u);
    }
    State state;
    state.page = page_help;
    state.help.context = 5;
    open_help(state);
    EXPECT_EQ(state.help.context, 5u);
}

// ---- help page -----------------------------------------------------------------

TEST(HelpPage, MoveAndToggle) {
    HelpDisplay h;
    h.context = 1;
    h.move(65535);
    EXPECT_EQ(h.top, 217u);
    h.move(-1);
    EXPECT_EQ(h.top, 216u);
    h.move(-65535);
    EXPECT_EQ(h.top, 0u);
    h.move(-1);
    EXPECT_EQ(h.top, 0u);
    h.context = 3;
    h.move(65535);
    EXPECT_EQ(h.top, 0u);

    h.context = 1;
    h.top = 200;
    h.toggle_port();
    EXPECT_EQ(h.windows_help, 1);
    EXPECT_EQ(h.top, 0u);
    h.move(65535);
    EXPECT_EQ(h.top, 94u - 32u);
    h.rows = 40;  // the context help's highest first line is now 209
    h.toggle_port();
    EXPECT_EQ(h.windows_help, 0);
    EXPECT_EQ(h.top, 200u);
    h.toggle_port();
    h.rows = 60;
    h.toggle_port();
    EXPECT_EQ(h.top, 249u - 60u);
}

TEST(HelpPage, TextsHaveTheirLineCountsAndQuotedLines) {
    const uint32_t lengths[16] = {50, 249, 76, 32, 50, 32, 32, 81, 32, 61, 32, 32, 47, 32, 32, 0};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(original_help_lengths[std::size_t(k)], lengths[k]);
    EXPECT_EQ(original_help_contexts[15], nullptr);
    auto line = [](int ctx, int i) { return std::string(reinterpret_cast<const char*>(original_help_contexts[std::size_t(ctx)][i].text)); };
    EXPECT_EQ(line(1, 1).substr(3, 12), "Pattern Edit");
    EXPECT_EQ(line(3, 1), "Global Keys.");
    // Line 5 of the order list help: N, blanks to the description column, the description.
    EXPECT_EQ(original_help_contexts[0][5].column, 5u);
    EXPECT_EQ(line(0, 5), "N\xFF\x11  Insert next pattern ");  // 17 blanks, then the description
    EXPECT_EQ(original_help_contexts[3][1].column, 3u);
    EXPECT_EQ(original_help_contexts[5], original_help_contexts[3]);
    EXPECT_EQ(std::string(port_help_lines[0]), "WINDOWS HELP");
    EXPECT_EQ(std::string(port_help_lines[87]), "CRT DISPLAY");
    EXPECT_EQ(port_help_hint, "Tab: VL / Windows help");
    EXPECT_EQ(port_help_version.rfind("Ferrow Vodi v", 0), 0u);
}

TEST(HelpPage, BodyCardsAndFooter) {
    PatternEditor editor;
    State state;
    Canvas canvas;
    state.page = page_help;
    state.help.context = 1;
    state.help.modern_keys = 1;
    canvas.render(state, editor, nullptr);
    // Title box of Pattern Edit on row 14, and the Ctrl substitutions somewhere in the text.
    EXPECT_EQ(screen_text(canvas, 34, 14, 12), "Pattern Edit");
    EXPECT_EQ(test::attr_at(canvas, 34, 14), 6u);
    EXPECT_EQ(screen_text(canvas, 38, 47, 4), "Done");
    EXPECT_EQ(test::attr_at(canvas, 38, 47), 0x23u);
    EXPECT_EQ(screen_text(canvas, 2, 48, 22), "Tab: VL / Windows help");
    bool modern_line = false;
    for (state.help.top = 0; state.help.top < 249; state.help.top += 32) {
        canvas.render(state, editor, nullptr);
        for (int r = 13; r <= 44; ++r)
            if (screen_text(canvas, 5, r, 51) == "Ctrl-Shift-C      Toggle centralise cursor (Modern)") modern_line = true;
    }
    EXPECT_TRUE(modern_line);

    state.help.top = 0;
    state.help.windows_help = 1;
    state.modern = true;
    canvas.render(state, editor, nullptr);
    ASSERT_EQ(canvas.help_cards.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(canvas.help_cards[std::size_t(i)].row, 13 + 2 * i);
    EXPECT_EQ(canvas.help_cards[0].left, "");
    EXPECT_EQ(canvas.help_cards[0].right, "WINDOWS HELP");
    EXPECT_EQ(canvas.help_cards[2].left, "PgUp / PgDn");
    EXPECT_EQ(canvas.help_cards[2].right, "Scroll one page");

    state.modern = false;
    canvas.render(state, editor, nullptr);
    EXPECT_TRUE(canvas.help_cards.empty());
    EXPECT_EQ(screen_text(canvas, 3, 13, 12), "WINDOWS HELP");
    EXPECT_EQ(test::attr_at(canvas, 3, 13), 0x13u);
    EXPECT_EQ(test::attr_at(canvas, 3, 15), 6u);
}

// The help box's frame stands in columns 1 and 78 of the 80-column page: no
// line of either help, shown anywhere in its text, may leave a mark right of
// column 77. A canvas whose shown lines all lie past the end of the text is
// the frame alone; every cell right of the text area must be as it shows
// them. On the 80 x 50 page and in the adaptive layout's larger canvases
// (which draw the 80 columns centred in a wider box), in both skins.
TEST(HelpPage, NoLinePassesTheRightEdgeOfTheBox) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{640, 400}, {648, 408}, {1040, 560}, {1920, 1080}};
    struct Text {
        const char* name;
        uint32_t context;
        bool windows_help, modern_keys;
    };
    std::vector<Text> texts;
    for (uint32_t context = 0; context < 15; ++context) {
        const bool shared = std::find(original_help_contexts.begin(), original_help_contexts.begin() + context,
                                      original_help_contexts[context]) != original_help_contexts.begin() + context;
        if (!shared) texts.push_back({"context help", context, false, false});  // the global keys' list once
    }
    texts.push_back({"context help, modern keys", 1, false, true});
    texts.push_back({"Windows help", 0, true, false});
    PatternEditor editor;
    for (const Size size : sizes)
        for (const bool modern : {false, true})
            for (const Text& t : texts) {
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                             (modern ? ", hi-res skin, " : ", plain skin, ") + t.name + " " +
                             std::to_string(t.context));
                State state;
                state.page = page_help;
                state.modern = modern;
                state.help.context = t.context;
                state.help.windows_help = t.windows_help;
                state.help.modern_keys = t.modern_keys;
                const uint32_t lines = t.windows_help ? 94u : original_help_lengths[t.context];
                Canvas frame;
                frame.size(size.width, size.height);
                state.help.top = lines;
                frame.render(state, editor, nullptr);
                const int cols = frame.columns(), rows = frame.rows();
                // The 80 columns start here; the text area's rows end five above the canvas's last.
                const int first = (cols - 80) / 2, last_text_row = rows == 50 ? 44 : rows - 6;
                Canvas shown;
                shown.size(size.width, size.height);
                std::string mark;  // the first line found to pass the edge
                for (uint32_t top = 0; top < lines && mark.empty(); top += 32) {
                    state.help.top = top;
                    shown.render(state, editor, nullptr);
                    for (int row = 13; row <= last_text_row && mark.empty(); ++row)
                        for (int col = first + 78; col < cols && mark.empty(); ++col)
                            if (test::char_at(shown, col, row) != test::char_at(frame, col, row) ||
                                test::attr_at(shown, col, row) != test::attr_at(frame, col, row))
                                mark = "column " + std::to_string(col - first) + ": " +
                                       screen_text(shown, first, row, 80);
                }
                EXPECT_EQ(mark, "");
            }
}

// ---- MIDI page -----------------------------------------------------------------

TEST(MidiPage, MidiScreen) {
    PatternEditor editor;
    editor.song = std::make_shared<VlSong>();
    State state;
    Canvas canvas;
    state.page = page_midi;
    state.midi.input_status = 144;
    state.midi.input_data1 = 60;
    state.midi.input_data2 = 127;
    state.midi.input_names = {"Twenty characters ab", "Short"};
    state.midi.input_selected = 0;
    state.midi.focus = 24;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 2, 13, 20), "MIDI Input: 90 3C 7F");
    EXPECT_EQ(screen_text(canvas, 55, 14, 23), "< Twenty character... >");
    EXPECT_EQ(screen_text(canvas, 76, 14, 2), " >");
    EXPECT_EQ(test::attr_at(canvas, 55, 14), 48u);
    EXPECT_EQ(screen_text(canvas, 55, 16, 23), "< No devices          >");
    EXPECT_EQ(screen_text(canvas, 55, 25, 22), "Input ready to select.");
    const std::string off = screen_text(canvas, 25, 15, 3);
    EXPECT_TRUE(off == "On " || off == "Off");
    EXPECT_EQ(test::attr_at(canvas, 25, 15), 2u);

    state.midi.focus = 7;
    state.midi.input_selected = 2;
    state.midi.input_names.resize(2);
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(test::attr_at(canvas, 25, 15), 3u);
    EXPECT_EQ(screen_text(canvas, 55, 14, 23), "< None" + std::string(15, ' ') + " >");
}

TEST(MidiPage, OutputConfigurationAndTheZxxWindow) {
    PatternEditor editor;
    State state;
    Canvas canvas;
    state.page = page_midi;
    state.midi.output_page = true;
    for (std::size_t slot = 0; slot < 153; ++slot) state.midi_macros.image[slot * 32] = uint8_t('A' + slot % 26);
    std::fill_n(state.midi_macros.image.begin() + 9 * 32, 31, uint8_t('x'));  // SF0: 31 characters
    state.midi.zxx_top = 249;
    state.midi.output_focus = 40;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 13, 24, 2), "SF");
    EXPECT_EQ(screen_text(canvas, 15, 39, 1), "F");
    EXPECT_EQ(screen_text(canvas, 17, 24, 32), std::string(31, 'x') + " ");
    EXPECT_EQ(screen_text(canvas, 17, 42, 1), std::string(1, char('A' + 146 % 26)));
    EXPECT_EQ(screen_text(canvas, 17, 48, 1), std::string(1, char('A' + 152 % 26)));
    EXPECT_EQ(test::attr_at(canvas, 17, 48), 48u);
    EXPECT_EQ(screen_text(canvas, 62, 42, 11), "Zxx top: F9");

    state.midi.zxx_top = 250;
    try {
        canvas.render(state, editor, nullptr);
        FAIL() << "no error";
    } catch (const CoreError& e) {
        EXPECT_STREQ(e.what(), "Invalid MIDI Zxx view position");
    }
    // Rows before the Zxx window stay drawn.
    EXPECT_EQ(screen_text(canvas, 13, 39, 3), "SFF");
    EXPECT_EQ(screen_text(canvas, 13, 42, 3), "Zxx");
    EXPECT_EQ(screen_text(canvas, 17, 42, 1), " ");
}

// ---- browser bodies --------------------------------------------------------------

TEST(Browsers, ModuleListWindowAndLabels) {
    PatternEditor editor;
    State state;
    Canvas canvas;
    canvas.reference_pass = true;
    state.page = page_load_module;
    for (int i = 0; i < 60; ++i) state.file_names.push_back("file" + std::to_string(i));
    state.file_display_names.assign(60, "");
    state.file_display_names[39] = "naïve";
    for (const auto& [cursor, first] : {std::pair{5u, 0}, std::pair{40u, 10}}) {
        state.file_cursor = cursor;
        canvas.render(state, editor, nullptr);
        std::string name = "file" + std::to_string(first);
        name.resize(38, ' ');
        EXPECT_EQ(screen_text(canvas, 3, 13, 38), name);
        EXPECT_EQ(test::attr_at(canvas, 3, 13 + int(cursor) - first), 48u);
    }
    // The UTF-8 name through host text: 'ï' is glyph 139 of the screen code page.
    EXPECT_EQ(test::char_at(canvas, 5, 42), 139u);
    EXPECT_EQ(screen_text(canvas, 3, 43, 6), "file40");
}

TEST(Browsers, ModuleSearchCursorAndSavePageButtons) {
    PatternEditor editor;
    State state;
    Canvas canvas;
    canvas.reference_pass = true;
    state.page = page_save_module;
    state.module_search = "caf\xC3\xA9";  // four characters in five bytes
    state.module_focus = 3;
    state.module_size = "12345";
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(test::attr_at(canvas, 55, 37), 96u);
    EXPECT_NE(test::attr_at(canvas, 54, 37), 96u);
    EXPECT_EQ(screen_text(canvas, 51, 41, 5), "12345");
    for (int col : {69, 77})
        for (int row : {15, 23}) EXPECT_EQ(test::attr_at(canvas, col, row), 33u) << col << "," << row;
    EXPECT_NE(screen_text(canvas, 44, 35, 16), "[Online catalog]");
    state.module_focus = 4;
    canvas.render(state, editor, nullptr);
    EXPECT_NE(test::attr_at(canvas, 55, 37), 96u);
}

TEST(Browsers, SampleWaveformOfACorpusSampleMatchesNumpy) {
    auto song = load_song(test::read_file(test::corpus_dir() / "modules/mod/circuslinux-data__hiscore.mod"));
    std::ifstream in(test::ui_data("render_wave.txt"));
    std::string line;
    int samples = 0;
    PatternEditor editor;
    Canvas canvas;
    while (std::getline(in, line)) {
        const int s = std::stoi(line);
        State state;
        state.page = page_load_sample;
        state.wave_preview = true;
        state.sample_record = std::make_shared<VlSample>(song->samples[std::size_t(s)]);
        ASSERT_TRUE(state.sample_record->header[18] & 1);
        canvas.render(state, editor, song.get());
        const uint32_t on = canvas.color(13), off = canvas.color(0);
        int set = 0;
        for (int y = 0; y < 32; ++y) {
            std::getline(in, line);
            for (int x = 0; x < 248; ++x) {
                const uint32_t px = test::pixel_at(canvas, 368 + x, 200 + y);
                ASSERT_EQ(px, line[std::size_t(x)] == '1' ? on : off) << "sample " << s << " x " << x << " y " << y;
                set += line[std::size_t(x)] == '1';
            }
        }
        EXPECT_GT(set, 248);
        ++samples;
    }
    EXPECT_EQ(samples, 5);
}

TEST(Browsers, LoopMarkersStayInsideThePreview) {
    VlSample sample;
    sample.header[18] = 0x31;  // data, loop, sustain loop
    sample.pcm.assign(1000, 0);
    auto put = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) sample.header[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        uint32_t length, loop_start, loop_end, sustain_start;
        int column;  // -1: no marker from the loop start
    };
    const Case cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 247},  // 64-bit product: the last column
        {1000, 500, 1000, 0, 124},            // (500 + 500 x 247) / 1000
        {1000, 1001, 0, 0, -1},               // beyond the length: nothing
        {0, 5, 0, 0, -1},                     // no length: nothing
    };
    for (const Case& c : cases) {
        put(48, c.length);
        put(52, c.loop_start);
        put(56, c.loop_end);
        put(64, c.sustain_start);
        put(68, c.sustain_start);
        const auto bits = wave_bitmap(&sample, &sample);
        if (c.column >= 0) {
            for (int k = 0; k < 32; ++k)
                EXPECT_EQ(bits[std::size_t(k)][std::size_t(c.column)], ((k - 1) & 2) == 0 || k == 16) << k;
        } else {
            // Only the flat line of the silent data on row 16 (and the other markers at column 0).
            for (int x = 1; x < 248; ++x)
                for (int k = 0; k < 32; ++k) EXPECT_EQ(bits[std::size_t(k)][std::size_t(x)], k == 16) << x << "," << k;
        }
    }
}

TEST(Browsers, SampleRecordPanelAndNameCursor) {
    PatternEditor editor;
    State state;
    Canvas canvas;
    state.page = page_sample_library;
    state.file_names = {"one.wav", "two.wav"};
    state.entry_titles = {"", "Snare?"};
    state.file_display_names = {"one-utf8.wav", "two-utf8.wav"};
    state.sample_entry_kinds = {0, 4};
    state.file_cursor = 0;
    state.sample_focus = 0;
    state.text_cursor = 3;
    auto sample = std::make_shared<VlSample>();
    auto put = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) sample->header[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    sample->header[18] = 0x10 | 0x40 | 0x20;  // ping-pong loop, forward sustain loop
    const char name[] = "Kick\xE9";
    std::copy(name, name + 5, sample->header.begin() + 20);
    put(60, 12345678);
    put(52, 100);
    put(56, 2000);
    put(64, 7);
    put(68, 9);
    sample->pcm.assign(300, 0);
    state.sample_record = sample;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 64, 14, 7), "2345678");  // modulo 10,000,000
    EXPECT_EQ(screen_text(canvas, 64, 15, 12), "On Ping Pong");
    EXPECT_EQ(screen_text(canvas, 64, 16, 7), "0000100");
    EXPECT_EQ(screen_text(canvas, 64, 18, 11), "On Forwards");
    EXPECT_EQ(screen_text(canvas, 64, 21, 6), "8 bits");
    EXPECT_EQ(screen_text(canvas, 64, 22, 8), "00000300");
    // The cursor entry shows the record's name (byte 0xE9, above 225, as a blank) with the
    // name cursor on its fourth character; the other entry's '?' title gives
    // way to its display name.
    EXPECT_EQ(screen_text(canvas, 6, 13, 5), "Kick ");
    EXPECT_EQ(test::attr_at(canvas, 9, 13), 48u);
    EXPECT_EQ(screen_text(canvas, 6, 14, 12), "two-utf8.wav");
    EXPECT_EQ(screen_text(canvas, 2, 14, 3), "002");
    EXPECT_EQ(test::attr_at(canvas, 6, 14), 2u);
    EXPECT_EQ(screen_text(canvas, 0, 49, 6), "[<] [>");
}

// Cursors and first rows far past the lists draw what any position past them draws: no sum
// of a first row and a row wraps round to show an entry or a highlight that is not there.
TEST(Browsers, ExtremeCursorsAndPositionsStayOnTheCanvas) {
    PatternEditor editor;
    Canvas canvas;
    canvas.reference_pass = true;
    const uint32_t far = std::numeric_limits<uint32_t>::max();
    const auto draw = [&](State& state) {
        canvas.render(state, editor, nullptr);
        return std::make_pair(canvas.characters, canvas.attributes);
    };
    for (Page page : {page_load_module, page_save_module, page_load_sample, page_sample_library, page_load_instrument,
                      page_help}) {
        SCOPED_TRACE(page);
        State state;
        state.page = page;
        state.file_names = {"a", "b"};
        state.directory_names = {"d"};
        state.place_names = {"p"};
        state.entry_titles = {"t"};
        state.sample_entry_kinds = {1, 2};
        state.instrument_entry_kinds = {9, 3};
        state.sample_focus = 6;
        state.sample_record = std::make_shared<VlSample>();
        state.help.context = 14;
        const auto positions = [&state] {
            return std::vector<uint32_t*>{&state.file_cursor, &state.file_top, &state.directory_cursor,
                                          &state.directory_top, &state.place_cursor, &state.instrument_top,
                                          &state.text_cursor, &state.number_cursor, &state.help.top};
        };
        for (uint32_t* v : positions()) *v = 1000;
        const auto past = draw(state);
        for (uint32_t* v : positions()) *v = far;
        EXPECT_EQ(draw(state), past);
        const uint32_t sizes = uint32_t(canvas.columns() * canvas.rows());
        EXPECT_EQ(canvas.characters.size(), sizes);

        state.file_top = 0;
        state.help.windows_help = 1;
        state.modern = true;
        state.file_cursor = 1000;
        const auto below = draw(state);
        state.file_cursor = far - 1;
        EXPECT_EQ(draw(state), below);
    }
}

TEST(Browsers, InstrumentBrowserColumns) {
    PatternEditor editor;
    State state;
    Canvas canvas;
    state.page = page_load_instrument;
    state.file_names = {"a.iti", "b.iti", "c.vl", "d.iti"};
    state.entry_titles = {"Alpha", "Beta", "Song", "Delta"};
    state.instrument_entry_kinds = {3, 4, 8, 1};
    state.instrument_sample_counts = {0, 1, 0, 5};
    state.instrument_sizes = {12, 7, 300, 1};
    state.available_samples = 42;
    state.file_cursor = 1;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 45, 13, 10), "No Samples");
    EXPECT_EQ(screen_text(canvas, 45, 14, 8), "1 Sample");
    EXPECT_EQ(screen_text(canvas, 47, 15, 6), "Module");
    EXPECT_EQ(test::char_at(canvas, 45, 15), 154u);
    EXPECT_EQ(screen_text(canvas, 56, 13, 3), "12k");
    EXPECT_EQ(screen_text(canvas, 6, 14, 4), "Beta");
    EXPECT_EQ(test::attr_at(canvas, 6, 14), 48u);
    EXPECT_EQ(test::attr_at(canvas, 6, 16), 5u);
    EXPECT_EQ(test::attr_at(canvas, 31, 14), 50u);
    EXPECT_EQ(screen_text(canvas, 64, 14, 11), "Samples: 42");
}

}  // namespace
}  // namespace vl::ui
