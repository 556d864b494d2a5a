// The change check of the sample pages' edited entry, with the files on disk
// checked by Python; deleting and sorting with and without the folder cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample_pages_fixture.hpp"
#include "song/sample_row.hpp"
#include "util/json.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* wav = "flobopuyo__bim1.wav";
constexpr const char* other_wav = "flobopuyo__fff.wav";
const std::string reader = "'" + (source_dir() / "tests" / "song" / "native_read_back.py").string() + "'";

// The panel's edits, made with its keys.
struct SampleEdit : SamplePagesFixture {
    // Volume bar one step down.
    void lower_volume() {
        pages->thumb_focus(25);
        ASSERT_GT(view.sample_record->header[19], 0);
        ASSERT_TRUE(pages->key(0x1CB, 0));
        pages->thumb_focus(-1);
    }
    void toggle_loop() {
        pages->thumb_focus(19);
        ASSERT_TRUE(pages->key(0x139, ' '));
        pages->thumb_focus(-1);
    }
    static std::vector<uint8_t> bytes_of(const fs::path& p) { return read_file(p); }
};

struct SampleCheck : SampleEdit {
    void SetUp() override {
        SampleEdit::SetUp();
        copy_corpus_wav(wav, "A.WAV");
        copy_corpus_wav(other_wav, "B.WAV");
        list(dir);
        select("A.WAV");
    }
};

TEST_F(SampleCheck, YesSavesANativeFileBesideTheWav) {
    if (!host_tools) GTEST_SKIP() << "needs Python and coreutils";
    const auto wav_bytes = bytes_of(dir / "A.WAV");
    const uint8_t volume = view.sample_record->header[19];
    lower_volume();
    prompt_answers = {0};
    EXPECT_TRUE(pages->check_changes());
    EXPECT_EQ(prompt_titles(), std::vector<std::string>{"Save sample?"});
    EXPECT_EQ(status, "Vorlune Dirurez sample saved.");
    EXPECT_EQ(bytes_of(dir / "A.WAV"), wav_bytes);
    ASSERT_TRUE(fs::exists(dir / "A.vls"));
    // The header as Python's struct reads it, and the data as the reference
    // reader gives it for both files.
    EXPECT_EQ(python("import struct,sys; d=open(sys.argv[1],'rb').read(); "
                     "print(d[:4].decode(), d[19], d[46], struct.unpack_from('<I',d,72)[0], d[18] & 0x0F)",
                     dir / "A.vls"),
              "VORS " + std::to_string(volume - 1) + " 1 80 3");
    EXPECT_EQ(run("/usr/bin/python3 " + reader + " vls '" + (dir / "A.vls").string() + "'"),
              run("/usr/bin/python3 " + reader + " wav '" + (dir / "A.WAV").string() + "'"));
    // The folder was listed again with the same entry selected, the new file in it.
    EXPECT_EQ(view.file_names[view.file_cursor], "A.WAV");
    EXPECT_EQ(view.file_names[index_of("A.vls")], "A.vls");
}

