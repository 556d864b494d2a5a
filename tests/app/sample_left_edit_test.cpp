// An edit of a sample file's header left on Load Sample (Esc back to the
// Sample List) is asked about when the user opens the sample pages again, on
// the page that shows it; saving it lists the samples folder for the sample
// pages alone, so the module browser keeps its remembered songs folder, its
// open archive and its search; after the answer the cursor stays on the entry
// asked about. The folder scan passing an edited entry keeps it asked about,
// and closing the program (Ctrl+Q, the window's close) asks about an edit
// still waiting before the song's question. Everything is done with the keys
// and the mouse, through the roads the window procedure calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program_road_rig.hpp"
#include "song/sample_file.hpp"
#include "util/online_catalog_zip.hpp"

namespace sampleleftedit {

namespace fs = std::filesystem;
namespace ui = vl::ui;
using programrig::Program;
using namespace vl::keys;

constexpr uint64_t vk_tab = 0x09, vk_space = 0x20;

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A ZIP archive holding `data` stored (not compressed) as `name`.
std::vector<uint8_t> stored_zip(const std::string& name, const std::vector<uint8_t>& data) {
    const uint32_t crc =
        vl::online_catalog::crc32(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    const auto header = [&](std::vector<uint8_t>& b, bool central) {
        put32(b, central ? 0x02014B50 : 0x04034B50);
        if (central) put16(b, 20);  // made by
        for (uint32_t v : {20u, 0u, 0u, 0u, 0u}) put16(b, v);  // needed, flags, stored, time, date
        put32(b, crc);
        put32(b, uint32_t(data.size()));
        put32(b, uint32_t(data.size()));
        put16(b, uint32_t(name.size()));
        put16(b, 0);  // extra
        if (central) {
            for (int i = 0; i < 3; ++i) put16(b, 0);  // comment, disk, internal attributes
            put32(b, 0);  // external attributes
            put32(b, 0);  // the local header's offset
        }
        b.insert(b.end(), name.begin(), name.end());
    };
    std::vector<uint8_t> z;
    header(z, false);
    z.insert(z.end(), data.begin(), data.end());
    const uint32_t directory = uint32_t(z.size());
    header(z, true);
    const uint32_t directory_size = uint32_t(z.size()) - directory;
    put32(z, 0x06054B50);
    for (uint32_t v : {0u, 0u, 1u, 1u}) put16(z, v);
    put32(z, directory_size);
    put32(z, directory);
    put16(z, 0);
    return z;
}

// The state the module browser must keep: what F9 and Ctrl+O open, the
// archive shown there and the search typed into it.
// A short rising WAV ramp named "Tone" (nameless with `named` off) in the
// samples folder, as each of `files`.
void write_tones(Program& p, const std::vector<const char*>& files, bool named = true, bool sixteen_bit = false) {
    vl::VlSample tone;
    tone.header = vl::default_sample_header();
    if (named) std::memcpy(tone.header.data() + 20, "Tone", 4);
    for (int i = 0; i < 64; ++i) tone.pcm.push_back(int16_t(i * (sixteen_bit ? 512 : 256)));
    tone.sixteen_bit = sixteen_bit;
    for (const char* name : files)
        vl::test::write_file(p.program / "samples" / name, vl::SampleFile::save(tone, vl::SampleFile::Format::wav));
}

// On the sample page shown, freshly listed: Down to `file` of the samples
// folder, Tab to the volume bar and Left, a step below the default volume.
// The file's index in the list.
uint32_t lower_volume(Program& p, const char* file) {
    const auto& files = p.browser->browser_files;
    const auto at = uint32_t(std::find(files.begin(), files.end(), p.program / "samples" / file) - files.begin());
    EXPECT_LT(at, files.size()) << file;
    for (uint32_t i = 0; i < at && i < files.size(); ++i) p.t.key(vk_down, 0x50, {}, true);
    for (int i = 0; i < 3; ++i) p.t.key(vk_tab, 0x0F);
    p.t.key(vk_left, 0x4B, {}, true);
    EXPECT_EQ(p.pages->current_record()[19], 63) << "a step below the default volume";
    return at;
}

struct ModuleState {
    std::string remembered;
    fs::path opening;
    bool archive;
    std::wstring search;
    std::string search_shown;
};
ModuleState module_state(Program& p) {
    return {p.settings.remembered_folders[0], p.browser->opening_folder(0), p.browser->module_zip != nullptr,
            p.browser->module_search, p.view().module_search};
}

// What the user does after leaving the sample pages with Esc, and the way
// back to them.
struct Way {
    const char* name;
    std::function<void(Program&)> leave;
    std::function<void(Program&)> reopen;
    ui::Page page;
};

// Where the file list draws `name`: its leftmost drawing on the canvas (the
// detail panel, right of the list, shows the selected file's name too), in
// either case.
std::optional<std::pair<int, int>> list_cell(Program& p, std::string name) {
    std::optional<std::pair<int, int>> best;
    const vl::ui::Canvas& c = p.t.rig.canvas;
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < c.rows(); ++row)
            for (int col = 0; col + int(name.size()) <= c.columns(); ++col)
                if (pagetest::cells_text(c, col, row, name.size()) == name && (!best || col < best->first))
                    best = std::make_pair(col, row);
        for (char& ch : name) ch = char(std::toupper((unsigned char)ch));
    }
    return best;
}

// The answers: OK ("O"), Cancel (Esc).
void ok(vl::EditorDialog& d) { d.key(0x18, 'o', false, false, false); }
void cancel(vl::EditorDialog& d) { d.key(vl::EditorDialog::esc, 27, false, false, false); }
void ctrl_q(Program& p) { p.t.key('Q', 0x10, {vk_control, vk_lcontrol}); }

// Space's sample-name dialog: "Ghost" typed over the name, Enter.
void name_ghost(vl::EditorDialog& d) {
    d.character(127);
    for (const char c : std::string("Ghost")) d.character(uint8_t(c));
    d.key(vl::EditorDialog::enter, 13, false, false, false);
}

