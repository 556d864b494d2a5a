/*
 * Reads the keyboard profile as a text with at most one meaningful line, ignoring blank lines and
 * "#" comments. The file reader checks the size first and hands the stream to read_hotkey_profile,
 * which takes lines from next_line under the same limit. Every refusal ends in bad_profile with
 * one common message.
 */
#include "app/config/hotkeys_profile.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace vl {
namespace {

[[noreturn]] void bad_profile() {
    throw std::runtime_error("HOTKEYS.CFG: expected profile=original or profile=modern");
}

// One line without its line feed; false at the end of the text. A line
// longer than the limit, or a text longer than it in total, is refused rather
// than taken into memory.
bool next_line(std::istream& in, std::string& line, uintmax_t& total) {
    line.clear();
    bool any = false;
    for (;;) {
        const int c = in.get();
        // A last line without a line feed still counts; false comes only when nothing was left to
        // read.
        if (c == std::char_traits<char>::eof()) return any;
        any = true;
        // The total runs on across lines and includes line feeds, so many short lines meet the
        // limit as one long line does.
        if (++total > hotkey_profile_size_limit) bad_profile();
        if (c == '\n') return true;
        line.push_back(char(c));
    }
}

}  // namespace

bool read_hotkey_profile(std::istream& text) {
    // Empty until a profile line is met, which lets a second one be refused even when it repeats
    // the first.
    std::optional<bool> result;
    std::string line;
    uintmax_t total = 0;
    while (next_line(text, line, total)) {
        const size_t hash = line.find('#');
        // The comment goes before trimming, so "profile=modern # mine" ends up as
        // "profile=modern".
        if (hash != std::string::npos) line.erase(hash);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const size_t last = line.find_last_not_of(" \t\r");
        const std::string meaningful = line.substr(first, last - first + 1);
        if (result) bad_profile();
        if (meaningful == "profile=original") {
            result = false;
        } else if (meaningful == "profile=modern") {
            result = true;
        } else {
            bad_profile();
        }
    }
    return result.value_or(false);
}

std::optional<bool> read_hotkey_profile_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // The file was opened at its end, so this position is its size; the seek below brings the
    // reader back to the start.
    const std::streamoff end = in.tellg();
    if (end < 0 || uintmax_t(end) > hotkey_profile_size_limit) bad_profile();
    in.seekg(0);
    return read_hotkey_profile(in);
}

const char* hotkey_profile_text(bool modern) { return modern ? "profile=modern\n" : "profile=original\n"; }

}  // namespace vl
