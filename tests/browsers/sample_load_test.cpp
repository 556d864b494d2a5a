// Auditioning, loading and exporting samples from the sample pages, and the
// pages' Enter: folders, drives and modules opened as sample libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/error.hpp"
#include "sample_pages_fixture.hpp"
#include "song/sample_row.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* stereo_wav = "flobopuyo__pastaga.wav";  // two channels, 16-bit
constexpr const char* mono_wav = "flobopuyo__bim1.wav";       // one channel, 16-bit

std::vector<int> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<int> v;
    int n;
    while (in >> n) v.push_back(n);
    return v;
}

struct SampleLoad : SamplePagesFixture {
    void song_with_samples(std::size_t count) {
        editor->song = std::make_shared<VlSong>();
        for (std::size_t i = 0; i < count; ++i) {
            VlSample s;
            s.header = default_sample_header();
            editor->song->samples.push_back(s);
        }
    }
    // Python's wave module: the frames of one channel as numbers.
    static std::vector<int> python_channel(const fs::path& file, int channel) {
        return numbers(python("import wave,struct,sys; w=wave.open(sys.argv[1]); f=w.readframes(w.getnframes()); "
                              "n=w.getnchannels(); v=struct.unpack('<%dh'%(len(f)//2),f); print(*v[" +
                                  std::to_string(channel) + "::n])",
                              file));
    }
};

TEST_F(SampleLoad, StereoFileAuditionsUnaskedAndLoadsAsking) {
    if (!host_tools) GTEST_SKIP() << "needs Python and coreutils";
    copy_corpus_wav(stereo_wav);
    song_with_samples(1);
    list(dir);
    select(stereo_wav);
    ASSERT_TRUE(view.sample_stereo);
    EXPECT_TRUE(pages->key(0x110, 'q'));
    EXPECT_EQ(played.size(), 1u);
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(view.wave_preview);

    prompt_answers = {192};
    view.sample = 0;
    pages->load();
    ASSERT_EQ(prompt_titles(), std::vector<std::string>{"Loading Stereo Sample"});
    EXPECT_EQ(prompts[0].value, 64);
    EXPECT_EQ(prompts[0].minimum, 64);
    EXPECT_EQ(prompts[0].maximum, 192);
    EXPECT_EQ(view.page, ui::page_samples);
    EXPECT_EQ(status, "Sample loaded.");
    EXPECT_TRUE(editor->modified);
    const auto& pcm = editor->song->samples[0].pcm;
    EXPECT_EQ(std::vector<int>(pcm.begin(), pcm.end()), python_channel(dir / stereo_wav, 1));

    // Back on the page, moving on asks nothing: the load wrote nothing back.
    view.page = ui::page_load_sample;
    pages->navigate(1);
    EXPECT_EQ(prompts.size(), 1u);
}

TEST_F(SampleLoad, ALoadIntoASlotRaisesTheSongsFrameCounter) {
    copy_corpus_wav(mono_wav);
    song_with_samples(1);
    list(dir);
    select(mono_wav);
    view.sample = 0;
    pages->load();
    ASSERT_EQ(status, "Sample loaded.");
    EXPECT_EQ(editor->song->frame_edits, 1u);
    // The same file again over frames of its length under its header: only
    // the counter tells the slot's frames were written.
    const VlSample loaded = editor->song->samples[0];
    std::fill(editor->song->samples[0].pcm.begin(), editor->song->samples[0].pcm.end(), int16_t{0});
    view.page = ui::page_load_sample;
    pages->load();
    EXPECT_EQ(editor->song->samples[0].header, loaded.header);
    EXPECT_EQ(editor->song->samples[0].pcm, loaded.pcm);
    EXPECT_EQ(editor->song->frame_edits, 2u);
}

TEST_F(SampleLoad, CancelledStereoQuestionLoadsNothingAndLeavesNoEdit) {
    copy_corpus_wav(stereo_wav);
    copy_corpus_wav(mono_wav);
    song_with_samples(1);
    list(dir);
    select(stereo_wav);
    const VlSong before = *editor->song;
    pages->load();
    EXPECT_EQ(status, "Sample loading cancelled");
    EXPECT_EQ(editor->song->samples, before.samples);
    EXPECT_EQ(prompt_titles(), std::vector<std::string>{"Loading Stereo Sample"});
    const uint32_t at = view.file_cursor;
    pages->navigate(-1);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_NE(view.file_cursor, at);
}

