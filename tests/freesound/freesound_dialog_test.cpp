// The Freesound dialog's controller as tables: window sizes, selection,
// fields and paste, what a busy dialog still accepts, and the result cache
// (whose fetches run as real jobs over a scripted transport).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_harness.hpp"
#include "freesound/freesound_page.hpp"
#include "support/test_support.hpp"
#include "ui/canvas/canvas.hpp"

namespace {

namespace fs = vl::freesound;
using vl::test::DialogHarness;

// A pack of 0 leaves the "pack" key out altogether, so the sound belongs to no pack; any other id
// is written as a pack URL, the form the parser has to take the number from. The id also appears
// in the name, "Hit 7" for 7, which lets a test recognise a sound on the drawn canvas.
std::string hit(unsigned id, unsigned pack = 0) {
    return "{\"id\": " + std::to_string(id) + ", \"name\": \"Hit " + std::to_string(id) +
           "\", \"username\": \"maker\", \"license\": \"http://creativecommons.org/publicdomain/zero/1.0/\", "
           "\"type\": \"wav\", \"previews\": {\"preview-hq-mp3\": \"https://cdn.example/" +
           std::to_string(id) + ".mp3\"}, \"url\": \"https://freesound.org/s/" + std::to_string(id) + "/\"" +
           (pack ? ", \"pack\": \"https://freesound.org/apiv2/packs/" + std::to_string(pack) + "/\"" : "") + "}";
}

// Builds a page without JSON or transport. Ids run from 1 while names run from "s0", so index 0 is
// sound 1. No pack is set, which the "Browse pack" check in IdleButtons depends on.
fs::Results results_of(unsigned n) {
    fs::Results r;
    for (unsigned i = 0; i < n; ++i) {
        fs::Sound s;
        s.id = i + 1;
        s.name = "s" + std::to_string(i);
        r.sounds.push_back(s);
    }
    r.count = n;
    r.page = 1;
    return r;
}

// The expected sizes are 80 cells across and 50 down, held within 640 to 1280 and 400 to 900. A
// 9x17 cell gives 720x850 untouched; 12x20 gives 960x1000, cut to 900; 20x8 gives 1600x400, cut to
// 1280; 4x4 gives 320x200, raised to both minimums. Each axis is bounded by itself, so the
// proportions may change.
TEST(FreesoundDialog, WindowSizeFollowsTheCellSizeWithinBounds) {
    struct Case {
        int cell_width, cell_height, width, height;
    };
    for (const Case& k : {Case{8, 8, 640, 400}, Case{12, 20, 960, 900}, Case{20, 8, 1280, 400}, Case{4, 4, 640, 400},
                          Case{9, 17, 720, 850}, Case{16, 18, 1280, 900}}) {
        SCOPED_TRACE(std::to_string(k.cell_width) + "x" + std::to_string(k.cell_height));
        EXPECT_EQ(fs::window_size(k.cell_width, k.cell_height), std::make_pair(k.width, k.height));
    }
}

// With 21 rows in view, the last visible index is top + 20. Stepping from 20 to 21 with top 0
// therefore moves top to 1, and the last of 30 results sits at top 9. The last two cases start
// from a selection outside the list: 40 + 1 is brought back to 29, and -3 + 1 to 0, with top
// following.
TEST(FreesoundDialog, SelectionStaysOnTheListAndInView) {
    struct Case {
        unsigned count;
        int32_t selected, top;
        int step;
        int32_t want_selected, want_top;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0},      // no results: stays 0
        {0, 0, 0, -1, 0, 0},     //
        {5, 0, 0, -1, 0, 0},     // Up on the first
        {5, 4, 0, 1, 4, 0},      // Down on the last
        {30, 20, 0, 1, 21, 1},   // the list scrolls to keep 21 rows
        {30, 29, 9, 1, 29, 9},   //
        {30, 5, 5, -1, 4, 4},    // above the first row shown
        {30, 7, 5, -1, 6, 5},    //
        {30, 40, 0, 1, 29, 9},   // a selection past the end comes back to the last
        {30, -3, 4, 1, 0, 0},    // a negative one to the top
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.count << " results, " << k.selected << "/" << k.top << " step " << k.step);
        fs::View v;
        v.results = results_of(k.count);
        v.selected = k.selected;
        v.top = k.top;
        fs::move_selection(v, k.step);
        EXPECT_EQ(v.selected, k.want_selected);
        EXPECT_EQ(v.top, k.want_top);
    }
}

