// The pattern view seen from the host: the layout of the pattern area (the
// 80 x 50 text layout with its track view columns, or the hi-res layout of
// larger windows), cursor movement and scrolling, the hit tests for clicks on
// channel headers and pattern cells, rendering the track views into a text
// frame, and following the playing position.
#include <algorithm>
#include <array>

#include "core/error.hpp"
#include "editor/editor_data.hpp"
#include "editor/pattern_editor.hpp"

namespace vl {
namespace {

// Turns a window size into rows, channels and a density, then uses the same geometry in reverse to
// turn clicks into channels and fields. The cursor (row, channel, column) and the scroll origin
// (top_row, left_channel) are shared by these methods, while the list of track views is read from
// core memory each time it is needed. viewport, move, scroll_channels and click_pattern change
// that state first and finish with reveal and then sync_in, in that order. render_views lends the
// core's registers to the view routines and puts them back, and follow_playback moves the same
// cursor from the player's position.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int kHeaderRow = 14;
constexpr int kFirstRow = 15;
constexpr int kHiResStart = 5;
constexpr int kGridWidth = 14;
// Indexed by the view number, in the same order as kViewNames; view_columns rejects numbers above
// 4, so both lookups stay in range.
constexpr std::array<uint32_t, 5> kViewWidths = {13, 10, 7, 3, 2};
constexpr std::array<int, 3> kDensityWidths = {14, 11, 8};
constexpr std::array<const char*, 5> kViewNames = {"ViewFull", "ViewCompress", "ViewAllSmall", "ViewNote",
                                                   "ViewTiny"};
// One row per density, one start offset per cursor field. At the tightest density, fields 2 and 3
// share offset 3, 4 and 5 share offset 4, and 7 and 8 share offset 6.
constexpr std::array<std::array<uint8_t, 9>, 3> kColumns = {{{0, 2, 4, 5, 7, 8, 10, 11, 12},
                                                             {0, 2, 3, 4, 5, 6, 7, 8, 9},
                                                             {0, 2, 3, 3, 4, 4, 5, 6, 6}}};

// The slots of the channel grid (80 x 50) or of the hi-res channels.
struct Slots {
    int start = 0;
    int count = 0;
    bool even = false;  // hi-res with fixed channels: the slots share the width
    int shared = 0;     // the width they share
    int width = kGridWidth;

