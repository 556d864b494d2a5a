// The render pass: path choice by page and canvas size, the menu record, the
// modern palette against numpy (fixtures/render_expect.py), the File Menu's
// seven items, idempotence, and the pages that still say they are missing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "ui/dialogs/message_editor.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

using test::screen_text;

bool screen_has(const Canvas& c, const std::string& needle) {
    for (int r = 0; r < c.rows(); ++r)
        if (screen_text(c, 0, r, c.columns()).find(needle) != std::string::npos) return true;
    return false;
}

class RenderPass : public ::testing::Test {
protected:
    PatternEditor editor;
    State state;
    Canvas canvas;
};

TEST_F(RenderPass, PathChoiceByPageAndCanvasSize) {
    state.page = page_load_module;
    canvas.render(state, editor, nullptr);
    EXPECT_TRUE(canvas.adaptive_active);  // the module browser is adaptive even at 80 x 50
    EXPECT_EQ(screen_text(canvas, 43, 30, 16), "[Online catalog]");
    canvas.reference_pass = true;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 44, 35, 16), "[Online catalog]");
    canvas.reference_pass = false;

    state.page = page_spectrum;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(canvas.spectrum_frame, 0);
    canvas.size(1040, 400);
    canvas.render(state, editor, nullptr);
    EXPECT_TRUE(canvas.adaptive_active);
    ASSERT_EQ(canvas.panels.size(), 3u);  // top panel, caption, the stretched spectrum
    EXPECT_EQ(canvas.panels.back().width, 1040);

    // Page 0 stays on the plain path on a large canvas.
    state.page = page_pattern;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 5, 14, 12), " Channel 01 ");
    // So do the pages whose drawers fill any canvas: the Info page, the load messages, the
    // online catalog.
    state.load_messages = {"first", "last"};
    for (Page p : {page_info, page_load_messages, page_online_catalog}) {
        state.page = p;
        canvas.render(state, editor, nullptr);
        EXPECT_FALSE(canvas.adaptive_active) << p;
        EXPECT_TRUE(canvas.panels.empty()) << p;
    }
    state.page = page_load_messages;
    canvas.render(state, editor, nullptr);
    EXPECT_TRUE(screen_has(canvas, "first"));
}

TEST_F(RenderPass, MenuRecordInBothLooks) {
    state.page = page_main_menu;
    canvas.render(state, editor, nullptr);
    EXPECT_TRUE(canvas.menu.shown);
    EXPECT_EQ(canvas.menu.top, 14);
    EXPECT_EQ(canvas.menu.bottom_end, 47);
    EXPECT_EQ(canvas.menu.first_item_row, 18);
    EXPECT_EQ(canvas.menu.row_shift, 0);
    EXPECT_EQ(canvas.menu.item_count, 9);
    EXPECT_EQ(canvas.menu.right_end, 39);
    EXPECT_EQ(canvas.menu.item_right_end, 37);

    state.modern = true;
    state.menu_item = 1;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(canvas.menu.top, 12);
    EXPECT_EQ(canvas.menu.bottom_end, 45);
    EXPECT_EQ(canvas.menu.row_shift, -2);
    EXPECT_EQ(canvas.menu.first_item_row, 16);
    // The chosen item's row moved up with the menu: 19 + 3 - 2.
    EXPECT_EQ(test::attr_at(canvas, 9, 20), 35u);
    EXPECT_EQ(test::attr_at(canvas, 34, 20), 35u);

    state.page = page_pattern;
    canvas.render(state, editor, nullptr);
    EXPECT_FALSE(canvas.menu.shown);
    EXPECT_EQ(canvas.menu.top, 0);
}

