// The sample and instrument pages on the road the user takes. They act on the
// slot they show, however the user reached them: a table of (way to the page)
// x (command), the pattern page's instrument number moved first, so that a
// command reading it instead of the page's slot hits another slot. Ctrl+E on
// the sample browser asks about an edited sample before it lists again.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/input/key_packet.hpp"
#include "app/pages/instrument_page.hpp"
#include "app/pages/menus.hpp"
#include "app/pages/navigate.hpp"
#include "browsers/module_browser.hpp"
#include "browsers/sample_pages.hpp"
#include "shell_road_rig.hpp"
#include "song/sample_file.hpp"
#include "support/test_support.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "ui/state/midi_configuration.hpp"

namespace samplepagesroad {

namespace ui = vl::ui;
namespace fs = std::filesystem;
using namespace vl::keys;

// Six samples and six instruments, each different from the others.
vl::VlSample sample_with(int seed) {
    vl::VlSample s;
    s.header = vl::default_sample_header();
    s.header[20] = uint8_t('A' + seed);
    for (int i = 0; i < 40; ++i) s.pcm.push_back(int16_t((seed + 1) * 3 + i));  // 8-bit values
    s.header[18] = 1;
    s.header[48] = 40;
    return s;
}

struct Road {
    vl::MidiConfiguration midi;
    fs::path dir;
    // The prompts' answers in turn (nullopt: refused); none left: refused.
    std::deque<std::optional<unsigned>> answers;
    std::vector<std::string> asked;
    std::vector<fs::path> exported;
    std::unique_ptr<vl::SamplePages> pages;
    std::shared_ptr<vl::VlSong> loaded;
    std::unique_ptr<vl::ModuleBrowser> browser;
    shellrig::ShellRoad t{[this](vl::RoadShell& s) { attach(s); }};
    // The module browser keeps the document as the window's owning pointer.
    std::unique_ptr<vl::PatternEditor> document{&t.rig.editor};

    bool prompt(const std::string& text, unsigned& value) {
        asked.push_back(text + " " + std::to_string(value));
        if (answers.empty()) return false;
        const std::optional<unsigned> a = answers.front();
        answers.pop_front();
        if (a) value = *a;
        return a.has_value();
    }

    void attach(vl::RoadShell& s) {
        s.navigate = [this](int rows, int columns) {
            vl::PageContext c = t.rig.context;
            vl::navigate(c, rows, columns);
        };
        const auto number = [this](const std::string& text, unsigned& value, unsigned, unsigned) {
            return prompt(text, value);
        };
        s.commands.sample_library = [this] { pages->library_command(); };
        // Ctrl+E as the window runs it: the browsers decide.
        s.browser.rescan = [this] { (void)pages->refresh_folders(); };
        s.commands.refresh_folders = [this] { (void)pages->refresh_folders(); };
        s.samples.key = [this](uint32_t packet, uint32_t ch) { return pages->key(packet, ch); };
        s.samples.mouse_down = [this](int col, int row, int px, int py) {
            return pages->mouse_down(col, row, px, py) ? 1 : 0;
        };
        s.samples.double_click = [this](int col, int row, int px, int py) {
            return pages->double_click(col, row, px, py);
        };
        s.browser.instrument_import = [this](bool library) { browser->instrument_import(library); };
        s.browser.instrument_key = [this](uint32_t vk, bool shift, bool ctrl, bool alt) {
            return browser->instrument_browser_key(vk, shift, ctrl, alt);
        };
        // The rig attaches the global Ctrl+F4 and Instrument Menu command last; it opens this browser.
        t.instrument_browser = [this](bool library) { browser->instrument_import(library); };
        vl::SampleCommandHooks commands;
        commands.number = number;
        commands.stop_audio = [] {};
        commands.export_sample = [this](unsigned format) { pages->export_sample(vl::SampleFile::Format(format)); };
        vl::attach_song_pages(s, {[this] { return t.rig.context; }, midi, {}, commands});
    }