TEST(SampleEditLeftBehind, AskedOnThePageThatShowsItAndTheModuleBrowserKeepsItsState) {
    const auto nothing = [](Program&) {};
    const auto f3_enter = [](Program& p) {
        p.t.key(0x72, 0x3D);
        p.t.key(vk_return, 0x1C);
    };
    const std::vector<Way> ways = {
        {"F3, then Enter on the number column", nothing, f3_enter, ui::page_load_sample},
        {"F2, then Ctrl+F3 from the pattern page",
         [](Program& p) {
             p.t.key(0x71, 0x3C);
             ASSERT_EQ(p.view().page, ui::page_pattern);
         },
         [](Program& p) { p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol}); }, ui::page_sample_library},
        // The module browser lists into the lists the sample pages share.
        {"F9 and a search typed into the archive, then F3 and Enter",
         [](Program& p) {
             p.t.key(0x78, 0x43);
             ASSERT_TRUE(p.browser->module_zip);
             p.type('t', 0x14);
         },
         f3_enter, ui::page_load_sample},
    };
    struct Answer {
        const char* name;
        std::vector<void (*)(vl::EditorDialog&)> keys;
        std::vector<std::string> asked;
        bool saved;
    };
    const std::vector<Answer> answers = {
        {"OK", {ok}, {"Save sample?"}, true},
        {"Cancel, then Cancel", {cancel, cancel}, {"Save sample?", "Discard sample changes?"}, false},
    };
    for (const Way& way : ways)
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(way.name) + ", " + answer.name);
            Program p;
            p.window(shellrig::windows[1]);
            write_tones(p, {"tone.wav"}, true, true);
            const fs::path module = vl::test::corpus_dir() / "modules" / "mod" / "rockdodger__magic.mod";
            vl::test::write_file(p.program / "songs" / "pack.zip", stored_zip("tune.mod", vl::test::read_file(module)));

            // F9, Enter on the archive, then "t" typed into its listing.
            p.t.key(0x78, 0x43);
            ASSERT_EQ(p.browser->browser_files.size(), 1u);
            p.t.key(vk_return, 0x1C);
            ASSERT_TRUE(vl::test::eventually([&] {
                if (p.browser->async_module) p.browser->import_poll();
                return !p.browser->async_module;
            }));
            ASSERT_TRUE(p.browser->module_zip) << p.t.rig.status;
            p.type('t', 0x14);

            // F3, Enter: Load Sample; Down to tone.wav; Tab to the volume bar, Left; Esc.
            p.t.key(0x72, 0x3D);
            p.t.key(vk_return, 0x1C);
            ASSERT_EQ(p.view().page, ui::page_load_sample);
            const auto tone_at = [&] {
                const auto& files = p.browser->browser_files;
                return std::find(files.begin(), files.end(), p.program / "samples" / "tone.wav") - files.begin();
            };
            ASSERT_LT(size_t(tone_at()), p.browser->browser_files.size());
            for (auto i = tone_at(); i > 0; --i) p.t.key(vk_down, 0x50, {}, true);
            for (int i = 0; i < 3; ++i) p.t.key(vk_tab, 0x0F);
            p.t.key(vk_left, 0x4B, {}, true);
            ASSERT_EQ(p.pages->current_record()[19], 63) << "the default volume";
            const auto edited_at = tone_at();
            p.t.key(vk_escape, 0x01);
            ASSERT_EQ(p.view().page, ui::page_samples);
            ASSERT_TRUE(p.asked.empty());
            way.leave(p);
            const ModuleState before = module_state(p);
            ASSERT_EQ(before.search, L"t");
            ASSERT_EQ(before.opening, p.program / "songs");

            // Back to the sample pages: the question is asked there, over the edited file.
            std::vector<std::string> shown;  // the page and the entry each question was asked over
            for (const auto key : answer.keys)
                p.answers.push_back([&, key](vl::EditorDialog& d) {
                    const uint32_t at = p.view().file_cursor;
                    const auto& files = p.browser->browser_files;
                    shown.push_back(std::to_string(p.view().page) + " " +
                                    (at < files.size() ? files[at].filename().string() : std::string("nothing")));
                    key(d);
                });
            way.reopen(p);
            EXPECT_EQ(p.asked, answer.asked);
            for (const std::string& s : shown) EXPECT_EQ(s, std::to_string(way.page) + " tone.wav");
            EXPECT_EQ(p.view().page, way.page);
            EXPECT_EQ(fs::exists(p.program / "samples" / "tone.vls"), answer.saved);
            if (answer.saved) {
                EXPECT_EQ(vl::SampleFile::load(vl::test::read_file(p.program / "samples" / "tone.vls")).header[19], 63);
                EXPECT_EQ(p.browser->browser_path, p.program / "samples");
                // The cursor stays at the index the user answered on, with the panel showing that entry.
                EXPECT_EQ(p.view().file_cursor, uint32_t(edited_at));
                ASSERT_TRUE(p.view().sample_record);
                EXPECT_EQ(p.pages->directory.comparison.index, uint32_t(edited_at));
            } else {
                // Still on the entry, with the edit, in its folder and beside the drives.
                EXPECT_EQ(p.view().file_cursor, uint32_t(tone_at()));
                EXPECT_EQ(p.pages->current_record()[19], 63);
                EXPECT_EQ(p.view().module_directory, vl::utf8_of(p.program / "samples"));
                EXPECT_EQ(p.browser->browser_dirs, std::vector<fs::path>{p.root.root_path()});
            }
            const ModuleState after = module_state(p);
            EXPECT_EQ(after.remembered, before.remembered);
            EXPECT_EQ(after.opening, before.opening);
            EXPECT_TRUE(after.archive);
            EXPECT_EQ(after.search, before.search);
            EXPECT_EQ(after.search_shown, before.search_shown);

            // Esc, and the sample pages open again: OK saved the edit and asks nothing; after Cancel
            // the edit is asked about again, and OK on discarding it lets the pages open.
            p.t.key(vk_escape, 0x01);
            p.asked.clear();
            shown.clear();
            if (!answer.saved) {
                p.answers.push_back(cancel);
                p.answers.push_back(ok);
            }
            way.reopen(p);
            const std::vector<std::string> asked_again =
                answer.saved ? std::vector<std::string>{} : answer.asked;  // "Save sample?", "Discard sample changes?"
            EXPECT_EQ(p.asked, asked_again);
            EXPECT_EQ(p.view().page, way.page);
            EXPECT_EQ(p.browser->browser_path, p.program / "samples");
            EXPECT_FALSE(fs::exists(p.program / "samples" / "tone.vls") && !answer.saved);

            // F9 shows the archive and its folder is the one remembered.
            p.t.key(0x78, 0x43);
            EXPECT_TRUE(p.browser->module_zip);
            EXPECT_EQ(p.browser->browser_path, p.program / "songs");
            EXPECT_EQ(p.settings.remembered_folders[0], before.remembered);
        }
}

