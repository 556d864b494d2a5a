// VL.CFG against files written from its layout by the fixture script, and
// files the program writes read back by the independent reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/config/config_preferences.hpp"
#include "config_test_util.hpp"
#include "core/error.hpp"

namespace {

using namespace cfgtest;

// Each case of the fixture list names a file and either the failure text it must give or the value
// it must load as. The lower bound on the list's length keeps a list that came out empty or cut
// short from passing without checking anything.
TEST(PreferencesFile, FixtureCasesLoadOrFailWithTheirMessage) {
    const Value cases = load("vlcfg_cases.json");
    ASSERT_GT(cases.array.size(), 30u);
    for (const Value& c : cases.array) {
        const std::string name = c.object.at("name").string;
        SCOPED_TRACE(name);
        const fs::path file = data() / c.object.at("file").string;
        if (c.object.count("message")) {
            EXPECT_EQ(vl::test::failure_of([&] { vl::read_preferences_file(file); }), c.object.at("message").string);
        } else {
            // The reader gives an empty optional for a missing file, so a fixture that is not
            // there stops the test at the assertion instead of being dereferenced below.
            const auto p = vl::read_preferences_file(file);
            ASSERT_TRUE(p.has_value());
            EXPECT_EQ(dump(preferences_value(*p)), dump(c.object.at("expect")));
        }
    }
}

TEST(PreferencesFile, OnlyTheExactLengthIsRead) {
    const std::string message = "Invalid VL.CFG length (expected 1337 bytes)";
    EXPECT_EQ(vl::test::failure_of([] { vl::read_preferences_file(data() / "vlcfg_short.cfg"); }), message);
    EXPECT_EQ(vl::test::failure_of([] { vl::read_preferences_file(data() / "vlcfg_long.cfg"); }), message);
    const fs::path dir = vl::test::temp_dir("prefs_lengths");
    vl::test::write_file(dir / "VL.CFG", {});
    // An empty file exists, so it counts as one of the wrong length. A path that does not exist is
    // the other case further down and gives an empty result without failing.
    EXPECT_EQ(vl::test::failure_of([&] { vl::read_preferences_file(dir / "VL.CFG"); }), message);
    EXPECT_EQ(vl::test::failure_of([] { vl::Preferences::from_bytes(std::vector<uint8_t>(1336)); }), message);
    EXPECT_FALSE(vl::read_preferences_file(dir / "missing" / "VL.CFG").has_value());
    fs::create_directory(dir / "FOLDER.CFG");
    // The text for a folder is left open here; the test asks just that reading it fails in some
    // way.
    EXPECT_NE(vl::test::failure_of([&] { vl::read_preferences_file(dir / "FOLDER.CFG"); }), "(no failure)");
    fs::remove_all(dir);
}

#ifndef _WIN32  // the reference reader runs natively
TEST(PreferencesFile, ConstructorDefaultsAsTheReaderSeesThem) {
    const vl::Preferences p;
    const fs::path dir = vl::test::temp_dir("prefs_defaults");
    vl::test::write_file(dir / "VL.CFG", std::vector<uint8_t>(p.image.begin(), p.image.end()));
    const Value r = python_read("vlcfg", dir / "VL.CFG");
    EXPECT_EQ(dump(r.object.at("directories")), dump(array({bytes("."), bytes("."), bytes(".")})));
    // A record's fifth number is its third times 160: 12 * 160 = 1920, 32 * 160 = 5120 and 35 *
    // 160 = 5600.
    EXPECT_EQ(dump(r.object.at("window_records")),
              "[[0,0,12,20,1920],[8,0,32,3,5120],[5,0,35,15,5600],[0,0,0,0,0],[0,0,0,0,0]]");
    EXPECT_EQ(r.object.at("window_count").number, 3);
    // The block of 216 editor bytes starts at file offset 311, so the offsets 522 and 523 are its
    // indexes 211 and 212.
    std::vector<uint8_t> editor(216, 0);
    editor[522 - 311] = 100;
    editor[523 - 311] = 60;
    EXPECT_EQ(dump(r.object.at("editor")), dump(bytes(editor)));
    EXPECT_EQ(dump(r.object.at("palette")), dump(bytes(std::vector<uint8_t>(48, 0))));
    EXPECT_EQ(dump(r.object.at("envelopes")), dump(bytes(std::vector<uint8_t>(810, 0))));
    fs::remove_all(dir);
}
#endif

TEST(PreferencesFile, DirectorySetterKeepsTheFieldTerminated) {
    vl::Preferences p;
    const std::string longest(65, 'D');
    p.directory(1, longest);
    EXPECT_EQ(p.directory(1), longest);
    p.directory(1, "AB");
    EXPECT_EQ(p.directory(1), "AB");
    // The short name must also wipe the 65 letters written before it: the bytes from 72 on, which
    // follow its two letters, have to be zero again.
    EXPECT_TRUE(std::all_of(p.image.begin() + 72, p.image.begin() + 140, [](uint8_t b) { return b == 0; }));
    const std::string message = "VL.CFG directory must fit 65 DOS characters";
    EXPECT_EQ(vl::test::failure_of([&] { p.directory(0, std::string(66, 'D')); }), message);
    // A zero inside the name would end it early when read back, and index 3 is one past the three
    // directories. Both are refused with the same text as an overlong name, and directory 0 keeps
    // its default.
    EXPECT_EQ(vl::test::failure_of([&] { p.directory(0, std::string("A\0B", 3)); }), message);
    EXPECT_EQ(vl::test::failure_of([&] { p.directory(3, "A"); }), message);
    EXPECT_EQ(p.directory(0), ".");
}

#ifndef _WIN32  // the reference reader runs natively
TEST(PreferencesFile, SavedImageReadsBackIndependently) {
    auto loaded = vl::read_preferences_file(data() / "vlcfg_valid.cfg");
    ASSERT_TRUE(loaded.has_value());
    vl::Preferences current = *loaded;
    current.set_word(309, 7);  // cleared by the save
    current.image[210] = 9;    // cleared by the save
    // Records are 8 bytes each from offset 259, so the third one, index 2, lies at 275 to 282.
    const auto old_record_2 = std::vector<uint8_t>(current.image.begin() + 259 + 16, current.image.begin() + 259 + 24);

    // The editor's settings: no columns, so 311 = 5 and 317 = 0.
    std::array<uint8_t, 216> editor{};
    editor[0] = 5;
    editor[319 - 311] = 255;
    editor[524 - 311] = 3;
    editor[215] = 0xAB;  // offset 526: carried, not checked
    std::array<uint8_t, 48> palette{};
    // The values run from 63 down to 16, within what the palette check takes: 64 is refused in the
    // test of the invalid image.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(63 - i);
    std::array<uint8_t, 810> envelopes{};
    envelopes[81 * 4 + 1] = 2;                                      // envelope 4: two nodes
    envelopes[81 * 4 + 6] = 64;                                     // value 64 at tick 0
    envelopes[81 * 4 + 9] = 1, envelopes[81 * 4 + 10] = 0x2C, envelopes[81 * 4 + 11] = 1;  // value 1 at tick 300
    vl::InfoWindowLayout windows;
    // Two windows are saved over a file that holds three, so the third record shows what the save
    // does beyond the count.
    windows.count = 2;
    windows.windows[0] = {3, 17, 12, 30};
    windows.windows[1] = {10, 63, 42, 8};

    const vl::Preferences image = vl::preferences_for_save(current, editor, palette, envelopes, windows);
    const fs::path dir = vl::test::temp_dir("prefs_save");
    vl::save_preferences_file(dir / "VL.CFG", image);
    const Value r = python_read("vlcfg", dir / "VL.CFG");
    EXPECT_EQ(r.object.at("reserved").number, 0);
    EXPECT_EQ(r.object.at("byte210").number, 0);
    EXPECT_EQ(r.object.at("window_count").number, 2);
    const auto& records = r.object.at("window_records").array;
    EXPECT_EQ(dump(records[0]), "[3,17,12,30,1920]");
    EXPECT_EQ(dump(records[1]), "[10,63,42,8,6720]");
    // The third record keeps the bytes it had.
    std::vector<uint8_t> third;
    // The reader gives the record as five numbers. They are packed back into its eight bytes, with
    // the first, fourth and fifth as two-byte words, low byte first.
    const auto& items = records[2].array;
    third.push_back(uint8_t(int(items[0].number) & 0xFF));
    third.push_back(uint8_t(int(items[0].number) >> 8));
    third.push_back(uint8_t(items[1].number));
    third.push_back(uint8_t(items[2].number));
    third.push_back(uint8_t(int(items[3].number) & 0xFF));
    third.push_back(uint8_t(int(items[3].number) >> 8));
    third.push_back(uint8_t(int(items[4].number) & 0xFF));
    third.push_back(uint8_t(int(items[4].number) >> 8));
    EXPECT_EQ(third, old_record_2);
    EXPECT_EQ(dump(r.object.at("editor")), dump(bytes(editor)));
    EXPECT_EQ(dump(r.object.at("palette")), dump(bytes(palette)));
    EXPECT_EQ(dump(r.object.at("envelopes")), dump(bytes(envelopes)));
    EXPECT_EQ(dump(r.object.at("windows")), "[[3,17,12,30],[10,63,42,8]]");
    EXPECT_EQ(dump(r.object.at("directories")), dump(preferences_value(current).object.at("directories")));

    const auto again = vl::read_preferences_file(dir / "VL.CFG");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, image);
    fs::remove_all(dir);
}
#endif

