/*
 * Works out how large the canvas should be, how far it is scaled and where it sits centred in the
 * window; point uses the same numbers to turn a window pixel back into a text cell.
 */
#include "ui/canvas/viewport.hpp"

#include <algorithm>

namespace vl::ui {
namespace {

Viewport centred(Viewport v, int W, int H) {
    // The margins turn negative when the image is larger than the window.
    v.left = (W - v.width) / 2;
    v.top = (H - v.height) / 2;
    return v;
}

}  // namespace

Viewport Viewport::fit(int W, int H, bool /*keep_aspect*/) {
    Viewport v;
    const int n = std::min(W / 640, H / 400);
    if (n > 1) {
        v.width = 640 * n;
        v.height = 400 * n;
    }
    return centred(v, W, H);
}

// d is the pixel scale across, c the height of a text row in window pixels. A 1920 x 1080 window
// with zoom 0 and grow gives d = 2, c = 16 and a 960 x 536 canvas.
Viewport Viewport::adaptive(int W, int H, int zoom, bool grow) {
    Viewport v;
    int d = zoom != 0 ? zoom : 4;
    d = std::min({d, W / 640, H / 400});
    int c;
    if (d > 1) {
        c = 8 * d;
    } else {
        d = 1;
        if (zoom != 0 || H < 400) c = 8;
        else if (H < 850) c = H / 50;
        else c = 16;
    }
    if (grow) {
        v.canvas_width = std::max(640, (W / d) / 8 * 8);
        v.canvas_height = std::max(400, (H / c) * 8);
    }
    v.width = d * v.canvas_width;
    v.height = c * v.canvas_height / 8;
    return centred(v, W, H);
}

Viewport Viewport::hi_res(int W, int H, int zoom, bool grow) {
    Viewport v;
    int c = zoom != 0 ? 8 * zoom : 20;
    // Cells are about 5:8, so 80 columns take about 50 * c pixels; hence the W / 50 limit.
    c = std::min({c, H / 50, W / 50});
    int w;
    if (c <= 8) {
        c = 8;
        w = 5;
    } else {
        w = 5 * c >= 48 ? 5 * c / 8 : 5;
    }
    int cols = 80, rows = 50;
    if (grow) {
        cols = std::max(80, W / w);
        rows = std::max(50, H / c);
    }
    v.canvas_width = cols * 8;
    v.canvas_height = rows * 8;
    v.width = cols * w;
    v.height = rows * c;
    return centred(v, W, H);
}

bool Viewport::point(int x, int y, int& col, int& row) const {
    if (x < left || y < top || int64_t(x) >= int64_t(left) + width || int64_t(y) >= int64_t(top) + height)
        return false;
    col = int(int64_t(canvas_width / 8) * (int64_t(x) - left) / width);
    row = int(int64_t(canvas_height / 8) * (int64_t(y) - top) / height);
    return true;
}

}  // namespace vl::ui
