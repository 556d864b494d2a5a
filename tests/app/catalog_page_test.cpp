// The catalog page's commands and input routing, over a real controller whose
// worker talks to a scripted transport and whose answers come back as the
// shell's result queue applies them; the system's boxes, browser, key dialog,
// status line and finished downloads are recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/input/key_packet.hpp"
#include "app/pages/catalog_page.hpp"
#include "app/shell/catalog_handover.hpp"
#include "online/online_catalog_client.hpp"
#include "support/delivered_results.hpp"
#include "support/fake_transport.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

namespace oc = online_catalog;
using oc::Control;

constexpr int key_back = 0x08;
constexpr int key_tab = 0x09;

const std::string start_line = "F9 Load | F5 Play song | F6 Play pattern | F8 Stop";

class CatalogRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = std::make_unique<ui::State>();
        // No sources file; the cache and downloads folders of a real catalog.
        folder_ = test::temp_dir("catalog-page");
        auto transport = std::make_unique<test::FakeTransport>();
        transport_ = transport.get();
        controller_ = std::make_unique<oc::CatalogController>(
            std::move(transport), oc::CatalogPaths{{}, folder_ / "cache", folder_ / "downloads"}, view_->catalog,
            [this](oc::WorkerResult r) { delivered_.add(std::move(r)); },
            [](std::string&, std::string&) { return false; });  // no Demozoo key stored
        // The shell's callbacks, handed the shell's status line as the program does.
        controller_->download_done = catalog_download_done(
            *controller_,
            [this](const std::filesystem::path& copy) {
                opened_copies_.push_back(copy);
                line_ = open_says_;
            },
            [this](const std::filesystem::path& cached, const std::u16string& proposed) {
                saves_.push_back({cached, proposed});
                if (!save_says_.empty()) line_ = save_says_;
            },
            &status_line_);
        system_.error_box = [this](const std::string& text, const std::string& title) {
            calls_.push_back("error " + title + ": " + text);
        };
        system_.ask_yes_no = [this](const std::string& text, const std::string& title) {
            calls_.push_back("ask " + title + ": " + text);
            return answer_;
        };
        system_.open_web_page = [this](const std::u16string& url) { opened_.push_back(url); };
        system_.demozoo_settings = [this] { calls_.push_back("key dialog"); };
        system_.show_local_files = [this] { calls_.push_back("local files"); };
        system_.rescan_modules = [this] { calls_.push_back("rescan"); };
        page_ = std::make_unique<CatalogPage>(CatalogPage{*view_, controller_.get(), system_, &status_line_});
    }
    void TearDown() override {
        controller_.reset();
        std::filesystem::remove_all(folder_);
    }

    oc::ViewState& v() { return view_->catalog; }
    // Pretends a load finished, so commands go straight to the worker.
    void mark_loaded() {
        const std::uint32_t id = controller_->refresh();
        oc::WorkerResult r;
        r.id = id;
        r.kind = oc::CatalogWorker::load_kind;
        r.ok = true;
        ASSERT_TRUE(controller_->handle_result(std::move(r)));
        r = {};
        r.id = v().pending_request;
        r.kind = oc::CatalogWorker::browse_kind;
        r.ok = r.browse.complete = true;
        ASSERT_TRUE(controller_->handle_result(std::move(r)));
    }
    void select(const std::string& adapter) {
        const auto& s = controller_->source_settings().sources;
        for (std::uint32_t i = 0; i < s.size(); ++i)
            if (s[i].adapter == adapter) controller_->select_source(i);
    }

    // Applies the worker's answers as the shell's result queue does, until nothing is pending.
    void settle() {
        for (int i = 0; i < 8 && v().busy; ++i) apply_catalog_result(*page_, delivered_.take(v().pending_request));
        ASSERT_FALSE(v().busy) << v().status;
    }
    // A manifest source made current, its entries listed in the folder "songs".
    void list_manifest(const std::string& entries_json) {
        transport_->answer("https://catalog.invalid/list.json", 200,
                           R"({"format":"vorlune-tracker-catalog","version":1,"entries":[)" + entries_json + "]}");
        std::string error;
        ASSERT_TRUE(controller_->add_source({"", "Mine", "manifest", "https://catalog.invalid/list.json", true, {}},
                                            error));
        online_catalog_click(*page_, 80, 50, 70, 4, false);  // Refresh
        settle();
        ASSERT_EQ(v().folders(), std::vector<std::string>{"songs"});
        online_catalog_key(*page_, keys::vk_down, false);
        online_catalog_key(*page_, keys::vk_return, false);
        settle();
    }
    // The catalog page opened while offline: the index request fails with the transport's text.
    static constexpr const char* offline_error = "HTTP request failed (WinHTTP 12007)";
    void open_offline() {
        oc::TransportResponse offline;
        offline.error = offline_error;
        transport_->answer(oc::modland_index_url(), offline);
        open_online_catalog(*page_, ui::page_load_module);
        EXPECT_EQ(line_, start_line);  // "Loading catalog..." fits
        settle();
    }
    // Tab from the Mod Archive source to Demozoo, whose Refresh needs a key none is stored for.
    void refresh_demozoo_without_key() {
        online_catalog_key(*page_, key_tab, false);
        online_catalog_click(*page_, 80, 50, 70, 4, false);  // Refresh
        settle();
    }
    // Puts the cursor on the entry of that file name.
    void cursor_on(const std::string& file_name) {
        const std::vector<oc::Entry>& entries = v().entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].file_name == file_name) v().cursor = std::uint32_t(v().folders().size() + 1 + i);
        ASSERT_NE(v().entry_under_cursor(), nullptr) << file_name;
        ASSERT_EQ(v().entry_under_cursor()->file_name, file_name);
    }

    std::filesystem::path folder_;
    test::FakeTransport* transport_ = nullptr;
    test::DeliveredResults delivered_;
    std::unique_ptr<ui::State> view_;
    std::unique_ptr<oc::CatalogController> controller_;
    CatalogSystem system_;
    std::unique_ptr<CatalogPage> page_;
    std::vector<std::string> calls_;
    std::vector<std::u16string> opened_;
    bool answer_ = false;
    std::string line_ = start_line;
    CatalogStatusLine status_line_{line_};
    // What the shell says once it has a finished download: the background
    // import's start, and the save dialog's report (empty: closed without saving).
    std::string open_says_ = "Importing module in background. Esc cancels.";
    std::string save_says_ = "Original module saved.";
    std::vector<std::filesystem::path> opened_copies_;
    struct Save {
        std::filesystem::path cached;
        std::u16string proposed;
    };
    std::vector<Save> saves_;
};

