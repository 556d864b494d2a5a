/*
 * Stands in for a real drawing surface without drawing anything: a drawing or clip call is
 * appended to `calls` as one SkinCall, so a test can check what the skin issued and in which
 * order. skin_call fills in the fields that most kinds share, the override adds its own, and of()
 * and text_of() search the list afterwards. The list only grows, so a test that wants a single
 * frame has to clear it first. size_canvas and view build the other inputs by hand, a blank canvas
 * and its placement in the window.
 */
#pragma once
// A drawing surface that records the skin's calls, and canvases of any size.
#include <string>
#include <vector>

#include "ui/canvas/canvas.hpp"
#include "ui/skin/skin_frame.hpp"

namespace vl::test {

// One record type serves all kinds, and fields that a kind doesn't use keep their defaults. `x`
// changes meaning with the kind: the text position for run, the `w` argument for nfo and the pen
// argument for polyline.
struct SkinCall {
    enum Kind { fill, polygon, round_rect, text, run, stretch, save, exclude, restore, bitmap, polyline, intersect, nfo } kind = fill;
    ui::skin::Rect rect;
    ui::skin::Colour colour = 0, colour2 = 0;
    std::u16string chars;
    ui::skin::Font font = ui::skin::Font::text;
    ui::skin::Align align = ui::skin::Align::left;
    std::vector<int32_t> advances;
    int32_t x = 0, y = 0;
    std::array<int32_t, 6> points{};
    std::vector<int32_t> line;  // polyline points; bitmap: width, height
};

inline SkinCall skin_call(SkinCall::Kind k, ui::skin::Rect r = {}, ui::skin::Colour c = 0, ui::skin::Colour c2 = 0) {
    SkinCall call;
    call.kind = k;
    call.rect = r;
    call.colour = c;
    call.colour2 = c2;
    return call;
}

class RecordingSurface : public ui::skin::Surface {
public:
    using Rect = ui::skin::Rect;
    using Colour = ui::skin::Colour;
    explicit RecordingSurface(ui::skin::FontMetrics m = {18, 23}) : metrics(m) {}
    void fill(Rect r, Colour c) override { calls.push_back(skin_call(SkinCall::fill, r, c)); }
    void polygon(const std::array<int32_t, 6>& p, Colour c) override {
        SkinCall call = skin_call(SkinCall::polygon, Rect{}, c);
        call.points = p;
        calls.push_back(call);
    }
    // The only kind that sets colour2: colour is the pen, colour2 the brush.
    void round_rect(Rect r, Colour pen, Colour brush) override { calls.push_back(skin_call(SkinCall::round_rect, r, pen, brush)); }
    void text(ui::skin::Font f, Colour c, Rect r, const std::u16string& s, ui::skin::Align a) override {
        SkinCall call = skin_call(SkinCall::text, r, c);
        call.chars = s;
        call.font = f;
        call.align = a;
        calls.push_back(call);
    }
    void text_run(Colour c, Rect clip, int32_t x, int32_t y, const std::u16string& s,
                  const std::vector<int32_t>& adv) override {
        SkinCall call = skin_call(SkinCall::run, clip, c);
        call.chars = s;
        call.advances = adv;
        call.x = x;
        call.y = y;
        calls.push_back(call);
    }
    void stretch(const ui::Canvas&, Rect to) override { calls.push_back(skin_call(SkinCall::stretch, to)); }
    void nfo_text(Colour c, Rect cell, const std::u16string& s, int32_t w) override {
        SkinCall call = skin_call(SkinCall::nfo, cell, c);
        call.chars = s;
        call.x = w;
        calls.push_back(call);
    }
    // The pixel pointer is not kept, so the record stays valid after the caller's buffer is gone,
    // but a test can check only the size.
    void bitmap(Rect to, const uint32_t*, int32_t w, int32_t h) override {
        SkinCall call = skin_call(SkinCall::bitmap, to);
        call.line = {w, h};
        calls.push_back(call);
    }
    void polyline(const std::vector<int32_t>& p, int32_t pen, Colour c) override {
        SkinCall call = skin_call(SkinCall::polyline, Rect{}, c);
        call.line = p;
        call.x = pen;
        calls.push_back(call);
    }
    void save_clip() override { calls.push_back(skin_call(SkinCall::save)); }
    void exclude_clip(Rect r) override { calls.push_back(skin_call(SkinCall::exclude, r)); }
    void intersect_clip(Rect r) override { calls.push_back(skin_call(SkinCall::intersect, r)); }
    void restore_clip() override { calls.push_back(skin_call(SkinCall::restore)); }
    ui::skin::FontMetrics text_metrics() const override { return metrics; }

    std::vector<SkinCall> of(SkinCall::Kind k) const {
        std::vector<SkinCall> out;
        for (const auto& c : calls)
            if (c.kind == k) out.push_back(c);
        return out;
    }
    // Returns the first match, or null; nfo text is not searched. The pointer leads into `calls`,
    // so the next recorded call may reallocate the vector and leave it dangling.
    const SkinCall* text_of(const std::u16string& s) const {
        for (const auto& c : calls)
            if ((c.kind == SkinCall::text || c.kind == SkinCall::run) && c.chars == s) return &c;
        return nullptr;
    }

    ui::skin::FontMetrics metrics;
    std::vector<SkinCall> calls;
};

inline void size_canvas(ui::Canvas& c, int w, int h) {
    c.width = w;
    c.height = h;
    // assign also wipes earlier contents. Cells are 8 by 8 pixels and the division drops a partial
    // one: a width of 644 keeps 644 pixels a row but 80 columns.
    c.pixels.assign(std::size_t(w) * h, 0);
    c.attributes.assign(std::size_t(w / 8) * (h / 8), 0);
    c.characters.assign(std::size_t(w / 8) * (h / 8), 0);
}

inline ui::Viewport view(int left, int top, int w, int h, int cw = 640, int ch = 400) {
    ui::Viewport v;
    v.left = left;
    v.top = top;
    v.width = w;
    v.height = h;
    v.canvas_width = cw;
    v.canvas_height = ch;
    return v;
}

}  // namespace vl::test
