// Moving the sample pages to another folder, and the rescan after a saved
// sample keeping the selection and the status line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser_fixture.hpp"
#include "browsers/sample_changes.hpp"

namespace vl::test {
namespace {

// Starts each test on the sample library page with a library open from the folder "before" and the
// status at "kept", so any change made by sample_go shows. The contents are empty, as the tests
// look only at whether a library is held.
struct SampleGo : BrowserFixture {
    std::filesystem::path before;
    void SetUp() override {
        BrowserFixture::SetUp();
        view.page = ui::page_sample_library;
        before = dir / "before";
        std::filesystem::create_directory(before);
        browser->browser_path = before;
        browser->sample_library_module = std::make_shared<SampleLibrary::Contents>();
        browser->sample_library_path = before / "LIB.S3M";
        status = "kept";
    }
};

// A file and a missing folder are turned down alike. The change check would agree, so the refusal
// comes from the target, and path and library stay.
TEST_F(SampleGo, UnavailableFolderOnlySetsTheStatus) {
    touch("A.WAV", 10);
    for (const auto& target : {dir / "A.WAV", dir / "missing"}) {
        SCOPED_TRACE(target.string());
        // Set again because the previous round left the message there.
        status = "kept";
        browser->sample_go(target, [] { return true; });
        EXPECT_EQ(status, "Sample folder is unavailable.");
        EXPECT_EQ(browser->browser_path, before);
        EXPECT_TRUE(browser->sample_library_module);
        EXPECT_EQ(browser->sample_library_path, before / "LIB.S3M");
    }
}

// A check that returns false is asked exactly once and stops the move without a message.
TEST_F(SampleGo, ChangeCheckMayKeepThePage) {
    int asked = 0;
    browser->sample_go(dir, [&] {
        ++asked;
        return false;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(status, "kept");
    EXPECT_EQ(browser->browser_path, before);
    EXPECT_TRUE(browser->sample_library_module);
}

TEST_F(SampleGo, FolderClosesTheLibraryAndIsListed) {
    const auto target = dir / "samples";
    std::filesystem::create_directory(target);
    // An empty check means there is nothing to ask, and the move goes ahead.
    browser->sample_go(target, {});
    EXPECT_EQ(browser->browser_path, target);
    EXPECT_FALSE(browser->sample_library_module);
    EXPECT_TRUE(browser->sample_library_path.empty());
    EXPECT_FALSE(browser->module_zip);
    EXPECT_NE(status, "Sample folder is unavailable.");
}

// The selection is limited to the last row: 5 of 3 becomes 2. An empty listing gives 0, and select
// and refresh are still called.
TEST(SampleRescan, KeepsSelectionWithinTheListingAndTheStatus) {
    const struct {
        unsigned selected;
        std::size_t count;
        unsigned chosen;
    } cases[] = {{5, 9, 5}, {5, 3, 2}, {5, 0, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        std::string status = "Sample saved.";
        std::vector<std::string> calls;
        const bool listed = SampleChanges::rescan(
            status, c.selected,
            [&] {
                calls.push_back("list");
                // Listing overwrites the status as a real scan may; rescan has to put the earlier
                // text back.
                status = "Scanning";
                return c.count;
            },
            [&](unsigned n) { calls.push_back("select " + std::to_string(n)); },
            [&](unsigned n) { calls.push_back("refresh " + std::to_string(n)); });
        EXPECT_TRUE(listed);
        EXPECT_EQ(status, "Sample saved.");
        const std::string n = std::to_string(c.chosen);
        // The order matters: the count from listing is needed before a row can be selected, and
        // refresh comes after with the same row.
        EXPECT_EQ(calls, (std::vector<std::string>{"list", "select " + n, "refresh " + n})) << c.selected << " " << c.count;
    }
}

}  // namespace
}  // namespace vl::test