TEST_F(SampleCheck, DecisionTable) {
    const auto a = bytes_of(dir / "A.WAV");
    struct Case {
        const char* what;
        bool loop;   // toggle the loop switch instead of the volume
        bool audition;  // play a note before leaving
        std::deque<std::optional<int>> answers;
        std::vector<std::string> asked;
        bool moved;
        bool restored;  // the listing's row is the saved one again
    };
    const Case cases[] = {
        {"volume, No then No", false, false, {std::nullopt, std::nullopt},
         {"Save sample?", "Discard sample changes?"}, false, false},
        {"volume, No then Yes", false, false, {std::nullopt, 0}, {"Save sample?", "Discard sample changes?"},
         true, true},
        {"loop switch, No then Yes", true, false, {std::nullopt, 0},
         {"Save sample?", "Discard sample changes?"}, true, true},
        {"loop switch and a note, No then No", true, true, {std::nullopt, std::nullopt},
         {"Save sample?", "Discard sample changes?"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list(dir);
        select("A.WAV");
        const uint32_t at = view.file_cursor;
        const auto saved = pages->directory.entries[at].row;
        prompts.clear();
        if (c.loop)
            toggle_loop();
        else
            lower_volume();
        const auto edited = pages->current_record();
        if (c.audition) {
            EXPECT_TRUE(pages->key(0x110, 'q'));
        }
        prompt_answers = c.answers;
        EXPECT_TRUE(pages->key(0x1D0, 0));
        EXPECT_EQ(prompt_titles(), c.asked);
        EXPECT_EQ(view.file_cursor, c.moved ? at + 1 : at);
        const auto& row = pages->directory.entries[at].row;
        if (c.restored) {
            EXPECT_TRUE(std::equal(row.begin(), row.begin() + 80, saved.begin()));
        } else {
            EXPECT_EQ(pages->current_record()[18] & 0xF0, edited[18] & 0xF0);
            EXPECT_EQ(pages->current_record()[19], edited[19]);
        }
        EXPECT_EQ(bytes_of(dir / "A.WAV"), a);
        EXPECT_FALSE(fs::exists(dir / "A.vls"));
        EXPECT_EQ(played.size(), c.audition ? 1u : 0u);
        played.clear();
        pages->focus_lost();
    }
}

TEST_F(SampleCheck, UnchangedEntryAndClicksOnRowsCheckToo) {
    EXPECT_TRUE(pages->key(0x1D0, 0));
    EXPECT_TRUE(prompts.empty());
    select("A.WAV");
    lower_volume();
    // A click on another row asks as the keys do; refused, the edit stays.
    EXPECT_TRUE(pages->mouse_down(10, 13, 80, 13 * 8));
    EXPECT_EQ(prompt_titles(), (std::vector<std::string>{"Save sample?", "Discard sample changes?"}));
    EXPECT_EQ(view.file_cursor, index_of("A.WAV"));
}

TEST_F(SampleCheck, RenameAsksBeforeReplacingAndRefusesPaths) {
    const auto b = bytes_of(dir / "B.WAV");
    fs::copy_file(dir / "B.WAV", dir / "B.vls");  // a file the rename would replace
    const auto b_vls = bytes_of(dir / "B.vls");
    pages->thumb_focus(17);
    for (int i = 0; i < 13; ++i) pages->key(0x10E, 8);
    pages->key(0x130, 'B');
    pages->thumb_focus(-1);
    prompt_answers = {0, std::nullopt};
    EXPECT_TRUE(pages->key(0x1D0, 0));
    EXPECT_EQ(prompt_titles(), (std::vector<std::string>{"Save/Rename sample?", "Overwrite file?"}));
    EXPECT_EQ(bytes_of(dir / "B.vls"), b_vls);
    EXPECT_EQ(bytes_of(dir / "B.WAV"), b);
    EXPECT_EQ(view.file_cursor, index_of("A.WAV"));
    EXPECT_EQ(view.file_names[view.file_cursor], "B");

    for (const char* bad : {"..", "X/Y", "C:X", "..\\Z"}) {
        SCOPED_TRACE(bad);
        pages->thumb_focus(17);
        pages->key(0x153, 127);
        for (const char* p = bad; *p; ++p) pages->key(0x130, unsigned(*p));
        pages->thumb_focus(-1);
        prompts.clear();
        prompt_answers = {0};
        EXPECT_TRUE(pages->key(0x1D0, 0));
        EXPECT_EQ(status, "Invalid sample filename");
        EXPECT_EQ(view.file_names[view.file_cursor], bad);
        EXPECT_EQ(view.file_cursor, index_of("A.WAV"));
    }
    EXPECT_FALSE(fs::exists(dir / ".vls"));
    EXPECT_FALSE(fs::exists(dir / "X"));
}

TEST_F(SampleCheck, RenamedWavIsSavedNativeAndKept) {
    if (!host_tools) GTEST_SKIP() << "needs Python and coreutils";
    const auto a = bytes_of(dir / "A.WAV");
    pages->thumb_focus(17);
    for (int i = 0; i < 13; ++i) pages->key(0x10E, 8);
    for (char ch : std::string("NEW.WAV")) pages->key(0x131, unsigned(ch));
    pages->thumb_focus(-1);
    prompt_answers = {0};
    EXPECT_TRUE(pages->check_changes());
    EXPECT_EQ(prompt_titles(), std::vector<std::string>{"Save/Rename sample?"});
    EXPECT_EQ(bytes_of(dir / "A.WAV"), a);
    EXPECT_FALSE(fs::exists(dir / "NEW.WAV"));
    ASSERT_TRUE(fs::exists(dir / "NEW.vls"));
    EXPECT_EQ(run("/usr/bin/python3 " + reader + " vls '" + (dir / "NEW.vls").string() + "'"),
              run("/usr/bin/python3 " + reader + " wav '" + (dir / "A.WAV").string() + "'"));
}

TEST_F(SampleCheck, RenamedNativeFileLeavesItsOldName) {
    prompt_answers = {0};
    lower_volume();
    pages->key(0x1D0, 0);  // A.vls, saved beside A.WAV
    ASSERT_TRUE(fs::exists(dir / "A.vls"));
    select("A.vls");
    const auto saved = bytes_of(dir / "A.vls");
    pages->thumb_focus(17);
    for (int i = 0; i < 13; ++i) pages->key(0x10E, 8);
    for (char ch : std::string("C.VLS")) pages->key(0x12E, unsigned(ch));
    pages->thumb_focus(-1);
    prompts.clear();
    prompt_answers = {0};
    pages->key(0x1C8, 0);
    EXPECT_EQ(prompt_titles(), std::vector<std::string>{"Save/Rename sample?"});
    EXPECT_FALSE(fs::exists(dir / "A.vls"));
    ASSERT_TRUE(fs::exists(dir / "C.VLS"));
    auto renamed = bytes_of(dir / "C.VLS");
    EXPECT_EQ(std::string(renamed.begin() + 4, renamed.begin() + 9), "C.VLS");
    EXPECT_TRUE(std::equal(renamed.begin() + 80, renamed.end(), saved.begin() + 80));
    EXPECT_TRUE(fs::exists(dir / "A.WAV"));

    // A rename whose write fails (a folder holds the new name) keeps the file
    // under its old name, and the user on the entry.
    fs::create_directory(dir / "D.VLS");
    list(dir);
    select("C.VLS");
    pages->thumb_focus(17);
    for (int i = 0; i < 13; ++i) pages->key(0x10E, 8);
    for (char ch : std::string("D.VLS")) pages->key(0x12E, unsigned(ch));
    pages->thumb_focus(-1);
    prompts.clear();
    prompt_answers = {0, 0};
    pages->key(0x1C8, 0);  // Up: the change check, then the entry above, were it saved
    EXPECT_EQ(prompt_titles(), (std::vector<std::string>{"Save/Rename sample?", "Overwrite file?"}));
    EXPECT_EQ(status.rfind("Replace VL file", 0), 0u) << status;  // the write's own reason
    EXPECT_EQ(view.file_names[view.file_cursor], "C.VLS");
    EXPECT_EQ(bytes_of(dir / "C.VLS"), renamed);
    EXPECT_TRUE(fs::is_directory(dir / "D.VLS"));
}

// Files of other widths and channel counts, and a native file, made by
// Python's wave module and from the published layout, with the values a
// native file of each must hold (fixtures/sample_edits.py).
struct SampleSave : SampleEdit {
    automation::json::Value expect;
    void SetUp() override {
        SampleEdit::SetUp();
        const fs::path from = data_dir() / "browsers" / "sample_edits";
        for (const char* name : {"TONE8.WAV", "STEREO16.WAV", "STEREO8.WAV", "LOOPED.VLS"})
            fs::copy_file(from / name, dir / name);
        std::string error;
        ASSERT_TRUE(automation::json::Value::parse(read_text(from / "expect.json"), expect, error)) << error;
        list(dir);
    }
    // The native file `file` as the listed file's facts say: its rate as the C5
    // speed, the data flags, conversion byte 1, the data right after the header,
    // and the frames of channel `side` as signed values of the sample's width.
    void expect_native(const fs::path& file, const std::string& listed, const std::string& side) {
        const auto& facts = expect.members().at(listed).members();
        const bool sixteen = facts.at("sixteen").boolean;
        std::vector<uint8_t> data;
        for (const auto& v : facts.at(side).items()) {
            const auto value = uint16_t(int16_t(v.number));
            data.push_back(uint8_t(value));
            if (sixteen) data.push_back(uint8_t(value >> 8));
        }
        const std::size_t frames = facts.at(side).items().size();
        const std::vector<uint8_t> bytes = bytes_of(file);
        ASSERT_GE(bytes.size(), 80u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VORS");
        EXPECT_EQ(bytes[18] & 0x0F, sixteen ? 3 : 1);
        EXPECT_EQ(bytes[46], 1);  // signed data, whatever the listed file held
        EXPECT_EQ(get32_row(row_of(bytes), 48), frames);
        EXPECT_EQ(get32_row(row_of(bytes), 60), uint32_t(facts.at("rate").number));
        EXPECT_EQ(get32_row(row_of(bytes), 72), 80u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 80, bytes.end()), data);
    }
    static std::array<uint8_t, 96> row_of(const std::vector<uint8_t>& bytes) {
        std::array<uint8_t, 96> row{};
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 80), row.begin());
        return row;
    }
};

