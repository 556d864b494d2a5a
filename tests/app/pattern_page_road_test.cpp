// The pattern page's keys pressed through the input roads over a real editor
// with the song pages attached as the program attaches them, and what the
// screen then says: the keys that choose the current sample or instrument
// (the editor's current number), whose number the header's Sample or
// Instrument field shows as the next note is entered with it, on the pattern
// page and on the pages reached afterwards; and the status line after Alt+0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    std::function<void(vl::RoadShell&)> extra;  // more of the window's hooks
    shellrig::ShellRoad t{[this](shellrig::ShellRoad& r, vl::RoadShell& s) {
        vl::PatternEditor& e = r.rig.editor;
        s.editor.set_key_held = [&e](bool held) { e.key_held = held; };
        s.commands.editor_get = [&e](uint32_t offset, unsigned bits) { return e.get(offset, bits); };
        vl::attach_song_pages(s, {[&r] { return r.context(); }, midi});
        if (extra) extra(s);
    }};

    // A song of ten named samples and, in instrument mode, ten named instruments.
    explicit Rig(bool instrument_mode, std::function<void(vl::RoadShell&)> window = {}) : extra(std::move(window)) {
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

// Scroll Lock's commands as Wine delivers the keys: while a key is held the
// X server repeats its press, and where the X server keeps no lock state for
// Scroll Lock, Wine sets its own back at the next other key event by a press
// and a release of Scroll Lock at that event's time, just before it. One
// press of Alt+Scroll Lock switches MIDI input once, and one press of Scroll
// Lock switches tracing once, whatever comes after it.
struct WineKeys {
    uint32_t now = 0;
    std::optional<vl::QueuedKey> waiting;  // the next key message in the queue
    // The message times and the queue as the window gives them to the roads.
    Rig r{false, [this](vl::RoadShell& s) {
              s.message_time = [this] { return now; };
              s.next_key = [this] { return waiting; };
          }};
    // One key message at time `at`, the queue then holding `next`.
    void message(uint32_t m, int vk, uint32_t scan, uint32_t at, std::optional<vl::QueuedKey> next = std::nullopt,
                 bool repeat = false) {
        now = at;
        waiting = next;
        uint64_t l = 1 | (uint64_t(scan) << 16);
        if (is_key_up(m)) l |= uint64_t(3) << 30;
        if (repeat) l |= uint64_t(1) << 30;
        r.t.roads->key_message(m, uint64_t(vk), int64_t(l));
    }
    uint32_t flag(uint32_t offset) { return r.t.rig.editor.get(offset, 8) & 1; }
    std::string status() const { return r.t.rig.status; }
};

TEST(LockKeys, AltScrollLockPressedSlowlySwitchesMidiInputOnce) {
    WineKeys w;
    ASSERT_EQ(w.flag(2507), 1u);  // MIDI input starts accepted
    uint32_t t = 1000;
    for (const uint32_t expected : {0u, 1u, 0u}) {
        SCOPED_TRACE("press at " + std::to_string(t));
        const std::string said = expected ? "MIDI Input Enabled" : "MIDI Input Disabled";
        w.r.t.held[vk_menu] = w.r.t.held[vk_lmenu] = int16_t(0x8000);
        w.message(wm_syskeydown, vk_menu, 0x38, t);
        w.message(wm_syskeydown, vk_scroll, 0x46, t + 400);
        EXPECT_EQ(w.flag(2507), expected);
        EXPECT_EQ(w.status(), said);
        for (uint32_t k = 0; k < 10; ++k) {
            w.message(wm_syskeydown, vk_scroll, 0x46, t + 900 + 40 * k, {}, true);
            EXPECT_EQ(w.flag(2507), expected) << "the key's auto-repeat " << k;
        }
        w.message(wm_syskeyup, vk_scroll, 0x46, t + 1400);
        EXPECT_EQ(w.flag(2507), expected) << "Scroll Lock released";
        // Alt released: Wine's press and release of Scroll Lock at its time come first.
        const uint32_t up = t + 2400;
        w.message(wm_syskeydown, vk_scroll, 0x46, up, vl::QueuedKey{wm_syskeyup, uint64_t(vk_scroll), up});
        w.message(wm_syskeyup, vk_scroll, 0x46, up, vl::QueuedKey{wm_keyup, uint64_t(vk_menu), up});
        w.r.t.held.clear();
        w.message(wm_keyup, vk_menu, 0x38, up);
        EXPECT_EQ(w.flag(2507), expected) << "Alt released";
        EXPECT_EQ(w.status(), said);
        t += 5000;
    }
}

TEST(LockKeys, ScrollLockKeepsTracingOnPastTheNextKey) {
    WineKeys w;
    w.message(wm_keydown, vk_scroll, 0x46, 1000);
    w.message(wm_keyup, vk_scroll, 0x46, 1090);
    ASSERT_EQ(w.flag(2513), 1u);
    ASSERT_EQ(w.status(), "Playback tracing enabled");
    // The next key, Down: Wine's pair comes first, at Down's time.
    w.message(wm_keydown, vk_scroll, 0x46, 3000, vl::QueuedKey{wm_keyup, uint64_t(vk_scroll), 3000});
    w.message(wm_keyup, vk_scroll, 0x46, 3000, vl::QueuedKey{wm_keydown, uint64_t(vk_down), 3000});
    w.message(wm_keydown, vk_down, 0x50, 3000);
    EXPECT_EQ(w.flag(2513), 1u);
    EXPECT_EQ(w.status(), "Playback tracing enabled");
    EXPECT_EQ(w.r.t.rig.editor.row, 1);  // Down itself went on

    // Presses of the user, or of a program sending keys, switch every time.
    struct Press {
        const char* what;
        uint32_t release;                         // after the press at t
        std::optional<uint32_t> release_waiting;  // the release already queued at the press
        std::optional<uint32_t> then;             // a Down queued after the release
    };
    const Press presses[] = {
        {"released within the same tick, not yet queued at the press", 0, {}, {}},
        {"handled so late that its later release already waits", 60, 60, {}},
        {"press and release stamped alike, nothing after", 0, 0, {}},
        {"press and release stamped alike, the next key later", 0, 0, 40},
    };
    uint32_t t = 5000;
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        const uint32_t tracing = w.flag(2513) ^ 1u;
        std::optional<vl::QueuedKey> release, after;
        if (p.release_waiting) release = vl::QueuedKey{wm_keyup, uint64_t(vk_scroll), t + *p.release_waiting};
        if (p.then) after = vl::QueuedKey{wm_keydown, uint64_t(vk_down), t + *p.then};
        w.message(wm_keydown, vk_scroll, 0x46, t, release);
        w.message(wm_keyup, vk_scroll, 0x46, t + p.release, after);
        EXPECT_EQ(w.flag(2513), tracing);
        EXPECT_EQ(w.status(), tracing ? "Playback tracing enabled" : "Playback tracing disabled");
        t += 2000;
    }
}

