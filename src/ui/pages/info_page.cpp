// The Info page: up to five stacked windows showing what the player is doing
// (channel levels and names, the playing pattern in seven densities, totals,
// a note grid and voice details), and in the modern look the records from
// which the skin draws its own Info page and the shell finds its controls.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "song/vl_song.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/fonts.hpp"
#include "ui/pages/info_cells.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// The width is a minimum filled with zeros: 7 at width 2 gives "07", while 120 stays "120".
std::string num(unsigned v, int width, bool hex = false) {
    char b[24];
    std::snprintf(b, sizeof b, hex ? "%0*X" : "%0*u", width, v);
    return b;
}

// The 25-character name of a header field, up to its NUL.
std::string field_name(const uint8_t* p) {
    std::string s;
    for (int i = 0; i < 25 && p[i] != 0; ++i) s += char(p[i]);
    return s;
}

// Every Info box takes style 27 cell by cell from the table, in both looks.
void info_box(Canvas& c, int x1, int y1, int x2, int y2) {
    // The 3 x 3 style table gives corners, edges and centre. The centre cell is drawn over the
    // whole interior, so a window's contents must come after its box. Cells that the origin shifts
    // off the canvas are skipped.
    const BoxStyle& s = vga_boxes[27];
    for (int r = y1; r <= y2; ++r) {
        if (r + c.origin_row < 0 || r + c.origin_row >= c.rows()) continue;
        const int rp = r == y1 ? 0 : (r == y2 ? 2 : 1);
        for (int col = std::max(x1, -c.origin_col); col <= x2 && col + c.origin_col < c.columns(); ++col) {
            const int cp = col == x1 ? 0 : (col == x2 ? 2 : 1);
            c.glyph(col, r, s[rp][cp].glyph, s[rp][cp].attribute);
        }
    }
}

struct Placed {
    int top, height, last;
};

}  // namespace

