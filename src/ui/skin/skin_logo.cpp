// The start-up logo: a bilinear, sharpened rescale of the two-colour bitmap.
#include "ui/skin/skin_logo.hpp"

#include <algorithm>
#include <cmath>

namespace vl::ui {

// Rescales the start-up logo smoothly and paints it over the stretched canvas. draw_logo finds the
// block through logo_block, reads its pixels straight from the canvas and hands them to
// smooth_logo, which turns them into a 0/1 mask, samples that mask with a sharpened bilinear
// filter and blends the two colours by the result. The finished image stays in SkinState, so later
// frames only blit it until the target size or a colour changes.
std::vector<uint32_t> smooth_logo(const uint32_t* source, int stride, int source_width, int source_height, int width,
                                  int height, uint32_t foreground, uint32_t background) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint32_t> out(std::size_t(width) * std::size_t(height), background);
    if (!source || source_width <= 0 || source_height <= 0) return out;
    // Whole-number magnification, at least 1, used as the sharpening slope: 272 x 40 drawn at 816
    // x 130 gives min(3, 3) = 3. Without it the edge blur would widen with the stretch.
    const double k = std::max(1.0, double(std::min(height / source_height, width / source_width)));
    auto mask = [&](int64_t x, int64_t y) -> double {
        if (x < 0 || y < 0 || x >= source_width || y >= source_height) return 0.0;
        return source[std::size_t(y) * std::size_t(stride) + std::size_t(x)] == foreground ? 1.0 : 0.0;
    };
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            double w = 0;
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx) {
                    // Each output pixel averages four samples at a quarter and three quarters of
                    // its width and height. The final -0.5 measures from source pixel centres, so
                    // at double size the first sample lies at -0.375; floor then gives column -1,
                    // which the mask answers with 0.
                    const double u = ((sx + 0.5) * 0.5 + j) * source_width / width - 0.5;
                    const double v = ((sy + 0.5) * 0.5 + i) * source_height / height - 0.5;
                    const double fx0 = std::floor(u), fy0 = std::floor(v);
                    const int64_t x0 = int64_t(fx0), y0 = int64_t(fy0);
                    const double fx = u - fx0, fy = v - fy0;
                    const double c = (1 - fy) * ((1 - fx) * mask(x0, y0) + fx * mask(x0 + 1, y0)) +
                                     fy * ((1 - fx) * mask(x0, y0 + 1) + fx * mask(x0 + 1, y0 + 1));
                    // Steepens the ramp around one half: with k = 3, coverage 0.6 becomes 0.8 and
                    // 0.7 is cut from 1.1 to 1.
                    w += std::clamp((c - 0.5) * k + 0.5, 0.0, 1.0) / 4;
                }
            uint32_t px = 0;
            // Blends the three low bytes separately; the top byte stays 0.
            for (int shift = 0; shift < 24; shift += 8) {
                const double f = foreground >> shift & 255, b = background >> shift & 255;
                px |= uint32_t(std::lround((f - b) * w + b)) << shift;
            }
            out[std::size_t(i) * width + j] = px;
        }
    return out;
}

}  // namespace vl::ui

namespace vl::ui::skin {

LogoBlock logo_block(int canvas_width, int canvas_height) {
    // Centres an 80 x 50 cell screen and places the block at cell (24, 19) in it: 640 x 400 gives
    // (24, 19), 800 x 600 gives (34, 31). A small canvas can give negative cells, which draw_logo
    // rejects.
    return {(canvas_width / 8 - 80) / 2 + 24, (canvas_height / 8 - 50) / 2 + 19};
}

void draw_logo(Surface& s, const Canvas& canvas, const Mapping& map, SkinState& st) {
    if (!canvas.startup_shown) return;
    const LogoBlock b = logo_block(canvas.width, canvas.height);
    const int32_t px = 8 * b.column, py = 8 * b.row;
    // The block must lie wholly inside the canvas to be read as the source.
    if (px < 0 || py < 0 || px + logo_width_pixels > canvas.width || py + logo_height_pixels > canvas.height ||
        canvas.pixels.size() < std::size_t(canvas.width) * canvas.height)
        return;
    const Rect to = map.cells(b.column, b.row, b.column + 34, b.row + 5);
    const int32_t dw = to.right - to.left, dh = to.bottom - to.top;
    s.fill(to, colour(canvas, 2));
    if (dw <= 0 || dh <= 0) return;
    // The mask tests for equality with canvas pixels, so both colours must be in the pixels'
    // channel order.
    const uint32_t fg = swap_red_blue(colour(canvas, 11)), bg = swap_red_blue(colour(canvas, 2));
    // The cache key is target size and both colours; the canvas pixels themselves are not
    // compared.
    if (st.logo_width != dw || st.logo_height != dh || st.logo_foreground != fg || st.logo_background != bg) {
        const uint32_t* src = &canvas.pixels[std::size_t(py) * canvas.width + px];
        st.logo_pixels = smooth_logo(src, canvas.width, logo_width_pixels, logo_height_pixels, dw, dh, fg, bg);
        st.logo_width = dw;
        st.logo_height = dh;
        st.logo_foreground = fg;
        st.logo_background = bg;
        ++st.logo_renders;
    }
    s.bitmap({to.left, to.top, to.left + dw, to.top + dh}, st.logo_pixels.data(), dw, dh);
}

}  // namespace vl::ui::skin