// After the question asked when the pages open again, the cursor stays at
// the index answered on; when the folder now lists fewer entries, on the last.
TEST(SampleEditLeftBehind, TheCursorStaysAtTheIndexOrTheLastEntry) {
    struct Case {
        const char* name;
        bool remove_other;  // another file of the folder is gone meanwhile
    };
    const Case cases[] = {{"the same files", false}, {"one file fewer", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.window(shellrig::windows[1]);
        write_tones(p, {"aa.wav", "zz.wav"}, false);
        p.t.key(0x72, 0x3D);
        p.t.key(vk_return, 0x1C);
        const uint32_t at = lower_volume(p, "zz.wav");
        ASSERT_EQ(at + 1, p.browser->browser_files.size()) << "the last entry";
        p.t.key(vk_escape, 0x01);
        if (c.remove_other) fs::remove(p.program / "samples" / "aa.wav");
        // F3, Enter: Cancel, then OK drops the edit and the pages list the folder.
        p.answers.push_back(cancel);
        p.answers.push_back(ok);
        p.t.key(0x72, 0x3D);
        p.t.key(vk_return, 0x1C);
        ASSERT_EQ(p.asked, (std::vector<std::string>{"Save sample?", "Discard sample changes?"}));
        const auto& files = p.browser->browser_files;
        ASSERT_EQ(files.size(), c.remove_other ? std::size_t(at) : std::size_t(at) + 1);
        EXPECT_EQ(p.view().file_cursor, c.remove_other ? at - 1 : at);
        ASSERT_LT(p.view().file_cursor, files.size());
        EXPECT_EQ(files[p.view().file_cursor].filename(), "zz.wav");
        EXPECT_EQ(p.pages->directory.comparison.index, p.view().file_cursor) << "the panel shows the entry";
    }
}

// The edited entry, far down its folder, is asked about where the list shows
// it after another browser listed into the shared lists and moved their
// cursor; a click on a row afterwards chooses the entry the user sees there.
TEST(SampleEditLeftBehind, TheListIsScrolledToTheEntryAskedAbout) {
    struct Way {
        const char* name;
        std::function<void(Program&)> elsewhere;
    };
    const std::vector<Way> ways = {
        {"F9, End", [](Program& p) {
             p.t.key(0x78, 0x43);
             p.t.key(vk_end, 0x4F, {}, true);
         }},
        {"Ctrl+F4 on the Instrument Library, Home", [](Program& p) {
             p.t.key(0x73, 0x3E, {vk_control, vk_lcontrol});
             ASSERT_EQ(p.view().page, ui::page_instrument_library);
             p.t.key(vk_home, 0x47, {}, true);
         }},
    };
    for (const shellrig::Window& w : shellrig::windows)
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(w.name) + ", " + way.name);
            Program p;
            p.window(w);
            // More folders than the page shows, then the sample file last.
            for (int i = 0; i < 45; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "FOLD%02d", i);
                fs::create_directories(p.program / "samples" / name);
                fs::create_directories(p.program / "songs" / name);
            }
            write_tones(p, {"zz.wav"});

            // F3, Enter: Load Sample; End; Tab to the volume bar, Left; Esc.
            p.t.key(0x72, 0x3D);
            p.t.key(vk_return, 0x1C);
            ASSERT_EQ(p.view().page, ui::page_load_sample);
            p.t.key(vk_end, 0x4F, {}, true);
            const uint32_t at = p.view().file_cursor;
            ASSERT_EQ(p.browser->browser_files[at].filename(), "zz.wav");
            for (int i = 0; i < 3; ++i) p.t.key(vk_tab, 0x0F);
            p.t.key(vk_left, 0x4B, {}, true);
            ASSERT_EQ(p.pages->current_record()[19], 63);
            p.t.key(vk_escape, 0x01);
            way.elsewhere(p);

            // F3, Enter: the question, Cancel twice; the user stays on the entry.
            p.answers.push_back(cancel);
            p.answers.push_back(cancel);
            p.t.key(0x72, 0x3D);
            p.t.key(vk_return, 0x1C);
            ASSERT_EQ(p.asked, (std::vector<std::string>{"Save sample?", "Discard sample changes?"}));
            ASSERT_EQ(p.view().page, ui::page_load_sample);
            ASSERT_EQ(p.view().file_cursor, at);
            p.asked.clear();

            // A click on another entry the list shows asks again (Cancel, then OK drops the
            // edit) and chooses the entry under the pointer.
            p.paint();
            const std::optional<std::pair<int, int>> cell = list_cell(p, "FOLD40");
            ASSERT_TRUE(cell) << "the entry is not on the canvas";
            p.answers.push_back(cancel);
            p.answers.push_back(ok);
            p.click(*cell);
            EXPECT_EQ(p.asked, (std::vector<std::string>{"Save sample?", "Discard sample changes?"}));
            ASSERT_LT(p.view().file_cursor, p.browser->browser_files.size());
            EXPECT_EQ(p.browser->browser_files[p.view().file_cursor].filename(), "FOLD40");
        }
}

// The folder scan's idle steps refresh the panel when they pass the selected
// entry: an edit made there before is still compared with the file's own
// header, so leaving the entry asks about it. The scan finds the selected
// file first, in the middle or last; on either sample page.
TEST(SampleEditKept, TheFolderScanPassingTheEditedEntryKeepsItAskedAbout) {
    const char* const files[] = {"a.wav", "b.wav", "c.wav", "d.wav"};
    for (const bool library : {false, true})
        for (const char* edited : {"a.wav", "c.wav", "d.wav"}) {
            SCOPED_TRACE(std::string(library ? "Sample Library, " : "Load Sample, ") + edited);
            Program p;
            p.window(shellrig::windows[1]);
            write_tones(p, {std::begin(files), std::end(files)});
            if (library) {
                p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
            } else {
                p.t.key(0x72, 0x3D);
                p.t.key(vk_return, 0x1C);
            }
            ASSERT_FALSE(p.pages->directory.complete) << "the folder is scanned as the program idles";
            const auto& listed = p.browser->browser_files;
            const auto at = uint32_t(std::find(listed.begin(), listed.end(), p.program / "samples" / edited) - listed.begin());
            ASSERT_LT(at, listed.size());
            for (uint32_t i = 0; i < at; ++i) p.t.key(vk_down, 0x50, {}, true);
            ASSERT_EQ(p.view().file_cursor, at);
            ASSERT_GT(p.pages->directory.next, 0u);
            ASSERT_LE(p.pages->directory.next, at) << "the scan has still to pass the entry";
            // Tab to the volume bar, Left, Tab back to the file list.
            for (int i = 0; i < 3; ++i) p.t.key(vk_tab, 0x0F);
            p.t.key(vk_left, 0x4B, {}, true);
            p.t.key(vk_tab, 0x0F);
            ASSERT_EQ(p.pages->current_record()[19], 63);
            // The message loop's idle turns, until the folder is scanned.
            for (int turn = 0; turn < 100 && p.pages->idle_wanted(); ++turn) p.pages->idle_step(false);
            ASSERT_TRUE(p.pages->directory.complete);
            ASSERT_EQ(p.view().file_cursor, at);
            EXPECT_EQ(p.pages->current_record()[19], 63);
            // Up leaves the entry: the edit is asked about; Cancel twice stays with it.
            p.answers.push_back(cancel);
            p.answers.push_back(cancel);
            p.t.key(vk_up, 0x48, {}, true);
            EXPECT_EQ(p.asked, (std::vector<std::string>{"Save sample?", "Discard sample changes?"}));
            EXPECT_EQ(p.view().file_cursor, at);
            EXPECT_EQ(p.pages->current_record()[19], 63);
        }
}

// The ways of closing the program: Ctrl+Q (the File Menu's Quit posts the
// same close) and the window's close.
struct Closing {
    const char* name;
    std::function<void(Program&)> close;
};
const std::vector<Closing> closings = {
    {"Ctrl+Q", ctrl_q},
    {"the window's close", [](Program& p) { p.close(); }},
};

