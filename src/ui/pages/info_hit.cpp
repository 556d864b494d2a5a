// What lies under the mouse on the modern Info page, read from the same panel
// records the skin draws from, so hovering and clicking follow the drawing.
#include <algorithm>
#include <cstdint>

#include "ui/canvas/canvas.hpp"

namespace vl::ui {
namespace {

constexpr uint64_t nothing = 0xFFFFFFFFull;

// The channel fills the low 32 bits and the part the high ones: channel 5, part 2 gives
// 0x200000005. The cast through uint32_t keeps a negative channel from spreading its sign into the
// part.
uint64_t control(int32_t channel, uint32_t part) { return uint64_t(uint32_t(channel)) | (uint64_t(part) << 32); }

}  // namespace

int Canvas::info_visual_hit(int x, int y) const {
    if (info_panels.empty()) return -1;
    const int mode = info_visual_mode;
    // Yields the horizontal span of the strips and whether x is in it; an empty span fails, so the
    // divisions by r - l below never divide by zero.
    auto area = [&](const InfoPanel& p, int64_t& l, int64_t& r) {
        l = mode == 5 ? 0 : p.visual_left;
        r = mode == 5 ? p.side_right : p.visual_right;
        return r > l && x >= l && x < r;
    };
    // Above mode 3 the lowest 16 pixels hold four equal fields, tested before the top strip: the
    // first three return 6..8, the last one the number 5 or 4 depending on the mode.
    if (mode > 3)
        for (const InfoPanel& p : info_panels) {
            int64_t l, r;
            if (int64_t(y) >= int64_t(p.bottom) - 16 && y < p.bottom && area(p, l, r)) {
                const int64_t q = (x - l) * 4 / (r - l);
                if (q == 3) return mode == 4 ? 5 : 4;
                return int(q) + 6;
            }
        }
    // The top 12 pixels are five equal fields, returned as 0..4.
    for (const InfoPanel& p : info_panels) {
        int64_t l, r;
        if (y >= p.top && int64_t(y) <= int64_t(p.top) + 11 && area(p, l, r)) return int((x - l) * 5 / (r - l));
    }
    return -1;
}

uint64_t Canvas::info_control_hit(int x, int y) const {
    const int mode = info_visual_mode;
    if (mode == 5) return nothing;
    for (const InfoPanel& p : info_panels) {
        if (int64_t(y) < int64_t(p.top) + 16 || y >= p.bottom) continue;
        const int64_t n = int64_t(p.rows.size());
        // Channel rows are 12 pixels high and start 16 below the panel's top.
        const int64_t i = (int64_t(y) - p.top - 16) / 12;
        const int64_t split = p.split;
        if (x > 7 && i < n && x < split) {
            const int32_t ch = p.rows[std::size_t(i)].channel;
            // The fields are tested from the right edge inwards, so each test needs only its left
            // border.
            if (x >= split - 16) return control(ch, 2);
            if (x >= split - 32) return control(ch, 1);
            if (x >= split - 96) return control(ch, 3);
            return control(ch, x > 39 ? 4 : 0);
        }
        const bool in_view = x >= p.visual_left && x < p.visual_right;
        if (mode == 1 && n > 0 && (x <= 7 || i >= n || x >= split)) {
            const int64_t w = int64_t(p.visual_right) - p.visual_left;
            const int64_t g = int64_t(p.bottom) - (int64_t(p.top) + 16);
            // One column per 100 pixels, at least 1 and at most 4: width 350 gives 3 columns, and
            // 7 channels then need 3 rows.
            const int64_t f = w <= 99 ? 1 : w < 500 ? w / 100 : 4;
            const int64_t R = std::max<int64_t>(1, (n + f - 1) / f);
            for (int64_t k = 0; k < n; ++k) {
                const int64_t c = k % f, gr = k / f;
                // Both edges come from the same formula, so neighbouring cells meet without a gap
                // despite rounding.
                const int64_t x0 = p.visual_left + c * w / f, x1 = p.visual_left + (c + 1) * w / f;
                const int64_t y0 = p.top + 16 + gr * g / R, y1 = p.top + 16 + (gr * g + g) / R;
                if (x >= x0 && x < x1 && y >= y0 && y < y1) return control(p.rows[std::size_t(k)].channel, 0);
            }
            continue;
        }
        // In mode 0 a channel's row continues across the view, so a hit there selects the channel
        // as well.
        if (mode == 0 && i < n && in_view) return control(p.rows[std::size_t(i)].channel, 0);
    }
    return nothing;
}

}  // namespace vl::ui