TEST_F(CatalogRoutes, OpeningLoadsOnceAndWithoutAControllerSaysSo) {
    open_online_catalog(*page_, ui::page_load_module);
    EXPECT_EQ(view_->page, ui::page_online_catalog);
    EXPECT_EQ(v().status, "Loading catalog...");
    const std::uint32_t first = v().pending_request;
    open_online_catalog(*page_, ui::page_load_module);
    EXPECT_EQ(v().pending_request, first);

    ui::State other;
    CatalogPage none{other, nullptr, system_};
    open_online_catalog(none, 3);
    EXPECT_EQ(other.page, ui::page_online_catalog);
    EXPECT_EQ(other.catalog.status, "Online catalog is unavailable in this profile");
    EXPECT_FALSE(online_catalog_key(none, keys::vk_down, false));
    online_catalog_action(none, Control::filters);
    EXPECT_FALSE(other.catalog.show_all);
}

TEST_F(CatalogRoutes, MessagesTheStatusBoxCutsReachTheStatusLineWhole) {
    // Offline: the index request fails with the transport's text, longer than the 28-cell box.
    open_offline();
    EXPECT_EQ(v().status, offline_error);
    EXPECT_EQ(line_, offline_error);
    // A message that fits gives the line back.
    online_catalog_key(*page_, key_tab, false);
    EXPECT_EQ(v().status, "Mod Archive selected");
    EXPECT_EQ(line_, start_line);
    // Demozoo without a stored key.
    refresh_demozoo_without_key();
    EXPECT_EQ(line_, "Configure the Demozoo key in Sources");
    // The source list's box is narrower still.
    online_catalog_click(*page_, 80, 50, 75, 2, false);  // Src
    EXPECT_EQ(line_, "Select a source or use Add/Edit/Remove");
    online_catalog_key(*page_, keys::vk_escape, false);
    EXPECT_EQ(v().status, "Ready");
    EXPECT_EQ(line_, start_line);
}

