// The Load Instrument and Instrument Library pages on temporary folders: the
// listing and its order, libraries opened and left, instruments loaded with
// their samples, the size limit, the pages' keys, and every corpus XM listed
// as the independent XI/XM walker lists it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "browser_fixture.hpp"
#include "core/error.hpp"
#include "song/instrument_file.hpp"
#include "song/song_import.hpp"
#include "ui/dialogs/instrument_editor.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

struct InstrumentPages : BrowserFixture {
    int shown = 0;
    // The base SetUp has to run first, since it creates the browser whose hooks are changed here.
    void SetUp() override {
        BrowserFixture::SetUp();
        browser->hooks().show_instruments = [this] { ++shown; };
        browser->hooks().remembered_directory = [this](unsigned) { return dir; };
    }
    // A native module in instrument mode whose instruments play the given
    // samples (1-based); every sample has four frames of its own number.
    static VlSong library(const std::vector<std::vector<uint8_t>>& maps, unsigned samples, bool instruments = true) {
        // A default editor supplies a valid empty song. Only the copy is changed and returned, so
        // the editor may end with this function.
        PatternEditor editor;
        VlSong song = *editor.song;
        // Bit 4 of this header byte is instrument mode, the same bit the XM test checks after the
        // mode question is accepted.
        if (instruments) song.header[44] |= 4;
        for (unsigned s = 0; s < samples; ++s) {
            VlSample v;
            v.header = default_sample_header();
            // Sample number s + 1 is filled with its own number, so sample 3 holds 3, 3, 3, 3 and
            // a test can tell from the pcm alone which library sample arrived.
            v.pcm = std::vector<int16_t>(4, int16_t(s + 1));
            v.header[18] = 1;
            v.header[48] = 4;
            song.samples.push_back(v);
        }
        for (const auto& map : maps) {
            InstrumentRecord r = default_instrument_record();
            // The sample numbers sit in every second byte from 65 on. The map {3, 7, 3, 0} writes
            // 3 to byte 65, 7 to 67, 3 to 69 and 0 to 71; entries past the map keep the default
            // record's values.
            for (std::size_t k = 0; k < map.size(); ++k) r[65 + 2 * k] = map[k];
            std::memcpy(r.data() + 32, "Lib", 3);
            song.instruments.push_back(r);
        }
        return song;
    }
    std::vector<std::string> labels() const { return view.file_names; }
    // A label that is not listed gives file_names.size(), one past the last row, so callers use it
    // for labels they know are there.
    std::size_t index_of(const std::string& label) const {
        return std::size_t(std::find(view.file_names.begin(), view.file_names.end(), label) - view.file_names.begin());
    }
};

