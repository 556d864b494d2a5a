// render_views as the pattern page uses it: real patterns drawn in ViewFull and
// read back by a decoder of the view's text layout, the machine's registers
// kept also when a view routine fails, the empty list, and the view columns
// following the cursor channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"
#include "views_frame.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;
using vl::test::set_views;
using vl::test::Shot;

// Reads the 13 cells of a ViewFull row back into a pattern cell:
// note (3) blank instrument (2) blank volume (2) blank command parameter (2).
vl::PatternCell decode_full(const Shot& s, uint32_t x, uint32_t y) {
    // A view cell is a word with the character in the low byte and the attribute in the high byte:
    // 0x0741 is 'A' (0x41) in attribute 7.
    const auto ch = [&](uint32_t i) { return static_cast<uint8_t>(s.word(x + i, y) & 0xFF); };
    const auto attr = [&](uint32_t i) { return static_cast<uint8_t>(s.word(x + i, y) >> 8); };
    // A character other than a digit throws, so a shifted or overwritten column fails the test's
    // ASSERT_NO_THROW and is not read as some other cell value.
    const auto digit = [](uint8_t c) {
        if (c < '0' || c > '9') throw std::runtime_error("not a digit: " + std::to_string(c));
        return static_cast<uint8_t>(c - '0');
    };
    vl::PatternCell cell{};
    // Note
    if (ch(0) == 0xAD && ch(1) == 0xAD && ch(2) == 0xAD) {
        cell[0] = 253;
    } else if (ch(0) == '^' && ch(1) == '^' && ch(2) == '^') {
        cell[0] = 254;
    } else if (ch(0) == 0xCD && ch(1) == 0xCD && ch(2) == 0xCD) {
        cell[0] = 255;
    } else {
        // Two characters a name, so half the offset is the semitone: "C#5" is found at 2 and gives
        // 5 * 12 + 1 = 61.
        static const std::string names = "C-C#D-D#E-F-F#G-G#A-A#B-";
        const std::string name{static_cast<char>(ch(0)), static_cast<char>(ch(1))};
        std::size_t at = std::string::npos;
        for (std::size_t k = 0; k < 24; k += 2)
            if (names.compare(k, 2, name) == 0) at = k;
        if (at == std::string::npos) throw std::runtime_error("not a note name: " + name);
        cell[0] = static_cast<uint8_t>(digit(ch(2)) * 12 + at / 2);
    }
    // Checking the blanks catches a row read one cell off even where the other characters happen
    // to decode.
    if (ch(3) != ' ' || ch(6) != ' ' || ch(9) != ' ') throw std::runtime_error("blank expected");
    // Instrument
    cell[1] = ch(4) == 0xAD ? 0 : static_cast<uint8_t>(digit(ch(4)) * 10 + digit(ch(5)));
    // Volume column: digits in the row colour are a volume, in colour 2 of the
    // row's background a panning value; a letter and a digit an effect.
    if (ch(7) == 0xAD) {
        cell[2] = 255;
    } else if (ch(7) >= '0' && ch(7) <= '9') {
        const uint8_t d = static_cast<uint8_t>(digit(ch(7)) * 10 + digit(ch(8)));
        // The colour is all that tells the two apart: "32" reads as volume 32, or as panning 128 +
        // 32 = 160 when the low nibble of the attribute is 2.
        cell[2] = (attr(7) & 15) == 2 ? static_cast<uint8_t>(128 + d) : d;
    } else {
        // The letter counts tens from 'A' and the digit units. "B3" is k = 13 and gives 78; "F9"
        // is 59 and gives 124, the end of the first range; "G0" is 60 and starts the second at
        // 193.
        const unsigned k = (ch(7) - 'A') * 10u + digit(ch(8));
        cell[2] = static_cast<uint8_t>(k < 60 ? 65 + k : 193 + (k - 60));
    }
    // Command and parameter
    cell[3] = ch(10) == '.' ? 0 : static_cast<uint8_t>(ch(10) - 64);
    const auto hex = [](uint8_t c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error("not a hex digit");
    };
    cell[4] = static_cast<uint8_t>(hex(ch(11)) * 16 + hex(ch(12)));
    return cell;
}

std::vector<std::filesystem::path> corpus_songs() {
    std::vector<std::filesystem::path> out;
    for (const char* kind : {"mod", "s3m", "xm"}) {
        const auto dir = vl::test::corpus_dir() / "modules" / kind;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& f : std::filesystem::directory_iterator(dir)) out.push_back(f.path());
    }
    // The order of a directory_iterator is unspecified, and the test steps through the list five
    // files at a time, so without the sort its selection could differ between machines.
    std::sort(out.begin(), out.end());
    return out;
}