    Road() {
        dir = vl::test::temp_dir(std::string("shown_slot_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        t.number = [this](const std::string& text, unsigned& value, unsigned, unsigned) { return prompt(text, value); };
        t.rig.host.open_sample_browser = [this] { pages->library_command(ui::page_load_sample); };

        vl::ModuleBrowser::Hooks h;
        h.prompt = [this](const std::string& text, int value, int, int) -> std::optional<int> {
            unsigned v = unsigned(value);
            if (!prompt(text, v)) return std::nullopt;
            return int(v);
        };
        h.save_changes = [] { return 0; };
        h.new_song = [](std::array<uint8_t, 4>&) { return false; };
        h.save_dialog = [](const std::wstring&) -> std::optional<fs::path> { return std::nullopt; };
        h.message_box = [](const std::string&, const std::string&) {};
        h.dialog_open = [] { return false; };
        h.title = [] {};
        h.repaint = [] {};
        h.update_now = [] {};
        h.set_import_timer = [] { return true; };
        h.kill_import_timer = [] {};
        h.clipboard_text = [] { return std::wstring(); };
        h.stop_audio = [](bool) {};
        h.connect_editor = [] {};
        h.reset_session = [] {};
        h.catalog_status = [](const std::string&) {};
        h.remember_directory = [](unsigned, const fs::path&) {};
        h.remembered_directory = [this](unsigned) { return dir; };
        h.show_instruments = [this] {
            vl::PageContext c = t.rig.context;
            vl::show_instruments(c);
        };
        browser = std::make_unique<vl::ModuleBrowser>(t.rig.view, document, loaded, t.rig.status, std::move(h));
        browser->browser_path = dir;
        vl::SamplePages::Hooks p;
        p.play = [](const vl::VlSample&, unsigned) {};
        p.release = [] {};
        p.export_dialog = [this](const std::wstring&, const std::wstring& extension,
                                 const fs::path&) -> std::optional<fs::path> {
            exported.push_back(dir / ("export." + std::string(extension.begin(), extension.end())));
            return exported.back();
        };
        pages = std::make_unique<vl::SamplePages>(*browser, std::move(p), false);
        browser->platform().logical_drives = [this] { return std::vector<fs::path>{dir.root_path()}; };

        // The file the browser loads: a sample unlike every slot's.
        vl::VlSample tone = sample_with(20);
        vl::test::write_file(dir / "tone.wav", vl::SampleFile::save(tone, vl::SampleFile::Format::wav));

        vl::VlSong& song = *t.rig.editor.song;
        for (int i = 0; i < 6; ++i) song.samples.push_back(sample_with(i));
        song.instruments.assign(6, vl::InstrumentEditor::default_record());
        for (int i = 0; i < 6; ++i) song.instruments[std::size_t(i)][32] = uint8_t('a' + i);
        // The sample list last showed sample 1; the pattern page's instrument is 1.
        t.view().sample = 0;
        t.view().instrument = 0;
        t.rig.editor.set(2509, 1, 8);
        t.view().page = ui::page_pattern;
    }
    ~Road() {
        pages.reset();
        browser.reset();
        (void)document.release();
        vl::test::remove_tree(dir);
    }

    ui::State& view() { return t.view(); }
    void alt_key(uint64_t vk, uint32_t scan, bool extended = false) {
        t.key(vk, scan, {vk_menu, vk_lmenu}, extended);
    }
    void ctrl_key(uint64_t vk, uint32_t scan) { t.key(vk, scan, {vk_control, vk_lcontrol}); }
    // The pattern page's instrument number four up: the editor's own key.
    void instrument_up_four() {
        ASSERT_EQ(view().page, ui::page_pattern);
        for (int i = 0; i < 4; ++i) t.key(vk_down, 0x50, {vk_control, vk_lcontrol}, true);
        ASSERT_EQ(t.rig.editor.get(2509, 8), 5u);
    }
    // A row of a menu page chosen with the keys from the top row, or clicked.
    void menu_row(int row, bool mouse) {
        if (mouse) {
            const ui::MenuGeometry g(view().page, false);
            t.click(g.item_left + 1, g.first_item_row + 3 * row + 1);
            return;
        }
        for (int i = 0; i < row; ++i) t.key(vk_down, 0x50, {}, true);
        t.key(vk_return, 0x1C);
    }
    // Esc, the Main Menu's row, then the sub-menu's row.
    void menus(int main_row, int row, bool mouse) {
        t.key(vk_escape, 0x01);
        ASSERT_EQ(view().page, ui::page_main_menu);
        menu_row(main_row, mouse);
        menu_row(row, mouse);
    }
    // The sample number the page's header shows (columns 50..51 of row 3).
    unsigned header_number() {
        t.rig.canvas.render(view(), t.rig.editor, t.rig.editor.song.get());
        const auto at = [&](int col) { return t.rig.canvas.characters[std::size_t(3) * t.rig.canvas.columns() + col]; };
        return (at(50) - '0') * 10 + (at(51) - '0');
    }
    // The listing's entry of a file; nullopt when it is not listed.
    std::optional<uint32_t> listed(const std::string& name) const {
        for (std::size_t i = 0; i < pages->directory.entries.size(); ++i)
            if (pages->directory.entries[i].name == name) return uint32_t(i);
        return std::nullopt;
    }
    void select_tone() {
        const std::optional<uint32_t> at = listed("tone.wav");
        ASSERT_TRUE(at) << "tone.wav not listed";
        view().file_cursor = *at;
        pages->refresh();
    }
};

// The slots that differ between two songs.
std::vector<unsigned> changed_samples(const vl::VlSong& before, const vl::VlSong& after) {
    std::vector<unsigned> out;
    const std::size_t n = std::max(before.samples.size(), after.samples.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool same = i < before.samples.size() && i < after.samples.size() &&
                          before.samples[i].header == after.samples[i].header &&
                          before.samples[i].pcm == after.samples[i].pcm;
        if (!same) out.push_back(unsigned(i));
    }
    return out;
}
std::vector<unsigned> changed_instruments(const vl::VlSong& before, const vl::VlSong& after) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < std::max(before.instruments.size(), after.instruments.size()); ++i)
        if (i >= before.instruments.size() || i >= after.instruments.size() ||
            before.instruments[i] != after.instruments[i])
            out.push_back(unsigned(i));
    return out;
}

struct Way {
    const char* name;
    std::function<void(Road&)> reach;
};

// Ways to the Sample List after the pattern page's instrument went from 1 to 5.
const std::vector<Way> sample_list_ways = {
    {"F3", [](Road& r) { r.t.key(0x72, 0x3D); }},
    {"Sample Menu by keys", [](Road& r) { r.menus(3, 0, false); }},
    {"Sample Menu by clicks", [](Road& r) { r.menus(3, 0, true); }},
    {"Ctrl+F3, then Esc", [](Road& r) {
         r.ctrl_key(0x72, 0x3D);
         ASSERT_EQ(r.view().page, ui::page_sample_library);
         r.t.key(vk_escape, 0x01);
     }},
    {"F3, then a click on sample 3 in the list", [](Road& r) {
         r.t.key(0x72, 0x3D);
         r.t.click(8, 13 + 2);
     }},
};

TEST(ShownSlot, SampleListCommandsActOnTheSampleShown) {
    struct Command {
        const char* name;
        std::function<void(Road&)> run;
        bool exports;
    };
    const std::vector<Command> commands = {
        {"Alt+D", [](Road& r) { r.answers = {1}; r.alt_key('D', 0x20); }, false},
        {"Alt+I", [](Road& r) { r.alt_key('I', 0x17); }, false},
        {"Alt+G", [](Road& r) { r.alt_key('G', 0x22); }, false},
        {"Alt+C", [](Road& r) { r.alt_key('C', 0x2E); }, false},
        {"Alt+keypad +", [](Road& r) { r.alt_key(0x6B, 0x4E); }, false},
        {"Alt+O", [](Road& r) { r.alt_key('O', 0x18); }, true},
        {"Alt+W", [](Road& r) { r.alt_key('W', 0x11); }, true},
        {"Alt+T", [](Road& r) { r.alt_key('T', 0x14); }, true},
    };
    for (const Way& way : sample_list_ways)
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(way.name) + ", " + command.name);
            Road r;
            r.instrument_up_four();
            way.reach(r);
            ASSERT_EQ(r.view().page, ui::page_samples);
            const unsigned shown = r.header_number() - 1;
            ASSERT_EQ(r.view().sample, shown);
            const vl::VlSong before = *r.t.rig.editor.song;
            command.run(r);
            if (command.exports) {
                ASSERT_EQ(r.exported.size(), 1u);
                const vl::VlSample written = vl::SampleFile::load(vl::test::read_file(r.exported[0]));
                EXPECT_EQ(written.pcm, before.samples[shown].pcm);
                EXPECT_TRUE(changed_samples(before, *r.t.rig.editor.song).empty());
            } else {
                EXPECT_EQ(changed_samples(before, *r.t.rig.editor.song), std::vector<unsigned>{shown});
            }
            EXPECT_EQ(r.header_number() - 1, shown);
        }
}

