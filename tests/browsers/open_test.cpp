// Opening songs with the real importers and editor: the summary page, the
// size limit, failures that change nothing, unsaved changes, the stereo
// question and an import cancelled by a direct open.
#include <fstream>
#include <iostream>

#include "browser_fixture.hpp"
#include "song/song_import.hpp"

namespace vl::test {
namespace {

using Opening = BrowserFixture;

std::string count_line(const VlSong& s) {
    return std::to_string(s.patterns.size()) + " patterns, " + std::to_string(s.samples.size()) + " samples, " +
           std::to_string(s.instruments.size()) + " instruments";
}

void sparse_file(const std::filesystem::path& path, uint64_t size) {
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
}

TEST_F(Opening, EveryCorpusModuleOpensWithItsSummary) {
    const auto files = corpus_modules();
    ASSERT_GE(files.size(), 50u);
    int opened = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        // The importer's own view of the file, read independently of the browser.
        std::shared_ptr<VlSong> reference;
        try {
            reference = load_song(read_file(path), {});
        } catch (const std::exception& e) {
            // A file the importer refuses must be refused the same way by the browser.
            std::cout << "refused by the importer: " << path.filename().string() << ": " << e.what() << "\n";
            boxes.clear();
            view.page = ui::page_load_module;
            browser->open_path(path, nullptr, nullptr);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].first, e.what());
            EXPECT_EQ(view.page, ui::page_load_module);
            continue;
        }
        prompt_answers.assign(64, 64);  // keep the first channel of stereo samples
        boxes.clear();
        view.page = ui::page_load_module;
        PatternEditor* before = editor.get();
        browser->open_path(path, nullptr, nullptr);
        ASSERT_TRUE(boxes.empty()) << boxes[0].first;
        EXPECT_NE(editor.get(), before);
        EXPECT_EQ(view.page, ui::page_load_messages);
        const std::vector<std::string> expected = {"Loaded " + utf8_of(path.filename()), reference->title,
                                                   count_line(*reference), "Done.  F2: edit   F5: play   F9: load"};
        EXPECT_EQ(view.load_messages, expected);
        EXPECT_EQ(browser->filename, path);
        EXPECT_FALSE(browser->document_from_archive);
        EXPECT_EQ(loaded_song, editor->song);
        EXPECT_EQ(editor->visible_rows, 32);
        EXPECT_EQ(status, "Song loaded. Ctrl+S saves as VL; F10 opens Save.");
        ++opened;
    }
    EXPECT_GE(opened, 50);
}

TEST_F(Opening, ReadSongLimitIsSixtyFourMegabytes) {
    sparse_file(dir / "exact.mod", song_file_limit);
    sparse_file(dir / "over.mod", song_file_limit + 1);
    // Exactly 64 MiB is read and handed to the importer, which judges the bytes.
    const std::string exact = failure_of([&] { read_song(dir / "exact.mod", {}); });
    EXPECT_NE(exact, "Cannot read file (64 MB limit).");
    EXPECT_NE(exact, "Cannot read file.");
    EXPECT_EQ(exact, failure_of([] { load_song(std::vector<uint8_t>(song_file_limit, 0), {}); }));
    EXPECT_EQ(failure_of([&] { read_song(dir / "over.mod", {}); }), "Cannot read file (64 MB limit).");
    EXPECT_EQ(failure_of([&] { read_song(dir / "none.mod", {}); }), "Cannot read file (64 MB limit).");

    view.page = ui::page_load_module;
    browser->open_path(dir / "over.mod", nullptr, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("Cannot read file (64 MB limit)."), std::string("Open failed")));
}

TEST_F(Opening, AFailedParseChangesNothing) {
    const auto good = corpus_dir() / "modules" / "xm" / "vodovod__flow.xm";
    browser->open_path(good, nullptr, nullptr);
    ASSERT_TRUE(boxes.empty());
    PatternEditor* document = editor.get();
    touch("broken.xm", 4000);
    view.page = ui::page_load_module;
    view.load_messages = {"kept"};
    browser->open_path(dir / "broken.xm", nullptr, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "Open failed");
    EXPECT_EQ(boxes[0].first, failure_of([] { load_song(std::vector<uint8_t>(4000, 0), {}); }));
    EXPECT_EQ(editor.get(), document);
    EXPECT_EQ(browser->filename, good);
    EXPECT_EQ(view.page, ui::page_load_module);
    EXPECT_EQ(save_changes_asked, 0);  // parsing comes before the question
    // The page showed the loading lines before the parse.
    EXPECT_GE(updates, 2);
}

TEST_F(Opening, UnsavedChangesSaveReadsTheFileAgain) {
    // A .vl document with an edit (channel 1 muted) that is not saved yet.
    const auto source = corpus_dir() / "modules" / "xm" / "vodovod__flow.xm";
    const auto file = dir / "flow.vl";
    save_vl_file(file, *load_song(read_file(source), {}));
    for (int answer : {1, 2, 0}) {
        SCOPED_TRACE(answer);
        browser->open_path(file, nullptr, nullptr);
        ASSERT_TRUE(boxes.empty());
        ASSERT_EQ(editor->song->header[64] & 0x80, 0);
        editor->toggle_channel(0);
        editor->modified = true;
        PatternEditor* document = editor.get();
        save_changes_answers = {answer};
        save_changes_asked = 0;
        view.page = ui::page_load_module;
        browser->open_path(file, nullptr, nullptr);
        EXPECT_EQ(save_changes_asked, 1);
        if (answer == 0) {  // cancelled: nothing happens
            EXPECT_EQ(editor.get(), document);
            EXPECT_EQ(view.page, ui::page_load_module);
            editor->toggle_channel(0);
            editor->modified = false;
            continue;
        }
        EXPECT_NE(editor.get(), document);
        // Save wrote the muted channel into the file before it was read again;
        // Don't save opens the file as it was before.
        EXPECT_EQ((editor->song->header[64] & 0x80) != 0, answer == 1);
        EXPECT_EQ((load_vl(read_file(file))->header[64] & 0x80) != 0, answer == 1);
        // Put the file back unmuted for the next round.
        save_vl_file(file, *load_song(read_file(source), {}));
    }
}