// A status box holds 28 cells on the main page and 23 on the source list: a
// message exactly as wide as its box is shown whole there and stays off the
// shell's line, one cell more goes to the line; cells, not bytes, are counted.
TEST_F(CatalogRoutes, AMessageAsWideAsTheBoxStaysInIt) {
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        const char* what;
        std::string message;
        bool echoed;
    };
    const Case cases[] = {
        {"28 cells", "Catalog index: HTTP 503 xxxx", false},
        {"29 cells", "Catalog index: HTTP 503 xxxxx", true},
        {"28 cells in 33 bytes", "Catalog index: r" + e_acute + "ponse " + e_acute + e_acute + e_acute + e_acute + "a", false},
        {"29 cells in 34 bytes", "Catalog index: r" + e_acute + "ponse " + e_acute + e_acute + e_acute + e_acute + "ab", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(oc::text_cells(c.message), c.echoed ? 29u : 28u);
        oc::TransportResponse failed;
        failed.error = c.message;
        transport_->answer(oc::modland_index_url(), failed);
        open_online_catalog(*page_, ui::page_load_module);
        settle();
        ASSERT_EQ(v().status, c.message);
        EXPECT_EQ(line_, c.echoed ? c.message : start_line);
    }

    // The source list's box holds 23 cells: the current source renamed there.
    struct Name {
        std::string name;
        bool echoed;
    };
    online_catalog_action(*page_, Control::sources);
    ASSERT_TRUE(v().source_list);
    for (const Name& n : {Name{"Fifteen letters", false}, Name{"Sixteen letters!", true},
                          Name{"F" + e_acute + "fteen letters", false}, Name{"S" + e_acute + "xteen letters!", true}}) {
        SCOPED_TRACE(n.name);
        v().selected_source = v().source_index;
        online_catalog_key(*page_, 'E', false);
        ASSERT_TRUE(v().editing);
        v().edit_name = n.name;
        online_catalog_key(*page_, keys::vk_return, false);
        ASSERT_FALSE(v().editing);
        ASSERT_TRUE(v().source_list);
        const std::string message = n.name + " updated";
        ASSERT_EQ(v().status, message);
        ASSERT_EQ(oc::text_cells(message), n.echoed ? 24u : 23u);
        EXPECT_EQ(line_, n.echoed ? message : start_line);
    }
}

// A message of the shell's own that comes between two inputs of the page is
// newer than the catalog's message on the line: a later message that fits
// the box leaves it, and it comes back after a later cut message.
TEST_F(CatalogRoutes, AMessageOfTheShellsOwnBetweenTwoInputsStays) {
    open_offline();
    ASSERT_EQ(line_, offline_error);
    const std::string finished = "Song finished. F5 plays again.";
    line_ = finished;
    online_catalog_key(*page_, key_tab, false);
    EXPECT_EQ(v().status, "Mod Archive selected");
    EXPECT_EQ(line_, finished);
    refresh_demozoo_without_key();
    EXPECT_EQ(line_, "Configure the Demozoo key in Sources");
    online_catalog_key(*page_, key_tab, false);
    EXPECT_EQ(line_, finished);
}

// Each finished download the page hands to the shell ends with the shell's
// own message on the line, also when it is the text the line held before
// (a second save, a second Open while an import runs); a save dialog closed
// without saving says nothing, so the catalog's message is the last one, and
// the line has it whole.
TEST_F(CatalogRoutes, WhatTheShellSaysOfEachDownloadIsTheLastMessage) {
    list_manifest(R"({"id":"tune","path":"songs/tune.xm","file_name":"tune.xm","format":"XM",)"
                  R"("url":"https://catalog.invalid/mods/tune.xm"})");
    transport_->answer("https://catalog.invalid/mods/tune.xm", 200, "Extended Module: " + std::string(47, 'x'));
    open_says_ = "Module import in progress. Esc cancels.";
    struct Case {
        const char* button;
        int column;
        std::string shell_says;
    };
    for (const Case& c : {Case{"Download", 18, save_says_}, Case{"Open", 6, open_says_}})
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(std::string(c.button) + " " + std::to_string(time));
            cursor_on("tune.xm");
            online_catalog_click(*page_, 80, 50, c.column, 42, false);
            settle();
            EXPECT_EQ(line_, c.shell_says) << v().status;
        }
    save_says_.clear();
    online_catalog_click(*page_, 80, 50, 18, 42, false);  // Download
    settle();
    EXPECT_EQ(saves_.size(), 3u);
    EXPECT_EQ(line_, "Module cached and ready to save");
}

