// The song and the emulated buffers in step: attach, flush, pattern stores,
// the song segment, the cursor exchange and its clamping, and real modules
// carried through the editor's decoder and encoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/module.hpp"
#include "editor/pattern_editor.hpp"
#include "engine/engine_start.hpp"
#include "song/song_import.hpp"
#include "support/pattern_grid.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;
using vl::test::failure_of;

// Lists the module files of the three formats. A missing directory is skipped, so without a corpus
// the result is empty and the callers skip themselves.
std::vector<std::filesystem::path> corpus_modules() {
    std::vector<std::filesystem::path> out;
    for (const char* kind : {"mod", "s3m", "xm"}) {
        const auto dir = vl::test::corpus_dir() / "modules" / kind;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& f : std::filesystem::directory_iterator(dir)) out.push_back(f.path());
    }
    // Directory iteration has no defined order. Sorting keeps the sequence stable, which matters
    // where only every ninth file is taken.
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the pattern buffer in segment 0x9000 back as cells: five bytes a cell and 64 cells a row,
// so row r begins at byte 320 * r.
std::vector<vl::PatternCell> buffer_cells(PatternEditor& e, uint32_t rows) {
    std::vector<vl::PatternCell> out(rows * 64);
    for (uint32_t i = 0; i < out.size(); ++i)
        for (uint32_t k = 0; k < 5; ++k) out[i][k] = static_cast<uint8_t>(e.core.read(8, 0x9000, 5 * i + k));
    return out;
}

// Every pattern of each corpus module, imported and saved as a .vl file and
// attached, decodes to the song's cells, and re-encoded reads back through
// the native reader unchanged.
TEST(EditorCorpus, PatternsDecodeAndEncodeBackUnchanged) {
    const auto files = corpus_modules();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    unsigned songs = 0, patterns = 0;
    // One editor serves all the files, so each attach also has to replace everything left by the
    // previous song.
    PatternEditor e;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::shared_ptr<vl::VlSong> imported;
        try {
            imported = vl::load_song(vl::test::read_file(path));
        } catch (const vl::CoreError&) {
            continue;  // a file the importers refuse has no patterns to carry
        }
        // Saving and loading again gives the patterns the packed form of a .vl file, which is what
        // the decoder below is fed.
        const auto song = vl::load_vl(vl::save_vl(*imported));
        e.attach(song);
        ASSERT_FALSE(e.modified);
        EXPECT_EQ(e.song->patterns.size(), song->patterns.size());
        EXPECT_EQ(e.cell(0, 0), song->patterns[0].cells[0]);
        for (uint32_t p = 0; p < song->patterns.size(); ++p) {
            const vl::VlPattern& want = song->patterns[p];
            // The order of calls matters: Music_GetPattern takes the number in AX and the packed
            // bytes are then read from 0x8000:0. ClearEncodingInfo runs before each decode, so
            // that one pattern's encoding state does not reach the next.
            e.core.ax = static_cast<uint16_t>(p);
            e.call("Music_GetPattern");
            e.call("ClearEncodingInfo");
            e.core.ds = 0x8000;
            e.core.si = 0;
            e.call("DecodePattern");
            // Offset 272 holds the last row's index, not the row count, hence the + 1.
            ASSERT_EQ(e.get(272, 16) + 1, want.rows) << "pattern " << p;
            ASSERT_EQ(buffer_cells(e, want.rows), want.cells) << "pattern " << p;
            e.core.ds = 0x2000;
            e.call("getpatternlength");
            const uint16_t length = e.core.dx;
            e.core.es = 0x8000;
            e.core.di = 0;
            e.call("encodepattern");
            // The length from getpatternlength leaves out the eight-byte header that encodepattern
            // writes in front. An empty 64-row pattern has length 64 and takes 72 bytes.
            std::vector<uint8_t> stream(length + 8u);
            for (uint32_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(e.core.read(8, 0x8000, i));
            const vl::VlPattern back = vl::unpack_vl_pattern(stream, 0);
            ASSERT_EQ(back.rows, want.rows) << "pattern " << p;
            ASSERT_EQ(back.cells, want.cells) << "pattern " << p;
            ++patterns;
        }
        // flush stores pattern 0 in the editor's own packing, with the same cells.
        e.attach(song);
        // The loop left the last pattern in the buffer; attaching the song again brought pattern 0
        // back, and that is the one flush stores.
        e.flush();
        const vl::VlPattern& first = e.song->patterns[0];
        EXPECT_EQ(vl::unpack_vl_pattern(first.packed, 0).cells, song->patterns[0].cells);
        EXPECT_EQ(first.cells, song->patterns[0].cells);
        ++songs;
    }
    // Refused files are skipped silently above, so these minimums make the run fail if the
    // importers begin to refuse most of the corpus.
    EXPECT_GE(songs, 40u);
    EXPECT_GE(patterns, 400u);
}

