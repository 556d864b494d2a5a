// The instrument pages' own keys over the real instrument editor and a host
// seam: note audition and its releases, Space, the channel taken back, F4's
// choice of instrument, the Alt commands and saving to a file.
#include <gtest/gtest.h>

#include <cstring>

#include "app/pages/instrument_page.hpp"
#include "core/error.hpp"
#include "pages_test_util.hpp"
#include "shell_road_rig.hpp"
#include "song/instrument_file.hpp"
#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/dialogs/editor_dialog.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "ui/pages/help_page.hpp"

namespace {

namespace fs = std::filesystem;

constexpr unsigned key_z = 44, key_s = 31, key_space = 57;

// The key lines of one section of the Instrument List help, as shown: the
// key text and its description.
std::vector<std::pair<std::string, std::string>> instrument_help_section(const std::string& heading) {
    const vl::ui::HelpLine* lines = vl::ui::original_help_contexts.at(7);
    std::vector<std::pair<std::string, std::string>> out;
    bool inside = false;
    for (uint32_t i = 0; i < vl::ui::original_help_lengths.at(7); ++i) {
        std::string line;
        for (const unsigned char* p = lines[i].text; *p != 0; ++p) {
            if (*p == 0xFF && p[1] != 0 && p[2] != 0) {
                line.append(p[1], char(p[2]));
                p += 2;
            } else {
                line += char(*p);
            }
        }
        if (lines[i].column == 3) inside = line == heading;
        const std::size_t gap = line.find("  ");
        if (!inside || lines[i].column != 5 || gap == std::string::npos) continue;
        out.push_back({line.substr(0, gap), line.substr(line.find_first_not_of(' ', gap))});
    }
    return out;
}

struct InstrumentKeys : ::testing::Test {
    pagetest::Rig rig;
    vl::AuditionState audition;
    uint32_t channel = 0;
    bool voices = true;
    std::vector<std::string> prompts;
    unsigned answer = 0;  // 0: the prompt is declined
    int stops = 0;
    // Keys typed into a prompt the page builds (scan, character); none: Esc.
    std::vector<std::pair<unsigned, unsigned>> typed;
    struct Shown {
        std::string prompt;
        uint32_t value, minimum, maximum;
    };
    std::vector<Shown> shown;
    vl::InstrumentPageParts parts{audition, channel, {}};

    void SetUp() override {
        parts.hooks.has_voices = [this] { return voices; };
        parts.hooks.stop_audio = [this] { ++stops; };
        parts.hooks.number = [this](const std::string& prompt, unsigned& value, unsigned, unsigned) {
            prompts.push_back(prompt);
            if (answer == 0) return false;
            value = answer;
            return true;
        };
        parts.hooks.dialog = [this](vl::EditorDialog& d) {
            shown.push_back({d.prompt, d.value, d.minimum, d.maximum});
            auto keys = typed;
            if (keys.empty()) keys.push_back({vl::EditorDialog::esc, 27});
            for (const auto& [scan, ch] : keys)
                if (d.open) d.key(scan, ch, false, false, false);
            return d.accepted;
        };
        rig.view.page = vl::ui::page_instrument_general;
        rig.view.instrument = 2;
        rig.editor.octave = 4;
    }
    bool key(unsigned scan, unsigned ch = 0, bool ctrl = false, bool alt = false, bool shift = false) {
        return vl::instrument_key(rig.context, parts, scan, ch, ctrl, alt, shift);
    }
    void release(unsigned scan) { vl::InstrumentAudition::release(rig.context, parts, scan); }
    std::vector<vl::PatternEditor::Preview> take() {
        auto p = rig.editor.previews;
        rig.editor.previews.clear();
        return p;
    }
    void instrument_mode(bool on) {
        rig.editor.song->header[44] = uint8_t(on ? rig.editor.song->header[44] | 4 : rig.editor.song->header[44] & ~4);
    }
};

TEST_F(InstrumentKeys, AHeldKeyPlaysOnceAndItsReleaseFollowsTheSongMode) {
    for (const bool mode : {false, true}) {
        instrument_mode(mode);
        ASSERT_TRUE(key(key_z));
        ASSERT_TRUE(key(key_z));  // the key repeats while held
        const auto played = take();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].cell, (std::array<uint8_t, 5>{48, 3, 255, 0, 0}));  // Z in octave 4, instrument 3
        EXPECT_TRUE(played[0].flag_a);
        EXPECT_TRUE(played[0].flag_b);  // the default record's pan is unused (bit 7)
        release(key_z);
        const auto released = take();
        ASSERT_EQ(released.size(), 1u);
        EXPECT_EQ(released[0].channel, played[0].channel);
        EXPECT_EQ(released[0].cell[0], mode ? 255 : 254);
        EXPECT_FALSE(released[0].flag_b);
        release(key_z);
        EXPECT_TRUE(take().empty());
    }
    // Without voices in the host a release sends nothing but frees the channel.
    voices = false;
    key(key_s);
    take();
    release(key_s);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(audition.map()[49], 0);
}