TEST_F(CatalogRoutes, MainPageKeysAndCharacters) {
    // Tab walks the sources and wraps; its character then sets the status.
    const std::size_t n = controller_->source_settings().sources.size();
    ASSERT_EQ(n, 3u);
    for (std::uint32_t expected : {1u, 2u, 0u}) {
        EXPECT_TRUE(online_catalog_key(*page_, key_tab, false));
        EXPECT_EQ(v().source_index, expected);
    }
    online_catalog_char(*page_, 9);
    EXPECT_EQ(v().status, "Browse");

    // The Backspace key goes to the parent; its character removes the last byte of the search.
    v().path = "a/b/c";
    v().search_text = "xm";
    EXPECT_TRUE(online_catalog_key(*page_, key_back, false));
    EXPECT_EQ(v().path, "a/b");
    EXPECT_TRUE(online_catalog_char(*page_, 8));
    EXPECT_EQ(v().search_text, "x");
    EXPECT_EQ(v().status, "Query entered; the index will load for search");
    EXPECT_EQ(v().pending_request, 0u);  // not loaded: no request

    // The 256th search character is ignored.
    v().search_text = std::string(254, 'q');
    online_catalog_char(*page_, 'r');
    online_catalog_char(*page_, 's');
    EXPECT_EQ(v().search_text, std::string(254, 'q') + "r");
    online_catalog_char(*page_, 8);
    EXPECT_EQ(v().search_text.size(), 254u);
    // Characters beyond ASCII are stored as UTF-8, whole or not at all, and taken back whole.
    v().search_text = "ab";
    online_catalog_char(*page_, 0xE9);
    online_catalog_char(*page_, 0x1F3B5);
    EXPECT_EQ(v().search_text, "ab\xc3\xa9\xf0\x9f\x8e\xb5");
    online_catalog_char(*page_, 8);
    EXPECT_EQ(v().search_text, "ab\xc3\xa9");
    v().search_text = std::string(254, 'q');
    online_catalog_char(*page_, 0xE9);
    EXPECT_EQ(v().search_text.size(), 254u);
    v().search_text = std::string(254, 'q');

    mark_loaded();
    online_catalog_char(*page_, 'z');
    EXPECT_EQ(v().status, "Query entered; press Find");
    v().search_text.clear();
    online_catalog_char(*page_, 8);
    EXPECT_EQ(v().status, "Browse");

    // Cursor keys over a listing of 40 rows.
    v().set_listing({}, std::vector<oc::Entry>(39));
    struct Step {
        int key;
        std::uint32_t cursor, top;
    };
    for (const Step& s : {Step{keys::vk_end, 39, 13}, Step{keys::vk_home, 0, 0}, Step{keys::vk_next, 25, 0},
                          Step{keys::vk_down, 26, 0}, Step{keys::vk_down, 27, 1}, Step{keys::vk_prior, 2, 1},
                          Step{keys::vk_up, 1, 1}}) {
        EXPECT_TRUE(online_catalog_key(*page_, s.key, false));
        EXPECT_EQ(v().cursor, s.cursor) << s.key;
        EXPECT_EQ(v().top, s.top) << s.key;
    }
    online_catalog_wheel(*page_, -120);
    EXPECT_EQ(v().cursor, 2u);
    online_catalog_wheel(*page_, 120);
    EXPECT_EQ(v().cursor, 1u);

    // Escape and Shift+Tab go back; back to Load Module lists its folder again.
    v().return_page = ui::page_load_module;
    view_->page = ui::page_online_catalog;
    EXPECT_TRUE(online_catalog_key(*page_, keys::vk_escape, false));
    EXPECT_EQ(view_->page, ui::page_load_module);
    v().return_page = 3;
    online_catalog_key(*page_, key_tab, true);
    EXPECT_EQ(view_->page, 3);
    EXPECT_EQ(calls_, std::vector<std::string>{"rescan"});
}

