// GDI side of the high-resolution skin: the memory bitmap, the fonts and a
// drawing surface that turns the frame's calls into GDI calls.
#include "ui/skin/hi_res_skin_win.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "ui/state/page_states.hpp"
#include "ui/skin/skin_buffer.hpp"
#include "ui/skin/skin_frame.hpp"

namespace vl {
namespace {

using ui::skin::Align;
using ui::skin::Colour;
using ui::skin::Font;
using ui::skin::Rect;

// Draws each frame into an off-screen 32-bit bitmap of the window's size, then copies the finished
// picture to the window in one go. paint builds or reuses the bitmap and fonts, lends the state
// kept between frames to draw_frame together with a GdiSurface, and takes that state back
// afterwards. The surface mixes GDI calls with direct writes to the same pixels, so it flushes GDI
// before writing and keeps its own list of clip rectangles. paint_demo relies on the bitmap and
// the demo area left by an earlier paint.
RECT to_rect(Rect r) { return {r.left, r.top, r.right, r.bottom}; }

// Copies the UTF-16 units one to one, wchar_t being 16 bits wide on Windows; a surrogate pair
// stays two units.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// Borrows the DC, the three fonts and the pixels, and owns only nfo_font_. The text font must
// already be selected into the DC when the surface is built, because selected_font_ starts out
// with it and use_font skips a font it believes is selected.
class GdiSurface : public ui::skin::Surface {
public:
    // bits: the top-down 32-bit pixels of the DIB section selected into dc
    // (width x height).
    GdiSurface(HDC dc, HFONT text, HFONT hex, HFONT label, const TEXTMETRICW& tm, uint32_t* bits, int width,
               int height)
        : dc_(dc), fonts_{text, hex, label}, metrics_{tm.tmAveCharWidth, tm.tmHeight}, selected_font_(text),
          bits_(bits), width_(width), height_(height) {}

