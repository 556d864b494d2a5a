// The hand-over of catalog results from the worker's thread to the window,
// and the link chooser's texts and choices.
#include <gtest/gtest.h>

#include <thread>

#include "app/shell/catalog_handover.hpp"

namespace {

namespace oc = vl::online_catalog;

oc::WorkerResult numbered(std::uint32_t id) {
    oc::WorkerResult r;
    r.id = id;
    return r;
}

TEST(CatalogHandover, OneDrainAppliesEveryWaitingResultInOrder) {
    vl::CatalogResults results;
    std::mutex mutex;
    std::thread worker([&] {
        for (std::uint32_t id : {7u, 8u, 9u}) vl::queue_catalog_result(results, mutex, numbered(id));
    });
    worker.join();
    std::vector<std::uint32_t> applied;
    EXPECT_EQ(vl::drain_catalog_results(results, mutex, [&](oc::WorkerResult r) { applied.push_back(r.id); }), 3u);
    EXPECT_EQ(applied, (std::vector<std::uint32_t>{7, 8, 9}));
    // The later messages find nothing.
    EXPECT_EQ(vl::drain_catalog_results(results, mutex, [&](oc::WorkerResult) { ADD_FAILURE(); }), 0u);
}

TEST(CatalogHandover, ApplyingRunsOutsideTheLock) {
    vl::CatalogResults results;
    std::mutex mutex;
    vl::queue_catalog_result(results, mutex, numbered(1));
    std::vector<std::uint32_t> applied;
    // A result queued while one is applied (the worker answering at once) must
    // not wait for the drain, and is applied by the same drain.
    vl::drain_catalog_results(results, mutex, [&](oc::WorkerResult r) {
        applied.push_back(r.id);
        if (r.id == 1) {
            std::thread([&] { vl::queue_catalog_result(results, mutex, numbered(2)); }).join();
        }
    });
    EXPECT_EQ(applied, (std::vector<std::uint32_t>{1, 2}));
    vl::queue_catalog_result(results, mutex, numbered(3));
    vl::drop_catalog_results(results, mutex);
    EXPECT_TRUE(results.empty());
}

TEST(CatalogLinkChooser, LabelsCutToWholeCharacters) {
    // "Download: BaseUrl  " is 19 bytes.
    const std::string root = "https://example.com/";
    const std::string exact_url = root + std::string(141 - root.size() - 4, 'a') + ".mod";
    const std::string exact = vl::catalog_link_label({"BaseUrl", exact_url});
    EXPECT_EQ(exact.size(), 160u);
    EXPECT_EQ(exact, "Download: BaseUrl  " + exact_url);

    const std::string long_url = root + std::string(141 - root.size() - 4 + 1, 'a') + ".mod";
    const std::string cut = vl::catalog_link_label({"BaseUrl", long_url});
    EXPECT_EQ(cut, ("Download: BaseUrl  " + long_url).substr(0, 157) + "...");

    // "Open source page: Web  " is 23 bytes; byte 157 is the second byte of the third "é" here.
    const std::string page = "https://example.com/" + std::string(109, 'p') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    const std::string label = vl::catalog_link_label({"Web", "https://example.com/" + std::string(110, 'p') +
                                                                 std::string(20, 'q')});
    EXPECT_EQ(label.substr(0, 18), "Open source page: ");
    const std::string accented = vl::catalog_link_label({"Web", page + std::string(20, 'z')});
    const std::string head = "Open source page: Web  " + page;
    ASSERT_GT(head.size(), 157u);
    EXPECT_EQ(accented, head.substr(0, 156) + "...");  // the split "é" goes whole
    EXPECT_EQ(vl::catalog_label_utf16(accented).substr(23 + 129), u"\u00e9\u00e9...");
}

TEST(CatalogLinkChooser, Utf16LabelsAndReplacement) {
    EXPECT_EQ(vl::catalog_label_utf16("m\xC3\xBAsica \xE2\x82\xAC \xF0\x9F\x8E\xB5"), u"m\u00fasica \u20ac \U0001F3B5");
    EXPECT_EQ(vl::catalog_label_utf16("a\xFFz\xC3"), u"a\uFFFDz\uFFFD");
    EXPECT_EQ(vl::catalog_label_utf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
}

TEST(CatalogLinkChooser, ChoicesDownloadOrOpenOnlyWebPages) {
    oc::Entry entry;
    entry.links = {{"BaseUrl", "https://example.com/tune.xm"},
                   {"Web", "https://example.com/m\xC3\xBAsica"},
                   {"Web", "ftp://example.com/file"},
                   {"Web", "javascript:alert(1)"}};
    EXPECT_FALSE(vl::catalog_link_choice(entry, 0).download);  // dismissed
    EXPECT_FALSE(vl::catalog_link_choice(entry, 0).open_page);
    EXPECT_EQ(vl::catalog_link_choice(entry, 1).download, 0u);
    EXPECT_FALSE(vl::catalog_link_choice(entry, 1).open_page);
    const vl::CatalogLinkChoice page = vl::catalog_link_choice(entry, 2);
    EXPECT_FALSE(page.download);
    EXPECT_EQ(page.open_page, std::u16string(u"https://example.com/m\u00fasica"));
    for (std::uint32_t refused : {3u, 4u, 5u}) {
        const vl::CatalogLinkChoice c = vl::catalog_link_choice(entry, refused);
        EXPECT_FALSE(c.download);
        EXPECT_FALSE(c.open_page) << refused;
    }
}

// A cache record that lost its family leaves the cached file's name; one
// whose only dot starts a tail longer than any file name is cut whole to the
// limit instead of keeping that tail.
TEST(CatalogSaveName, AnOverlongTailAfterTheDotIsCutLikeTheRest) {
    oc::Entry entry;
    entry.file_name = "tune." + std::string(300, 'x');
    oc::WorkerResult result;
    result.cached_path = std::filesystem::path("cache") / entry.file_name;
    const std::u16string name = vl::catalog_save_name(entry, result);
    EXPECT_EQ(name.size(), 255u);  // the longest name a Windows folder holds
    EXPECT_EQ(name.substr(0, 6), u"tune.x");
}

}  // namespace