// plain.vl differs from a listed library in lacking the instrument mode bit, and notes.txt is no
// instrument at all; neither may appear. The name "(old)" is there because a plain sort would put
// it ahead of "..", which has to keep its place.
TEST_F(InstrumentPages, FolderListsRootParentSubfolderLibraryAndInstrumentInOrder) {
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "(old)");  // a folder whose name sorts before ".."
    save_vl_file(dir / "lib.vl", library({{1, 2}, {2}}, 2));
    save_vl_file(dir / "plain.vl", library({{1}}, 1, false));
    const VlSong one = library({{1}}, 1);
    write_file(dir / "a.vli", InstrumentFile::save(one, 0));
    touch("notes.txt", 40);
    // Names left over from the module pages must be gone after the import page opens, or they
    // would not belong to the rows listed now.
    view.file_display_names = {"left by the module pages"};
    view.directory_display_names = {"C:"};
    browser->instrument_import(false);
    EXPECT_TRUE(view.file_display_names.empty());
    EXPECT_TRUE(view.directory_display_names.empty());
    EXPECT_EQ(view.page, ui::page_load_instrument);
    const std::vector<std::string> listed = {"\\", "..", "(old)", "sub", "lib.vl", "a.vli"};
    EXPECT_EQ(labels(), listed);
    // In row order: 1 for the root, parent and folders, 8 for the native library, 3 for the single
    // instrument file.
    EXPECT_EQ(view.instrument_entry_kinds, (std::vector<int32_t>{1, 1, 1, 1, 8, 3}));
    // Both fillers bring the title to 25 characters: 8 + 9 + 8 for Directory and 9 + 7 + 9 for
    // Library.
    EXPECT_EQ(view.entry_titles[0], std::string(8, char(154)) + "Directory" + std::string(8, char(154)));
    EXPECT_EQ(view.entry_titles[4], std::string(9, char(154)) + "Library" + std::string(9, char(154)));
    // Alt+S sorts again: the root and ".." stay on top.
    EXPECT_TRUE(browser->instrument_browser_key('S', false, false, true));
    EXPECT_EQ(labels(), listed);
    // The new song uses no samples, so all 99 slots are free.
    EXPECT_EQ(view.available_samples, 99u);
    ASSERT_FALSE(remembered.empty());
    EXPECT_EQ(remembered.back(), (std::pair<unsigned, fs::path>{2, dir}));

    // Enter on the library lists its instruments that play a sample; ".." leaves it.
    view.file_cursor = uint32_t(index_of("lib.vl"));
    browser->instrument_browser_enter();
    // Inside a library the first row, ".", is the way out, and each instrument row carries the
    // library's file name. Instrument rows therefore start at 1.
    EXPECT_EQ(labels(), (std::vector<std::string>{".", "lib.vl", "lib.vl"}));
    // The first instrument maps samples 1 and 2, the second only sample 2; the way out counts 0.
    EXPECT_EQ(view.instrument_sample_counts, (std::vector<int32_t>{0, 2, 1}));
    view.file_cursor = 0;
    browser->instrument_browser_enter();
    EXPECT_EQ(labels(), listed);
    EXPECT_FALSE(browser->instrument_library_module);

    // A sub-folder, and one that vanished.
    view.file_cursor = uint32_t(index_of("sub"));
    // The folder disappears after it was listed, so the row under the cursor is stale when Enter
    // arrives.
    fs::remove(dir / "sub");
    browser->instrument_browser_enter();
    EXPECT_EQ(status, "Cannot open instrument directory.");
    EXPECT_EQ(browser->instrument_directory, dir);
    fs::create_directories(dir / "sub");
    // There is no new scan and no cursor move before this second Enter. It works only because the
    // failed one left the listing, the cursor and the current directory as they were.
    browser->instrument_browser_enter();
    EXPECT_EQ(browser->instrument_directory, (dir / "sub").lexically_normal());
    EXPECT_EQ(labels(), (std::vector<std::string>{"\\", ".."}));
    // A drive (the platform's roots are this folder's here).
    browser->platform().logical_drives = [this] { return std::vector<fs::path>{dir}; };
    // The drive list is built during a scan, so the replaced hook shows only after this call.
    browser->instrument_browser_scan();
    ASSERT_EQ(browser->browser_dirs.size(), 1u);
    // With the focus on the drives, Enter takes the drive under directory_cursor instead of the
    // file row, then hands the focus back to the files.
    view.directory_focus = true;
    view.directory_cursor = 0;
    browser->instrument_browser_enter();
    EXPECT_EQ(browser->instrument_directory, browser->browser_dirs.at(0));
    EXPECT_FALSE(view.directory_focus);
}

// Started with /X4 the browser lists the folder as usual but leaves no
// CACHE.VLI behind; without it the listing is kept for the next visit.
TEST_F(InstrumentPages, CacheFileIsWrittenOnlyWhenCacheWritesAreAllowed) {
    const VlSong one = library({{1}}, 1);
    for (const bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "writes allowed" : "/X4");
        // Each pass starts with an empty folder, so a cache file found afterwards can only come
        // from that pass.
        fs::remove_all(dir / "box");
        fs::create_directories(dir / "box");
        write_file(dir / "box" / "a.vli", InstrumentFile::save(one, 0));
        // instrument_import opens the remembered directory, so this hook is what points it at the
        // box folder.
        browser->hooks().remembered_directory = [this](unsigned) { return dir / "box"; };
        browser->instrument_cache_writes = writes;
        browser->instrument_import(false);
        // The rows are the same in both passes; a cache file being written does not add one.
        EXPECT_EQ(labels(), (std::vector<std::string>{"\\", "..", "a.vli"}));
        EXPECT_EQ(fs::exists(dir / "box" / "CACHE.VLI"), writes);
        // A second listing of the same folder (the cache path when one exists) keeps to it too.
        browser->instrument_browser_scan();
        EXPECT_EQ(fs::exists(dir / "box" / "CACHE.VLI"), writes);
    }
}