// Every channel of a few corpus songs' first patterns, five ViewFull columns
// at a time, the first 32 rows and the next 32.
TEST(ViewRender, RealPatternsReadBackFromViewFull) {
    const auto files = corpus_songs();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    unsigned songs = 0, notes = 0, volumes = 0, commands = 0;
    for (std::size_t f = 0; f < files.size() && songs < 8; f += 5) {
        std::shared_ptr<vl::VlSong> song;
        try {
            song = vl::load_song(vl::test::read_file(files[f]));
        } catch (const vl::CoreError&) {
            continue;
        }
        SCOPED_TRACE(files[f].filename().string());
        PatternEditor e;
        e.attach(song);
        const vl::VlPattern& p = song->patterns[0];
        for (uint32_t top : {0u, 32u}) {
            if (top >= p.rows) continue;
            for (uint32_t first = 0; first < 64; first += 5) {
                std::vector<std::pair<uint32_t, uint32_t>> list;
                for (uint32_t c = first; c < std::min(first + 5, 64u); ++c) list.push_back({c, 0});
                set_views(e, list);
                e.top_row = static_cast<int>(top);
                const Shot s{e.render_views()};
                const auto columns = e.view_columns();
                for (const auto& v : columns) {
                    for (uint32_t r = top; r < std::min(top + 32, p.rows); ++r) {
                        const vl::PatternCell want = p.cells[r * 64 + v.channel];
                        vl::PatternCell got{};
                        ASSERT_NO_THROW(got = decode_full(s, v.x, 15 + r - top))
                            << "channel " << v.channel << " row " << r;
                        ASSERT_EQ(got, want) << "channel " << v.channel << " row " << r;
                        // Counted so that the minimums at the end can tell real content from
                        // patterns of blanks, which would match too.
                        notes += want[0] < 120;
                        volumes += want[2] != 255;
                        commands += want[3] != 0;
                    }
                }
            }
        }
        ++songs;
    }
    EXPECT_GE(songs, 5u);
    EXPECT_GT(notes, 100u);
    EXPECT_GT(volumes, 10u);
    EXPECT_GT(commands, 10u);
}

// Each register gets a value of its own, so one that is lost, zeroed or swapped with another shows
// up. esp, ss and cs are not set here; prepare keeps the machine's own.
vl::Cpu marked_registers() {
    vl::Cpu c;
    c.eax = 0x11112222, c.ebx = 0x33334444, c.ecx = 0x55556666, c.edx = 0x77778888;
    c.esi = 0x9999AAAA, c.edi = 0xBBBBCCCC, c.ebp = 0xDDDDEEEE;
    c.ds = 0x1234, c.es = 0x2345, c.fs = 0x3456;
    c.flags = 0x0A93;
    return c;
}

void expect_registers(const vl::Core& now, const vl::Cpu& want, uint32_t esp, uint16_t ss) {
    EXPECT_EQ(now.eax, want.eax);
    EXPECT_EQ(now.ebx, want.ebx);
    EXPECT_EQ(now.ecx, want.ecx);
    EXPECT_EQ(now.edx, want.edx);
    EXPECT_EQ(now.esi, want.esi);
    EXPECT_EQ(now.edi, want.edi);
    EXPECT_EQ(now.ebp, want.ebp);
    EXPECT_EQ(now.ds, want.ds);
    EXPECT_EQ(now.es, want.es);
    EXPECT_EQ(now.fs, want.fs);
    EXPECT_EQ(now.flags, want.flags);
    EXPECT_EQ(now.esp, esp);
    EXPECT_EQ(now.ss, ss);
}

// sync_in leaves DS = 0x2000 and DF clear: the registers compared are those
// render_views found after that.
void prepare(PatternEditor& e, const vl::Cpu& regs) {
    // Saved because the assignment below overwrites the whole register set, and marked_registers
    // does not fill in these three.
    const uint32_t esp = e.core.esp;
    const uint16_t ss = e.core.ss, cs = e.core.cs;
    static_cast<vl::Cpu&>(e.core) = regs;
    e.core.esp = esp, e.core.ss = ss, e.core.cs = cs;
}