TEST_F(SampleLoad, NoDataSaysSoOnTheSampleList) {
    if (!host_tools) GTEST_SKIP() << "needs Python and coreutils";
    ASSERT_EQ(run("/usr/bin/python3 -c \"import wave; w=wave.open('" + (dir / "EMPTY.WAV").string() +
                  "','wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); w.writeframes(b''); "
                  "w.close()\""),
              "");
    song_with_samples(2);
    list(dir);
    select("EMPTY.WAV");
    const VlSong before = *editor->song;
    pages->load();
    EXPECT_EQ(view.page, ui::page_samples);
    EXPECT_EQ(status, "Sample has no PCM data.");
    EXPECT_EQ(*editor->song, before);
}

TEST_F(SampleLoad, SlotTenOfThreeCreatesTheEmptySamplesBetween) {
    if (!host_tools) GTEST_SKIP() << "needs Python and coreutils";
    copy_corpus_wav(mono_wav);
    song_with_samples(3);
    list(dir);
    select(mono_wav);
    view.sample = 9;
    pages->load();
    ASSERT_EQ(editor->song->samples.size(), 10u);
    for (std::size_t i = 3; i < 9; ++i) {
        SCOPED_TRACE(i);
        const VlSample& s = editor->song->samples[i];
        EXPECT_TRUE(s.pcm.empty());
        EXPECT_EQ(std::string(s.header.begin(), s.header.begin() + 4), "VORS");
        EXPECT_EQ(s.header[17], 64);
        EXPECT_EQ(s.header[19], 64);
        EXPECT_EQ(s.header[46], 1);
        EXPECT_EQ(s.header[60] | s.header[61] << 8 | s.header[62] << 16 | s.header[63] << 24, 8363);
    }
    const auto& pcm = editor->song->samples[9].pcm;
    EXPECT_EQ(std::vector<int>(pcm.begin(), pcm.end()), python_channel(dir / mono_wav, 0));

    view.page = ui::page_load_sample;
    view.sample = 99;
    EXPECT_EQ(failure_of([&] { pages->load(); }), "Sample slot out of range");
}

TEST_F(SampleLoad, ExportsReadBackByAnIndependentReader) {
    if (!host_tools) GTEST_SKIP() << "needs Python and coreutils";
    copy_corpus_wav(mono_wav);
    song_with_samples(0);
    list(dir);
    select(mono_wav);
    pages->load();
    ASSERT_EQ(status, "Sample loaded.");
    const VlSample& s = editor->song->samples[0];
    std::string expected = std::to_string(s.header[60] | s.header[61] << 8 | s.header[62] << 16) + " 1";
    for (int16_t v : s.pcm) expected += " " + std::to_string(v);
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const struct {
        SampleFile::Format format;
        const char* ext;
    } formats[] = {{SampleFile::Format::native, "vls"}, {SampleFile::Format::wav, "wav"}, {SampleFile::Format::s3i, "s3i"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.ext);
        const fs::path file = out / (std::string("x.") + f.ext);
        export_answers = {file};
        status.clear();
        pages->export_sample(f.format);
        EXPECT_EQ(exports.back().first, L"sample." + utf16_from_utf8(f.ext));
        EXPECT_EQ(status, "Sample exported.");
        EXPECT_EQ(run("/usr/bin/python3 '" + (source_dir() / "tests" / "song" / "native_read_back.py").string() +
                      "' " + f.ext + " '" + file.string() + "'"),
                  expected);
    }
    // A cancelled dialog and a song without that sample write nothing.
    status.clear();
    pages->export_sample(SampleFile::Format::wav);
    view.sample = 5;
    pages->export_sample(SampleFile::Format::wav);
    EXPECT_EQ(status, "");
    EXPECT_EQ(exports.size(), 4u);
}

TEST_F(SampleLoad, LibraryCommandListsTheRememberedSamplesFolder) {
    copy_corpus_wav(mono_wav);
    browser->browser_path = "/";
    browser->sample_library_module = std::make_shared<SampleLibrary::Contents>();
    view.page = ui::page_pattern;
    pages->library_command();
    EXPECT_EQ(view.page, ui::page_sample_library);
    EXPECT_EQ(browser->browser_path, dir);
    EXPECT_FALSE(browser->sample_library_module);
    ASSERT_FALSE(remembered.empty());
    EXPECT_EQ(remembered.back(), std::make_pair(1u, dir));
    EXPECT_NO_FATAL_FAILURE(index_of(mono_wav));
    pages->library_command(ui::page_load_sample);
    EXPECT_EQ(view.page, ui::page_load_sample);
}

