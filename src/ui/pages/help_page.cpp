// The help page: scrolling and switching between the two texts, the body on
// the 80x50 screen, the cards the high-resolution skin draws, and the footer.
#include "ui/pages/help_page.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "devices/diagnostics.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// The build's year, unless the build sets it.
std::string build_year() {
#ifdef VL_BUILD_YEAR
    return VL_BUILD_YEAR;
#else
    // __DATE__ has the form "Mmm dd yyyy", so the text from index 7 is the four-digit year.
    return std::string(__DATE__).substr(7);
#endif
}

// Must equal the size of port_help_lines, because help_line checks an index against this number
// before reading that table.
constexpr uint32_t port_line_count = 94;

// Contexts from 15 up count as having no lines, which keeps the null entry 15 of the context table
// from being read.
uint32_t line_count(const HelpDisplay& h) {
    if (h.windows_help) return port_line_count;
    return h.context < 15 ? original_help_lengths[h.context] : 0;
}

// The largest scroll position that still fills the page: 94 lines in 32 rows give 62, and a text
// shorter than the page gives 0.
uint32_t highest_top(uint32_t lines, uint32_t rows) { return lines > rows ? lines - rows : 0; }

// A line of the help as bytes with its start column, substitutions applied;
// false when the row stays empty.
bool help_line(const HelpDisplay& h, uint64_t index, std::string& bytes, int& column) {
    if (h.windows_help) {
        if (index >= port_line_count) return false;
        bytes = port_help_lines[std::size_t(index)];
        column = 3;
        return true;
    }
    if (h.context >= 15 || index >= original_help_lengths[h.context]) return false;
    const HelpLine& line = original_help_contexts[h.context][std::size_t(index)];
    // Such a line still counts in line_count, so it takes up a row when scrolling although nothing
    // is drawn.
    if (line.column > 79) return false;
    column = int(line.column);
    bytes = reinterpret_cast<const char*>(line.text);
    // With the modern keys, three entries of context 1 are replaced by their new shortcuts, while
    // the start column is kept. The test on the character after "Ctrl-C" leaves a line alone when
    // an 'r' follows directly.
    if (h.modern_keys && h.context == 1 && bytes.size() > 5) {
        if (bytes.compare(0, 6, "Ctrl-V") == 0)
            bytes = "Ctrl-Shift-L      Display default volume (Modern)";
        else if (bytes.compare(0, 6, "Ctrl-Z") == 0)
            bytes = "Ctrl-Shift-M      Change MIDI playback trigger (Modern)";
        else if (bytes.compare(0, 6, "Ctrl-C") == 0 && (bytes.size() == 6 || bytes[6] != 'r'))
            bytes = "Ctrl-Shift-C      Toggle centralise cursor (Modern)";
    }
    return true;
}

// Run codes expanded; attribute switches dropped (cards are plain text).
std::string plain(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = (unsigned char)bytes[i];
        // The bytes FF 05 2D become five '-' characters. A code cut off by the end of the line
        // fails the length test and is copied as an ordinary byte.
        if (b == 0xFF && i + 2 < bytes.size()) {
            out.append((unsigned char)bytes[i + 1], bytes[i + 2]);
            i += 2;
        } else if (b == 0xFE && i + 1 < bytes.size()) {
            ++i;
        } else {
            out += char(b);
        }
    }
    return out;
}

// In the Windows help two spaces in a row separate a key from its description, so a non-empty line
// without them is taken as a heading.
bool is_heading(const std::string& line) { return !line.empty() && line.find("  ") == std::string::npos; }

}  // namespace

const std::string port_help_version =
    std::string("Ferrow Vodi v") + diagnostics::program_version() + " / " + build_year();
const std::string port_help_hint = "Tab: VL / Windows help";
const std::string port_help_credit = "Vorlune Dirurez for Windows";

void HelpDisplay::move(int step) {
    // The sum is formed in 64 bits, so a step above the first line goes negative instead of
    // wrapping: top 3 with step -10 ends at 0.
    const uint32_t high = highest_top(line_count(*this), rows);
    const int64_t t = int64_t(top) + step;
    top = t < 0 ? 0 : (t > int64_t(high) ? high : uint32_t(t));
}

