#pragma once
// A drawing surface on a plain 0x00RRGGBB buffer. Texts become solid boxes of
// the text colour, one per visible character, so that positions and colours of
// a frame can be checked without fonts.
#include <vector>

#include "ui/skin/skin_frame.hpp"

namespace vl::ui::skin {

class BufferSurface : public Surface {
public:
    BufferSurface(int width, int height, FontMetrics metrics);
    void fill(Rect r, Colour c) override;
    void polygon(const std::array<int32_t, 6>& p, Colour c) override;
    void round_rect(Rect r, Colour pen, Colour brush) override;
    void text(Font font, Colour c, Rect r, const std::u16string& s, Align align) override;
    void text_run(Colour c, Rect clip, int32_t x, int32_t y, const std::u16string& s,
                  const std::vector<int32_t>& advances) override;
    void stretch(const Canvas& canvas, Rect to) override;
    void nfo_text(Colour c, Rect cell, const std::u16string& s, int32_t char_width) override;
    void bitmap(Rect to, const uint32_t* pixels, int32_t width, int32_t height) override;
    void polyline(const std::vector<int32_t>& points, int32_t pen, Colour c) override;
    void save_clip() override;
    void exclude_clip(Rect r) override;
    void intersect_clip(Rect r) override;
    void restore_clip() override;
    FontMetrics text_metrics() const override { return metrics_; }

    uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }  // 0x00RRGGBB

    int width, height;
    std::vector<uint32_t> pixels;

private:
    void put(int x, int y, Colour c);
    void box(Rect r, Rect clip, Colour c);
    FontMetrics metrics_;
    std::vector<Rect> excluded_;
    std::vector<uint32_t> columns_;
    std::vector<Rect> pen_rects_;
    Rect clip_{0, 0, 1 << 30, 1 << 30};
    std::vector<std::pair<std::size_t, Rect>> saved_;
};

// The filled rectangles of connected lines through the points (x0, y0, x1, y1,
// ...) drawn with a square pen of `pen` pixels: every segment stepped pixel by
// pixel, straight runs merged into one rectangle. A single point is one dot.
// Both surfaces draw lines from these, so their pixels agree.
void pen_rects(const std::vector<int32_t>& points, int32_t pen, std::vector<Rect>& out);

// The text box metrics the buffer uses for a given cell size.
FontMetrics buffer_metrics(const Metrics& m);

}  // namespace vl::ui::skin