TEST_F(InstrumentPages, LibraryInstrumentBringsItsSamplesAsItsOwn) {
    // Instrument 1 plays samples 3 and 7 (and 3 again); the song already has two samples.
    save_vl_file(dir / "lib.vl", library({{3, 7, 3, 0}}, 8));
    // The song's own two samples hold 1s and 2s, so they cannot be mistaken for the 3s and 7s
    // being loaded.
    editor->song->samples = library({}, 2).samples;
    editor->song->header[44] |= 4;
    // The 5 is one-based: the page is expected to open with view.instrument at 4, and the load
    // goes into instruments.at(4).
    editor->set(2509, 5, 8);
    browser->instrument_import(true);
    EXPECT_EQ(view.page, ui::page_instrument_library);
    EXPECT_EQ(view.instrument, 4u);
    view.file_cursor = uint32_t(index_of("lib.vl"));
    browser->instrument_browser_enter();
    // The map 3, 7, 3, 0 counts as 2 because repeats and the 0 for no sample are not counted.
    ASSERT_EQ(view.instrument_sample_counts.at(1), 2);
    view.file_cursor = 1;
    browser->instrument_browser_enter();
    EXPECT_EQ(status, "Instrument loaded.");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(stops, 1);
    const InstrumentRecord& r = editor->song->instruments.at(4);
    // The test does not fix which slots are chosen, only that they are used and distinct. The
    // numbers are one-based, hence the a - 1 and b - 1 below.
    const unsigned a = r[65], b = r[67];
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // The second mention of sample 3 must lead to the same copy as the first, not to another one,
    // and the 0 entry must stay 0.
    EXPECT_EQ(r[69], a);
    EXPECT_EQ(r[71], 0);
    EXPECT_EQ(editor->song->samples.at(a - 1).pcm, std::vector<int16_t>(4, 3));
    EXPECT_EQ(editor->song->samples.at(b - 1).pcm, std::vector<int16_t>(4, 7));
    EXPECT_EQ(editor->song->samples.at(0).pcm, std::vector<int16_t>(4, 1));  // the song's own stay
    EXPECT_TRUE(prompts.empty());  // in instrument mode already: no question
}

TEST_F(InstrumentPages, TooFewFreeSlotsOnlyPromptAndExactlyEnoughLoad) {
    save_vl_file(dir / "lib.vl", library({{3, 7}}, 8));
    // 98 of the 99 slots are taken, which leaves one for an instrument that needs two.
    editor->song->samples = library({}, 98).samples;
    // A full copy, so the comparison below catches a partly applied load and not just a changed
    // sample count.
    const VlSong before = *editor->song;
    browser->instrument_import(false);
    EXPECT_EQ(view.available_samples, 1u);
    view.file_cursor = uint32_t(index_of("lib.vl"));
    browser->instrument_browser_enter();
    view.file_cursor = 1;
    browser->instrument_browser_enter();
    ASSERT_EQ(prompts.size(), 1u);
    // The refusal is shown through the prompt hook, so it is found in prompts and not in boxes.
    EXPECT_EQ(prompts[0].title, "Not enough free sample slots");
    EXPECT_EQ(*editor->song, before);
    // No stop means the slots were checked before playback was touched.
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(shown, 0);

    // One song sample fewer: the two free slots are exactly what it needs.
    editor->song->samples.pop_back();
    // Clears the refusal so that the count below covers only the second attempt.
    prompts.clear();
    browser->instrument_import(false);  // the library still open: its instrument is the second row
    EXPECT_EQ(view.available_samples, 2u);
    view.file_cursor = 1;
    EXPECT_TRUE(browser->instrument_browser_key(0x0D, false, false, false));  // Enter
    EXPECT_EQ(status, "Instrument loaded.");
    // No answer is queued, so this question is refused, yet the instrument is loaded all the same.
    // The question decides the mode, not the load.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Enable Instrument mode?");
    // Bit 0 of header byte 18 marks a sample in use: 97 of the song's own and two loaded ones fill
    // all 99 slots.
    EXPECT_EQ(std::count_if(editor->song->samples.begin(), editor->song->samples.end(),
                            [](const VlSample& v) { return (v.header[18] & 1) != 0; }),
              99);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(shown, 1);
}

