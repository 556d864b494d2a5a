// The catalog page's commands and input routing, over a real controller whose
// worker talks to a scripted transport; the system's boxes, browser and key
// dialog are recorded.
#include <gtest/gtest.h>

#include <memory>

#include "app/input/key_packet.hpp"
#include "app/pages/catalog_page.hpp"
#include "support/fake_transport.hpp"

namespace vl {
namespace {

namespace oc = online_catalog;
using oc::Control;

constexpr int key_back = 0x08;
constexpr int key_tab = 0x09;

class CatalogRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = std::make_unique<ui::State>();
        controller_ = std::make_unique<oc::CatalogController>(std::make_unique<test::FakeTransport>(),
                                                              oc::CatalogPaths{}, view_->catalog,
                                                              [](oc::WorkerResult) {}, oc::KeyProvider{});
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
        page_ = std::make_unique<CatalogPage>(CatalogPage{*view_, controller_.get(), system_});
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

    std::unique_ptr<ui::State> view_;
    std::unique_ptr<oc::CatalogController> controller_;
    CatalogSystem system_;
    std::unique_ptr<CatalogPage> page_;
    std::vector<std::string> calls_;
    std::vector<std::u16string> opened_;
    bool answer_ = false;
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
    online_catalog_click(*page_, 80, 50, 10, 13 + 9, false);
    EXPECT_EQ(v().cursor, 8u);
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
    struct Case {
        std::string url, adapter;
    };
    std::uint32_t count = 3;
    for (const Case& c : {Case{"https://a.invalid/list.json", "manifest"}, Case{"https://a.invalid/LIST.JSON", "directory"},
                          Case{"https://a.invalid/mods/", "directory"}}) {
        online_catalog_key(*page_, 'A', false);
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
