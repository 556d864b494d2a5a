// HOTKEYS.CFG texts and files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/config/hotkeys_profile.hpp"
#include "support/test_support.hpp"

namespace {

// Feeds HOTKEYS.CFG texts, a stream without end and real files to the profile reader and compares
// what it returns or throws. Text cases go through outcome, which folds the reader's boolean and
// its error into one string, so a table row can expect either a profile or a refusal. A bad line,
// an endless line and an oversized file must all be refused with this same message.
const std::string bad = "HOTKEYS.CFG: expected profile=original or profile=modern";

std::string outcome(const std::string& text) {
    std::istringstream in(text);
    try {
        return vl::read_hotkey_profile(in) ? "modern" : "original";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(HotkeyProfile, Texts) {
    struct Case {
        const char* name;
        std::string text;
        std::string result;
    };
    // The length 15 in the last row keeps the NUL in the string; a plain literal would end before
    // it.
    const Case cases[] = {
        {"empty", "", "original"},
        {"comments only", "# profile=modern\n\n   # x\r\n", "original"},
        {"original", "profile=original\n", "original"},
        {"modern without line feed", "profile=modern", "modern"},
        {"comment, indented line, trailing comment", "# keys\n \t profile=modern  # new keys\r\n\n", "modern"},
        {"carriage returns", "\r\nprofile=modern\r\n\r\n", "modern"},
        {"capital M", "profile=Modern\n", bad},
        {"two profile lines", "profile=modern\nprofile=modern\n", bad},
        {"blank inside", "profile = modern\n", bad},
        {"other text", "keys=modern\n", bad},
        {"text after profile", "profile=original\nx\n", bad},
        {"NUL", std::string("profile=modern\0", 15), bad},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.result) << c.name;
    // The program's own text for either profile must read back as that profile.
    EXPECT_EQ(outcome(vl::hotkey_profile_text(true)), "modern");
    EXPECT_EQ(outcome(vl::hotkey_profile_text(false)), "original");
}

TEST(HotkeyProfile, EndlessLineIsRefused) {
    // A stream that never ends its line: refused after the limit rather than
    // read into memory without end.
    struct Endless : std::streambuf {
        // Each call offers the same one-character buffer again, so the reader meets neither a line
        // feed nor the end of the stream.
        int_type underflow() override {
            static char c = 'p';
            setg(&c, &c, &c + 1);
            return traits_type::to_int_type(c);
        }
    } endless;
    std::istream in(&endless);
    EXPECT_EQ(vl::test::failure_of([&] { vl::read_hotkey_profile(in); }), bad);
}

TEST(HotkeyProfile, Files) {
    const auto dir = vl::test::temp_dir("hotkeys");
    // A missing file gives no value, which differs from an empty text, read as the original
    // profile.
    EXPECT_FALSE(vl::read_hotkey_profile_file(dir / "HOTKEYS.CFG").has_value());
    std::ofstream(dir / "HOTKEYS.CFG", std::ios::binary) << "# written by hand\n  profile=modern\n";
    EXPECT_EQ(vl::read_hotkey_profile_file(dir / "HOTKEYS.CFG"), std::optional<bool>(true));
    // Over the size limit: refused, although every line of it is good.
    {
        // The block closes the stream, and so flushes it, before the file is read. The 16
        // characters ahead of the blanks put the file 16 bytes over the limit.
        std::ofstream out(dir / "HOTKEYS.CFG", std::ios::binary);
        out << "profile=modern\n#" << std::string(vl::hotkey_profile_size_limit, ' ');
    }
    EXPECT_EQ(vl::test::failure_of([&] { vl::read_hotkey_profile_file(dir / "HOTKEYS.CFG"); }), bad);
    std::filesystem::remove_all(dir);
}

}  // namespace
