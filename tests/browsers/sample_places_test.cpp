// The sample places: the model's update rules, sample-places.json as
// Python's json reads and writes it, and the navigation bar and menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample_pages_fixture.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

using Paths = std::vector<fs::path>;

TEST(SamplePlacesModel, VisitRules) {
    SamplePlaces p;
    // The first visit sets home and the later ones leave it alone. Afterwards position is 2, the
    // index of /C in the history.
    for (const char* f : {"/A", "/B", "/C"}) p.visit(f);
    EXPECT_EQ(p.home, fs::path("/A"));
    p.position -= 2;  // back twice
    p.visit("/A");    // arriving there changes nothing
    EXPECT_EQ(p.history, (Paths{"/A", "/B", "/C"}));
    // Visiting a new folder from position 0 drops the forward entries /B and /C before /D is
    // appended, which leaves position at 1.
    p.visit("/D");
    EXPECT_EQ(p.history, (Paths{"/A", "/D"}));
    EXPECT_EQ(p.position, 1u);
    p.visit("/D");
    EXPECT_EQ(p.history, (Paths{"/A", "/D"}));
    // Newest first and without duplicates: C B A after the first three visits, A C B after the
    // return to A, then D A C B. The second visit to D finds it in front already.
    EXPECT_EQ(p.recent, (Paths{"/D", "/A", "/C", "/B"}));  // arriving at A by back still moved it up

    SamplePlaces many;
    // 101 visits are one more than the history holds, so /f0 falls out and position ends on the
    // last index, 99. The recent list keeps the newest twelve, /f100 down to /f89.
    for (int i = 0; i < 101; ++i) many.visit("/f" + std::to_string(i));
    EXPECT_EQ(many.history.size(), 100u);
    EXPECT_EQ(many.history.front(), fs::path("/f1"));
    EXPECT_EQ(many.position, 99u);
    EXPECT_EQ(many.recent.size(), 12u);
    EXPECT_EQ(many.recent.front(), fs::path("/f100"));
}