TEST_F(CatalogRoutes, DemozooBrowsesThePreviousPage) {
    select("demozoo");
    mark_loaded();
    v().set_listing({"x"}, {});
    for (int way = 0; way < 3; ++way) {
        v().path = "author:12";
        const std::uint32_t before = v().pending_request;
        if (way == 0) online_catalog_action(*page_, Control::parent);
        if (way == 1) online_catalog_key(*page_, key_back, false);
        if (way == 2) {
            v().cursor = 0;
            online_catalog_enter(*page_);
            EXPECT_EQ(v().status, "Opening folder...");
        }
        EXPECT_EQ(v().path, "@previous") << way;
        EXPECT_NE(v().pending_request, before) << way;
        EXPECT_TRUE(v().busy);
    }
    // The field button cycles Title, Author, Group only.
    std::vector<oc::SearchField> seen;
    for (int i = 0; i < 4; ++i) {
        online_catalog_action(*page_, Control::field);
        seen.push_back(v().search_field);
    }
    EXPECT_EQ(seen, (std::vector<oc::SearchField>{oc::SearchField::author, oc::SearchField::group,
                                                   oc::SearchField::title, oc::SearchField::author}));
    EXPECT_EQ(v().status, "Demozoo searches exact titles/names (case-insensitive)");
}

TEST_F(CatalogRoutes, ParentRowWithoutACatalogAndOtherRows) {
    v().path = "mods/xm";
    v().set_listing({"sub"}, {oc::Entry{}});
    online_catalog_enter(*page_);
    EXPECT_EQ(v().path, "mods");
    EXPECT_EQ(v().status, "Parent folder");
    EXPECT_EQ(v().pending_request, 0u);
    v().cursor = 1;
    online_catalog_enter(*page_);
    EXPECT_EQ(v().path, "mods/sub");
    EXPECT_EQ(v().status, "Loading catalog...");
    v().set_listing({}, {});
    v().cursor = 5;
    online_catalog_enter(*page_);
    EXPECT_EQ(v().status, "No module selected");
    EXPECT_EQ(online_catalog_parent(""), "");
    EXPECT_EQ(online_catalog_parent("/a//b/"), "a");
}

TEST_F(CatalogRoutes, ClicksOnTheMainPage) {
    v().set_listing({}, std::vector<oc::Entry>(40));
    v().top = 5;
    // A list row only moves the cursor; a row past the end changes nothing.
    EXPECT_TRUE(online_catalog_click(*page_, 80, 50, 10, 13 + 3, false));
    EXPECT_EQ(v().cursor, 8u);
    v().set_listing({}, std::vector<oc::Entry>(6));
    v().top = 0;
    online_catalog_click(*page_, 80, 50, 10, 13 + 6, false);  // the last row
    EXPECT_EQ(v().cursor, 6u);
    online_catalog_click(*page_, 80, 50, 10, 13 + 7, false);
    EXPECT_EQ(v().cursor, 6u);
    // Cancel clicked while idle still runs cancel.
    const oc::ViewState before = v();
    online_catalog_click(*page_, 80, 50, 65, 44, false);
    EXPECT_EQ(v().status, "Cancelling...");
    EXPECT_EQ(v().busy, before.busy);
    EXPECT_EQ(v().pending_request, before.pending_request);
    // Filters toggle with their texts; the source name box selects the next source.
    online_catalog_click(*page_, 80, 50, 70, 8, false);
    EXPECT_EQ(v().status, "Showing all file families");
    online_catalog_click(*page_, 80, 50, 70, 8, false);
    EXPECT_EQ(v().status, "Showing loader-supported families");
    online_catalog_click(*page_, 80, 50, 15, 4, false);
    EXPECT_EQ(v().source_name, "Mod Archive");
    online_catalog_click(*page_, 80, 50, 44, 8, false);
    EXPECT_EQ(v().status, "Search field: Title");
    // Local files on row 2; on 80x46 Open sits three rows higher.
    online_catalog_click(*page_, 80, 50, 65, 2, false);
    EXPECT_EQ(view_->page, ui::page_load_module);
    EXPECT_EQ(calls_, std::vector<std::string>{"local files"});
    v().cursor = 0;
    online_catalog_click(*page_, 80, 46, 5, 39, false);
    EXPECT_EQ(v().status, "No module selected");
}