// A WAV of 8 bits or two channels, its volume lowered and saved with Yes
// (and the channel chosen where it has two): a native file beside it with
// the volume, conversion byte 1 and the chosen channel's signed data.
TEST_F(SampleSave, EditedWavOfAnyWidthAndChannelsIsSavedNativeAndSigned) {
    const struct {
        const char* file;
        const char* saved;
        std::deque<std::optional<int>> answers;
        std::vector<std::string> asked;
        const char* side;
    } cases[] = {
        {"TONE8.WAV", "TONE8.vls", {0}, {"Save sample?"}, "left"},
        {"STEREO16.WAV", "STEREO16.vls", {0, 192}, {"Save sample?", "Loading Stereo Sample"}, "right"},
        {"STEREO8.WAV", "STEREO8.vls", {0, 64}, {"Save sample?", "Loading Stereo Sample"}, "left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        list(dir);
        select(c.file);
        const uint32_t at = view.file_cursor;
        const auto wav_bytes = bytes_of(dir / c.file);
        const uint8_t volume = view.sample_record->header[19];
        lower_volume();
        prompts.clear();
        prompt_answers = c.answers;
        EXPECT_TRUE(pages->key(0x1D0, 0));
        EXPECT_EQ(prompt_titles(), c.asked);
        EXPECT_EQ(view.file_cursor, at + 1);  // saved, so the user moved on
        EXPECT_EQ(bytes_of(dir / c.file), wav_bytes);
        ASSERT_TRUE(fs::exists(dir / c.saved));
        expect_native(dir / c.saved, c.file, c.side);
        EXPECT_EQ(bytes_of(dir / c.saved)[19], volume - 1);
    }
}

// A native file is written over itself: no question about replacing it, so
// that a No there cannot drop the save; the loop switch alone is an edit too.
TEST_F(SampleSave, EditedNativeFileIsSavedInPlaceWithoutAnOverwriteQuestion) {
    const auto original = bytes_of(dir / "LOOPED.VLS");
    const struct {
        const char* what;
        bool loop;  // the loop switch instead of the volume
        uint8_t flags, volume;
    } cases[] = {
        {"volume", false, 0x03, 47},
        {"loop switch alone", true, 0x13, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "LOOPED.VLS", original);
        list(dir);
        select("LOOPED.VLS");
        const uint32_t at = view.file_cursor;
        if (c.loop) {
            toggle_loop();
            // The loop points lie inside the sample: switching the loop on leaves them.
            const auto row = pages->current_record();
            ASSERT_TRUE(std::equal(row.begin() + 52, row.begin() + 60, original.begin() + 52));
        } else {
            lower_volume();
        }
        prompts.clear();
        prompt_answers = {0, std::nullopt};  // Yes, then No to anything more
        EXPECT_TRUE(pages->key(0x1D0, 0));
        EXPECT_EQ(prompt_titles(), std::vector<std::string>{"Save sample?"});
        EXPECT_EQ(view.file_cursor, at + 1);
        expect_native(dir / "LOOPED.VLS", "LOOPED.VLS", "left");
        const auto saved = bytes_of(dir / "LOOPED.VLS");
        EXPECT_EQ(saved[18], c.flags);
        EXPECT_EQ(saved[19], c.volume);
        // The rest of the header as it was: names, loop points, speed, data offset.
        for (std::size_t i = 0; i < 80; ++i)
            if (i != 18 && i != 19) {
                EXPECT_EQ(saved[i], original[i]) << i;
            }
        // No second file beside it.
        std::vector<std::string> looped;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().stem() == "LOOPED") looped.push_back(e.path().filename().string());
        EXPECT_EQ(looped, std::vector<std::string>{"LOOPED.VLS"});
    }
}

