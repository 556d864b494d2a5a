// Block keys end to end on corpus songs: a block marked, copied, pasted into
// another pattern, overwritten, mixed, cut and undone, doubled and halved and
// rolled, then stored, saved as a .vl image and read back, the cells compared
// with what the keys should have made of the imported ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "song/vl_song.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternCell;
using vl::PatternEditor;
using Grid = std::vector<PatternCell>;  // 64 cells a row

constexpr PatternCell kEmpty = {253, 0, 255, 0, 0};

void alt(PatternEditor& e, unsigned scan) { e.key_packet(0x2100 | scan, scan << 8); }
void at(PatternEditor& e, int r, int ch) {
    e.row = r;
    e.channel = ch;
}
PatternCell& cell(Grid& g, uint32_t r, uint32_t ch) { return g.at(r * 64 + ch); }

// The cells of a rows x w block of g from (r0, c0).
std::vector<std::vector<PatternCell>> block(Grid& g, uint32_t r0, uint32_t c0, uint32_t rows, uint32_t w) {
    std::vector<std::vector<PatternCell>> b(rows, std::vector<PatternCell>(w));
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < w; ++j) b[i][j] = cell(g, r0 + i, c0 + j);
    return b;
}

std::vector<std::filesystem::path> songs() {
    std::vector<std::filesystem::path> out;
    const auto root = vl::test::corpus_dir() / "modules";
    if (!std::filesystem::exists(root)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BlocksSong, KeysOnCorpusSongsSurviveSaveAndLoad) {
    unsigned used = 0;
    for (const auto& path : songs()) {
        std::shared_ptr<vl::VlSong> imported;
        try {
            imported = vl::load_song(vl::test::read_file(path));
        } catch (const std::exception&) {
            continue;
        }
        if (imported->patterns.size() < 2 || imported->patterns[0].rows != 64 || imported->patterns[1].rows != 64)
            continue;
        SCOPED_TRACE(path.filename().string());
        ++used;
        Grid p0 = imported->patterns[0].cells, p1 = imported->patterns[1].cells;
        PatternEditor e;
        e.attach(imported);

        // Mark rows 4..11 of channels 1..2 with Alt-B and Alt-E, copy with Alt-C.
        at(e, 4, 1);
        alt(e, 0x30);
        at(e, 11, 2);
        alt(e, 0x12);
        alt(e, 0x2E);
        const auto clip = block(p0, 4, 1, 8, 2);

        e.goto_pattern(1, 0);
        // Alt-P at row 8, channel 0: rows 8.. of channels 0..1 move down 8.
        at(e, 8, 0);
        alt(e, 0x19);
        for (uint32_t j = 0; j < 2; ++j) {
            for (uint32_t r = 63; r >= 16; --r) cell(p1, r, j) = cell(p1, r - 8, j);
            for (uint32_t i = 0; i < 8; ++i) cell(p1, 8 + i, j) = clip[i][j];
        }
        // Alt-O at row 40, channel 3.
        at(e, 40, 3);
        alt(e, 0x18);
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t j = 0; j < 2; ++j) cell(p1, 40 + i, 3 + j) = clip[i][j];
        // Alt-M at row 50, channel 5: wholly empty cells take the block's.
        at(e, 50, 5);
        alt(e, 0x32);
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t j = 0; j < 2; ++j)
                if (cell(p1, 50 + i, 5 + j) == kEmpty) cell(p1, 50 + i, 5 + j) = clip[i][j];
        // Cut rows 0..3 of channel 0 with Alt-Z, then take it back with undo(0).
        at(e, 0, 0);
        alt(e, 0x30);
        at(e, 3, 0);
        alt(e, 0x12);
        alt(e, 0x2C);
        for (uint32_t r = 0; r < 4; ++r) ASSERT_EQ(e.cell(r, 0), kEmpty);
        e.undo(0);
        // Double then halve rows 20..23 of channels 0..3: the block's rows come back,
        // rows 24..27 keep what the doubling wrote.
        e.mark(20, 0, 23, 3);
        alt(e, 0x21);
        alt(e, 0x22);
        for (uint32_t j = 0; j < 4; ++j) {
            const PatternCell r22 = cell(p1, 22, j), r23 = cell(p1, 23, j);
            cell(p1, 24, j) = r22;
            cell(p1, 25, j) = kEmpty;
            cell(p1, 26, j) = r23;
            cell(p1, 27, j) = kEmpty;
        }
        // Three rolls of a three-row block restore it.
        e.mark(30, 6, 32, 9);
        for (int i = 0; i < 3; ++i) e.key_packet(0x9D2, 0);

        e.flush();
        const auto loaded = vl::load_vl(vl::save_vl(*e.song));
        ASSERT_GE(loaded->patterns.size(), 2u);
        EXPECT_TRUE(loaded->patterns[0].cells == p0);
        ASSERT_EQ(loaded->patterns[1].rows, 64u);
        for (uint32_t r = 0; r < 64; ++r)
            for (uint32_t ch = 0; ch < 64; ++ch)
                ASSERT_EQ(loaded->patterns[1].cells[r * 64 + ch], cell(p1, r, ch)) << r << " " << ch;
        if (used == 8) break;
    }
    EXPECT_GE(used, 4u);
}

}  // namespace