TEST(SamplePlacesModel, ReadingTakesWhatItFinds) {
    const struct {
        const char* text;
        fs::path home;
        // In the second case unsuitable values are skipped one by one, so "/r" survives among its
        // bad neighbours. In the fourth the closing brace is missing, and the whole text is
        // refused, even the home that was readable.
        Paths packs, recent, favorites;
    } cases[] = {
        {R"({"home":"/h","packs":["/p"],"recent":["/r1","/r2"],"favorites":["/f"]})", "/h", {"/p"}, {"/r1", "/r2"}, {"/f"}},
        {R"({"home":7,"recent":["",3,null,"/r"],"packs":"/p","favorites":{}})", "", {}, {"/r"}, {}},
        {R"(["/a"])", "", {}, {}, {}},
        {R"({"home":"/h")", "", {}, {}, {}},
        {"", "", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SamplePlaces p;
        p.read(c.text);
        EXPECT_EQ(p.home, c.home);
        EXPECT_EQ(p.packs, c.packs);
        EXPECT_EQ(p.recent, c.recent);
        EXPECT_EQ(p.favorites, c.favorites);
    }
    // Twenty recent folders stay twenty until the next visit cuts them to twelve.
    std::string text = R"({"recent":[)";
    // Each entry but the first brings its own comma, giving "/r0","/r1" and so on up to "/r19".
    for (int i = 0; i < 20; ++i) text += (i ? ",\"/r" : "\"/r") + std::to_string(i) + "\"";
    text += "]}";
    SamplePlaces p;
    p.read(text);
    EXPECT_EQ(p.recent.size(), 20u);
    p.visit("/new");
    EXPECT_EQ(p.recent.size(), 12u);
    // The visit puts /new in front of the entries read from the text, so /r0 moves from index 0 to
    // 1 and the tail is cut.
    EXPECT_EQ(p.recent[1], fs::path("/r0"));
    // A number for home is read as none, and the next visit sets it.
    EXPECT_EQ(p.home, fs::path("/new"));
}

struct SamplePlacesFile : SamplePagesFixture {
    fs::path a, b, c;
    void SetUp() override {
        // Set before the base SetUp, so the path is in place when the pages are built. The test's
        // name in the folder name keeps the tests' files apart.
        places_file = temp_dir("places_cfg_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) /
                      "sample-places.json";
        SamplePagesFixture::SetUp();
        a = dir / "a", b = dir / "b", c = dir / "c";
        for (const auto& f : {a, b, c}) fs::create_directory(f);
    }
    void TearDown() override {
        SamplePagesFixture::TearDown();
        // With an error code remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(places_file.parent_path(), ec);
    }
    void restart() {
        // Destroys the old pages first; make_pages alone would build the new ones while the old
        // still existed. What the new pages know of earlier visits can then come only from the
        // file.
        pages.reset();
        make_pages();
    }
};

TEST_F(SamplePlacesFile, WrittenAsPythonReadsItAndReadFromWhatPythonWrites) {
    if (!host_tools) GTEST_SKIP() << "needs Python and coreutils";
    list(a);
    list(b);
    // Choice 4 acts on the folder being shown, here b, the last one listed.
    pages->places_menu_choice(4);  // b becomes a favourite
    EXPECT_EQ(python("import json,sys; d=json.load(open(sys.argv[1])); "
                     "print(sorted(d), d['home'], d['packs'], d['recent'], d['favorites'])",
                     places_file),
              "['favorites', 'home', 'packs', 'recent'] " + a.string() + " [] ['" + b.string() + "', '" + a.string() +
                  "'] ['" + b.string() + "']");
    // Compact, members in byte order.
    EXPECT_EQ(read_text(places_file).substr(0, 14), "{\"favorites\":[");
    // The search covers the paths in the file too, so the temporary folder's own path must not
    // contain a space.
    EXPECT_EQ(read_text(places_file).find(' '), std::string::npos);

    // The favourite survives a restart.
    restart();
    // Visiting c does not replace the home read from the file. The history is not among the file's
    // members, so it begins again with c alone.
    list(c);
    EXPECT_EQ(pages->places.favorites, Paths{b});
    EXPECT_EQ(pages->places.home, a);
    EXPECT_EQ(pages->places.history, Paths{c});

    // A file Python wrote.
    ASSERT_EQ(run("/usr/bin/python3 -c \"import json,sys; json.dump({'home':sys.argv[2],'packs':[sys.argv[3]],"
                  "'favorites':[sys.argv[2],''],'extra':1}, open(sys.argv[1],'w'), indent=2)\" '" +
                  places_file.string() + "' '" + c.string() + "' '" + a.string() + "'"),
              "");
    // The file now has line breaks and indentation, an unknown member, no recent list and one
    // empty favourite. The pages must cope with the first three and drop the last.
    restart();
    list(b);
    EXPECT_EQ(pages->places.home, c);
    EXPECT_EQ(pages->places.packs, Paths{a});
    EXPECT_EQ(pages->places.favorites, Paths{c});
}

TEST_F(SamplePlacesFile, OverOneMegabyteReadsAsEmpty) {
    // The run of x alone fills one megabyte, so the rest of the text takes it over the limit. It
    // is valid JSON naming a as home, and finding b there instead shows that nothing was taken
    // from it.
    std::string text = "{\"home\":\"" + a.string() + "\",\"recent\":[\"" + std::string(1024 * 1024, 'x') + "\"]}";
    write_file(places_file, std::vector<uint8_t>(text.begin(), text.end()));
    list(b);
    EXPECT_EQ(pages->places.home, b);
    EXPECT_EQ(pages->places.recent, Paths{b});
}

TEST_F(SamplePlacesFile, AFileThatCannotBeWrittenIsReported) {
    // A folder standing at the file's path makes the write fail whatever the user's permissions
    // are.
    fs::create_directory(places_file);
    browser->browser_path = a;
    // The scan call alone is enough to record the visit and try the write; the idle steps of list
    // are not needed.
    browser->scan_directory(false);
    EXPECT_EQ(status.rfind("Sample places: ", 0), 0u) << status;
    // The reason after the prefix may differ between systems, so the test asks only that there is
    // one.
    EXPECT_GT(status.size(), std::string("Sample places: ").size());
    EXPECT_TRUE(fs::is_directory(places_file));
}

// Each button covers several columns: 0 to 2 go back and 5 to 7 go forward, and the clicks below
// try different cells of both. The three listings leave the history at a, b, c with position 2.
TEST_F(SamplePlacesFile, NavigationBarBackForwardUpAndHome) {
    list(a);
    list(b);
    list(c);
    pages->navigation_click(1);  // back
    EXPECT_EQ(browser->browser_path, b);
    pages->navigation_click(1);
    EXPECT_EQ(browser->browser_path, a);
    pages->navigation_click(2);  // back at the first entry: nothing
    EXPECT_EQ(browser->browser_path, a);
    pages->navigation_click(5);  // forward
    EXPECT_EQ(browser->browser_path, b);
    // Back and forward only move the position; the entries stay, unlike after a visit to a new
    // folder.
    EXPECT_EQ(pages->places.history, (Paths{a, b, c}));
    pages->navigation_click(6);
    pages->navigation_click(7);  // forward at the last entry: nothing
    EXPECT_EQ(browser->browser_path, c);
    // Up and home count as visits, so the history grows to a, b, c, dir, a. That is why one step
    // back from home lands on dir, and the next would reach c.
    pages->navigation_click(10);  // up
    EXPECT_EQ(browser->browser_path, dir);
    pages->navigation_click(15);  // home
    EXPECT_EQ(browser->browser_path, a);

    // A folder that has gone keeps the page and the history position.
    fs::remove_all(c);
    pages->navigation_click(0);
    EXPECT_EQ(browser->browser_path, dir);
    // Position 3, the entry for dir. A failed step must leave it there, or the history would no
    // longer match the folder shown.
    const uint64_t at = pages->places.position;
    pages->navigation_click(0);  // to c, which is gone
    EXPECT_EQ(status, "Sample folder is unavailable.");
    EXPECT_EQ(pages->places.position, at);
    EXPECT_EQ(browser->browser_path, dir);
}

TEST_F(SamplePlacesFile, MenuRowsAndChoices) {
    list(a);
    pages->places_menu_choice(4);
    // Set directly in the model, so a is both a favourite and a pack when the menu is built. That
    // gives row 4 its "Remove" wording and brings in row 5.
    pages->places.packs = {a, b};
    const PlacesMenu m = PlacesMenu::build(pages->places, a);
    std::vector<std::pair<unsigned, std::string>> rows;
    for (const auto& item : m.items) rows.push_back({item.id, item.text});
    EXPECT_EQ(rows, (std::vector<std::pair<unsigned, std::string>>{{1, "Set samples home..."},
                                                                    {2, "Add pack folder..."},
                                                                    {3, "Open folder / enter path..."},
                                                                    {4, "Remove current folder from favorites"},
                                                                    {5, "Remove current pack shortcut"},
                                                                    {0, "My packs"},
                                                                    {0, "Favorites"},
                                                                    {0, "Recent folders"}}));
    ASSERT_EQ(m.items[5].items.size(), 2u);
    // Ids in the sublists are a base plus the index: packs from 100, recent folders from 300,
    // favourites from 500. So 101 is the second pack, b.
    EXPECT_EQ(m.items[5].items[1].id, 101u);
    EXPECT_EQ(m.items[6].items[0].id, 500u);
    EXPECT_EQ(m.items[7].items[0].id, 300u);

    pages->places_menu_choice(101);
    EXPECT_EQ(browser->browser_path, b);
    // Works on the current folder, which the choice before made b, so only a remains among the
    // packs.
    pages->places_menu_choice(5);
    EXPECT_EQ(pages->places.packs, Paths{a});
    pages->places_menu_choice(500);
    EXPECT_EQ(browser->browser_path, a);
    pages->places_menu_choice(4);
    EXPECT_TRUE(pages->places.favorites.empty());
    // Index 99 of a favourites list that is empty by now; the choice is ignored and the browser
    // stays at a.
    pages->places_menu_choice(599);  // outside its list
    // The visits to a, b and a again leave the recent list as a, b, so index 1 is b.
    pages->places_menu_choice(301);
    EXPECT_EQ(browser->browser_path, b);
    // c is neither a favourite nor a pack, so the wording turns to "Add" and there is one row
    // fewer than for a, 7 against 8.
    const PlacesMenu n = PlacesMenu::build(pages->places, c);
    EXPECT_EQ(n.items[3].text, "Add current folder to favorites");
    EXPECT_EQ(n.items.size(), 7u);
}

}  // namespace
}  // namespace vl::test
