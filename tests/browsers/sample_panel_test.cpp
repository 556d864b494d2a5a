// The sample pages' detail panel and page input on real WAV files: the list
// window, the file facts, the panel's fields, and the keys and clicks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample_pages_fixture.hpp"
#include "song/sample_row.hpp"

namespace vl::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus_wavs(std::size_t count) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(corpus_dir() / "samples" / "wav"))
        if (e.path().extension() == ".wav") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.size() > count) names.resize(count);
    return names;
}

struct SamplePanel : SamplePagesFixture {
    void fill(std::size_t count) {
        for (const auto& name : corpus_wavs(count)) copy_corpus_wav(name);
        list(dir);
    }
};

TEST_F(SamplePanel, SelectionStaysInsideTheThirtyFiveRowWindow) {
    fill(45);
    ASSERT_GT(view.file_names.size(), 40u);
    EXPECT_EQ(view.file_top, 0u);
    view.file_cursor = 40;
    pages->refresh();
    EXPECT_EQ(view.file_top, 6u);
    view.file_cursor = 3;
    pages->refresh();
    EXPECT_EQ(view.file_top, 3u);
}

TEST_F(SamplePanel, DateAndTimeOfTheDosFields) {
    fill(1);
    const uint32_t at = index_of(corpus_wavs(1)[0]);
    // Expected texts from Python's datetime over the same DOS fields
    // (strftime "%B %-d, %Y" and "%-I:%M%p"); a zero month has no name.
    const struct {
        uint16_t date, time;
        const char* day;
        const char* clock;
    } cases[] = {{0x0000, 0x0000, " 0, 1980", "12:00am"},
                 {0x5D99, 0x68E4, "December 25, 2026", "1:07pm"},
                 {0x5821, 0x00A0, "January 1, 2024", "12:05am"},
                 {0x28E4, 0x63C0, "July 4, 2000", "12:30pm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        auto& row = pages->directory.entries[at].row;
        row[84] = uint8_t(c.date), row[85] = uint8_t(c.date >> 8);
        row[86] = uint8_t(c.time), row[87] = uint8_t(c.time >> 8);
        view.file_cursor = at;
        pages->refresh();
        EXPECT_EQ(view.sample_info_lines[1], c.day);
        EXPECT_EQ(view.sample_info_lines[2], c.clock);
    }
    EXPECT_EQ(view.sample_info_lines[0], SampleMetadata::format(pages->directory.entries[at].row[88]));
}

TEST_F(SamplePanel, FileNameFieldTakesTwelveCharactersAndDeleteEmptiesIt) {
    fill(1);
    select(corpus_wavs(1)[0]);
    pages->thumb_focus(17);
    ASSERT_EQ(view.sample_focus, 1);
    for (int i = 0; i < 13; ++i) EXPECT_TRUE(pages->key(0x10E, 8)) << i;  // Backspace empties the name
    const std::string typed = "ABCDEFGHIJKLM";
    for (char c : typed) EXPECT_TRUE(pages->key(0x11E, unsigned(c)));
    const auto& h = view.sample_record->header;
    EXPECT_EQ(std::string(h.begin() + 4, h.begin() + 16), "ABCDEFGHIJKL");
    EXPECT_EQ(h[16], 0);
    EXPECT_EQ(view.text_cursor, 12u);
    pages->key(0x10E, 8);
    EXPECT_FALSE(pages->key(0x01E, 'A'));  // a release types nothing
    EXPECT_EQ(h[15], 0);
    pages->key(0x126, 'L');
    // The listing took the edit over.
    EXPECT_EQ(view.file_names[view.file_cursor], "ABCDEFGHIJKL");
    EXPECT_TRUE(pages->key(0x153, 127));
    for (int i = 4; i <= 16; ++i) EXPECT_EQ(h[std::size_t(i)], 0) << i;
    EXPECT_EQ(view.file_names[view.file_cursor], "");
}

TEST_F(SamplePanel, LeftClickOnANumberDecrementsRightIncrements) {
    fill(1);
    select(corpus_wavs(1)[0]);
    auto c5 = [&] { return get32_row(pages->directory.entries[view.file_cursor].row, 60); };
    const uint32_t rate = c5();
    ASSERT_GT(rate, 0u);
    EXPECT_TRUE(pages->mouse_down(66, 14, 66 * 8, 14 * 8));
    EXPECT_EQ(c5(), rate - 1);
    EXPECT_EQ(view.sample_focus, 6);
    EXPECT_TRUE(pages->right_down(70, 14));
    EXPECT_TRUE(pages->right_down(64, 14));
    EXPECT_EQ(c5(), rate + 1);
    EXPECT_FALSE(pages->right_down(71, 14));  // past the field's seven cells
}

TEST_F(SamplePanel, HeldNoteKeyPlaysOnceAndOctaveNineStopsAtIndexTwelve) {
    fill(2);
    select(corpus_wavs(2)[1]);
    editor->octave = 4;
    EXPECT_TRUE(pages->key(0x110, 'q'));  // Q, index 12
    EXPECT_TRUE(pages->key(0x110, 'q'));  // the repeat of the held key
    ASSERT_EQ(played, std::vector<unsigned>{60});
    EXPECT_TRUE(pages->key(0x010, 0));
    EXPECT_EQ(releases, 1);

    played.clear();
    editor->octave = 9;
    EXPECT_TRUE(pages->key(0x132, 'm'));  // M, index 11: note 119
    EXPECT_TRUE(pages->key(0x110, 'q'));  // Q, index 12: note 120
    EXPECT_TRUE(pages->key(0x103, '2'));  // 2, index 13
    EXPECT_EQ(played, std::vector<unsigned>{119});

    // Each key pressed and let go: the octave's C plus the key's index, up to note 119.
    const struct {
        unsigned scan;
        char ch;
        unsigned octave;
        std::vector<unsigned> played;
    } keys[] = {
        {0x2C, 'z', 4, {48}},   // Z, index 0: the octave's C
        {0x2C, 'z', 9, {108}},  // Z in the top octave
        {0x1F, 's', 0, {1}},    // S, index 1
        {0x32, 'm', 9, {119}},  // M, index 11
        {0x10, 'q', 9, {}},     // Q, index 12: note 120
        {0x19, 'p', 0, {28}},   // P, index 28, the last key
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.ch);
        played.clear();
        releases = 0;
        editor->octave = k.octave;
        EXPECT_TRUE(pages->key(0x100 | k.scan, unsigned(k.ch)));
        EXPECT_TRUE(pages->key(k.scan, 0));
        EXPECT_EQ(played, k.played);
        EXPECT_EQ(releases, 1);
    }
}