// The answers to the sample questions at exit: the questions asked, whether
// the file is written and whether closing goes on.
struct ExitAnswer {
    const char* name;
    std::vector<void (*)(vl::EditorDialog&)> keys;
    std::vector<std::string> asked;
    bool saved, ended;
};
const std::vector<ExitAnswer> exit_answers = {
    {"OK", {ok}, {"Save sample?"}, true, true},
    {"Cancel, then OK", {cancel, ok}, {"Save sample?", "Discard sample changes?"}, false, true},
    {"Cancel, then Cancel", {cancel, cancel}, {"Save sample?", "Discard sample changes?"}, false, false},
};

// An edit of a sample file's header waiting in the panel when the program is
// closed is asked about as the change check asks, on the sample page that
// shows it, before the song's question or the exit question: Save writes the
// file, Discard drops it, and staying keeps the program running on the page
// with the edit. Ctrl+Q and the window's close are one road.
TEST(SampleEditAtExit, AskedOnItsPageBeforeTheProgramEnds) {
    struct Where {
        const char* name;
        bool library;  // Ctrl+F3 (Sample Library) rather than F3, Enter (Load Sample)
        std::function<void(Program&)> leave;
    };
    const std::vector<Where> wheres = {
        {"still on Load Sample", false, [](Program&) {}},
        {"Load Sample left with Esc", false,
         [](Program& p) {
             p.t.key(vk_escape, 0x01);
             ASSERT_EQ(p.view().page, ui::page_samples);
         }},
        {"still on the Sample Library", true, [](Program&) {}},
        {"the Sample Library left with F2", true,
         [](Program& p) {
             p.t.key(0x71, 0x3C);
             ASSERT_EQ(p.view().page, ui::page_pattern);
         }},
    };
    // The song's own question: Don't save (D) goes on; the exit question: OK.
    const auto dont_save = [](vl::EditorDialog& d) { d.key(0x20, 'd', false, false, false); };
    for (const Where& where : wheres)
        for (const Closing& closing : closings)
            for (const bool song_changed : {false, true})
                for (const ExitAnswer& answer : exit_answers) {
                    SCOPED_TRACE(std::string(where.name) + ", " + closing.name +
                                 (song_changed ? ", song changed, " : ", song unchanged, ") + answer.name);
                    Program p;
                    p.window(shellrig::windows[1]);
                    write_tones(p, {"tone.wav"}, true, true);
                    if (song_changed) {
                        // A note typed on the pattern page, where the program starts.
                        ASSERT_EQ(p.view().page, ui::page_pattern);
                        p.t.key('Q', 0x10);
                        ASSERT_TRUE(p.document->modified);
                    }
                    const ui::Page page = where.library ? ui::page_sample_library : ui::page_load_sample;
                    if (where.library) {
                        p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
                    } else {
                        p.t.key(0x72, 0x3D);
                        p.t.key(vk_return, 0x1C);
                    }
                    ASSERT_EQ(p.view().page, page);
                    const auto& files = p.browser->browser_files;
                    const auto tone_at =
                        std::find(files.begin(), files.end(), p.program / "samples" / "tone.wav") - files.begin();
                    ASSERT_LT(size_t(tone_at), files.size());
                    // Down to tone.wav; Tab to the volume bar, Left.
                    for (auto i = tone_at; i > 0; --i) p.t.key(vk_down, 0x50, {}, true);
                    for (int i = 0; i < 3; ++i) p.t.key(vk_tab, 0x0F);
                    p.t.key(vk_left, 0x4B, {}, true);
                    ASSERT_EQ(p.pages->current_record()[19], 63) << "the default volume";
                    where.leave(p);
                    ASSERT_TRUE(p.asked.empty());

                    std::vector<std::string> shown;  // the page and the entry each sample question was asked over
                    for (const auto key : answer.keys)
                        p.answers.push_back([&, key](vl::EditorDialog& d) {
                            const uint32_t at = p.view().file_cursor;
                            shown.push_back(std::to_string(p.view().page) + " " +
                                            (at < files.size() ? files[at].filename().string() : "nothing"));
                            key(d);
                        });
                    std::vector<std::string> asked = answer.asked;
                    if (answer.ended) {
                        asked.push_back(song_changed ? "Save changes to song?" : vl::shell::exit_prompt);
                        if (song_changed)
                            p.answers.push_back(dont_save);
                        else
                            p.answers.push_back(ok);
                    }
                    closing.close(p);
                    EXPECT_EQ(p.asked, asked);
                    ASSERT_GE(shown.size(), answer.keys.size());
                    for (std::size_t i = 0; i < answer.keys.size(); ++i)
                        EXPECT_EQ(shown[i], std::to_string(page) + " tone.wav");
                    EXPECT_EQ(p.ended, answer.ended);
                    EXPECT_EQ(fs::exists(p.program / "samples" / "tone.vls"), answer.saved);
                    if (answer.saved && fs::exists(p.program / "samples" / "tone.vls")) {
                        EXPECT_EQ(vl::SampleFile::load(vl::test::read_file(p.program / "samples" / "tone.vls")).header[19],
                                  63);
                    }
                    if (answer.ended) continue;
                    // Still running, on the page with the edit of tone.wav.
                    EXPECT_EQ(p.view().page, page);
                    EXPECT_EQ(p.view().file_cursor, uint32_t(tone_at));
                    EXPECT_EQ(p.pages->current_record()[19], 63);
                    // The next close asks again: OK saves it, and the program then ends as asked.
                    p.asked.clear();
                    p.answers.push_back(ok);
                    p.answers.push_back(song_changed ? dont_save : ok);
                    closing.close(p);
                    EXPECT_EQ(p.asked, (std::vector<std::string>{"Save sample?", song_changed ? "Save changes to song?"
                                                                                            : vl::shell::exit_prompt}));
                    EXPECT_TRUE(p.ended);
                    EXPECT_TRUE(fs::exists(p.program / "samples" / "tone.vls"));
                }
}


// The files of a folder with the CRC-32 of their bytes, but the folder caches the browsers rewrite.
std::map<std::string, uint32_t> folder_files(const fs::path& folder) {
    std::map<std::string, uint32_t> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.rfind("CACHE.", 0) == 0) continue;
        const std::vector<uint8_t> bytes = vl::test::read_file(e.path());
        files[name] =
            vl::online_catalog::crc32(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return files;
}

// `count` songs in the songs folder: copies of one corpus module.
void write_songs(Program& p, int count) {
    const auto module = vl::test::read_file(vl::test::corpus_dir() / "modules" / "mod" / "rockdodger__magic.mod");
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "song%02d.mod", i);
        vl::test::write_file(p.program / "songs" / name, module);
    }
}

