// A click on a row of any list the user clicks picks the entry drawn on that
// row, in every window size and skin: at 80 x 50 cells, at the window's
// default size (where the adaptive layout draws the lists at full length) and
// larger. The lists are reached with the keys and clicked where their texts
// are painted, through the mouse road the window procedure calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program_road_rig.hpp"
#include "song/vl_song.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace listclicks {

namespace fs = std::filesystem;
namespace ui = vl::ui;
using programrig::Program;
using programrig::Window;
using namespace vl::keys;

constexpr int count = 45;  // more entries than the 80 x 50 page shows
constexpr int drives = 6;

std::string numbered(const char* stem, int i, const char* tail = "") {
    char b[32];
    std::snprintf(b, sizeof b, "%s%02d%s", stem, i, tail);
    return b;
}

// Folders FOLD00.. in the songs and samples folders, modules SONG00.MOD.. in
// the songs folder; samples SMP00.., instruments INS00.. and orders of
// patterns 200.. in the song; six drives /a .. /f.
void fill(Program& p) {
    for (int i = 0; i < count; ++i) {
        fs::create_directories(p.program / "songs" / numbered("FOLD", i));
        fs::create_directories(p.program / "samples" / numbered("FOLD", i));
        vl::test::write_file(p.program / "songs" / numbered("SONG", i, ".MOD"), {0});
    }
    p.browser->platform().logical_drives = [] {
        std::vector<fs::path> roots;
        for (int i = 0; i < drives; ++i) roots.push_back("/" + std::string(1, char('a' + i)) + "/");
        return roots;
    };
    vl::VlSong& song = *p.t.rig.editor.song;
    song.samples.clear();
    song.instruments.assign(count, vl::InstrumentEditor::default_record());
    for (int i = 0; i < count; ++i) {
        vl::VlSample s;
        s.header = vl::default_sample_header();
        const std::string name = numbered("SMP", i);
        std::copy(name.begin(), name.end(), s.header.begin() + 20);
        song.samples.push_back(s);
        const std::string instrument = numbered("INS", i);
        std::copy(instrument.begin(), instrument.end(), song.instruments[std::size_t(i)].begin() + 32);
    }
    song.orders.clear();
    for (int i = 0; i < count; ++i) song.orders.push_back(uint8_t(200 + i));
}

// Where entry i of a list is drawn: the first cell of its text, searched
// from column `from` so that another list's texts are not taken; nothing
// when the window does not show it.
using Where = std::function<std::optional<std::pair<int, int>>(Program&, int i)>;
Where named(const char* stem, const char* tail = "", int from = 0) {
    return [=](Program& p, int i) { return p.cell_of(numbered(stem, i, tail), from); };
}
// The drives, whose labels name no letter on every system: one a row, from the first.
std::optional<std::pair<int, int>> drive(Program& p, int i) {
    std::optional<std::pair<int, int>> first = p.cell_of("Drive ");
    if (!first || i >= drives) return std::nullopt;
    first->second += i;
    return first;
}
// The keyboard table's rows name their notes, C-0 upwards.
std::optional<std::pair<int, int>> note(Program& p, int i) {
    static const char* const names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    return p.cell_of(names[i % 12] + std::to_string(i / 12), 30);
}
// The order list's entries show their patterns, 200 upwards (no number the header shows).
std::optional<std::pair<int, int>> order(Program& p, int i) { return p.cell_of(std::to_string(200 + i), 5); }

// The Main Menu's rows and the pages they open.
struct MenuRow {
    const char* label;
    ui::Page page;
};
const std::vector<MenuRow> main_menu = {
    {"File Menu...", ui::page_file_menu},         {"Playback Menu...", ui::page_playback_menu},
    {"View Patterns", ui::page_pattern},          {"Sample Menu...", ui::page_sample_menu},
    {"Instrument Menu...", ui::page_instrument_menu}, {"View Orders/Panning", ui::page_orders},
    {"View Variables", ui::page_variables},       {"Message Editor", ui::page_message},
    {"Help!", ui::page_help},
};
std::optional<std::pair<int, int>> main_menu_row(Program& p, int i) {
    if (std::size_t(i) >= main_menu.size()) return std::nullopt;
    return p.cell_of(main_menu[std::size_t(i)].label);
}

// A list as the user meets it: how its page is opened, where its entries
// are drawn, and what picking entry i has done.
struct List {
    const char* name;
    std::function<void(Program&)> open;
    Where where;
    std::function<void(Program&, int i)> picked;
};

// The index of `name` among `paths`' file names.
int index_of(const std::vector<fs::path>& paths, const std::string& name) {
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (paths[i].filename() == name) return int(i);
    return -1;
}

// The ways to the pages: F9; F3 then Enter on the number column; F4 then
// Enter on the instrument list; and the library pages, Ctrl+F3 and Ctrl+F4.
void load_module(Program& p) { p.t.key(0x78, 0x43); }
void load_sample(Program& p) {
    p.t.key(0x72, 0x3D);
    p.t.key(vk_return, 0x1C);
}
void load_instrument(Program& p) {
    p.t.key(0x73, 0x3E);
    p.t.key(vk_return, 0x1C);
}
void sample_library(Program& p) { p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol}); }
void instrument_library(Program& p) { p.t.key(0x73, 0x3E, {vk_control, vk_lcontrol}); }

