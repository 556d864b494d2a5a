/*
 * Checks the JSON reader and writer by feeding literal texts and hand-built values through them
 * and comparing results, messages and bytes exactly. The small helpers wrap Value::parse and check
 * whether it succeeds, so the tests only compare what comes out. Early tests pin down the grammar,
 * the output format and the accessors one rule at a time; the last ones run whole fixture and
 * corpus documents through the same calls. Those read files below the test data and corpus
 * folders, and minimum counts keep an empty folder or list from passing.
 */
#include <cmath>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/test_support.hpp"
#include "util/json.hpp"

using vl::automation::json::Value;

namespace {

// The string starts empty, so the returned message comes from this call alone. The expectation is
// not fatal: if the text parses after all, the caller's comparison still runs.
std::string parse_error(const std::string& text) {
    Value v;
    std::string error;
    EXPECT_FALSE(Value::parse(text, v, error)) << text;
    return error;
}

Value parsed(const std::string& text) {
    Value v;
    std::string error;
    EXPECT_TRUE(Value::parse(text, v, error)) << text << ": " << error;
    return v;
}

// Sets the fields directly instead of parsing, so dump and as_unsigned can be given infinity,
// which the reader refuses as text.
Value number(double x) {
    Value v;
    v.kind = Value::number_kind;
    v.number = x;
    return v;
}

// A depth of 2 gives "[[]]".
std::string nested_arrays(unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(Json, ParseFailuresGiveTheFirstMessage) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Unexpected end of JSON"},
        {"   \t\r\n", "Unexpected end of JSON"},
        {"{", "Expected string"},
        {"{\"a\":1,}", "Expected string"},
        {"[1,]", "Invalid number"},
        {"[1 2]", "Expected , or ]"},
        {"[1", "Expected , or ]"},
        {"{\"k\" 1}", "Expected :"},
        {"{\"k\":1 \"j\":2}", "Expected , or }"},
        {"{\"k\":1", "Expected , or }"},
        {"nul", "Invalid number"},
        {"nfalse", "Invalid number"},
        {"tru", "Invalid number"},
        {"falsey", "Trailing data after JSON"},
        {"1e999", "Invalid number"},
        {"-", "Invalid number"},
        {"NaN", "Invalid number"},
        {"inf", "Invalid number"},
        {"\"a\tb\"", "Control character in string"},
        {"\"abc", "Unterminated string"},
        {"\"\\x\"", "Unknown escape"},
        {"\"\\", "Truncated escape"},
        {"\"\\u12", "Truncated unicode escape"},
        {"\"\\u12\"", "Truncated unicode escape"},
        {"\"\\u12G4\"", "Bad unicode escape"},
        {"\xEF\xBB\xBF{}", "Invalid number"},  // a byte-order mark is not white space
        {"{} {}", "Trailing data after JSON"},
        {"[\"ok\", \"bad\\q\"]", "Unknown escape"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
}

TEST(Json, FailureLeavesOutputUntouched) {
    Value out;
    out.kind = Value::string_kind;
    out.string = "previous";
    std::string error = "earlier";
    // The text breaks off after one element was already read, so a reader that filled its output
    // as it went would be caught here.
    EXPECT_FALSE(Value::parse("[1,", out, error));
    EXPECT_EQ(out.kind, Value::string_kind);
    EXPECT_EQ(out.string, "previous");
    EXPECT_EQ(error, "Unexpected end of JSON");

    // Success does not clear the error string, so callers must go by the return value and not by
    // whether the message is empty.
    error = "kept";
    ASSERT_TRUE(Value::parse("[true]", out, error));
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(out.kind, Value::array_kind);
    EXPECT_TRUE(out.string.empty());  // the old content is dropped
}

TEST(Json, ObjectsSortKeysAndLastDuplicateWins) {
    Value v = parsed("  { \"b\" : 1 , \"a\" : [ true , null ] }  ");
    EXPECT_EQ(Value::dump(v), "{\"a\":[true,null],\"b\":1}");
    Value d = parsed("{\"k\":1,\"k\":2}");
    ASSERT_EQ(d.members().size(), 1u);
    EXPECT_EQ(d.members().at("k").number, 2);
    // Plain byte order: a prefix first, bytes above 0x7F last.
    Value o = parsed("{\"\\u00e9\":1,\"ab\":2,\"a\":3,\"B\":4,\"\":5}");
    // B is 0x42 and a is 0x61, so capitals sort before small letters. The escaped é comes back as
    // its two raw UTF-8 bytes, not as an escape.
    EXPECT_EQ(Value::dump(o), "{\"\":5,\"B\":4,\"a\":3,\"ab\":2,\"\xC3\xA9\":1}");
}

TEST(Json, NumbersFollowStrtod) {
    // Underflow is accepted and gives 0, while overflow such as 1e999 is refused. "007" is
    // decimal, not octal. Vertical tab and form feed are no JSON white space, but strtod skips
    // them before a number.
    const std::pair<std::string, double> cases[] = {
        {"+1", 1}, {".5", 0.5}, {"0x10", 16}, {"007", 7}, {"2.", 2}, {"-0", -0.0},
        {"1e-400", 0}, {"\v\f12", 12}, {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto& [text, expected] : cases) {
        Value v = parsed(text);
        EXPECT_EQ(v.kind, Value::number_kind) << text;
        EXPECT_EQ(v.number, expected) << text;
    }
    // -0.0 == 0.0 holds, so the comparison in the loop cannot see a lost sign.
    EXPECT_TRUE(std::signbit(parsed("-0").number));
}

TEST(Json, StringEscapes) {
    // 0xE9 is binary 00011 101001; the two groups fill 110xxxxx and 10xxxxxx, giving C3 A9. The
    // hex digits may be in either case.
    EXPECT_EQ(parsed("\"\\u00e9\"").string, "\xC3\xA9");
    EXPECT_EQ(parsed("\"\\u00E9\"").string, "\xC3\xA9");
    // Surrogates are not paired: two 3-byte sequences.
    EXPECT_EQ(parsed("\"\\ud83d\\ude00\"").string, "\xED\xA0\xBD\xED\xB8\x80");
    // The explicit length 3 is needed because building the string from the bare literal would stop
    // at the NUL.
    EXPECT_EQ(parsed("\"a\\u0000b\"").string, std::string("a\0b", 3));
    EXPECT_EQ(parsed("\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"").string, "\"/\\\b\f\n\r\t");
    // U+07FF is the last code point that fits two UTF-8 bytes and U+0800 the first that takes
    // three.
    EXPECT_EQ(parsed("\"\\u07FF\\u0800\"").string, "\xDF\xBF\xE0\xA0\x80");
    EXPECT_EQ(parsed("\"\xFF\xFE raw\"").string, "\xFF\xFE raw");  // no UTF-8 check
}

TEST(Json, DumpNumbers) {
    // The expected texts are those of printf's %.17g. Seventeen significant digits bring any
    // finite double back unchanged, at the price of 0.1 showing its rounding. Exponent form starts
    // below 1e-4 and at 1e17, so 1e15 is still written out in full.
    const std::pair<double, std::string> cases[] = {
        {3, "3"},
        {-42, "-42"},
        {-0.0, "-0"},
        {999999999999999, "999999999999999"},
        {1e15, "1000000000000000"},
        {1e17, "1e+17"},
        {2.5, "2.5"},
        {0.1, "0.10000000000000001"},
        {1.5e-7, "1.4999999999999999e-07"},
        {1e-5, "1.0000000000000001e-05"},
        {1e100, "1e+100"},
        {5e-324, "4.9406564584124654e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
        {123456789012345678.0, "1.2345678901234568e+17"},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(Value::dump(number(x)), text) << text;
}

TEST(Json, DumpStringsAndOtherKinds) {
    Value s;
    s.kind = Value::string_kind;
    s.string = "\x1f/\x7f\xC3\xA9\"\\\b\f\n\r\t";
    s.string.push_back('\0');
    EXPECT_EQ(Value::dump(s), "\"\\u001f/\x7f\xC3\xA9\\\"\\\\\\b\\f\\n\\r\\t\\u0000\"");
    Value odd;
    // A kind that dump does not handle yields empty text, which is not valid JSON, rather than
    // null.
    odd.kind = 6;
    EXPECT_EQ(Value::dump(odd), "");
    Value arr;
    arr.kind = Value::array_kind;
    // Both elements are default values. The first dumps as null, and changing only the kind of the
    // second shows that its boolean starts out false.
    arr.array.resize(2);
    arr.array[1].kind = Value::boolean_kind;
    EXPECT_EQ(Value::dump(arr), "[null,false]");
}

TEST(Json, AccessorsAndUnsigned) {
    Value str;
    str.kind = Value::string_kind;
    str.string = "x";
    Value wrong_kind = str;
    // The copy still holds "x", so the empty result below shows that the accessors decide by kind
    // and not by content.
    wrong_kind.kind = Value::number_kind;
    EXPECT_EQ(str.as_string(), "x");
    EXPECT_EQ(wrong_kind.as_string(), "");
    wrong_kind.array.resize(1);
    EXPECT_TRUE(wrong_kind.items().empty());
    EXPECT_TRUE(wrong_kind.members().empty());

    // The argument 7 is the fallback for what is no whole number from 0 to 4294967295: a fraction,
    // a negative, 2^32 or infinity. Negative zero counts as 0.
    const std::pair<double, uint32_t> cases[] = {{3, 3}, {3.5, 7}, {-1, 7}, {4294967296.0, 7},
                                                 {4294967295.0, 4294967295u}, {-0.0, 0}, {INFINITY, 7}};
    for (const auto& [x, expected] : cases) EXPECT_EQ(number(x).as_unsigned(7), expected) << x;
    EXPECT_EQ(str.as_unsigned(7), 7u);
}

TEST(Json, MoveLeavesKindAndScalarsButEmptiesContainers) {
    Value a = parsed("{\"k\":[1,2]}");
    a.string = "text";
    a.number = 9;
    Value b = std::move(a);
    EXPECT_EQ(b.members().size(), 1u);
    // A moved-from value still calls itself an object although its members are gone, so its kind
    // says nothing about its content.
    EXPECT_EQ(a.kind, Value::object_kind);
    EXPECT_EQ(a.number, 9);
    EXPECT_TRUE(a.string.empty());
    EXPECT_TRUE(a.object.empty());
    Value c;
    c = std::move(b);
    EXPECT_TRUE(b.object.empty());
    Value copy = c;  // deep
    copy.object["k"].array.clear();
    EXPECT_EQ(c.object["k"].array.size(), 2u);
}

// Unbounded recursion on hostile network input would overflow the stack.
TEST(Json, NestingLimit) {
    Value v;
    std::string error;
    EXPECT_TRUE(Value::parse(nested_arrays(Value::max_depth), v, error)) << error;
    // Objects and arrays share one depth count: max_depth - 1 arrays around one object land
    // exactly on the limit.
    EXPECT_TRUE(Value::parse(std::string(Value::max_depth - 1, '[') + "{\"k\":1}" +
                                 std::string(Value::max_depth - 1, ']'),
                             v, error))
        << error;
    EXPECT_EQ(parse_error(nested_arrays(Value::max_depth + 1)), "JSON nesting exceeds 512 levels");
    // These brackets are never closed. Getting the nesting message instead of "Unexpected end of
    // JSON" shows that reading stops at the limit.
    EXPECT_EQ(parse_error(std::string(1000000, '[')), "JSON nesting exceeds 512 levels");
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse_error(objects), "JSON nesting exceeds 512 levels");
}

TEST(Json, PythonDocumentsRoundTrip) {
    auto dir = vl::test::data_dir() / "util" / "json";
    std::ifstream list(dir / "cases.txt");
    ASSERT_TRUE(list) << "fixture missing: " << dir;
    std::string input, expect;
    int count = 0;
    // The list holds pairs of file names split at white space, so a fixture name cannot contain a
    // space.
    while (list >> input >> expect) {
        Value v;
        std::string error;
        ASSERT_TRUE(Value::parse(vl::test::read_text(dir / input), v, error)) << input << ": " << error;
        std::string text = Value::dump(v);
        EXPECT_EQ(text, vl::test::read_text(dir / expect)) << input;
        // Dumping must be stable: reading its own output and dumping again gives the same text.
        Value again;
        ASSERT_TRUE(Value::parse(text, again, error)) << input;
        EXPECT_EQ(Value::dump(again), text) << input;
        ++count;
    }
    EXPECT_GT(count, 200);
}

// y_ cases must parse and n_ cases must fail, except the n_number_ cases whose
// syntax strtod accepts (the reader's number syntax is strtod's by design).
TEST(Json, TestSuiteCorpus) {
    const std::set<std::string> strtod_accepts = {
        "n_number_+1.json",
        "n_number_-01.json",
        "n_number_-2..json",
        "n_number_.2e-3.json",
        "n_number_0.e1.json",
        "n_number_2.e+3.json",
        "n_number_2.e-3.json",
        "n_number_2.e3.json",
        "n_number_hex_1_digit.json",
        "n_number_hex_2_digits.json",
        "n_number_neg_int_starting_with_zero.json",
        "n_number_neg_real_without_int_part.json",
        "n_number_real_without_fractional_part.json",
        "n_number_starting_with_dot.json",
        "n_number_with_leading_zero.json",
    };
    auto dir = vl::test::corpus_dir() / "json" / "JSONTestSuite" / "test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int y = 0, n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Names starting with neither y nor n fall through both branches. They are still parsed,
        // but either outcome is accepted.
        std::string name = entry.path().filename().string();
        Value v;
        std::string error;
        bool ok = Value::parse(vl::test::read_text(entry.path()), v, error);
        if (name[0] == 'y') {
            EXPECT_TRUE(ok) << name << ": " << error;
            ++y;
        } else if (name[0] == 'n') {
            // The equality works both ways: a listed name that stops parsing fails the test just
            // as an unlisted one that starts to.
            EXPECT_EQ(ok, strtod_accepts.count(name) == 1) << name;
            if (!ok) {
                EXPECT_FALSE(error.empty()) << name;
            }
            ++n;
        }
    }
    EXPECT_GT(y, 90);
    EXPECT_GT(n, 180);
    Value v;
    std::string error;
    // 500 levels lie just under the limit of 512, so this document has to parse.
    EXPECT_TRUE(Value::parse(vl::test::read_text(dir / "i_structure_500_nested_arrays.json"), v, error)) << error;
    EXPECT_FALSE(Value::parse(vl::test::read_text(dir / "n_structure_100000_opening_arrays.json"), v, error));
    EXPECT_EQ(error, "JSON nesting exceeds 512 levels");
}
