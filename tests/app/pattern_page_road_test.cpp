// The pattern page's keys pressed through the input roads over a real editor
// with the song pages attached as the program attaches them, and what the
// screen then says: the keys that choose the current sample or instrument
// (the editor's current number), whose number the header's Sample or
// Instrument field shows as the next note is entered with it, on the pattern
// page and on the pages reached afterwards; and the status line after Alt+0.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "app/input/key_packet.hpp"
#include "app/input/page_attachments.hpp"
#include "shell_road_rig.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace patternpageroad {

namespace ui = vl::ui;
using namespace vl::keys;

struct Key {
    const char* name;
    int vk;
    uint32_t scan;
    bool shift, ctrl, extended;
};
// The keys on a US keyboard: < and > are Shift with comma and period.
constexpr Key less{"<", 0xBC, 0x33, true, false, false}, greater{">", 0xBE, 0x34, true, false, false},
    semicolon{";", 0xBA, 0x27, false, false, false}, apostrophe{"'", 0xDE, 0x28, false, false, false},
    ctrl_up{"Ctrl+Up", vk_up, 0x48, false, true, true}, ctrl_down{"Ctrl+Down", vk_down, 0x50, false, true, true};

struct Pair {
    Key up, down;  // the key that raises the number and the one that lowers it
};

struct Rig {
    vl::MidiConfiguration midi{};
    shellrig::ShellRoad t{[this](shellrig::ShellRoad& r, vl::RoadShell& s) {
        vl::PatternEditor& e = r.rig.editor;
        s.editor.set_key_held = [&e](bool held) { e.key_held = held; };
        s.commands.editor_get = [&e](uint32_t offset, unsigned bits) { return e.get(offset, bits); };
        vl::attach_song_pages(s, {[&r] { return r.context(); }, midi});
    }};

    // A song of ten named samples and, in instrument mode, ten named instruments.
    explicit Rig(bool instrument_mode) {
        vl::VlSong& song = *t.rig.editor.song;
        song.samples.resize(10);
        song.instruments.resize(10, vl::InstrumentEditor::default_record());
        for (unsigned i = 0; i < 10; ++i) {
            song.samples[i].header = vl::default_sample_header();
            std::snprintf(reinterpret_cast<char*>(&song.samples[i].header[20]), 26, "sample %u", i + 1);
            std::snprintf(reinterpret_cast<char*>(&song.instruments[i][32]), 26, "instrument %u", i + 1);
        }
        if (instrument_mode) song.header[44] |= 4;
        t.view().page = ui::page_pattern;
    }
    void press(const Key& k) {
        std::initializer_list<int> none = {}, shift = {vk_shift, vk_lshift}, ctrl = {vk_control, vk_lcontrol};
        t.key(uint64_t(k.vk), k.scan, k.shift ? shift : k.ctrl ? ctrl : none, k.extended);
    }
    // The header's field as the page draws it on a plain 640 x 400 canvas:
    // its label (columns 38..48 of row 3) and the number with the name.
    std::string field() {
        vl::ui::Canvas& canvas = t.rig.canvas;
        canvas.size(640, 400);
        canvas.render(t.view(), t.rig.editor, t.rig.editor.song.get());
        return pagetest::cells_text(canvas, 38, 3, 11) + "|" + pagetest::cells_text(canvas, 50, 3, 15);
    }
    // The hi-res skin's header text of the field in the window's default
    // 640 x 408 canvas and a larger one; both must agree.
    std::string modern_field() {
        std::string texts[2];
        const std::array<std::array<int, 2>, 2> sizes{{{640, 408}, {1280, 800}}};
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            vl::ui::Canvas canvas;
            canvas.size(sizes[i][0], sizes[i][1]);
            ui::State view = t.view();
            view.modern = true;
            canvas.render(view, t.rig.editor, t.rig.editor.song.get());
            texts[i] = canvas.header_presentation.sample;
        }
        return texts[0] == texts[1] ? texts[0] : texts[0] + " / " + texts[1];
    }
};

std::string modern(bool instrument_mode, unsigned number) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %02u: %s %u", instrument_mode ? "Instrument" : "Sample", number,
                  instrument_mode ? "instrument" : "sample", number);
    return text;
}

std::string shown(bool instrument_mode, unsigned number) {
    char text[64];
    std::snprintf(text, sizeof text, "%s|%02u:%-12s", instrument_mode ? " Instrument" : "     Sample", number,
                  (std::string(instrument_mode ? "instrument " : "sample ") + std::to_string(number)).c_str());
    return text;
}

TEST(CurrentNumber, PatternPageKeysShowTheirNumberInTheHeader) {
    for (const bool instrument_mode : {false, true})
        for (const Pair pair : {Pair{greater, less}, Pair{apostrophe, semicolon}, Pair{ctrl_down, ctrl_up}}) {
            SCOPED_TRACE(std::string(instrument_mode ? "instrument mode, " : "sample mode, ") + pair.up.name + " " +
                         pair.down.name);
            Rig r(instrument_mode);
            EXPECT_EQ(r.field(), shown(instrument_mode, 1));  // as the program starts
            for (int i = 0; i < 4; ++i) r.press(pair.up);
            EXPECT_EQ(r.field(), shown(instrument_mode, 5));
            EXPECT_EQ(r.modern_field(), modern(instrument_mode, 5));
            r.press(pair.down);
            EXPECT_EQ(r.field(), shown(instrument_mode, 4));

            // A note typed now goes in with the number the header shows.
            r.press({"Q", 'Q', 0x10, false, false, false});
            EXPECT_EQ(r.t.rig.editor.cell(0, 0)[1], 4);

            // The Sample List reached by the Sample Menu (not F3) and the
            // instrument list show the same number.
            r.t.view().page = ui::page_samples;
            EXPECT_EQ(r.t.view().sample, 3u);
            EXPECT_EQ(r.field(), shown(false, 4));
            EXPECT_EQ(r.t.view().instrument, 3u);
        }
}

// Alt+0 sets the cursor step to 0 and says so with the number, not with the
// bytes of the editor's number code; the text stays while other keys leave
// the status line alone.
TEST(PatternPageStatus, AltZeroSaysTheStepItSet) {
    Rig r(false);
    r.t.rig.status = "ready";
    r.t.key('0', 0x0B, {vk_menu, vk_lmenu});
    EXPECT_EQ(r.t.rig.editor.get(284, 8), 0u);
    EXPECT_EQ(r.t.rig.status, "Cursor step set to 0");
    r.t.key(vk_down, 0x50, {}, true);
    EXPECT_EQ(r.t.rig.status, "Cursor step set to 0");
}

}  // namespace patternpageroad