// ---- Enter ----

TEST_F(SampleLoad, EnterWithBothCursorsPastTheEndLoads) {
    copy_corpus_wav(mono_wav);
    song_with_samples(1);
    list(dir);
    select(mono_wav);
    view.directory_focus = true;
    view.directory_cursor = uint32_t(browser->browser_dirs.size());
    browser->browser_enter();
    EXPECT_EQ(view.page, ui::page_samples);
    EXPECT_EQ(status, "Sample loaded.");

    // A file cursor past the end has no header to load.
    view.page = ui::page_load_sample;
    view.directory_focus = false;
    view.file_cursor = uint32_t(view.file_names.size());
    pages->refresh();
    status = "kept";
    browser->browser_enter();
    EXPECT_EQ(view.page, ui::page_load_sample);
    EXPECT_EQ(status, "kept");
}

TEST_F(SampleLoad, FolderEntriesEnterAndVanishedFoldersStay) {
    fs::create_directory(dir / "inner");
    fs::create_directory(dir / "gone");
    list(dir);
    select("inner");
    browser->browser_enter();
    EXPECT_EQ(browser->browser_path, dir / "inner");
    list(dir);
    select("gone");
    fs::remove(dir / "gone");
    browser->browser_enter();
    EXPECT_EQ(status, "Cannot open sample directory.");
    EXPECT_EQ(browser->browser_path, dir);
}

TEST_F(SampleLoad, KindOneEntryWithALibraryOpenOnlyClosesIt) {
    fs::create_directory(dir / "inner");
    list(dir);
    select("inner");
    browser->sample_library_module = std::make_shared<SampleLibrary::Contents>();
    browser->browser_enter();
    EXPECT_FALSE(browser->sample_library_module);
    EXPECT_EQ(browser->browser_path, dir);
}

// Enter on the drive list opens the drive's last folder, whatever the file
// list has highlighted: a folder there is not entered, a sample not loaded.
TEST_F(SampleLoad, DriveReturnsToItsLastFolder) {
    fs::create_directories(dir / "inner" / "sub");
    copy_corpus_wav(mono_wav, fs::path("inner") / mono_wav);
    song_with_samples(1);
    for (const char* highlighted : {"sub", mono_wav}) {
        SCOPED_TRACE(highlighted);
        list(dir / "inner");
        list(dir);
        list(dir / "inner");
        select(highlighted);
        browser->browser_path = dir;  // as if another drive had been shown
        status.clear();
        const VlSong before = *editor->song;
        ASSERT_TRUE(pages->key(0x10F, 9));  // Tab: the drive list
        ASSERT_TRUE(view.directory_focus);
        ASSERT_EQ(browser->browser_dirs.at(view.directory_cursor), dir.root_path());
        EXPECT_TRUE(pages->key(0x11C, 13));
        EXPECT_EQ(browser->browser_path, dir / "inner");
        EXPECT_EQ(pages->drive_current, dir.root_path());
        EXPECT_EQ(view.page, ui::page_load_sample);
        EXPECT_NE(status, "Sample loaded.");
        EXPECT_EQ(*editor->song, before);
        EXPECT_FALSE(view.directory_focus);  // the file list of the folder shown
    }
}

#ifndef _WIN32
// A folder entry whose path begins with one backslash is tried as the server
// path that lost one of its two: here folders named with one and with two
// backslashes in the current folder, the listed one gone.
TEST_F(SampleLoad, FolderEntryFindsTheServerPathOfOneBackslash) {
    struct Here {
        fs::path before = fs::current_path();
        ~Here() { fs::current_path(before); }
    } here;
    fs::current_path(dir);
    fs::create_directories("\\top/inner");
    fs::create_directories("\\\\top/inner");
    list("\\top");
    select("inner");
    fs::remove("\\top/inner");
    EXPECT_TRUE(pages->key(0x11C, 13));
    EXPECT_EQ(browser->browser_path, fs::path("\\\\top/inner"));
    EXPECT_NE(status, "Cannot open sample directory.");
}
#endif

// Auditioning stops the song only when it reads the file: the entry already
// previewed plays again over the song.
TEST_F(SampleLoad, AuditionStopsTheSongOnlyWhenItReadsTheFile) {
    copy_corpus_wav(mono_wav);
    song_with_samples(1);
    list(dir);
    select(mono_wav);
    EXPECT_TRUE(pages->key(0x110, 'q'));
    EXPECT_TRUE(pages->key(0x010, 0));
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(pages->key(0x110, 'q'));
    EXPECT_TRUE(pages->key(0x010, 0));
    EXPECT_EQ(played.size(), 2u);
    EXPECT_EQ(stops, 1);
}