TEST_F(SamplePanel, ListKeysMatchWithoutModifiersAndPagesStepByThirtyFive) {
    fill(45);
    view.file_cursor = 0;
    pages->refresh();
    EXPECT_FALSE(pages->key(0x1C8 | 0x200, 0));  // Shift+Up
    EXPECT_FALSE(pages->key(0x1D0 | 0x800, 0));  // Ctrl+Down
    EXPECT_TRUE(pages->key(0x1D1, 0));
    EXPECT_EQ(view.file_cursor, 35u);
    EXPECT_TRUE(pages->key(0x1C9, 0));
    EXPECT_EQ(view.file_cursor, 0u);
    EXPECT_TRUE(pages->key(0x1CF, 0));
    EXPECT_EQ(view.file_cursor, view.file_names.size() - 1);

    // From a panel field PgDn steps one entry and keeps the field focused.
    view.file_cursor = 10;
    pages->refresh();
    pages->thumb_focus(25);
    EXPECT_TRUE(pages->key(0x1D1, 0));
    EXPECT_EQ(view.file_cursor, 11u);
    EXPECT_EQ(view.sample_focus, 2);
    // And from the drive list, which keeps the focus.
    pages->thumb_focus(16);
    EXPECT_TRUE(pages->key(0x1C9, 0));
    EXPECT_EQ(view.file_cursor, 10u);
    EXPECT_TRUE(view.directory_focus);
}

TEST_F(SamplePanel, TabCyclesListDrivesNameFieldAndBars) {
    fill(2);
    select(corpus_wavs(2)[0]);
    EXPECT_TRUE(pages->key(0x10F, 9));
    EXPECT_TRUE(view.directory_focus);
    EXPECT_FALSE(pages->field_key(0x11E, 'a'));  // field keys are not for the drive list
    EXPECT_TRUE(pages->key(0x10F, 9));
    EXPECT_FALSE(view.directory_focus);
    EXPECT_EQ(view.sample_focus, 1);
    EXPECT_TRUE(pages->key(0x10F, 9));
    EXPECT_EQ(view.sample_focus, 2);  // the volume bar
    EXPECT_TRUE(pages->key(0x10F, 9));
    EXPECT_EQ(view.sample_focus, -1);  // back to the file list
    EXPECT_FALSE(view.directory_focus);
}

TEST_F(SamplePanel, ClicksInTheFileListSelectTheirRowAndBelowTheLastEntryIt) {
    fill(3);
    const std::size_t last = view.file_names.size() - 1;
    ASSERT_LT(last, 30u);
    // The list spans columns 6 to 43: a click on either edge selects its row, one beside them nothing.
    for (const int column : {6, 43, 5, 44}) {
        view.file_cursor = 0;
        pages->refresh();
        const bool inside = column == 6 || column == 43;
        EXPECT_EQ(pages->mouse_down(column, 14, column * 8, 14 * 8), inside) << column;
        EXPECT_EQ(view.file_cursor, inside ? 1u : 0u) << column;
    }
    EXPECT_TRUE(pages->mouse_down(10, 47, 80, 47 * 8));
    EXPECT_EQ(view.file_cursor, last);
    EXPECT_TRUE(pages->mouse_down(10, 13, 80, 13 * 8));
    EXPECT_EQ(view.file_cursor, 0u);
}

TEST_F(SamplePanel, BarPressSetsTheValueFromThePointer) {
    fill(1);
    select(corpus_wavs(1)[0]);
    // Volume bar at column 63, row 33: its value starts four pixels in.
    EXPECT_TRUE(pages->mouse_down(65, 33, 63 * 8 + 4 + 20, 33 * 8 + 3));
    EXPECT_EQ(pages->directory.entries[view.file_cursor].row[19], 20);
    EXPECT_EQ(view.sample_focus, 2);
    EXPECT_TRUE(pages->drag(63 * 8 + 4 + 64, 0));
    EXPECT_EQ(pages->directory.entries[view.file_cursor].row[19], 64);
    pages->end_drag();
    EXPECT_FALSE(pages->drag(63 * 8 + 4 + 10, 0));
}

}  // namespace
}  // namespace vl::test
