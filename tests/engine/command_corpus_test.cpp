// The corpus's modules played through the rig until they end, and the rows
// and ticks they take checked against a walk of their orders, breaks, jumps,
// loops and speed changes made here from the song's cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "command_fixture.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace vl::test::command {
namespace {

namespace fs = std::filesystem;

struct RowStart {
    unsigned order, row, tick;
    bool operator==(const RowStart&) const = default;
};

// The flow of a song: each row start, and the tick on which it ends (or
// nothing when it loops back on itself first).
struct Walk {
    std::vector<RowStart> rows;
    std::optional<unsigned> end_tick;
    bool simple = true;  // false: a row mixes a row repeat with a pattern loop
};

// Walks the song as the sequencer plays it from order 0, stopping at the
// end of the order list or at the first jump back to an order already
// played (the song's loop point).
Walk walk(const VlSong& song, unsigned max_rows = 20000) {
    Walk w;
    const bool instrument_mode = song.header[44] & 0x04;
    unsigned speed = song.header[50];
    int order = -1;
    unsigned pattern = 0, row = 0, rows = 0, tick = 0;
    int last_order = -1;    // order_position
    unsigned break_row = 0;
    int previous = -2;      // row after which the next row starts; -2 ends the pattern
    std::array<uint8_t, 64> loop_row{}, loop_count{}, note{}, instrument{};
    std::fill(note.begin(), note.end(), 0);

    const auto next_order = [&]() -> bool {
        for (unsigned n = unsigned(last_order + 1); n < 256; ++n) {
            const uint8_t p = n < song.orders.size() ? song.orders[n] : 255;
            if (p < 200) {
                last_order = int(n);
                order = int(n);
                pattern = p;
                return true;
            }
            if (p != 254) return false;
        }
        return false;
    };

    while (w.rows.size() < max_rows) {
        unsigned next = unsigned(previous + 1) & 0xFFFF;
        if (next >= rows) {
            if (!next_order()) {
                w.end_tick = tick;
                return w;
            }
            rows = song.patterns.at(pattern).rows;
            next = break_row < rows ? break_row : 0;
            break_row = 0;
        }
        row = next;
        previous = int(row);
        w.rows.push_back({unsigned(order), row, tick});

        bool loop_jump = false, jumped_back = false;
        unsigned repeat = 0, extra = 0;
        bool repeat_set = false, has_loop = false;
        const VlPattern& p = song.patterns.at(pattern);
        for (unsigned c = 0; c < 64; ++c) {
            const PatternCell& cell = p.cells.at(std::size_t(row) * 64 + c);
            if (cell[0] != 253) note[c] = cell[0];
            if (cell[1] != 0) instrument[c] = cell[1];
            if (instrument_mode && (cell[0] != 253 || cell[1] != 0) && note[c] < 120 && instrument[c] != 0) {
                // A note that the instrument maps to no sample drops the whole cell.
                const std::size_t i = instrument[c] - 1u;
                if (i < song.instruments.size() && song.instruments[i][60] == 0 &&
                    song.instruments[i][65 + 2 * note[c]] == 0)
                    continue;
                if (i >= song.instruments.size()) continue;
            }
            const uint8_t command = cell[3] & 31, x = cell[4];
            if (command == A && x != 0) {
                speed = x;
            } else if (command == B) {
                if (int(x) <= order) jumped_back = true;
                last_order = int(x) - 1;
                previous = -2;
            } else if (command == C && !loop_jump) {
                break_row = x;
                previous = -2;
            } else if (command == S && (x >> 4) == 0xB) {
                has_loop = true;
                const unsigned n = x & 15;
                if (n == 0) {
                    loop_row[c] = uint8_t(row);
                } else if (loop_count[c] == 0 || --loop_count[c] != 0) {
                    if (loop_count[c] == 0) loop_count[c] = uint8_t(n);
                    previous = int(loop_row[c]) - 1;
                    loop_jump = true;
                } else {
                    loop_row[c] = uint8_t(row + 1);
                }
            } else if (command == S && (x >> 4) == 0x6) {
                extra += x & 15;
            } else if (command == S && (x >> 4) == 0xE && !repeat_set) {
                repeat = x & 15;
                repeat_set = true;
            }
        }
        if (repeat_set && has_loop) w.simple = false;
        tick += (repeat + 1) * (speed + extra);
        if (jumped_back) return w;  // the loop point
    }
    return w;
}

std::vector<fs::path> modules() {
    std::vector<fs::path> files;
    for (const char* kind : {"mod", "s3m", "xm"}) {
        const fs::path dir = corpus_dir() / "modules" / kind;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CommandCorpus, ModulesPlayToTheirEndAsTheirOrdersSay) {
    const auto files = modules();
    if (files.empty()) GTEST_SKIP() << "no modules in the corpus";
    unsigned compared = 0, ended = 0, looped = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::shared_ptr<VlSong> song;
        try {
            song = load_song(read_file(path));
        } catch (const std::exception& e) {
            continue;  // not a module this importer takes; the import tests cover it
        }
        const Walk expected = walk(*song);
        Player p(song);
        EXPECT_EQ(p.rig->stub_missing_commands(), 0u) << "every command is built";
        std::vector<RowStart> rows;
        unsigned tick = 0;
        p.rig->core.bind(FarAddress(music_segment, tick_offset("UpdateNoteData")), Routine([&](Core& c) {
            rows.push_back({p.rig->w(mv::order), p.rig->w(mv::row), tick});
            update_note_data(c);
        }), 0);
        // Until the end, or one row past the walk's loop point.
        const std::size_t limit = expected.rows.size() + 1;
        bool failed = false;
        for (; !p.rig->ended && rows.size() <= limit && tick < 400000; ++tick) {
            try {
                p.tick();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "tick " << tick << ": " << e.what();
                failed = true;
                break;
            }
        }
        if (failed) continue;
        if (!expected.simple) continue;
        ++compared;
        if (expected.end_tick) {
            ++ended;
            EXPECT_TRUE(p.rig->ended);
            EXPECT_EQ(tick - 1, *expected.end_tick) << "ticks until the end";
            EXPECT_EQ(rows.size(), expected.rows.size()) << "rows until the end";
        } else {
            ++looped;
            rows.resize(std::min(rows.size(), expected.rows.size()));
            EXPECT_EQ(p.rig->b(mv::song_looped), 1u) << "the jump back marks the loop";
        }
        const std::size_t n = std::min(rows.size(), expected.rows.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (rows[k] == expected.rows[k]) continue;
            ADD_FAILURE() << "row start " << k << ": played order " << rows[k].order << " row " << rows[k].row
                          << " at tick " << rows[k].tick << ", walked order " << expected.rows[k].order << " row "
                          << expected.rows[k].row << " at tick " << expected.rows[k].tick;
            break;
        }
    }
    EXPECT_GT(compared, files.size() / 2);
    EXPECT_GT(ended, 0u);
    RecordProperty("compared", int(compared));
    RecordProperty("looped", int(looped));
}

}  // namespace
}  // namespace vl::test::command