// One press of Scroll Lock, with Alt or without, switches once whichever key
// is let go first. Wine's pair for a key still held is its release, then its
// press (the key stays down), at the time of the key event that made it: the
// Alt release, or another key pressed while Scroll Lock is held. The keys as
// Wine delivers them, each with the key message then waiting in the queue.
TEST(LockKeys, OnePressSwitchesOnceInEveryReleaseOrder) {
    struct Msg {
        uint32_t m;
        int vk;
        uint32_t at;
        std::optional<vl::QueuedKey> next = std::nullopt;
        bool alt = false;    // Alt held while the message is read
        bool press = false;  // a press of the user's (or of a program's) takes effect
    };
    struct Order {
        const char* what;
        bool alt;  // MIDI input (Alt+Scroll Lock), else tracing
        std::vector<Msg> keys;
    };
    const auto q = [](uint32_t m, int vk, uint32_t at) { return vl::QueuedKey{m, uint64_t(vk), at}; };
    const Order orders[] = {
        {"Scroll Lock released, then Down pressed",
         false,
         {{wm_keydown, vk_scroll, 0, {}, false, true},
          {wm_keyup, vk_scroll, 90},
          {wm_keydown, vk_scroll, 2000, q(wm_keyup, vk_scroll, 2000)},
          {wm_keyup, vk_scroll, 2000, q(wm_keydown, vk_down, 2000)},
          {wm_keydown, vk_down, 2000},
          {wm_keyup, vk_down, 2080}}},
        {"Down pressed while Scroll Lock is held",
         false,
         {{wm_keydown, vk_scroll, 0, {}, false, true},
          {wm_keyup, vk_scroll, 1000, q(wm_keydown, vk_scroll, 1000)},
          {wm_keydown, vk_scroll, 1000, q(wm_keydown, vk_down, 1000)},
          {wm_keydown, vk_down, 1000},
          {wm_keyup, vk_down, 1080},
          {wm_keyup, vk_scroll, 1500}}},
        {"Scroll Lock let go and pressed again by a program at one time",
         false,
         {{wm_keydown, vk_scroll, 0, {}, false, true},
          {wm_keyup, vk_scroll, 500, q(wm_keydown, vk_scroll, 500)},
          {wm_keydown, vk_scroll, 500, q(wm_keyup, vk_scroll, 500)},
          {wm_keyup, vk_scroll, 500, {}, false, true}}},
        {"Alt released after Scroll Lock",
         true,
         {{wm_syskeydown, vk_menu, 0, {}, true},
          {wm_syskeydown, vk_scroll, 400, {}, true, true},
          {wm_syskeyup, vk_scroll, 1400, {}, true},
          {wm_syskeydown, vk_scroll, 2400, q(wm_syskeyup, vk_scroll, 2400), true},
          {wm_syskeyup, vk_scroll, 2400, q(wm_keyup, vk_menu, 2400), true},
          {wm_keyup, vk_menu, 2400}}},
        {"Alt released before Scroll Lock",
         true,
         {{wm_syskeydown, vk_menu, 0, {}, true},
          {wm_syskeydown, vk_scroll, 400, {}, true, true},
          {wm_syskeyup, vk_scroll, 1400, q(wm_syskeydown, vk_scroll, 1400), true},
          {wm_syskeydown, vk_scroll, 1400, q(wm_keyup, vk_menu, 1400), true},
          {wm_keyup, vk_menu, 1400},
          {wm_keyup, vk_scroll, 2000}}},
        // A program's Alt+Scroll Lock read late: its press, Wine's pair at the
        // Alt release, the Alt release and Scroll Lock's release all carry one
        // time; the press counts as read, with Alt.
        {"Alt+Scroll Lock sent as one key, every message stamped alike",
         true,
         {{wm_syskeydown, vk_menu, 0, {}, true},
          {wm_syskeydown, vk_scroll, 400, q(wm_syskeyup, vk_scroll, 400), true},
          {wm_syskeyup, vk_scroll, 400, q(wm_syskeydown, vk_scroll, 400), true},
          {wm_syskeydown, vk_scroll, 400, q(wm_keyup, vk_menu, 400), true, true},
          {wm_keyup, vk_menu, 400},
          {wm_keyup, vk_scroll, 400}}},
        {"Shift pressed while Alt and Scroll Lock are held",
         true,
         {{wm_syskeydown, vk_menu, 0, {}, true},
          {wm_syskeydown, vk_scroll, 400, {}, true, true},
          {wm_syskeyup, vk_scroll, 1000, q(wm_syskeydown, vk_scroll, 1000), true},
          {wm_syskeydown, vk_scroll, 1000, q(wm_syskeydown, vk_shift, 1000), true},
          {wm_syskeydown, vk_shift, 1000, {}, true},
          {wm_syskeyup, vk_shift, 1100, {}, true},
          {wm_syskeyup, vk_scroll, 1400, {}, true},
          {wm_keyup, vk_menu, 2000}}},
    };
    const auto scan_of = [](int vk) -> uint32_t {
        return vk == vk_scroll ? 0x46 : vk == vk_menu ? 0x38 : vk == vk_shift ? 0x2A : 0x50;
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(o.what);
        WineKeys w;
        const uint32_t offset = o.alt ? 2507 : 2513;
        const auto said = [&o](uint32_t on) {
            return o.alt ? (on ? "MIDI Input Enabled" : "MIDI Input Disabled")
                         : (on ? "Playback tracing enabled" : "Playback tracing disabled");
        };
        uint32_t expected = w.flag(offset);
        bool pressed = false;
        // Twice: the first time switches on what the second switches off.
        for (uint32_t start : {10000u, 20000u}) {
            for (const Msg& k : o.keys) {
                SCOPED_TRACE(std::to_string(k.at) + " ms: " + (is_key_down(k.m) ? "press of " : "release of ") +
                             std::to_string(k.vk));
                w.r.t.held.clear();
                if (k.alt) w.r.t.held[vk_menu] = w.r.t.held[vk_lmenu] = int16_t(0x8000);
                std::optional<vl::QueuedKey> next = k.next;
                if (next) next->time += start;
                w.message(k.m, k.vk, scan_of(k.vk), start + k.at, next);
                if (k.press) expected ^= 1u;
                pressed = pressed || k.press;
                EXPECT_EQ(w.flag(offset), expected);
                if (pressed) {
                    EXPECT_EQ(w.status(), said(expected));
                }
            }
        }
    }
}