// What picking an entry of the sample and instrument browsers has done: the
// file list has the focus, its cursor on folder FOLDi; or the drive list, on drive i.
void folder_picked(Program& p, int i) {
    EXPECT_FALSE(p.view().directory_focus);
    EXPECT_EQ(int(p.view().file_cursor), index_of(p.browser->browser_files, numbered("FOLD", i)));
}
void drive_picked(Program& p, int i) {
    EXPECT_TRUE(p.view().directory_focus);
    EXPECT_EQ(int(p.view().directory_cursor), i);
}

const std::vector<List>& lists() {
    static const std::vector<List> all = {
        {"the module browser's files", load_module, named("SONG", ".MOD"),
         [](Program& p, int i) {
             EXPECT_EQ(p.view().module_focus, 0u);
             EXPECT_FALSE(p.view().directory_focus);
             EXPECT_EQ(int(p.view().file_cursor), index_of(p.browser->browser_files, numbered("SONG", i, ".MOD")));
         }},
        {"the module browser's folders", load_module, named("FOLD"),
         [](Program& p, int i) {
             EXPECT_EQ(p.view().module_focus, 1u);
             EXPECT_TRUE(p.view().directory_focus);
             EXPECT_EQ(int(p.view().directory_cursor), index_of(p.browser->browser_dirs, numbered("FOLD", i)));
         }},
        {"the module browser's drives", load_module, drive,
         [](Program& p, int i) {
             EXPECT_EQ(p.view().module_focus, 2u);
             EXPECT_EQ(int(p.view().place_cursor), i);
         }},
        {"Load Sample's files", load_sample, named("FOLD"), folder_picked},
        {"Sample Library's drives", sample_library, drive, drive_picked},
        {"Load Instrument's files", load_instrument, named("FOLD"), folder_picked},
        {"Instrument Library's drives", instrument_library, drive, drive_picked},
        {"the sample list", [](Program& p) { p.t.key(0x72, 0x3D); }, named("SMP"),
         [](Program& p, int i) {
             EXPECT_EQ(int(p.view().sample), i);
             EXPECT_EQ(int(p.t.rig.editor.get(2509, 8)), i + 1);
         }},
        {"the instrument list", [](Program& p) { p.t.key(0x73, 0x3E); }, named("INS"),
         [](Program& p, int i) {
             EXPECT_EQ(int(p.view().instrument), i);
             EXPECT_EQ(int(p.t.rig.editor.get(2509, 8)), i + 1);
         }},
        {"the order list", [](Program& p) { p.t.key(0x7A, 0x57); }, order,
         [](Program& p, int i) {
             EXPECT_EQ(int(p.view().order_cursor), i);
             EXPECT_EQ(int(p.t.rig.editor.get(262, 16)), i);
         }},
        {"the instrument's keyboard table", [](Program& p) { p.t.key(0x73, 0x3E); }, note,
         [](Program& p, int i) {
             EXPECT_EQ(p.view().instrument_state.focus, 10u);
             EXPECT_EQ(int(p.view().instrument_state.key_row), i);
         }},
        {"the online catalog's entries",
         [](Program& p) {
             std::vector<vl::online_catalog::Entry> entries(count);
             for (int i = 0; i < count; ++i) entries[std::size_t(i)].file_name = numbered("TUNE", i, ".MOD");
             p.open_catalog(std::move(entries));
         },
         named("TUNE", ".MOD"),
         [](Program& p, int i) { EXPECT_EQ(int(p.view().catalog.cursor), 1 + i); }},  // under ".."
        {"the Main Menu's rows", [](Program& p) { p.t.key(vk_escape, 0x01); }, main_menu_row,
         [](Program& p, int i) { EXPECT_EQ(p.view().page, main_menu[std::size_t(i)].page); }},
    };
    return all;
}

// The entries to click: the third, and the last one the window shows.
std::vector<int> targets(Program& p, const List& list) {
    std::vector<int> out = {2};
    for (int i = count - 1; i > 2; --i)
        if (list.where(p, i)) {
            out.push_back(i);
            break;
        }
    return out;
}

TEST(ListClicks, EveryListPicksTheRowUnderThePointer) {
    for (const Window& w : shellrig::windows)
        for (const List& list : lists()) {
            Program p;
            p.window(w);
            fill(p);
            list.open(p);
            p.paint();
            const std::vector<int> entries = targets(p, list);
            for (int i : entries) {
                SCOPED_TRACE(std::string(w.name) + ", " + list.name + ", entry " + std::to_string(i));
                if (i != entries.front()) list.open(p);  // a row may have left the page
                p.paint();
                const std::optional<std::pair<int, int>> cell = list.where(p, i);
                ASSERT_TRUE(cell) << "not on the canvas";
                p.click(*cell);
                list.picked(p, i);
            }
        }
}