// The list starts at row 12, so a click selects row - 12 + top. With top 5, row 14 gives 7, and
// row 32, the last of the 21 rows, gives 25. All three steps stay in view, so top must not move.
TEST(FreesoundDialog, ArrowsAndListClicksMoveTheSelectionAndDropTheDownload) {
    DialogHarness h(vl::test::temp_dir("fs-dialog-arrows"));
    h.view().results = results_of(30);
    struct Step {
        int row;  // 0: Down key; otherwise a click on that row at column 10
        int32_t selected, top;
    };
    h.view().top = 5;
    for (const Step& s : {Step{14, 7, 5}, Step{0, 8, 5}, Step{32, 25, 5}}) {
        // Set again before every step, so that each click or key has to drop the downloaded file
        // by itself instead of passing on what an earlier step cleared.
        h.c().chosen = "sound-1.wav";
        h.c().chosen_pack = true;
        if (s.row)
            fs::click(h.c(), 10, s.row);
        else
            EXPECT_TRUE(fs::key_down(h.c(), 0x28, false));
        EXPECT_EQ(h.view().selected, s.selected);
        EXPECT_EQ(h.view().top, s.top);
        EXPECT_TRUE(h.c().chosen.empty());
        EXPECT_FALSE(h.c().chosen_pack);
    }
    // A click below the last result selects the last one.
    h.view().results = results_of(3);
    h.view().top = 0;
    // Row 22 stands for index 10, past the three results, and is brought back to 2.
    fs::click(h.c(), 40, 22);
    EXPECT_EQ(h.view().selected, 2);
    h.view().results = results_of(0);
    // The selection is still 2 from the click before; with an empty list it has to return to 0,
    // not to -1.
    fs::click(h.c(), 40, 12);
    EXPECT_EQ(h.view().selected, 0);
}