    // Solid rectangles go straight into the bitmap inside the clip region, as
    // FillRect would put them: a GDI call per cell background costs more than
    // the pixels it writes.
    void fill(Rect r, Colour c) override {
        if (r.empty()) return;
        rects_.assign(1, r);
        // GDI colours are 0x00BBGGRR and the bitmap's pixels 0x00RRGGBB, so red, 0x000000FF to
        // GDI, is written as 0x00FF0000.
        put_rects(ui::skin::swap_red_blue(c));
    }
    void polygon(const std::array<int32_t, 6>& p, Colour c) override {
        const POINT pts[3] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}};
        // The null pen leaves out the outline, so only the interior is painted. Both objects are
        // stock objects and need no deletion; the brush takes its colour from the DC.
        HGDIOBJ old_pen = SelectObject(dc_, GetStockObject(NULL_PEN));
        HGDIOBJ old_brush = SelectObject(dc_, GetStockObject(DC_BRUSH));
        SetDCBrushColor(dc_, c);
        Polygon(dc_, pts, 3);
        SelectObject(dc_, old_brush);
        SelectObject(dc_, old_pen);
    }
    void round_rect(Rect r, Colour pen, Colour brush) override {
        HPEN p = CreatePen(PS_SOLID, 1, pen);
        HGDIOBJ old_pen = SelectObject(dc_, p);
        HGDIOBJ old_brush = SelectObject(dc_, GetStockObject(DC_BRUSH));
        SetDCBrushColor(dc_, brush);
        RoundRect(dc_, r.left, r.top, r.right, r.bottom, 6, 6);
        // The created pen has to leave the DC before it is deleted, since GDI objects must not be
        // deleted while selected.
        SelectObject(dc_, old_brush);
        SelectObject(dc_, old_pen);
        DeleteObject(p);
    }
    void text(Font font, Colour c, Rect r, const std::u16string& s, Align align) override {
        if (s.empty()) return;
        constexpr UINT line = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
        UINT format = DT_CENTER | line;
        if (align == Align::left) format = DT_LEFT | line;
        if (align == Align::right) format = DT_RIGHT | line;
        // Without DT_SINGLELINE there is no vertical centring, so wrapped text starts at the top
        // of its rectangle.
        if (align == Align::wrapped) format = DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS;
        // Like centred text but without the ellipsis, so a character a little too wide for its
        // cell is not replaced by dots.
        if (align == Align::cell) format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        // The Font values index this array, so their order has to match text, hex, label.
        use_font(fonts_[int(font)]);
        SetTextColor(dc_, c);
        RECT rc = to_rect(r);
        std::wstring w = wide(s);
        DrawTextW(dc_, w.data(), int(w.size()), &rc, format);
    }
    void text_run(Colour c, Rect clip, int32_t x, int32_t y, const std::u16string& s,
                  const std::vector<int32_t>& advances) override {
        use_font(fonts_[0]);
        SetTextColor(dc_, c);
        const RECT rc = to_rect(clip);
        run_.assign(s.begin(), s.end());
        // One advance is needed for each UTF-16 unit, because ExtTextOutW reads as many as the run
        // has units.
        adv_.assign(advances.begin(), advances.end());
        ExtTextOutW(dc_, x, y, ETO_CLIPPED, &rc, run_.data(), UINT(run_.size()), adv_.data());
    }
    void stretch(const ui::Canvas& canvas, Rect to) override {
        // StretchDIBits reads the full width times height pixels, so a canvas whose pixel buffer
        // is shorter than that is not drawn.
        if (canvas.width <= 0 || canvas.height <= 0 || canvas.pixels.size() < std::size_t(canvas.width) * canvas.height)
            return;
        const BITMAPINFO bi = top_down_32(canvas.width, canvas.height);
        // This mode drops or repeats pixels instead of blending them, which keeps the canvas's
        // edges hard.
        SetStretchBltMode(dc_, COLORONCOLOR);
        StretchDIBits(dc_, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, canvas.width, canvas.height,
                      canvas.pixels.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    }
    void nfo_text(Colour c, Rect cell, const std::u16string& s, int32_t char_width) override {
        if (s.empty() || char_width <= 0) return;
        // The font is kept until another width is asked for. A width of 9 gives a height of -18;
        // the negative sign asks for character height rather than cell height.
        if (!nfo_font_ || nfo_width_ != char_width) {
            if (nfo_font_) DeleteObject(nfo_font_);
            nfo_font_ = CreateFontW(-2 * char_width, char_width, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH,
                                    L"Consolas");
            nfo_width_ = char_width;
        }
        // Putting the former font back keeps nfo_font_ out of the DC between calls, so it can be
        // deleted on a width change or in the destructor.
        const HFONT old = selected_font_;
        use_font(nfo_font_);
        SetTextColor(dc_, c);
        const RECT rc = to_rect(cell);
        run_.assign(s.begin(), s.end());
        adv_.assign(run_.size(), 0);
        adv_[0] = char_width;  // a surrogate pair is one character of one advance
        ExtTextOutW(dc_, cell.left, cell.top, ETO_CLIPPED, &rc, run_.data(), UINT(run_.size()), adv_.data());
        use_font(old);
    }
    ~GdiSurface() override {
        if (nfo_font_) DeleteObject(nfo_font_);
    }
    void bitmap(Rect to, const uint32_t* pixels, int32_t width, int32_t height) override {
        if (!pixels || width <= 0 || height <= 0 || to.empty()) return;
        const BITMAPINFO bi = top_down_32(width, height);
        // At equal size the pixels are copied one to one, with no stretching.
        if (to.right - to.left == width && to.bottom - to.top == height) {
            SetDIBitsToDevice(dc_, to.left, to.top, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), pixels, &bi,
                              DIB_RGB_COLORS);
            return;
        }
        SetStretchBltMode(dc_, COLORONCOLOR);
        StretchDIBits(dc_, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, width, height, pixels, &bi,
                      DIB_RGB_COLORS, SRCCOPY);
    }
    // Lines are rasterised straight into the bitmap, as the buffer surface
    // draws them: wide GDI pens cost far too much for the scope grid's traces.
    void polyline(const std::vector<int32_t>& p, int32_t pen, Colour c) override {
        ui::skin::pen_rects(p, pen, rects_);
        put_rects(ui::skin::swap_red_blue(c));
    }
    // The level returned by SaveDC is what RestoreDC needs later. The font goes with it because
    // RestoreDC also brings back the font that was selected at the save.
    void save_clip() override { saved_.push_back({SaveDC(dc_), selected_font_}); }
    void exclude_clip(Rect r) override {
        ExcludeClipRect(dc_, r.left, r.top, r.right, r.bottom);
        // The region is read back only when rectangles are next written, so several clip changes
        // in a row cost one load_clip.
        clip_stale_ = true;
    }
    void intersect_clip(Rect r) override {
        IntersectClipRect(dc_, r.left, r.top, r.right, r.bottom);
        clip_stale_ = true;
    }
    void restore_clip() override {
        // A restore without a matching save is ignored.
        if (saved_.empty()) return;
        RestoreDC(dc_, saved_.back().first);
        selected_font_ = saved_.back().second;  // the DC's state came back with its font
        saved_.pop_back();
        clip_stale_ = true;
    }
    ui::skin::FontMetrics text_metrics() const override { return metrics_; }

private:
    // Selecting a font costs Wine a look-up of the X resources even when the
    // DC holds it already: select only a change.
    void use_font(HFONT f) {
        if (f == selected_font_) return;
        SelectObject(dc_, f);
        selected_font_ = f;
    }
    // rects_ in colour v (0x00RRGGBB), clipped to the DC's clip region.
    void put_rects(uint32_t v) {
        if (rects_.empty()) return;
        if (clip_stale_) load_clip();
        GdiFlush();  // GDI's own drawing lands first
        for (const Rect& r : rects_)
            for (const Rect& k : clip_rects_) {
                const int x0 = std::max(r.left, k.left), x1 = std::min(r.right, k.right);
                const int y0 = std::max(r.top, k.top), y1 = std::min(r.bottom, k.bottom);
                // std::fill needs an ordered range, so an empty width is skipped here; an empty
                // height simply ends the row loop at once. A rectangle from 10 to 50 under a clip
                // from 30 to 80 writes columns 30 to 49.
                if (x0 >= x1) continue;
                for (int y = y0; y < y1; ++y) {
                    uint32_t* row = bits_ + std::size_t(y) * width_;
                    std::fill(row + x0, row + x1, v);
                }
            }
    }
    // The DC's clip region as rectangles inside the bitmap.
    void load_clip() {
        clip_stale_ = false;
        clip_rects_.clear();
        const Rect whole{0, 0, width_, height_};
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        // GetClipRgn fills an existing region and returns 1 if the DC has a clip, 0 if it has none
        // and -1 on an error. None means the whole bitmap; after an error the list stays empty and
        // put_rects writes nothing.
        const int has = rgn ? GetClipRgn(dc_, rgn) : -1;
        if (has == 0) clip_rects_.push_back(whole);
        // The first call, without a buffer, only asks how many bytes the region data takes; the
        // second fetches it.
        const DWORD size = has == 1 ? GetRegionData(rgn, 0, nullptr) : 0;
        if (size >= sizeof(RGNDATAHEADER)) {
            std::vector<unsigned char> data(size);
            auto* rd = reinterpret_cast<RGNDATA*>(data.data());
            if (GetRegionData(rgn, size, rd) == size) {
                const RECT* rc = reinterpret_cast<const RECT*>(rd->Buffer);
                for (DWORD i = 0; i < rd->rdh.nCount; ++i) {
                    // Cutting each rectangle to the bitmap is what lets put_rects write pixels
                    // without bounds checks of its own.
                    const Rect k{std::max(rc[i].left, LONG(0)), std::max(rc[i].top, LONG(0)),
                                 std::min(rc[i].right, LONG(width_)), std::min(rc[i].bottom, LONG(height_))};
                    if (!k.empty()) clip_rects_.push_back(k);
                }
            }
        }
        if (rgn) DeleteObject(rgn);
    }