TEST_F(InstrumentKeys, SpaceReplaysTheLastNoteOnceUntilReleased) {
    key(key_s);  // note 49
    release(key_s);
    take();
    channel = 70;  // beyond the channels: the last one is used
    EXPECT_TRUE(key(key_space));
    EXPECT_TRUE(key(key_space));
    const auto played = take();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].channel, 63u);
    EXPECT_EQ(played[0].cell, (std::array<uint8_t, 5>{49, 3, 255, 0, 0}));
    EXPECT_TRUE(played[0].flag_b);
    EXPECT_EQ(channel, 70u);  // Space does not advance the channel
    release(key_space);
    const auto released = take();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].cell[0], 255);
    EXPECT_TRUE(released[0].flag_b);
}

TEST_F(InstrumentKeys, NotesTakeFreeChannelsAndAFullMapStealsTheStart) {
    channel = 60;
    uint8_t* map = audition.map();
    key(44);  // channel 60
    key(45);  // 61
    key(46);  // 62
    key(47);  // 63
    auto played = take();
    ASSERT_EQ(played.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(played[i].channel, 60 + i);
    // 60..63 are all busy: the start channel is taken back from its note.
    key(48);
    played = take();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].channel, 60u);
    EXPECT_EQ(map[48], 0);  // the Z note lost its channel
    EXPECT_EQ(audition.held_keys[44], 0u);
    EXPECT_EQ(map[50], 62);  // X's note keeps channel 61
    // Multichannel playback advances the start for each new note.
    rig.memory.sample_multichannel = true;
    channel = 10;
    key(16);
    EXPECT_EQ(take().at(0).channel, 11u);
    EXPECT_EQ(channel, 11u);
}

TEST_F(InstrumentKeys, F4FromTheSampleListOpensTheFirstInstrumentPlayingTheSample) {
    auto& list = rig.editor.song->instruments;
    list.resize(6, vl::InstrumentEditor::default_record());
    list[4][65 + 2 * 30] = 7;
    list[5][65 + 2 * 10] = 7;
    for (const auto& [mode, expected] : {std::pair{true, 4u}, std::pair{false, 6u}}) {
        instrument_mode(mode);
        rig.view.page = vl::ui::page_samples;
        rig.view.sample = 6;  // sample 7 shown
        rig.memory.instrument_page_index = 2;
        vl::show_instruments(rig.context);
        EXPECT_EQ(rig.view.instrument, expected);
        EXPECT_EQ(rig.editor.get(2509, 8), expected + 1);
        EXPECT_EQ(rig.view.page, vl::ui::page_instrument_panning);
    }
}

TEST_F(InstrumentKeys, PagesEnterAndShiftKeys) {
    rig.view.instrument = 98;
    EXPECT_TRUE(key(0xD1));
    EXPECT_EQ(rig.view.instrument, 98u);
    // With a control focused the editor leaves PgUp to the shell: one instrument back.
    rig.view.instrument_state.focus = 16;
    EXPECT_TRUE(key(0xC9));
    EXPECT_EQ(rig.view.instrument, 97u);
    EXPECT_EQ(rig.editor.get(2509, 8), 98u);
    bool opened = false;
    parts.hooks.import_instrument = [&opened](bool library) { opened = !library; };
    rig.view.instrument_state.focus = 4;  // the list
    EXPECT_TRUE(key(0x1C));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(key(key_z, 'z', false, false, true));
    EXPECT_TRUE(take().empty());
}