TEST_F(CatalogRoutes, WebsiteOpensOnlyWebAddresses) {
    struct Case {
        std::string url;
        bool opened;
    };
    for (const Case& c : {Case{"https://mods.invalid/caf\xc3\xa9/", true}, Case{"http://mods.invalid/", true},
                          Case{"file:///c:/windows/system32/calc.exe", false}, Case{"javascript:alert(1)", false},
                          Case{"HTTPS://mods.invalid/", false}, Case{"https://mods.invalid/\xff", false}}) {
        SCOPED_TRACE(c.url);
        opened_.clear();
        v().source_kind = 2;
        v().source_url = c.url;
        v().status = "Ready";
        online_catalog_action(*page_, Control::website);
        EXPECT_EQ(opened_.size(), c.opened ? 1u : 0u);
        EXPECT_EQ(v().status == "Ready", c.opened);
    }
    opened_.clear();
    v().source_url.clear();
    v().status = "Ready";
    online_catalog_action(*page_, Control::website);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(v().status, "Ready");
    // The UTF-8 address arrives as UTF-16 code units.
    v().source_url = "https://mods.invalid/caf\xc3\xa9/\xf0\x9f\x8e\xb5";
    online_catalog_action(*page_, Control::website);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], u"https://mods.invalid/caf\u00e9/\U0001F3B5");
    // Demozoo: the release's own page when it has one, else the site.
    select("demozoo");
    oc::Entry release;
    release.url = "https://demozoo.org/productions/7/";
    v().set_listing({}, {release});
    v().cursor = 1;
    online_catalog_action(*page_, Control::website);
    v().cursor = 0;
    online_catalog_action(*page_, Control::website);
    ASSERT_EQ(opened_.size(), 3u);
    EXPECT_EQ(opened_[1], u"https://demozoo.org/productions/7/");
    EXPECT_EQ(opened_[2], u"https://demozoo.org/");
}