// A sample chosen on the pattern page by the editor's own keys keeps each
// sample's waveform view: back on the Sample List the page shows the view
// that sample had, and a sample not seen before starts with a new one.
TEST(ShownSlot, SamplesChosenOnThePatternPageKeepTheirWaveformViews) {
    struct Keys {
        const char* name;
        std::function<void(Road&)> up, down;
    };
    const std::vector<Keys> keys = {
        {"> and <", [](Road& r) { r.t.key(0xBE, 0x34, {vk_shift, vk_lshift}); },
         [](Road& r) { r.t.key(0xBC, 0x33, {vk_shift, vk_lshift}); }},
        {"' and ;", [](Road& r) { r.t.key(0xDE, 0x28); }, [](Road& r) { r.t.key(0xBA, 0x27); }},
        {"Ctrl+Down and Ctrl+Up", [](Road& r) { r.t.key(vk_down, 0x50, {vk_control, vk_lcontrol}, true); },
         [](Road& r) { r.t.key(vk_up, 0x48, {vk_control, vk_lcontrol}, true); }},
    };
    const auto sample_list = [](Road& r) {
        r.t.key(0x72, 0x3D);  // F3
        ASSERT_EQ(r.view().page, ui::page_samples);
    };
    const auto pattern_page = [](Road& r) {
        r.t.key(0x71, 0x3C);  // F2
        ASSERT_EQ(r.view().page, ui::page_pattern);
    };
    for (const Keys& k : keys) {
        SCOPED_TRACE(k.name);
        Road r;
        // Sample 1's view, moved on the Sample List.
        sample_list(r);
        ASSERT_EQ(r.header_number(), 1u);
        r.view().wave_editor.view_start = 7;
        r.view().wave_editor.view_end = 30;
        // Two up on the pattern page: sample 3, seen for the first time.
        pattern_page(r);
        k.up(r);
        k.up(r);
        ASSERT_EQ(r.t.rig.editor.get(2509, 8), 3u);
        sample_list(r);
        ASSERT_EQ(r.header_number(), 3u);
        EXPECT_EQ(r.view().wave_editor.view_start, 0u);
        r.view().wave_editor.view_start = 9;
        r.view().wave_editor.view_end = 20;
        // Two down: sample 1 with its view; two up again: sample 3 with its own.
        pattern_page(r);
        k.down(r);
        k.down(r);
        ASSERT_EQ(r.t.rig.editor.get(2509, 8), 1u);
        sample_list(r);
        ASSERT_EQ(r.header_number(), 1u);
        EXPECT_EQ(r.view().wave_editor.view_start, 7u);
        EXPECT_EQ(r.view().wave_editor.view_end, 30u);
        pattern_page(r);
        k.up(r);
        k.up(r);
        sample_list(r);
        ASSERT_EQ(r.header_number(), 3u);
        EXPECT_EQ(r.view().wave_editor.view_start, 9u);
        EXPECT_EQ(r.view().wave_editor.view_end, 20u);
    }
}

