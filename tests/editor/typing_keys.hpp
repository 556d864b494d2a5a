/*
 * Replays a key script into a PatternEditor, one key at a time from left to right. Only braced
 * names go through the table; other characters go straight to the editor's input. The editor's
 * return values are dropped, so a test has to check its state afterwards.
 */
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
    // Built on the first call and shared by later ones, so references into it stay valid after the
    // call.
    static const std::map<std::string, std::pair<unsigned, unsigned>> keys = {
        {"Up", {0x1C8, 0}},         {"Down", {0x1D0, 0}},        {"Left", {0x1CB, 0}},
        {"Right", {0x1CD, 0}},      {"Tab", {0x10F, 9}},         {"Enter", {0x11C, 13}},
        {"Home", {0x1C7, 0}},       {"End", {0x1CF, 0}},         {"PgUp", {0x1C9, 0}},
        {"PgDn", {0x1D1, 0}},       {"Backspace", {0x10E, 8}},   {"AltEnter", {0x211C, 0x1C00}},
        {"AltBksp", {0x210E, 0x0E00}}, {"ShiftDown", {0x3D0, 0}}, {"ShiftRelease", {0x2A, 0}},
        {"AltHome", {0x21C7, 0xC700}}, {"AltEnd", {0x21CF, 0xCF00}},  {"AltLeft", {0x21CB, 0xCB00}},
        {"AltRight", {0x21CD, 0xCD00}}, {"AltUp", {0x21C8, 0xC800}},  {"AltDown", {0x21D0, 0xD000}},
        {"CtrlHome", {0x9C7, 0}},      {"CtrlEnd", {0x9CF, 0}},       {"CtrlPgUp", {0x9C9, 0}},
        {"CtrlPgDn", {0x9D1, 0}},      {"Alt0", {0x210B, 0x0B00}},    {"AltD", {0x2120, 0x2000}},
        {"AltN", {0x2131, 0x3100}},    {"AltBackslash", {0x212B, 0x2B00}}, {"Slash", {0x135, '/'}},
        {"CtrlC", {0x92E, 3}},         {"CtrlH", {0x923, 8}},         {"CtrlT", {0x914, 20}},
        {"CtrlV", {0x92F, 22}},        {"CtrlJ", {0x924, 10}},        {"ScrollLock", {0x146, 0}},
        {"CtrlEnter", {0x91C, 10}},    {"CtrlBksp", {0x90E, 0x7F}},   {"CtrlKpPlus", {0x94E, 0}},
        {"CtrlKpMinus", {0x94A, 0}},   {"ShiftKpPlus", {0x34E, '+'}}, {"ShiftKpMinus", {0x34A, '-'}},
    };
    return keys;
}

inline void type_keys(PatternEditor& e, const std::string& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A bare '{' starts a name, so the brace itself has to be written "^{"; a '}' outside a
        // name is typed as it stands.
        if (keys[i] == '{') {
            const auto close = keys.find('}', i);
            if (close == std::string::npos) throw std::invalid_argument("unclosed key name");
            // For "{Tab}" at i = 0, close is 4 and substr(1, 3) gives "Tab". An unknown name makes
            // at() throw std::out_of_range, after the earlier keys have already reached the
            // editor.
            const auto& [packet, ch] = named_keys().at(keys.substr(i + 1, close - i - 1));
            e.key_packet(packet, ch);
            // Stops on the brace, and the loop's ++i steps past it.
            i = close;
        } else if (keys[i] == '^' && i + 1 < keys.size()) {
            // The increment consumes the shifted character, so "^^" is '^' with Shift; a '^'
            // ending the string is typed plain.
            e.input(keys[++i], 0, true);
        } else {
            e.input(keys[i], 0, false);
        }
    }
}

}  // namespace vl::test
