// The order list: keys of the order list page through order_key, direct
// entries with set_order, insert and delete, and the renumbering of patterns
// in order of first use on every corpus song.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "editor/pattern_editor.hpp"
#include "player/song_player.hpp"
#include "player/wav_export.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace {

using vl::PatternEditor;
using vl::VlSong;
namespace ds = vl::pe::ds;

// These go in order_key's first argument with a zero character. Typed characters travel the other
// way, with a zero key and the character second, so a Step fills just one of its two fields.
constexpr unsigned kUp = 200, kDown = 208, kPgUp = 201, kPgDn = 209, kHome = 199, kEnd = 207, kLeft = 203,
                   kRight = 205, kInsert = 210, kDelete = 211;

// A song with the given orders (255 after them) and `patterns` empty patterns.
std::shared_ptr<VlSong> song_with(const std::vector<uint8_t>& orders, unsigned patterns) {
    // A default editor supplies a complete song, so the header and the other fields hold valid
    // defaults before the patterns and orders are replaced. The song is copied by value, so
    // changing it does not touch blank.
    PatternEditor blank;
    auto s = std::make_shared<VlSong>(*blank.song);
    s->patterns.assign(patterns, vl::empty_pattern());
    // The list is stored as given, with no padding: {2, 0, 1} stays three entries long.
    // NavigationNeverChangesTheSong depends on such a short list.
    s->orders = orders;
    return s;
}

// Reads past the end of the list give order_end, so a short list and one padded to full length
// compare equal over the first n entries.
std::vector<uint8_t> first(const VlSong& s, std::size_t n) {
    std::vector<uint8_t> out(n, vl::order_end);
    for (std::size_t i = 0; i < n && i < s.orders.size(); ++i) out[i] = s.orders[i];
    return out;
}

struct Step {
    unsigned key;
    unsigned ch;
};

// One table row: the list and cursor before the keys, then the list and cursor after them. The
// length of expect decides how many entries are compared, so a case lists just the part that
// matters.
struct RoutineCase {
    const char* name;
    std::vector<uint8_t> orders;
    // The digit counts from the left: 0 is the hundreds, 1 the tens and 2 the units.
    unsigned cursor, digit;
    std::vector<Step> keys;
    std::vector<uint8_t> expect;  // the first orders after the keys
    unsigned end_cursor, end_digit;
};