// An edit waiting on the Sample Library, far down its folder, is asked about
// at exit whatever the pages the user visited since listed into the lists
// they share (shorter or longer than the samples folder, an archive, the
// instrument pages, the online catalog) or opened and closed there.
TEST(SampleEditAtExit, AskedWhateverPagesListedSince) {
    struct Visit {
        const char* name;
        std::function<void(Program&)> go;
    };
    const std::vector<Visit> visits = {
        {"F9, a songs folder of 2 songs",
         [](Program& p) {
             write_songs(p, 2);
             p.t.key(0x78, 0x43);
             ASSERT_EQ(p.view().page, ui::page_load_module);
             ASSERT_EQ(p.browser->browser_files.size(), 2u);
         }},
        {"F9, a songs folder of 16 songs, End",
         [](Program& p) {
             write_songs(p, 16);
             p.t.key(0x78, 0x43);
             ASSERT_EQ(p.browser->browser_files.size(), 16u);
             p.t.key(vk_end, 0x4F, {}, true);
         }},
        {"F10, the Save Module page over 2 songs",
         [](Program& p) {
             write_songs(p, 2);
             p.t.key(0x79, 0x44);
             ASSERT_EQ(p.view().page, ui::page_save_module);
         }},
        {"F9, Enter on an archive: its folder of one module",
         [](Program& p) {
             const fs::path module = vl::test::corpus_dir() / "modules" / "mod" / "rockdodger__magic.mod";
             vl::test::write_file(p.program / "songs" / "pack.zip",
                                  stored_zip("tune.mod", vl::test::read_file(module)));
             p.t.key(0x78, 0x43);
             p.t.key(vk_return, 0x1C);
             ASSERT_TRUE(vl::test::eventually([&] {
                 if (p.browser->async_module) p.browser->import_poll();
                 return !p.browser->async_module;
             }));
             ASSERT_TRUE(p.browser->module_zip);
         }},
        {"Ctrl+F4, an Instrument Library of \\ and ..",
         [](Program& p) {
             p.t.key(0x73, 0x3E, {vk_control, vk_lcontrol});
             ASSERT_EQ(p.view().page, ui::page_instrument_library);
             ASSERT_EQ(p.browser->browser_files.size(), 2u);
         }},
        {"F4, Enter: the Load Instrument page",
         [](Program& p) {
             p.t.key(0x73, 0x3E);
             p.t.key(vk_return, 0x1C);
             ASSERT_EQ(p.view().page, ui::page_load_instrument);
         }},
        {"Ctrl+F4, a song opened as an instrument library and closed",
         [](Program& p) {
             p.t.key(0x73, 0x3E, {vk_control, vk_lcontrol});
             vl::test::write_file(p.browser->instrument_directory / "bank.xm",
                                  vl::test::read_file(vl::test::corpus_dir() / "modules" / "xm" /
                                                      "clanlib-doc__clanbeat.xm"));
             p.t.key(0x73, 0x3E, {vk_control, vk_lcontrol});
             const auto& files = p.browser->browser_files;
             const auto bank = std::find(files.begin(), files.end(), p.browser->instrument_directory / "bank.xm");
             ASSERT_NE(bank, files.end());
             for (auto i = bank - files.begin(); i > 0; --i) p.t.key(vk_down, 0x50, {}, true);
             p.t.key(vk_return, 0x1C);
             ASSERT_TRUE(p.browser->instrument_xm_library);
             p.t.key(vk_home, 0x47, {}, true);
             p.t.key(vk_return, 0x1C);
             ASSERT_FALSE(p.browser->instrument_xm_library);
         }},
        {"F9, then the online catalog",
         [](Program& p) {
             write_songs(p, 2);
             p.t.key(0x78, 0x43);
             std::vector<vl::online_catalog::Entry> entries(3);
             for (std::size_t i = 0; i < entries.size(); ++i)
                 entries[i].file_name = "tune" + std::to_string(i) + ".mod";
             p.open_catalog(std::move(entries));
             p.t.key(vk_down, 0x50, {}, true);
         }},
    };
    const char* const tones[] = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"};
    // One case; a failed assertion ends that case alone.
    const auto run = [&](const Visit& visit, const Closing& closing, const ExitAnswer& answer) {
        Program p;
        p.window(shellrig::windows[1]);
        write_tones(p, {std::begin(tones), std::end(tones)}, true, true);

        // Ctrl+F3; the fifth file, e.wav, a step quieter.
        p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
        ASSERT_EQ(p.view().page, ui::page_sample_library);
        const uint32_t edited = lower_volume(p, "e.wav");

        visit.go(p);
        ASSERT_TRUE(p.asked.empty());
        const auto before = folder_files(p.program / "samples");

        std::vector<std::string> shown;  // the page and the file each sample question was asked over
        for (const auto key : answer.keys)
            p.answers.push_back([&, key](vl::EditorDialog& d) {
                const uint32_t at = p.view().file_cursor;
                const auto& files = p.browser->browser_files;
                shown.push_back(std::to_string(p.view().page) + " " +
                                (at < files.size() ? files[at].filename().string() : "nothing"));
                key(d);
            });
        std::vector<std::string> asked = answer.asked;
        if (answer.ended) {
            asked.push_back(vl::shell::exit_prompt);  // the song is unchanged
            p.answers.push_back(ok);
        }
        closing.close(p);
        EXPECT_EQ(p.asked, asked);
        ASSERT_GE(shown.size(), answer.keys.size());
        for (std::size_t i = 0; i < answer.keys.size(); ++i)
            EXPECT_EQ(shown[i], std::to_string(ui::page_sample_library) + " e.wav");
        EXPECT_EQ(p.ended, answer.ended);

        // Only OK writes a file: e.vls, with the edited volume; every other file keeps its bytes.
        auto after = folder_files(p.program / "samples");
        const bool written = after.erase("e.vls") == 1;
        EXPECT_EQ(written, answer.saved);
        if (written) {
            EXPECT_EQ(vl::SampleFile::load(vl::test::read_file(p.program / "samples" / "e.vls")).header[19], 63);
        }
        EXPECT_EQ(after, before);
        if (answer.ended) return;

        // Still running, on the Sample Library with the edit of e.wav; the next close asks again.
        EXPECT_EQ(p.view().page, ui::page_sample_library);
        EXPECT_EQ(p.view().file_cursor, edited);
        EXPECT_EQ(p.pages->current_record()[19], 63);
        p.asked.clear();
        p.answers.push_back(ok);
        p.answers.push_back(ok);
        closing.close(p);
        EXPECT_EQ(p.asked, (std::vector<std::string>{"Save sample?", vl::shell::exit_prompt}));
        EXPECT_TRUE(p.ended);
        EXPECT_TRUE(fs::exists(p.program / "samples" / "e.vls"));
    };
    for (const Visit& visit : visits)
        for (const Closing& closing : closings)
            for (const ExitAnswer& answer : exit_answers) {
                SCOPED_TRACE(std::string(visit.name) + ", " + closing.name + ", " + answer.name);
                run(visit, closing, answer);
            }
}