TEST_F(CatalogRoutes, FindOnADirectorySourceAndBeforeTheCatalogLoads) {
    // Before the catalog has loaded, Find loads it and then searches the typed text.
    transport_->answer("https://catalog.invalid/list.json", 200,
                       R"({"format":"vorlune-tracker-catalog","version":1,"entries":[)"
                       R"({"id":"t","path":"songs/tune.xm","url":"https://catalog.invalid/t.xm"},)"
                       R"({"id":"o","path":"songs/other.xm","url":"https://catalog.invalid/o.xm"}]})");
    std::string error;
    ASSERT_TRUE(controller_->add_source({"", "Mine", "manifest", "https://catalog.invalid/list.json", true, {}}, error));
    for (char c : std::string("OTH")) online_catalog_char(*page_, unsigned(c));
    online_catalog_click(*page_, 80, 50, 59, 8, false);  // Find
    EXPECT_EQ(v().status, "Loading catalog...");
    settle();
    ASSERT_EQ(v().entries().size(), 1u) << v().status;
    EXPECT_EQ(v().entries()[0].file_name, "other.xm");

    // A directory source searches file names of the current folder only: any
    // other field is refused before anything is sent.
    ASSERT_TRUE(controller_->add_source({"", "Folder", "directory", "https://files.invalid/mods/", true, {}}, error));
    const std::size_t sent = transport_->log().size();
    online_catalog_click(*page_, 80, 50, 44, 8, false);  // the field box: Title
    online_catalog_click(*page_, 80, 50, 59, 8, false);  // Find
    EXPECT_EQ(v().status, "Directory listings search file names in the current folder only");
    EXPECT_FALSE(v().busy);
    EXPECT_EQ(v().pending_request, 0u);
    EXPECT_EQ(transport_->log().size(), sent);
}

TEST_F(CatalogRoutes, EditingAnotherSourceAndRemovingTheLastOne) {
    // Editing a source that is not current leaves the current catalog alone.
    mark_loaded();
    v().set_listing({"dir"}, {});
    online_catalog_click(*page_, 80, 50, 75, 2, false);  // Src
    online_catalog_key(*page_, keys::vk_down, false);
    online_catalog_key(*page_, 'E', false);
    v().edit_name = "Archive";
    const std::string status_before = v().status;
    online_catalog_key(*page_, keys::vk_return, false);
    ASSERT_FALSE(v().editing);
    EXPECT_EQ(controller_->source_settings().sources[1].name, "Archive");
    EXPECT_EQ(v().source_index, 0u);
    EXPECT_EQ(v().source_name, "Modland");
    EXPECT_TRUE(v().loaded);
    EXPECT_EQ(v().folders(), std::vector<std::string>{"dir"});
    EXPECT_EQ(v().status, status_before);  // no "Archive updated": the current catalog was not touched

    // Removing the current source when it is the last one: the new last one
    // becomes current, with its listing cleared and nothing loaded.
    online_catalog_key(*page_, keys::vk_escape, false);
    online_catalog_key(*page_, key_tab, false);
    online_catalog_key(*page_, key_tab, false);
    ASSERT_EQ(v().source_index, 2u);
    mark_loaded();
    v().set_listing({"x"}, {});
    online_catalog_click(*page_, 80, 50, 75, 2, false);  // Src
    online_catalog_key(*page_, keys::vk_down, false);
    ASSERT_EQ(v().selected_source, 2u);
    answer_ = true;
    online_catalog_key(*page_, 'R', false);
    ASSERT_EQ(controller_->source_settings().sources.size(), 2u);
    EXPECT_EQ(v().source_index, 1u);
    EXPECT_EQ(v().source_name, "Archive");
    EXPECT_EQ(v().status, "Archive selected");
    EXPECT_TRUE(v().folders().empty());
    EXPECT_FALSE(v().loaded);
}

TEST_F(CatalogRoutes, ChoosingTheLastLinkOfAReleaseDownloadsIt) {
    // The shell's chooser with the menu's last item picked.
    controller_->choose_link = [](const oc::Entry& release) {
        return catalog_link_choice(release, std::uint32_t(release.links.size())).download;
    };
    select("demozoo");
    mark_loaded();
    const std::vector<std::vector<oc::DownloadLink>> cases = {
        {{"BaseUrl", "https://files.invalid/only.xm"}},
        {{"Web", "https://files.invalid/about/"}, {"BaseUrl", "https://files.invalid/last.mod"}}};
    for (const auto& links : cases) {
        SCOPED_TRACE(links.back().url);
        oc::Entry release;
        release.id = "7";
        release.details_loaded = true;
        release.links = links;
        v().set_listing({}, {release});
        v().cursor = 1;
        online_catalog_click(*page_, 80, 50, 6, 42, false);  // Open
        EXPECT_EQ(v().status, "Downloading module...");
        EXPECT_EQ(controller_->pending_download_entry().url, links.back().url);
    }
}

TEST_F(CatalogRoutes, KeepingADownloadProposesTheEntrysOwnName) {
    const std::string long_name = std::string(100, 'n') + ".xm", huge_name = std::string(300, 'h') + ".xm";
    const std::string bare = std::string(100, 'b');  // no extension: the catalog names its family
    auto listed = [](const std::string& id, const std::string& file_name) {
        return R"({"id":")" + id + R"(","path":"songs/)" + id + R"(.xm","file_name":")" + file_name +
               R"(","format":"XM","url":"https://catalog.invalid/mods/a.xm"})";
    };
    list_manifest(listed("long", long_name) + "," + listed("huge", huge_name) + "," +
                  listed("odd", "Tune: remix?.xm") + "," + listed("bare", bare));
    transport_->answer("https://catalog.invalid/mods/a.xm", 200, "Extended Module: " + std::string(47, 'x'));
    const auto wide = [](const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); };
    struct Case {
        std::string file_name;
        std::u16string proposed;  // empty: the cache's name with the family's extension
    };
    for (const Case& c : {Case{long_name, wide(long_name)},
                          Case{huge_name, wide(std::string(252, 'h') + ".xm")},
                          Case{"Tune: remix?.xm", u"Tune_ remix_.xm"}, Case{bare, u""}}) {
        SCOPED_TRACE(c.file_name.substr(0, 20));
        saves_.clear();
        line_ = start_line;
        cursor_on(c.file_name);
        online_catalog_click(*page_, 80, 50, 18, 42, false);  // Download
        settle();
        ASSERT_EQ(saves_.size(), 1u) << v().status;
        EXPECT_EQ(v().status, "Module cached and ready to save");
        EXPECT_TRUE(std::filesystem::is_regular_file(saves_[0].cached));
        const std::string cached = saves_[0].cached.filename().string();
        if (c.file_name.size() > 72) {  // the cache's name of a long one: 64 characters, "-", 8 digits
            EXPECT_EQ(cached.size(), 73u);
            EXPECT_EQ(cached.substr(0, 64), c.file_name.substr(0, 64));
            EXPECT_EQ(oc::format_from_path(cached), "");
        }
        EXPECT_EQ(saves_[0].proposed, c.proposed.empty() ? wide(cached + ".xm") : c.proposed);
        // The save's own report came after the catalog's message, which the box cuts.
        EXPECT_EQ(line_, "Original module saved.");
    }
    EXPECT_TRUE(opened_copies_.empty());
}

