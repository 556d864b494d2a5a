// A song typed into from the keyboard: a corpus module imported, attached,
// edited through key packets, stored, saved as a .vl file and read back,
// compared with the imported song plus the cells the keys should change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "player/song_player.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"
#include "typing_keys.hpp"

namespace {

using vl::PatternCell;
using vl::PatternEditor;
using vl::VlSong;

constexpr const char* kModule = "modules/mod/clanlib-doc__ancient.mod";

std::shared_ptr<VlSong> corpus_song(const char* name) {
    const auto path = vl::test::corpus_dir() / name;
    if (!std::filesystem::exists(path)) return nullptr;
    return vl::load_song(vl::test::read_file(path));
}

PatternCell& at(VlSong& s, uint32_t p, uint32_t r, uint32_t c) { return s.patterns.at(p).cells.at(r * 64 + c); }

// A note entered with edit mask 3: note, current instrument and last volume;
// the command and parameter stay.
void entered(VlSong& s, uint32_t p, uint32_t r, uint32_t c, uint8_t note, uint8_t instrument, uint8_t volume) {
    PatternCell& x = at(s, p, r, c);
    x[0] = note;
    x[1] = instrument;
    x[2] = volume;
}

// A '.', '1' or grave-accent cell with edit mask 3: the instrument and volume cleared.
void special(VlSong& s, uint32_t p, uint32_t r, uint32_t c, uint8_t value) {
    PatternCell& x = at(s, p, r, c);
    x[0] = value;
    x[1] = 0;
    x[2] = 255;
}

struct Case {
    const char* name;
    int row, channel;  // cursor before the keys
    const char* keys;
    std::function<void(PatternEditor&)> after;  // operations after the keys
    bool alt_enter;                             // store with Alt+Enter instead of flush
    std::function<void(VlSong&)> expect;
    int end_row, end_channel;
};

constexpr uint8_t kInstrument = 7, kVolume = 33;

TEST(TypingSong, KeysStoreSaveAndReload) {
    const auto imported = corpus_song(kModule);
    if (!imported) GTEST_SKIP() << "no corpus";
    ASSERT_GE(imported->patterns.size(), 2u);
    ASSERT_EQ(imported->patterns[0].rows, 64u);
    // A cell of channel 0 with a command, to show that typed notes keep it.
    int command_row = -1;
    for (int r = 0; r < 60 && command_row < 0; ++r)
        if (at(*imported, 0, r, 0)[3] != 0 && at(*imported, 0, r + 1, 0)[3] != 0) command_row = r;
    if (command_row < 0)
        for (int r = 0; r < 60 && command_row < 0; ++r)
            if (at(*imported, 0, r, 0)[3] != 0) command_row = r;
    ASSERT_GE(command_row, 0);
    const uint32_t cr = static_cast<uint32_t>(command_row);

    const std::vector<Case> cases = {
        {"notes at octave 4 keep the command", command_row, 0, "qw", nullptr, false,
         [&](VlSong& s) {
             entered(s, 0, cr, 0, 60, kInstrument, kVolume);
             entered(s, 0, cr + 1, 0, 62, kInstrument, kVolume);
         },
         command_row + 2, 0},
        {"notes stored with Alt+Enter", 2, 3, "zm{AltEnter}", nullptr, true,
         [](VlSong& s) {
             entered(s, 0, 2, 3, 48, kInstrument, kVolume);
             entered(s, 0, 3, 3, 59, kInstrument, kVolume);
         },
         4, 3},
        {"a chord under Shift", 4, 0, "^q^e^t{Down}", nullptr, false,
         [](VlSong& s) {
             entered(s, 0, 4, 0, 60, kInstrument, kVolume);
             entered(s, 0, 4, 1, 64, kInstrument, kVolume);
             entered(s, 0, 4, 2, 67, kInstrument, kVolume);
         },
         6, 0},
        {"empty, cut and off cells", 8, 1, ".1`", nullptr, false,
         [](VlSong& s) {
             special(s, 0, 8, 1, 253);
             special(s, 0, 9, 1, 254);
             special(s, 0, 10, 1, 255);
         },
         11, 1},
        {"+ stores the edited pattern before switching", 0, 0, "q+e", nullptr, false,
         [](VlSong& s) {
             entered(s, 0, 0, 0, 60, kInstrument, kVolume);
             entered(s, 1, 1, 0, 64, kInstrument, kVolume);
         },
         2, 0},
        {"undo(0) restores the pattern as loaded", 0, 0, "q+e", [](PatternEditor& e) { e.undo(0); }, false,
         [](VlSong& s) { entered(s, 0, 0, 0, 60, kInstrument, kVolume); }, 2, 0},
        {"set_option(4, 32) shortens the pattern", 0, 2, "q", [](PatternEditor& e) { e.set_option(4, 32); }, false,
         [](VlSong& s) {
             entered(s, 0, 0, 2, 60, kInstrument, kVolume);
             auto& p = s.patterns[0];
             p.rows = 32;
             p.cells.resize(32 * 64);
         },
         1, 2},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternEditor e;
        e.attach(imported);
        e.set_option(0, 4);
        e.set_option(1, 1);
        e.set(vl::pe::ds::edit_mask, 3, 8);
        e.set(vl::pe::ds::current_instrument, kInstrument, 8);
        e.set(vl::pe::ds::last_volume, kVolume, 8);
        e.row = c.row;
        e.channel = c.channel;
        vl::test::type_keys(e, c.keys);
        if (c.after) c.after(e);
        EXPECT_EQ(e.row, c.end_row);
        EXPECT_EQ(e.channel, c.end_channel);
        if (!c.alt_enter) e.flush();
        EXPECT_TRUE(e.modified);
        const auto reloaded = vl::load_vl(vl::save_vl(*e.song));
        VlSong expected = *imported;
        c.expect(expected);
        ASSERT_EQ(reloaded->patterns.size(), expected.patterns.size());
        for (std::size_t p = 0; p < expected.patterns.size(); ++p) {
            SCOPED_TRACE("pattern " + std::to_string(p));
            EXPECT_EQ(reloaded->patterns[p].rows, expected.patterns[p].rows);
            EXPECT_TRUE(reloaded->patterns[p].cells == expected.patterns[p].cells);
        }
        EXPECT_EQ(reloaded->orders, expected.orders);
        // Nothing but the patterns changed: the rest reads back as the imported song does.
        const auto reference = vl::load_vl(vl::save_vl(*imported));
        EXPECT_TRUE(reloaded->instruments == reference->instruments);
        // Bytes 72..75 of a sample header say where its data lies in the file,
        // which moves with the size of the patterns before it.
        const auto placed = [](std::vector<vl::VlSample> samples) {
            for (auto& x : samples) std::fill(x.header.begin() + 72, x.header.begin() + 76, 0);
            return samples;
        };
        EXPECT_TRUE(placed(reloaded->samples) == placed(reference->samples));
        EXPECT_EQ(reloaded->title, reference->title);
        EXPECT_EQ(reloaded->message, reference->message);
    }
}

// The audio side plays a copy: keys typed after it was handed over leave it alone.
TEST(TypingSong, SnapshotForThePlayerStaysUnchanged) {
    const auto imported = corpus_song(kModule);
    if (!imported) GTEST_SKIP() << "no corpus";
    PatternEditor e;
    e.attach(imported);
    vl::test::type_keys(e, "q");
    e.flush();
    const auto snapshot = std::make_shared<const VlSong>(*e.song);
    const VlSong before = *snapshot;
    vl::SongPlayer player;
    player.start(snapshot, [] { return 0u; }, vl::SongPlayer::Mode::pattern, {}, false);
    std::vector<int16_t> frames(2 * 512);
    player.render(frames.data(), 512);
    vl::test::type_keys(e, "wer{Down}.+q{AltEnter}");
    e.flush();
    player.render(frames.data(), 512);
    EXPECT_TRUE(*snapshot == before);
    EXPECT_FALSE(*e.song == before);
}

}  // namespace