TEST_F(RenderPass, FileMenuShowsSevenActionsInTheShellsOrder) {
    state.page = page_file_menu;
    state.menu_item = 6;
    canvas.render(state, editor, nullptr);
    const char* labels[7] = {" Load...", " New...", " Save Current", " Save As...", " Render WAV...",
                             " Online catalog...", " Quit"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(screen_text(canvas, 28, 21 + 3 * i, int(std::strlen(labels[i]))), labels[i]) << i;
    EXPECT_EQ(screen_text(canvas, 30, 18, 9), "File Menu");
    EXPECT_EQ(test::attr_at(canvas, 28, 39), 35u);
    EXPECT_EQ(test::attr_at(canvas, 50, 39), 35u);
    EXPECT_NE(test::attr_at(canvas, 28, 36), 35u);
    EXPECT_EQ(canvas.menu.item_count, 7);
}

TEST_F(RenderPass, ModernPaletteAgainstNumpy) {
    std::ifstream in(test::ui_data("render_modern.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        int preset, colour;
        std::string rgb;
        s >> preset >> colour >> rgb;
        canvas.palette = palette_presets[std::size_t(preset)].colours;
        state.modern = true;
        canvas.render(state, editor, nullptr);
        EXPECT_EQ(canvas.color(unsigned(colour)), std::stoul(rgb, nullptr, 16)) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 7 * 3);
    // Preset 2 stays as it is.
    canvas.palette = palette_presets[2].colours;
    canvas.render(state, editor, nullptr);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(canvas.modern_palette[i].r, canvas.palette[i].r);
        EXPECT_EQ(canvas.modern_palette[i].g, canvas.palette[i].g);
        EXPECT_EQ(canvas.modern_palette[i].b, canvas.palette[i].b);
    }
}

TEST_F(RenderPass, TwoRendersOfOneStateAreIdentical) {
    auto song = load_song(test::read_file(test::corpus_dir() / "modules/mod/circuslinux-data__hiscore.mod"));
    editor.attach(song);
    for (Page p : {page_pattern, page_help, page_midi, page_load_sample, page_main_menu, page_keyboard,
                   page_load_messages}) {
        state.page = p;
        state.modern = p == page_main_menu;
        state.load_messages = {"one", "two"};
        canvas.help_cards.push_back({1, "stale", "card"});
        canvas.render(state, editor, song.get());
        const auto pixels = canvas.pixels;
        const auto attributes = canvas.attributes;
        const auto characters = canvas.characters;
        canvas.render(state, editor, song.get());
        EXPECT_EQ(canvas.pixels, pixels) << p;
        EXPECT_EQ(canvas.attributes, attributes) << p;
        EXPECT_EQ(canvas.characters, characters) << p;
        for (const auto& card : canvas.help_cards) EXPECT_NE(card.left, "stale");
    }
}

TEST_F(RenderPass, MessagePageWithoutItsEditorDrawsAnEmptyBody) {
    // A state without the window's message editor: the page's frame, no text.
    state.page = page_message;
    canvas.render(state, editor, nullptr);
    const std::string before = screen_text(canvas, 0, 13, 80);
    state.message = std::make_shared<MessageEditor>();
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 0, 13, 80), before);  // an empty message shows the same body
    state.message.reset();

    state.page = page_samples;
    state.modern = true;
    canvas.render(state, editor, nullptr);
    EXPECT_FALSE(canvas.adaptive_active);

    // The expanded Info page has no frame, no top panel and no caption: its
    // first window covers the screen from row 1.
    state.page = page_info;
    state.modern = false;
    state.info_expanded = true;
    canvas.render(state, editor, nullptr);
    EXPECT_FALSE(screen_has(canvas, "Info Page"));
    EXPECT_EQ(screen_text(canvas, 2, 2, 2), "01");
}

TEST_F(RenderPass, NfoViewFillsItsRecordAndEndsThePass) {
    auto art = std::make_shared<AnsiArt>();
    art->width = 3;
    state.page = page_help;
    state.nfo_open = true;
    state.nfo_document = art;
    state.nfo_top = 7;
    state.nfo_zoom = 2;
    state.nfo_fit = true;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(canvas.nfo.document, art);
    EXPECT_EQ(canvas.nfo.first_line, 7);
    EXPECT_EQ(canvas.nfo.zoom, 2);
    EXPECT_EQ(canvas.nfo.fit, 1);
    EXPECT_EQ(screen_text(canvas, 28, 11, 21), "Song notes view - NFO");
    EXPECT_FALSE(screen_has(canvas, "Done"));
    state.nfo_open = false;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(canvas.nfo.document, nullptr);
    EXPECT_TRUE(screen_has(canvas, "Done"));
}

TEST_F(RenderPass, PaletteNumberEntry) {
    state.page = page_palette;
    state.palette_entry_open = true;
    for (const auto& [typed, shown, cursor] :
         {std::tuple{"", "    ", 44}, std::tuple{"42", "42  ", 46}, std::tuple{"12345", "123 ", 47}}) {  // the cursor sits on the fourth cell
        state.palette_entry_text = typed;
        canvas.render(state, editor, nullptr);
        EXPECT_EQ(screen_text(canvas, 44, 26, 4), shown);
        EXPECT_EQ(test::attr_at(canvas, 44, 26) == 48u, cursor == 44);
        EXPECT_EQ(test::attr_at(canvas, cursor, 26), 48u) << typed;
        EXPECT_EQ(test::char_at(canvas, cursor, 26), 32u);
    }
}

TEST_F(RenderPass, KeyboardAndLoadMessagePages) {
    state.page = page_keyboard;
    state.key_log[9] = 0xAB;
    state.key_down[10] = 1;
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 2 + 3, 16, 2), "AB");
    EXPECT_EQ(screen_text(canvas, 29 + 6, 16, 2), "0A");
    EXPECT_EQ(test::attr_at(canvas, 29 + 6, 16), 3u);
    EXPECT_EQ(test::attr_at(canvas, 29 + 3, 16), 2u);

    state.page = page_load_messages;
    state.load_messages = {"first", "last"};
    canvas.render(state, editor, nullptr);
    EXPECT_EQ(screen_text(canvas, 34, 11, 11), "Load Module");
    EXPECT_EQ(screen_text(canvas, 3, 14, 5), "first");
    EXPECT_EQ(test::attr_at(canvas, 3, 14), 2u);
    EXPECT_EQ(test::attr_at(canvas, 3, 15), 5u);
}

}  // namespace
}  // namespace vl::ui
