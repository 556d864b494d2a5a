// The Sample List page on a real editor: the list's name column, the panel's
// bars, fields, toggles and buttons by key and by mouse (plain and stretched
// layouts), choosing a sample, the audition keys through a host seam that
// records what would sound, and the waveform redrawn after an in-place edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pages/sample_controls.hpp"
#include "app/pages/sample_main_input.hpp"
#include "app/pages/sample_operations.hpp"
#include "app/pages/sample_page.hpp"
#include "pages_test_util.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"

namespace {

namespace ui = vl::ui;

uint32_t get32(const vl::SampleHeader& h, unsigned at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
}
void put32(vl::SampleHeader& h, unsigned at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
}
std::string name_of(const vl::SampleHeader& h) {
    std::string s;
    for (unsigned i = 20; i < 45 && h[i]; ++i) s += char(h[i]);
    return s;
}

// Packets of the keys the page compares whole.
constexpr unsigned up = 0x1C8, down = 0x1D0, left = 0x1CB, right = 0x1CD, home = 0x1C7, end = 0x1CF, tab = 0x10F,
                   backspace = 0x10E, del = 0x1D3, enter = 0x11C, esc = 0x101;

struct SamplePage : ::testing::Test {
    pagetest::Rig rig;
    uint32_t held = 0, last = 60, channel = 0;
    std::vector<std::string> heard;
    bool solo_answer = true;

