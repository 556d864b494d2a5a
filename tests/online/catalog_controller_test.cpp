// The catalog controller: results applied only for the pending request, the
// load-then-act chains, Demozoo links, the format filter, source changes, and
// the sources file read back by Python's json module.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "demozoo_test_support.hpp"
#include "online/online_catalog_controller.hpp"
#include "support/delivered_results.hpp"
#include "support/fake_transport.hpp"
#include "support/test_support.hpp"

namespace {

namespace oc = vl::online_catalog;
namespace fs = std::filesystem;
using oc::PendingDownload;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ids in the sources file as Python's json module reads them.
std::string ids_in_file(const fs::path& file) {
    // The script is in double quotes for the shell, so its own strings use single quotes. The path
    // follows as sys.argv[1] in single quotes and so must not contain one itself.
    const std::string command = "/usr/bin/python3 -c \"import json,sys; print(','.join(s['id'] for s in "
                                "json.load(open(sys.argv[1]))['sources']))\" '" +
                                file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // The failure comes back as text, so the caller's comparison fails and shows the reason. If
    // Python itself fails, its error goes to stderr and the result is normally empty.
    if (pipe == nullptr) return "popen failed";
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    // Drops the newline that print adds, so the result compares directly with a list such as
    // "modland,demozoo".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Every field follows from the id: "a" gives a.xm, songs/a.xm and a URL ending in /mods/a.xm. The
// name keeps .xm whatever format is passed, so a test that varies the format changes that field
// alone.
oc::Entry entry(const std::string& id, const std::string& format = "XM") {
    oc::Entry e;
    e.id = id;
    e.file_name = id + ".xm";
    e.path = "songs/" + e.file_name;
    e.format = format;
    e.url = "https://catalog.invalid/mods/" + e.file_name;
    return e;
}

// A hand-made worker answer. Fields not set here keep their defaults, so a failed result carries
// no error text unless the test adds one.
oc::WorkerResult result(std::uint32_t id, std::uint32_t kind, bool ok = true) {
    oc::WorkerResult r;
    r.id = id;
    r.kind = kind;
    r.ok = ok;
    return r;
}

// The fixture stands between worker and controller. What the worker delivers is stored in
// delivered_ and reaches the controller only when a test passes it to handle_result, so a test can
// apply real answers, invent its own, or send them late. The effects are then read from view_,
// which the controller changes in place, and from done_.
class Controller : public ::testing::Test {
protected:
    // The controller goes first because it uses view_ and its callbacks write to delivered_ and
    // done_. done_ is declared after controller_, so default destruction would end it before the
    // controller. The folder is removed only once nothing works in it any more.
    void TearDown() override {
        controller_.reset();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    // Each call makes a new folder and a new controller but leaves view_, done_ and the previous
    // folder alone. A test that calls it in a loop must clear those itself. Without with_file all
    // paths stay empty.
    oc::CatalogController& start(bool with_file = true) {
        folder_ = vl::test::temp_dir("catalog-controller");
        oc::CatalogPaths paths;
        if (with_file) paths = {folder_ / "online" / "online-catalogs.json", folder_ / "cache", folder_ / "downloads"};
        auto owned = std::make_unique<vl::test::FakeTransport>();
        // Ownership moves into the controller below. This plain pointer lets a test script answers
        // or hold requests, and is valid only while that controller lives.
        transport_ = owned.get();
        controller_ = std::make_unique<oc::CatalogController>(
            std::move(owned), paths, view_, [this](oc::WorkerResult r) { delivered_.add(std::move(r)); },
            oc::KeyProvider{});
        // Notes each finished download with its kind and request id, so tests can tell both that
        // it was reported and for which request.
        controller_->download_done = [this](PendingDownload kind, const oc::WorkerResult& r) {
            done_.push_back({kind, r.id});
        };
        return *controller_;
    }

    fs::path sources_file() const { return folder_ / "online" / "online-catalogs.json"; }

    // Looks the source up by adapter, so tests don't depend on its position in the list. With no
    // match it records a failure and selects nothing; the 0 it then returns is only a filler.
    std::uint32_t select_adapter(const std::string& adapter) {
        const auto& sources = controller_->source_settings().sources;
        for (std::uint32_t i = 0; i < sources.size(); ++i)
            if (sources[i].adapter == adapter) {
                controller_->select_source(i);
                return i;
            }
        ADD_FAILURE() << "no " << adapter << " source";
        return 0;
    }

    // Loads the current source through a hand-made load answer.
    void load() {
        // A load takes two answers. Applying the load result makes the controller ask for the root
        // listing at once, and the id of that second request is found in view_.pending_request.
        // The browse answer is complete but has no files, so the source ends up loaded with an
        // empty listing. A failed ASSERT leaves only this helper, not the calling test.
        const std::uint32_t id = controller_->refresh();
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(controller_->handle_result(result(id, oc::CatalogWorker::load_kind)));
        oc::WorkerResult browse = result(view_.pending_request, oc::CatalogWorker::browse_kind);
        browse.browse.complete = true;
        ASSERT_TRUE(controller_->handle_result(std::move(browse)));
    }

    oc::ViewState view_;
    vl::test::DeliveredResults delivered_;
    vl::test::FakeTransport* transport_ = nullptr;
    std::unique_ptr<oc::CatalogController> controller_;
    std::vector<std::pair<PendingDownload, std::uint32_t>> done_;
    // Also tells TearDown whether there is anything to delete; a test that builds its own
    // controller sets it too.
    fs::path folder_;
};

TEST_F(Controller, StaleResultsChangeNothing) {
    oc::CatalogController& c = start();
    const std::uint32_t first = c.refresh();
    // The second refresh replaces the first as the pending request, which makes any answer with
    // the first id stale.
    const std::uint32_t second = c.refresh();
    ASSERT_NE(first, second);
    EXPECT_EQ(view_.pending_request, second);
    EXPECT_TRUE(view_.busy);
    for (std::uint32_t kind = 0; kind <= 4; ++kind) {
        // Kinds 0, 2 and 4 arrive as successes, 1 and 3 as failures. Each carries a folder and an
        // error text, so if one were applied it would show in the listing or the status.
        oc::WorkerResult late = result(first, kind, kind % 2 == 0);
        late.browse.folders = {"x"};
        late.error = "late";
        EXPECT_FALSE(c.handle_result(std::move(late))) << kind;
        EXPECT_TRUE(view_.busy);
        EXPECT_FALSE(view_.loaded);
        EXPECT_EQ(view_.status, "Loading catalog...");
        EXPECT_TRUE(view_.folders().empty());
    }
}

TEST_F(Controller, OpenAndSaveWithNothingLoadedLoadFirst) {
    for (PendingDownload kind : {PendingDownload::open, PendingDownload::save}) {
        SCOPED_TRACE(int(kind));
        oc::CatalogController& c = start();
        // The controller works on this same object, so the assignment clears the state it sees.
        // Without it the second round would start with what the first left, including loaded set
        // to true.
        view_ = oc::ViewState{};
        view_.set_listing({"dir"}, {entry("a"), entry("b")});
        view_.cursor = 3;  // "..", dir, a, b
        // With nothing loaded, the returned id belongs to the load and not to the download.
        const std::uint32_t load_id = kind == PendingDownload::open ? c.open_selected() : c.download_selected();
        EXPECT_EQ(view_.status, "Loading catalog...");
        EXPECT_TRUE(view_.busy);
        // The entry is remembered when the user acts, before the load answer, so the download that
        // follows knows what to fetch.
        EXPECT_EQ(c.pending_download_entry().id, "b");
        ASSERT_TRUE(c.handle_result(result(load_id, oc::CatalogWorker::load_kind)));
        EXPECT_EQ(view_.status, "Downloading module...");
        EXPECT_TRUE(view_.busy);
        EXPECT_TRUE(view_.loaded);
        // The load answer started the download under a new id, and only the pending request shows
        // it. That id is also the one download_done reports.
        const std::uint32_t download_id = view_.pending_request;
        EXPECT_NE(download_id, load_id);
        ASSERT_TRUE(c.handle_result(result(download_id, oc::CatalogWorker::download_kind)));
        EXPECT_FALSE(view_.busy);
        EXPECT_EQ(view_.status, kind == PendingDownload::open ? "Downloaded to a clean working folder"
                                                              : "Module cached and ready to save");
        ASSERT_EQ(done_.size(), 1u);
        EXPECT_EQ(done_[0].first, kind);
        EXPECT_EQ(done_[0].second, download_id);
        // Loaded now: the next save goes straight to the worker.
        c.download_selected();
        EXPECT_EQ(view_.status, "Caching module...");
        // The next round calls start() again, which overwrites folder_, so this round's folder has
        // to go now, after the controller that uses it. done_ is emptied because each round
        // expects exactly one record.
        controller_.reset();
        done_.clear();
        fs::remove_all(folder_);
    }
}

TEST_F(Controller, FailuresKeepTheListingAndAFailedReloadStaysLoaded) {
    oc::CatalogController& c = start();
    load();
    view_.set_listing({"dir"}, {entry("a")});
    const std::uint32_t reload = c.refresh();
    // Set again after the request, so the size check below measures only what handling the failed
    // answer does to the listing.
    view_.set_listing({"dir"}, {entry("a")});
    // No error text is given, so the status falls back to "Catalog load failed". The refused
    // browse below does carry one, and "HTTP 404" is shown as it is.
    oc::WorkerResult failed = result(reload, oc::CatalogWorker::load_kind, false);
    ASSERT_TRUE(c.handle_result(std::move(failed)));
    EXPECT_EQ(view_.status, "Catalog load failed");
    EXPECT_FALSE(view_.busy);
    // The earlier successful load still counts, so a failed reload does not send later actions
    // through a load first.
    EXPECT_TRUE(view_.loaded);
    EXPECT_EQ(view_.entries().size(), 1u);
    // Still loaded: browsing goes straight to the worker.
    const std::uint32_t browse = c.enter_directory("dir");
    EXPECT_EQ(view_.status, "Opening folder...");
    oc::WorkerResult refused = result(browse, oc::CatalogWorker::browse_kind, false);
    refused.error = "HTTP 404";
    ASSERT_TRUE(c.handle_result(std::move(refused)));
    EXPECT_EQ(view_.status, "HTTP 404");
    EXPECT_EQ(view_.entries().size(), 1u);

    // Cancel leaves the request pending; its own answer clears busy. The
    // transport holds a load, so the search is still queued when cancelled.
    transport_->hold();
    c.refresh();
    // The search becomes the pending request in place of the load, which the transport still
    // holds.
    const std::uint32_t search = c.find();
    c.cancel();
    EXPECT_EQ(view_.status, "Cancelling...");
    EXPECT_TRUE(view_.busy);
    EXPECT_EQ(view_.pending_request, search);
    transport_->release();
    // This is the worker's own answer, picked out by the search's id. Its "cancelled" text becomes
    // the final status.
    ASSERT_TRUE(c.handle_result(delivered_.take(search)));
    EXPECT_FALSE(view_.busy);
    EXPECT_EQ(view_.status, "cancelled");
}

TEST_F(Controller, DemozooDetailsResumeOrAbandonTheDownload) {
    oc::CatalogController& c = start();
    select_adapter("demozoo");
    EXPECT_EQ(view_.source_kind, 3);
    EXPECT_EQ(view_.search_field, oc::SearchField::title);
    load();
    oc::Entry release = entry("1234", "");
    oc::Entry other = entry("77", "");
    view_.set_listing({}, {release, other});
    // Row 0 is "..", and with no folders listed row 1 is the first release and row 2 the second.
    view_.cursor = 1;
    std::vector<std::string> offered;
    // Records which release was offered and with how many links, then picks index 2, the third
    // link. With three links on release 1234 the record is "1234:3".
    c.choose_link = [&](const oc::Entry& e) -> std::optional<std::uint32_t> {
        offered.push_back(e.id + ":" + std::to_string(e.links.size()));
        return 2;
    };

    // The links arrive while the same release is under the cursor: the download resumes.
    const std::uint32_t details = c.open_selected();
    EXPECT_EQ(view_.status, "Loading release download links...");
    oc::WorkerResult answer = result(details, oc::CatalogWorker::details_kind);
    answer.details = release;
    // The answer holds the same release as the listing, now with its links; the matching id is
    // what ties the two together.
    answer.details.details_loaded = true;
    answer.details.links = {{"a", "https://files.invalid/one.mod"},
                            {"b", "https://files.invalid/two.mod"},
                            {"c", "https://files.invalid/music/third.xm?download=1#top"}};
    ASSERT_TRUE(c.handle_result(answer));
    EXPECT_EQ(offered, std::vector<std::string>{"1234:3"});
    EXPECT_EQ(view_.status, "Downloading module...");
    EXPECT_TRUE(view_.busy);
    // The download's id joins the release id and the zero-based link index: 1234 and 2 give
    // "1234-link-2". The file name is the last path segment without query and fragment, so
    // "third.xm?download=1#top" becomes "third.xm", while the URL keeps both.
    EXPECT_EQ(c.pending_download_entry().id, "1234-link-2");
    EXPECT_EQ(c.pending_download_entry().file_name, "third.xm");
    EXPECT_EQ(c.pending_download_entry().url, "https://files.invalid/music/third.xm?download=1#top");
    // The details are also stored in the listed entry, so the next action on this release needs no
    // second request for them.
    EXPECT_TRUE(view_.entries()[0].details_loaded);
    EXPECT_TRUE(view_.show_details);

    // The cursor moved on meanwhile: nothing is downloaded.
    view_.cursor = 2;
    // Release 77 has no links yet, so this asks for its details. The cursor then moves to row 1
    // before the answer arrives.
    const std::uint32_t second = c.download_selected();
    view_.cursor = 1;
    oc::WorkerResult late = result(second, oc::CatalogWorker::details_kind);
    late.details = other;
    late.details.details_loaded = true;
    late.details.links = {{"a", "https://files.invalid/x/"}};
    ASSERT_TRUE(c.handle_result(late));
    EXPECT_EQ(view_.status, "Selection changed; choose Open or Download again");
    EXPECT_FALSE(view_.busy);
    // The chooser was not asked again, yet the next check shows that the links were stored in
    // entry 77 although the cursor was elsewhere.
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_EQ(view_.entries()[1].links.size(), 1u);

    // Details alone report the link count; a link ending in "/" gives an empty file name.
    view_.cursor = 2;
    c.choose_link = [](const oc::Entry&) -> std::optional<std::uint32_t> { return 0; };
    // The late answer already brought the links of 77, so this goes from the chooser straight to
    // the download, and the returned id is the download's.
    const std::uint32_t link = c.open_selected();
    EXPECT_EQ(c.pending_download_entry().file_name, "");
    EXPECT_EQ(c.pending_download_entry().id, "77-link-0");
    ASSERT_TRUE(c.handle_result(result(link, oc::CatalogWorker::download_kind, false)));
    EXPECT_EQ(view_.status, "Download failed");
    // A failed download is reported in the status only; download_done is not called for it.
    EXPECT_TRUE(done_.empty());
    // The earlier answer is reused under the id of a new details request. No download waits on it
    // this time, so the status gives the number of links instead.
    late.id = c.details_selected();
    ASSERT_TRUE(c.handle_result(late));
    EXPECT_EQ(view_.status, "1 download links");

    // No chooser answer, or one out of range.
    for (std::optional<std::uint32_t> pick : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{1}}) {
        // Release 77 has one link, so index 1 is just past the end. It is treated like no choice:
        // the returned id is 0, meaning that no request was made.
        c.choose_link = [pick](const oc::Entry&) { return pick; };
        EXPECT_EQ(c.open_selected(), 0u);
        EXPECT_EQ(view_.status, "No file download selected");
    }
    // Row 0 is "..", which is not an entry, so neither action has anything to work on.
    view_.cursor = 0;
    EXPECT_EQ(c.open_selected(), 0u);
    EXPECT_EQ(view_.status, "No module selected");
    EXPECT_EQ(c.details_selected(), 0u);
    EXPECT_EQ(view_.status, "Select a release first");
}

TEST_F(Controller, UnsupportedFamiliesHiddenExceptOnDemozoo) {
    struct Case {
        const char* adapter;
        bool show_all;
        std::vector<std::string> shown;
    };
    // Of the four entries below, Modland hides b (IT) and d (no format) unless show_all is set.
    // Demozoo shows all four even without it, so a release listed without a format stays visible.
    for (const Case& k : {Case{"modland", false, {"a", "c"}}, Case{"modland", true, {"a", "b", "c", "d"}},
                          Case{"demozoo", false, {"a", "b", "c", "d"}}}) {
        SCOPED_TRACE(std::string(k.adapter) + (k.show_all ? " all" : ""));
        oc::CatalogController& c = start();
        select_adapter(k.adapter);
        view_.show_all = k.show_all;
        load();
        for (std::uint32_t kind : {oc::CatalogWorker::browse_kind, oc::CatalogWorker::search_kind}) {
            const std::uint32_t id = kind == oc::CatalogWorker::browse_kind ? c.enter_directory("x") : c.find();
            oc::WorkerResult r = result(id, kind);
            const std::vector<oc::Entry> listed = {entry("a", "XM"), entry("b", "IT"), entry("c", "MOD"),
                                                   entry("d", "")};
            // The same four entries go into both result parts, so one answer serves either kind
            // and both must give the same filtered list.
            r.browse.files = r.search.entries = listed;
            r.browse.complete = true;
            // A search that names a next page counts as incomplete, which explains its status
            // below. The browse answer carries the same value but still ends as "Ready".
            r.search.next = "https://next.invalid/";
            ASSERT_TRUE(c.handle_result(std::move(r)));
            std::vector<std::string> ids;
            for (const oc::Entry& e : view_.entries()) ids.push_back(e.id);
            EXPECT_EQ(ids, k.shown);
            EXPECT_EQ(view_.status, kind == oc::CatalogWorker::browse_kind ? "Ready" : "Incomplete search result");
        }
        // The search was handled last, and its next address appears as a single folder row called
        // "Next page".
        EXPECT_EQ(view_.folders(), std::vector<std::string>{"Next page"});
        controller_.reset();
        fs::remove_all(folder_);
        // The next case starts from a fresh view, so neither show_all nor the listing carries
        // over.
        view_ = oc::ViewState{};
    }
}

TEST_F(Controller, AChangeOfSourceForgetsThePendingRequest) {
    oc::CatalogController& c = start();
    const std::uint32_t load_id = c.refresh();
    c.select_source(1);
    // An id of 0 stands for no pending request, so the answer to the earlier load no longer
    // matches and is refused.
    EXPECT_EQ(view_.pending_request, 0u);
    EXPECT_FALSE(view_.busy);
    EXPECT_EQ(view_.status, "Mod Archive selected");
    EXPECT_FALSE(c.handle_result(result(load_id, oc::CatalogWorker::load_kind)));
    EXPECT_FALSE(view_.loaded);

    std::string error;
    c.open_selected();  // nothing under the cursor: no request
    const std::uint32_t again = c.refresh();
    // Editing a source also drops the request in flight, even though the same position in the list
    // stays in use.
    ASSERT_TRUE(c.update_source(1, {"", "Archive", "", "https://archive.invalid/", true, {}}, error));
    EXPECT_EQ(view_.pending_request, 0u);
    EXPECT_FALSE(c.handle_result(result(again, oc::CatalogWorker::load_kind)));
    const std::uint32_t third = c.refresh();
    // Index 0 is not the source selected above, yet removing it forgets the pending request as
    // well.
    ASSERT_TRUE(c.remove_source(0, error));
    EXPECT_EQ(view_.pending_request, 0u);
    EXPECT_FALSE(view_.busy);
    EXPECT_FALSE(c.handle_result(result(third, oc::CatalogWorker::load_kind)));
}

TEST_F(Controller, SourcesInARealFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Python's json module reads the file back: natively only";
#endif
    oc::CatalogController& c = start();
    // Starting the controller is enough to write the three default sources to the file.
    EXPECT_EQ(ids_in_file(sources_file()), "modland,modarchive,demozoo");
    EXPECT_EQ(view_.source_names, (std::vector<std::string>{"Modland", "Mod Archive", "Demozoo"}));

    std::string error;
    // With an empty id the controller assigns one, here custom-1 and then custom-2. Each added
    // source is also selected, so after the second the index is 4 and the kind is that of a
    // directory source.
    ASSERT_TRUE(c.add_source({"", "One", "manifest", "https://one.invalid/catalog.json", true, {}}, error));
    ASSERT_TRUE(c.add_source({"", "Two", "directory", "http://two.invalid/mods/", true, {}}, error));
    EXPECT_EQ(ids_in_file(sources_file()), "modland,modarchive,demozoo,custom-1,custom-2");
    EXPECT_EQ(view_.source_index, 4u);
    EXPECT_EQ(view_.source_kind, 2);
    ASSERT_TRUE(c.remove_source(3, error));
    EXPECT_EQ(ids_in_file(sources_file()), "modland,modarchive,demozoo,custom-2");
    // The number freed by the removal is used again, so the new source becomes custom-1 and not
    // custom-3. It goes to the end of the list, after custom-2.
    ASSERT_TRUE(c.add_source({"", "Three", "manifest", "https://three.invalid/c.json", true, {}}, error));
    EXPECT_EQ(ids_in_file(sources_file()), "modland,modarchive,demozoo,custom-2,custom-1");

    struct Refused {
        oc::SourceConfig source;
        bool update;
        const char* error;
    };
    for (const Refused& r : {Refused{{"", "", "manifest", "https://x.invalid/", true, {}}, false,
                                     "source name and URL are required"},
                             Refused{{"", "X", "manifest", "ftp://x.invalid/", true, {}}, false,
                                     "source URL must be HTTP(S)"},
                             Refused{{"", "X", "manifest", "HTTPS://x.invalid/", true, {}}, false,
                                     "source URL must be HTTP(S)"},
                             Refused{{"custom-2", "X", "manifest", "https://x.invalid/", true, {}}, false,
                                     "duplicate source id custom-2"},
                             Refused{{"", "X", "", "file:///etc/passwd", true, {}}, true, "source URL must be HTTP(S)"},
                             Refused{{"", "X", "", "", true, {}}, true, "source name and URL are required"}}) {
        // Cleared each time, so a message left by the previous case can't satisfy the comparison.
        error.clear();
        const bool ok = r.update ? c.update_source(3, r.source, error) : c.add_source(r.source, error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, r.error);
    }
    error.clear();
    // Five sources are listed, so the last valid index is 4 and 9 is out of range.
    EXPECT_FALSE(c.update_source(9, {"", "X", "", "https://x.invalid/", true, {}}, error));
    EXPECT_EQ(error, "source is not selected");
    // None of the refused changes reached the file.
    EXPECT_EQ(ids_in_file(sources_file()), "modland,modarchive,demozoo,custom-2,custom-1");

    // Each removal moves the next source to index 0, so five rounds take out all five. The list
    // does not stay empty: the three defaults come back, in the file too, with Modland selected.
    for (int left = 5; left > 0; --left) ASSERT_TRUE(c.remove_source(0, error));
    EXPECT_EQ(ids_in_file(sources_file()), "modland,modarchive,demozoo");
    EXPECT_EQ(view_.source_index, 0u);
    EXPECT_EQ(view_.source_name, "Modland");
}

TEST_F(Controller, AnUnreadableSourcesFileIsKeptAside) {
#ifdef _WIN32
    GTEST_SKIP() << "Python's json module reads the file back: natively only";
#endif
    // The folder is made here instead of through start(), because the broken file must exist
    // before the controller is built. Setting folder_ still lets TearDown clean up.
    folder_ = vl::test::temp_dir("catalog-controller");
    fs::create_directories(sources_file().parent_path());
    const std::string mine = "{\"format\": \"vorlune-tracker-catalog-sources\", \"sources\": [ broken";
    // The first round has no kept file yet; the second finds an older one, which the new one must
    // replace.
    for (const char* older : {"", "an older kept file"}) {
        SCOPED_TRACE(older);
        { std::ofstream(sources_file(), std::ios::binary) << mine; }
        // += adds to the file name without a separator, giving online-catalogs.json.bad. The empty
        // string of the first round skips this write.
        if (*older) std::ofstream(fs::path(sources_file()) += ".bad", std::ios::binary) << older;
        oc::CatalogPaths paths{sources_file(), folder_ / "cache", folder_ / "downloads"};
        oc::ViewState view;
        // The sources are read during construction, so the status is already set on the next line.
        // No callbacks are needed, as nothing is requested.
        oc::CatalogController c(std::make_unique<vl::test::FakeTransport>(), paths, view, {}, {});
        EXPECT_TRUE(view.status.starts_with("Source settings are unreadable; defaults are in use: ")) << view.status;
        EXPECT_TRUE(view.status.ends_with("; the file was kept as online-catalogs.json.bad")) << view.status;
        EXPECT_EQ(read_file(fs::path(sources_file()) += ".bad"), mine);
        // The original name holds a readable file with the defaults again, while the broken text
        // survives under the .bad name.
        EXPECT_EQ(ids_in_file(sources_file()), "modland,modarchive,demozoo");
    }
}

TEST_F(Controller, TheRealWorkerOverAScriptedTransport) {
    oc::CatalogController& c = start();
    std::string error;
    ASSERT_TRUE(c.add_source({"", "Mine", "manifest", "https://catalog.invalid/list.json", true, {}}, error));
    // Scripted before refresh(), because the worker may ask for it as soon as the request is
    // queued. Adding the source has already selected it, so refresh() loads this manifest.
    transport_->answer("https://catalog.invalid/list.json", 200, vl::test::demozoo_fixture("manifest.json"));
    const std::uint32_t load_id = c.refresh();
    // Real worker results are taken by id and applied here by hand. The load answer triggers the
    // browse of the root, whose id is read from pending_request in the next step.
    ASSERT_TRUE(c.handle_result(delivered_.take(load_id)));
    EXPECT_TRUE(view_.loaded);
    EXPECT_EQ(view_.status, "Opening folder...");
    ASSERT_TRUE(c.handle_result(delivered_.take(view_.pending_request)));
    EXPECT_EQ(view_.status, "Ready");
    EXPECT_EQ(view_.folders(), std::vector<std::string>{"songs"});
    c.enter_directory("songs");
    ASSERT_TRUE(c.handle_result(delivered_.take(view_.pending_request)));
    ASSERT_EQ(view_.entries().size(), 2u);
    EXPECT_EQ(view_.path, "songs");
    // A download the transport has no answer for fails with the worker's text.
    view_.cursor = 1;
    const std::uint32_t download = c.open_selected();
    ASSERT_TRUE(c.handle_result(delivered_.take(download)));
    EXPECT_FALSE(view_.busy);
    // Only the shape of the outcome is checked: some text that is no longer the progress message.
    // The exact wording comes from below the controller and is not fixed here.
    EXPECT_FALSE(view_.status.empty());
    EXPECT_NE(view_.status, "Downloading module...");
    EXPECT_TRUE(done_.empty());
}

}  // namespace