TEST(Orders, KeysEditTheOrderList) {
    // Typed digits replace one decimal place and the result is capped at 199: 2 over the hundreds
    // of 150 would give 250. The third digit finishes the entry and moves the cursor down, as with
    // 159. Page steps are 16 and stop at the ends: 3 goes to 19, while 250 + 16 stops at 255.
    const RoutineCase cases[] = {
        {"digit 2 over the hundreds of 150 is limited to 199", {150, 255}, 0, 0, {{0, '2'}}, {199, 255}, 0, 1},
        {"1 5 9 over an end marker", {3, 255, 255}, 1, 0, {{0, '1'}, {0, '5'}, {0, '9'}}, {3, 159, 255}, 2, 0},
        {"delete at 0", {3, 4, 255}, 0, 0, {{kDelete, 0}}, {4, 255, 255}, 0, 0},
        {"insert at 1", {3, 4, 5, 255}, 1, 0, {{kInsert, 0}}, {3, 255, 4, 5, 255}, 1, 0},
        {"next pattern after 7", {1, 2, 7, 255}, 3, 0, {{0, 'n'}}, {1, 2, 7, 8, 255}, 4, 0},
        {"next pattern after 199 does nothing", {199, 255}, 1, 0, {{0, 'N'}}, {199, 255}, 1, 0},
        {"next pattern after a skip does nothing", {254, 255}, 1, 0, {{0, 'N'}}, {254, 255}, 1, 0},
        {"next pattern at position 0 does nothing", {5, 255}, 0, 0, {{0, 'N'}}, {5, 255}, 0, 0},
        {"minus writes an end marker and moves down", {1, 2, 3}, 1, 2, {{0, '-'}}, {1, 255, 3}, 2, 0},
        {"plus writes a skip marker and moves down", {1, 2, 3}, 1, 1, {{0, '+'}}, {1, 254, 3}, 2, 0},
        {"unmapped character", {1, 2}, 0, 0, {{0, 'x'}}, {1, 2}, 0, 0},
        {"up at 0 stays", {1}, 0, 0, {{kUp, 0}}, {1}, 0, 0},
        {"down and up", {1}, 10, 0, {{kDown, 0}, {kDown, 0}, {kUp, 0}}, {1}, 11, 0},
        {"down at 255 stays", {1}, 255, 0, {{kDown, 0}}, {1}, 255, 0},
        {"page up stops at 0", {1}, 10, 0, {{kPgUp, 0}}, {1}, 0, 0},
        {"page down stops at 255", {1}, 250, 0, {{kPgDn, 0}}, {1}, 255, 0},
        {"page down by 16", {1}, 3, 0, {{kPgDn, 0}}, {1}, 19, 0},
        {"left wraps to the units", {1}, 0, 0, {{kLeft, 0}}, {1}, 0, 2},
        {"right wraps to the hundreds", {1}, 0, 2, {{kRight, 0}}, {1}, 0, 0},
        {"home", {1}, 40, 0, {{kHome, 0}}, {1}, 0, 0},
        {"end finds the first end marker", {1, 2, 3, 255, 4}, 0, 0, {{kEnd, 0}}, {1, 2, 3, 255, 4}, 3, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        PatternEditor e;
        e.attach(song_with(t.orders, 1));
        e.set(ds::order_cursor, t.cursor, 16);
        e.set(ds::order_digit, t.digit, 16);
        // This copy keeps the original length too, so the unchanged cases also prove that a key
        // without effect does not pad a short list.
        const auto before = e.song->orders;
        for (const Step& s : t.keys) e.order_key(s.key, s.ch);
        // Whether a case edits the list is derived from the table: the expected prefix is compared
        // with the starting list, padded in the same way. A new row therefore needs no separate
        // flag.
        const bool changes = t.expect != first(*song_with(t.orders, 1), t.expect.size());
        if (!changes) {
            EXPECT_EQ(e.song->orders, before);
            EXPECT_FALSE(e.modified);
        } else {
            // An edit through order_key leaves a list of all 256 positions, even when the attached
            // one had only two or three entries.
            EXPECT_EQ(e.song->orders.size(), 256u);
            EXPECT_EQ(first(*e.song, t.expect.size()), t.expect);
            EXPECT_TRUE(e.modified);
            EXPECT_EQ(e.get(ds::song_changed, 8), 1u);
        }
        EXPECT_EQ(e.get(ds::order_cursor, 16), t.end_cursor);
        EXPECT_EQ(e.get(ds::order_digit, 16), t.end_digit);
    }
}

TEST(Orders, DigitAtTheLastPositionWritesThere) {
    PatternEditor e;
    e.attach(song_with({0, 255}, 1));
    e.set(ds::order_cursor, 255, 16);
    e.set(ds::order_digit, 2, 16);
    // Position 255 lies past the two attached entries and reads as an end marker. The 7 typed in
    // its units place gives pattern 7, so the marker counts as an empty number and its digits are
    // not kept.
    e.order_key(0, '7');
    ASSERT_EQ(e.song->orders.size(), 256u);
    EXPECT_EQ(e.song->orders[255], 7);
    // The rest of the list stays as it was: the write neither wraps to the start nor disturbs the
    // first end marker.
    EXPECT_EQ(e.song->orders[1], 255);
    // The typed pattern is created empty.
    ASSERT_GE(e.song->patterns.size(), 8u);
    EXPECT_EQ(e.song->patterns[7].rows, 64u);
}

TEST(Orders, InsertIntoAFullListDropsTheLastEntry) {
    std::vector<uint8_t> full(256);
    // The remainder keeps each entry a real pattern number, 0 to 199, clear of the markers 254 and
    // 255. Entry 255 becomes 55, which differs from the 255 expected there after the delete.
    for (unsigned i = 0; i < 256; ++i) full[i] = static_cast<uint8_t>(i % 200);
    PatternEditor e;
    e.attach(song_with(full, 200));
    e.insert_order(0);
    ASSERT_EQ(e.song->orders.size(), 256u);
    EXPECT_EQ(e.song->orders[0], 255);
    // Each old entry must sit one position later. ASSERT stops at the first wrong entry, so one
    // bad shift does not print hundreds of failures.
    for (unsigned i = 1; i < 256; ++i) ASSERT_EQ(e.song->orders[i], full[i - 1]) << i;
    EXPECT_EQ(e.get(ds::order_cursor, 16), 0u);
    // Deleting closes the gap and puts an end marker in the last position. On a full list it
    // therefore does not restore what the insert pushed out.
    e.delete_order(0);
    for (unsigned i = 0; i < 255; ++i) ASSERT_EQ(e.song->orders[i], full[i]) << i;
    EXPECT_EQ(e.song->orders[255], 255);  // entry 255 of the full list is gone
}

TEST(Orders, InsertAndDeleteCreateMissingPatterns) {
    PatternEditor e;
    e.attach(song_with({0, 5, 255}, 1));  // pattern 5 named but not present
    e.insert_order(0);
    // Order value 5 needs patterns 0 to 5, so the single pattern grows to six. The inserted 255 is
    // a marker and asks for no pattern.
    EXPECT_EQ(e.song->patterns.size(), 6u);
    EXPECT_EQ(first(*e.song, 4), (std::vector<uint8_t>{255, 0, 5, 255}));
    EXPECT_EQ(e.get(ds::order_cursor, 16), 0u);
}

TEST(Orders, NavigationNeverChangesTheSong) {
    PatternEditor e;
    e.attach(song_with({2, 0, 1}, 3));  // 3 orders: the list is shorter than the segment
    // Both change flags are cleared after attach, so a flag found set at the end can only come
    // from the keys.
    e.set(ds::song_changed, 0, 16);
    e.modified = false;
    // The order matters for the final cursor check: End is the last key here that changes the
    // position, and Left and Right after it move between digits only.
    for (unsigned key : {kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kLeft, kRight})
        for (int i = 0; i < 3; ++i) e.order_key(key, 0);
    EXPECT_EQ(e.song->orders, (std::vector<uint8_t>{2, 0, 1}));
    EXPECT_FALSE(e.modified);
    EXPECT_EQ(e.get(ds::song_changed, 8), 0u);
    EXPECT_EQ(e.get(ds::order_cursor, 16), 3u);  // End: the first end marker of the segment
}

TEST(Orders, SetOrder) {
    PatternEditor e;
    e.attach(song_with({0, 1, 2, 0}, 3));
    // Position 10 lies beyond the four entries, so 4 to 9 are filled with end markers. The list
    // grows to 11 entries and not to 256, unlike an edit made with order_key. Pattern 3 is created
    // because the song held only 0 to 2.
    e.set_order(10, 3);
    ASSERT_EQ(e.song->orders.size(), 11u);
    EXPECT_EQ(e.song->orders, (std::vector<uint8_t>{0, 1, 2, 0, 255, 255, 255, 255, 255, 255, 3}));
    EXPECT_EQ(e.song->patterns.size(), 4u);
    EXPECT_TRUE(e.modified);
    EXPECT_EQ(e.get(ds::song_changed, 8), 1u);
    // The skip marker 254 is a legal value, while 200 and 253 fall between the pattern numbers and
    // the markers and are refused. Position 256 is one past the last.
    e.set_order(0, 254);
    EXPECT_EQ(e.song->orders[0], 254);
    EXPECT_EQ(vl::test::failure_of([&] { e.set_order(256, 0); }), "Invalid order");
    EXPECT_EQ(vl::test::failure_of([&] { e.set_order(0, 200); }), "Invalid order");
    EXPECT_EQ(vl::test::failure_of([&] { e.set_order(0, 253); }), "Invalid order");
    // The segment copy follows: End from 0 finds the end marker at 4.
    e.set(ds::order_cursor, 0, 16);
    e.order_key(kEnd, 0);
    EXPECT_EQ(e.get(ds::order_cursor, 16), 4u);
}

// Gives each pattern a note one higher than its number in the first cell. After a renumbering that
// note still tells which old pattern a slot holds: note 3 means old pattern 2.
std::shared_ptr<VlSong> marked_patterns(unsigned count) {
    PatternEditor blank;
    auto s = std::make_shared<VlSong>(*blank.song);
    s->patterns.clear();
    for (unsigned p = 0; p < count; ++p) {
        PatternEditor maker;
        maker.write_cells({{0, 0, {static_cast<uint8_t>(p + 1), 1, 255, 0, 0}}});
        // The flush stores the edited buffer in the maker's song, from which the next line takes
        // pattern 0.
        maker.flush();
        s->patterns.push_back(maker.song->patterns[0]);
    }
    return s;
}

TEST(Orders, ReorderRenumbersInOrderOfFirstUse) {
    {
        auto s = marked_patterns(3);
        // First use runs 2, 0, 1, so old 2 becomes 0, old 0 becomes 1 and old 1 becomes 2. Each
        // pattern changes its number, so a missed move shows.
        s->orders = {2, 0, 1};
        PatternEditor e;
        e.attach(s);
        std::vector<uint32_t> revision;
        // Revisions are noted before the reorder, indexed by old number. A moved pattern must come
        // out exactly one higher, apart from the one that is also flushed.
        for (const auto& p : e.song->patterns) revision.push_back(p.revision);
        e.reorder_orders();
        ASSERT_EQ(e.song->patterns.size(), 3u);
        EXPECT_EQ(first(*e.song, 4), (std::vector<uint8_t>{0, 1, 2, 255}));
        EXPECT_EQ(e.song->orders.size(), 256u);
        const uint8_t old_of_new[3] = {2, 0, 1};
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_EQ(e.song->patterns[j].cells[0][0], old_of_new[j] + 1) << j;
            // The flush before the renumbering stores the current pattern (old 0) too.
            if (old_of_new[j] == 0) EXPECT_GT(e.song->patterns[j].revision, revision[0] + 1) << j;
            else EXPECT_EQ(e.song->patterns[j].revision, revision[old_of_new[j]] + 1) << j;
        }
        EXPECT_TRUE(e.modified);
    }
    {
        // 5, 2, 5, 9 becomes 0, 1, 0, 2 and the current pattern 9 becomes 2.
        auto s = marked_patterns(10);
        s->orders = {5, 2, 5, 9, 255};
        PatternEditor e;
        e.attach(s);
        // Makes a pattern other than 0 current, to show that the current pattern number follows
        // its pattern: old 9 is the third distinct entry and so becomes 2.
        e.goto_pattern(9, 0);
        e.reorder_orders();
        EXPECT_EQ(first(*e.song, 5), (std::vector<uint8_t>{0, 1, 0, 2, 255}));
        EXPECT_EQ(e.get(ds::current_pattern, 16), 2u);
        ASSERT_EQ(e.song->patterns.size(), 10u);
        EXPECT_EQ(e.song->patterns[0].cells[0][0], 6);
        EXPECT_EQ(e.song->patterns[1].cells[0][0], 3);
        EXPECT_EQ(e.song->patterns[2].cells[0][0], 10);
        EXPECT_EQ(e.cell(0, 0)[0], 10);  // the buffer still shows old pattern 9
        // Where the seven unused patterns land is left open. Sorting the marker notes and
        // expecting 1 to 10 only requires that the ten old patterns are still there, once each.
        std::vector<int> seen;
        for (const auto& p : e.song->patterns) seen.push_back(p.cells[0][0]);
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i], i + 1);  // none lost, none doubled
    }
}