// Only units from space to '~' are kept. The text lands in the code field during code entry and in
// the query otherwise, and the other field must stay as it was; the harness starts with the query
// "kick".
TEST(FreesoundDialog, PasteReplacesTheActiveFieldWithPrintableUnits) {
    struct Case {
        const char* name;
        bool code_entry;
        std::u16string clip;
        std::string want;
    };
    std::u16string long_text;
    for (int i = 0; i < 300; ++i) long_text += char16_t('a' + i % 26);
    // The expected text is cut by units, and since all of them are plain letters none is dropped:
    // 300 units read give exactly the first 256.
    std::u16string long_want_units = long_text.substr(0, 256);
    const Case cases[] = {
        {"300 characters keep 256", false, long_text, std::string(long_want_units.begin(), long_want_units.end())},
        {"line breaks dropped", false, u"kick\r\ndrum\n", "kickdrum"},
        {"tabs and other units dropped", true, u"c\u00e9d\te\u3042~", "cde~"},
        {"a zero ends the text", false, std::u16string(u"ab\0cd", 5), "ab"},
        {"an empty text empties the field", false, u"", ""},
        // Dropped units still count towards the 256 read.
        {"only the first 256 units are read", false, std::u16string(255, u'\n') + u"xy", "x"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DialogHarness h(vl::test::temp_dir("fs-dialog-paste"));
        h.view().code_entry = k.code_entry;
        h.view().code = "old code";
        h.clipboard_text = k.clip;
        EXPECT_TRUE(fs::key_down(h.c(), 0x56, true));
        EXPECT_EQ(k.code_entry ? h.view().code : h.view().query, k.want);
        EXPECT_EQ(k.code_entry ? h.view().query : h.view().code, k.code_entry ? "kick" : "old code");
        EXPECT_GE(h.repaints, 1);
    }
    DialogHarness h(vl::test::temp_dir("fs-dialog-paste"));
    h.clipboard_text = u"snare";
    EXPECT_FALSE(fs::key_down(h.c(), 0x56, false));  // V without Ctrl
    // A clipboard that cannot be opened leaves the key unhandled, while one that opens without
    // text counts as handled. Neither touches the query, unlike an empty text, which clears it.
    h.clipboard_opens = false;
    EXPECT_FALSE(fs::key_down(h.c(), 0x56, true));
    h.clipboard_opens = true;
    h.clipboard_text.reset();
    EXPECT_TRUE(fs::key_down(h.c(), 0x56, true));  // opened, but no text
    EXPECT_EQ(h.view().query, "kick");
}

TEST(FreesoundDialog, TypingKeepsTheFieldWithin256Printables) {
    DialogHarness h(vl::test::temp_dir("fs-dialog-typing"));
    h.view().query.clear();
    // Backspace on an empty field is still handled and must not remove from an empty string.
    EXPECT_TRUE(fs::character(h.c(), 8));
    EXPECT_EQ(h.view().query, "");
    // 0x7F and 0x1F lie just outside the printable range and 0xE9 is beyond ASCII, so of the six
    // only 'a', space and '~' arrive.
    for (unsigned ch : {unsigned('a'), 0x7Fu, 0x1Fu, unsigned(' '), 0xE9u, unsigned('~')}) fs::character(h.c(), ch);
    EXPECT_EQ(h.view().query, "a ~");
    fs::character(h.c(), 8);
    EXPECT_EQ(h.view().query, "a ");
    // A full field refuses further characters; it neither grows nor pushes out older ones.
    h.view().query = std::string(256, 'q');
    fs::character(h.c(), 'x');
    EXPECT_EQ(h.view().query, std::string(256, 'q'));
    h.view().code_entry = true;
    fs::character(h.c(), 'z');
    EXPECT_EQ(h.view().code, "z");
}

// While a job runs only [Close] and Cancel act; arrows still move.
TEST(FreesoundDialog, BusyDialogRefusesAllButCloseAndCancel) {
    const auto folder = vl::test::temp_dir("fs-dialog-busy");
    for (int row = 0; row < 50; ++row) {
        for (int column = 0; column < 80; ++column) {
            // A new harness for each cell keeps the flags raised by one click from hiding what the
            // next one does.
            DialogHarness h(folder);
            fs::View& v = h.view();
            v.busy = true;
            v.results = results_of(3);
            // A next page, a pack on the first sound, page 2 and a refresh token give the paging,
            // pack and account buttons something to act on, so that a refusal comes from busy and
            // not from a lack of data.
            v.results.next = true;
            v.results.sounds[0].pack = 9;
            v.page = 2;
            v.tokens.refresh = "r";
            h.c().chosen = "sound-1.wav";
            fs::click(h.c(), column, row);
            const bool close = row == 1 && column >= 68, cancel = row == 43 && column >= 66;
            SCOPED_TRACE(::testing::Message() << "cell " << column << "," << row);
            EXPECT_EQ(h.c().close_requested, close);
            EXPECT_EQ(h.c().cancel.load(), close || cancel);
            EXPECT_EQ(v.status, close ? "Cancelling..." : "Search sounds or browse sample packs. CC0 filter is enabled.");
            EXPECT_EQ(h.c().chosen.empty(), close);
            EXPECT_TRUE(v.busy && v.cc0_only && !v.packs && !v.code_entry && v.pack == 0 && v.page == 2 &&
                        v.selected == 0 && v.query == "kick");
            EXPECT_TRUE(h.transport.log().empty() && h.ended.empty() && h.opened_urls.empty());
            // Stops at the first bad cell; otherwise one mistake could be reported for up to 4000
            // cells.
            if (HasFailure()) return;
        }
    }
    DialogHarness h(folder);
    fs::View& v = h.view();
    v.busy = true;
    v.results = results_of(3);
    h.clipboard_text = u"snare";
    // Typing and Enter are swallowed while busy, returning true without effect, whereas Ctrl+V
    // returns false. Down is the one key here that still changes the view.
    EXPECT_TRUE(fs::character(h.c(), 'x'));
    EXPECT_FALSE(fs::key_down(h.c(), 0x56, true));
    EXPECT_TRUE(fs::key_down(h.c(), 0x0D, false));
    EXPECT_EQ(v.query, "kick");
    EXPECT_EQ(v.status, "Search sounds or browse sample packs. CC0 filter is enabled.");
    EXPECT_TRUE(fs::key_down(h.c(), 0x28, false));
    EXPECT_EQ(v.selected, 1);
    EXPECT_TRUE(h.transport.log().empty());
    EXPECT_EQ(h.posted_count(), 0);
}

// The steps share one dialog and build on each other: ended collects every closing in order, so
// its expected contents grow from one entry to three.
TEST(FreesoundDialog, IdleButtons) {
    DialogHarness h(vl::test::temp_dir("fs-dialog-buttons"));
    fs::View& v = h.view();
    // Log in: code entry, its hint, the authorisation page in the browser.
    v.code = "stale";
    fs::click(h.c(), 40, 7);
    EXPECT_TRUE(v.code_entry);
    EXPECT_EQ(v.code, "");
    EXPECT_EQ(v.status, "Authorize in your browser, then paste its code above and Connect.");
    ASSERT_EQ(h.opened_urls.size(), 1u);
    EXPECT_EQ(h.opened_urls[0], L"https://freesound.org/apiv2/oauth2/authorize/?client_id=VlTestClientId000001"
                                L"&response_type=code&state=tracker-desktop");
    // The licence button while a pack is browsed only explains.
    v.pack = 9;
    fs::click(h.c(), 5, 7);
    EXPECT_EQ(v.status, "Pack lists contain all licenses. All results returns to filtered search.");
    EXPECT_TRUE(v.cc0_only);
    // "Browse pack" for a sound outside any pack; "Use file" without a file.
    v.pack = 0;
    v.results = results_of(2);
    fs::click(h.c(), 40, 35);
    EXPECT_EQ(v.status, "This sound is not part of a pack.");
    fs::click(h.c(), 55, 43);
    EXPECT_TRUE(h.ended.empty());
    // Stop closes the preview device; Cancel ends the dialog without a file.
    fs::click(h.c(), 20, 43);
    EXPECT_EQ(h.mci_log, std::vector<std::wstring>{L"close vl_freesound_preview"});
    h.c().chosen = "sound-1.wav";
    fs::click(h.c(), 70, 43);
    EXPECT_TRUE(h.c().chosen.empty());
    EXPECT_EQ(h.ended, std::vector<int>{1});
    // "Use file" with a file keeps it; Esc drops it.
    h.c().chosen = "sound-1.wav";
    fs::click(h.c(), 55, 43);
    EXPECT_EQ(h.c().chosen, "sound-1.wav");
    EXPECT_TRUE(fs::key_down(h.c(), 0x1B, false));
    EXPECT_TRUE(h.c().chosen.empty());
    // Cancel, "Use file" and Esc all end the dialog with the same value 1, so only chosen shows
    // whether a file was picked.
    EXPECT_EQ(h.ended, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(h.transport.log().empty());
}

// ---- the result cache -------------------------------------------------------

class FreesoundCache : public ::testing::Test {
protected:
    // Each answer carries its own sound ids, so ids() tells which one is on show. Only page 1 of
    // the filtered "kick" has a next page, and only sound 2 lies in a pack. The fixture and its
    // harness are built anew for every test, so no cached result passes between tests.
    void SetUp() override {
        h.transport.answer(vl::test::search_url("kick", 1, true), 200,
                           vl::test::listing_body(31, true, {hit(1), hit(2, 77), hit(3)}));
        h.transport.answer(vl::test::search_url("kick", 2, true), 200, vl::test::listing_body(1234, false, {hit(4)}));
        h.transport.answer(vl::test::search_url("Kick", 1, true), 200, vl::test::listing_body(1, false, {hit(5)}));
        h.transport.answer(vl::test::search_url("kick%20", 1, true), 200, vl::test::listing_body(1, false, {hit(6)}));
        h.transport.answer(vl::test::search_url("kick", 1, false), 200, vl::test::listing_body(2, false, {hit(7), hit(8)}));
    }
    // Enter, and the end of the job when one started.
    void enter() {
        const std::size_t before = h.transport.log().size();
        EXPECT_TRUE(fs::key_down(h.c(), 0x0D, false));
        // A cached answer is applied inside key_down and leaves busy false; there is then no job
        // whose end pump() could deliver.
        if (h.view().busy) {
            EXPECT_EQ(h.view().status, "Working...");
            h.pump();
        }
        (void)before;
    }
    std::size_t requests() { return h.transport.log().size(); }
    std::vector<uint32_t> ids() {
        std::vector<uint32_t> out;
        for (const auto& s : h.view().results.sounds) out.push_back(s.id);
        return out;
    }

    DialogHarness h{vl::test::temp_dir("fs-cache")};
};

TEST_F(FreesoundCache, EnterTwiceAsksOnce) {
    enter();
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(h.view().status, "31 sounds. Page 1");
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3}));
    // The key starts with the pack id, 0 for a plain search, and ends with the query as typed.
    ASSERT_EQ(h.c().cache.count("0:1:1:0:kick"), 1u);
    // Moves selection, top and chosen away from their initial values, so the checks below prove
    // that a cached answer resets them just as a fetched one would.
    h.view().selected = 2;
    h.view().top = 1;
    h.c().chosen = "sound-1.wav";
    enter();
    EXPECT_EQ(requests(), 1u);
    EXPECT_FALSE(h.view().busy);
    EXPECT_EQ(h.view().status, "Cached results");
    EXPECT_EQ(h.view().selected, 0);
    EXPECT_EQ(h.view().top, 0);
    EXPECT_TRUE(h.c().chosen.empty());
    EXPECT_EQ(h.posted_count(), 0);
}

