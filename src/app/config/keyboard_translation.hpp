#pragma once
// Key words to typed characters: the KEYBOARD.CFG rules (or the built-in US
// rules), Alt plus keypad digits, and the renumbering of keypad keys.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vl {

// A key word: low byte the scan code (extended keys + 128), high byte the
// flags: bit 0 pressed, 1 left Shift, 2 right Shift, 3 left Ctrl, 4 right
// Ctrl, 5 left Alt, 6 right Alt.
struct KeyboardRule {
    uint32_t scan_code = 0;
    uint32_t condition = 0;  // 0..10
    uint32_t value = 0;      // the character (low 16 bits), or a digit for condition 10
    bool operator==(const KeyboardRule&) const = default;
};

// The built-in US rules used while no KEYBOARD.CFG is loaded.
extern const std::array<KeyboardRule, 175> default_keyboard_rules;

// The state of an Alt+keypad entry; the window clears it on losing the focus.
struct KeyboardTranslation {
    bool active = false;
    uint8_t code = 0;

    // Low 32 bits: the key word (keypad keys renumbered without Num Lock,
    // keypad Enter as Enter); high 32 bits: the character, 0 for none.
    uint64_t translate(uint32_t key_word, bool caps_lock, bool num_lock, const KeyboardRule* rules, size_t rule_count);
};

// The loaded KEYBOARD.CFG rules.
struct KeyboardConfig {
    bool loaded = false;
    std::vector<KeyboardRule> rules;
};

// Only this much of KEYBOARD.CFG is read.
inline constexpr size_t keyboard_config_read_limit = 65537;

// The rules of a KEYBOARD.CFG image (at most its first 65,537 bytes count);
// throws CoreError with the reason.
std::vector<KeyboardRule> parse_keyboard_config(std::span<const uint8_t> bytes);

// Reads KEYBOARD.CFG: nothing when no such file exists, the rules when it is
// valid, else a CoreError ("Cannot open KEYBOARD.CFG", "Truncated
// KEYBOARD.CFG", "Cannot read KEYBOARD.CFG" or a table error).
std::optional<std::vector<KeyboardRule>> read_keyboard_config_file(const std::filesystem::path& path);

}  // namespace vl