TEST(ShownSlot, SampleListPromptsOfferTheSampleShown) {
    for (const Way& way : sample_list_ways) {
        SCOPED_TRACE(way.name);
        Road r;
        r.instrument_up_four();
        way.reach(r);
        ASSERT_EQ(r.view().page, ui::page_samples);
        const unsigned shown = r.header_number() - 1;
        ASSERT_NE(shown, 5u);
        // Alt+X exchanges the shown sample with sample 6; the prompt starts at the shown one.
        const vl::VlSong before = *r.t.rig.editor.song;
        r.answers = {6};
        r.alt_key('X', 0x2D);
        EXPECT_EQ(r.asked, std::vector<std::string>{"Exchange sample with " + std::to_string(shown + 1)});
        EXPECT_EQ(changed_samples(before, *r.t.rig.editor.song), (std::vector<unsigned>{shown, 5}));
        EXPECT_EQ(r.t.rig.editor.song->samples[5].pcm, before.samples[shown].pcm);
    }
}

// Ways to the Load Sample and Sample Library pages, and what each shows.
TEST(ShownSlot, SampleBrowserLoadsIntoTheSampleShown) {
    const std::vector<Way> ways = {
        {"F3, Enter in the number column", [](Road& r) {
             r.t.key(0x72, 0x3D);
             r.view().sample_focus = -1;
             r.t.key(vk_return, 0x1C);
         }},
        {"Sample Menu, Sample List, Enter", [](Road& r) {
             r.menus(3, 0, false);
             r.view().sample_focus = -1;
             r.t.key(vk_return, 0x1C);
         }},
        {"Ctrl+F3", [](Road& r) { r.ctrl_key(0x72, 0x3D); }},
        {"Sample Menu, Sample Library by keys", [](Road& r) { r.menus(3, 1, false); }},
        {"Sample Menu, Sample Library by clicks", [](Road& r) { r.menus(3, 1, true); }},
    };
    struct Load {
        const char* name;
        bool mouse;
    };
    for (const Way& way : ways)
        for (const Load load : {Load{"Enter", false}, Load{"double click", true}}) {
            SCOPED_TRACE(std::string(way.name) + ", " + load.name);
            Road r;
            r.instrument_up_four();
            way.reach(r);
            ASSERT_TRUE(r.view().page == ui::page_load_sample || r.view().page == ui::page_sample_library);
            const unsigned shown = r.header_number() - 1;
            r.select_tone();
            const vl::VlSong before = *r.t.rig.editor.song;
            if (load.mouse) {
                const int row = 13 + int(r.view().file_cursor - r.view().file_top);
                r.t.click(10, row);
                intptr_t result = 0;
                r.t.roads->mouse_message(vl::mouse::wm_lbuttondblclk, 1, vl::mouse::point(10 * 8 + 4, row * 8 + 4),
                                         result);
            } else {
                r.t.key(vk_return, 0x1C);
            }
            EXPECT_EQ(r.t.rig.status, "Sample loaded.");
            EXPECT_EQ(changed_samples(before, *r.t.rig.editor.song), std::vector<unsigned>{shown});
            EXPECT_EQ(r.t.rig.editor.song->samples[shown].pcm, sample_with(20).pcm);
            // Back on the Sample List, which shows the slot that was loaded.
            EXPECT_EQ(r.view().page, ui::page_samples);
            EXPECT_EQ(r.header_number() - 1, shown);
        }
}