TEST_F(CatalogRoutes, SourceListAndEditor) {
    online_catalog_action(*page_, Control::sources);
    EXPECT_TRUE(v().source_list);
    EXPECT_FALSE(online_catalog_key(*page_, keys::vk_home, false));
    EXPECT_TRUE(online_catalog_key(*page_, keys::vk_down, false));
    EXPECT_TRUE(online_catalog_key(*page_, keys::vk_down, false));
    EXPECT_TRUE(online_catalog_key(*page_, keys::vk_down, false));
    EXPECT_EQ(v().selected_source, 2u);
    online_catalog_click(*page_, 80, 50, 40, 36, false);
    EXPECT_EQ(v().selected_source, 2u);
    online_catalog_click(*page_, 80, 50, 40, 8, false);
    EXPECT_EQ(v().selected_source, 0u);

    // A new source: the URL's last five bytes decide the adapter, case-sensitively.
    // The A key's own character, which follows its key-down, is not typed into the name.
    struct Case {
        std::string url, adapter;
        unsigned character;  // of the A key: with Shift or Caps Lock, or none
    };
    std::uint32_t count = 3;
    for (const Case& c : {Case{"https://a.invalid/list.json", "manifest", 'a'},
                          Case{"https://a.invalid/LIST.JSON", "directory", 'A'},
                          Case{"https://a.invalid/mods/", "directory", 0}}) {
        online_catalog_key(*page_, 'A', false);
        if (c.character) {
            EXPECT_TRUE(online_catalog_char(*page_, c.character));
        }
        EXPECT_EQ(v().edit_name, "New catalog");
        EXPECT_TRUE(v().edit_url.ends_with("/catalog.json"));
        v().edit_url = c.url;
        online_catalog_key(*page_, keys::vk_return, false);
        EXPECT_FALSE(v().editing);
        EXPECT_TRUE(v().source_list);
        ASSERT_EQ(controller_->source_settings().sources.size(), ++count);
        EXPECT_EQ(controller_->source_settings().sources.back().adapter, c.adapter) << c.url;
    }

    // Editing keeps the adapter; the 1,025th character is ignored; a refused save keeps the editor open.
    v().selected_source = 3;
    online_catalog_key(*page_, 'E', false);
    EXPECT_EQ(v().edit_url, "https://a.invalid/list.json");
    online_catalog_char(*page_, 'e');
    EXPECT_EQ(v().edit_name, "New catalog");
    online_catalog_char(*page_, 'e');  // the next E is typed
    EXPECT_EQ(v().edit_name, "New cataloge");
    online_catalog_char(*page_, 8);
    online_catalog_key(*page_, key_tab, false);
    EXPECT_EQ(v().edit_field, 1);
    v().edit_url = std::string(1023, 'u');
    online_catalog_char(*page_, 'v');
    online_catalog_char(*page_, 'w');
    EXPECT_EQ(v().edit_url, std::string(1023, 'u') + "v");
    online_catalog_key(*page_, keys::vk_return, false);
    EXPECT_TRUE(v().editing);
    EXPECT_EQ(v().status, "source URL must be HTTP(S)");
    EXPECT_EQ(calls_.back(), "error Source not saved: source URL must be HTTP(S)");
    v().edit_url = "https://b.invalid/other.json";
    online_catalog_click(*page_, 80, 50, 6, 14, false);  // Save
    EXPECT_FALSE(v().editing);
    EXPECT_EQ(controller_->source_settings().sources[3].adapter, "manifest");
    EXPECT_EQ(controller_->source_settings().sources[3].url, "https://b.invalid/other.json");
    online_catalog_key(*page_, 'E', false);
    online_catalog_key(*page_, keys::vk_escape, false);
    EXPECT_EQ(v().status, "Source editing cancelled");
    EXPECT_TRUE(v().source_list);

    // Removal asks first; No changes nothing.
    calls_.clear();
    online_catalog_key(*page_, 'R', false);
    EXPECT_EQ(calls_, std::vector<std::string>{"ask Online catalog: Remove the selected source?"});
    EXPECT_EQ(controller_->source_settings().sources.size(), 6u);
    answer_ = true;
    online_catalog_click(*page_, 80, 50, 30, 41, false);
    EXPECT_EQ(controller_->source_settings().sources.size(), 5u);
    online_catalog_click(*page_, 80, 50, 10, 46, false);
    EXPECT_EQ(calls_.back(), "key dialog");
    online_catalog_click(*page_, 80, 50, 70, 41, false);  // Close
    EXPECT_FALSE(v().source_list);
    EXPECT_EQ(v().status, "Ready");
}

}  // namespace
}  // namespace vl
