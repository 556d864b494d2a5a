// An edit of a sample file's header left on Load Sample (Esc back to the
// Sample List) is asked about when the user opens the sample pages again, on
// the page that shows it; saving it lists the samples folder for the sample
// pages alone, so the module browser keeps its remembered songs folder, its
// open archive and its search. Everything is done with the keys, through the
// roads the window procedure calls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

constexpr uint64_t vk_tab = 0x09;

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

// The answers: OK ("O"), Cancel (Esc).
void ok(vl::EditorDialog& d) { d.key(0x18, 'o', false, false, false); }
void cancel(vl::EditorDialog& d) { d.key(vl::EditorDialog::esc, 27, false, false, false); }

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
            vl::VlSample tone;
            tone.header = vl::default_sample_header();
            std::memcpy(tone.header.data() + 20, "Tone", 4);
            for (int i = 0; i < 64; ++i) tone.pcm.push_back(int16_t(i * 512));
            tone.sixteen_bit = true;
            vl::test::write_file(p.program / "samples" / "tone.wav",
                                 vl::SampleFile::save(tone, vl::SampleFile::Format::wav));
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

}  // namespace sampleleftedit
