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

// The Windows help's lines with a key column (headings, text and
// continuation lines have none).
inline std::vector<Line> windows_help_lines() {
    std::vector<Line> out;
    std::string section;
    for (const char* text : vl::ui::port_help_lines) {
        const std::string line = text;
        const std::size_t gap = line.find("  ");
        if (!line.empty() && gap == std::string::npos) section = line;
        if (line.empty() || gap == std::string::npos || gap == 0) continue;
        out.push_back({line.substr(0, gap), line.substr(line.find_first_not_of(' ', gap)), section});
    }
    return out;
}

}  // namespace helplines
