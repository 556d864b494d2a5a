// The compositions' parameter readers: absolute host paths, required texts,
// ranged numbers and the importable file types.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "automation/composition.hpp"
#include "support/test_support.hpp"

namespace {

using vl::automation::Composition;
using vl::automation::json::Value;

// A literal that does not parse throws with the parser's own message. The test then fails at its
// cause instead of running on with an empty value.
Value params_of(const std::string& text) {
    Value v;
    std::string error;
    if (!Value::parse(text, v, error)) throw std::runtime_error("bad test JSON: " + error);
    return v;
}

TEST(CompositionParameters, WindowsAbsolutePaths) {
    struct Case {
        std::string text;
        bool absolute;
    };
    // The refused rows each lack one part. "C:x" has no separator after the colon, "\Music" names
    // no drive, "\\server\" has no share, and "." or ".." cannot stand for a server or share. The
    // row with a NUL gives its length of 6 because the plain constructor would stop at the NUL and
    // test "C:\a", which is absolute.
    const std::vector<Case> cases = {
        {"C:\\Music", true},
        {"c:/music", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\x\\..\\y", true},
        {"//server/share", true},
        {"\\\\?\\C:\\x", true},
        {"\\\\?\\UNC\\server\\share\\x", true},
        {"\\\\?\\unc\\server\\share", true},
        {"C:x", false},
        {"C:", false},
        {"1:\\x", false},
        {"\\Music", false},
        {"/music", false},
        {"music\\a.wav", false},
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"\\\\server\\.\\x", false},
        {"\\\\..\\share", false},
        {"\\\\.\\pipe\\x", false},
        {"\\\\?\\UNC\\", false},
        {"\\\\?\\", false},
        {std::string("C:\\a\0b", 6), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Composition::windows_absolute(c.text), c.absolute) << c.text;
}

TEST(CompositionParameters, PathsAreAbsoluteHostTextsKeptAsReceived) {
    const std::string refusal = ": use an absolute host path (Windows drive or UNC share on Windows): ";
    for (const char* text : {"C:music", "/music", "\\\\server"}) {
        // The value is built by hand so that the text reaches the reader without JSON escaping.
        // The refusal must repeat it unchanged at the end.
        Value p;
        p.kind = Value::object_kind;
        p.object["directory"].kind = Value::string_kind;
        p.object["directory"].string = text;
        EXPECT_EQ(vl::test::failure_of([&] { Composition::path(p, "directory"); }),
                  std::string("directory") + refusal + text);
    }
    // The raw literal's two backslashes are one after JSON decoding, so the text is
    // C:/music\a.wav. The mixed separators must come back as they were, with no normalising.
    EXPECT_EQ(Composition::path(params_of(R"({"d":"C:/music\\a.wav"})"), "d").u16string(), u"C:/music\\a.wav");
    EXPECT_EQ(Composition::path(params_of(R"({"d":"\\\\srv\\sh\\\u00e9t\u00e9.wav"})"), "d").u16string(),
              u"\\\\srv\\sh\\\u00e9t\u00e9.wav");
    // A missing key, an empty text, a number, null and a params value that is no object all give
    // the same message. Callers cannot tell absent from mistyped.
    for (const char* params : {R"({})", R"({"d":""})", R"({"d":5})", R"({"d":null})", R"([])"})
        EXPECT_EQ(vl::test::failure_of([&] { Composition::path(params_of(params), "d"); }), "d is required") << params;
    // Text that is not UTF-8 cannot become a host path: the file-system error, whatever its wording.
    for (const std::string& bad : {std::string("C:\\\xff.wav"), std::string("C:\\\xc0\xaf"),
                                  std::string("C:\\\xed\xa0\x80.wav"), std::string("\xe9t\xe9")}) {
        // In turn the bytes are one that UTF-8 never uses, an overlong slash, an encoded surrogate
        // and Latin-1 text. The last has no drive either, yet the encoding error is expected, so
        // decoding must come before the check for an absolute path.
        Value p;
        p.kind = Value::object_kind;
        p.object["d"].kind = Value::string_kind;
        p.object["d"].string = bad;
        try {
            Composition::path(p, "d");
            ADD_FAILURE() << "accepted";
        } catch (const std::filesystem::filesystem_error& e) {
            // The code is compared because the message text differs between standard libraries.
            EXPECT_EQ(e.code(), std::make_error_code(std::errc::illegal_byte_sequence));
        }
    }
}

TEST(CompositionParameters, RequiredTexts) {
    // Spaces count as content and are not trimmed, so a text of blanks would not be empty here.
    EXPECT_EQ(Composition::string(params_of(R"({"name":" x "})"), "name"), " x ");
    for (const char* params : {R"({})", R"({"name":""})", R"({"name":1})", R"({"name":true})", R"("name")"})
        EXPECT_EQ(vl::test::failure_of([&] { Composition::string(params_of(params), "name"); }), "name is required")
            << params;
}

// The fallback stands in only for a missing key. A key that is present with null, a text or a
// boolean is refused and does not fall back.
TEST(CompositionParameters, RangedNumbers) {
    struct Case {
        const char* params;
        uint32_t fallback, minimum, maximum;
        // Signed and 64 bits wide, so that it holds both the -1 mark and 4294967295.
        int64_t expected;  // -1: " out of range"
    };
    // The fallback is checked against the range too: an empty object with fallback 0 and range
    // 1..99 is refused. 4294967296 comes back as 4294967295 when that is the maximum, so large
    // numbers are capped at the 32-bit limit before the range is tested. 2.0 passes as a whole
    // number, 1.5 does not.
    const std::vector<Case> cases = {
        {R"({"n":"10"})", 100, 1, 256, -1},
        {R"({"n":null})", 100, 1, 256, -1},
        {R"({"n":1.5})", 100, 1, 256, -1},
        {R"({"n":-1})", 0, 0, 100000, -1},
        {R"({"n":true})", 0, 0, 100000, -1},
        {R"({"n":4294967296})", 0, 0, 4294967295u, 4294967295},
        {R"({"n":4294967295})", 0, 0, 4294967295u, 4294967295},
        {R"({"n":4294967294})", 0, 0, 4294967295u, 4294967294},
        {R"({})", 100, 1, 256, 100},
        {R"({})", 0, 1, 99, -1},
        {R"({"n":256})", 100, 1, 256, 256},
        {R"({"n":257})", 100, 1, 256, -1},
        {R"({"n":0})", 100, 1, 256, -1},
        {R"({"n":100000})", 0, 0, 100000, 100000},
        {R"({"n":100001})", 0, 0, 100000, -1},
        {R"({"n":2.0})", 0, 0, 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const Value p = params_of(c.params);
        if (c.expected < 0) {
            EXPECT_EQ(vl::test::failure_of([&] { Composition::number(p, "n", c.fallback, c.minimum, c.maximum); }),
                      "n out of range");
        } else {
            EXPECT_EQ(Composition::number(p, "n", c.fallback, c.minimum, c.maximum), uint64_t(c.expected));
        }
    }
}

TEST(CompositionParameters, ImportableTypes) {
    // The type is what follows the last dot of the last path part, in any letter case, and
    // something must stand before that dot. Backslashes have to split parts on every host: on
    // POSIX std::filesystem sees C:\x\.wav as one name with the extension .wav, and it must still
    // be refused.
    const std::vector<std::pair<std::u16string, bool>> cases = {
        {u"C:\\x\\KICK.WAV", true}, {u"C:\\a.Vls", true},         {u"C:\\x.s3i", true},
        {u"C:\\y\\i.VLI", true},    {u"C:\\x.y\\kick.wav", true}, {u"C:\\x\\.wav", false},
        {u"C:\\kick.wave", false},  {u"C:\\kick.vl", false},      {u"C:\\kick", false},
        {u"C:\\a.wav\\kick", false}, {u"C:/a/b.WaV", true},
    };
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(Composition::supported(std::filesystem::path(name)), ok) << std::filesystem::path(name).string();
}

}  // namespace