    HDC dc_;
    HFONT fonts_[3];
    ui::skin::FontMetrics metrics_;
    HFONT selected_font_;  // the font the DC holds
    std::vector<std::pair<int, HFONT>> saved_;
    std::wstring run_;
    std::vector<INT> adv_;
    HFONT nfo_font_ = nullptr;
    int32_t nfo_width_ = 0;
    // Belongs to the DIB section. Rows of 32-bit pixels have no padding, so row y starts at bits_
    // + y * width_.
    uint32_t* bits_;
    int width_, height_;
    // Work lists kept as members so that their storage is reused from call to call.
    std::vector<Rect> rects_, clip_rects_;
    // Starts true so that the first write reads the clip the DC already has.
    bool clip_stale_ = true;
};

// A width of 0, as the label font uses, lets GDI choose the width that suits the height.
HFONT consolas(int height, int width) {
    return CreateFontW(height, width, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
}

// Clears the caller's handle as well, so dropping the same font twice does no harm.
void drop(HFONT& f) {
    if (f) DeleteObject(f);
    f = nullptr;
}

}  // namespace

BITMAPINFO top_down_32(int32_t width, int32_t height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A negative height marks the rows as top-down: 640 x 480 is described as 640 and -480, and
    // the first pixel in memory is the top left one.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

void stretch_canvas(HDC target, int left, int top, int width, int height, const ui::Canvas& canvas) {
    const BITMAPINFO info = top_down_32(canvas.width, canvas.height);
    SetStretchBltMode(target, COLORONCOLOR);
    StretchDIBits(target, left, top, width, height, 0, 0, canvas.width, canvas.height, canvas.pixels.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
}

std::vector<uint32_t> read_back(HDC from, int width, int height) {
    std::vector<uint32_t> out;
    const BITMAPINFO info = top_down_32(width, height);
    HDC dc = CreateCompatibleDC(from);
    void* bits = nullptr;
    // The pixels of a DC cannot be addressed directly, so they are first copied into a DIB section
    // whose memory can be read.
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        if (BitBlt(dc, 0, 0, width, height, from, 0, 0, SRCCOPY)) {
            // GDI may hold calls back in a batch; the copy has to be finished before its memory is
            // read.
            GdiFlush();
            const auto* p = static_cast<const uint32_t*>(bits);
            out.assign(p, p + std::size_t(width) * std::size_t(height));
            // The top byte of a BI_RGB pixel carries no colour and may hold anything, so it is
            // cleared.
            for (uint32_t& v : out) v &= 0xFFFFFFu;
        }
        SelectObject(dc, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return out;
}

HiResSkin::~HiResSkin() {
    clear_buffer();
    drop(text_font);
    drop(hex_font);
    drop(label_font);
}

void HiResSkin::clear_buffer() {
    if (memory_dc) {
        // The bitmap can only be deleted once the DC holds another one, so the original goes back
        // first. Deleting it also frees the memory behind pixels, hence the null below.
        SelectObject(memory_dc, previous_bitmap);
        DeleteObject(bitmap);
        DeleteDC(memory_dc);
    }
    memory_dc = nullptr;
    bitmap = nullptr;
    pixels = nullptr;
    previous_bitmap = nullptr;
    buffer_width = 0;
    buffer_height = 0;
}

void HiResSkin::make_fonts(int cell_height, int cell_width) {
    // The fonts depend on the cell size alone, so a window resize that keeps the cell size keeps
    // them too.
    if (text_font && cell_height == font_cell_height && cell_width == font_cell_width) return;
    drop(text_font);
    drop(hex_font);
    drop(label_font);
    // A viewport of a single cell over an 8 x 8 canvas yields the metrics for this cell size,
    // whatever the real window measures.
    const ui::Viewport v{0, 0, cell_width, cell_height, 8, 8};
    const ui::skin::Metrics m = ui::skin::metrics_for(v, 8, 8);
    text_font = consolas(m.text_height, m.text_width);
    hex_font = consolas(m.hex_height, m.hex_width);
    label_font = consolas(m.label_height, 0);
    font_cell_height = cell_height;
    font_cell_width = cell_width;
    // GetTextMetricsW describes the selected font, so the text font is selected just for the call.
    // This needs memory_dc, which paint creates first.
    HGDIOBJ old = SelectObject(memory_dc, text_font);
    GetTextMetricsW(memory_dc, &metrics);
    SelectObject(memory_dc, old);
}

void HiResSkin::paint(HDC target, int width, int height, const ui::Canvas& canvas, const ui::Viewport& viewport) {
    if (width < 1 || height < 1) return;
    if (!memory_dc || buffer_width != width || buffer_height != height) {
        // Cleared before the new buffer is made: if that fails, no buffer is left and the next
        // paint tries again.
        clear_buffer();
        HDC dc = CreateCompatibleDC(target);
        // A top-down 32-bit DIB section, so lines can be written into its pixels.
        const BITMAPINFO bi = top_down_32(width, height);
        void* bits = nullptr;
        HBITMAP bm = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (!dc || !bm || !bits) {
            if (bm) DeleteObject(bm);
            if (dc) DeleteDC(dc);
            return;
        }
        memory_dc = dc;
        bitmap = bm;
        pixels = static_cast<uint32_t*>(bits);
        previous_bitmap = SelectObject(memory_dc, bitmap);
        buffer_width = width;
        buffer_height = height;
    }
    const ui::skin::Metrics m = ui::skin::metrics_for(viewport, canvas.width, canvas.height);
    make_fonts(m.cell_height, m.cell_width);

    // Must come before the GdiSurface is built, which takes this font as the one selected.
    HGDIOBJ old_font = SelectObject(memory_dc, text_font);
    // Keeps text from painting a background box over what lies beneath it.
    SetBkMode(memory_dc, TRANSPARENT);
    ui::skin::SkinState st;
    std::copy(std::begin(hold_level), std::end(hold_level), st.hold_level.begin());
    std::copy(std::begin(hold_time), std::end(hold_time), st.hold_time.begin());
    st.logo_pixels.swap(logo_pixels);  // the smoothed logo is kept between frames
    st.logo_width = logo_width;
    st.logo_height = logo_height;
    st.logo_foreground = logo_foreground;
    st.logo_background = logo_background;
    // The steady clock does not jump when the system time is changed, so times kept from earlier
    // frames stay comparable.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    {
        // The surface lives for this block only, so its own font is gone before the DC gets its
        // old font back.
        GdiSurface surface(memory_dc, text_font, hex_font, label_font, metrics, pixels, width, height);
        ui::skin::draw_frame(surface, width, height, canvas, viewport, st, now);
    }
    std::copy(st.hold_level.begin(), st.hold_level.end(), hold_level);
    std::copy(st.hold_time.begin(), st.hold_time.end(), hold_time);
    logo_pixels.swap(st.logo_pixels);
    logo_width = st.logo_width;
    logo_height = st.logo_height;
    logo_foreground = st.logo_foreground;
    logo_background = st.logo_background;
    demo_area = to_rect(st.demo_area);
    meter_area = to_rect(st.meter_area);
    SelectObject(memory_dc, old_font);
    LARGE_INTEGER began{};
    QueryPerformanceCounter(&began);
    copy_began = began.QuadPart;
    BitBlt(target, 0, 0, width, height, memory_dc, 0, 0, SRCCOPY);
}

void HiResSkin::paint_demo(HDC target, const DemoFrame& frame) {
    if (!memory_dc || demo_area.left >= demo_area.right) return;
    if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() < std::size_t(frame.width) * frame.height) return;
    const BITMAPINFO bi = top_down_32(frame.width, frame.height);
    const int w = demo_area.right - demo_area.left, h = demo_area.bottom - demo_area.top;
    SetStretchBltMode(memory_dc, COLORONCOLOR);
    // The picture goes into the buffer first, so the buffer keeps matching what the target shows.
    StretchDIBits(memory_dc, demo_area.left, demo_area.top, w, h, 0, 0, frame.width, frame.height, frame.pixels.data(),
                  &bi, DIB_RGB_COLORS, SRCCOPY);
    // When the target is the buffer's own DC, the picture is already in place.
    if (target != memory_dc) BitBlt(target, demo_area.left, demo_area.top, w, h, memory_dc, demo_area.left, demo_area.top, SRCCOPY);
}

}  // namespace vl
