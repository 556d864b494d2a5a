// The Sample List page on a large canvas or in the modern look: the list grows
// with the canvas, the waveform plot takes the free room, and the settings
// panels come from an 80 x 50 reference drawing. The geometry is the one the
// shell recomputes for the mouse (SamplePageLayout), so no mapping is recorded.
#include <algorithm>
#include <cstdio>
#include <string>

#include "editor/pattern_editor.hpp"
#include "song/vl_song.hpp"
#include "ui/adaptive/adaptive_geometry.hpp"
#include "ui/adaptive/adaptive_draw.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

// Draws the Sample List page in two stages. The page is first rendered in the plain look onto a
// separate reference canvas, and its settings panels are then copied cell by cell and pixel by
// pixel to the places SamplePageLayout gives them. The list, the plot frame and the number entry
// box are drawn straight onto this canvas afterwards. The waveform comes from per-column minimum
// and maximum pairs, kept in one cache that both looks share and that SummaryKey guards. The plain
// look paints those pairs here, while the modern look only fills in sample_plot.
std::string digits(unsigned v, int width) {
    char b[24];
    std::snprintf(b, sizeof b, "%0*u", width, v);
    return b;
}

// Reads four header bytes with the lowest byte first, so bytes 10 27 00 00 (hex) give 10000. There
// is no bounds check: at + 3 must still lie inside the header.
uint32_t word32(const SampleHeader& h, std::size_t at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
}

// The 25-character name at offset 20 of a header, to its first zero byte.
std::string sample_name(const SampleHeader& h) {
    std::string s;
    for (std::size_t i = 0; i < 25 && h[20 + i] != 0; ++i) s += char(h[20 + i]);
    return s;
}

}  // namespace

// Two keys are equal only if buffer, size, revision, probe, view and width all agree. The probe
// catches changed frames that left the pointer and size alone, but it looks at 32 frames at most,
// so an edit between them is noticed only through the revision.
Canvas::SummaryKey Canvas::SummaryKey::of(const VlSample& sample, uint32_t view_start, uint32_t view_end,
                                          int32_t width) {
    SummaryKey key{sample.pcm.data(), sample.pcm.size(), sample.revision, 0, view_start, view_end, width};
    // 32 frames spread over the sample, mixed FNV-1a style.
    const std::size_t n = sample.pcm.size();
    uint64_t h = 0xcbf29ce484222325ull;
    // Dividing by 31 makes the first probe frame 0 and the last one frame n - 1; with n = 100 the
    // second probe is frame 3. An empty sample skips the loop, which also keeps n - 1 from
    // wrapping.
    for (std::size_t i = 0; n > 0 && i < 32; ++i) {
        // The cast to 16 bits stops a negative frame from being sign-extended over the upper bits
        // of the hash.
        h ^= uint16_t(sample.pcm[i * (n - 1) / 31]);
        h *= 0x100000001b3ull;
    }
    key.probe = h;
    return key;
}