    SamplePage() {
        vl::PageHost& h = rig.host;
        h.preview_sample = [this](unsigned s, unsigned n, unsigned c) {
            heard.push_back("play " + std::to_string(s) + " " + std::to_string(n) + " " + std::to_string(c));
        };
        h.release_sample = [this] { heard.push_back("cut"); };
        h.release_channel = [this](unsigned c) { heard.push_back("release " + std::to_string(c)); };
        h.reset_live_midi = [this] { heard.push_back("reset"); };
        h.toggle_sample_solo = [this](unsigned s) {
            heard.push_back("solo " + std::to_string(s));
            return solo_answer;
        };
        h.sample_held_key = &held;
        h.sample_last_note = &last;
        h.sample_play_channel = &channel;
        rig.view.page = ui::page_samples;
        std::vector<vl::VlSample> samples(3);
        for (vl::VlSample& s : samples) {
            s.header = vl::default_sample_header();
            s.header[18] = 1;
            s.pcm.assign(100, 5);
            put32(s.header, 48, 100);
        }
        rig.editor.song->samples = samples;
        rig.editor.modified = false;
    }
    vl::SampleHeader& h(unsigned slot = 0) { return rig.editor.song->samples[slot].header; }
    bool key(unsigned packet, unsigned ch = 0) { return vl::sample_panel_key(rig.context, packet, ch); }
    // A printable character from a key whose scan code is 0x1E ('A' on the keyboard).
    bool type(char c) { return key(0x11E, uint8_t(c)); }
    void press(unsigned vk, unsigned packet, bool repeat = false) {
        vl::sample_page_key_down(rig.context, vk, packet, repeat);
    }
    vl::SampleMouse mouse(int px, int py, int cols, int rows, bool hi_res, bool dragging = false, bool r = false) {
        return vl::sample_main_mouse(rig.context, px, py, cols, rows, hi_res, dragging, r);
    }
    void button_up() { rig.view.sample_controls.dragged = -1; }
};

TEST_F(SamplePage, NameColumnTypesInsertsDeletesAndMovesOn) {
    ui::State& v = rig.view;
    v.sample_focus = 0;
    v.text_cursor = 0;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        ASSERT_TRUE(type(letters[i]));
        // The 25th character takes the focus on to the number column.
        EXPECT_EQ(v.sample_focus, i + 1 < letters.size() ? 0 : -1) << i;
    }
    EXPECT_EQ(name_of(h()), letters);
    EXPECT_EQ(h()[45], 0);
    EXPECT_TRUE(rig.editor.modified);
    // Left from the number column lands on the last character; Delete there clears it.
    ASSERT_TRUE(key(left));
    EXPECT_EQ(v.sample_focus, 0);
    EXPECT_EQ(v.text_cursor, 24u);
    ASSERT_TRUE(key(del));
    EXPECT_EQ(name_of(h()), letters.substr(0, 24));
    // Backspace at the start does nothing; in the middle it closes the name up.
    ASSERT_TRUE(key(home));
    EXPECT_EQ(v.text_cursor, 0u);
    ASSERT_TRUE(key(backspace));
    EXPECT_EQ(name_of(h()), letters.substr(0, 24));
    key(right), key(right);
    ASSERT_TRUE(key(backspace));
    EXPECT_EQ(name_of(h()), "ACDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(v.text_cursor, 1u);
    // Inserting into a full name drops its last character.
    type('z'), type('y');
    EXPECT_EQ(name_of(h()), "AzyCDEFGHIJKLMNOPQRSTUVWX");
    type('x');
    EXPECT_EQ(name_of(h()), "AzyxCDEFGHIJKLMNOPQRSTUVW");
    // End goes to the number column, Home back to the name's start.
    ASSERT_TRUE(key(end));
    EXPECT_EQ(v.sample_focus, -1);
    EXPECT_EQ(v.text_cursor, 25u);
    ASSERT_TRUE(key(home));
    EXPECT_EQ(v.sample_focus, 0);
    // Up is not the name's: the list moves instead.
    EXPECT_FALSE(key(up));
    // An audition key types in the name column and plays nothing.
    ASSERT_TRUE(key(0x110, 'q'));
    EXPECT_EQ(h()[20], 'q');
    EXPECT_TRUE(heard.empty());
}

TEST_F(SamplePage, TypingOnAnEmptySlotCreatesIt) {
    rig.view.sample = 10;
    rig.view.sample_focus = 0;
    rig.view.text_cursor = 0;
    ASSERT_TRUE(type('k'));
    ASSERT_EQ(rig.editor.song->samples.size(), 11u);
    EXPECT_EQ(name_of(h(10)), "k");
    EXPECT_EQ(h(5), vl::default_sample_header());
    // The editor's machine holds the new header too.
    EXPECT_EQ(rig.editor.core.read(8, vl::song_segment::segment, vl::song_segment::samples + 80 * 10 + 20), 'k');
}

TEST_F(SamplePage, LoopToggleCyclesAndLoopPointsFollowTheLength) {
    ui::State& v = rig.view;
    put32(h(), 52, 10);
    put32(h(), 56, 80);
    v.sample_focus = 11;
    // Off, on, ping-pong, off; the ping-pong bit waits for the next time and goes then.
    for (uint8_t bits : {0x10, 0x50, 0x40, 0x10, 0x50, 0x40}) {
        ASSERT_TRUE(key(0x139, ' '));
        EXPECT_EQ(h()[18] & 0x50, bits);
    }
    // Switched on with its start past the data: the start is 0; an end before it becomes the length.
    put32(h(), 52, 150);
    put32(h(), 56, 0);
    ASSERT_TRUE(key(0x139, ' '));
    EXPECT_EQ(h()[18] & 0x50, 0x10);
    EXPECT_EQ(get32(h(), 52), 0u);
    EXPECT_EQ(get32(h(), 56), 100u);
    // The sustain toggle works on its own bits and pair.
    v.sample_focus = 14;
    put32(h(), 64, 5);
    put32(h(), 68, 3);
    ASSERT_TRUE(key(0x139, ' '));
    EXPECT_EQ(h()[18] & 0xA0, 0x20);
    EXPECT_EQ(get32(h(), 68), 100u);
    EXPECT_EQ(h()[18] & 0x50, 0x10);

    // Loop end 0 typed digit by digit switches the loop off.
    put32(h(), 52, 10);
    put32(h(), 56, 80);
    v.sample_focus = 13;
    v.number_cursor = 0;
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(type('0'));
    EXPECT_EQ(get32(h(), 56), 0u);
    EXPECT_EQ(h()[18] & 0x10, 0);
    EXPECT_EQ(v.number_cursor, 6u);
    // A begin past the data is pulled below the length.
    v.sample_focus = 12;
    v.number_cursor = 4;
    ASSERT_TRUE(type('9'));  // 10 -> 910
    EXPECT_EQ(get32(h(), 52), 99u);
}

TEST_F(SamplePage, NumberFieldsEditTheSevenDigitsShown) {
    ui::State& v = rig.view;
    put32(h(), 60, 18363000);
    v.sample_focus = 6;
    v.number_cursor = 9;  // above the last digit: taken as the units
    ASSERT_TRUE(key(right));
    EXPECT_EQ(v.number_cursor, 6u);
    v.number_cursor = 0;
    ASSERT_TRUE(key(left));
    EXPECT_EQ(v.number_cursor, 0u);
    // 4 into the millions of 18,363,000: cut to 8,363,000 first.
    channel = 7;
    ASSERT_TRUE(type('4'));
    EXPECT_EQ(get32(h(), 60), 4363000u);
    EXPECT_EQ(v.number_cursor, 1u);
    // A new C5 speed is heard: the last note on the audition channel.
    EXPECT_EQ(heard, std::vector<std::string>{"play 0 60 7"});
    ASSERT_TRUE(key(0x10D, '+'));
    EXPECT_EQ(get32(h(), 60), 4363001u);
    ASSERT_TRUE(key(0x10C, '-'));
    ASSERT_TRUE(key(0x10C, '-'));
    EXPECT_EQ(get32(h(), 60), 4362999u);
    // Backspace's character moves left; Up and Down go to the neighbours.
    ASSERT_TRUE(key(backspace, 8));
    EXPECT_EQ(v.number_cursor, 0u);
    ASSERT_TRUE(key(down));
    EXPECT_EQ(v.sample_focus, 11);
    ASSERT_TRUE(key(up));
    ASSERT_TRUE(key(up));
    EXPECT_EQ(v.sample_focus, 1);  // the file name
    // The file name: 12 characters at most, Backspace, and 127 clears it.
    for (char c : std::string("LONGFILENAME.WAV")) type(c);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h()[4]), 12), "LONGFILENAME");
    EXPECT_EQ(v.text_cursor, 12u);
    ASSERT_TRUE(key(backspace, 8));
    EXPECT_EQ(h()[15], 0);
    EXPECT_EQ(v.text_cursor, 11u);
    ASSERT_TRUE(key(0x153, 127));
    for (unsigned i = 4; i <= 16; ++i) EXPECT_EQ(h()[i], 0) << i;
}

