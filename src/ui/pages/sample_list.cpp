// The Sample List page body: the list of 99 samples, the current sample's
// settings, the vibrato waveform buttons and a small waveform preview.
#include "ui/pages/sample_list.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "ui/canvas/canvas.hpp"
#include "ui/pages/render_support.hpp"
#include "ui/state/state.hpp"

namespace vl {

// clang-format off
const std::array<SampleControl, 19> sample_main_controls{{
    // id kind focus up down left right col row offset mask min max width
    { 7,  9,  2, -1, 11, 29, 28, 38, 16, 19,   0, 0,  64,  0, -1, -1},
    {11,  9,  3,  7, 46, 29, 28, 38, 23, 17,   0, 0,  64,  0, -1, -1},
    {15,  9,  7, 47, 19, 37, 28, 38, 39, 76,   0, 0,  64,  0, -1, -1},
    {19, 14,  8, 15, -1, 23, 28, 38, 46, 77,   0, 0,  32,  8, -1, -1},
    {23, 14,  9, 39, -1, 28, 19, 56, 46, 78,   0, 0, 255, 15, -1, -1},
    {29, 16,  1, -1, 30, 28,  7, 64, 13,  0,   0, 0,   0,  0, -1, -1},
    {30, 18,  6, 29, 31, 28,  7, 64, 14, 60,   0, 0,   0,  0, -1, -1},
    {31, 17, 11, 30, 32, 28,  7, 64, 15, 18,  16, 0,   0,  0, -1, -1},
    {32, 18, 12, 31, 33, 28,  7, 64, 16, 52,   0, 0,   0,  0, -1, -1},
    {33, 18, 13, 32, 34, 28,  7, 64, 17, 56,   0, 0,   0,  0, -1, -1},
    {34, 17, 14, 33, 35, 28,  7, 64, 18, 18,  32, 0,   0,  0, -1, -1},
    {35, 18, 15, 34, 36, 28,  7, 64, 19, 64,   0, 0,   0,  0, -1, -1},
    {36, 18, 16, 35, 37, 28,  7, 64, 20, 68,   0, 0,   0,  0, -1, -1},
    {37,  2, 10, 36, 39, 15, 38, 56, 35,  0,   0, 0,   0,  0, -1, -1},
    {38,  2, 10, 36, 40, 37, 28, 66, 35,  0,   0, 0,   0,  0, -1, -1},
    {39,  2, 10, 37, 23, 15, 40, 56, 38,  0,   0, 0,   0,  0, -1, -1},
    {40,  2, 10, 38, 23, 39, 28, 66, 38,  0,   0, 0,   0,  0, -1, -1},
    {46, 17,  4, 11, 47, 29, 28, 38, 30, 47, 128, 0,   0,  0, -1, -1},
    {47,  9,  5, 46, 15, 29, 28, 38, 31, 47,   0, 0,  64,  0, -1, -1},
}};
// clang-format on

namespace ui {

const VlSample& default_sample() {
    static const VlSample sample = [] {
        VlSample s;
        s.header[0] = 'V', s.header[1] = 'O', s.header[2] = 'R', s.header[3] = 'S';
        s.header[17] = 64;
        s.header[19] = 64;
        s.header[46] = 1;
        const uint32_t speed = 8363;
        // Stored low byte first, the order in which dword reads it back: 8363 becomes 171, 32, 0,
        // 0.
        for (int i = 0; i < 4; ++i) s.header[60 + std::size_t(i)] = uint8_t(speed >> (8 * i));
        return s;
    }();
    return sample;
}

namespace {

uint32_t dword(const SampleHeader& h, std::size_t at) {
    // Each byte is widened before its shift, since h[at + 3] << 24 alone would be a signed int
    // shift that can reach the sign bit. The caller keeps at + 3 inside the header.
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
}

// Header bytes from `at` up to the first zero, at most `limit` of them.
std::string field(const SampleHeader& h, std::size_t at, std::size_t limit) {
    std::string s;
    for (std::size_t i = at; i < at + limit && i < h.size() && h[i] != 0; ++i) s += char(h[i]);
    return s;
}

const char* loop_text(uint8_t flags, unsigned on_bit, unsigned ping_bit) {
    // The on bit decides first: with bits 0x10 and 0x40, flags 0x50 give "On Ping Pong", 0x10
    // gives "On Forwards" and 0x40 alone gives "Off".
    if (!(flags & on_bit)) return "Off";
    return (flags & ping_bit) ? "On Ping Pong" : "On Forwards";
}

}  // namespace

// Paints the page in passes that rely on their order: the values in their plain colours, then the
// focused control again in its highlight, then the waveform buttons and the preview, and last the
// number entry dialog on top. The header offsets used for bars, toggles and number fields repeat
// the offset column of sample_main_controls, so the two must change together.
void Canvas::samples(const State& state, const VlSong* song) {
    const unsigned c = state.sample;
    const VlSample& s = song && c < song->samples.size() ? song->samples[c] : default_sample();
    const SampleHeader& h = s.header;
    const int focus = state.sample_focus;

    // The list keeps the current sample on its last row once it passes 34.
    const unsigned first = std::max(c, 34u) - 34;
    for (int r = 13; r <= 47; ++r) {
        const unsigned i = first + unsigned(r - 13);
        text(2, r, zero_padded(i + 1, 2), 32);
        std::string name;
        if (song && i < song->samples.size()) name = field(song->samples[i].header, 20, 26);
        name.resize(25, ' ');
        text(5, r, name, i == c ? 48 : 6);
        text(31, r, "Play", 32);
    }

    text(64, 13, field(h, 4, 12), 2);
    text(64, 14, zero_padded(dword(h, 60), 7), 2);
    text(64, 15, loop_text(h[18], 0x10, 0x40), 2);
    text(64, 16, zero_padded(dword(h, 52), 7), 2);
    text(64, 17, zero_padded(dword(h, 56), 7), 2);
    text(64, 18, loop_text(h[18], 0x20, 0x80), 2);
    text(64, 19, zero_padded(dword(h, 64), 7), 2);
    text(64, 20, zero_padded(dword(h, 68), 7), 2);
    text(64, 22, (h[18] & 2) ? "16 bits" : "8 bits", 2);
    text(64, 23, zero_padded(dword(h, 48), 8), 2);

    thumb(38, 16, h[19], 64, -1, 2);
    thumb(38, 23, h[17], 64, -1, 2);
    // Byte 47 holds two settings: bit 7 is the switch and the low seven bits are the number. 0xA0
    // shows as On and 032, so both uses have to mask it.
    text(38, 30, (h[47] & 0x80) ? "On " : "Off", 2);
    text(48, 31, zero_padded(h[47] & 0x7Fu, 3), 33);
    thumb(38, 31, h[47] & 0x7Fu, 64, -1, 2);
    thumb(38, 39, h[76], 64, -1, 2);
    thumb(38, 46, h[77], 32, 8, 2);
    thumb(56, 46, h[78], 255, 15, 2);

    switch (focus) {
        case 0: {
            // The cursor is held to the 25 name columns, 0..24, and stands on a blank when it is
            // past the end of the name.
            const unsigned at = std::min(state.text_cursor, 24u);
            const std::string name = field(h, 20, 26);
            glyph(5 + int(at), 13 + int(c - first), at < name.size() ? uint8_t(name[at]) : ' ', 3);
            break;
        }
        case 1: glyph(64 + int(field(h, 4, 12).size()), 13, ' ', 3); break;
        case 2: text(48, 16, zero_padded(h[19], 3), 48); break;
        case 3: text(48, 23, zero_padded(h[17], 3), 48); break;
        case 5: text(48, 31, zero_padded(h[47] & 0x7Fu, 3), 48); break;
        case 7: text(48, 39, zero_padded(h[76], 3), 48); break;
        case 8: text(48, 46, zero_padded(h[77], 3), 48); break;
        case 9: text(73, 46, zero_padded(h[78], 3), 48); break;
        case 4: text(38, 30, (h[47] & 0x80) ? "On " : "Off", 48); break;
        // The seven-digit fields keep their plain colour here, since the loop below marks just the
        // digit under the cursor.
        case 6: text(64, 14, zero_padded(dword(h, 60), 7), 2); break;
        case 11:
        // The row is focus + 4: 15 for focus 11 and 18 for focus 14. Only the first word is drawn
        // over, so "Forwards" or "Ping Pong" keeps its plain colour.
        case 14: text(64, focus + 4, (h[18] & (focus == 11 ? 0x10 : 0x20)) ? "On" : "Off", 48); break;
        case 12: text(64, 16, zero_padded(dword(h, 52), 7), 2); break;
        case 13: text(64, 17, zero_padded(dword(h, 56), 7), 2); break;
        case 15: text(64, 19, zero_padded(dword(h, 64), 7), 2); break;
        case 16: text(64, 20, zero_padded(dword(h, 68), 7), 2); break;
        default: break;
    }
    for (const SampleControl& k : sample_main_controls) {
        if (k[2] != focus) continue;
        // The four waveform buttons share focus 10, and sample_value picks one of ids 37..40. The
        // other focus numbers in the table belong to one control each.
        if (focus == 10 && k[0] != int32_t(state.sample_value & 3) + 37) continue;
        // Kind 18 has seven digits, so the cursor is held to 0..6: focus 12 with cursor 3 marks
        // column 67 on row 16.
        if (k[1] == 18) recolor_cell(k[7] + int(std::min(state.number_cursor, 6u)), k[8], 48);
        break;
    }

    static constexpr unsigned pair[3][2] = {{185, 186}, {189, 190}, {187, 188}};
    for (unsigned k = 0; k < 4; ++k) {
        const int x1 = (k % 2) ? 66 : 56, y1 = k < 2 ? 35 : 38;
        // The two marks are independent: the box style shows the waveform stored in the low two
        // bits of byte 79, and the text colour shows which button has the focus.
        box(x1, y1, x1 + 9, y1 + 2, k == (h[79] & 3u) ? 9 : 8);
        const unsigned a = focus == 10 && state.sample_value == k ? 35 : 32;
        if (k < 3) {
            text(x1 + 1, y1 + 1, "   ", a);
            glyph(x1 + 4, y1 + 1, pair[k][0], a);
            glyph(x1 + 5, y1 + 1, pair[k][1], a);
        } else {
            text(67, 39, " Random", a);
        }
    }

    // Preview: one vertical line per pixel column over the frames it covers,
    // from their maximum to their minimum with both starting at 0, so that
    // every stroke reaches the centre row as on the adaptive page. A large
    // window redraws this page as its reference at every paint, so the
    // columns are kept in the canvas while the frames stay the same (the
    // key's width 0 marks this preview).
    fill(440, 208, 176, 32, 0);
    const uint64_t n = s.pcm.size();
    // Full scale for the sample's width, so that a peak reaches at most 15 pixels from centre row
    // 224: 16384 in a 16-bit sample gives 7 and ends at row 217.
    const int64_t d = (h[18] & 2) ? 32768 : 128;
    if (n > 0) {
        const SummaryKey key = SummaryKey::of(s, 0, 0, 0);
        // The key is stored along with the new columns; updating one without the other would leave
        // another sample's waveform on show.
        if (!summary_cache || !(key == summary_key)) {
            auto columns = std::make_shared<std::vector<std::pair<int32_t, int32_t>>>(std::size_t(176));
            for (uint64_t l = 0; l < 176; ++l) {
                // Column l covers frames a up to but not including b, and at least one frame even
                // when there are fewer than 176. With n = 17600 column 1 covers 100..199; with n =
                // 100 columns 0 and 1 both show frame 0.
                const uint64_t a = l * n / 176;
                const uint64_t b = std::min(std::max(a + 1, (l + 1) * n / 176), n);
                if (a < b) {
                    const auto [mn, mx] =
                        std::minmax_element(s.pcm.begin() + std::ptrdiff_t(a), s.pcm.begin() + std::ptrdiff_t(b));
                    (*columns)[l] = {std::min<int32_t>(*mn, 0), std::max<int32_t>(*mx, 0)};
                }
            }
            summary_cache = columns;
            summary_key = key;
        }
        for (int l = 0; l < 176; ++l) {
            const auto [lo, hi] = (*summary_cache)[std::size_t(l)];
            line(440 + l, 224 - int(15 * int64_t(hi) / d), 440 + l, 224 - int(15 * int64_t(lo) / d), 13);
        }
    }

    const State::ControlSet& entry = state.sample_controls;
    if (entry.number_entry_open) {
        layout(105);
        int count = 0;
        for (char ch : entry.number_entry_text) {
            // A zero byte ends the text and codes above 225 are drawn as blanks; the cursor then
            // follows the last character.
            if (ch == 0) break;
            const unsigned g = uint8_t(ch);
            glyph(44 + count, 26, g > 225 ? ' ' : g, 2);
            ++count;
        }
        glyph(44 + count, 26, ' ', 48);
    }
}

}  // namespace ui
}  // namespace vl