TEST(PreferencesFile, InvalidImageIsNotWritten) {
    const fs::path dir = vl::test::temp_dir("prefs_invalid_save");
    const auto old = vl::test::read_file(data() / "vlcfg_valid.cfg");
    vl::test::write_file(dir / "VL.CFG", old);
    vl::Preferences bad = vl::Preferences::from_bytes(old);
    bad.image[211] = 64;
    EXPECT_EQ(vl::test::failure_of([&] { vl::save_preferences_file(dir / "VL.CFG", bad); }),
              "Invalid VL.CFG VGA palette");
    EXPECT_EQ(vl::test::read_file(dir / "VL.CFG"), old);
    // One entry in the folder means that the refused save left no other file beside the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(PreferencesFile, StoredWindowsBeyondTheCountKeepTheirBytes) {
    vl::Preferences p;
    vl::InfoWindowLayout one;
    one.count = 1;
    one.windows[0] = {2, 5, 12, 38};
    p.store_info_windows(one);
    const auto layout = p.info_windows();
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(*layout, one);
    // The second and third default records are still there.
    EXPECT_EQ(p.word(259 + 8 + 4), 3);
    // Byte 6 of an 8-byte record holds its fifth number, so this reads 5600 from the third default
    // record, which starts at 259 + 16.
    EXPECT_EQ(p.word(259 + 16 + 6), 5600);
}

}  // namespace