void HelpDisplay::toggle_port() {
    if (windows_help) {
        windows_help = 0;
        const uint32_t lines = context < 15 ? original_help_lengths[context] : 0;
        // The limit is worked out again because a saved position may lie beyond the last full page
        // of the current context.
        top = std::min(saved_top, highest_top(lines, rows));
    } else {
        // Only the position in the editor's own help is remembered; the Windows help opens at its
        // first line each time.
        saved_top = top;
        windows_help = 1;
        top = 0;
    }
}

void Canvas::help_body(const State& state) {
    const HelpDisplay& h = state.help;
    // Rows 13..44 show 32 lines cell by cell, except for the Windows help in the modern look,
    // which becomes cards. The footer follows in both cases.
    if (!(h.windows_help && modern)) {
        const uint32_t lines = line_count(h);
        for (int r = 13; r <= 44; ++r) {
            const uint64_t index = uint64_t(h.top) + uint64_t(r - 13);
            if (index >= lines) break;
            std::string bytes;
            int col = 0;
            if (!help_line(h, index, bytes, col)) continue;
            if (h.windows_help && is_heading(bytes)) {
                text(col, r, bytes, 0x13);
                continue;
            }
            // Each line starts with attribute 6; a switch takes no cell and lasts until the next
            // switch or the end of the line.
            unsigned attr = 6;
            for (std::size_t i = 0; i < bytes.size() && col <= 79; ++i) {
                const unsigned char b = (unsigned char)bytes[i];
                if (b == 0xFF && i + 2 < bytes.size()) {
                    const unsigned n = (unsigned char)bytes[i + 1], g = (unsigned char)bytes[i + 2];
                    for (unsigned k = 0; k < n && col <= 79; ++k) glyph(col++, r, g, attr);
                    i += 2;
                } else if (b == 0xFE && i + 1 < bytes.size()) {
                    attr = (unsigned char)bytes[++i];
                } else {
                    glyph(col++, r, b, attr);
                }
            }
        }
    } else {
        port_help_cards(state);
    }
    help_footer(80, 50);
}

void Canvas::port_help_cards(const State& state) {
    const HelpDisplay& h = state.help;
    // Rows are 8 pixels high and a card takes two of them: height 400 gives (50 - 18) / 2 = 16
    // cards. The first case keeps at least one card on low screens.
    const int count = height <= 175 ? 1 : (height / 8 - 18) / 2;
    for (int i = 0; i < count; ++i) {
        std::string bytes;
        int col = 0;
        const uint64_t index = uint64_t(h.top) + uint64_t(i);
        if (index >= line_count(h)) break;
        if (!help_line(h, index, bytes, col)) {
            help_cards.push_back({13 + 2 * i, "", ""});
            continue;
        }
        const std::string line = plain(bytes);
        HelpCard card{13 + 2 * i, "", line};
        // "F1  Help" splits into "F1" on the left and "Help" on the right. Without a double space
        // the whole line stays on the right and the left side is empty.
        const std::size_t gap = line.find("  ");
        if (gap != std::string::npos) {
            card.left = line.substr(0, gap);
            const std::size_t next = line.find_first_not_of(' ', gap);
            card.right = next == std::string::npos ? std::string() : line.substr(next);
        }
        help_cards.push_back(std::move(card));
    }
}

void Canvas::help_footer(int cols, int rows) {
    // At 80 columns half is 34, so "Done" starts at column 38 and the texts on the left are cut to
    // 30 characters. The lower bounds of 0 matter because a negative length cast to size_t would
    // cut nothing.
    const int half = (cols - 12) / 2;
    const int limit = std::max(half - 4, 0);
    text(half + 4, rows - 3, "Done", 0x23);
    text(2, rows - 3, port_help_version.substr(0, std::size_t(limit)), 0x21);
    text(2, rows - 2, port_help_hint.substr(0, std::size_t(limit)), 0x21);
    const std::string credit = port_help_credit.substr(0, std::size_t(std::max(cols - half - 16, 0)));
    // Right-aligned, with two columns left free at the edge of the screen.
    text(cols - 2 - int(credit.size()), rows - 3, credit, 0x21);
}

}  // namespace vl::ui