// Case and a trailing space both count: five searches over three spellings make three requests,
// and the repeated "Kick" and "kick" come from the cache. Trimming or folding the key would show
// one spelling's sounds for another.
TEST_F(FreesoundCache, QueriesAreKeptExactlyAsTyped) {
    for (const char* query : {"kick", "Kick", "kick ", "Kick", "kick"}) {
        h.view().query = query;
        enter();
    }
    EXPECT_EQ(requests(), 3u);
    EXPECT_EQ(h.c().cache.size(), 3u);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3}));
    h.view().query = "kick ";
    enter();
    EXPECT_EQ(ids(), std::vector<uint32_t>{6});
    EXPECT_EQ(requests(), 3u);
}

TEST_F(FreesoundCache, PagingAndFiltersComeBackFromTheCache) {
    enter();
    fs::click(h.c(), 20, 35);  // Next >
    ASSERT_TRUE(h.view().busy);
    h.pump();
    EXPECT_EQ(h.view().status, "1234 sounds. Page 2");
    EXPECT_EQ(h.view().page, 2u);
    fs::click(h.c(), 20, 35);  // no next page: nothing
    EXPECT_FALSE(h.view().busy);
    fs::click(h.c(), 5, 35);  // < Previous
    EXPECT_EQ(h.view().status, "Cached results");
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(requests(), 2u);
    // The licence filter off and on again: each starts at page 1.
    fs::click(h.c(), 5, 7);
    ASSERT_TRUE(h.view().busy);
    h.pump();
    EXPECT_EQ(ids(), (std::vector<uint32_t>{7, 8}));
    fs::click(h.c(), 5, 7);
    EXPECT_EQ(h.view().status, "Cached results");
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(requests(), 3u);
    const auto log = h.transport.log();
    EXPECT_EQ(log[1].url, vl::test::search_url("kick", 2, true));
    // Every request of a job carries the dialog's cancel flag.
    for (const auto& r : log) EXPECT_TRUE(r.has_cancel);
}

