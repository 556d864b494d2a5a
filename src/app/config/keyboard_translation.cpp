/*
 * Turns key words into characters through a list of rules, and reads such lists from KEYBOARD.CFG.
 * A rule matches on scan code and a condition about modifiers and locks, which condition_holds
 * decides; translate takes the first rule that matches. Alt plus keypad digits builds a code over
 * several calls in the members active and code, and releasing Alt delivers it. The file reader
 * caps the bytes it loads and leaves the checks on the table to parse_keyboard_config.
 */
#include "app/config/keyboard_translation.hpp"

#include <fstream>
#include <set>
#include <system_error>

#include "core/error.hpp"

namespace vl {
namespace {

// These masks apply to the flags after translate has shifted them down from the second byte of the
// key word.
constexpr uint32_t pressed = 0x01;
constexpr uint32_t left_shift = 0x02, right_shift = 0x04;
constexpr uint32_t left_ctrl = 0x08, right_ctrl = 0x10;
constexpr uint32_t left_alt = 0x20, right_alt = 0x40;
constexpr uint32_t any_shift = left_shift | right_shift;
constexpr uint32_t any_ctrl = left_ctrl | right_ctrl;
constexpr uint32_t any_alt = left_alt | right_alt;

// The array size must equal the number of add calls: 10 + 16 + 52 + 12 + 11 + 1 + 52 + 11 + 10 =
// 175. Whoever adds or drops a rule must change it here, at the definition and in the header.
constexpr std::array<KeyboardRule, 175> build_default_rules() {
    std::array<KeyboardRule, 175> rules{};
    size_t n = 0;
    auto add = [&](uint32_t scan, uint32_t condition, uint32_t value) { rules[n++] = {scan, condition, value}; };
    // Scan codes of the letter keys and their letters, in scan-code order.
    constexpr uint32_t letter_scans[26] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                           33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
    constexpr char letters[27] = "QWERTYUIOPASDFGHJKLZXCVBNM";

    constexpr char digits[11] = "1234567890";
    for (uint32_t i = 0; i < 10; ++i) add(2 + i, 0, uint32_t(digits[i]));
    constexpr struct {
        uint32_t scan;
        char c;
    } plain[] = {{12, '-'}, {13, '='}, {26, '['}, {27, ']'}, {39, ';'}, {40, '\''}, {41, '`'},  {43, '\\'},
                 {51, ','}, {52, '.'}, {53, '/'}, {55, '*'}, {57, ' '}, {74, '-'},  {78, '+'}, {181, '/'}};
    for (const auto& p : plain) add(p.scan, 0, uint32_t(p.c));

    // Conditions 1 and 2 split each letter between them: capitals when exactly one of Shift and
    // Caps Lock is on, small letters when both or neither are.
    for (uint32_t i = 0; i < 26; ++i) add(letter_scans[i], 1, uint32_t(letters[i]));
    for (uint32_t i = 0; i < 26; ++i) add(letter_scans[i], 2, uint32_t(letters[i] - 'A' + 'a'));

    constexpr char shifted_digits[13] = "!@#$%^&*()_+";
    // Covers scan codes 2 to 13, two more than the digits, so "_" and "+" land on the keys of "-"
    // and "=".
    for (uint32_t i = 0; i < 12; ++i) add(2 + i, 3, uint32_t(shifted_digits[i]));
    constexpr struct {
        uint32_t scan;
        uint32_t value;
    } shifted[] = {{15, 3840}, {26, '{'}, {27, '}'}, {39, ':'}, {40, '"'}, {41, '~'},
                   {43, '|'},  {51, '<'}, {52, '>'}, {53, '?'}, {57, ' '}};
    for (const auto& s : shifted) add(s.scan, 3, s.value);

    add(14, 4, 127);
    // Ctrl with a letter gives its control code: "Q" is 81, and 81 - 64 = 17.
    for (uint32_t i = 0; i < 26; ++i) add(letter_scans[i], 4, uint32_t(letters[i] - 64));
    // Alt with a letter has no character, so the scan code goes into the high byte over a zero low
    // byte: 16 * 256 = 4096 for "Q". The value 3840 for Shift with scan code 15 has the same form.
    for (uint32_t i = 0; i < 26; ++i) add(letter_scans[i], 5, letter_scans[i] * 256);

    constexpr struct {
        uint32_t scan;
        char c;
    } keypad[] = {{71, '7'}, {72, '8'}, {73, '9'}, {75, '4'}, {76, '5'}, {77, '6'},
                  {79, '1'}, {80, '2'}, {81, '3'}, {82, '0'}, {83, '.'}};
    for (const auto& k : keypad) add(k.scan, 8, uint32_t(k.c));
    // Stops before the last entry, the point, which is no digit. The values are numbers 0 to 9
    // rather than characters, as translate does arithmetic with them.
    for (size_t i = 0; i < 10; ++i) add(keypad[i].scan, 10, uint32_t(keypad[i].c - '0'));
    return rules;
}

// Conditions 5 and 10 test the same keys and differ only in what translate does with the value.
// Conditions 6 and 7 want exactly one Alt key, so holding both satisfies neither.
bool condition_holds(uint32_t condition, uint32_t flags, bool caps_lock, bool num_lock) {
    const bool shift = flags & any_shift, ctrl = flags & any_ctrl, alt = flags & any_alt;
    switch (condition) {
    case 0: return !shift && !ctrl && !alt;
    case 1: return !ctrl && !alt && shift != caps_lock;
    case 2: return !ctrl && !alt && shift == caps_lock;
    case 3: return !ctrl && !alt && shift;
    case 4: return ctrl && !shift && !alt;
    case 5:
    case 10: return alt && !shift && !ctrl;
    case 6: return (flags & any_alt) == left_alt && !shift && !ctrl;
    case 7: return (flags & any_alt) == right_alt && !shift && !ctrl;
    case 8: return !shift && !ctrl && !alt && num_lock;
    case 9: return !shift && !ctrl && !alt && !num_lock;
    default: return false;
    }
}

}  // namespace

const std::array<KeyboardRule, 175> default_keyboard_rules = build_default_rules();

uint64_t KeyboardTranslation::translate(uint32_t key_word, bool caps_lock, bool num_lock, const KeyboardRule* rules,
                                        size_t rule_count) {
    const uint32_t scan = key_word & 0xFF;
    const uint32_t flags = (key_word >> 8) & 0xFF;
    uint32_t character = 0;
    if (flags & pressed) {
        for (size_t i = 0; i < rule_count; ++i) {
            const KeyboardRule& r = rules[i];
            if (r.scan_code != scan || r.condition > 10) continue;
            if (!condition_holds(r.condition, flags, caps_lock, num_lock)) continue;
            if (r.condition == 10) {
                active = true;
                // Digits shift in decimal and the cast keeps the result modulo 256: 1, 3, 0 gives
                // 130, while 3, 0, 0 gives 300 - 256 = 44. No character is sent yet.
                code = uint8_t(code * 10 + r.value);
            } else {
                character = r.value & 0xFFFF;
            }
            // The first matching rule wins, so the order of the list matters where conditions
            // overlap.
            break;
        }
    } else if ((scan & 0x7F) == 56 && active) {
        // Reached when either Alt key is released, as the mask folds 184 onto 56. Codes below 32
        // give no character, and the state is cleared for the next entry.
        active = false;
        character = code >= 32 ? code : 0;
        code = 0;
    }
    uint32_t word = key_word;
    // Renumbers only the returned word; the rules above were matched against the scan code as it
    // came in. Without Num Lock 71 becomes 199, but 74 and 78, the keypad minus and plus, stay as
    // they are.
    if (scan >= 71 && scan <= 83 && !num_lock && scan != 74 && scan != 78) {
        word = key_word + 128;
    } else if (scan == 156) {
        word = (key_word & ~uint32_t(0xFF)) | 28;
    }
    return uint64_t(word) | (uint64_t(character) << 32);
}

// The image is a little-endian length, then groups of a scan code, three-byte rules and a closing
// 255, with one more 255 ending the table. 06 00 1E 00 61 00 FF FF gives one rule: scan code 30,
// condition 0, value 97. Bytes beyond the stated length are ignored.
std::vector<KeyboardRule> parse_keyboard_config(std::span<const uint8_t> bytes) {
    if (bytes.size() > keyboard_config_read_limit) bytes = bytes.first(keyboard_config_read_limit);
    if (bytes.size() < 2) throw CoreError("Truncated KEYBOARD.CFG length");
    const size_t n = bytes[0] | (bytes[1] << 8);
    if (n == 0 || bytes.size() < n + 2) throw CoreError("Truncated KEYBOARD.CFG table");
    const size_t end = 2 + n;
    std::vector<KeyboardRule> rules;
    std::set<uint32_t> seen;
    size_t pos = 2;
    for (;;) {
        if (pos >= end) throw CoreError("Missing KEYBOARD.CFG table terminator");
        const uint32_t scan = bytes[pos++];
        if (scan == 255) return rules;
        if (pos >= end) throw CoreError("Unterminated KEYBOARD.CFG scan group");
        // A repeated scan code keeps its first group; later ones are still checked but add no
        // rules.
        const bool keep = seen.insert(scan).second;
        for (;;) {
            // In range because the checks before this loop and at its end both require pos < end.
            const uint32_t condition = bytes[pos];
            if (condition == 255) {
                ++pos;
                break;
            }
            if (pos + 3 > end) throw CoreError("Truncated KEYBOARD.CFG rule");
            if (condition > 10) throw CoreError("Invalid KEYBOARD.CFG condition");
            if (keep) rules.push_back({scan, condition, uint32_t(bytes[pos + 1] | (bytes[pos + 2] << 8))});
            pos += 3;
            if (pos >= end) throw CoreError("Unterminated KEYBOARD.CFG scan group");
        }
    }
}

std::optional<std::vector<KeyboardRule>> read_keyboard_config_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::error_code ec;
        // Tells a missing file, which is no error, from one that exists but cannot be opened.
        if (!std::filesystem::exists(path, ec)) return std::nullopt;
        throw CoreError("Cannot open KEYBOARD.CFG");
    }
    const std::streamoff end = in.tellg();
    if (end < 0) throw CoreError("Cannot read KEYBOARD.CFG");
    if (end < 2) throw CoreError("Truncated KEYBOARD.CFG");
    const size_t wanted = size_t(std::min<std::streamoff>(end, std::streamoff(keyboard_config_read_limit)));
    std::vector<uint8_t> bytes(wanted);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(wanted));
    if (in.bad()) throw CoreError("Cannot read KEYBOARD.CFG");
    // Fewer bytes than wanted may have arrived; the parser must see only those, not the zeros
    // behind them.
    bytes.resize(size_t(in.gcount()));
    return parse_keyboard_config(bytes);
}

}  // namespace vl