TEST_F(SamplePage, BarsStepTakeATypedValueAndEscCancelsIt) {
    ui::State& v = rig.view;
    v.sample_focus = 2;  // default volume, 64
    ASSERT_TRUE(key(left));
    EXPECT_EQ(h()[19], 63);
    ASSERT_TRUE(key(0x10 | 0x104, '3'));
    EXPECT_TRUE(v.sample_controls.number_entry_open);
    ASSERT_TRUE(type('2'));
    EXPECT_EQ(std::string(v.sample_controls.number_entry_text.data()), "32");
    // While the entry is open every key is its own, F-keys too.
    EXPECT_TRUE(key(0x13D));
    ASSERT_TRUE(key(enter, 13));
    EXPECT_FALSE(v.sample_controls.number_entry_open);
    EXPECT_EQ(h()[19], 32);
    // Esc closes an entry without a change, and so does closing the window.
    key(0x104, '1');
    ASSERT_TRUE(key(esc, 27));
    EXPECT_FALSE(v.sample_controls.number_entry_open);
    EXPECT_EQ(h()[19], 32);
    key(0x104, '1');
    type('2');
    EXPECT_TRUE(vl::cancel_sample_value_edit(rig.editor, v));
    EXPECT_FALSE(v.sample_controls.number_entry_open);
    EXPECT_EQ(h()[19], 32);
    EXPECT_EQ(v.sample_focus, 2);
    EXPECT_FALSE(vl::cancel_sample_value_edit(rig.editor, v));
    // F3 took the focus to the list during an entry: Enter still stores it in its bar.
    key(0x104, '9');
    v.sample_focus = -1;
    ASSERT_TRUE(key(enter, 13));
    EXPECT_EQ(h()[19], 9);
    EXPECT_EQ(v.sample_focus, 2);

    // The pan bar keeps the pan-in-use bit apart and sets it when it moves.
    h()[47] = 5;
    v.sample_focus = 5;
    ASSERT_TRUE(key(right));
    EXPECT_EQ(h()[47], 0x80 | 6);
    // Neighbours: Down, Tab to the file name, Shift+Tab to the list; Up has none.
    v.sample_focus = 2;
    EXPECT_FALSE(key(up));
    ASSERT_TRUE(key(down));
    EXPECT_EQ(v.sample_focus, 3);
    ASSERT_TRUE(key(tab));
    EXPECT_EQ(v.sample_focus, 1);
    v.sample_focus = 2;
    ASSERT_TRUE(key(0x10F | 0x200, 0x0F00));
    EXPECT_EQ(v.sample_focus, -1);
}