TEST_F(InstrumentKeys, AltCommandsPromptAndReport) {
    // Alt+N and Alt+, / Alt+.
    EXPECT_TRUE(vl::instrument_list_command(rig.context, parts, 0x31));
    EXPECT_EQ(rig.status, "Multichannel playback on.");
    channel = 63;
    vl::instrument_list_command(rig.context, parts, 0x34);
    EXPECT_EQ(rig.status, "Using channel 64 for playback.");
    vl::instrument_list_command(rig.context, parts, 0x33);
    EXPECT_EQ(rig.status, "Using channel 63 for playback.");
    // A declined prompt is still the command's.
    EXPECT_TRUE(vl::instrument_list_command(rig.context, parts, 0x1F));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back().prompt, "Swap instrument with");
    EXPECT_EQ(stops, 0);
    // Alt+S, 5: instrument 3 and 5 swapped.
    auto& list = rig.editor.song->instruments;
    list.resize(5, vl::InstrumentEditor::default_record());
    list[2][24] = 11;
    typed = {{6, '5'}, {vl::EditorDialog::enter, 13}};
    rig.view.page = vl::ui::page_instrument_volume;
    rig.view.instrument_state.envelope.node = 20;
    EXPECT_TRUE(key(0x1F, 0, false, true));
    EXPECT_EQ(list[4][24], 11);
    EXPECT_GE(stops, 1);
    EXPECT_EQ(rig.status, "Instrument operation complete.");
    EXPECT_EQ(rig.view.instrument_state.envelope.node, 1u);  // the volume envelope has 2 nodes
    // The scaling answer is kept.
    answer = 30;
    vl::instrument_list_command(rig.context, parts, 0x24);
    EXPECT_EQ(rig.memory.instrument_amplification, 30u);
    EXPECT_EQ(list[4][24], 3);
    // Alt+Insert needs the list focused.
    rig.view.instrument_state.focus = 10;
    const std::size_t size = list.size();
    EXPECT_TRUE(vl::instrument_list_command(rig.context, parts, 0xD2));
    EXPECT_EQ(list.size(), size);
    EXPECT_FALSE(vl::instrument_list_command(rig.context, parts, 0x2C));
}

// The four instrument-number prompts open empty at 0 within 1..99; Enter on
// the number stops playback even when the number is refused, Esc does not.
TEST_F(InstrumentKeys, InstrumentNumberPromptsStartAtZeroAndEnterStopsPlayback) {
    constexpr std::pair<unsigned, const char*> commands[] = {
        {0x1F, "Swap instrument with"},
        {0x2D, "Exchange instrument with"},
        {0x13, "Replace instrument with"},
        {0x19, "Copy instrument from"},
    };
    for (const auto& [scan, prompt] : commands) {
        shown.clear();
        EXPECT_TRUE(vl::instrument_list_command(rig.context, parts, scan));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].prompt, prompt);
        EXPECT_EQ(shown[0].value, 0u) << prompt;
        EXPECT_EQ(shown[0].minimum, 1u);
        EXPECT_EQ(shown[0].maximum, 99u);
    }
    EXPECT_EQ(stops, 0);

    auto& list = rig.editor.song->instruments;
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, unsigned>> keys;
        bool stopped, copied;
    };
    const Case cases[] = {
        {"7 Enter", {{8, '7'}, {vl::EditorDialog::enter, 13}}, true, true},
        {"0 Enter (out of range)", {{11, '0'}, {vl::EditorDialog::enter, 13}}, true, false},
        {"Enter on nothing", {{vl::EditorDialog::enter, 13}}, true, false},
        {"7 Esc", {{8, '7'}, {vl::EditorDialog::esc, 27}}, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        list.assign(9, vl::InstrumentEditor::default_record());
        list[6][24] = 11;  // instrument 7's global volume
        stops = 0;
        rig.status.clear();
        typed = k.keys;
        EXPECT_TRUE(key(0x19, 0, false, true));  // Alt+P: copy into instrument 3
        EXPECT_EQ(stops > 0, k.stopped);
        EXPECT_EQ(list[2][24] == 11, k.copied);
        EXPECT_EQ(rig.status, k.copied ? "Instrument operation complete." : "");
    }
}

