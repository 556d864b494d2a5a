// The Info page as the shell uses it: a corpus module played by the real
// player to a known row, the screen state filled from its display snapshot,
// and the page drawn from that state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "player/song_player.hpp"
#include "song/song_import.hpp"
#include "ui/state/state.hpp"

namespace vl::test {
namespace {

std::string cells(const ui::Canvas& c, int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(char_at(c, col + i, row));
    return s;
}

// Note names written out here, apart from the drawer's formatter.
std::string note_name(uint8_t note) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note <= 119) return names[note % 12] + std::to_string(note / 12);
    if (note == 254) return "^^^";
    if (note == 255) return "===";
    return std::string(3, char(173));
}

TEST(InfoPlayback, CorpusModuleAtAKnownRow) {
    const auto path = corpus_dir() / "modules" / "xm" / "clanlib-doc__clanbeat.xm";
    std::shared_ptr<VlSong> song;
    ASSERT_NO_THROW(song = load_song(read_file(path)));
    // The first row from 4 on whose first five channels hold a note.
    const VlPattern& first = song->patterns[song->orders[0]];
    uint32_t target = 4;
    auto has_note = [&](uint32_t r) {
        for (int k = 0; k < 5; ++k)
            if (first.cells[std::size_t(r) * 64 + k][0] <= 119) return true;
        return false;
    };
    while (target + 1 < first.rows && !has_note(target)) ++target;
    ASSERT_TRUE(has_note(target));
    SongPlayer player;
    player.start(song, {}, SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> out(2 * 256);
    SongPosition pos{};
    for (int i = 0; i < 20000 && pos.row < target; ++i) pos = player.render(out.data(), 256);
    ASSERT_EQ(pos.row, target);
    ASSERT_EQ(pos.order, 0u);
    const SongPlayer::Display d = player.display();

    // The paint handler's copies.
    ui::State s;
    s.playing = true;
    s.current_pattern = pos.pattern;
    s.current_row = pos.row;
    s.active_voices = d.audible;
    s.play_global_volume = d.global_volume;
    s.channel_level = d.level;
    s.channel_sample = d.sample;
    s.channel_instrument = d.instrument;
    s.channel_volume = d.volume;
    s.channel_amplitude = d.amplitude;
    s.channel_muted = d.muted;
    s.voice_summary = d.channels;
    for (int c = 0; c < 64; ++c)
        for (int k = 0; k < 73; ++k) s.note_grid[c][k] = int16_t(d.notes[c][k]);
    s.info_window_count = 3;
    s.info_windows[0] = {1, 0, 12, 15};
    s.info_windows[1] = {8, 0, 27, 3};
    s.info_windows[2] = {10, 0, 30, 20};

    // Page 19 through the render pass, as the paint handler draws it.
    s.page = ui::page_info;
    PatternEditor editor;
    ui::Canvas c;
    c.render(s, editor, song.get());
    EXPECT_EQ(cells(c, 33, 11, 16), " Info Page (F5) ");

    // The highlighted (sixth) row of the pattern view shows the song's cells of that row.
    const int y = 14 + 5;
    EXPECT_EQ(cells(c, 1, y, 3), (std::string(3 - std::to_string(pos.row).size(), '0') + std::to_string(pos.row)));
    const VlPattern& pat = song->patterns[pos.pattern];
    int notes = 0;
    for (int k = 0; k < 5; ++k) {
        const PatternCell& cell = pat.cells[std::size_t(pos.row) * 64 + k];
        EXPECT_EQ(cells(c, 5 + 14 * k, y, 3), note_name(cell[0])) << k;
        EXPECT_EQ(attr_at(c, 5 + 14 * k, y) & 0xF0u, 0xE0u);
        notes += cell[0] <= 119;
    }
    EXPECT_GT(notes, 0);
    EXPECT_EQ(attr_at(c, 5, y - 1) & 0xF0u, 0u);

    // Totals and voice details carry the snapshot's numbers.
    const std::string voices = std::to_string(d.audible);
    EXPECT_EQ(cells(c, 2, 27, int(17 + voices.size())), "Active Channels: " + voices);
    char gv[8];
    std::snprintf(gv, sizeof gv, "%03u", d.global_volume);
    EXPECT_EQ(cells(c, 2, 28, 20), std::string("  Global Volume: ") + gv);
    int shown = 0;
    for (int ch = 0; ch < 18 && ch < 64; ++ch) {
        const auto& v = d.channels[std::size_t(ch)];
        const int row = 31 + ch;  // window moved up to 29: headings 30, channels from 31
        if (!v.present) {
            EXPECT_EQ(cells(c, 5, row, 10), std::string(10, ' '));
            continue;
        }
        char f[16];
        std::snprintf(f, sizeof f, "%10u", v.frequency);
        EXPECT_EQ(cells(c, 5, row, 10), f) << ch;
        std::snprintf(f, sizeof f, "%03u", v.sample);
        EXPECT_EQ(cells(c, 27, row, 3), f) << ch;
        ++shown;
    }
    EXPECT_GT(shown, 0);
    EXPECT_GT(d.audible, 0u);
}

}  // namespace
}  // namespace vl::test