TEST(ShownSlot, InstrumentCommandsActOnTheInstrumentShown) {
    const std::vector<Way> ways = {
        {"F4", [](Road& r) { r.t.key(0x73, 0x3E); }},
        {"Sample Menu, Sample List, F4", [](Road& r) {
             r.menus(3, 0, false);
             r.t.key(0x73, 0x3E);
         }},
        {"Ctrl+F4, then Esc", [](Road& r) {
             r.ctrl_key(0x73, 0x3E);
             ASSERT_EQ(r.view().page, ui::page_instrument_library);
             r.t.key(vk_escape, 0x01);
         }},
        {"F4, then PgUp", [](Road& r) {
             r.t.key(0x73, 0x3E);
             r.t.key(vk_prior, 0x49, {}, true);
         }},
    };
    struct Command {
        const char* name;
        std::function<void(Road&)> run;
    };
    const std::vector<Command> commands = {
        {"Alt+D", [](Road& r) { r.answers = {1}; r.alt_key('D', 0x20); }},
        {"Alt+P from 6", [](Road& r) { r.answers = {6}; r.alt_key('P', 0x19); }},
    };
    for (const Way& way : ways)
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(way.name) + ", " + command.name);
            Road r;
            r.instrument_up_four();
            way.reach(r);
            ASSERT_GE(r.view().page, ui::page_instrument_general);
            ASSERT_LE(r.view().page, ui::page_instrument_pitch);
            const unsigned shown = r.view().instrument;
            ASSERT_NE(shown, 5u);  // copying 6 over itself would change nothing
            const vl::VlSong before = *r.t.rig.editor.song;
            command.run(r);
            EXPECT_EQ(changed_instruments(before, *r.t.rig.editor.song), std::vector<unsigned>{shown});
            EXPECT_EQ(r.view().instrument, shown);
        }
}