// The pages' prompts are wanted when the roads are made: attaching the pages
// with one left empty is refused there, by name, not met later as a Swap or a
// Delete that does nothing.
TEST_F(InstrumentKeys, AttachingWithoutAPromptHookIsRefusedByName) {
    vl::KeyboardConfig config;
    vl::ui::Viewport viewport = vl::ui::Viewport::fit(640, 400, false);
    bool startup = false, focus = false, mouse = true;
    const bool modern = false, hi_res = false;
    const auto attach = [&](vl::InstrumentPageHooks hooks) {
        vl::RoadShell s{rig.view, rig.status, config, viewport, startup, focus, mouse, modern, hi_res};
        try {
            vl::attach_instrument_pages(s, {[this] { return rig.context; }, audition, channel, std::move(hooks)});
        } catch (const std::logic_error& e) {
            return std::string(e.what());
        }
        return std::string("attached");
    };
    EXPECT_EQ(attach(parts.hooks), "attached");
    vl::InstrumentPageHooks no_dialog = parts.hooks, no_number = parts.hooks;
    no_dialog.dialog = nullptr;
    no_number.number = nullptr;
    EXPECT_EQ(attach(no_dialog), "The instrument pages lack the hook dialog");
    EXPECT_EQ(attach(no_number), "The instrument pages lack the hook number");
}

// The Instrument List help's own keys, pressed on the list: the key that the
// help names for saving saves, the one it names for wiping wipes, the one for
// clearing the names clears them, and every other Alt key it names is used.
TEST_F(InstrumentKeys, TheListHelpsAltKeysDoWhatItSays) {
    const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
    const unsigned letter_scans[26] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                                       0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    // Key and description of each Alt line of the "Instrument List Keys." section.
    std::vector<std::pair<std::string, std::string>> alt_lines;
    for (const auto& line : instrument_help_section("Instrument List Keys."))
        if (line.first.rfind("Alt-", 0) == 0) alt_lines.push_back(line);
    ASSERT_GE(alt_lines.size(), 10u);
    const auto scan_of = [&](const std::string& named) {
        if (named == "Alt-Ins") return 0xD2u;
        if (named == "Alt-Del") return 0xD3u;
        if (named == "Alt-< >") return 0x34u;  // the > key
        if (named.size() == 5 && letters.find(named[4]) != std::string::npos) return letter_scans[letters.find(named[4])];
        ADD_FAILURE() << "a help key this test does not know: " << named;
        return 0u;
    };
    const auto key_for = [&](const std::string& description) {
        for (const auto& [named, text] : alt_lines)
            if (text == description) return scan_of(named);
        ADD_FAILURE() << "the help names no key to " << description;
        return 0u;
    };

    const fs::path dir = vl::test::temp_dir("instrument_help_keys");
    parts.hooks.instrument_folder = [dir] { return dir; };
    auto named = vl::InstrumentEditor::default_record();
    std::memcpy(named.data() + 4, "LEAD.VLI", 8);
    std::memcpy(named.data() + 32, "Lead", 4);
    named[24] = 40;
    rig.view.instrument_state.focus = 4;
    const auto record = [&] { return *vl::InstrumentEditor::header(rig.editor, rig.view.instrument); };

    vl::InstrumentEditor::commit(rig.editor, rig.view.instrument, named);
    EXPECT_TRUE(key(key_for("Save current instrument to disk"), 0, false, true));
    EXPECT_TRUE(fs::exists(dir / "LEAD.VLI"));
    EXPECT_EQ(record(), named);

    vl::InstrumentEditor::commit(rig.editor, rig.view.instrument, named);
    EXPECT_TRUE(key(key_for("Clear instrument name and file name"), 0, false, true));
    const auto cleared = record();
    EXPECT_TRUE(std::all_of(cleared.begin() + 4, cleared.begin() + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(cleared.begin() + 32, cleared.begin() + 58, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(cleared[24], 40);

    vl::InstrumentEditor::commit(rig.editor, rig.view.instrument, named);
    EXPECT_TRUE(key(key_for("Wipe instrument to a blank one (in list)"), 0, false, true));
    EXPECT_EQ(record(), vl::InstrumentEditor::default_record());

    for (const auto& [named_key, text] : alt_lines) {
        vl::InstrumentEditor::commit(rig.editor, rig.view.instrument, named);
        rig.view.instrument_state.focus = 4;
        EXPECT_TRUE(key(scan_of(named_key), 0, false, true)) << named_key << " " << text;
    }
    fs::remove_all(dir);
}

TEST_F(InstrumentKeys, AltOSavesTheInstrumentFileIntoTheFolder) {
    const fs::path dir = vl::test::temp_dir("instrument_save");
    parts.hooks.instrument_folder = [dir] { return dir; };
    auto record = vl::InstrumentEditor::default_record();
    vl::InstrumentEditor::commit(rig.editor, 2, record);
    try {
        vl::instrument_list_command(rig.context, parts, 0x18);
        ADD_FAILURE() << "saved without a name";
    } catch (const vl::CoreError& e) {
        EXPECT_STREQ(e.what(), "Instrument not saved: no Filename");
    }
    for (const char* bad : {"..\\x.vli", "../x.vli", "C:X.VLI", "..", "CON.VLI"}) {
        std::fill(record.begin() + 4, record.begin() + 16, 0);
        std::copy(bad, bad + std::strlen(bad), record.begin() + 4);
        vl::InstrumentEditor::commit(rig.editor, 2, record);
        try {
            vl::instrument_list_command(rig.context, parts, 0x18);
            ADD_FAILURE() << "saved as " << bad;
        } catch (const vl::CoreError& e) {
            EXPECT_STREQ(e.what(), "Instrument not saved: invalid Filename") << bad;
        }
    }
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "x.vli"));

    std::fill(record.begin() + 4, record.begin() + 16, 0);
    std::memcpy(record.data() + 4, "BASS.VLI", 8);
    std::memcpy(record.data() + 32, "Bass", 4);
    vl::InstrumentEditor::commit(rig.editor, 2, record);
    answer = 1;
    EXPECT_TRUE(vl::instrument_list_command(rig.context, parts, 0x18));
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(rig.status, "Vorlune Dirurez instrument saved.");
    const std::vector<uint8_t> expected = vl::InstrumentFile::save(*rig.editor.song, 2);
    EXPECT_EQ(vl::test::read_file(dir / "BASS.VLI"), expected);
    // The next save asks first; declined, the file stays as it was.
    vl::test::write_file(dir / "BASS.VLI", {1, 2, 3});
    answer = 0;
    vl::instrument_list_command(rig.context, parts, 0x18);
    ASSERT_EQ(prompts, std::vector<std::string>{"Overwrite file?"});
    EXPECT_EQ(vl::test::read_file(dir / "BASS.VLI"), (std::vector<uint8_t>{1, 2, 3}));
    answer = 1;
    vl::instrument_list_command(rig.context, parts, 0x18);
    EXPECT_EQ(vl::test::read_file(dir / "BASS.VLI"), expected);
    fs::remove_all(dir);
}

}  // namespace