TEST_F(FreesoundCache, ANewPageStartsAtItsFirstResult) {
    std::vector<std::string> hits;
    for (unsigned id = 100; id < 130; ++id) hits.push_back(hit(id));
    h.transport.answer(vl::test::search_url("snare", 1, true), 200, vl::test::listing_body(33, true, hits));
    h.transport.answer(vl::test::search_url("snare", 2, true), 200,
                       vl::test::listing_body(33, false, {hit(200), hit(201), hit(202)}));
    h.view().query = "snare";
    enter();
    // 25 steps select index 25, which pulls top to 25 - 20 = 5. The next page has only three
    // sounds, so keeping that top would scroll all of them out of view.
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(fs::key_down(h.c(), 0x28, false));  // Down to the 26th
    ASSERT_EQ(h.view().top, 5);
    fs::click(h.c(), 20, 35);  // Next >
    ASSERT_TRUE(h.view().busy);
    h.pump();
    EXPECT_EQ(h.view().status, "33 sounds. Page 2");
    EXPECT_EQ(h.view().selected, 0);
    EXPECT_EQ(h.view().top, 0);
    // The list's first row shows the page's first sound.
    vl::ui::Canvas canvas;
    fs::draw(canvas, h.view());
    std::string first;
    // Cells are stored row by row, 80 to a row, so 12 * 80 is the start of the list's first row;
    // columns 3 to 9 hold the seven characters of "Hit 200".
    for (int col = 3; col < 10; ++col) first += char(canvas.characters[std::size_t(12 * 80 + col)]);
    EXPECT_EQ(first, "Hit 200");
}

