// The [Online] button of the sample pages: what happens to the file the
// online dialog hands back (a sound is listed and loaded, a pack is saved
// where the user says), with the dialog itself replaced by a hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample_pages_fixture.hpp"
#include "song/sample_row.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

constexpr int online_column = 33;  // "[Online]" on the navigation row

// Both hooks capture the fixture and read answer and pack_target when they are called, so a test
// may change either one between two clicks without installing the hooks again.
struct SampleOnline : SamplePagesFixture {
    fs::path downloads;
    // The file the dialog hands back, and whether it is a pack (true) or a single sound (false).
    std::pair<fs::path, bool> answer;
    int dialogs = 0;
    std::vector<std::wstring> pack_names;
    // Stays without a value until a test sets it, which the save hook passes on as a cancelled
    // dialog.
    std::optional<fs::path> pack_target;

    void SetUp() override {
        SamplePagesFixture::SetUp();
        downloads = dir / "freesound";
        fs::create_directories(downloads);
        auto& h = pages->hooks();
        h.online = [this] {
            ++dialogs;
            return answer;
        };
        h.save_pack_dialog = [this](const std::wstring& name) {
            pack_names.push_back(name);
            return pack_target;
        };
        // The one sample starts with a default header and no pcm, so sample data found after a
        // click can only have come from the downloaded file.
        editor->song = std::make_shared<VlSong>();
        VlSample s;
        s.header = default_sample_header();
        editor->song->samples.push_back(s);
        view.sample = 0;
    }
};

TEST_F(SampleOnline, ADownloadedSoundIsListedAndLoaded) {
    const fs::path wav = downloads / "sound-7.wav";
    fs::copy_file(corpus_dir() / "samples" / "wav" / "flobopuyo__bim1.wav", wav);
    answer = {wav, false};
    // Listing dir first puts the browser somewhere other than downloads, so the path checked below
    // shows that the click moved it.
    list(dir);
    pages->navigation_click(online_column);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(browser->browser_path, downloads);
    EXPECT_EQ(status, "Sample loaded.");
    EXPECT_EQ(view.page, ui::page_samples);
    EXPECT_FALSE(editor->song->samples[0].pcm.empty());
}

TEST_F(SampleOnline, AFileTheLoaderCannotTakeKeepsTheSample) {
    const fs::path text = downloads / "sound-8.xyz";
    write_file(text, std::vector<uint8_t>(300, 'x'));
    answer = {text, false};
    // A copy of the song's value, not of the shared pointer: comparing through the pointer would
    // compare the song with itself.
    const VlSong before = *editor->song;
    pages->navigation_click(online_column);
    EXPECT_EQ(status, "Original saved, but this audio format is not supported for import. Existing sample kept.");
    EXPECT_EQ(view.page, ui::page_load_sample);
    // The page stays open with the cursor on the rejected file, so the user can see what was
    // saved.
    EXPECT_EQ(browser->browser_files[view.file_cursor], text);
    EXPECT_EQ(*editor->song, before);
}

TEST_F(SampleOnline, PacksAreSavedWhereTheUserSays) {
    const fs::path zip = downloads / "pack-77.zip";
    write_file(zip, {'P', 'K', 5, 6});
    answer = {zip, true};
    browser->browser_path = dir;
    status = "before";
    pages->navigation_click(online_column);  // the save dialog cancelled
    EXPECT_EQ(pack_names, std::vector<std::wstring>{L"pack-77.zip"});
    EXPECT_EQ(status, "before");
    // The target already exists with one byte in it. Reading back the pack's four bytes shows that
    // it was replaced, not appended to or left alone.
    write_file(dir / "kept.zip", {1});
    pack_target = dir / "kept.zip";
    pages->navigation_click(online_column);
    EXPECT_EQ(status, "Sample pack saved.");
    EXPECT_EQ(read_file(dir / "kept.zip"), (std::vector<uint8_t>{'P', 'K', 5, 6}));
    // The folder "missing" is never created, so the copy has nowhere to go and the failure message
    // must replace "Sample pack saved."
    pack_target = dir / "missing" / "kept.zip";
    pages->navigation_click(online_column);
    EXPECT_EQ(status, "Could not save the sample pack at this path.");
    EXPECT_EQ(browser->browser_path, dir);  // a pack is not listed
}

TEST_F(SampleOnline, ACancelledDialogChangesNothing) {
    answer = {};
    browser->browser_path = dir;
    status = "before";
    pages->navigation_click(online_column);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(status, "before");
    EXPECT_EQ(browser->browser_path, dir);
    // Without an online source the button does nothing either.
    pages->hooks().online = nullptr;
    // The counter staying at 1 is the proof here, since the status and path would look the same
    // after another cancelled dialog.
    pages->navigation_click(online_column);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(status, "before");
    EXPECT_EQ(browser->browser_path, dir);
}

}  // namespace
}  // namespace vl::test