TEST_F(SamplePage, WaveformButtonsChooseAndMove) {
    ui::State& v = rig.view;
    v.sample_focus = 10;
    v.sample_value = 0;
    ASSERT_TRUE(key(right));  // from the sine to the ramp beside it
    EXPECT_EQ(v.sample_value, 1u);
    ASSERT_TRUE(key(enter, 13));
    EXPECT_EQ(h()[79], 1);
    ASSERT_TRUE(key(down));
    EXPECT_EQ(v.sample_value, 3u);
    ASSERT_TRUE(key(left));
    EXPECT_EQ(v.sample_value, 2u);
    ASSERT_TRUE(key(enter | 0x400, 13));  // Enter with Shift too
    EXPECT_EQ(h()[79], 2);
    ASSERT_TRUE(key(down));  // to the vibrato rate bar
    EXPECT_EQ(v.sample_focus, 9);
    EXPECT_FALSE(key(0x11E, 'a'));
}

TEST_F(SamplePage, AuditionKeysPlayHoldAndRelease) {
    rig.view.sample_focus = -1;
    rig.editor.octave = 4;
    press('Q', 0x110);
    EXPECT_EQ(heard, std::vector<std::string>{"play 0 60 0"});
    EXPECT_EQ(held, 0x10u);
    press('Q', 0x110, true);  // a repeat
    vl::sample_key_up(rig.context, 0x11);  // W was not held
    EXPECT_EQ(heard.size(), 1u);
    vl::sample_key_up(rig.context, 0x10);
    EXPECT_EQ(heard.back(), "cut");
    EXPECT_EQ(held, 0u);
    // Space plays the last note again; a repeated Space does not.
    press('P', 0x119);
    vl::sample_key_up(rig.context, 0x19);
    heard.clear();
    press(' ', 0x139);
    press(' ', 0x139, true);
    EXPECT_EQ(heard, std::vector<std::string>{"play 0 76 0"});
    vl::sample_key_up(rig.context, 0x39);
    // Multichannel: every new note on the next channel, 63 wrapping to 0.
    rig.memory.sample_multichannel = true;
    channel = 62;
    heard.clear();
    press('Z', 0x12C);
    vl::sample_key_up(rig.context, 0x2C);
    press('X', 0x12D);
    vl::sample_key_up(rig.context, 0x2D);
    press('C', 0x12E);
    EXPECT_EQ(heard, (std::vector<std::string>{"play 0 48 63", "cut", "play 0 50 0", "cut", "play 0 52 1"}));
    // With a modifier, or with a panel control focused, the key plays nothing.
    vl::sample_key_up(rig.context, 0x2E);
    heard.clear();
    press('Q', 0x110 | 0x800);
    rig.view.sample_focus = 2;
    press('Q', 0x110);
    EXPECT_TRUE(heard.empty());
    // Comma and period choose the channel within 1..64 and say so.
    rig.view.sample_focus = -1;
    channel = 0;
    press(0xBC, 0x133);
    EXPECT_EQ(channel, 0u);
    EXPECT_EQ(rig.status, "Using channel 1 for playback");
    press(0xBE, 0x134);
    EXPECT_EQ(rig.status, "Using channel 2 for playback");
    channel = 63;
    press(0xBE, 0x134);
    EXPECT_EQ(channel, 63u);
}