// Where the player's song segment writer and the editor both write, they agree.
TEST(EditorCorpus, SongHeadersMatchThePlayersSongSegment) {
    const auto files = corpus_modules();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    unsigned compared = 0;
    // Takes files 0, 9, 18 and so on. The minimum of five comparisons at the end therefore needs
    // at least 37 files, even if none is refused.
    for (std::size_t i = 0; i < files.size(); i += 9) {
        SCOPED_TRACE(files[i].filename().string());
        std::shared_ptr<vl::VlSong> song;
        try {
            song = vl::load_song(vl::test::read_file(files[i]));
        } catch (const vl::CoreError&) {
            continue;
        }
        PatternEditor e;
        e.attach(song);
        vl::Machine player(64, 16);
        vl::audio::write_song_segment(player.core, *song);
        // A failed ASSERT inside a lambda leaves only the lambda, so the ranges after a mismatch
        // are still compared.
        const auto same = [&](uint32_t from, uint32_t to) {
            for (uint32_t at = from; at < to; ++at)
                ASSERT_EQ(e.core.read(8, 0x4000, at), player.core.read(8, 0x4000, at)) << "song segment byte " << at;
        };
        same(0, 512);
        same(64712, 64712 + 200);
        same(64912, 64912 + 200);
        // Instruments take 554 bytes each from offset 512, and 100 of them end at 512 + 55400 =
        // 55912, where the 80-byte samples begin. The limits of 100 and 99 keep the comparison
        // inside these tables when a song holds more.
        same(512, 512 + 554 * static_cast<uint32_t>(std::min<std::size_t>(song->instruments.size(), 100)));
        same(55912, 55912 + 80 * static_cast<uint32_t>(std::min<std::size_t>(song->samples.size(), 99)));
        ++compared;
    }
    EXPECT_GE(compared, 5u);
}

TEST(EditorSync, AttachRefusesSongsWithoutPatterns) {
    PatternEditor e;
    // Offset 826 is the first undo entry. Attach has to check the song before it clears anything,
    // or this value would be lost on a refusal.
    e.set(826, 0x1234, 16);  // an undo entry the refusal must leave alone
    const auto before = e.song;
    EXPECT_EQ(failure_of([&] { e.attach(nullptr); }), "No song patterns");
    EXPECT_EQ(failure_of([&] { e.attach(std::make_shared<vl::VlSong>()); }), "No song patterns");
    EXPECT_EQ(e.song, before);
    EXPECT_EQ(e.get(826, 16), 0x1234u);
}

TEST(EditorSync, AttachTakesAPrivateCopyAndResetsState) {
    PatternEditor e;
    auto song = std::make_shared<vl::VlSong>(*e.song);
    // Header bytes 50 and 48 become the editor's speed and global volume. Bytes 30 and 31 are the
    // row highlights, expected at offsets 1787 and 1788 after the attach.
    song->header[50] = 9;
    song->header[48] = 77;
    song->header[46] = 4;  // highlights present
    song->header[30] = 8;
    song->header[31] = 32;
    song->orders = {0, 1, 254, 2, 0};
    song->patterns.push_back(vl::blank_pattern(32));
    song->patterns[0] = vl::test::make_pattern(64, {{3, 2, {48, 1, 40, 1, 6}}});
    // From here on the old state is made dirty: a solo, a held note, a queued control, both change
    // flags at 875 and 876, the cursor row and the modified mark. None of it may survive the
    // attach.
    e.solo_channel(5);
    e.midi_notes[60] = 3;
    e.playback_controls.push_back({1, 3});
    e.set(875, 0x0101, 16);
    e.set(270, 5, 16);
    e.modified = true;
    e.attach(song);
    // A different pointer with equal contents shows the song was copied, so later edits do not
    // reach the caller's object.
    EXPECT_NE(e.song, song);
    EXPECT_EQ(*e.song, *song);
    EXPECT_EQ(e.speed, 9u);
    EXPECT_EQ(e.global_volume, 77u);
    EXPECT_EQ(e.solo_memory[7], 0);
    EXPECT_EQ(e.midi_notes[60], 0);
    EXPECT_TRUE(e.playback_controls.empty());
    EXPECT_FALSE(e.modified);
    EXPECT_EQ(e.get(875, 16), 0u);
    EXPECT_EQ(e.row, 0);
    EXPECT_EQ(e.get(1787, 8), 8u);
    EXPECT_EQ(e.get(1788, 8), 32u);
    EXPECT_EQ(e.cell(3, 2), (std::array<uint8_t, 5>{48, 1, 40, 1, 6}));
    // Orders past the song's count read as the end mark.
    for (uint32_t i = 261; i < 512; ++i) ASSERT_EQ(e.core.read(8, 0x4000, i), 255u) << i;
    // Orders start at byte 256, so byte 259 is the fourth one, 2. The five orders end at byte 260.
    EXPECT_EQ(e.core.read(8, 0x4000, 259), 2u);
}