// A double click on a folder's row opens that folder, in each browser.
TEST(ListClicks, ADoubleClickOnAFolderOpensIt) {
    struct Browser {
        const char* name;
        std::function<void(Program&)> open;
        std::function<fs::path(Program&)> listed;
        fs::path (*expected)(Program&, const std::string& folder);
    };
    const std::vector<Browser> browsers = {
        {"the module browser", load_module, [](Program& p) { return p.browser->browser_path; },
         [](Program& p, const std::string& f) { return p.program / "songs" / f; }},
        {"Load Sample", load_sample, [](Program& p) { return p.browser->browser_path; },
         [](Program& p, const std::string& f) { return p.program / "samples" / f; }},
        {"Load Instrument", load_instrument, [](Program& p) { return p.browser->instrument_directory; },
         [](Program& p, const std::string& f) { return (p.program / "samples" / f).lexically_normal(); }},
    };
    for (const Window& w : shellrig::windows)
        for (const Browser& b : browsers) {
            Program p;
            p.window(w);
            fill(p);
            b.open(p);
            p.paint();
            // The last folder shown: a row past the first.
            std::string folder;
            for (int i = count - 1; i > 0 && folder.empty(); --i)
                if (p.cell_of(numbered("FOLD", i))) folder = numbered("FOLD", i);
            SCOPED_TRACE(std::string(w.name) + ", " + b.name + ", " + folder);
            ASSERT_FALSE(folder.empty());
            p.click(*p.cell_of(folder), true);
            EXPECT_EQ(b.listed(p), b.expected(p, folder));
        }
}

// A click on the row just below the instrument browser's last drive. On the
// 80 x 50 page's own cells (the plain skin at 640 x 400) that row holds no
// drive: a click or a double click leaves the drive cursor, the focus and the
// folder as they were. The adaptive layout's drive list is a recorded list
// area, whose rule takes a row below its last entry as that entry: the last
// drive is chosen, and a double click enters it. Whichever list had the
// focus, however many drives there are.
TEST(ListClicks, JustBelowTheInstrumentBrowsersLastDrive) {
    struct Page {
        const char* name;
        void (*open)(Program&);
    };
    const Page pages[] = {{"Load Instrument", load_instrument}, {"Instrument Library", instrument_library}};
    const auto root = [](int i) { return fs::path("/" + std::string(1, char('a' + i)) + "/"); };
    for (const Window& w : shellrig::windows)
        for (const Page& page : pages)
            for (const int n : {1, drives})
                for (const bool on_drives : {false, true})
                    for (const bool twice : {false, true}) {
                        SCOPED_TRACE(std::string(w.name) + ", " + page.name + ", " + std::to_string(n) + " drives, " +
                                     (on_drives ? "the drives focused, " : "the files focused, ") +
                                     (twice ? "double click" : "click"));
                        const bool page_cells = !w.hi_res && w.width == 640 && w.height == 400;
                        Program p;
                        p.window(w);
                        p.browser->platform().logical_drives = [n, root] {
                            std::vector<fs::path> roots;
                            for (int i = 0; i < n; ++i) roots.push_back(root(i));
                            return roots;
                        };
                        page.open(p);
                        p.paint();
                        const std::optional<std::pair<int, int>> first = drive(p, 0);
                        ASSERT_TRUE(first) << "no drive on the canvas";
                        if (on_drives) {
                            p.click({first->first, first->second + n - 1});
                            drive_picked(p, n - 1);
                            p.paint();
                        }
                        const bool focus = p.view().directory_focus;
                        const uint32_t cursor = p.view().directory_cursor;
                        const uint32_t file = p.view().file_cursor;
                        const fs::path folder = p.browser->instrument_directory;
                        p.click({first->first, first->second + n}, twice);
                        if (page_cells) {
                            EXPECT_EQ(p.view().directory_focus, focus);
                            EXPECT_EQ(p.view().directory_cursor, cursor);
                            EXPECT_EQ(p.browser->instrument_directory, folder);
                            EXPECT_EQ(p.view().file_cursor, file);
                        } else if (!twice) {
                            EXPECT_TRUE(p.view().directory_focus);
                            EXPECT_EQ(int(p.view().directory_cursor), n - 1);
                            EXPECT_EQ(p.browser->instrument_directory, folder);
                            EXPECT_EQ(p.view().file_cursor, file);
                        } else {
                            // The drive entered is listed: its cursors start at the top, on the files.
                            EXPECT_EQ(p.browser->instrument_directory, root(n - 1));
                            EXPECT_FALSE(p.view().directory_focus);
                            EXPECT_EQ(p.view().directory_cursor, 0u);
                            EXPECT_EQ(p.view().file_cursor, 0u);
                        }
                        EXPECT_EQ(p.view().page, page.open == load_instrument ? ui::page_load_instrument
                                                                              : ui::page_instrument_library);
                    }
}
}  // namespace listclicks