TEST_F(InstrumentPages, OneByteOverTheLimitIsRefused) {
    const fs::path big = dir / "big.vli";
    write_file(big, {});
    // 64 * 1024 * 1024 is 67108864, so this is the smallest size over the limit. Resizing extends
    // the file without writing its content.
    fs::resize_file(big, 67108864 + 1);  // sparse
    // Written as try and catch because the message is checked as well as the type; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        read_instrument_bytes(big);
        ADD_FAILURE() << "read";
    } catch (const CoreError& e) {
        EXPECT_STREQ(e.what(), "Cannot read instrument (64 MB limit)");
    }
    EXPECT_THROW(read_instrument_bytes(dir / "missing.vli"), CoreError);
    // The same file cut to five bytes is read in full, so it was the size that caused the refusal.
    fs::resize_file(big, 5);
    EXPECT_EQ(read_instrument_bytes(big).size(), 5u);
}

TEST_F(InstrumentPages, KeysMoveTheListsAndDeleteAsks) {
    for (int i = 0; i < 50; ++i) {
        std::ostringstream name;
        // Padding to two digits makes the name order equal the number order, so i49.vli is the
        // last row.
        name << "i" << (i < 10 ? "0" : "") << i << ".vli";
        write_file(dir / name.str(), InstrumentFile::save(library({{1}}, 1), 0));
    }
    browser->instrument_import(false);
    // The 50 files plus the root and parent rows.
    ASSERT_EQ(browser->browser_files.size(), 52u);
    EXPECT_TRUE(browser->instrument_browser_key(0x22, false, false, false));  // PgDn
    // A page is 35 rows: the cursor goes from 0 to 35 and the top moves to 1, so rows 1 to 35
    // show. At the end, rows 17 to 51 are again 35.
    EXPECT_EQ(view.file_cursor, 35u);
    EXPECT_EQ(view.instrument_top, 1u);
    browser->instrument_browser_key(0x23, false, false, false);  // End
    EXPECT_EQ(view.file_cursor, 51u);
    EXPECT_EQ(view.instrument_top, 17u);
    browser->instrument_browser_key(0x24, false, false, false);  // Home
    EXPECT_EQ(view.file_cursor, 0u);
    EXPECT_EQ(view.instrument_top, 0u);
    browser->instrument_browser_key(0x09, false, false, false);  // Tab: the drives
    EXPECT_TRUE(view.directory_focus);
    browser->instrument_browser_key(0x25, false, false, false);  // Left: back
    EXPECT_FALSE(view.directory_focus);
    // Delete on a folder is refused silently; on a file it asks, then removes it.
    browser->instrument_browser_key(0x2E, false, false, false);
    EXPECT_TRUE(prompts.empty());
    // Two folder rows come first, so row 51 is file number 49.
    view.file_cursor = 51;
    prompt_answers.push_back(1);
    browser->instrument_browser_key(0x2E, false, false, false);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Delete file?");
    EXPECT_FALSE(fs::exists(dir / "i49.vli"));
    EXPECT_EQ(browser->browser_files.size(), 51u);
    // Row 51 no longer exists after the deletion, so the cursor falls back to the new last row.
    EXPECT_EQ(view.file_cursor, 50u);
    // Esc leaves the page through the show_instruments hook.
    browser->instrument_browser_key(0x1B, false, false, false);
    EXPECT_EQ(shown, 1);
}