// A DOS name typed into the panel's Filename field is what the change check
// asks about: the question shows it in the field and the list, whether asked
// on the page or when the pages open again after F9 listed the songs, in
// every window and skin; OK writes the file under it and the status line
// then says so, not the page's hint.
TEST(SampleEditLeftBehind, TheQuestionShowsTheTypedNameAndOkSaysTheFileIsSaved) {
    struct Way {
        const char* name;
        std::function<void(Program&)> ask;
        ui::Page page;
    };
    const std::vector<Way> ways = {
        {"on the page: Tab, Tab back to the list, Down",
         [](Program& p) {
             p.t.key(vk_tab, 0x0F);
             p.t.key(vk_tab, 0x0F);
             p.t.key(vk_down, 0x50, {}, true);
         },
         ui::page_sample_library},
        {"Esc, F9, Ctrl+F3",
         [](Program& p) {
             p.t.key(vk_escape, 0x01);
             p.t.key(0x78, 0x43);
             ASSERT_EQ(p.view().page, ui::page_load_module);
             p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
         },
         ui::page_sample_library},
        {"Esc, F9, F3 and Enter",
         [](Program& p) {
             p.t.key(vk_escape, 0x01);
             p.t.key(0x78, 0x43);
             p.t.key(0x72, 0x3D);
             p.t.key(vk_return, 0x1C);
         },
         ui::page_load_sample},
    };
    // The letters of "new.wav" by their scan codes.
    const std::pair<char, uint32_t> typed[] = {{'n', 0x31}, {'e', 0x12}, {'w', 0x11}, {'.', 0x34},
                                               {'w', 0x11}, {'a', 0x1E}, {'v', 0x2F}};
    for (const shellrig::Window& w : shellrig::windows)
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(w.name) + ", " + way.name);
            Program p;
            p.window(w);
            write_tones(p, {"c.wav", "d.wav", "e.wav"});
            write_songs(p, 1);
            // Ctrl+F3; Down to e.wav; Tab, Tab to the Filename field; Backspace over "e.wav", "new.wav" typed.
            p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
            const auto& files = p.browser->browser_files;
            const auto at = std::find(files.begin(), files.end(), p.program / "samples" / "e.wav") - files.begin();
            ASSERT_LT(size_t(at), files.size());
            for (auto i = at; i > 0; --i) p.t.key(vk_down, 0x50, {}, true);
            p.t.key(vk_tab, 0x0F);
            p.t.key(vk_tab, 0x0F);
            for (int i = 0; i < 5; ++i) p.t.key(0x08, 0x0E);
            for (const auto& [ch, scan] : typed) p.type(ch, scan);
            ASSERT_EQ(p.pages->current_record()[4], 'n');

            // At the question: the Filename field shows the typed name, and so does the list, left of it.
            std::string field, list;
            p.answers.push_back([&](vl::EditorDialog& d) {
                EXPECT_EQ(d.prompt, "Save/Rename sample?");
                EXPECT_EQ(p.view().page, way.page);
                p.paint();
                const auto label = p.cell_of("Filename");
                if (!label) return ok(d);
                field = pagetest::cells_text(p.t.rig.canvas, label->first + 9, label->second, 7);
                const auto drawn = list_cell(p, "new.wav");
                if (drawn && drawn->first < label->first) list = "new.wav";
                ok(d);
            });
            way.ask(p);
            EXPECT_EQ(p.asked, std::vector<std::string>{"Save/Rename sample?"});
            EXPECT_EQ(field, "new.wav");
            EXPECT_EQ(list, "new.wav") << "the list shows the typed name";
            EXPECT_TRUE(fs::exists(p.program / "samples" / "new.vls"));
            EXPECT_EQ(p.t.rig.status, "Vorlune Dirurez sample saved.");
            // The save listed the folder anew: its listing goes on as the
            // program idles, passing the entry, and the message stays until
            // the user's next key.
            ASSERT_FALSE(p.pages->directory.complete);
            p.idle();
            p.paint();
            EXPECT_TRUE(p.cell_of("Vorlune Dirurez sample saved.")) << "the status line on the canvas";
            // Esc and Ctrl+F3, which ask nothing: the pages list the folder
            // again under their hint for the top entry, "\".
            p.t.key(vk_escape, 0x01);
            p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
            EXPECT_EQ(p.t.rig.status, vl::sample_folder_hint);
        }
}


// Enter on a drive lists its folder anew: an edit of the selected file is
// asked about first, as when the entry is left, instead of being dropped by
// the listing. Cancel twice stays on the entry with the edit.
TEST(SampleEditKept, EnteringADriveAsksFirst) {
    struct Answer {
        const char* name;
        std::vector<void (*)(vl::EditorDialog&)> keys;
        bool saved, stayed;
    };
    const Answer answers[] = {
        {"OK", {ok}, true, false},
        {"Cancel, then OK", {cancel, ok}, false, false},
        {"Cancel, then Cancel", {cancel, cancel}, false, true},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        Program p;
        p.window(shellrig::windows[1]);
        write_tones(p, {"c.wav", "d.wav"});
        // F3, Enter: Load Sample; d.wav a step quieter; Tab to the list, Tab to the drives.
        p.t.key(0x72, 0x3D);
        p.t.key(vk_return, 0x1C);
        const uint32_t at = lower_volume(p, "d.wav");
        p.t.key(vk_tab, 0x0F);
        p.t.key(vk_tab, 0x0F);
        ASSERT_TRUE(p.view().directory_focus);
        for (const auto key : answer.keys) p.answers.push_back(key);
        p.t.key(vk_return, 0x1C);
        EXPECT_EQ(p.asked.size(), answer.keys.size());
        if (!p.asked.empty()) {
            EXPECT_EQ(p.asked[0], "Save sample?");
        }
        EXPECT_EQ(fs::exists(p.program / "samples" / "d.vls"), answer.saved);
        if (answer.stayed) {
            EXPECT_EQ(p.view().file_cursor, at);
            EXPECT_EQ(p.pages->current_record()[19], 63);
            EXPECT_TRUE(p.pages->edit_pending());
        } else {
            EXPECT_FALSE(p.pages->edit_pending());
        }
    }
}

// An edit waiting while the drive list has the focus is asked about over the
// file list, where the edited row shows it (the list draws the panel's name
// only for the entry it focuses): at exit and when a drive is entered. Cancel
// twice leaves the user there, with the edit in sight.
TEST(SampleEditKept, TheQuestionStandsOverTheEditedRow) {
    struct Way {
        const char* name;
        std::function<void(Program&)> ask;
    };
    const std::vector<Way> ways = {
        {"Ctrl+Q", ctrl_q},
        {"Enter on the drive", [](Program& p) { p.t.key(vk_return, 0x1C); }},
    };
    for (const shellrig::Window& w : shellrig::windows)
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(w.name) + ", " + way.name);
            Program p;
            p.window(w);
            write_tones(p, {"c.wav", "d.wav"});
            // Ctrl+F3, the folder listed; d.wav named "Ghost" with Space; Tab to the drives.
            p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
            p.idle();
            const auto& files = p.browser->browser_files;
            while (p.view().file_cursor + 1 < files.size() && files[p.view().file_cursor].filename() != "d.wav")
                p.t.key(vk_down, 0x50, {}, true);
            p.answers.push_back(name_ghost);
            p.t.key(vk_space, 0x39);
            p.t.key(vk_tab, 0x0F);
            ASSERT_TRUE(p.view().directory_focus);
            ASSERT_TRUE(p.pages->edit_pending());
            p.asked.clear();

            std::vector<bool> shown;  // the edited name on the list at each question
            for (int i = 0; i < 2; ++i)
                p.answers.push_back([&](vl::EditorDialog& d) {
                    p.paint();
                    shown.push_back(list_cell(p, "Ghost").has_value());
                    cancel(d);
                });
            way.ask(p);
            EXPECT_EQ(p.asked, (std::vector<std::string>{"Save sample?", "Discard sample changes?"}));
            EXPECT_EQ(shown, (std::vector<bool>{true, true}));
            EXPECT_FALSE(p.ended);
            EXPECT_FALSE(p.view().directory_focus) << "the focus stays on the file list";
            EXPECT_TRUE(p.pages->edit_pending());
            p.paint();
            EXPECT_TRUE(list_cell(p, "Ghost"));
        }
}

