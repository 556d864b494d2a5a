/*
 * Paints the complete Freesound page onto a cell canvas from a read-only view. It keeps no state
 * between frames: the background is blanked first, then the entry line, the buttons, the result
 * list and the status lines are laid over it, so later writes win. Positions are in cells of 8 x 8
 * pixels, and only the button edges are given in pixels. Text of variable length is cut to its
 * column before it is drawn.
 */
#include "freesound/freesound_page.hpp"

#include <string>

#include "ui/canvas/canvas.hpp"

namespace vl::freesound {

namespace {

constexpr unsigned page_attr = 0x20;
constexpr unsigned title_attr = 0x23;
constexpr unsigned note_attr = 0x21;
constexpr unsigned face_attr = 0x02;
constexpr unsigned field_text_attr = 0x05;
constexpr unsigned label_attr = 0x03;
constexpr unsigned selected_attr = 0x30;

// Counts bytes, not characters; a shorter text comes back whole.
std::string cut(const std::string& text, std::size_t bytes) { return text.substr(0, bytes); }

// `count` must not be negative, as the cast would turn it into a huge length.
void blanks(vl::ui::Canvas& canvas, int column, int row, int count, unsigned attr) {
    canvas.text(column, row, std::string(static_cast<std::size_t>(count), ' '), attr);
}

// A face of blanks with its label one cell in, lit above and shaded below.
void button(vl::ui::Canvas& canvas, int column, int row, int width, const std::string& label) {
    blanks(canvas, column, row, width, face_attr);
    // Leaves one blank cell on each side, so `width` must be at least 2; a width of 11 has room
    // for 9 bytes.
    canvas.text(column + 1, row, cut(label, static_cast<std::size_t>(width - 2)), label_attr);
    // The two edges lie just outside the face, in the pixel rows of the neighbouring cells, so
    // those cells must be painted before the button. For column 66, row 4, width 11 they run from
    // x 528 to 615 at y 31 and y 40.
    canvas.line(8 * column, 8 * row - 1, 8 * (column + width) - 1, 8 * row - 1, 3);
    canvas.line(8 * column, 8 * row + 8, 8 * (column + width) - 1, 8 * row + 8, 1);
}

}  // namespace

void draw(vl::ui::Canvas& canvas, const View& view) {
    for (int row = 0; row < 50; ++row) blanks(canvas, 0, row, 80, page_attr);
    canvas.text(2, 1, "Freesound / Samples", title_attr);
    canvas.text(68, 1, "[Close]", title_attr);

    canvas.text(2, 4, view.code_entry ? "Code:" : "Find:", page_attr);
    // The field is 55 cells wide but shows at most 54 bytes, so one cell stays free behind the
    // text. A 60-byte entry is shown from its byte 6 on.
    blanks(canvas, 9, 4, 55, face_attr);
    const std::string& entry = view.code_entry ? view.code : view.query;
    // The end of a long text is where the user types: keep it in view.
    canvas.text(9, 4, entry.size() > 54 ? entry.substr(entry.size() - 54) : entry, field_text_attr);
    button(canvas, 66, 4, 11, view.code_entry ? "Connect" : "Search");

    // An open pack takes precedence: while `pack` is not zero, the button does not show the
    // license filter.
    button(canvas, 2, 7, 17, view.pack != 0 ? "Pack: all" : view.cc0_only ? "License: CC0" : "License: All");
    button(canvas, 21, 7, 17, view.packs ? "View: Packs" : "View: Sounds");
    button(canvas, 40, 7, 17, view.tokens.refresh.empty() ? "Log in" : "Reconnect");
    button(canvas, 59, 7, 18, "All results");

    canvas.text(2, 10, "NAME" + std::string(38, ' ') + "TYPE" + std::string(5, ' ') + "AUTHOR", note_attr);
    const auto& sounds = view.results.sounds;
    for (int i = 0; i < list_rows; ++i) {
        const int row = list_first_row + i;
        blanks(canvas, 2, row, 75, face_attr);
        // Added in 64 bits so that a large `top` cannot overflow. Rows outside the results keep
        // the blank face drawn just before.
        const int64_t n = static_cast<int64_t>(view.top) + i;
        if (n < 0 || n >= static_cast<int64_t>(sounds.size())) continue;
        const Sound& s = sounds[static_cast<std::size_t>(n)];
        const unsigned attr = n == view.selected ? selected_attr : face_attr;
        blanks(canvas, 2, row, 75, attr);
        // The cuts keep the columns apart: the name ends at cell 43 at the latest, the type at 52
        // and the author at 75, inside the row's last cell, 76.
        canvas.text(3, row, cut(s.name, 41), attr);
        canvas.text(46, row, cut(s.type, 7), attr);
        canvas.text(55, row, cut(s.username, 21), attr);
    }

    button(canvas, 2, 35, 13, "< Previous");
    button(canvas, 17, 35, 13, "Next >");
    button(canvas, 32, 35, 17, "Browse pack");
    button(canvas, 51, 35, 26, "Download whole pack");
    canvas.text(2, 37, "Whole-pack ZIP includes all sounds, regardless of the search license filter.", note_attr);
    // `selected` may point at nothing, as with its default of 0 and an empty list; the detail
    // lines then stay blank.
    if (view.selected >= 0 && static_cast<std::size_t>(view.selected) < sounds.size()) {
        const Sound& s = sounds[static_cast<std::size_t>(view.selected)];
        canvas.text(2, 38, cut("License: " + s.license, 75), page_attr);
        canvas.text(2, 40, cut(s.url, 75), note_attr);
    }
    button(canvas, 2, 43, 13, "Preview");
    button(canvas, 17, 43, 10, "Stop");
    button(canvas, 29, 43, 20, "Get original");
    button(canvas, 51, 43, 13, "Use file");
    button(canvas, 66, 43, 11, "Cancel");
    canvas.text(2, 46, cut(view.status, 75), note_attr);
    canvas.text(2, 48,
                view.busy ? "Download/search running. Cancel stops the request."
                          : "Type to search; Enter searches. Arrow keys select a sound.",
                note_attr);
}

}  // namespace vl::freesound