TEST(EditorSync, PatternStoresAndEnsurePattern) {
    PatternEditor e;
    // A store with the same row count: revision grows, nothing is marked.
    e.song->patterns[0].revision = 5;
    e.core.ds = 0x2000;
    e.call("PE_GetCurrentPattern");  // harmless routine; now store pattern 0 by hand
    // SI is the pattern number and DX the packed size, 64 row bytes plus the 8-byte header. The
    // routine returns the place to write to in ES:DI and notes the pattern in store_index.
    // finish_store then takes the bytes into the song and sets store_index back to 0xFFFFFFFF,
    // meaning no store is pending.
    e.core.si = 0;
    e.core.dx = 72;
    e.call("Music_AllocatePattern");
    EXPECT_EQ(e.store_index, 0u);
    EXPECT_EQ(e.core.es, 0x8000);
    EXPECT_EQ(e.core.di, 0);
    e.finish_store();
    EXPECT_EQ(e.song->patterns[0].revision, 6u);
    EXPECT_FALSE(e.modified);
    EXPECT_EQ(e.get(875, 8), 0u);
    EXPECT_EQ(e.store_index, 0xFFFFFFFFu);
    // With a new row count the song is marked changed.
    e.set(272, 31, 16);
    e.call("PEFunction_StoreCurrentPattern");
    e.finish_store();
    EXPECT_EQ(e.song->patterns[0].rows, 32u);
    EXPECT_EQ(e.song->patterns[0].cells.size(), 32u * 64);
    // An empty row packs to one byte, so 32 rows and the eight-byte header make 40.
    EXPECT_EQ(e.song->patterns[0].packed.size(), 40u);
    EXPECT_TRUE(e.modified);
    EXPECT_EQ(e.get(875, 8), 1u);
    // An empty 64-row pattern is never stored: it stays the empty form.
    e.set(272, 63, 16);
    const uint64_t revision = e.song->patterns[0].revision;
    e.call("PEFunction_StoreCurrentPattern");
    e.finish_store();
    EXPECT_EQ(e.song->patterns[0].packed, vl::empty_packed_pattern());
    EXPECT_EQ(e.song->patterns[0].revision, revision + 1);  // the release replaced it
    // Release keeps rows and cells.
    e.song->patterns[0].rows = 64;
    e.song->patterns[0].cells[0] = {1, 2, 3, 4, 5};
    e.core.ax = 0;
    e.call("Music_ReleasePattern");
    EXPECT_EQ(e.song->patterns[0].cells[0], (vl::PatternCell{1, 2, 3, 4, 5}));
    EXPECT_EQ(e.song->patterns[0].revision, revision + 2);

    e.song->patterns.resize(3, vl::empty_pattern());
    // Grows the list from 3 to 200 entries so that index 199 exists, filling it with empty 64-row
    // patterns. 199 is the highest number allowed, and a refused allocation must leave no store
    // pending.
    e.ensure_pattern(199);
    EXPECT_EQ(e.song->patterns.size(), 200u);
    EXPECT_EQ(e.song->patterns[199].rows, 64u);
    EXPECT_EQ(failure_of([&] { e.ensure_pattern(200); }), "Pattern number exceeds 199");
    e.core.si = 200;
    EXPECT_EQ(failure_of([&] { e.call("Music_AllocatePattern"); }), "Pattern number exceeds 199");
    EXPECT_EQ(e.store_index, 0xFFFFFFFFu);
}