// The question brought back over another page stands over the sample page's
// own status line, not the text the other page left there.
TEST(SampleEditKept, TheQuestionOverAnotherPageShowsTheSamplePagesText) {
    struct Way {
        const char* name;
        std::function<void(Program&)> elsewhere;
        std::function<void(Program&)> ask;
    };
    const auto ctrl_f3 = [](Program& p) { p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol}); };
    const auto f10 = [](Program& p) {
        p.t.key(0x79, 0x44);
        ASSERT_EQ(p.view().page, ui::page_save_module);
        ASSERT_EQ(p.t.rig.status, vl::save_module_hint);
    };
    const std::vector<Way> ways = {
        {"F10, Ctrl+Q", f10, ctrl_q},
        {"F10, Ctrl+F3", f10, ctrl_f3},
    };
    for (const shellrig::Window& w : {shellrig::windows[1], shellrig::windows[4]})
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(w.name) + ", " + way.name);
            Program p;
            p.window(w);
            write_tones(p, {"c.wav", "d.wav"});
            p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
            lower_volume(p, "d.wav");
            way.elsewhere(p);
            std::vector<std::string> status;  // the state's and the painted status line at the question
            p.answers.push_back([&](vl::EditorDialog& d) {
                p.paint();
                // The hi-res skin's status field shows the start of the text.
                status = {p.t.rig.status, p.cell_of("Enter: open/load | Note keys") ? "painted" : "not painted"};
                cancel(d);
            });
            p.answers.push_back(cancel);
            way.ask(p);
            EXPECT_EQ(p.asked, (std::vector<std::string>{"Save sample?", "Discard sample changes?"}));
            EXPECT_EQ(status, (std::vector<std::string>{vl::sample_file_hint, "painted"}));
        }
}

// ---- An edit waiting and the folder's cache -------------------------------------

// The sample name of a browser row or a sample header.
template <typename Bytes>
std::string name_of(const Bytes& b) {
    std::string name;
    for (std::size_t i = 20; i < 46 && b[i] != 0; ++i) name.push_back(char(b[i]));
    return name;
}

// Copies the files of `from` into `to` with their times; CACHE.VLS too with `cache`.
void copy_files(const fs::path& from, const fs::path& to, bool cache) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        if (!e.is_regular_file() || (!cache && e.path().filename() == "CACHE.VLS")) continue;
        fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        fs::last_write_time(to / e.path().filename(), fs::last_write_time(e.path()));
    }
}

// The folder's sample files by name as a listing describes them that never
// saw an edit: a copy of the folder without its cache, listed to its end.
std::map<std::string, vl::SampleCache::Entry> listed_afresh(Program& p, const fs::path& folder) {
    const fs::path copy = p.root / "afresh";
    fs::remove_all(copy);
    copy_files(folder, copy, false);
    vl::SampleDirectory::Result r =
        vl::SampleDirectory::begin(copy, [&p](const fs::path& f) { return p.browser->label(f); }, false);
    while (!r.complete) vl::SampleDirectory::advance(r, 0, false, false);
    std::map<std::string, vl::SampleCache::Entry> files;
    for (const auto& e : r.entries)
        if (e.row[88] != 1) files[e.name] = e;
    fs::remove_all(copy);
    return files;
}

// CACHE.VLS, when there is one, is written for the folder as it is and
// holds each file as the file itself does: as a fresh listing describes it.
void expect_cache_holds_the_files(Program& p, const fs::path& folder) {
    const fs::path cache = folder / "CACHE.VLS";
    if (!fs::exists(cache)) return;
    bool ok = true;
    const auto stored = vl::SampleCache::decode(vl::test::read_file(cache), vl::SampleDirectory::stamps(folder, ok));
    ASSERT_TRUE(ok && stored) << "CACHE.VLS is written for the folder as it is";
    std::map<std::string, vl::SampleCache::Entry> cached;
    for (const auto& e : *stored)
        if (e.row[88] != 1) cached[e.name] = e;
    const auto afresh = listed_afresh(p, folder);
    EXPECT_EQ(cached.size(), afresh.size());
    for (const auto& [name, e] : afresh) {
        const auto at = cached.find(name);
        ASSERT_NE(at, cached.end()) << name;
        EXPECT_EQ(name_of(at->second.row), name_of(e.row)) << name;
        EXPECT_TRUE(at->second == e) << name << " is cached otherwise than listed from its file";
    }
}