TEST(ViewRender, RegistersKeptAlsoWhenARoutineFails) {
    PatternEditor e;
    set_views(e, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    vl::Cpu want = marked_registers();
    // want is what the marked registers become once sync_in has run, hence DS = 0x2000 and DF
    // clear.
    want.ds = 0x2000;
    want.flags = static_cast<uint16_t>(want.flags & ~vl::Cpu::DF);
    const uint32_t esp = e.core.esp;
    const uint16_t ss = e.core.ss;
    prepare(e, marked_registers());
    e.core.ds = 0x2000;
    const Shot s{e.render_views()};
    // 0xFFFF is the value of an undrawn cell, so this shows that a view was drawn and the
    // registers were not kept merely because nothing ran.
    EXPECT_NE(s.word(2, 15), 0xFFFF);
    expect_registers(e.core, want, esp, ss);
    EXPECT_EQ(e.view_frame, nullptr);

    // The third view fails in the middle of its header.
    int calls = 0;
    e.bind("S_DrawString", [&](vl::Core&) {
        if (++calls == 3) throw vl::CoreError("header refused");
    });
    prepare(e, marked_registers());
    e.core.ds = 0x2000;
    EXPECT_EQ(failure_of([&] { (void)e.render_views(); }), "header refused");
    expect_registers(e.core, want, esp, ss);
    EXPECT_EQ(e.view_frame, nullptr);
    EXPECT_EQ(e.core.depth(), 0u);
}

// All five view routines are bound to throw their own name, so a single call to one of them would
// fail the render.
TEST(ViewRender, EmptyListRunsNoRoutine) {
    PatternEditor e;
    for (const char* name : {"ViewFull", "ViewCompress", "ViewAllSmall", "ViewNote", "ViewTiny"})
        e.bind(name, [name](vl::Core&) { throw vl::CoreError(std::string(name) + " ran"); });
    // Whatever an earlier render left on the view screen is cleared.
    e.core.write(16, 0xB000, 2400, 0x0741);
    const auto frame = e.render_views();
    EXPECT_TRUE(std::all_of(frame.cells.begin(), frame.cells.end(), [](uint16_t w) { return w == 0xFFFF; }));
    EXPECT_TRUE(frame.cursors.empty());
    EXPECT_EQ(e.core.read(16, 0xB000, 2400), 0xFFFFu);
    // With one view in the list the trap does fire, which shows that the empty render passed
    // because it made no call and not because the bindings had no effect.
    set_views(e, {{0, 0}});
    EXPECT_EQ(failure_of([&] { (void)e.render_views(); }), "ViewFull ran");
}

// The list moves as a whole, by the amount that brings one column onto the cursor channel, so the
// gaps between columns stay. In {10, 5, 30} with the cursor on 7 the shift is 2: 5 becomes 7, 10
// becomes 12 and 30 becomes 32. A cursor already on a listed channel moves nothing.
TEST(ViewRender, ColumnsFollowTheCursorChannelWithTracking) {
    struct Case {
        std::vector<uint32_t> channels;
        int cursor;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, 10, {6, 7, 8, 9, 10}},
        {{20, 21, 22, 23, 24}, 3, {3, 4, 5, 6, 7}},
        {{0, 1, 2, 3, 4}, 2, {0, 1, 2, 3, 4}},
        {{10, 5, 30}, 7, {12, 7, 32}},
        {{60, 61, 62, 63}, 63, {60, 61, 62, 63}},
        {{0, 40}, 63, {23, 63}},
        {{10, 40}, 0, {0, 30}},
    };
    for (const Case& c : cases) {
        PatternEditor e;
        std::vector<std::pair<uint32_t, uint32_t>> list;
        for (uint32_t ch : c.channels) list.push_back({ch, 4});
        set_views(e, list);
        // Needed for the list to move: the last part of the test leaves this write out and its
        // columns stay.
        e.set(1993, 1, 8);
        e.channel = c.cursor;
        const Shot s{e.render_views()};
        std::vector<uint32_t> got;
        for (const auto& v : e.view_columns()) got.push_back(v.channel);
        EXPECT_EQ(got, c.after) << c.cursor;
        // The headers show the new channels.
        const auto first = e.view_columns()[0];
        // Headers count channels from one and pad to two digits: channel 6 shows "07", channel 12
        // shows "13".
        const std::string number = std::to_string(first.channel + 1);
        EXPECT_EQ(s.text(first.x, 14, 2), (number.size() == 1 ? "0" : "") + number) << c.cursor;
    }
    // Without tracking the list stays.
    PatternEditor e;
    set_views(e, {{0, 4}, {1, 4}});
    e.channel = 10;
    (void)e.render_views();
    EXPECT_EQ(e.view_columns()[1].channel, 1u);
}

}  // namespace