TEST_F(SampleCheck, SortKeepsRootAndParentOnTop) {
    copy_corpus_wav(wav, "0.WAV");
    fs::create_directory(dir / "Z");
    list(dir);
    // The two top entries in the last sort group, so that only their place
    // keeps them there; the rest reversed.
    auto snapshot = pages->state();
    ASSERT_EQ(snapshot.entries[0].label, "\\");
    ASSERT_EQ(snapshot.entries[1].label, "..");
    snapshot.entries[0].row[90] = snapshot.entries[1].row[90] = 255;
    std::reverse(snapshot.entries.begin() + 2, snapshot.entries.end());
    pages->apply(snapshot);
    fs::remove(dir / "CACHE.VLS");
    pages->sort();
    ASSERT_EQ(view.file_names.size(), 6u);
    EXPECT_EQ(view.file_names[0], "\\");
    EXPECT_EQ(view.file_names[1], "..");
    const auto& e = pages->directory.entries;
    for (std::size_t i = 3; i < e.size(); ++i) {
        const auto& a = e[i - 1].row;
        const auto& b = e[i].row;
        EXPECT_TRUE(a[90] < b[90] || (a[90] == b[90] && !std::lexicographical_compare(b.begin() + 4, b.begin() + 17,
                                                                                     a.begin() + 4, a.begin() + 17)))
            << i;
    }
    // The folder sorts before the files, and the files by name.
    EXPECT_EQ(view.file_names[2], "Z");
    EXPECT_EQ(std::vector<std::string>(view.file_names.begin() + 3, view.file_names.end()),
              (std::vector<std::string>{"0.WAV", "A.WAV", "B.WAV"}));
    EXPECT_TRUE(fs::exists(dir / "CACHE.VLS"));
}