TEST_F(InstrumentPages, ClicksChooseAndADoubleClickEnters) {
    fs::create_directories(dir / "sub");
    write_file(dir / "a.vli", InstrumentFile::save(library({{1}}, 1), 0));
    // Two drives, with the folder itself second, give the clicks below a valid row and an empty
    // space beneath it.
    browser->platform().logical_drives = [this] { return std::vector<fs::path>{dir / "sub", dir}; };
    browser->instrument_import(false);
    ASSERT_EQ(labels(), (std::vector<std::string>{"\\", "..", "sub", "a.vli"}));
    // Row 15 gives index 2, so the file list starts at screen row 13.
    browser->instrument_browser_click(40, 15, false);  // the third row
    EXPECT_EQ(view.file_cursor, 2u);
    browser->instrument_browser_click(40, 40, false);  // below the list: the last entry
    EXPECT_EQ(view.file_cursor, 3u);
    // Row 17 gives index 1, so the drive list starts at screen row 16. The column decides which
    // list is meant.
    browser->instrument_browser_click(66, 17, false);  // the second drive
    EXPECT_TRUE(view.directory_focus);
    EXPECT_EQ(view.directory_cursor, 1u);
    // Unlike a click below the files, which picks the last one, a click below the drives changes
    // nothing.
    browser->instrument_browser_click(66, 30, false);  // no drive there
    EXPECT_EQ(view.directory_cursor, 1u);
    // Five steps up from row 3 stop at 0, and the wheel over the files also takes the focus back
    // from the drives.
    browser->instrument_browser_wheel(-5, false);
    EXPECT_FALSE(view.directory_focus);
    EXPECT_EQ(view.file_cursor, 0u);
    // The cursor is already on the last of the two drives, so one more step leaves it there.
    browser->instrument_browser_wheel(1, true);
    EXPECT_EQ(view.directory_cursor, 1u);
    // A double click on "sub" enters it.
    browser->instrument_browser_click(40, 15, true);
    EXPECT_EQ(browser->instrument_directory, (dir / "sub").lexically_normal());
}