// Gives one {lowest, highest} pair per column for the frames from view_start to view_end. The
// caller must keep view_start <= view_end, because the difference is unsigned and would wrap. A
// column count of zero or less gives an empty result.
SampleSummary summarise_frames(const VlSample& sample, uint32_t view_start, uint32_t view_end, int columns) {
    auto out = std::make_shared<std::vector<std::pair<int32_t, int32_t>>>(std::size_t(std::max(columns, 0)));
    const uint64_t length = sample.pcm.size(), L = view_start, V = view_end;
    // Frames that are not sixteen-bit are multiplied by 256, so the pairs have one range for both
    // sample widths.
    const int32_t scale = sample.sixteen_bit ? 1 : 256;
    for (int k = 0; k < columns; ++k) {
        const uint64_t a = L + uint64_t(k) * (V - L) / uint64_t(columns);
        // Each column covers at least one frame, so a view with fewer frames than columns repeats
        // frames instead of leaving gaps. With view 0 to 10 and 4 columns, column 1 takes frames 2
        // to 4; with view 0 to 2 and 8 columns, columns 0 to 3 all take frame 0. The cap at length
        // keeps the read inside the sample.
        const uint64_t b = std::min<uint64_t>(std::max(a + 1, L + uint64_t(k + 1) * (V - L) / uint64_t(columns)), length);
        // Starting from 0 means lo <= 0 <= hi holds for every column, so each range touches the
        // zero line even where all frames have the same sign.
        int32_t lo = 0, hi = 0;
        for (uint64_t f = a; f < b; ++f) {
            const int32_t v = sample.pcm[f];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        (*out)[std::size_t(k)] = {lo * scale, hi * scale};
    }
    return out;
}

void Canvas::adaptive_samples(const State& state, PatternEditor& editor, const VlSong* song) {
    // A canvas below 640 x 400 pixels is still laid out as 80 x 50 cells, which is why the copies
    // below clip against both cells and pixels.
    const int cols = width >= 640 ? width / 8 : 80, rws = height >= 400 ? height / 8 : 50;
    const SamplePageLayout g(cols, rws, modern && width > 895);

    // Reference drawing in the plain look, with the palette in use.
    if (!reference) reference = std::make_shared<Canvas>();
    Canvas& ref = *reference;
    // Pixels are copied as finished colours, so the reference needs this canvas's palette before
    // it renders.
    ref.palette = modern ? modern_palette : palette;
    {
        // The changes go into a copy because the caller's state is const and is still needed
        // below. Number entry is closed in it so that the box is not drawn over the panels about
        // to be copied; it is drawn on the real canvas at the end.
        State copy = state;
        copy.modern = false;
        if (copy.sample_controls.number_entry_open) {
            copy.sample_controls.number_entry_open = false;
            copy.sample_controls.dragged = -1;
            copy.sample_controls.number_entry_text = {};
            copy.sample_controls.entry_digits = 0;
        }
        ref.render(copy, editor, song);
    }

    wide_box(*this, 0, 0, 79, 49, 4, true);  // the render pass cleared the canvas to colour 2
    // Centres the 80-column header: 120 columns give an origin of 20. It must return to 0
    // afterwards, since the columns used below already count from the canvas edge.
    origin_col = (cols - 80) / 2;
    header(state, editor.octave, song);
    origin_col = 0;
    static constexpr unsigned char title[] = "Sample List (F3)";
    caption(title, sizeof title - 1);

    // The eight settings panels; rows are never scaled.
    const int rc = ref.columns();
    for (const SamplePageLayout::Panel& p : g.panels) {
        // w is the width in the reference and W the width here, both in cells; a stretch of 0
        // means the panel keeps its width.
        const int w = p.width, W = p.stretch ? p.stretch : p.width;
        const bool stretched = W != w;
        for (int i = 0; i < 8 * p.height; ++i) {
            const int y = 8 * p.row + i;
            if (y < 0 || y >= height) continue;
            const uint32_t* from = &ref.pixels[std::size_t(8 * p.source_row + i) * ref.width];
            for (int j = 0; j < 8 * W; ++j) {
                const int x = 8 * p.col + j;
                // Nearest neighbour in x only. With w = 24 and W = 36, destination pixels 0 to 3
                // read source pixels 0, 0, 1 and 2.
                if (x >= 0 && x < width) pixels[std::size_t(y) * width + x] = from[8 * p.source_col + j * w / W];
            }
        }
        for (int m = 0; m < p.height; ++m) {
            const int y = p.row + m;
            if (y < 0 || y >= rws) continue;
            for (int k = 0; k < W; ++k) {
                const int x = p.col + k;
                if (x < 0 || x >= cols) continue;
                const std::size_t s = std::size_t(p.source_row + m) * rc + p.source_col + k * w / W;
                uint32_t ch = ref.characters[s];
                // Stretching repeats some cells, which would double letters, so printable
                // characters become blanks here and are placed again below. Codes outside 32 to
                // 126 are kept and may repeat.
                if (stretched && ch >= 32 && ch <= 126) ch = 32;
                attributes[std::size_t(y) * cols + x] = ref.attributes[s];
                characters[std::size_t(y) * cols + x] = ch;
            }
        }
        // An unstretched panel already has matching cells and pixels, so it needs neither new text
        // nor redrawing.
        if (!stretched) continue;
        // Texts are placed again unscaled, each run as near its scaled place as fits.
        for (int m = 0; m < p.height; ++m) {
            const int y = p.row + m;
            const std::size_t base = std::size_t(p.source_row + m) * rc + p.source_col;
            for (int o = 0; o < w;) {
                const uint32_t ch = ref.characters[base + o];
                if (ch < 33 || ch > 126) {
                    ++o;
                    continue;
                }
                const uint16_t attr = ref.attributes[base + o];
                // A run goes on over spaces while the attribute stays the same, so several words
                // move as one piece. last marks its final non-blank cell, which leaves trailing
                // spaces out of the length.
                int end = o + 1, last = o;
                while (end < w && ref.characters[base + end] >= 32 && ref.characters[base + end] <= 126 &&
                       ref.attributes[base + end] == attr) {
                    if (ref.characters[base + end] != 32) last = end;
                    ++end;
                }
                const int length = last - o + 1;
                // The start is scaled but the run is not: with w = 24 and W = 36, a run at column
                // 10 starts at column 15. The W - length limit holds the run's end inside the
                // panel.
                const int at = p.col + std::min(W - length, o * W / w);
                for (int k = 0; k < length; ++k) {
                    const int x = at + k;
                    if (x < 0 || x >= cols || y < 0 || y >= rws) continue;
                    characters[std::size_t(y) * cols + x] = ref.characters[base + o + k];
                    attributes[std::size_t(y) * cols + x] = ref.attributes[base + o + k];
                }
                o = end;
            }
        }
        // The cells changed after the pixels were copied, so every visible cell is drawn again
        // from its final character and attribute. This has to follow the text placement.
        for (int m = 0; m < p.height; ++m)
            for (int k = 0; k < W; ++k) {
                const int x = p.col + k, y = p.row + m;
                if (x < 0 || x >= cols || y < 0 || y >= rws) continue;
                const std::size_t i = std::size_t(y) * cols + x;
                glyph(x, y, characters[i], attributes[i]);
            }
    }

    // The current sample, or the default header.
    const VlSample* current =
        song && state.sample < song->samples.size() ? &song->samples[std::size_t(state.sample)] : nullptr;
    const SampleHeader header_bytes = current ? current->header : default_sample_header();

    if (modern) {
        // Header offsets of the five slider values, and the focus number that highlights each one.
        // Both tables follow the order of the first five panels.
        static constexpr int bar_byte[5] = {19, 17, 47, 76, 77}, bar_focus[5] = {2, 3, 5, 7, 8};
        for (int i = 0; i < 5; ++i) {
            const auto& p = g.panels[std::size_t(i)];
            unsigned value = header_bytes[std::size_t(bar_byte[i])];
            // Byte 47 holds two things: the low seven bits are the pan value and the top bit is
            // the on/off switch. A byte of A0 hex is therefore pan 32, switched on.
            if (i == 2) value &= 0x7F;
            const bool depth = i == 4;
            thumb(p.col + 2, p.row + (i == 2 ? 6 : 4), value, depth ? 32 : 64, depth ? 8 : -1,
                  state.sample_focus == bar_focus[i] ? 3 : 2);
        }
        const auto& pan = g.panels[2];
        // The pan toggle's frame reaches 3 pixels into the row below it: the
        // pan bar and its value sit one row lower, and the plain bar copied
        // into that row from the reference is blanked.
        const int pan_width = pan.stretch ? pan.stretch : pan.width;
        // The outermost columns are left as they are. The blanking must come before button_frame,
        // or it would wipe the part of the frame that reaches into this row.
        for (int k = 1; k + 1 < pan_width; ++k) glyph(pan.col + k, pan.row + 5, ' ', 32);
        const bool pan_on = header_bytes[47] & 0x80;
        text(pan.col + 2, pan.row + 4, pan_on ? "   Pan: On   " : "   Pan: Off  ", state.sample_focus == 4 ? 35 : 32);
        button_frame(pan.col + 2, pan.row + 4, 13, pan_on, -1);

        // The information panel relaid: labels right-aligned before a values box.
        const auto& info = g.panels[5];
        const int x = info.col, y = info.row, W = info.stretch ? info.stretch : 24;
        for (int j = 0; j < 13; ++j) text(x, y + j, std::string(std::size_t(W), ' '), 32);
        // Values start at 10/24 of the panel width: column 10 of 24, or column 15 of 36. The box's
        // left edge is at v - 1, and labels end just before it.
        const int v = x + W * 10 / 24;
        wide_box(*this, v - 1, y, x + W - 1, y + 12, 27);
        static const char* const labels[11] = {"Filename", "Speed",   "Loop", "LoopBeg", "LoopEnd", "SusLoop",
                                               "SusLBeg",  "SusLEnd", "",     "Quality", "Length"};
        for (int j = 1; j <= 11; ++j) {
            const std::string label = labels[j - 1];
            text(std::max(v - int(label.size()) - 1, x), y + j, label, 32);
            for (int k = 0; k < 12 && v + k < x + W - 1; ++k) {
                // Values are lifted from the reference page, columns 64 to 75 of rows 13 to 23, so
                // they need no second formatting here. Row 9 has an empty label but its value is
                // still copied.
                const std::size_t s = std::size_t(12 + j) * rc + 64 + k;
                const uint32_t ch = ref.characters[s];
                if (ch >= 32 && ch <= 126) glyph(v + k, y + j, ch, ref.attributes[s]);
            }
        }
    }

    // The sample list at full height.
    wide_box(*this, 4, 12, g.list_right, rws - 2, 27);
    const int n = g.list_rows;
    // The list stays at the top until the selection passes the last row, then scrolls just enough
    // to show it there. With 35 rows and sample 40, f is 6 and the rows show samples 6 to 40,
    // numbered 7 to 41. The loop stops at index 98, so numbers never need a third digit.
    const int f = int(state.sample) < n ? 0 : int(state.sample) - n + 1;
    for (int k = 0; k < n && f + k <= 98; ++k) {
        const int s = f + k, row = 13 + k;
        text(2, row, digits(unsigned(s + 1), 2), 32);
        const std::string name = song && std::size_t(s) < song->samples.size()
                                     ? sample_name(song->samples[std::size_t(s)].header)
                                     : std::string();
        std::string shown = name;
        // Pads short names and cuts long ones to the column width. The cut is made on a copy
        // because the cursor below needs the full name.
        shown.resize(std::size_t(std::max(g.list_right - 9, 0)), ' ');
        text(5, row, shown, uint32_t(s) == state.sample ? 48 : 6);
        text(g.play_column, row, "Play", 32);
        if (uint32_t(s) == state.sample && state.sample_focus == 0) {
            // Names have 25 places, so the cursor stops at index 24. Past the end of the name it
            // shows a blank.
            const uint32_t cursor = std::min<uint32_t>(state.text_cursor, 24);
            const unsigned ch = cursor < name.size() ? (unsigned char)name[cursor] : 32u;
            glyph(5 + int(cursor), row, ch, 3);
        }
    }

    // The waveform plot.
    wide_box(*this, g.plot_left, g.plot_top, g.plot_right, g.plot_bottom, 9);
    // Pixel area inside the frame, one cell in from each side: edges at columns 30 and 70 give ix
    // = 248 and iw = 312.
    const int ix = 8 * (g.plot_left + 1), iy = 8 * (g.plot_top + 1);
    const int iw = 8 * (g.plot_right - g.plot_left - 1), ih = 8 * (g.plot_bottom - g.plot_top - 1);
    const bool plain_wave = !modern && current && !current->pcm.empty();
    if (!plain_wave) fill(ix, iy, iw, ih, 0);  // the plain waveform below paints every interior pixel
    for (int r = g.plot_top + 1; r < g.plot_bottom; ++r)
        for (int c = g.plot_left + 1; c < g.plot_right; ++c)
            if (r >= 0 && r < rws && c >= 0 && c < cols) attributes[std::size_t(r) * cols + c] = 13;

    if (modern) {
        SamplePlot& plot = sample_plot;
        plot.left = ix;
        plot.top = iy;
        plot.right = ix + iw;
        plot.bottom = iy + ih;
        plot.editor = state.wave_editor;
        if (current) {
            const uint32_t length = uint32_t(current->pcm.size());
            // The editor's view belongs to one sample at one length. If either differs, the rest
            // of the editor state is reset and the view covers the whole sample; only view_valid
            // is carried over.
            if (plot.editor.sample != int32_t(state.sample) || plot.editor.length != length) {
                const uint8_t kept = plot.editor.view_valid;
                plot.editor = SampleWaveEditor{};
                plot.editor.view_valid = kept;
                plot.editor.sample = int32_t(state.sample);
                plot.editor.length = length;
                plot.editor.view_start = 0;
                plot.editor.view_end = length;
            }
            plot.sample_flags = header_bytes[18];
            const uint32_t speed = word32(header_bytes, 60);
            // A stored speed of 0 is replaced by 1, so the plot does not receive a zero speed.
            plot.c5_speed = speed ? int32_t(speed) : 1;
            // Sustain mode takes the loop points from offsets 64 and 68 instead of 52 and 56.
            const bool sustain = plot.editor.sustain_mode != 0;
            plot.loop_begin = word32(header_bytes, sustain ? 64 : 52);
            plot.loop_end = word32(header_bytes, sustain ? 68 : 56);

            const uint32_t L = std::min(plot.editor.view_start, length);
            // Clamping the end against the already clamped start gives L <= V <= length, as
            // summarise_frames requires. A view of 1200 to 900 on 1000 frames becomes 1000 to
            // 1000, which reads no frames and gives a flat line.
            const uint32_t V = std::clamp(plot.editor.view_end, L, length);
            // Frames changed in place keep their pointer and length; their
            // revision tells the edit.
            const SummaryKey key = SummaryKey::of(*current, L, V, iw);
            if (!summary_cache || !(key == summary_key)) {
                summary_cache = summarise_frames(*current, L, V, iw);
                summary_key = key;
            }
            plot.summary = summary_cache;

            for (const State::VoiceSummary& voice : state.voice_summary) {
                if (!voice.present) continue;
                uint64_t at = voice.position;
                // Voices number samples from 1, the page from 0. A match here needs no shift,
                // because the position already counts from the sample's start.
                if (voice.sample == state.sample + 1) {
                } else if (voice.sample == 100 && state.preview_sample >= 0 &&
                           uint32_t(state.preview_sample) == state.sample) {
                    // Voice sample 100 is the preview, whose position counts from preview_offset,
                    // so the offset is added to get a frame of the whole sample.
                    at += state.preview_offset;
                } else {
                    continue;
                }
                // Positions at or past the end are dropped, so each head added here is a valid
                // frame index.
                if (at < length) plot.play_heads.push_back(uint32_t(at));
            }
        }
    } else if (plain_wave) {
        // The plain look draws the whole sample; its column ranges are cached
        // like the modern summary, under a negative width.
        const uint64_t len = current->pcm.size();
        // The negative width keeps these entries apart from the modern ones. They must not be
        // mixed, because the pairs here are not scaled by 256 for eight-bit samples.
        const SummaryKey key = SummaryKey::of(*current, 0, 0, -iw);
        if (!summary_cache || !(key == summary_key)) {
            auto columns = std::make_shared<std::vector<std::pair<int32_t, int32_t>>>(std::size_t(iw));
            for (int k = 0; k < iw; ++k) {
                const uint64_t a = uint64_t(k) * len / uint64_t(iw);
                const uint64_t b = std::min<uint64_t>(std::max(a + 1, (len + uint64_t(k) * len) / uint64_t(iw)), len);
                int32_t lo = 0, hi = 0;
                for (uint64_t fr = a; fr < b; ++fr) {
                    lo = std::min<int32_t>(lo, current->pcm[fr]);
                    hi = std::max<int32_t>(hi, current->pcm[fr]);
                }
                (*columns)[std::size_t(k)] = {lo, hi};
            }
            summary_cache = columns;
            summary_key = key;
        }
        // Taking 1 off the half height keeps the deepest value inside. With iy = 80 and ih = 160,
        // mid is 160 and K is 79, so a sixteen-bit low of -32768 ends at row 239, the last
        // interior row; a high of 16384 starts at row 121.
        const int mid = iy + ih / 2, K = ih / 2 - 1;
        const int32_t P = current->sixteen_bit ? 32768 : 128;
        // One vertical line per column in colour 13 on colour 0, both ends
        // included and inside the plot; the interior is painted row by row so
        // that the pixels are written in order.
        std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(iw));
        for (int k = 0; k < iw; ++k) {
            const auto [lo, hi] = (*summary_cache)[std::size_t(k)];
            spans[std::size_t(k)] = {mid - K * hi / P, mid - K * lo / P};
        }
        const uint32_t wave = color(13), ground = color(0);
        for (int y = std::max(iy, 0); y < std::min(iy + ih, height); ++y) {
            uint32_t* row = &pixels[std::size_t(y) * width];
            for (int k = 0; k < iw; ++k) {
                const int x = ix + k;
                if (x < 0 || x >= width) continue;
                const auto [top, bottom] = spans[std::size_t(k)];
                // As every range includes zero, row mid is always in the wave colour, and silence
                // shows as a straight line.
                row[x] = y >= top && y <= bottom ? wave : ground;
            }
        }
    }

    if (state.sample_controls.number_entry_open) {
        // The box uses 80 x 50 page positions, so both origins are shifted to centre it: 120 x 60
        // cells give 20 and 5. It is drawn last to lie on top, and the origins are reset for later
        // drawing.
        origin_col = (cols - 80) / 2;
        origin_row = (rws - 50) / 2;
        layout(105);
        std::string typed;
        for (char ch : state.sample_controls.number_entry_text) {
            if (ch == 0) break;
            // Bytes above 225 are shown as blanks but still take a cell, so the cursor position
            // stays right.
            typed += (unsigned char)ch > 225 ? ' ' : ch;
        }
        text(44, 26, typed, 2);
        glyph(44 + int(typed.size()), 26, 32, 48);
        origin_col = 0;
        origin_row = 0;
    }
}

}  // namespace vl::ui