// An edit on the sample pages is the user's until they answer: whatever
// happens while it waits (the folder's listing running to its end, Alt+S,
// Delete, Refresh, F9 in between, closing the program) and whatever the
// answer, no file and no CACHE.VLS holds it before Save, and a new start
// over the folder lists and loads what each file holds.
TEST(SampleEditCache, NothingUnsavedReachesTheFolderOrItsCache) {
    const std::function<void(Program&)> listed_then_quit = [](Program& p) {
        p.idle();
        ctrl_q(p);
    };
    const std::function<void(Program&)> listed_then_sort = [](Program& p) {
        p.idle();
        p.t.key('S', 0x1F, {vk_menu, vk_lmenu});
    };
    const std::function<void(Program&)> listed_then_delete = [](Program& p) {
        p.idle();
        p.t.key(vk_delete, 0x53, {}, true);
    };
    const std::function<void(Program&)> refresh = [](Program& p) { p.t.key('E', 0x12, {vk_control, vk_lcontrol}); };
    const std::function<void(Program&)> f9_and_back = [](Program& p) {
        p.t.key(0x78, 0x43);
        ASSERT_EQ(p.view().page, ui::page_load_module);
        p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
    };
    const std::string save = "Save sample?", discard = "Discard sample changes?", exit = vl::shell::exit_prompt;
    using Keys = std::vector<void (*)(vl::EditorDialog&)>;
    const Keys answer_ok = {ok}, answer_discard = {cancel, ok}, answer_stay = {cancel, cancel};
    struct Case {
        const char* event;
        int files;
        std::function<void(Program&)> act;
        const char* answer;
        Keys keys;
        std::vector<std::string> asked;
        bool saved, deleted, ended;
        bool waiting() const { return !ended && keys.back() == cancel; }  // the edit still waits after
    };
    const std::vector<Case> cases = {
        {"500 files listed to the end, Ctrl+Q", 500, listed_then_quit, "Save", answer_ok, {save, exit}, true, false, true},
        {"500 files listed to the end, Ctrl+Q", 500, listed_then_quit, "Discard", answer_discard, {save, discard, exit},
         false, false, true},
        {"500 files listed to the end, Ctrl+Q", 500, listed_then_quit, "Cancel", answer_stay, {save, discard}, false,
         false, false},
        {"listed to the end, Alt+S", 12, listed_then_sort, "Save", answer_ok, {save}, true, false, false},
        {"listed to the end, Alt+S", 12, listed_then_sort, "Discard", answer_discard, {save, discard}, false, false, false},
        {"listed to the end, Alt+S", 12, listed_then_sort, "Cancel", answer_stay, {save, discard}, false, false, false},
        {"listed to the end, Delete", 12, listed_then_delete, "OK", answer_ok, {"Delete sample file?"}, false, true, false},
        {"listed to the end, Delete", 12, listed_then_delete, "Cancel", {cancel}, {"Delete sample file?"}, false, false,
         false},
        {"Refresh while listed", 12, refresh, "Save", answer_ok, {save}, true, false, false},
        {"Refresh while listed", 12, refresh, "Discard", answer_discard, {save, discard}, false, false, false},
        {"Refresh while listed", 12, refresh, "Cancel", answer_stay, {save, discard}, false, false, false},
        {"F9, then Ctrl+F3", 12, f9_and_back, "Save", answer_ok, {save}, true, false, false},
        {"F9, then Ctrl+F3", 12, f9_and_back, "Discard", answer_discard, {save, discard}, false, false, false},
        {"F9, then Ctrl+F3", 12, f9_and_back, "Cancel", answer_stay, {save, discard}, false, false, false},
        {"Ctrl+Q while listed", 12, ctrl_q, "Save", answer_ok, {save, exit}, true, false, true},
        {"Ctrl+Q while listed", 12, ctrl_q, "Discard", answer_discard, {save, discard, exit}, false, false, true},
        {"Ctrl+Q while listed", 12, ctrl_q, "Cancel", answer_stay, {save, discard}, false, false, false},
    };
    const fs::path kept = vl::test::temp_dir("edit-cache-kept");
    // One case; a failed assertion ends that case alone.
    const auto run = [&](const Case& c) {
        fs::remove_all(kept);
        std::map<std::string, uint32_t> expected;
        {
            Program p;
            p.window(shellrig::windows[1]);
            const fs::path folder = p.program / "samples";
            std::vector<std::string> names(std::size_t(c.files), std::string(8, ' '));
            std::vector<const char*> files;
            for (int i = 0; i < c.files; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "t%03d.wav", i);
                names[std::size_t(i)] = name;
                files.push_back(names[std::size_t(i)].c_str());
            }
            write_tones(p, files);
            expected = folder_files(folder);

            // Ctrl+F3; Down to the sixth file while the folder is still being listed; Space, "Ghost", Enter.
            p.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
            ASSERT_EQ(p.view().page, ui::page_sample_library);
            const auto& listed = p.browser->browser_files;
            while (p.view().file_cursor + 1 < listed.size() && listed[p.view().file_cursor] != folder / "t005.wav")
                p.t.key(vk_down, 0x50, {}, true);
            ASSERT_EQ(listed[p.view().file_cursor], folder / "t005.wav");
            p.answers.push_back(name_ghost);
            p.t.key(vk_space, 0x39);
            ASSERT_EQ(name_of(p.pages->current_record()), "Ghost");
            ASSERT_TRUE(p.pages->edit_pending());
            ASSERT_FALSE(p.pages->directory.complete) << "the folder is still being listed";
            p.asked.clear();

            // The event and its questions; then the listing goes on as the program idles.
            for (const auto key : c.keys) p.answers.push_back(key);
            if (c.ended) p.answers.push_back(ok);
            c.act(p);
            EXPECT_EQ(p.asked, c.asked);
            EXPECT_EQ(p.ended, c.ended);
            if (!p.ended) {
                p.idle();
                EXPECT_TRUE(p.pages->directory.complete);
                EXPECT_TRUE(fs::exists(folder / "CACHE.VLS")) << "the listing's end writes the cache";
                EXPECT_EQ(p.pages->edit_pending(), c.waiting());
            }

            // Every sample file byte for byte; the edit is in t005.vls alone, once saved.
            if (c.deleted) expected.erase("t005.wav");
            auto now = folder_files(folder);
            EXPECT_EQ(now.erase("t005.vls") == 1, c.saved);
            EXPECT_EQ(now, expected);
            if (c.saved && fs::exists(folder / "t005.vls")) {
                EXPECT_EQ(name_of(vl::SampleFile::load(vl::test::read_file(folder / "t005.vls")).header), "Ghost");
                expected = folder_files(folder);
            }
            expect_cache_holds_the_files(p, folder);

            // Closing a program still running drops an edit still waiting.
            if (!p.ended) {
                p.asked.clear();
                const bool waiting = c.waiting();
                if (waiting) {
                    p.answers.push_back(cancel);
                    p.answers.push_back(ok);
                }
                p.answers.push_back(ok);
                ctrl_q(p);
                EXPECT_TRUE(p.ended);
                const std::vector<std::string> asked =
                    waiting ? std::vector<std::string>{save, discard, exit} : std::vector<std::string>{exit};
                EXPECT_EQ(p.asked, asked);
                EXPECT_EQ(folder_files(folder), expected);
                expect_cache_holds_the_files(p, folder);
            }
            copy_files(folder, kept, true);
        }

        // A new start over the same folder: each file is listed and loaded as it holds itself.
        Program q;
        q.window(shellrig::windows[1]);
        const fs::path folder = q.program / "samples";
        copy_files(kept, folder, true);
        const auto afresh = listed_afresh(q, folder);
        q.t.key(0x72, 0x3D, {vk_control, vk_lcontrol});
        q.idle();
        const auto& listed = q.browser->browser_files;
        const auto index = [&](const char* file) {
            return uint32_t(std::find(listed.begin(), listed.end(), folder / file) - listed.begin());
        };
        if (c.saved) {
            ASSERT_LT(index("t005.vls"), q.view().entry_titles.size());
            EXPECT_EQ(q.view().entry_titles[index("t005.vls")], "Ghost");
        }
        if (c.deleted) {
            EXPECT_EQ(index("t005.wav"), listed.size());
            return;
        }
        const uint32_t at = index("t005.wav");
        ASSERT_LT(at, q.view().entry_titles.size());
        const std::string own = name_of(afresh.at("t005.wav").row);
        ASSERT_NE(own, "Ghost");
        EXPECT_EQ(q.view().entry_titles[at], own);
        while (q.view().file_cursor < at) q.t.key(vk_down, 0x50, {}, true);
        q.t.key(vk_return, 0x1C);
        ASSERT_EQ(q.view().page, ui::page_samples) << q.t.rig.status;
        ASSERT_FALSE(q.t.rig.editor.song->samples.empty());
        EXPECT_EQ(name_of(q.t.rig.editor.song->samples[q.view().sample].header), own);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + ", " + c.answer);
        run(c);
    }
    vl::test::remove_tree(kept);
}

}  // namespace sampleleftedit