// ---------------------------------------------------------------------------
// The same keys arriving through the input roads


namespace {

TEST(InstrumentRoad, F4NoteKeysReleasesAndEscReachThePages) {
    shellrig::ShellRoad t;
    auto& editor = t.rig.editor;
    editor.song->header[44] |= 4;  // instrument mode
    editor.song->instruments.resize(9, vl::InstrumentEditor::default_record());
    editor.song->instruments[8][65 + 2 * 40] = 7;
    t.view().page = vl::ui::page_samples;
    t.view().sample = 6;  // sample 7 shown
    t.key(0x73, 0x3E);  // F4
    EXPECT_EQ(t.view().page, vl::ui::page_instrument_general);
    EXPECT_EQ(t.view().instrument, 8u);  // the first instrument playing sample 7

    // Z held (two key-downs), then let go: one note and its instrument-mode release.
    const int64_t down = int64_t(1 | (uint64_t(44) << 16));
    t.roads->key_message(vl::keys::wm_keydown, 'Z', down);
    t.roads->key_message(vl::keys::wm_keydown, 'Z', down | (int64_t(1) << 30));
    ASSERT_EQ(editor.previews.size(), 1u);
    EXPECT_EQ(editor.previews[0].cell[1], 9);
    t.roads->key_message(vl::keys::wm_keyup, 'Z', down | (int64_t(3) << 30));
    ASSERT_EQ(editor.previews.size(), 2u);
    EXPECT_EQ(editor.previews[1].cell[0], 255);
    EXPECT_EQ(editor.previews[1].channel, editor.previews[0].channel);

    // Alt+N before the global keys; Esc while the name is edited only ends the edit.
    t.key('N', 0x31, {vl::keys::vk_menu, vl::keys::vk_lmenu});
    EXPECT_EQ(t.rig.status, "Multichannel playback on.");
    t.view().instrument_state.name_editing = true;
    t.key(vl::keys::vk_escape, 0x01);
    EXPECT_FALSE(t.view().instrument_state.name_editing);
    EXPECT_EQ(t.view().page, vl::ui::page_instrument_general);
}

// A press right of the last node of a volume envelope with nodes at ticks
// 0, 10, 30 and 60 (scale 100) adds a node at tick 101, value 64: the scale
// grows to 150 and the node is drawn at canvas (427, 145), so the pointer is
// moved there. The move the system then reports at that point is not the
// player's and must not drag the node (taken as a drag it would read value
// 63 back from the pixel); the next move there is a real one.
TEST(InstrumentRoad, GrabbingANodeThatRescalesTheGraphMovesThePointerOntoItAndIgnoresThatMove) {
    constexpr unsigned base = 304, value3 = base + 6 + 3 * 4;
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "the pointer moved" : "the system refused the move");
        shellrig::ShellRoad t;
        t.warp_ok = moved;
        auto& editor = t.rig.editor;
        auto record = vl::InstrumentEditor::default_record();
        const int nodes[4][2] = {{0, 64}, {10, 40}, {30, 64}, {60, 0}};
        record[base] = 1;
        record[base + 1] = 4;
        for (unsigned j = 0; j < 4; ++j) {
            record[base + 6 + 3 * j] = uint8_t(nodes[j][1]);
            record[base + 7 + 3 * j] = uint8_t(nodes[j][0]);
            record[base + 8 + 3 * j] = 0;
        }
        editor.song->instruments.assign(1, record);
        t.view().page = vl::ui::page_instrument_volume;
        t.view().instrument = 0;
        const auto header = [&] { return *vl::InstrumentEditor::header(editor, 0); };
        intptr_t result = 0;
        t.roads->mouse_message(vl::mouse::wm_lbuttondown, 1, vl::mouse::point(511, 144), result);
        ASSERT_EQ(header()[base + 1], 5);
        EXPECT_EQ(header()[value3 + 1], 101);
        EXPECT_EQ(header()[value3], 64);
        ASSERT_EQ(t.warps, (std::vector<std::pair<int, int>>{{427, 145}}));
        t.roads->mouse_message(vl::mouse::wm_mousemove, 1, vl::mouse::point(427, 145), result);
        EXPECT_EQ(header()[value3], moved ? 64 : 63);
        t.roads->mouse_message(vl::mouse::wm_mousemove, 1, vl::mouse::point(427, 145), result);
        EXPECT_EQ(header()[value3], 63);
        t.roads->mouse_message(vl::mouse::wm_lbuttonup, 0, vl::mouse::point(427, 145), result);
        EXPECT_EQ(t.warps.size(), 1u);
    }
}

}  // namespace