    // Multiplying before dividing spreads the remainder over the slots. With start 5 and 160
    // columns for 12 channels, edges 1, 2 and 3 are 18, 31 and 45, so the widths run 13, 13, 14,
    // and the last edge lands exactly on start + shared.
    int edge(int k) const { return even ? start + shared * k / count : start + width * k; }
    // The slot holding column x, or -1.
    int find(int x) const {
        // The count test must come first, because edge divides by count in the even layout.
        if (count <= 0 || x < start || x >= edge(count)) return -1;
        for (int k = 0; k + 1 < count; ++k)
            if (edge(k + 1) > x) return k;
        return count - 1;
    }
};

}  // namespace

uint32_t PatternEditor::field_column(uint32_t d, uint32_t field) {
    if (d > 2 || field > 8) throw CoreError("Invalid cursor field");
    return kColumns[d][field];
}

// Stores the size as well, so that show_channels and change_density can lay out the same window
// again.
void PatternEditor::viewport(bool hi, int width, int height) {
    view_width = width;
    view_height = height;
    hi_res = hi;
    if (!hi) {
        visible_rows = 32;
        visible_channels = static_cast<int>(get(pe::ds::grid_channels, 16));
    } else {
        const int rows = std::clamp(height - 18, 32, 200);
        const int w = width - 6;
        // A fixed count picks the density from the space; otherwise the density picks the count. A
        // request of 0 takes the second path even when fixed_channels is set.
        if (fixed_channels && requested_channels != 0) {
            int lowest = 1, highest = 1;
            if (w > 15) {
                // No more channels than the pattern has, however wide the window.
                highest = std::min(w / 8, 64);
                // Windows too narrow for four channels of 8 columns pin lowest and highest to the
                // same value, and below 16 columns to 1, so c is never 0 in the divisions below.
                lowest = w > 31 ? 4 : w / 8;
            }
            const int asked = static_cast<int>(std::min<uint32_t>(requested_channels, 64));
            const int c = asked < lowest ? lowest : std::min(asked, highest);
            // The limited count replaces the request, so widening the window later does not bring
            // back a larger number asked for earlier.
            requested_channels = static_cast<uint32_t>(c);
            // The thresholds match kDensityWidths: 14 or more columns per channel give density 0,
            // 11 to 13 give 1, fewer give 2. A width of 166 leaves 160 columns; 12 channels get 13
            // each and density 1, 16 channels get 10 and density 2.
            density = w / c > 13 ? 0 : w / c < 11 ? 2 : 1;
            visible_rows = rows;
            visible_channels = c;
        } else {
            visible_rows = rows;
            visible_channels = std::clamp(w / kDensityWidths[std::clamp(density, 0, 2)], 1, 64);
        }
    }
    reveal();
    sync_in();
}

void PatternEditor::show_channels(unsigned count) {
    requested_channels = count;
    if (count == 0) density = 0;
    viewport(hi_res, view_width, view_height);
}

// With fixed channels a step adds or removes channels, and viewport then limits the count to what
// the width holds; otherwise it moves through the three densities. A positive step tends towards
// more channels in both cases.
void PatternEditor::change_density(int step) {
    if (hi_res && fixed_channels) {
        requested_channels = static_cast<uint32_t>(std::clamp(visible_channels + step, 4, 64));
        viewport(true, view_width, view_height);
        return;
    }
    density = std::clamp(density + step, 0, 2);
    viewport(hi_res, view_width, view_height);
}

void PatternEditor::move(int rows, int columns) {
    row += rows;
    // Channel and field are treated as one position over 64 channels of 9 fields, so a step past a
    // channel's last field carries over: channel 2, field 8, plus 1 is position 27, which is
    // channel 3, field 0. Both ends stop rather than wrap.
    const int position = std::clamp(channel * 9 + column + columns, 0, 575);
    channel = position / 9;
    column = position % 9;
    reveal();
    sync_in();
}

void PatternEditor::scroll_channels(int step) {
    if (!hi_res) {
        move(0, step * 9);
        return;
    }
    const int left = left_channel + step < 0 ? 0 : std::min(left_channel + step, 64 - visible_channels);
    // The cursor moves by the distance actually scrolled, not by step, and so keeps its place on
    // screen. With 16 visible channels, left_channel 46 and step 4, the left edge stops at 48 and
    // the cursor moves by 2.
    channel = std::clamp(channel + (left - left_channel), 0, 63);
    left_channel = left;
    reveal();
    sync_in();
}

// Decodes the view list in core memory into screen columns, left to right. Each 16-bit word has
// the channel in its low byte and the view number in its high byte, and a low byte of 0xFF ends
// the list: 0x0205 is channel 5 in view 2, 7 columns wide.
std::vector<PatternEditor::ViewColumn> PatternEditor::view_columns() const {
    std::vector<ViewColumn> out;
    uint32_t x = get(pe::ds::grid_channels, 16) == 0 ? 5 : 2;
    const uint32_t division = get(pe::ds::division, 8);
    for (uint32_t i = 0; i < 100; ++i) {
        const uint32_t word = get(pe::ds::view_list + 2 * i, 16);
        if ((word & 0xFF) == 0xFF) break;
        // Masking with 0xC0 refuses channels above 63, and the 0x4FF limit refuses view numbers
        // that would index past kViewWidths.
        if (word > 0x4FF || (word & 0xC0) != 0) throw CoreError("Invalid view column");
        const uint32_t view = word >> 8;
        out.push_back({word & 0xFF, view, x, kViewWidths[view]});
        x += kViewWidths[view] + division;
    }
    return out;
}

namespace {

Slots slots_of(const PatternEditor& e) {
    Slots s;
    if (e.hi_res) {
        s.start = kHiResStart;
        s.count = e.visible_channels;
        s.width = kDensityWidths[std::clamp(e.density, 0, 2)];
        // The shared width is used only with at least one channel, which keeps edge from dividing
        // by 0.
        s.even = e.fixed_channels && e.visible_channels > 0;
        s.shared = e.view_width - 6;
    } else {
        s.start = static_cast<int>(e.get(pe::ds::view_list_width, 16)) + 5;
        s.count = static_cast<int>(e.get(pe::ds::grid_channels, 16));
    }
    return s;
}

}  // namespace

unsigned PatternEditor::header_channel(unsigned x, unsigned y) const {
    if (y != static_cast<unsigned>(kHeaderRow)) return kNone;
    // Track views are tested before the grid, so a column inside a view reports that view's own
    // channel whatever left_channel is.
    if (!hi_res && get(pe::ds::view_list_width, 16) != 0)
        for (const ViewColumn& v : view_columns())
            if (v.x <= x && x < v.x + v.width) return v.channel;
    const Slots s = slots_of(*this);
    if (x > 0xFFFF) return kNone;
    const int k = s.find(static_cast<int>(x));
    if (k < 0) return kNone;
    // Limiting the left channel keeps the result at 63 or below: with 16 slots it is at most 48,
    // and the last slot adds 15.
    return static_cast<unsigned>(std::min(left_channel, 64 - std::max(s.count, 1)) + k);
}

bool PatternEditor::click_pattern(unsigned x, unsigned y) {
    if (y < static_cast<unsigned>(kFirstRow) || y >= static_cast<unsigned>(kFirstRow + visible_rows)) return false;
    if (x > 0xFFFF) return false;
    bool found = false;
    if (!hi_res) {
        for (const ViewColumn& v : view_columns()) {
            if (x < v.x || x >= v.x + v.width) continue;
            int c = 0;
            // The last field that starts at or before the click wins, so a click in a gap selects
            // the field to its left. Only the low four bits of each stored offset count here.
            for (int i = 0; i < 9; ++i)
                if ((get(pe::ds::field_offsets + 9 * v.view + i, 8) & 15) <= x - v.x) c = i;
            channel = static_cast<int>(v.channel);
            column = c;
            found = true;
            break;
        }
    }
    if (!found) {
        const Slots s = slots_of(*this);
        const int k = s.find(static_cast<int>(x));
        if (k < 0) return false;
        const int distance = static_cast<int>(x) - s.edge(k);
        int c = 0;
        for (int i = 0; i < 9; ++i) {
            const int offset = hi_res ? kColumns[std::clamp(density, 0, 2)][i]
                                      : static_cast<int>(get(pe::ds::field_offsets + i, 8));
            // Where fields share an offset the later one wins: at density 2 a click 3 columns into
            // a channel selects field 3, not field 2.
            if (offset <= distance) c = i;
        }
        channel = std::min(left_channel + k, 63);
        column = c;
    }
    // The first pattern row on screen shows top_row; clicks below the end of the pattern land on
    // its last row.
    row = std::min(static_cast<int>(y) + top_row - kFirstRow, static_cast<int>(get(pe::ds::last_row, 16)));
    reveal();
    sync_in();
    return true;
}

PatternEditor::ViewFrame PatternEditor::render_views() {
    sync_in();
    copy_song_headers();
    std::vector<ViewColumn> columns = view_columns();
    // With view tracking on, a cursor channel that no view shows drags the whole list along,
    // keeping the spacing between views.
    if ((get(pe::ds::view_tracking, 8) & 1) && !columns.empty() &&
        std::none_of(columns.begin(), columns.end(),
                     [&](const ViewColumn& v) { return v.channel == static_cast<uint32_t>(channel); })) {
        uint32_t lo = 63, hi = 0;
        for (const ViewColumn& v : columns) lo = std::min(lo, v.channel), hi = std::max(hi, v.channel);
        // Views on 4, 5, 6 become 7, 8, 9 for cursor channel 9, and 2, 3, 4 for channel 2. When
        // the channel lies in a gap between views, the lowest view moves onto it.
        const int shift = static_cast<int>(hi) > channel ? channel - static_cast<int>(lo) : channel - static_cast<int>(hi);
        for (std::size_t i = 0; i < columns.size(); ++i)
            set(pe::ds::view_list + 2 * static_cast<uint32_t>(i),
                static_cast<uint32_t>(std::clamp(static_cast<int>(columns[i].channel) + shift, 0, 63)), 8);
        // The shift wrote only the channel bytes in core memory, so the decoded list has to be
        // read again.
        columns = view_columns();
    }
    ViewFrame frame;
    frame.cells.fill(0xFFFF);
    // Cells that no view routine writes keep 0xFFFF, so the caller can tell them from drawn text.
    for (uint32_t i = 0; i < 4000; ++i) core.write(16, pe::seg::screen, 2 * i, 0xFFFF);
    if (columns.empty()) return frame;
    // The view routines take their arguments in registers and may change them, so the register
    // state is saved here and restored on both the normal and the throwing path. view_frame must
    // also be reset, since it points at a local object.
    const Cpu saved = core;
    ViewFrame* const previous = view_frame;
    view_frame = &frame;
    try {
        for (const ViewColumn& v : columns) {
            core.ds = pe::seg::unpacked;
            core.si = static_cast<uint16_t>(v.channel * 5 + static_cast<uint32_t>(top_row) * pe::kRowBytes);
            core.es = pe::seg::screen;
            // 2400 is the byte offset of screen row 15, kFirstRow, at 80 cells of 2 bytes per row.
            core.di = static_cast<uint16_t>(2400 + 2 * v.x);
            core.bx = pe::ds::note_names;
            core.cx = static_cast<uint16_t>(top_row);
            core.dx = static_cast<uint16_t>(v.channel);
            call(kViewNames[v.view]);
        }
    } catch (...) {
        static_cast<Cpu&>(core) = saved;
        view_frame = previous;
        throw;
    }
    static_cast<Cpu&>(core) = saved;
    view_frame = previous;
    for (uint32_t i = 0; i < 4000; ++i) frame.cells[i] = static_cast<uint16_t>(core.read(16, pe::seg::screen, 2 * i));
    return frame;
}

// The playing position is recorded on every call, but the cursor follows only when tracing is on,
// mode is not 0 and the position exists in the song.
void PatternEditor::follow_playback(unsigned mode, unsigned order, unsigned pattern, unsigned r) {
    play_mode = mode;
    play_order = order;
    play_pattern = pattern;
    play_row = r;
    // A routine waiting on a dialog owns the cursor and the pattern until it
    // returns; the next update catches up.
    if (call_depth != 0) return;
    if (get(pe::ds::tracing, 8) == 0 || mode == 0 || pattern >= song->patterns.size() ||
        r >= song->patterns[pattern].rows)
        return;
    if (mode > 1) set(pe::ds::order_cursor, order, 16);
    try {
        if (pattern == get(pe::ds::current_pattern, 16)) {
            row = static_cast<int>(r);
            sync_in();
        } else {
            goto_pattern(pattern, r);
        }
        const bool centralise = (get(pe::ds::editor_flags, 8) & 1) != 0;
        if (hi_res && centralise) {
            // Puts the playing row in the middle: row 40 with 50 visible rows gives top_row 15.
            // Near the start of the pattern it stays at 0.
            top_row = std::max(0, row - visible_rows / 2);
            reveal();
            sync_in();
        } else if (!centralise) {
            reveal();
            sync_in();
        } else {
            command("PE_CentraliseCursor");
        }
    } catch (...) {
        set(pe::ds::tracing, 0, 8);
        // Tracing is switched off before the error goes on, so later updates do not run into the
        // same failure again.
        throw;
    }
}

}  // namespace vl
