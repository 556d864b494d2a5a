// The Instrument List pages' body: the instrument list, and on the right the
// keyboard table (General) or an envelope with its settings (Volume, Panning,
// Pitch), drawn from the song's record or the default one.
#include <algorithm>
#include <cstdio>
#include <string>

#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/dialogs/envelope_editor.hpp"
#include "ui/dialogs/instrument_editor.hpp"
#include "ui/pages/pattern_text.hpp"
#include "ui/pages/render_support.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {

namespace {

// Keeps both signs three characters wide down to -99: -5 becomes -05 and 5 becomes 005.
std::string signed_text(int v) { return v < 0 ? "-" + zero_padded(unsigned(-v), 2) : zero_padded(unsigned(v), 3); }

}  // namespace

// Draws the list, then the keyboard table or envelope, then the controls from their table, and
// last the entry box so that it lies on top. The subtraction below relies on the four instrument
// pages being numbered in sequence: s is 0 for General and 1 to 3 for the envelopes.
void Canvas::instruments(const State& state, const VlSong* song) {
    const InstrumentState& is = state.instrument_state;
    const unsigned s = std::min<unsigned>(state.page - page_instrument_general, 3);
    const unsigned c = state.instrument;
    const bool has = song && c < song->instruments.size();
    // With no song, or an index past its instruments, the default record stands in, so the drawing
    // below needs no further check.
    const InstrumentEditor::Record& r = has ? song->instruments[c] : InstrumentEditor::default_record();

    // The list has 35 lines, so the selected instrument must lie within top to top + 34. A stored
    // top of 0 with index 50 selected gives 16. The adjusted top is not written back to the state.
    unsigned top = std::min({is.list_top, c, 64u});
    if (c > top + 34) top = c - 34;
    for (int row = 13; row <= 47; ++row) {
        const unsigned i = top + unsigned(row - 13);
        text(2, row, zero_padded(i + 1, 2), 32);
        unsigned attr = 6;
        if (i == c) attr = is.focus == 4 && !is.name_editing ? 48 : 230;
        for (unsigned k = 0; k < 25; ++k) {
            unsigned ch = ' ';
            if (song && i < song->instruments.size()) {
                const uint8_t b = song->instruments[i][32 + k];
                // Name bytes outside 1 to 225 are shown as blanks.
                if (b >= 1 && b <= 225) ch = b;
            }
            glyph(5 + int(k), row, ch, attr);
        }
        if (i == c && is.focus == 4 && is.name_editing) {
            const unsigned at = std::min(is.text_cursor, 24u);
            glyph(5 + int(at), row, r[32 + at] ? r[32 + at] : ' ', 48);
        }
    }

    if (s == 0) {
        for (int row = 16; row <= 47; ++row) {
            const unsigned e = is.key_top + unsigned(row - 16);
            if (e >= 120) break;
            const bool cursor = is.focus == 10 && e == is.key_row;
            const unsigned a = cursor ? 226 : 2;
            // The keyboard map starts at byte 64 with two bytes per key, note then sample: key 60
            // has its note at 184 and its sample at 185.
            const uint8_t sample = r[65 + 2 * e];
            std::string line = note_text(uint8_t(e));
            line += char(168);
            line += note_text(r[64 + 2 * e]);
            line += ' ';
            line += sample == 0 ? std::string(2, char(173)) : zero_padded(sample, 2);
            text(32, row, line, a);
            if (cursor) {
                // Places in the line where the cursor can stand: the first and last characters of
                // the mapped note, then the two sample digits. Place 5, inside the note, is
                // skipped.
                static constexpr int at[4] = {4, 6, 8, 9};
                const int p = at[std::min(is.key_column, 3u)];
                glyph(32 + p, row, uint8_t(line[std::size_t(p)]), 48);
            }
        }
    } else {
        const unsigned b = EnvelopeEditor::base(s), n = EnvelopeEditor::nodes(r, s);
        // The zero test comes first because n - 1 would wrap around for an envelope without nodes.
        const unsigned k = n == 0 ? 0 : std::min({is.envelope.node, n - 1, 24u});
        static const char* titles[3] = {"Volume Envelope", "Panning Envelope", "Frequency Envelope"};
        // The seven blanks are as long as the edit mark, so they erase it when editing ends.
        text(33, 16, std::string(titles[s - 1]) + (is.envelope.editing ? " (Edit)" : "       "),
             is.focus == 10 ? 35 : 32);
        auto map = EnvelopeEditor::graph(r, s, k);
        const unsigned span = EnvelopeEditor::span(r, s);
        envelope_view.x = 256;
        envelope_view.y = 144;
        envelope_view.width = 256;
        envelope_view.height = 64;
        envelope_view.record = r;
        envelope_view.kind = int32_t(s);
        envelope_view.selected_node = int32_t(k);
        envelope_view.instrument_index = int32_t(c);
        envelope_view.voices = state.voice_envelopes;
        envelope_view.tick_span = is.envelope.tick_span != 0 ? is.envelope.tick_span : int32_t(span);
        // The graph is painted pixel by pixel, so the attributes of the cells under it are set by
        // hand. Columns 32 to 63 and rows 18 to 25 are the same area as 256 by 64 pixels at (256,
        // 144).
        for (int row = 18; row <= 25; ++row)
            for (int col = 32; col <= 63; ++col) attributes[std::size_t(row) * columns() + std::size_t(col)] = 12;
        for (const VoiceEnvelope& v : state.voice_envelopes) {
            if (!(v.flags & 1) || v.instrument != int32_t(c + 1)) continue;
            // Marks where a sounding voice stands in the envelope; voices number instruments from
            // 1. Position 0 counts only if the voice's flag bit s + 11 is set. Halfway through a
            // span of 100, the line is at 50 * 250 / 100 + 3 = 128.
            const int32_t p = v.position[s - 1];
            if ((p > 0 && unsigned(p) < span) || (p == 0 && (v.flags >> (s + 11)) & 1)) {
                const unsigned col = unsigned(p) * 250 / span + 3;
                if (col < 256)
                    for (unsigned y = 0; y < 64; ++y) map[y * 256 + col] = 1;
            }
        }
        const uint32_t on = color(12), off = color(0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x) put(256 + x, 144 + y, map[std::size_t(y) * 256 + std::size_t(x)] ? on : off);
        // Node values are signed bytes, three bytes apart. With bit 7 of the envelope's first byte
        // set they are shown 32 higher, so a stored -5 reads 27.
        const int value = int8_t(r[b + 6 + 3 * k]) + ((r[b] & 0x80) ? 32 : 0);
        text(66, 19, "Node " + std::to_string(k) + "/" + std::to_string(n), 2);
        text(66, 21, "Tick " + std::to_string(EnvelopeEditor::tick(r, s, k)), 2);
        text(66, 23, "Value " + std::to_string(value), 2);
        if (s == 2) text(54, 45, note_text(r[23]), is.focus == 28 ? 3 : 2);
    }

    for (const InstrumentControl& k : instrument_controls) {
        if (k.page != int32_t(s)) continue;
        const bool focused = is.focus == unsigned(k.id);
        const int v = InstrumentEditor::value(r, k);
        switch (k.kind) {
            case 2: {
                // The mask is compared as a whole value, not as bits. Offset 0xFFFF means the
                // button stands for a page rather than a record byte.
                const bool selected = k.offset == 0xFFFF ? k.mask == int32_t(s) : r[std::size_t(k.offset)] == k.mask;
                box(k.x1, k.y1, k.x2, k.y2, selected ? 9 : 8);
                text(k.x1 + 1, k.y1 + 1, k.label, focused ? 35 : 32);
                break;
            }
            case 16: {
                std::string name;
                for (int i = 0; i < k.max && r[std::size_t(k.offset + i)] != 0; ++i) name += char(r[std::size_t(k.offset + i)]);
                const std::size_t length = name.size();
                // The extra blank clears the cell after the field, where the cursor stands when
                // the text fills it.
                name.resize(std::size_t(k.max) + 1, ' ');
                text(k.x1, k.y1, name, 2);
                if (focused) {
                    const int q = int(std::min<std::size_t>(length, std::size_t(k.max)));
                    const uint8_t ch = r[std::size_t(k.offset + q)];
                    glyph(k.x1 + q, k.y1, ch ? ch : ' ', 48);
                }
                break;
            }
            case 17:
                text(k.x1, k.y1, v ? "On " : "Off", focused ? 3 : 2);
                if (k.offset == 468 && k.mask == 1 && v) text(k.x1 + 3, k.y1, (r[468] & 0x80) ? "Filter" : "Pitch", 2);
                break;
            case 13: {
                const std::string t = zero_padded(unsigned(v), 3);
                text(k.x1, k.y1, t, 2);
                if (focused) {
                    const unsigned d = std::min(is.envelope.digit, 2u);
                    glyph(k.x1 + int(d), k.y1, uint8_t(t[d]), 48);
                }
                break;
            }
            case 9:
            case 14: {
                const bool number_bar = k.kind == 14;
                // A value outside the range blanks the bar instead of drawing a thumb, which
                // leaves room for the Off text below.
                if (v >= k.min && v <= k.max) {
                    thumb(k.x1, k.y1, unsigned(v - k.min), unsigned(k.max - k.min), number_bar ? k.x2 - k.x1 : -1,
                          focused ? 3 : 2);
                    // Kind 9 has no width of its own and takes it from the range: a span of 64
                    // gives (64 + 15) / 8 = 9 cells. The number follows one cell after the bar.
                    const int w = number_bar ? k.x2 - k.x1 + 1 : (k.max - k.min + 15) / 8;
                    text(k.x1 + w + 1, k.y1, signed_text(v), 33);
                } else {
                    text(k.x1, k.y1, std::string(std::size_t(k.x2 - k.x1 + 1), ' '), 3);
                }
                // These words are written over the finished bar, so this must follow the drawing
                // above. At offset 60, 0 also reads Off and 17 reads Mapped.
                if (k.offset >= 58 && k.offset <= 63) {
                    const unsigned a = focused ? 3 : 2;
                    if (v < 0 || (k.offset == 60 && v == 0)) text(k.x1, k.y1, "Off", a);
                    if (k.offset == 60 && v == 17) text(k.x1 + 11, k.y1, "Mapped", a);
                }
                break;
            }
            default: break;
        }
    }

    if (is.entry_open) {
        layout(105);
        // Padding to four characters clears digits that were deleted; the cursor stops on the
        // fourth cell.
        std::string typed = is.entry_text + "    ";
        typed.resize(4);
        text(44, 26, typed, 2);
        glyph(44 + int(std::min<std::size_t>(is.entry_text.size(), 3)), 26, ' ', 48);
    }
}

}  // namespace vl::ui