// Only Wine sends the lock keys' pair, and only there does the road read the
// queue to hold it back: on Windows a press and its release that share one
// message time come from a program sending keys, and count. The pair before
// Down, as Wine sends it, through each system's ntdll.
TEST(LockKeys, TheQueueIsReadOnlyWhereWineSendsThePair) {
    struct System {
        const char* what;
        std::vector<std::string> exports;  // some of its ntdll's exports
        uint32_t tracing;                  // after the pair
    };
    const System systems[] = {
        {"Wine", {"NtClose", "RtlGetVersion", "wine_get_version"}, 1},
        {"Windows", {"NtClose", "RtlGetVersion"}, 0},
    };
    for (const System& sys : systems) {
        SCOPED_TRACE(sys.what);
        uint32_t now = 0;
        std::optional<vl::QueuedKey> waiting;
        Rig r{false, [&](vl::RoadShell& s) {
                  s.message_time = [&now] { return now; };
                  vl::attach_lock_key_queue(
                      s,
                      [&sys](const char* name) {
                          return std::find(sys.exports.begin(), sys.exports.end(), name) != sys.exports.end();
                      },
                      [&waiting] { return waiting; });
              }};
        const auto message = [&](uint32_t m, int vk, uint32_t scan, uint32_t at, std::optional<vl::QueuedKey> next) {
            now = at;
            waiting = next;
            uint64_t l = 1 | (uint64_t(scan) << 16);
            if (is_key_up(m)) l |= uint64_t(3) << 30;
            r.t.roads->key_message(m, uint64_t(vk), int64_t(l));
        };
        message(wm_keydown, vk_scroll, 0x46, 1000, {});
        message(wm_keyup, vk_scroll, 0x46, 1090, {});
        ASSERT_EQ(r.t.rig.editor.get(2513, 8) & 1, 1u);
        message(wm_keydown, vk_scroll, 0x46, 3000, vl::QueuedKey{wm_keyup, uint64_t(vk_scroll), 3000});
        message(wm_keyup, vk_scroll, 0x46, 3000, vl::QueuedKey{wm_keydown, uint64_t(vk_down), 3000});
        message(wm_keydown, vk_down, 0x50, 3000, {});
        EXPECT_EQ(r.t.rig.editor.get(2513, 8) & 1, sys.tracing);
        EXPECT_EQ(r.t.rig.status, sys.tracing ? "Playback tracing enabled" : "Playback tracing disabled");
    }
}

}  // namespace patternpageroad