// Places each window, then draws it by type. In the modern look a type 0 window is stored as a
// panel record instead of meters and text, and info_visual_hit and info_control_hit read those
// records.
void Canvas::info(const State& state, const VlSong* song) {
    const int cols = columns(), rws = rows();
    const bool expanded = state.info_expanded;
    if (expanded) {
        fill(0, 0, width, height, 2);
    } else {
        fill(1, 96, width - 1, height - 96, 2);
        caption({'I', 'n', 'f', 'o', ' ', 'P', 'a', 'g', 'e', ' ', '(', 'F', '5', ')'});
    }
    // Columns beyond 80 are shared out: a third widens the level box and the rest goes to the name
    // box. At 110 columns third is 10, and the level box ends at column 39.
    const int extra = cols - 80, third = extra / 3;
    const bool stereo = song && (song->header[44] & 1);
    const bool instrument_mode = song && (song->header[44] & 4);
    const bool playing = state.playing;

    if (modern) {
        info_visual_mode = state.info_visual_mode;
        info_hover_tab = state.info_hover_tab;
        this->playing = playing;
        info_hover_channel = state.info_hover_channel;
        info_hover_part = state.info_hover_part;
        info_solo_channel = state.info_solo_channel;
        channel_scopes = state.channel_scopes;
        scope_block = state.scope_block;
    }

    const int count = int(std::min<uint32_t>(state.info_window_count, 5));
    // Windows of type 8 keep their height, so they are left out of the sum by which extra rows are
    // divided.
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        if (state.info_windows[std::size_t(i)].type != 8) sum += state.info_windows[std::size_t(i)].height;
    int64_t before = 0;
    const int info_channel = int(std::min<uint32_t>(state.info_channel, 63));

    auto song_muted = [&](int c) { return song && (song->header[64 + std::size_t(c)] & 0x80); };

    // The expanded page shows the first window alone, over the full height.
    for (int i = 0; i < (expanded ? std::min(count, 1) : count); ++i) {
        const InfoWindow& wr = state.info_windows[std::size_t(i)];
        const int type = int(wr.type);
        const bool current = uint32_t(i) == state.info_window;
        int64_t top, h;
        if (expanded) {
            top = (type == 0 || type == 9) ? 1 : 0;
            h = rws - top;
        } else {
            top = wr.top;
            h = wr.height;
            if (rws > 50 && sum > 0) {
                // Rows beyond 50 are divided by height, each share being the difference of two
                // rounded running totals, so that no row is lost. With 20 extra rows and heights
                // 15, 15 and 8 the shares are 7, 8 and 5.
                const int64_t e = rws - 50;
                top += e * before / sum;
                if (type != 8) h += e * (before + h) / sum - e * before / sum;
            }
            // Must follow the calculation above, which needs the total of the windows before this
            // one.
            if (type != 8) before += wr.height;
        }
        // These windows begin one row earlier and grow by one, so their last row stays where it
        // was.
        if ((i > 0 || expanded) && type != 0 && type != 9 && top != 0) {
            --top;
            ++h;
        }
        const int64_t last64 = std::min<int64_t>(rws - 1, top + h - 1);
        // Drops windows that start below the screen or have no second row left, so from here on T
        // < L holds.
        if (top >= std::min<int64_t>(rws, last64)) continue;
        const int T = int(top), L = int(last64), H = int(std::min<int64_t>(h, 1 << 20));

        // First channel of a window with v channel rows.
        auto scrolled = [&](int v) {
            // Keeps the selected channel in view with as little scrolling as possible. With 10
            // rows, first 0 and channel 20, the result is 11, which shows channels 11..20.
            if (v >= 64) return 0;
            int f = std::min({int(std::min<uint32_t>(wr.first, 64)), info_channel, 64 - v});
            if (info_channel >= f + v) f = info_channel - v + 1;
            return std::max(f, 0);
        };
        auto channel_number = [&](int c, int row) {
            const bool hl = c == info_channel;
            // A channel muted in the song's header shows its number only while it is selected, and
            // then in a colour of its own.
            if (song_muted(c)) {
                if (hl) text(2, row, num(unsigned(c + 1), 2), 0x26);
                return;
            }
            text(2, row, num(unsigned(c + 1), 2), hl ? 0x23 : current ? 0x21 : 0x20);
        };
        auto level_of = [&](int c) -> unsigned {
            // Meters fall to 0 when playback stops; otherwise the level is the channel's volume or
            // its amplitude, limited to 64.
            if (!playing) return 0;
            const uint32_t v = state.info_volume_bars ? state.channel_volume[std::size_t(c)]
                                                      : state.channel_amplitude[std::size_t(c)];
            return std::min<uint32_t>(v, 64);
        };
        // "ss/ii:" then the sample's or instrument's name.
        auto voice_name = [&](int c, const char* separator) {
            const uint32_t s = state.channel_sample[std::size_t(c)];
            // Adding 1 in 64 bits keeps the largest 32-bit value from wrapping to 0, so it shows
            // as "--".
            std::string t = uint64_t(s) + 1 > 99 ? std::string("--") : num(s + 1, 2);
            const uint32_t ins = state.channel_instrument[std::size_t(c)];
            if (instrument_mode && uint64_t(ins) + 1 < 100) {
                t += '/';
                t += num(ins + 1, 2);
            }
            t += separator;
            // The bounds checks leave the name empty when the number has no entry in the song.
            if (instrument_mode && state.info_instrument_names) {
                if (ins < song->instruments.size()) t += field_name(&song->instruments[ins][32]);
            } else if (s < song->samples.size()) {
                t += field_name(&song->samples[s].header[20]);
            }
            return t;
        };

        switch (type) {
            case 0: {
                info_box(*this, 4, T, third + 29, L);
                info_box(*this, third + 30, T, cols - 18, L);
                if (stereo) info_box(*this, cols - 17, T, modern ? cols - 2 : cols - 7, L);
                if (modern) {
                    // P is the pixel height between the first and last row. With P = 120 there is
                    // room for (120 - 24) / 12 = 8 channels, in the same 12-pixel rows that
                    // info_control_hit assumes; low windows still get one.
                    const int64_t P = 8 * (int64_t(L) - T);
                    const int n = P <= 40 ? 1 : int((P - 24) / 12);
                    // P is a multiple of 8, so above 760 the space is at least 768 pixels, enough
                    // for all 64 channels without scrolling.
                    const int first = P - 24 > 760 ? 0 : scrolled(n);
                    InfoPanel panel;
                    // Panel edges are in pixels, eight to a cell, and split is the border between
                    // the channel controls and the view.
                    panel.top = 8 * T + 8;
                    panel.bottom = 8 * L;
                    panel.split = 8 * (third + 29);
                    panel.visual_left = 8 * third + 248;
                    panel.visual_right = 8 * (cols - 18);
                    panel.side_left = 8 * (cols - 16);
                    panel.side_right = 8 * (cols - 2);
                    panel.window = i;
                    for (int c = first; c < 64 && c < first + n; ++c) {
                        const auto& voice = state.voice_summary[std::size_t(c)];
                        InfoRow row;
                        row.channel = c;
                        row.level = level_of(c);
                        row.pan = int32_t(voice.pan);
                        row.active = playing ? voice.present : 0;
                        // A channel counts as muted if either the player's state or the song's
                        // header says so.
                        row.muted = state.channel_muted[std::size_t(c)] || song_muted(c);
                        row.selected = c == info_channel;
                        if (playing && voice.present && song) row.name = voice_name(c, ": ");
                        row.channel_volume = song ? std::min<uint32_t>(song->header[128 + std::size_t(c)], 64) : 64;
                        panel.rows.push_back(std::move(row));
                    }
                    info_panels.push_back(std::move(panel));
                    break;
                }
                // Two rows of the height go to the box's top and bottom borders.
                const int first = scrolled(H - 2);
                for (int row = T + 1, c = first; row <= L - 1 && c < 64; ++row, ++c) {
                    channel_number(c, row);
                    const unsigned level = level_of(c);
                    const unsigned colour = state.channel_muted[std::size_t(c)] ? 1 : 5;
                    int x = 5;
                    // Eight level steps fill three cells, so the full level of 64 takes 24 cells,
                    // columns 5..28.
                    for (unsigned g = 0; g < level / 8; ++g)
                        for (unsigned ch : {176u, 179u, 182u}) glyph(x++, row, ch, colour);
                    // The remainder takes one to three more cells. Level 21 draws two full groups,
                    // then r = 5 adds glyphs 176 and 178.
                    const unsigned r = level % 8;
                    std::array<unsigned, 3> tail{};
                    int n = 0;
                    if (r >= 1 && r <= 3) tail[n++] = 173 + r;
                    else if (r == 4 || r == 5) tail = {176, 173 + r}, n = 2;
                    else if (r >= 6) tail = {176, 179, 174 + r}, n = 3;
                    for (int k = 0; k < n && x < 29; ++k) glyph(x++, row, tail[std::size_t(k)], colour);
                    // The same meter is also recorded in pixels, up to the box's right border,
                    // with its level and colour.
                    level_meters.push_back(
                        {40, 8 * row, (third + 29) * 8, 8 * row + 8, level, uint32_t(c), colour});
                    if (state.channel_scopes && state.channel_scopes->overload[c])
                        fill(8 * (third + 29) - 5, 8 * row + 1, 2, 6, 4);
                    const auto& voice = state.voice_summary[std::size_t(c)];
                    if (!playing || !voice.present || !song) continue;
                    // The cells from the name's first column to the box's right border: 31 at 80
                    // columns. Longer names are cut so they don't overwrite the border.
                    const int room = cols - third - 49;
                    if (room > 0) text(third + 31, row, voice_name(c, ":").substr(0, std::size_t(room)), 6);
                    if (!stereo) continue;
                    const uint32_t pan = voice.pan;
                    if (pan == 0) text(cols - 16, row, "Left", 2);
                    else if (pan == 64) text(cols - 12, row, "Right", 2);
                    else if (pan == 100) text(cols - 16, row, "Surround", 2);
                    else if (pan < 64) {
                        const unsigned p = pan + 1;
                        glyph(cols - 16 + int(p / 8), row, 155 + p % 8, 2);
                        if (p % 8 > 2) glyph(cols - 15 + int(p / 8), row, 160 + p % 8, 2);
                    }
                }
                break;
            }
            case 1: case 2: case 3: case 4: case 5: case 6: case 7:
                info_pattern_view(*this, state, song, i, type, T, L, H);
                break;
            case 8: {
                const unsigned attr = current ? 0x23 : 0x20;
                const unsigned voices = playing ? state.active_voices : 0;
                // T < L guarantees this row; the second line needs its own check.
                text(2, T + 1, "Active Channels: " + std::to_string(voices) + " (" + std::to_string(voices) + ")", attr);
                if (T + 2 <= L) text(2, T + 2, "  Global Volume: " + num(state.play_global_volume, 3), attr);
                break;
            }
            case 9: {
                info_box(*this, 4, T, cols - 2, L);
                const int first = scrolled(H - 2);
                for (int row = T + 1, c = first; row <= L - 1 && c < 64; ++row, ++c) {
                    channel_number(c, row);
                    for (int x = 5; x <= cols - 3; ++x) {
                        // Stretches the 73 grid cells over the box's interior: one column each at
                        // 80 columns, two each at 153.
                        const int cell = int(int64_t(x - 5) * 73 / (cols - 7));
                        // The low byte is the glyph and the high byte its attribute; zero marks an
                        // empty cell.
                        const uint16_t v = uint16_t(state.note_grid[std::size_t(c)][std::size_t(std::min(cell, 72))]);
                        if (playing && v != 0) glyph(x, row, v & 0xFF, v >> 8);
                        else glyph(x, row, 193, 6);
                    }
                }
                break;
            }
            case 10: {
                // The boxes start one row below T and keep fixed columns on wider screens. Their
                // top border also carries the headings, so they must be drawn before the texts.
                info_box(*this, 4, T + 1, 30, L);
                info_box(*this, 31, T + 1, 57, L);
                if (instrument_mode) info_box(*this, 58, T + 1, 66, L);
                for (int row = T + 2; row <= L - 1; ++row)
                    for (int x : {15, 26, 35, 38, 41, 44, 47, 51, 54}) glyph(x, row, 168, 2);
                const int hr = T + 1;
                text(6, hr, "Frequency", 0x12);
                // Border pieces fill the cells between headings, where the box's own top edge or
                // corners would otherwise show.
                glyph(15, hr, 148, 0x21);
                glyph(16, hr, 148, 0x21);
                text(17, hr, "Position", 0x12);
                glyph(25, hr, 148, 0x21);
                glyph(26, hr, 148, 0x21);
                text(27, hr, "Smp", 0x12);
                glyph(30, hr, 152, 0x21);
                glyph(31, hr, 153, 0x21);
                text(32, hr, "FVl", 0x12);
                text(36, hr, "Vl", 0x12);
                text(39, hr, "CV", 0x12);
                text(42, hr, "SV", 0x12);
                text(45, hr, "VE", 0x12);
                text(48, hr, "Fde", 0x12);
                text(52, hr, "Pn", 0x12);
                text(55, hr, "PE", 0x12);
                for (int x : {35, 38, 41, 44, 47, 51, 54}) glyph(x, hr, 148, 0x21);
                if (instrument_mode) {
                    text(59, hr, "NNA", 0x12);
                    glyph(62, hr, 148, 0x21);
                    text(63, hr, "Tot", 0x12);
                }
                // Three rows are taken off: the free row at T, the heading row and the bottom
                // border.
                const int first = scrolled(H - 3);
                for (int row = T + 2, c = first; row <= L - 1 && c < 64; ++row, ++c) {
                    channel_number(c, row);
                    const auto& v = state.voice_summary[std::size_t(c)];
                    if (!playing || !v.present) continue;
                    char b[24];
                    // Ten digits hold the largest 32-bit value, so the number stays in columns
                    // 5..14, clear of the separator at 15.
                    std::snprintf(b, sizeof b, "%10u", v.frequency);
                    text(5, row, b, 2);
                    std::snprintf(b, sizeof b, "%10u", v.position);
                    text(16, row, b, 2);
                    text(27, row, num(v.sample, 3), 2);
                    text(32, row, num(v.final_volume, 3), 2);
                    text(36, row, num(v.note_volume, 2), 2);
                    text(39, row, num(v.channel_volume, 2), 2);
                    text(42, row, num(v.sample_volume, 2), 2);
                    text(45, row, num(v.volume_envelope, 2), 2);
                    text(48, row, num(v.fade, 3), 2);
                    // Pan 100 is surround, as in the type 0 window, and is shown as "Su" to fit
                    // the two-cell column.
                    text(52, row, v.pan == 100 ? std::string("Su") : num(v.pan, 2), 2);
                    text(55, row, num(v.pan_envelope, 2), 2);
                    if (instrument_mode) {
                        static const char* const actions[4] = {"Cut", "Con", "Off", "Fde"};
                        // The check keeps the index inside the four names; a larger value leaves
                        // the cell blank.
                        if (v.new_note_action < 4) text(59, row, actions[v.new_note_action], 2);
                        text(63, row, num(v.voice_count, 3), 2);
                    }
                }
                break;
            }
            default: break;
        }
    }
}

}  // namespace vl::ui