TEST_F(SampleCheck, DeleteRemovesTheFileAndSelectsTheNewLast) {
    select("B.WAV");
    ASSERT_EQ(view.file_cursor, view.file_names.size() - 1);
    prompt_answers = {std::nullopt};
    pages->key(0x1D3, 0);
    EXPECT_TRUE(fs::exists(dir / "B.WAV"));
    prompt_answers = {0};
    pages->key(0x1D3, 0);
    EXPECT_EQ(prompt_titles(), (std::vector<std::string>{"Delete sample file?", "Delete sample file?"}));
    EXPECT_FALSE(fs::exists(dir / "B.WAV"));
    EXPECT_EQ(view.file_names.size(), 3u);
    EXPECT_EQ(view.file_cursor, 2u);
    EXPECT_EQ(view.file_display_names[2], "A.WAV");
    // The folder cache holds what is listed: the next visit takes it.
    const SampleDirectory::Result next = SampleDirectory::begin(dir, [](const fs::path& p) { return utf8_of(p); }, true);
    EXPECT_TRUE(next.complete);
    EXPECT_EQ(next.entries, pages->directory.entries);
    // Folders are not deleted.
    view.file_cursor = 1;
    pages->refresh();
    prompts.clear();
    pages->key(0x1D3, 0);
    EXPECT_TRUE(prompts.empty());
}

struct SampleCheckNoCache : SampleCheck {
    void SetUp() override {
        persist = false;
        SampleCheck::SetUp();
    }
};

TEST_F(SampleCheckNoCache, DeleteAndSortWriteNoCache) {
    EXPECT_FALSE(fs::exists(dir / "CACHE.VLS"));
    pages->sort();
    select("B.WAV");
    prompt_answers = {0};
    pages->key(0x1D3, 0);
    EXPECT_FALSE(fs::exists(dir / "B.WAV"));
    EXPECT_EQ(view.file_names.size(), 3u);
    EXPECT_FALSE(fs::exists(dir / "CACHE.VLS"));
}

}  // namespace
}  // namespace vl::test