TEST_F(SamplePage, SelectingASampleSilencesTheAuditionAndKeepsEachView) {
    ui::State& v = rig.view;
    v.sample = 0;
    v.wave_editor.view_start = 7;
    v.preview_sample = 0;
    held = 0x10;
    rig.editor.midi_notes[60] = 5;
    rig.editor.midi_notes[72] = 1;
    vl::select_sample(rig.context, 2);
    EXPECT_EQ(v.sample, 2u);
    EXPECT_EQ(rig.editor.get(2509, 8), 3u);
    EXPECT_EQ(v.preview_sample, -1);
    EXPECT_EQ(heard, (std::vector<std::string>{"reset", "cut", "release 4", "release 0"}));
    EXPECT_EQ(held, 0u);
    for (uint8_t n : rig.editor.midi_notes) EXPECT_EQ(n, 0);
    EXPECT_EQ(v.wave_editor.view_start, 0u);  // a new view
    v.wave_editor.view_start = 9;
    vl::select_sample(rig.context, 0);
    EXPECT_EQ(v.wave_editor.view_start, 7u);
    vl::select_sample(rig.context, 2);
    EXPECT_EQ(v.wave_editor.view_start, 9u);
    // The current slot again: nothing is silenced.
    heard.clear();
    vl::select_sample(rig.context, 2);
    EXPECT_TRUE(heard.empty());
    // Another document forgets the views.
    rig.editor.song = std::make_shared<vl::VlSong>(*rig.editor.song);
    vl::select_sample(rig.context, 0);
    EXPECT_EQ(v.wave_editor.view_start, 0u);
}

TEST_F(SamplePage, PageKeysMoveSoloRetuneAndFocus) {
    ui::State& v = rig.view;
    v.sample_focus = -1;
    press(0x22, 0x1D1 | 0x800);  // Ctrl+PgDn
    EXPECT_EQ(v.sample, 98u);
    press(0x21, 0x1C9);
    EXPECT_EQ(v.sample, 82u);
    press(0x21, 0x1C9 | 0x800);
    EXPECT_EQ(v.sample, 0u);
    press(0x28, 0x1D0);
    EXPECT_EQ(v.sample, 1u);
    // With a panel control focused the arrows stay with the panel.
    v.sample_focus = 3;
    press(0x28, 0x1D0);
    EXPECT_EQ(v.sample, 1u);
    vl::select_sample(rig.context, 0);

    // Ctrl with keypad + and - retune by a semitone.
    put32(h(), 60, 8363);
    press(0x6B, 0x14E | 0x800);
    EXPECT_EQ(get32(h(), 60), 8860u);
    press(0x6D, 0x14A | 0x800);
    EXPECT_EQ(get32(h(), 60), 8362u);

    // The grave accent solos the current sample.
    v.sample = 1;
    press(0xC0, 0x129);
    EXPECT_EQ(heard.back(), "solo 1");
    EXPECT_EQ(rig.status, "Solo sample enabled");
    solo_answer = false;
    press(0xC0, 0x129);
    EXPECT_EQ(rig.status, "Sample solo disabled");
    heard.clear();
    press(0xC0, 0x129 | 0x400);  // with Shift: no solo
    EXPECT_TRUE(heard.empty());

    // Tab from either list column goes to the default volume; Enter in the
    // number column opens the sample browser.
    v.sample_focus = 0;
    press(0x09, 0x10F);
    EXPECT_EQ(v.sample_focus, 2);
    v.sample_focus = -1;
    bool opened = false;
    rig.host.open_sample_browser = [&] { opened = true; };
    press(0x0D, 0x11C);
    EXPECT_TRUE(opened);
    // End leaves the name column; Home enters it at its start.
    v.sample_focus = 0;
    press(0x23, 0x1CF);
    EXPECT_EQ(v.sample_focus, -1);
    v.text_cursor = 9;
    press(0x24, 0x1C7);
    EXPECT_EQ(v.sample_focus, 0);
    EXPECT_EQ(v.text_cursor, 0u);
}