// The first seconds of the song as the player renders them (many corpus songs
// loop for ever, so a whole-song export would never finish).
std::vector<int16_t> render(std::shared_ptr<const VlSong> song) {
    // Two seconds at 44100 frames a second. Each frame takes two samples, so the buffer holds
    // 176400 values.
    constexpr uint32_t kFrames = 44100 * 2;
    vl::SongPlayer player;
    player.start(song, {}, vl::SongPlayer::Mode::song, {}, false);
    std::vector<int16_t> out(2 * std::size_t{kFrames});
    player.render(out.data(), kFrames);
    return out;
}

// The WAV export under a short time limit: the file's bytes, or the failure
// of a song that plays on past the limit.
std::string exported(std::shared_ptr<const VlSong> song, const std::filesystem::path& where) {
    vl::WavExportOptions o;
    o.maximum_seconds = 2;
    // A failure text is returned in place of the file's bytes, so two songs that both run past the
    // limit compare equal if they fail with the same message.
    std::string failure = vl::test::failure_of(
        [&] { vl::export_wav(song, where, [](const vl::WavExportProgress&) { return true; }, o); });
    if (failure != "(no failure)") return failure;
    const auto bytes = vl::test::read_file(where);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Orders, ReorderOnEveryCorpusSongKeepsTheMusic) {
    const auto root = vl::test::corpus_dir() / "modules";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "no corpus";
    const auto dir = vl::test::temp_dir("orders_reorder");
    unsigned songs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::shared_ptr<VlSong> imported;
        try {
            imported = vl::load_song(vl::test::read_file(entry.path()));
        } catch (const vl::CoreError&) {
            continue;  // not a song the importer takes
        }
        SCOPED_TRACE(entry.path().filename().string());
        ++songs;
        PatternEditor e;
        e.attach(imported);
        // The reference copy is taken from the editor after attach, so the later comparisons show
        // what the keys and the reorder did and not what attaching did.
        const auto before = std::make_shared<VlSong>(*e.song);
        const auto keys = std::vector<unsigned>{kDown, kDown, kPgDn, kEnd, kHome, kRight, kLeft, kUp};
        for (unsigned k : keys) e.order_key(k, 0);
        ASSERT_EQ(e.song->orders, before->orders);
        e.reorder_orders();
        const VlSong& after = *e.song;
        // Patterns are numbered in order of first use.
        unsigned next = 0;
        // Maps each new number to the old one it replaced, with -1 for a number not met yet. The
        // variable next is the lowest new number still unused.
        std::vector<int> old_of(200, -1);
        const std::size_t n = std::max(before->orders.size(), after.orders.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Either list may be the longer one in principle, so entries missing from the old list
            // count as end markers.
            const uint8_t was = i < before->orders.size() ? before->orders[i] : vl::order_end;
            const uint8_t now = after.orders.at(i);
            // End and skip markers must keep their positions and values; only real pattern numbers
            // may change.
            ASSERT_EQ(was > 199, now > 199) << i;
            if (was > 199) {
                ASSERT_EQ(was, now);
                continue;
            }
            // A new number equal to next is a first use and is recorded; a lower one must stand
            // for the same old pattern as before. With 5, 2, 5, 9 turned into 0, 1, 0, 2, the
            // third entry finds old_of[0] already set to 5.
            if (now == next) {
                ASSERT_EQ(old_of[now], -1);
                old_of[now] = was;
                ++next;
            } else {
                ASSERT_LT(now, next) << i;
                ASSERT_EQ(old_of[now], was) << i;
            }
        }
        for (unsigned j = 0; j < next; ++j) {
            // An order can name a pattern the song did not hold. There is no old content to
            // compare with, so such a number is passed over.
            if (static_cast<std::size_t>(old_of[j]) >= before->patterns.size()) continue;
            const auto& moved = after.patterns.at(j);
            const auto& was = before->patterns[old_of[j]];
            ASSERT_EQ(moved.rows, was.rows) << j;
            ASSERT_TRUE(moved.cells == was.cells) << j;
            // The flush before the renumbering stores pattern 0 as well.
            if (old_of[j] == 0) ASSERT_GT(moved.revision, was.revision) << j;
            else ASSERT_EQ(moved.revision, was.revision + 1) << j;
        }
        // The count may grow, since patterns named in the orders but absent can be created, but
        // none may be dropped.
        ASSERT_GE(after.patterns.size(), before->patterns.size());
        const auto heard = render(before);
        EXPECT_TRUE(heard == render(e.song));
        EXPECT_TRUE(exported(before, dir / "before.wav") == exported(e.song, dir / "after.wav"));
    }
    // Without this count the test would pass even if the importer refused each file in the corpus.
    EXPECT_GT(songs, 50u);
    std::filesystem::remove_all(dir);
}

}  // namespace
