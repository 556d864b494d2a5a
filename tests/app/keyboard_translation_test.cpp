// Key translation against the behaviour table, the built-in rules against
// the table typed from their description, and KEYBOARD.CFG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/config/keyboard_translation.hpp"
#include "config_test_util.hpp"

namespace {

using namespace cfgtest;

// Checks how key words turn into characters, and how the rules for that are stored and read. A key
// word holds the scan code in its low byte and the pressed and modifier bits above it; translate
// takes it with the Caps Lock and Num Lock states and a rule array, and returns the new word in
// the low 32 bits and the character in the high 32. The rules come from the built-in table, from
// configuration files or from lists written in the tests. A KeyboardTranslation also keeps an Alt
// keypad entry between calls, so each independent case starts a fresh one.
constexpr uint32_t P = 0x100;  // pressed
// Left and right modifiers have separate bits, so rules can tell the sides apart. P | LS | 30 is
// 0x31E, A with the left Shift.
constexpr uint32_t LS = 0x200, RS = 0x400, LC = 0x800, RC = 0x1000, LA = 0x2000, RA = 0x4000;

// Each row holds scan code, condition and value in that order; at() throws on a shorter row.
std::vector<vl::KeyboardRule> rules_of(const Value& list) {
    std::vector<vl::KeyboardRule> out;
    for (const Value& r : list.array) {
        out.push_back({uint32_t(r.array.at(0).number), uint32_t(r.array.at(1).number), uint32_t(r.array.at(2).number)});
    }
    return out;
}

TEST(KeyboardRules, BuiltInRulesEqualTheirTable) {
    const auto expected = rules_of(load("keyboard_builtin.json"));
    // Both sizes are asserted before the loop, which indexes the two tables side by side.
    ASSERT_EQ(expected.size(), 175u);
    ASSERT_EQ(vl::default_keyboard_rules.size(), 175u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& r = vl::default_keyboard_rules[i];
        EXPECT_EQ(r, expected[i]) << i << ": " << r.scan_code << " " << r.condition << " " << r.value;
    }
    // The same rules stored as a file (grouped by scan code) read back into
    // the same rules, in group order.
    const auto from_file = vl::read_keyboard_config_file(data() / "keyboard_builtin.cfg");
    ASSERT_TRUE(from_file.has_value());
    auto grouped = expected;
    // Scan codes in the order of their first rule, which is the group order expected from the
    // file.
    std::vector<uint32_t> first_seen;
    for (const auto& r : expected) {
        if (std::find(first_seen.begin(), first_seen.end(), r.scan_code) == first_seen.end()) {
            first_seen.push_back(r.scan_code);
        }
    }
    // The sort must be stable, so that rules of one scan code keep their order: scan codes 30, 31,
    // 30 become first 30, second 30, 31.
    std::stable_sort(grouped.begin(), grouped.end(), [&](const vl::KeyboardRule& a, const vl::KeyboardRule& b) {
        return std::find(first_seen.begin(), first_seen.end(), a.scan_code) <
               std::find(first_seen.begin(), first_seen.end(), b.scan_code);
    });
    EXPECT_EQ(*from_file, grouped);
}

// One call of translate: the word and lock states going in, then the word and character expected
// back.
struct Key {
    uint32_t word;
    bool caps, num;
    uint32_t out_word, character;
};

TEST(KeyboardTranslation, BuiltInRules) {
    // Some patterns in the rows: Shift and Caps Lock cancel out for letters; Alt with a letter
    // gives the scan code times 256, so 30 gives 7680; a release gives no character. Without Num
    // Lock 71 becomes 199, which is 71 + 128, on press and release alike, while 156 becomes 28 in
    // either Num Lock state.
    const Key keys[] = {
        {P | 30, false, true, P | 30, 'a'},
        {P | LS | 30, false, true, P | LS | 30, 'A'},
        {P | 30, true, true, P | 30, 'A'},
        {P | RS | 30, true, true, P | RS | 30, 'a'},
        {P | LS | RS | 50, true, true, P | LS | RS | 50, 'm'},
        {P | LC | 30, false, true, P | LC | 30, 1},
        {P | RC | 44, true, true, P | RC | 44, 26},
        {P | LC | LS | 30, false, true, P | LC | LS | 30, 0},
        {P | LA | 30, false, true, P | LA | 30, 30 * 256},
        {P | RA | 50, false, true, P | RA | 50, 50 * 256},
        {P | LA | LC | 30, false, true, P | LA | LC | 30, 0},
        {P | LC | 14, false, true, P | LC | 14, 127},
        {P | LS | 15, false, true, P | LS | 15, 3840},
        {P | 15, false, true, P | 15, 0},
        {P | 2, true, true, P | 2, '1'},
        {P | RS | 2, false, true, P | RS | 2, '!'},
        {P | LS | 13, false, true, P | LS | 13, '+'},
        {P | LS | 43, true, true, P | LS | 43, '|'},
        {P | LS | 57, false, true, P | LS | 57, ' '},
        {P | 181, false, true, P | 181, '/'},
        {30, false, true, 30, 0},
        // Keypad: digits with Num Lock, renumbered keys without it.
        {P | 71, false, true, P | 71, '7'},
        {P | 71, false, false, P | 199, 0},
        {P | 83, false, true, P | 83, '.'},
        {P | 83, false, false, P | 211, 0},
        {P | 74, false, false, P | 74, '-'},
        {P | 78, false, false, P | 78, '+'},
        {P | 55, false, false, P | 55, '*'},
        {71, false, false, 199, 0},
        {P | LS | 156, false, true, P | LS | 28, 0},
        {P | RC | 156, false, false, P | RC | 28, 0},
    };
    for (const Key& k : keys) {
        vl::KeyboardTranslation t;
        const uint64_t r = t.translate(k.word, k.caps, k.num, vl::default_keyboard_rules.data(),
                                       vl::default_keyboard_rules.size());
        EXPECT_EQ(uint32_t(r), k.out_word) << std::hex << k.word << " caps " << k.caps << " num " << k.num;
        EXPECT_EQ(uint32_t(r >> 32), k.character) << std::hex << k.word << " caps " << k.caps << " num " << k.num;
        // Holding Alt with a letter key must not start a keypad entry.
        EXPECT_FALSE(t.active);
    }
}

// Alt held, keypad digits, Alt released: the character on the release.
uint32_t alt_entry(std::initializer_list<uint32_t> keypad_scans, uint32_t alt_scan = 56, bool num = true) {
    // One object serves the whole sequence, since the code builds up in it from digit to digit.
    vl::KeyboardTranslation t;
    const auto* rules = vl::default_keyboard_rules.data();
    const size_t n = vl::default_keyboard_rules.size();
    // The modifier bit must fit the Alt key used: 56 is the left one, and 184, which is 56 + 128,
    // the right one.
    const uint32_t alt = alt_scan == 56 ? LA : RA;
    t.translate(P | alt | alt_scan, false, num, rules, n);
    for (uint32_t scan : keypad_scans) {
        const uint64_t r = t.translate(P | alt | scan, false, num, rules, n);
        // While Alt is held, a digit types nothing itself.
        EXPECT_EQ(uint32_t(r >> 32), 0u);
        t.translate(alt | scan, false, num, rules, n);
    }
    // The word carries neither the pressed bit nor the Alt bit: this is the release that delivers
    // the character.
    const uint64_t released = t.translate(alt_scan, false, num, rules, n);
    EXPECT_FALSE(t.active);
    // The entry is over: another Alt release types nothing.
    EXPECT_EQ(uint32_t(t.translate(alt_scan, false, num, rules, n) >> 32), 0u);
    return uint32_t(released >> 32);
}

TEST(KeyboardTranslation, AltKeypadCodes) {
    // The arguments are keypad scan codes, not digits: 79, 80 and 81 are 1, 2 and 3; 76 and 77 are
    // 5 and 6. So 77, 76 makes 6 * 10 + 5 = 65. Codes are taken modulo 256 before the test against
    // 32.
    EXPECT_EQ(alt_entry({77, 76}), 65u);                // 6, 5
    EXPECT_EQ(alt_entry({77, 76}, 184), 65u);           // right Alt, extended
    EXPECT_EQ(alt_entry({77, 76}, 56, false), 65u);     // Num Lock off
    EXPECT_EQ(alt_entry({81}), 0u);                     // 3 is below 32
    EXPECT_EQ(alt_entry({81, 79}), 0u);                 // 31: the last code that types nothing
    EXPECT_EQ(alt_entry({81, 80}), 32u);                // 32: the first that types
    EXPECT_EQ(alt_entry({80, 76, 77, 76}), 0u);         // 2565 wraps to 5
    EXPECT_EQ(alt_entry({81, 80, 79}), 65u);            // 321 wraps to 65
    EXPECT_EQ(alt_entry({80, 76, 76}), 255u);           // 255
    EXPECT_EQ(alt_entry({}), 0u);                       // Alt alone
}

TEST(KeyboardTranslation, LoadedRulesReplaceTheBuiltInOnes) {
    const auto rules = vl::read_keyboard_config_file(data() / "keyboard_a_only.cfg");
    ASSERT_TRUE(rules.has_value());
    struct Case {
        uint32_t word;
        bool caps;
        uint32_t character;
    };
    // The file's rules give 97, a small a, when Shift and Caps Lock are both off or both on. Keys
    // 2 and 31 give 0, so nothing falls back to the built-in rules.
    for (const Case& c : {Case{P | 30, false, 97}, Case{P | LS | 30, true, 97}, Case{P | LS | 30, false, 0},
                          Case{P | 30, true, 0}, Case{P | 2, false, 0}, Case{P | 31, false, 0}}) {
        vl::KeyboardTranslation t;
        EXPECT_EQ(uint32_t(t.translate(c.word, c.caps, true, rules->data(), rules->size()) >> 32), c.character)
            << std::hex << c.word;
    }
}

TEST(KeyboardTranslation, ConditionsOfOneSide) {
    // As the cases show, condition 6 wants the left Alt alone and 7 the right Alt alone; both Alts
    // together, or an added Shift, match neither. Conditions 9 and 8 part scan code 31 by Num Lock
    // off and on, and 5 accepts both Alts at once. No case expects the 9 of the first rule.
    const std::vector<vl::KeyboardRule> rules = {{30, 11, 9}, {30, 6, 1}, {30, 7, 2}, {31, 9, 3}, {31, 8, 4},
                                                 {32, 5, 5},  {32, 0, 6}};
    struct Case {
        uint32_t word;
        bool num;
        uint32_t character;
    };
    for (const Case& c : {Case{P | LA | 30, true, 1}, Case{P | RA | 30, true, 2}, Case{P | LA | RA | 30, true, 0},
                          Case{P | LA | LS | 30, true, 0}, Case{P | 30, true, 0}, Case{P | 31, false, 3},
                          Case{P | 31, true, 4}, Case{P | LS | 31, false, 0}, Case{P | LA | RA | 32, true, 5},
                          Case{P | 32, true, 6}}) {
        vl::KeyboardTranslation t;
        EXPECT_EQ(uint32_t(t.translate(c.word, false, c.num, rules.data(), rules.size()) >> 32), c.character)
            << std::hex << c.word;
    }
}

TEST(KeyboardConfigFile, Cases) {
    const Value cases = load("keyboard_cases.json");
    // Guards against a short or empty case list, with which the loop would pass without checking
    // much.
    ASSERT_GT(cases.array.size(), 10u);
    for (const Value& c : cases.array) {
        SCOPED_TRACE(c.object.at("name").string);
        const fs::path file = data() / c.object.at("file").string;
        // A case with a message expects reading to fail with exactly that text; the others expect
        // a list of rules.
        if (c.object.count("message")) {
            EXPECT_EQ(vl::test::failure_of([&] { vl::read_keyboard_config_file(file); }), c.object.at("message").string);
        } else {
            const auto rules = vl::read_keyboard_config_file(file);
            ASSERT_TRUE(rules.has_value());
            EXPECT_EQ(*rules, rules_of(c.object.at("expect")));
        }
    }
    // A file that does not exist gives an empty result, not a failure.
    EXPECT_FALSE(vl::read_keyboard_config_file(data() / "absent.cfg").has_value());
    // A single byte is too short to hold the length at the start.
    EXPECT_EQ(vl::test::failure_of([] { vl::parse_keyboard_config(std::vector<uint8_t>{6}); }),
              "Truncated KEYBOARD.CFG length");
}

}  // namespace