TEST_F(SamplePage, MouseOnThePlainPage) {
    ui::State& v = rig.view;
    // A press on the default volume bar sets it from the pointer and starts a drag.
    EXPECT_EQ(mouse(38 * 8 + 4 + 20, 16 * 8 + 3, 80, 50, false), vl::SampleMouse::capture);
    EXPECT_EQ(h()[19], 20);
    EXPECT_EQ(v.sample_focus, 2);
    EXPECT_EQ(mouse(38 * 8 + 4 + 50, 30 * 8, 80, 50, false, true), vl::SampleMouse::capture);
    EXPECT_EQ(h()[19], 50);  // the drag follows x wherever y is
    mouse(639, 0, 80, 50, false, true);
    EXPECT_EQ(h()[19], 64);
    button_up();
    EXPECT_EQ(mouse(38 * 8, 16 * 8, 80, 50, false, true), vl::SampleMouse::unused);  // no drag: a move does nothing

    // A right click on a number field increments it (the C5 speed is heard); on a button nothing happens.
    channel = 3;
    EXPECT_EQ(mouse(64 * 8 + 2, 14 * 8 + 2, 80, 50, false, false, true), vl::SampleMouse::used);
    EXPECT_EQ(get32(h(), 60), 8364u);
    EXPECT_EQ(heard, std::vector<std::string>{"play 0 60 3"});
    EXPECT_EQ(v.sample_focus, 6);
    EXPECT_EQ(mouse(66 * 8 + 4, 36 * 8, 80, 50, false, false, true), vl::SampleMouse::unused);
    EXPECT_EQ(h()[79], 0);
    EXPECT_EQ(v.sample_focus, 6);
    // Left: the number field decrements, the button chooses its waveform, the toggle turns.
    mouse(64 * 8 + 2, 14 * 8 + 2, 80, 50, false);
    EXPECT_EQ(get32(h(), 60), 8363u);
    EXPECT_EQ(mouse(66 * 8 + 4, 36 * 8, 80, 50, false), vl::SampleMouse::used);
    EXPECT_EQ(h()[79], 1);
    EXPECT_EQ(v.sample_focus, 10);
    EXPECT_EQ(v.sample_value, 1u);
    mouse(64 * 8 + 1, 15 * 8 + 1, 80, 50, false);
    EXPECT_EQ(h()[18] & 0x10, 0x10);
    // The file name takes the focus with the cursor at its end.
    h()[4] = 'A';
    mouse(64 * 8 + 90, 13 * 8 + 1, 80, 50, false);
    EXPECT_EQ(v.sample_focus, 1);
    EXPECT_EQ(v.text_cursor, 1u);
    // An open typed entry swallows presses.
    v.sample_focus = 2;
    key(0x104, '1');
    EXPECT_EQ(mouse(64 * 8 + 2, 14 * 8 + 2, 80, 50, false), vl::SampleMouse::used);
    EXPECT_EQ(get32(h(), 60), 8363u);
}

