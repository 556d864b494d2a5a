#pragma once
// The key lines of the program's own (Windows) help as a reader sees them:
// the key column, the description and the heading above, and whether the key
// column names keys of the keyboard or only the pointer. The help-key tests
// match their cases to these lines.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ui/pages/help_page.hpp"

namespace helplines {

struct Line {
    std::string key, does;
    std::string section = {};  // the heading above the line
    bool operator<(const Line& o) const { return key != o.key ? key < o.key : does < o.does; }
};

// Whether a key column names keys of the keyboard ("Ctrl-Shift-G", "Home / End",
// "Wheel / Up / Down"), not only mouse actions ("Ctrl-wheel", "Drag a node").
inline bool names_a_key(const std::string& column) {
    static const std::set<std::string> keys = {"Esc",  "Tab",  "Enter", "Space", "Backspace", "PgUp",
                                               "PgDn", "Home", "End",   "Up",    "Down",      "Left",
                                               "Right"};
    std::stringstream alternatives(column);
    std::string alternative;
    bool any = false;
    while (std::getline(alternatives, alternative, '/')) {
        while (!alternative.empty() && alternative.front() == ' ') alternative.erase(0, 1);
        while (!alternative.empty() && alternative.back() == ' ') alternative.pop_back();
        std::string last = alternative.substr(alternative.rfind('-') == std::string::npos ? 0 : alternative.rfind('-') + 1);
        const bool function_key = last.size() >= 2 && last[0] == 'F' && last.find_first_not_of("0123456789", 1) == std::string::npos;
        const bool letter = last.size() == 1 && last[0] >= 'A' && last[0] <= 'Z';
        any = any || function_key || letter || keys.count(last) != 0;
    }
    return any;
}

// Whether a line of the Windows help without a key column is prose (a
// heading has no lower-case letter).
inline bool prose(const std::string& line) {
    for (char c : line)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

// The Windows help's lines with a key column; a continuation line (blanks
// up to the description's column) belongs to the description above it, so
// its words are matched and checked with the line they continue.
inline std::vector<Line> windows_help_lines() {
    std::vector<Line> out;
    std::string section;
    bool continues = false;  // the line before was a key line or its continuation
    for (const char* text : vl::ui::port_help_lines) {
        const std::string line = text;
        const std::size_t gap = line.find("  ");
        const std::size_t words = line.find_first_not_of(' ');
        if (!line.empty() && gap == std::string::npos && !prose(line)) section = line;
        if (continues && gap == 0 && words != std::string::npos) {
            out.back().does += " " + line.substr(words);
            continue;
        }
        continues = !line.empty() && gap != std::string::npos && gap != 0;
        if (continues) out.push_back({line.substr(0, gap), line.substr(line.find_first_not_of(' ', gap)), section});
    }
    return out;
}

// The Windows help's prose: each run of lines without a key column that are
// not headings, joined by blanks, under the heading above it.
inline std::vector<Line> windows_help_prose() {
    std::vector<Line> out;
    std::string section;
    bool in_paragraph = false;
    for (const char* text : vl::ui::port_help_lines) {
        const std::string line = text;
        const bool words = !line.empty() && line.find("  ") == std::string::npos;
        if (words && !prose(line)) section = line;
        if (words && prose(line)) {
            if (in_paragraph)
                out.back().does += " " + line;
            else
                out.push_back({"", line, section});
        }
        in_paragraph = words && prose(line);
    }
    return out;
}

}  // namespace helplines