namespace {

// The envelope keys of the Volume page with the graph focused, pressed as a
// player presses them: outside node editing the arrows choose a node or leave
// the graph; Enter starts editing, which the title shows, and then the arrows,
// Home, End and Tab move the node and change its value.
TEST(InstrumentRoad, EnvelopeKeysChooseNodesAndEnterEditsThem) {
    namespace k = vl::keys;
    constexpr unsigned base = 304;
    shellrig::ShellRoad t;
    auto& editor = t.rig.editor;
    auto record = vl::InstrumentEditor::default_record();
    const int nodes[4][2] = {{0, 64}, {10, 40}, {30, 64}, {60, 0}};
    record[base + 1] = 4;
    for (unsigned j = 0; j < 4; ++j) {
        record[base + 6 + 3 * j] = uint8_t(nodes[j][1]);
        record[base + 7 + 3 * j] = uint8_t(nodes[j][0]);
    }
    editor.song->instruments.assign(1, record);
    t.view().page = vl::ui::page_instrument_volume;
    t.view().instrument = 0;
    auto& is = t.view().instrument_state;
    is.focus = 10;
    const auto value = [&](unsigned j) { return int((*vl::InstrumentEditor::header(editor, 0))[base + 6 + 3 * j]); };
    const auto tick = [&](unsigned j) { return int((*vl::InstrumentEditor::header(editor, 0))[base + 7 + 3 * j]); };
    // The keys pressed below, as the help's envelope section names them, and
    // a word of what it says they do.
    const auto help = instrument_help_section("Envelope Keys.");
    const std::pair<const char*, const char*> named[] = {
        {"Enter", "editing"},        {"Left, Right", "Select"},    {"Ctrl-Left, Right", "Select"},
        {"Up, Down", "value"},       {"Alt-Up, Down", "value"},    {"Alt-Left, Right", "16"},
        {"Home, End", "tick"},       {"Tab", "Instrument list"},
    };
    for (const auto& [key_text, word] : named) {
        const auto it = std::find_if(help.begin(), help.end(), [&](const auto& l) { return l.first == key_text; });
        ASSERT_NE(it, help.end()) << "the help does not name " << key_text;
        EXPECT_NE(it->second.find(word), std::string::npos) << key_text << ": " << it->second;
    }
    const auto title = [&] {
        vl::ui::Canvas canvas;
        canvas.render(t.view(), editor, editor.song.get());
        std::string text;
        for (int col = 33; col < 33 + 22; ++col) text += char(canvas.characters.at(std::size_t(16 * canvas.columns() + col)));
        return text;
    };

    t.key(k::vk_right, 0x4D, {}, true);
    EXPECT_EQ(is.envelope.node, 1u);
    EXPECT_FALSE(is.envelope.editing);
    t.key(k::vk_up, 0x48, {}, true);
    EXPECT_EQ(is.focus, 5u);  // the General tab
    is.focus = 10;
    t.key(k::vk_down, 0x50, {}, true);
    EXPECT_EQ(is.focus, 17u);  // the envelope's on toggle
    is.focus = 10;
    EXPECT_EQ(value(1), 40);

    t.key(k::vk_return, 0x1C);
    ASSERT_TRUE(is.envelope.editing);
    EXPECT_EQ(is.focus, 10u);
    EXPECT_EQ(record[base] | 1, (*vl::InstrumentEditor::header(editor, 0))[base]);  // switched on
    EXPECT_EQ(title(), "Volume Envelope (Edit)");
    struct Step {
        const char* what;
        int vk, scan;
        std::initializer_list<int> with;
        bool extended;
        int tick, value;
    };
    const Step steps[] = {
        {"Up", k::vk_up, 0x48, {}, true, 10, 41},
        {"Down", k::vk_down, 0x50, {}, true, 10, 40},
        {"Alt+Up", k::vk_up, 0x48, {k::vk_menu, k::vk_lmenu}, true, 10, 48},
        {"PgDn", k::vk_next, 0x51, {}, true, 10, 40},
        {"Right", k::vk_right, 0x4D, {}, true, 11, 40},
        {"Alt+Left", k::vk_left, 0x4B, {k::vk_menu, k::vk_lmenu}, true, 1, 40},
        {"Tab", 0x09, 0x0F, {}, false, 17, 40},
        {"End", k::vk_end, 0x4F, {}, true, 29, 40},
        {"Home", k::vk_home, 0x47, {}, true, 1, 40},
    };
    for (const Step& s : steps) {
        t.key(uint64_t(s.vk), uint32_t(s.scan), s.with, s.extended);
        EXPECT_EQ(tick(1), s.tick) << s.what;
        EXPECT_EQ(value(1), s.value) << s.what;
        EXPECT_EQ(is.envelope.node, 1u) << s.what;
        EXPECT_EQ(is.focus, 10u) << s.what;
    }
    t.key(k::vk_right, 0x4D, {k::vk_control, k::vk_lcontrol}, true);
    EXPECT_EQ(is.envelope.node, 2u);
    t.key(k::vk_return, 0x1C);
    EXPECT_FALSE(is.envelope.editing);
    EXPECT_EQ(title(), "Volume Envelope       ");
    t.key(0x09, 0x0F);
    EXPECT_EQ(is.focus, 4u);  // the instrument list
}

}  // namespace