TEST(ShownSlot, F4FromTheSampleListOpensTheInstrumentOfTheSampleShown) {
    for (const bool instrument_mode : {false, true}) {
        SCOPED_TRACE(instrument_mode);
        Road r;
        vl::VlSong& song = *r.t.rig.editor.song;
        if (instrument_mode) {
            song.header[44] |= 4;
            song.instruments[3][65 + 2 * 60] = 2;  // instrument 4 plays sample 2
        }
        r.instrument_up_four();
        r.menus(3, 0, false);
        r.t.click(8, 13 + 1);  // sample 2
        ASSERT_EQ(r.header_number(), 2u);
        r.t.key(0x73, 0x3E);
        EXPECT_EQ(r.view().instrument, instrument_mode ? 3u : 1u);
        EXPECT_EQ(r.t.rig.editor.get(2509, 8), r.view().instrument + 1);
    }
}

// F3, then Enter in the number column opens the Load Sample page; Esc there
// goes back to the Sample List, every time.
TEST(SampleBrowserKeys, EscReturnsToTheSampleListEveryTime) {
    Road r;
    r.t.key(0x72, 0x3D);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        r.t.key(vk_return, 0x1C);
        ASSERT_EQ(r.view().page, ui::page_load_sample);
        r.t.key(vk_escape, 0x01);
        EXPECT_EQ(r.view().page, ui::page_samples);
    }
}

// F3 opens the Sample List on its number column, wherever the focus was left:
// Enter then opens the Load Sample page.
TEST(SampleBrowserKeys, F3OpensTheSampleListOnItsNumberColumn) {
    const std::vector<Way> name_column = {
        {"Home", [](Road& r) { r.t.key(vk_home, 0x47, {}, true); }},
        {"a click on a name", [](Road& r) { r.t.click(10, 13); }},
        {"Home, then the Sample Menu's Sample List", [](Road& r) {
             r.t.key(vk_home, 0x47, {}, true);
             r.menus(3, 0, false);
         }},
    };
    for (const Way& way : name_column) {
        SCOPED_TRACE(way.name);
        Road r;
        r.t.key(0x72, 0x3D);
        way.reach(r);
        ASSERT_EQ(r.view().page, ui::page_samples);
        ASSERT_EQ(r.view().sample_focus, 0);
        r.t.key(0x72, 0x3D);
        r.t.key(vk_return, 0x1C);
        EXPECT_EQ(r.view().page, ui::page_load_sample);
    }
}