TEST_F(FreesoundCache, PackListingsAreKeyedByPack) {
    // The pack listing has its own address, which carries neither the query nor the licence
    // filter.
    h.transport.answer(vl::test::freesound_root + "packs/77/sounds/?page=1" + vl::test::freesound_fields, 200,
                       vl::test::listing_body(1, false, {hit(2, 77)}));
    enter();
    // Index 1 is sound 2, the only one of the three with a pack.
    h.view().selected = 1;
    fs::click(h.c(), 40, 35);  // Browse pack
    ASSERT_TRUE(h.view().busy);
    h.pump();
    EXPECT_EQ(h.view().pack, 77u);
    // The query stays in the key while a pack is browsed, and the leading 77 keeps the entry apart
    // from the search's. "All results" sets the pack back to 0 and so finds the first search
    // again.
    EXPECT_EQ(h.c().cache.count("77:1:1:0:kick"), 1u);
    fs::click(h.c(), 60, 7);  // All results
    EXPECT_EQ(h.view().status, "Cached results");
    EXPECT_EQ(h.view().pack, 0u);
    EXPECT_EQ(requests(), 2u);
}

// The transport's error text becomes the status and the earlier list stays on show. Since a
// failure is not stored, repeating the search asks again: one request for "kick" and two for
// "boom".
TEST_F(FreesoundCache, AFailedSearchCachesNothingAndKeepsTheList) {
    enter();
    h.view().query = "boom";  // nothing scripted: the transport fails
    enter();
    EXPECT_EQ(h.view().status, "no scripted answer for " + vl::test::search_url("boom", 1, true));
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(h.c().cache.size(), 1u);
    enter();
    EXPECT_EQ(requests(), 3u);  // asked again
}

}  // namespace