TEST_F(SamplePage, MouseThroughALargeAndAStretchedLayout) {
    // 200 x 60 cells in the hi-res skin: the lower right panels are stretched.
    const ui::SamplePageLayout g(200, 60, true);
    ASSERT_EQ(g.list_right, 83);
    ASSERT_EQ(g.panels[7].col, 150);
    ASSERT_EQ(g.panels[7].stretch, 48);
    // The vibrato rate bar (row 46 of the page, 16 cells from column 56) is drawn
    // twice as wide from canvas column 150 + 2 x 2 on row 52 + 4. Base pixel 512
    // is 60 of its 120 pixels in: 60 x 255 / 120 = 127.5, rounded down.
    const int row = 8 * 56 + 3;
    EXPECT_EQ(mouse(1200 + 2 * (512 - 432), row, 200, 60, true), vl::SampleMouse::capture);
    EXPECT_EQ(h()[78], 127);
    EXPECT_EQ(rig.view.sample_focus, 9);
    mouse(8 * 198 - 1, 0, 200, 60, true, true);  // dragged to the panel's right end
    EXPECT_EQ(h()[78], 255);
    mouse(8 * 150, 0, 200, 60, true, true);
    EXPECT_EQ(h()[78], 0);
    button_up();
    // Unstretched but moved: the global volume bar (page 38, 23) in the second
    // panel, which starts at canvas column 84 and row (60 - 50) / 4 + 19 = 21.
    EXPECT_EQ(mouse(8 * 86 + 4 + 33, 8 * 25 + 2, 200, 60, true), vl::SampleMouse::capture);
    EXPECT_EQ(h()[17], 33);
    button_up();
    // Outside every panel: nothing.
    EXPECT_EQ(mouse(8 * 10, 8 * 20, 200, 60, true), vl::SampleMouse::unused);
}

TEST_F(SamplePage, ListPressesChooseAndPlay) {
    ui::State& v = rig.view;
    EXPECT_EQ(vl::sample_list_press(rig.context, 10, 15, 80, 50, false), vl::SampleMouse::used);
    EXPECT_EQ(v.sample, 2u);
    EXPECT_EQ(v.sample_focus, 0);
    EXPECT_EQ(v.text_cursor, 5u);
    vl::sample_list_press(rig.context, 4, 13, 80, 50, false);
    EXPECT_EQ(v.sample, 0u);
    EXPECT_EQ(v.sample_focus, -1);
    EXPECT_EQ(heard, (std::vector<std::string>{"reset", "reset"}));  // nothing plays
    heard.clear();
    // Past the names the sample plays: the last note again, a held key forgotten.
    held = 0x10;
    last = 64;
    EXPECT_EQ(vl::sample_list_press(rig.context, 31, 14, 80, 50, false), vl::SampleMouse::capture);
    EXPECT_EQ(v.sample, 1u);
    EXPECT_EQ(v.sample_focus, -1);
    EXPECT_EQ(heard, (std::vector<std::string>{"reset", "cut", "play 1 64 0"}));
    EXPECT_EQ(held, vl::SampleAudition::space);
    // The list keeps the current slot on its last row: slot 50 shows 16..50.
    held = 0;
    vl::select_sample(rig.context, 50);
    vl::sample_list_press(rig.context, 10, 13, 80, 50, false);
    EXPECT_EQ(v.sample, 16u);
    // Outside the list: not its click; during a typed entry: swallowed.
    EXPECT_EQ(vl::sample_list_press(rig.context, 40, 20, 80, 50, false), vl::SampleMouse::unused);
    v.sample_focus = 2;
    key(0x104, '1');
    EXPECT_EQ(vl::sample_list_press(rig.context, 10, 20, 80, 50, false), vl::SampleMouse::used);
    EXPECT_EQ(v.sample, 16u);
}

TEST_F(SamplePage, AnInPlaceEditIsDrawnInTheNextFrame) {
    // A ramp, so that inverting it changes every waveform column.
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[std::size_t(i)] = int16_t(i - 50);
    rig.editor.song->samples[0].pcm = ramp;
    ui::State& v = rig.view;
    v.sample = 0;
    auto draw = [&](ui::Canvas& canvas) {
        canvas.render(v, rig.editor, rig.editor.song.get());
        return canvas.pixels;
    };
    const auto before = draw(rig.canvas);
    const uint64_t revision = rig.editor.song->samples[0].revision;
    vl::SampleOperations::apply(rig.editor, 0, vl::SampleOperations::invert, 100);
    EXPECT_EQ(rig.editor.song->samples[0].revision, revision + 1);
    const auto after = draw(rig.canvas);
    ui::Canvas fresh;
    EXPECT_NE(after, before);
    EXPECT_EQ(after, draw(fresh));
}

}  // namespace