// Ctrl+E on the Sample Library with the volume of the selected file edited in
// the panel (64 to 63): the change check first; staying keeps the edit and
// lists nothing.
TEST(SampleBrowserRefresh, CtrlEChecksTheEditBeforeListingAgain) {
    using Answers = std::deque<std::optional<unsigned>>;
    struct Case {
        const char* name;
        bool edit;
        Answers answers;
        std::vector<std::string> asked;
        bool listed_again;   // the caches dropped and the new file listed
        unsigned volume;     // of tone.wav's entry afterwards
        bool saved;          // tone.vls written with the edit, and listed
    };
    const std::vector<Case> cases = {
        {"nothing edited", false, {}, {}, true, 64, false},
        {"No, then stay", true, {std::nullopt, std::nullopt}, {"Save sample? 0", "Discard sample changes? 0"}, false,
         63, false},
        {"No, then discard", true, {std::nullopt, 1}, {"Save sample? 0", "Discard sample changes? 0"}, true, 64,
         false},
        // The WAV file keeps its data; the edited sample is saved beside it.
        {"Yes, save", true, {1}, {"Save sample? 0"}, true, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road r;
        r.ctrl_key(0x72, 0x3D);
        ASSERT_EQ(r.view().page, ui::page_sample_library);
        r.select_tone();
        if (c.edit) {
            r.pages->thumb_focus(25);  // the volume bar
            r.t.key(vk_left, 0x4B, {}, true);
            ASSERT_EQ(r.pages->current_record()[19], 63);
        }
        // Made behind the listing's back: only a new listing shows them.
        vl::test::write_file(r.dir / "late.wav", vl::test::read_file(r.dir / "tone.wav"));
        vl::test::write_file(r.dir / "CACHE.VLS", {1, 2, 3});
        vl::test::write_file(r.dir / "CACHE.VLI", {1, 2, 3});
        r.asked.clear();
        r.answers = c.answers;
        r.ctrl_key('E', 0x12);
        EXPECT_EQ(r.asked, c.asked);
        EXPECT_EQ(r.view().page, ui::page_sample_library);
        EXPECT_EQ(r.listed("late.wav").has_value(), c.listed_again);
        EXPECT_EQ(fs::exists(r.dir / "CACHE.VLS"), !c.listed_again);
        EXPECT_EQ(fs::exists(r.dir / "CACHE.VLI"), !c.listed_again);
        // A new listing is inspected entry by entry in the idle steps.
        for (int i = 0; i < 100 && !r.pages->directory.complete; ++i) r.pages->idle_step(false);
        const std::optional<uint32_t> tone = r.listed("tone.wav");
        ASSERT_TRUE(tone);
        EXPECT_EQ(r.pages->directory.entries[*tone].row[19], c.volume);
        if (!c.listed_again) {
            // Still on the entry, the edit in the panel.
            EXPECT_EQ(r.view().file_cursor, *tone);
            EXPECT_EQ(r.pages->current_record()[19], 63);
        }
        EXPECT_EQ(fs::exists(r.dir / "tone.vls"), c.saved);
        if (c.saved) {
            EXPECT_EQ(vl::SampleFile::load(vl::test::read_file(r.dir / "tone.vls")).header[19], 63);
            const std::optional<uint32_t> saved = r.listed("tone.vls");
            ASSERT_TRUE(saved);
            EXPECT_EQ(r.pages->directory.entries[*saved].row[19], 63);
        }
    }
}

}  // namespace samplepagesroad
