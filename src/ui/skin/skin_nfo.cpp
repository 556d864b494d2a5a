// The NFO viewer: block characters as rectangles, everything else as text.
#include "ui/skin/skin_nfo.hpp"

#include <algorithm>

namespace vl::ui::skin {

// Draws a text-art document centred in a framed area, one cell at a time, with a hint line and a
// Done button below. draw_nfo first asks nfo_char_width for a character width c, from which the
// cell height 2c, the left edge and the number of whole visible lines follow; nfo_first_line then
// limits the scroll position with that number. Drawing runs from that line until it leaves the
// frame, under a clip that is lifted before the hint and button are drawn.
int32_t nfo_char_width(int32_t width, int32_t height, uint32_t columns, std::size_t rows, int32_t zoom, bool fit) {
    const int64_t q = int64_t(width) / std::max<int64_t>(columns, 1);
    // The widest character at which all columns fit, but at least 1: 960 pixels over 80 columns
    // give 12. It caps every mode below: fit also limits by height (480 pixels for 100 rows give
    // 2), a non-zero zoom is held to 1..16, and plain reading stops at 12.
    const int64_t c0 = std::max<int64_t>(q, 1);
    int64_t c;
    if (fit)
        c = std::max<int64_t>(std::min<int64_t>(c0, int64_t(height) / (2 * std::max<int64_t>(int64_t(rows), 1))), 1);
    else if (zoom != 0)
        c = std::min<int64_t>(c0, std::clamp(zoom, 1, 16));
    else
        c = std::min<int64_t>(c0, 12);
    return int32_t(std::min<int64_t>(c, 1 << 20));
}

int32_t nfo_first_line(int32_t requested, std::size_t rows, int32_t visible) {
    // With 100 rows and 30 visible the last start is 70; a document shorter than the page gives 0.
    const int64_t last = std::max<int64_t>(0, int64_t(rows) - visible);
    // A negative request would index before the first row: start at the top.
    return int32_t(std::clamp<int64_t>(requested, 0, last));
}

void draw_nfo(Surface& s, const Canvas& canvas, const Mapping& map) {
    const Canvas::NfoPresentation& nfo = canvas.nfo;
    if (!nfo.document) return;
    const AnsiArt& doc = *nfo.document;
    const int32_t W = canvas.width, H = canvas.height;
    const Rect frame = map.rect(16, 96, W - 16, H - 40);
    s.fill(frame, colour(canvas, 1));
    const Rect in{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
    s.fill(in, 0);
    if (!in.empty()) {
        const int32_t c = nfo_char_width(in.right - in.left, in.bottom - in.top, doc.width, doc.rows.size(), nfo.zoom,
                                         nfo.fit != 0);
        s.save_clip();
        s.intersect_clip(in);
        // Goes left of the frame when the document is wider than it, so both sides are cut
        // equally. 64-bit sums keep a large column count from overflowing.
        const int64_t left = (int64_t(in.left) + in.right - int64_t(std::max<uint32_t>(doc.width, 1)) * c) / 2;
        const int32_t visible = std::max((in.bottom - in.top) / (2 * c), 1);
        const int32_t first = nfo_first_line(nfo.first_line, doc.rows.size(), visible);
        // Runs past the whole visible lines, so a partly visible last line is still drawn and cut
        // by the clip.
        for (std::size_t line = std::size_t(first); line < doc.rows.size(); ++line) {
            const int64_t y = in.top + int64_t(line - std::size_t(first)) * 2 * c;
            if (y >= in.bottom) break;
            const auto& row = doc.rows[line];
            for (std::size_t i = 0; i < row.size(); ++i) {
                const int64_t x = left + int64_t(i) * c;
                if (x >= in.right) break;
                if (x + c <= in.left) continue;
                const Rect cell{int32_t(x), int32_t(y), int32_t(x + c), int32_t(y + 2 * c)};
                const AnsiArt::Cell& k = row[i];
                const Colour fg = swap_red_blue(k.foreground & 0xFFFFFF), bg = swap_red_blue(k.background & 0xFFFFFF);
                s.fill(cell, bg);
                // The cell is exactly 2c high, so the upper and lower half blocks split it at c,
                // and neighbouring blocks meet without gaps.
                switch (k.code_point) {
                case 0x2580: s.fill({cell.left, cell.top, cell.right, cell.top + c}, fg); break;
                case 0x2584: s.fill({cell.left, cell.top + c, cell.right, cell.bottom}, fg); break;
                case 0x2588: s.fill(cell, fg); break;
                default:
                    // A space needs only its background, and values above 0x10FFFF are not Unicode
                    // code points.
                    if (k.code_point != 32 && k.code_point <= 0x10FFFF) s.nfo_text(fg, cell, cell_text(k.code_point), c);
                }
            }
        }
        s.restore_clip();
    }
    s.text(Font::text, colour(canvas, 1), map.rect(32, H - 36, W - 32, H - 28),
           u"Wheel: scroll   Ctrl+wheel: zoom   F: fit/read   Esc: back", Align::centre);
    const Rect button = map.rect(W / 2 - 40, H - 24, W / 2 + 40, H - 8);
    s.fill(button, colour(canvas, 1));
    const Rect inner{button.left + 1, button.top + 1, button.right - 1, button.bottom - 1};
    s.fill(inner, colour(canvas, 2));
    s.text(Font::text, colour(canvas, 0), inner, u"Done", Align::centre);
}

}  // namespace vl::ui::skin
