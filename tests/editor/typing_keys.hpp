#pragma once
// Keys written as text for the typing tests: a plain character is typed with
// PatternEditor::input, "^x" is x with Shift held, and "{Name}" is a named key
// packet (with its character word) sent through key_packet.
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "editor/pattern_editor.hpp"

namespace vl::test {

// Packet and character word of the named keys.
inline const std::map<std::string, std::pair<unsigned, unsigned>>& named_keys() {
    static const std::map<std::string, std::pair<unsigned, unsigned>> keys = {
        {"Up", {0x1C8, 0}},         {"Down", {0x1D0, 0}},        {"Left", {0x1CB, 0}},
        {"Right", {0x1CD, 0}},      {"Tab", {0x10F, 9}},         {"Enter", {0x11C, 13}},
        {"Home", {0x1C7, 0}},       {"End", {0x1CF, 0}},         {"PgUp", {0x1C9, 0}},
        {"PgDn", {0x1D1, 0}},       {"Backspace", {0x10E, 8}},   {"AltEnter", {0x211C, 0x1C00}},
        {"AltBksp", {0x210E, 0x0E00}}, {"ShiftDown", {0x3D0, 0}}, {"ShiftRelease", {0x2A, 0}},
    };
    return keys;
}

inline void type_keys(PatternEditor& e, const std::string& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '{') {
            const auto close = keys.find('}', i);
            if (close == std::string::npos) throw std::invalid_argument("unclosed key name");
            const auto& [packet, ch] = named_keys().at(keys.substr(i + 1, close - i - 1));
            e.key_packet(packet, ch);
            i = close;
        } else if (keys[i] == '^' && i + 1 < keys.size()) {
            e.input(keys[++i], 0, true);
        } else {
            e.input(keys[i], 0, false);
        }
    }
}

}  // namespace vl::test
