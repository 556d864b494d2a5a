// A seeded storm of random key packets and MIDI messages on a corpus song:
// no fault, no failure other than the editor's own messages, the cursor in
// the pattern, and the song still saves and reads back equal.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;

// The only failures a key may end in: the two order services the editor leaves to its host,
// which this bare editor has not connected. An entry without its routine is a fault.
bool expected_failure(const std::string& m) {
    return m == "Editor service not connected: music_nextorder" ||
           m == "Editor service not connected: music_lastorder";
}

TEST(TypingStorm, RandomKeysAndMidiKeepTheSongWhole) {
    const auto path = vl::test::corpus_dir() / "modules/s3m";
    std::shared_ptr<vl::VlSong> imported;
    if (std::filesystem::exists(path))
        for (const auto& f : std::filesystem::directory_iterator(path)) {
            try {
                imported = vl::load_song(vl::test::read_file(f.path()));
            } catch (const vl::CoreError&) {
                continue;
            }
            if (imported->patterns.size() >= 4) break;
        }
    if (!imported) GTEST_SKIP() << "no corpus";

    PatternEditor e;
    e.attach(imported);
    std::mt19937 rng(20261214);
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    e.dialog_handler = [&](unsigned) { return pick(4) != 0; };
    std::map<std::string, unsigned> failures;
    unsigned unexpected = 0;
    constexpr unsigned kKeys = 300'000;
    for (unsigned i = 0; i < kKeys; ++i) {
        try {
            const uint32_t what = pick(100);
            if (what < 4) {
                e.midi(0x80 + pick(0x80), pick(140), pick(140), static_cast<int>(pick(66)) - 1);
                continue;
            }
            unsigned packet, ch;
            if (what < 55) {
                // A row of the key table, with its modifier and a random character.
                const auto& k = vl::pe::keys[pick(vl::pe::kKeyCount)];
                switch (k.kind) {
                case 0: packet = k.key; ch = pick(2) ? 0 : pick(128); break;
                case 1: packet = 0x100 | (pick(0x80) + 1); ch = k.key; break;
                case 2: packet = k.key | 0x2000; ch = (k.key & 0xFF) << 8; break;
                case 3: packet = k.key | 0x800; ch = pick(27); break;
                case 4: packet = k.key | 0x200; ch = pick(128); break;
                default: packet = 0x100 | pick(256); ch = 0; break;
                }
            } else {
                packet = pick(256) | (pick(10) ? 0x100 : 0);
                for (unsigned bit : {0x200u, 0x400u, 0x800u, 0x1000u, 0x2000u, 0x4000u})
                    if (pick(8) == 0) packet |= bit;
                const uint32_t kind = pick(4);
                ch = kind == 0 ? 0 : kind == 1 ? 32 + pick(95) : kind == 2 ? 1 + pick(26) : (packet & 0xFF) << 8;
            }
            e.modern_keys = pick(16) == 0;
            e.key_held = pick(50) == 0;
            e.key_packet(packet, ch);
        } catch (const vl::CoreError& error) {
            const std::string m = error.what();
            if (!expected_failure(m)) ++unexpected;
            ++failures[m];
        }
        ASSERT_LE(e.row, static_cast<int>(e.get(vl::pe::ds::last_row, 16)));
        ASSERT_GE(e.row, 0);
        ASSERT_LE(e.channel, 63);
        ASSERT_LE(e.column, 8);
        ASSERT_LE(e.get(vl::pe::ds::current_pattern, 16), 199u);
        if (i % 1000 == 0) (void)e.cell(static_cast<uint32_t>(e.row), static_cast<uint32_t>(e.channel));
    }
    for (const auto& [m, n] : failures)
        if (!expected_failure(m)) ADD_FAILURE() << n << " x " << m;
    EXPECT_EQ(unexpected, 0u);
    e.dialog_handler = [](unsigned) { return true; };
    e.flush();
    const auto saved = vl::save_vl(*e.song);
    const auto reloaded = vl::load_vl(saved);
    ASSERT_EQ(reloaded->patterns.size(), e.song->patterns.size());
    for (std::size_t p = 0; p < reloaded->patterns.size(); ++p) {
        EXPECT_EQ(reloaded->patterns[p].packed, e.song->patterns[p].packed) << p;
        EXPECT_EQ(reloaded->patterns[p].rows, e.song->patterns[p].rows) << p;
    }
    EXPECT_EQ(reloaded->orders, e.song->orders);
    EXPECT_EQ(vl::save_vl(*reloaded), saved);
}

}  // namespace