// One edit cycle: the cursor goes in, the routine runs, the cursor and the
// pattern come back, also when the routine fails.
TEST(EditorSync, CommandRunsOneEditCycle) {
    PatternEditor e;
    e.row = 70;  // clamped on the way back
    e.channel = 9;
    e.command("pe_setpatternmodified");
    EXPECT_TRUE(e.modified);
    EXPECT_EQ(e.get(276, 16), 9u);
    EXPECT_EQ(e.row, 63);
    // Writes to the emulated buffer only, at byte 640. The song sees the note once a command
    // copies the buffer back.
    e.core.write(8, 0x9000, 5 * 64 * 2, 77);  // row 2, channel 0
    e.row = 4;
    // The routine throws because no block is marked, but the copy back still happens: the 77
    // reaches the song, and row 4 has been written to offset 270.
    EXPECT_EQ(failure_of([&] { e.command("PEFunction_WipeBlock"); }), "No block marked");
    EXPECT_EQ(e.song->patterns[0].cells[2 * 64][0], 77);
    EXPECT_EQ(e.get(270, 16), 4u);
    // The message shows the name in lower case, as routine names are converted before the lookup.
    EXPECT_EQ(failure_of([&] { e.command("NoSuchRoutine"); }), "Unknown original editor command: nosuchroutine");
}

TEST(EditorSync, FlushStoresThePatternAndTheHighlights) {
    PatternEditor e;
    e.core.write(8, 0x9000, 5 * 64 * 3 + 5 * 2, 50);  // row 3, channel 2: note 50
    e.set(1787, 3, 8);
    e.set(1788, 12, 8);
    const int row = e.row = 7;
    e.flush();
    EXPECT_EQ(e.row, row);
    const vl::VlPattern& p = e.song->patterns[0];
    EXPECT_EQ(p.cells[3 * 64 + 2][0], 50);
    // flush has to keep the two forms of a pattern in step: unpacking the stored bytes must give
    // the same cells.
    EXPECT_EQ(vl::unpack_vl_pattern(p.packed, 0).cells, p.cells);
    EXPECT_EQ(e.song->header[30], 3);
    EXPECT_EQ(e.song->header[31], 12);
    EXPECT_EQ(e.store_index, 0xFFFFFFFFu);
}

TEST(EditorSync, CellBoundsAndSyncSong) {
    PatternEditor e;
    EXPECT_EQ(failure_of([&] { (void)e.cell(64, 0); }), "Pattern cell out of bounds");
    EXPECT_EQ(failure_of([&] { (void)e.cell(0, 64); }), "Pattern cell out of bounds");
    e.core.write(8, 0x9000, 10 * 320 + 3 * 5, 61);
    e.set(272, 99, 16);
    // sync_song copies rows and cells from the buffer without counting as a store, so the revision
    // must not move. The 99 written to offset 272 becomes 100 rows.
    const uint64_t revision = e.song->patterns[0].revision;
    e.sync_song();
    EXPECT_EQ(e.song->patterns[0].rows, 100u);
    EXPECT_EQ(e.song->patterns[0].cells[10 * 64 + 3][0], 61);
    EXPECT_EQ(e.song->patterns[0].revision, revision);
}

// reveal: the cursor clamped to the pattern and the view scrolled to it.
TEST(EditorSync, RevealClampsAndScrolls) {
    struct Case {
        bool hi_res;
        int row, channel, column, top, left, visible_rows, visible_channels;
        int want_row, want_channel, want_column, want_top, want_left;
    };
    // All cases use a 64-row pattern. Row 40 with 32 visible rows needs top row 40 - 31 = 9, and
    // channel 2 pulls the left edge back from 4 to 2. Top row 50 is cut to 64 - 32 = 32 so no
    // space shows below the pattern, and left edge 70 to 64 - 8 = 56. Column 12 is cut to 8, the
    // last one.
    const std::vector<Case> cases = {
        {false, -3, 70, 12, 0, 0, 32, 5, 0, 63, 8, 0, 59},
        {false, 40, 2, 0, 0, 4, 32, 5, 40, 2, 0, 9, 2},
        {false, 63, 0, 0, 50, 0, 32, 5, 63, 0, 0, 32, 0},
        {true, 10, 62, 3, 20, 70, 40, 8, 10, 62, 3, 10, 56},
        {true, 5, 0, 0, 0, -4, 40, 8, 5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PatternEditor e;
        e.hi_res = c.hi_res;
        e.row = c.row, e.channel = c.channel, e.column = c.column;
        e.top_row = c.top, e.left_channel = c.left;
        e.visible_rows = c.visible_rows, e.visible_channels = c.visible_channels;
        e.reveal();
        EXPECT_EQ(e.row, c.want_row);
        EXPECT_EQ(e.channel, c.want_channel);
        EXPECT_EQ(e.column, c.want_column);
        EXPECT_EQ(e.top_row, c.want_top);
        EXPECT_EQ(e.left_channel, c.want_left);
    }
}

}  // namespace
