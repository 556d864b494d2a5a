#pragma once
// Helpers of the dialog tests: one shared pattern editor, scripted input and
// the cells a dialog adds over its frame.
#include <functional>
#include <string>
#include <vector>

#include "canvas_support.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/dialogs/editor_dialog.hpp"

namespace vl::test {

inline PatternEditor& shared_editor() {
    static PatternEditor editor;
    return editor;
}

// One key or click of a script.
struct Input {
    enum Kind { key, click, right_click, character } kind = key;
    uint32_t scan = 0, ch = 0;
    bool shift = false, ctrl = false, alt = false;
    int col = 0, row = 0;
};
inline Input K(uint32_t scan, uint32_t ch = 0, bool shift = false, bool ctrl = false, bool alt = false) {
    return {Input::key, scan, ch, shift, ctrl, alt, 0, 0};
}
inline Input C(int col, int row) { return {Input::click, 0, 0, false, false, false, col, row}; }
inline Input R(int col, int row) { return {Input::right_click, 0, 0, false, false, false, col, row}; }
inline Input T(uint32_t ch) { return {Input::character, 0, ch, false, false, false, 0, 0}; }

inline void play(EditorDialog& d, const std::vector<Input>& script) {
    for (const Input& i : script) {
        switch (i.kind) {
        case Input::key: d.key(i.scan, i.ch, i.shift, i.ctrl, i.alt); break;
        case Input::click: d.click(i.col, i.row); break;
        case Input::right_click: d.right_click(i.col, i.row); break;
        case Input::character: d.character(i.ch); break;
        }
    }
}

// Scan codes.
inline constexpr uint32_t ESC = 1, BKSP = 14, TAB = 15, ENTER = 28, SPACE = 57, UP = 200, DOWN = 208,
                          LEFT = 203, RIGHT = 205, HOME = 199, END = 207;

inline std::string row_text(const ui::Canvas& c, int row, int col = 0, int count = 80) {
    std::string s;
    for (int x = col; x < col + count; ++x) s.push_back(char(char_at(c, x, row)));
    return s;
}

// A cell that differs between two canvases: column, row, character, attribute.
struct CellDiff {
    int col, row;
    uint32_t ch, attr;
    bool operator==(const CellDiff&) const = default;
};
inline std::vector<CellDiff> diff(const ui::Canvas& base, const ui::Canvas& drawn) {
    std::vector<CellDiff> out;
    for (int r = 0; r < 50; ++r)
        for (int x = 0; x < 80; ++x)
            if (char_at(base, x, r) != char_at(drawn, x, r) || attr_at(base, x, r) != attr_at(drawn, x, r))
                out.push_back({x, r, char_at(drawn, x, r), attr_at(drawn, x, r)});
    return out;
}
// The cells a text puts down from (col, row), one per character.
inline std::vector<CellDiff> cells(int col, int row, const std::string& s, uint32_t attr) {
    std::vector<CellDiff> out;
    for (std::size_t i = 0; i < s.size(); ++i) out.push_back({col + int(i), row, uint8_t(s[i]), attr});
    return out;
}

}  // namespace vl::test