// A module cut short is still entered as a library: its readers build rows
// from what the file holds. An XM whose last instrument header ends the file,
// cut by that last byte, lists what the whole file lists: the "Directory" row
// and the three samples its headers describe.
TEST_F(SampleLoad, ModuleCutShortEntersAsALibrary) {
    const fs::path module = corpus_dir() / "modules" / "xm" / "vodovod__walk.xm";
    fs::create_directory(dir / "lib");
    for (const char* name : {"WHOLE.XM", "CUT.XM"}) {
        fs::copy_file(module, dir / "lib" / name);
        fs::permissions(dir / "lib" / name, fs::perms::owner_write, fs::perm_options::add);
    }
    fs::resize_file(dir / "lib" / "CUT.XM", fs::file_size(module) - 1);
    std::vector<SampleLibrary::Row> listed[2];
    const char* names[] = {"WHOLE.XM", "CUT.XM"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        list(dir / "lib");
        select(names[i]);
        ASSERT_EQ(pages->directory.entries[view.file_cursor].row[sample_row::type], 34);
        EXPECT_TRUE(pages->key(0x11C, 13));  // Enter
        ASSERT_TRUE(browser->sample_library_module);
        EXPECT_EQ(browser->sample_library_path, dir / "lib" / names[i]);
        listed[i] = browser->sample_library_module->rows;
        EXPECT_EQ(view.file_names.size(), listed[i].size());
        // Enter on the "Directory" row leads back out to the folder.
        view.file_cursor = 0;
        pages->refresh();
        ASSERT_EQ(pages->directory.entries[0].row[sample_row::type], 1);
        EXPECT_TRUE(pages->key(0x11C, 13));
        EXPECT_FALSE(browser->sample_library_module);
    }
    ASSERT_EQ(listed[0].size(), 4u);
    ASSERT_EQ(listed[1].size(), 4u);
    for (std::size_t k = 1; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The sample's own fields; the DOS name and date are each file's.
        EXPECT_TRUE(std::equal(listed[0][k].begin() + 17, listed[0][k].begin() + 84, listed[1][k].begin() + 17));
        EXPECT_EQ(listed[1][k][sample_row::type], 8);
    }
}

TEST_F(SampleLoad, LibraryUpToSixtyFourMegabytes) {
    if (!host_tools) GTEST_SKIP() << "needs Python and coreutils";
    const fs::path module = corpus_dir() / "modules" / "s3m" / "monsterz-data__music.s3m";
    fs::create_directory(dir / "lib");
    fs::copy_file(module, dir / "lib" / "EXACT.S3M");
    fs::copy_file(module, dir / "lib" / "OVER.S3M");
    for (const char* name : {"EXACT.S3M", "OVER.S3M"}) fs::permissions(dir / "lib" / name, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(run("truncate -s 67108864 '" + (dir / "lib" / "EXACT.S3M").string() + "'"), "");
    ASSERT_EQ(run("truncate -s 67108865 '" + (dir / "lib" / "OVER.S3M").string() + "'"), "");
    list(dir / "lib");
    select("EXACT.S3M");
    ASSERT_GE(pages->directory.entries[view.file_cursor].row[88], 32);
    browser->browser_enter();
    ASSERT_TRUE(browser->sample_library_module);
    EXPECT_EQ(browser->sample_library_path, dir / "lib" / "EXACT.S3M");
    EXPECT_FALSE(view.file_names.empty());
    EXPECT_EQ(view.file_names.size(), browser->sample_library_module->rows.size());
    for (const auto& f : browser->browser_files) EXPECT_EQ(f, dir / "lib" / "EXACT.S3M");

    // Back in the folder, a file one byte over the limit is refused and
    // nothing changes: no library, the listing and the last library's file.
    browser->sample_library_module.reset();
    list(dir / "lib");
    select("OVER.S3M");
    const auto names = view.file_names;
    EXPECT_EQ(failure_of([&] { browser->browser_enter(); }), "Cannot read sample library (64 MB limit)");
    EXPECT_FALSE(browser->sample_library_module);
    EXPECT_EQ(browser->sample_library_path, dir / "lib" / "EXACT.S3M");
    EXPECT_EQ(view.file_names, names);
}

}  // namespace
}  // namespace vl::test
