// The skin's GDI surface draws what plain GDI draws: every frame here is also
// drawn by a surface that makes one GDI call per shape (FillRect, DrawTextW,
// ExtTextOutW, StretchDIBits, a font selected for every text), with the same
// fonts, and the two pictures must agree on every pixel, text included. The
// skin writes solid shapes and its canvas stretch straight into its bitmap and
// selects fonts only when they change; none of that may show.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"
#include "skin_window_support.hpp"
#include "ui/skin/hi_res_skin_win.hpp"
#include "ui/skin/skin_buffer.hpp"
#include "ui/state/page_states.hpp"
#include "ui/state/state.hpp"

namespace vl::ui::skin {
namespace {

using Target = skin_window::DibTarget;

// A Surface without shortcuts, which draw_frame drives in place of the skin's own. It borrows the
// device context and the skin's three fonts, so both must outlive it, and owns just the NFO font.
// It does not set the background mode: the caller has to make it TRANSPARENT, or text would paint
// boxes over its background.
class PlainGdi : public Surface {
public:
    // The order of the fonts must follow the values of Font, because text() indexes the array with
    // them and text_run() takes entry 0. Layout asks the surface for its font size, so the metrics
    // are the skin's too; otherwise the runs would be centred differently.
    PlainGdi(HDC dc, const HiResSkin& skin) : dc_(dc), fonts_{skin.text_font, skin.hex_font, skin.label_font} {
        metrics_ = {skin.metrics.tmAveCharWidth, skin.metrics.tmHeight};
    }
    // nfo_text() puts the previous font back after drawing, so the font is not selected any more
    // when it is deleted here.
    ~PlainGdi() override {
        if (nfo_font_) DeleteObject(nfo_font_);
    }
    void fill(Rect r, Colour c) override {
        if (r.empty()) return;
        const RECT rc{r.left, r.top, r.right, r.bottom};
        // The stock DC brush takes its colour from the device context, so no brush has to be
        // created or freed. FillRect leaves out the right and bottom edges, as Rect does.
        SetDCBrushColor(dc_, c);
        FillRect(dc_, &rc, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
    void polygon(const std::array<int32_t, 6>& p, Colour c) override {
        const POINT pts[3] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}};
        // Without a pen the outline is not drawn, which would otherwise add a border in the pen's
        // colour around the triangle.
        HGDIOBJ pen = SelectObject(dc_, GetStockObject(NULL_PEN));
        HGDIOBJ brush = SelectObject(dc_, GetStockObject(DC_BRUSH));
        SetDCBrushColor(dc_, c);
        Polygon(dc_, pts, 3);
        SelectObject(dc_, brush);
        SelectObject(dc_, pen);
    }
    void round_rect(Rect r, Colour pen, Colour brush) override {
        HPEN p = CreatePen(PS_SOLID, 1, pen);
        HGDIOBJ old_pen = SelectObject(dc_, p);
        HGDIOBJ old_brush = SelectObject(dc_, GetStockObject(DC_BRUSH));
        SetDCBrushColor(dc_, brush);
        RoundRect(dc_, r.left, r.top, r.right, r.bottom, 6, 6);
        // The old pen has to be selected again before DeleteObject, since GDI objects must not be
        // deleted while a device context uses them.
        SelectObject(dc_, old_brush);
        SelectObject(dc_, old_pen);
        DeleteObject(p);
    }
    void text(Font font, Colour c, Rect r, const std::u16string& s, Align align) override {
        if (s.empty()) return;
        // Vertical centring works just for single lines, so wrapped text goes without it. Cell
        // text leaves out the ellipsis: two digits that are a little too wide must not turn into
        // dots. DT_NOPREFIX keeps an ampersand as a character.
        constexpr UINT line = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
        UINT format = DT_CENTER | line;
        if (align == Align::left) format = DT_LEFT | line;
        if (align == Align::right) format = DT_RIGHT | line;
        if (align == Align::wrapped) format = DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS;
        if (align == Align::cell) format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        SelectObject(dc_, fonts_[int(font)]);
        SetTextColor(dc_, c);
        RECT rc{r.left, r.top, r.right, r.bottom};
        // wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs whole.
        std::wstring w(s.begin(), s.end());
        DrawTextW(dc_, w.data(), int(w.size()), &rc, format);
    }
    void text_run(Colour c, Rect clip, int32_t x, int32_t y, const std::u16string& s,
                  const std::vector<int32_t>& advances) override {
        SelectObject(dc_, fonts_[0]);
        SetTextColor(dc_, c);
        const RECT rc{clip.left, clip.top, clip.right, clip.bottom};
        std::wstring w(s.begin(), s.end());
        // ExtTextOutW reads one advance per UTF-16 unit, so the vector must be at least as long as
        // the text. The background is a separate fill made earlier, hence no opaque flag here.
        std::vector<INT> adv(advances.begin(), advances.end());
        ExtTextOutW(dc_, x, y, ETO_CLIPPED, &rc, w.data(), UINT(w.size()), adv.data());
    }
    void stretch(const Canvas& canvas, Rect to) override {
        const BITMAPINFO bi = top_down_32(canvas.width, canvas.height);
        // COLORONCOLOR picks source pixels without averaging them, so the picture contains no
        // mixed colours.
        SetStretchBltMode(dc_, COLORONCOLOR);
        StretchDIBits(dc_, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, canvas.width, canvas.height,
                      canvas.pixels.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    }
    void nfo_text(Colour c, Rect cell, const std::u16string& s, int32_t char_width) override {
        if (s.empty() || char_width <= 0) return;
        // The font is made on the first call, with the width given then, and kept for the life of
        // the surface. Calls on one surface must therefore share one character width. The height
        // is twice the width, so 8 gives characters 16 high.
        if (!nfo_font_)
            nfo_font_ = CreateFontW(-2 * char_width, char_width, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH,
                                    L"Consolas");
        HGDIOBJ old = SelectObject(dc_, nfo_font_);
        SetTextColor(dc_, c);
        const RECT rc{cell.left, cell.top, cell.right, cell.bottom};
        std::wstring w(s.begin(), s.end());
        // The first unit carries the whole advance and the others none, so a surrogate pair takes
        // up one cell. The early return for empty text is what makes adv[0] valid.
        std::vector<INT> adv(w.size(), 0);
        adv[0] = char_width;
        ExtTextOutW(dc_, cell.left, cell.top, ETO_CLIPPED, &rc, w.data(), UINT(w.size()), adv.data());
        SelectObject(dc_, old);
    }
    void bitmap(Rect to, const uint32_t* pixels, int32_t width, int32_t height) override {
        const BITMAPINFO bi = top_down_32(width, height);
        SetStretchBltMode(dc_, COLORONCOLOR);
        StretchDIBits(dc_, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, width, height, pixels, &bi,
                      DIB_RGB_COLORS, SRCCOPY);
    }
    // The skin's lines are its own rasterisation; here each of their
    // rectangles is a FillRect, clipped by GDI.
    void polyline(const std::vector<int32_t>& p, int32_t pen, Colour c) override {
        std::vector<Rect> rects;
        pen_rects(p, pen, rects);
        for (const Rect& r : rects) fill(r, c);
    }
    // SaveDC returns a level, and restoring to exactly that level lets saves nest. A restore needs
    // a save before it, as the stack is read without a check. The selected font and the colours go
    // back too, which does no harm because the text methods set them again before drawing.
    void save_clip() override { saved_.push_back(SaveDC(dc_)); }
    void exclude_clip(Rect r) override { ExcludeClipRect(dc_, r.left, r.top, r.right, r.bottom); }
    void intersect_clip(Rect r) override { IntersectClipRect(dc_, r.left, r.top, r.right, r.bottom); }
    void restore_clip() override {
        RestoreDC(dc_, saved_.back());
        saved_.pop_back();
    }
    FontMetrics text_metrics() const override { return metrics_; }

private:
    HDC dc_;
    HFONT fonts_[3];
    HFONT nfo_font_ = nullptr;
    FontMetrics metrics_;
    std::vector<int> saved_;
};

// Pixels where the skin's frame differs from the plain GDI frame of the same
// canvas; the first few are reported.
int reference_differences(const Canvas& canvas, const Viewport& v, int w, int h) {
    // The skin paints first, so the fonts and metrics read from it below are the ones this
    // viewport was drawn with.
    HiResSkin skin;
    Target shown(w, h);
    skin.paint(shown.dc, w, h, canvas, v);
    Target plain(w, h);
    // The old font is kept so that it can be put back at the end; text() and text_run() leave
    // theirs selected.
    HGDIOBJ old = SelectObject(plain.dc, skin.text_font);
    SetBkMode(plain.dc, TRANSPARENT);
    {
        PlainGdi surface(plain.dc, skin);
        // A fresh state means that no peak holds from an earlier frame reach the picture.
        SkinState st;
        draw_frame(surface, w, h, canvas, v, st, 0);
    }
    SelectObject(plain.dc, old);
    // GDI may queue its calls, and at() reads pixels from memory, so the queue has to be emptied
    // first.
    GdiFlush();
    // The counter goes up just where two pixels differ, because && stops before it otherwise. It
    // counts all differences, while the first three are reported.
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (shown.at(x, y) != plain.at(x, y) && ++n <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown.at(x, y) << " against "
                              << plain.at(x, y);
    return n;
}

// The modern pattern page of a corpus song with the header, its meters and the fader.
Canvas reference_pattern_page(bool menu) {
    // The song is static, so it is loaded once and shared by the pages with and without the menu.
    static auto song = load_song(test::read_file(test::corpus_dir() / "modules/s3m/pachi-data__stage1.s3m"));
    PatternEditor editor;
    editor.attach(song);
    State state;
    state.page = page_pattern;
    state.modern = true;
    state.playing = true;
    Canvas canvas;
    canvas.render(state, editor, song.get());
    // The header fields are set after render(), so nothing it writes there can replace them.
    auto& h = canvas.header_presentation;
    h.shown = true;
    h.title = "stage one";
    h.file = "stage1.s3m";
    h.sample = "Sample 01 kick";
    h.order = "000";
    h.pattern = "001";
    h.row = "017";
    h.speed_tempo = "6/125";
    h.octave.assign(1, '4');
    h.time = "0:00:12";
    h.memory = "Free 2048k";
    // A width above 0 turns the meters on. With the panel shown they take their place from the
    // panel, so 1 is enough.
    canvas.header_extras.width = 1;
    canvas.header_extras.meters.peak = {0.7f, 0.4f};
    canvas.header_extras.meters.hold = {0.8f, 0.5f};
    canvas.header_extras.meters.loudness_valid = true;
    canvas.header_extras.meters.loudness = -14.0f;
    canvas.header_band = {488, 8, 632, 16, 96};
    if (menu) canvas.menu = {true, 20, 20, 50, 40};
    return canvas;
}

// The Info page's monitor of 64 playing channels in one of its views.
Canvas reference_info_page(const Viewport& v, int32_t mode) {
    Canvas canvas;
    canvas.width = v.canvas_width;
    canvas.height = v.canvas_height;
    canvas.palette = palette_presets[2].colours;
    // Pixels are counted one by one, attributes and characters per 8 x 8 cell. Code 32 leaves the
    // cells blank, so the picture consists of what the skin draws itself.
    canvas.pixels.assign(std::size_t(canvas.width) * canvas.height, 0);
    canvas.attributes.assign(std::size_t(canvas.width / 8) * (canvas.height / 8), 0);
    canvas.characters.assign(std::size_t(canvas.width / 8) * (canvas.height / 8), 32);
    canvas.modern = true;
    auto scopes = std::make_shared<audio::ChannelScopeFrame>();
    for (int c = 0; c < 64; ++c) {
        // The levels climb from 0.05 in channel 0 to 0.68 in channel 63, so the bars have many
        // different lengths. Channels 0, 9, 18 and so on up to 63 are marked as overloaded.
        scopes->peak[c] = scopes->hold[c] = 0.05f + 0.01f * float(c);
        scopes->overload[c] = c % 9 == 0;
        for (int f = 0; f < 2048; ++f) {
            // Frequency and phase depend on the channel, so the traces differ. The sine stays
            // within -1..1, so the samples reach 9000 at most and fit int16_t; the second side is
            // inverted and smaller.
            const double x = std::sin(0.01 * (c + 3) * f + c);
            scopes->ring[c][f][0] = int16_t(9000 * x);
            scopes->ring[c][f][1] = int16_t(-7000 * x);
        }
    }
    scopes->write_position = 333;
    scopes->sequence = 1;
    canvas.channel_scopes = scopes;
    canvas.playing = true;
    canvas.info_visual_mode = mode;
    Canvas::InfoPanel panel;
    panel.top = 16;
    panel.bottom = canvas.height - 8;
    panel.split = 392;
    // The columns hang on the canvas width: at 1280 the visuals would run from 400 to 1140 and the
    // side column from 1152 to 1264.
    panel.visual_left = 400;
    panel.visual_right = canvas.width - 140;
    panel.side_left = canvas.width - 128;
    panel.side_right = canvas.width - 16;
    for (int c = 0; c < 64; ++c) {
        Canvas::InfoRow row;
        row.channel = c;
        // The pan runs through 0..64 and wraps: channel 32 gives 64, channel 33 gives 66 % 65 = 1.
        row.pan = c * 2 % 65;
        row.active = 1;
        row.muted = c == 7;
        row.name = "Channel voice";
        row.channel_volume = 64 - c % 5;
        row.selected = c == 5;
        panel.rows.push_back(row);
    }
    canvas.info_panels.push_back(panel);
    return canvas;
}

TEST(SkinGdiReference, FramesEqualPlainGdiOnEveryPixel) {
    const Viewport full = Viewport::hi_res(1920, 1080, 0, false);
    EXPECT_EQ(reference_differences(reference_pattern_page(false), full, 1920, 1080), 0) << "pattern page at 1920 x 1080";
    EXPECT_EQ(reference_differences(reference_pattern_page(true), Viewport::hi_res(1300, 850, 0, false), 1300, 850), 0)
        << "pattern page under an open menu at 1300 x 850";
    // The Info canvas takes its size from this viewport, so the same one must go to the page and
    // to the comparison.
    const Viewport wide = Viewport::hi_res(1920, 1080, 0, true);
    for (int32_t mode : {0, 1, 2, 3})
        EXPECT_EQ(reference_differences(reference_info_page(wide, mode), wide, 1920, 1080), 0) << "Info view " << mode;
}

}  // namespace
}  // namespace vl::ui::skin