#ifndef _WIN32  // the reference walker runs natively
// The reference walker's expectations, written into a folder of this test.
std::vector<std::string> walker_lines(const fs::path& out) {
    // The script gets the output folder and the corpus folder. The paths are quoted for the shell,
    // so spaces in them do no harm.
    const std::string command = "/usr/bin/python3 '" + (source_dir() / "tests/song/fixtures/native_xi.py").string() +
                                "' '" + out.string() + "' '" + corpus_dir().string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> lines;
    std::ifstream in(out / "native_xi" / "expect.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each line used here reads "corpus:", the module name, the word "entries" and then one word per
// instrument, made of offset, sample count and name in hexadecimal. The same words are built from
// the browser's entries and compared in order.
TEST_F(InstrumentPages, EveryCorpusXmListsTheWalkersInstruments) {
    const std::vector<std::string> lines = walker_lines(dir / "expect");
    unsigned modules = 0;
    for (const std::string& line : lines) {
        if (line.rfind("corpus:", 0) != 0) continue;
        // Skips the seven characters of "corpus:".
        std::istringstream in(line.substr(7));
        std::string name, word;
        in >> name >> word;
        ASSERT_EQ(word, "entries");
        std::vector<std::string> want;
        for (std::string e; in >> e;) want.push_back(e);
        // Opens the library directly, without a folder listing; the scan that follows fills the
        // rows checked below.
        browser->instrument_library_load(corpus_dir() / "modules" / "xm" / name);
        browser->instrument_browser_scan();
        std::vector<std::string> got;
        for (const InstrumentFile::XmEntry& e : browser->instrument_xm_entries) {
            std::ostringstream s;
            s << e.offset << ':' << e.sample_count << ':';
            // Two hexadecimal digits per byte, so "L" becomes 4c and a space in a name cannot
            // split the word. The unsigned type keeps the digit index from going negative for
            // bytes above 127.
            for (unsigned char c : e.name) s << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
            got.push_back(s.str());
        }
        EXPECT_EQ(got, want) << name;
        // One row more than there are instruments, for the way out at row 0. The loop below starts
        // at 1 for the same reason.
        ASSERT_EQ(view.file_names.size(), want.size() + 1) << name;
        for (std::size_t i = 1; i < view.instrument_entry_kinds.size(); ++i) EXPECT_EQ(view.instrument_entry_kinds[i], 4);
        ++modules;
    }
    // Without this floor the test would pass with no comparison made if the walker wrote no corpus
    // lines.
    EXPECT_GE(modules, 30u);
}

#endif

TEST_F(InstrumentPages, XmLibraryInstrumentsLoadAndACutHeaderIsRefused) {
    const fs::path xm = corpus_dir() / "modules" / "xm" / "bomberclone-data__cerror-bomberclone_numero_2.xm";
    if (!fs::exists(xm)) GTEST_SKIP() << "corpus module missing";
    fs::copy_file(xm, dir / "lib.xm");
    browser->instrument_import(false);
    view.file_cursor = uint32_t(index_of("lib.xm"));
    browser->instrument_browser_enter();
    ASSERT_TRUE(browser->instrument_library_open());
    ASSERT_GE(view.file_names.size(), 2u);
    // The entry loads as the converter turns the same header image.
    const std::vector<uint8_t>& bytes = *browser->instrument_xm_library;
    // Held by value, so the offset remains usable when the library's bytes are changed further
    // down.
    const InstrumentFile::XmEntry e = browser->instrument_xm_entries.at(0);
    // The low 16 bits of the header size, low byte first: bytes 7 and 1 give 7 + 256 = 263.
    const uint32_t h = bytes[e.offset] | bytes[e.offset + 1] << 8;
    std::vector<uint8_t> image(298, 0);
    // Copies what follows the four-byte size field, at most the 261 bytes that fit from 37 to the
    // end of the 298-byte image. With a size of 263 that is 259 bytes.
    std::copy_n(bytes.begin() + e.offset + 4, std::min<uint32_t>(h - 4, 261), image.begin() + 37);
    // The 22-byte name goes to bytes 21 to 42 and so overwrites 37 to 42 of the previous copy; the
    // two copies must stay in this order.
    std::copy_n(bytes.begin() + e.offset + 4, 22, image.begin() + 21);
    const InstrumentFile expected = InstrumentFile::xi_convert(bytes, image, e.offset + h, e.sample_count);
    view.file_cursor = 1;
    prompt_answers.push_back(1);  // "Enable Instrument mode?"
    browser->instrument_browser_enter();
    EXPECT_EQ(status, "Instrument loaded.");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Enable Instrument mode?");
    EXPECT_TRUE(editor->song->header[44] & 4);
    const InstrumentRecord& r = editor->song->instruments.at(view.instrument);
    // Compares the 25 bytes of the name field, which starts at byte 32.
    EXPECT_TRUE(std::equal(r.begin() + 32, r.begin() + 57, expected.instrument.begin() + 32));
    ASSERT_FALSE(expected.samples.empty());
    // Entry 60 of the sample map is byte 185. The two records may number their samples
    // differently, since one is numbered within the song, so the sample data is compared and not
    // the numbers.
    EXPECT_EQ(editor->song->samples.at(r[65 + 2 * 60] - 1u).pcm, expected.samples.at(expected.instrument[65 + 2 * 60] - 1u).pcm);

    // The header size cut below the instrument header's own.
    (*browser->instrument_xm_library)[e.offset] = 100;
    (*browser->instrument_xm_library)[e.offset + 1] = 0;
    // Taken after the successful load, so the comparison at the end shows that the refused one
    // changed nothing.
    const VlSong before = *editor->song;
    try {
        // The library is still open with the cursor on row 1, so this loads the same entry again,
        // now with a header size of 100. The error reaches the caller as an exception.
        browser->instrument_browser_enter();
        ADD_FAILURE() << "loaded";
    } catch (const CoreError& error) {
        EXPECT_STREQ(error.what(), "Invalid XM instrument");
    }
    EXPECT_EQ(*editor->song, before);
}

}  // namespace
}  // namespace vl::test
