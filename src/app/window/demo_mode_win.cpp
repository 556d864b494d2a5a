// The full-window demo mode's GDI painting: the portable `draw_demo_mode` onto
// a memory bitmap of the client, copied to the target in one blit.
#include <windows.h>

#include "app/window/demo_worker.hpp"
#include "ui/skin/hi_res_skin_win.hpp"

namespace vl {

namespace {

// Only the calls `draw_demo_mode` makes: solid fills, the stretched frame and
// single-line texts in the one overlay font.
class DemoGdiSurface : public ui::skin::Surface {
public:
    // Leaves the font selected in the DC; paint puts the old one back. The metrics are read once
    // here, after the selection, because they describe the font currently in the DC. The
    // transparent mode keeps the picture visible behind the letters.
    DemoGdiSurface(HDC dc, HFONT font) : dc_(dc) {
        SelectObject(dc_, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc_, &tm);
        metrics_ = {tm.tmAveCharWidth, tm.tmHeight};
        SetBkMode(dc_, TRANSPARENT);
    }
    void fill(ui::skin::Rect r, ui::skin::Colour c) override {
        if (r.empty()) return;
        const RECT rc{r.left, r.top, r.right, r.bottom};
        // Recolouring the stock DC brush saves creating and deleting a brush for each fill.
        SetDCBrushColor(dc_, c);
        FillRect(dc_, &rc, HBRUSH(GetStockObject(DC_BRUSH)));
    }
    void bitmap(ui::skin::Rect to, const uint32_t* pixels, int32_t width, int32_t height) override {
        if (!pixels || width <= 0 || height <= 0 || to.empty()) return;
        const BITMAPINFO bi = top_down_32(width, height);
        // This mode repeats or drops pixels instead of blending them, so the frame's palette
        // colours stay exact when stretched.
        SetStretchBltMode(dc_, COLORONCOLOR);
        SetBrushOrgEx(dc_, 0, 0, nullptr);
        StretchDIBits(dc_, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, width, height, pixels, &bi,
                      DIB_RGB_COLORS, SRCCOPY);
    }
    // The font argument is ignored: the text uses the font selected by the constructor.
    void text(ui::skin::Font, ui::skin::Colour c, ui::skin::Rect r, const std::u16string& s,
              ui::skin::Align align) override {
        if (s.empty() || r.empty()) return;
        // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX prints an ampersand
        // as it is.
        UINT format = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        format |= align == ui::skin::Align::right ? DT_RIGHT : align == ui::skin::Align::left ? DT_LEFT : DT_CENTER;
        SetTextColor(dc_, c);
        RECT rc{r.left, r.top, r.right, r.bottom};
        // wchar_t has 16 bits on Windows, so UTF-16 units carry over one to one, surrogate pairs
        // included.
        std::wstring w(s.begin(), s.end());
        DrawTextW(dc_, w.data(), int(w.size()), &rc, format);
    }
    // A new call from draw_demo_mode to one of the empty overrides would draw nothing and report
    // nothing.
    void polygon(const std::array<int32_t, 6>&, ui::skin::Colour) override {}
    void round_rect(ui::skin::Rect, ui::skin::Colour, ui::skin::Colour) override {}
    void text_run(ui::skin::Colour, ui::skin::Rect, int32_t, int32_t, const std::u16string&,
                  const std::vector<int32_t>&) override {}
    void stretch(const ui::Canvas&, ui::skin::Rect) override {}
    void nfo_text(ui::skin::Colour, ui::skin::Rect, const std::u16string&, int32_t) override {}
    void polyline(const std::vector<int32_t>&, int32_t, ui::skin::Colour) override {}
    void save_clip() override {}
    void exclude_clip(ui::skin::Rect) override {}
    void intersect_clip(ui::skin::Rect) override {}
    void restore_clip() override {}
    ui::skin::FontMetrics text_metrics() const override { return metrics_; }

private:
    HDC dc_;
    ui::skin::FontMetrics metrics_;
};

}  // namespace

// If a GDI object cannot be created, the target is left untouched and whatever was created is
// still freed.
void DemoMode::paint(HWND, HDC dc, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    HDC memory = CreateCompatibleDC(dc);
    // Made compatible with dc, not with memory: a new memory DC holds a monochrome bitmap, and the
    // copy would be monochrome too.
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    HFONT font = CreateFontW(demo_overlay_font(height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN,
                             L"Consolas");
    if (memory && bitmap && font) {
        const HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
        // The surface selects this same font again, so the original has to be saved here, before
        // it is constructed.
        const HGDIOBJ old_font = SelectObject(memory, font);
        {
            DemoGdiSurface surface(memory, font);
            // The local pointer keeps this frame alive until the drawing ends, even if a newer one
            // takes its place.
            const std::shared_ptr<const DemoFrame> frame = worker.latest();
            draw_demo_mode(surface, width, height, frame.get(), scene, demo_overlay_shown(GetTickCount64(), last_input));
        }
        BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        // Both originals go back before the deletions below, as GDI objects must not be deleted
        // while selected.
        SelectObject(memory, old_font);
        SelectObject(memory, old_bitmap);
    }
    if (font) DeleteObject(font);
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
}

}  // namespace vl