TEST_F(Opening, TheStereoQuestion) {
    // A native song with two two-channel samples (fixtures/stereo_song.py).
    const auto path = data_dir() / "browsers" / "stereo.vl";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const int questions = 2;
    // Refused at the first question: the load is cancelled.
    view.page = ui::page_load_module;
    PatternEditor* document = editor.get();
    browser->open_path(path, nullptr, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("Song loading cancelled"), std::string("Open failed")));
    EXPECT_EQ(editor.get(), document);
    EXPECT_EQ(view.page, ui::page_load_module);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Loading Stereo Sample");
    EXPECT_EQ(prompts[0].value, 64);
    EXPECT_EQ(prompts[0].minimum, 64);
    EXPECT_EQ(prompts[0].maximum, 192);
    EXPECT_EQ(status, "Loading stereo sample 1: First stereo");
    EXPECT_GE(stops, 1);

    // Answered with the right channel every time: the song equals the reader's
    // own result with the right channels.
    boxes.clear();
    prompts.clear();
    prompt_answers.assign(std::size_t(questions), 192);
    browser->open_path(path, nullptr, nullptr);
    ASSERT_TRUE(boxes.empty());
    EXPECT_EQ(int(prompts.size()), questions);
    ASSERT_EQ(editor->song->samples.size(), 2u);
    EXPECT_EQ(editor->song->samples[0].pcm, (std::vector<int16_t>{-1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(editor->song->samples[1].pcm, (std::vector<int16_t>{-10, -20, -30}));
    EXPECT_EQ(view.load_messages[1], "Stereo fixture");
}

TEST_F(Opening, EditorSettingsSurviveASongChange) {
    for (uint32_t offset = 1785; offset <= 2000; ++offset) editor->set(offset, (offset * 7) & 0xFF, 8);
    browser->open_path(corpus_dir() / "modules" / "xm" / "vodovod__flow.xm", nullptr, nullptr);
    ASSERT_TRUE(boxes.empty());
    // The row highlights (1787, 1788) are the song's own, set when it is attached.
    EXPECT_EQ(editor->get(1787, 8), editor->song->header[30]);
    EXPECT_EQ(editor->get(1788, 8), editor->song->header[31]);
    for (uint32_t offset = 1785; offset <= 2000; ++offset)
        if (offset != 1787 && offset != 1788) {
            EXPECT_EQ(editor->get(offset, 8), (offset * 7) & 0xFFu) << offset;
        }
}

TEST_F(Opening, GivenBytesOrSongMarkTheDocument) {
    const auto path = corpus_dir() / "modules" / "xm" / "vodovod__flow.xm";
    const std::vector<uint8_t> bytes = read_file(path);
    browser->open_path(dir / "member.xm", &bytes, nullptr);
    ASSERT_TRUE(boxes.empty());
    EXPECT_TRUE(browser->document_from_archive);
    EXPECT_EQ(browser->filename, dir / "member.xm");
    const auto song = load_song(bytes, {});
    browser->open_path(path, nullptr, song);
    EXPECT_FALSE(browser->document_from_archive);
    EXPECT_EQ(view.load_messages[2], count_line(*song));
}

TEST_F(Opening, ZipFilesGoToTheChooser) {
    touch("Pack.ZiP", 22);
    view.page = ui::page_pattern;
    browser->open_path(dir / "Pack.ZiP", nullptr, nullptr);
    // 22 zero bytes are no archive: the ZIP reader's message, and nothing changes.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("ZIP end record not found"), std::string("Open ZIP failed")));
    EXPECT_EQ(view.page, ui::page_pattern);
    EXPECT_FALSE(browser->module_zip);
    // An empty archive (what Python's zipfile writes for no members: the end
    // record alone) opens as an empty chooser on the Load Module page.
    std::vector<uint8_t> empty(22, 0);
    empty[0] = 'P', empty[1] = 'K', empty[2] = 5, empty[3] = 6;
    write_file(dir / "Pack.ZiP", empty);
    browser->open_path(dir / "Pack.ZiP", nullptr, nullptr);
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(browser->module_zip);
    EXPECT_EQ(view.page, ui::page_load_module);
    EXPECT_EQ(browser->module_zip_path, dir / "Pack.ZiP");
    EXPECT_EQ(view.directory_names, std::vector<std::string>{".."});
    EXPECT_TRUE(view.file_names.empty());
    browser->open_path(dir / "none.zip", nullptr, nullptr);
    EXPECT_EQ(boxes.back().first, "Cannot read ZIP (256 MiB limit)");
}

}  // namespace
}  // namespace vl::test
