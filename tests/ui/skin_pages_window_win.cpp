// The page layers painted into a real window: the Info page in every view, an
// envelope page, the sample page and the NFO viewer. The window's pixels, read
// back, must equal the skin's buffer. With VL_SKIN_PAGES_DUMP set to a folder
// each scene's buffer is written there as NAME.ppm with NAME.ready beside it,
// and the window waits (up to 20 s) for NAME.shot, so that
// tests/ui/skin_pages_screenshot.sh can compare a screenshot of every scene.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ui/skin/hi_res_skin_win.hpp"
#include "skin_window_support.hpp"
#include "ui/state/page_states.hpp"
#include "ui/skin/skin_logo.hpp"

namespace vl::ui {
namespace {

using skin_window::Painting;

// Text is allowed here, because the window is compared with the skin's own buffer, painted with
// the same fonts, and not with the font-less surface.
Canvas base_canvas() {
    Canvas c;
    c.fill(0, 0, 640, 400, 2);
    c.text(2, 1, "Vorlune skin pages", 0x23);
    return c;
}

// Each special state gets a channel of its own, so that none hides another: 2 is muted, 3 has a
// pan outside the 0..60 of the rest, 4 is selected, 5 overloads, 6 is hovered, 7 is solo and 8 is
// in the volume selection. The mode alone tells the six scenes apart.
Canvas info_canvas(int32_t mode) {
    Canvas c = base_canvas();
    Canvas::InfoPanel p{40, 248, 300, 304, 560, 564, 632, {}, 0};
    auto f = std::make_shared<audio::ChannelScopeFrame>();
    for (int k = 0; k < 16; ++k) {
        Canvas::InfoRow r;
        r.channel = k;
        r.pan = k == 3 ? 100 : 4 * k;
        r.active = 1;
        r.muted = k == 2;
        r.selected = k == 4;
        r.name = "Voice " + std::to_string(k + 1);
        r.channel_volume = 64 - 2 * k;
        p.rows.push_back(r);
        f->peak[k] = 0.02f + 0.05f * float(k);
        f->hold[k] = f->peak[k] + 0.05f;
        f->overload[k] = k == 5;
        for (int i = 0; i < 2048; ++i) {
            const double x = std::sin(0.03 * (k + 1) * i);
            f->ring[k][i][0] = int16_t(20000 * x);
            f->ring[k][i][1] = int16_t(-12000 * x);
        }
    }
    for (int i = 0; i < 2048; ++i) {
        c.scope_block[0][std::size_t(i)] = int16_t(15000 * std::sin(0.05 * i));
        c.scope_block[1][std::size_t(i)] = int16_t(9000 * std::sin(0.07 * i));
    }
    f->write_position = 100;
    f->sequence = 7;
    c.channel_scopes = f;
    c.playing = true;
    c.info_panels.push_back(p);
    c.info_visual_mode = mode;
    c.info_hover_tab = 1;
    c.info_hover_channel = 6;
    c.info_hover_part = 1;
    c.info_solo_channel = 7;
    c.volume_selection[8] = 1;
    return c;
}

Canvas envelope_page() {
    Canvas c = base_canvas();
    auto& e = c.envelope_view;
    e.x = 64;
    e.y = 80;
    e.width = 256;
    e.height = 128;
    e.kind = 2;
    e.tick_span = 120;
    e.selected_node = 2;
    e.instrument_index = 0;
    // Kind 2 has its envelope at offset 386 of the record, with the node count at +1 and the
    // three-byte nodes from +6.
    const std::size_t at = 386;
    const int8_t values[5] = {0, 20, -10, 32, -32};
    const uint16_t ticks[5] = {0, 20, 45, 80, 110};
    e.record[at] = 0x06;
    e.record[at + 1] = 5;
    e.record[at + 3] = 3;
    e.record[at + 4] = 1;
    e.record[at + 5] = 2;
    for (int j = 0; j < 5; ++j) {
        // Negative values are stored as their two's complement byte, -10 as 246 and -32 as 224.
        // The ticks all lie below 256, so their cast loses nothing.
        e.record[at + 6 + 3 * j] = uint8_t(values[j]);
        e.record[at + 7 + 3 * j] = uint8_t(ticks[j]);
    }
    e.voices[0] = {1, 1, {0, 60, 0}};
    return c;
}

Canvas sample_page() {
    Canvas c = base_canvas();
    auto& p = c.sample_plot;
    p.left = 40;
    p.top = 100;
    p.right = 600;
    p.bottom = 300;
    p.editor.view_end = 2000;
    p.sample_flags = 0x10;
    p.loop_begin = 300;
    // The loop takes 1200 of the 2000 frames in view, far wider than the one in the buffer
    // comparison, which was kept too narrow for labels.
    p.loop_end = 1500;
    p.editor.range_a = 900;
    p.editor.range_b = 700;
    p.editor.markers = {400, 1200};
    p.editor.cursor_shown = 1;
    p.editor.cursor = 1000;
    p.play_heads = {1300};
    auto sum = std::make_shared<std::vector<std::pair<int32_t, int32_t>>>();
    for (int i = 0; i < 700; ++i) {
        const int32_t a = int32_t(30000 * std::fabs(std::sin(0.02 * i)));
        sum->push_back({-a, a / 2});
    }
    p.summary = sum;
    return c;
}

Canvas nfo_page() {
    Canvas c = base_canvas();
    auto doc = std::make_shared<AnsiArt>();
    const uint32_t blocks[4] = {0x2580, 0x2584, 0x2588, 0x2588};
    for (int r = 0; r < 40; ++r) {
        std::vector<AnsiArt::Cell> row;
        // The factors stay at or below 49 and 29, so no colour byte carries into the next: 49 x 5
        // is 245 and 29 x 7 is 203.
        for (int i = 0; i < 80; ++i)
            row.push_back({blocks[(r * 3 + i) % 4], uint32_t(0x050301 * ((i + r) % 50)), uint32_t(0x010407 * (r % 30))});
        doc->rows.push_back(row);
    }
    doc->width = 80;
    c.nfo.document = doc;
    c.nfo.first_line = 5;
    return c;
}

Canvas logo_page() {
    Canvas c = base_canvas();
    c.startup_shown = true;
    const skin::LogoBlock b = skin::logo_block(640, 400);
    // The bars shrink by 2 at both ends with each step: bar 0 covers 0..40 from the block's top
    // and bar 9 covers 18..22.
    for (int k = 0; k < 10; ++k) c.fill(8 * b.column + 26 * k, 8 * b.row + 2 * k, 14, 40 - 4 * k, 11);
    return c;
}

TEST(SkinPagesWindow, EveryPageShowsExactlyTheSkinBuffer) {
    struct Scene {
        Canvas canvas;
    };
    std::vector<Scene> scenes;
    for (int mode = 0; mode <= 5; ++mode) scenes.push_back({info_canvas(mode)});
    // Matched to the scenes by index: the six Info modes first, then the pages in the order they
    // are pushed below. A new scene needs its name at the same position.
    static const char* names[] = {"info0", "info1", "info2", "info3", "info4", "info5", "envelope", "sample", "nfo", "logo"};
    scenes.push_back({envelope_page()});
    scenes.push_back({sample_page()});
    scenes.push_back({nfo_page()});
    scenes.push_back({logo_page()});
    // Null when the variable is unset; the scenes are then only compared, without files or
    // waiting.
    const char* dump = std::getenv("VL_SKIN_PAGES_DUMP");
    WNDCLASSW wc{};
    wc.lpfnWndProc = skin_window::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VlSkinPagesTest";
    RegisterClassW(&wc);
    // 1.5625 times the 640 x 400 canvas in both directions, so this also exercises a scale that is
    // not a whole number.
    constexpr int W = 1000, H = 625;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const std::string name = names[i];
        SCOPED_TRACE(name);
        HiResSkin skin;
        // The window keeps a bare pointer to this object, and through it to the skin and canvas,
        // so all three must outlive the window. DestroyWindow at the end of the loop body comes
        // before they go out of scope.
        Painting painting{&skin, &scenes[i].canvas, Viewport::hi_res(W, H, 0, false)};
        // A popup without border or caption has a client area of exactly W x H, which the pixel
        // comparison relies on.
        HWND hwnd = CreateWindowExW(0, L"VlSkinPagesTest", dump ? L"vl-skin-pages-shot" : L"vl-skin-pages-test",
                                    WS_POPUP, 0, 0, W, H, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(hwnd, nullptr);
        // Attached only after creation, so messages sent while the window is being created still
        // find a zero here.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&painting));
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
        skin_window::pump(200);
        // Forces one more complete paint after the pending messages have been handled, so the
        // buffer and the window are read back from the same frame. UpdateWindow sends the paint
        // message at once instead of leaving it in the queue.
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        // Still null if no paint has reached the skin; there would be no buffer to read.
        ASSERT_NE(skin.memory_dc, nullptr);
        const std::vector<uint32_t> buffer = skin_window::read_back(skin.memory_dc, W, H);
        HDC wdc = GetDC(hwnd);
        const std::vector<uint32_t> shown = skin_window::read_back(wdc, W, H);
        ReleaseDC(hwnd, wdc);
        EXPECT_TRUE(buffer == shown);
        if (name == "info4" || name == "info5") {
            EXPECT_LT(skin.demo_area.left, skin.demo_area.right);  // set without a demo frame
        }
        if (dump) {
            const std::string base = std::string(dump) + "\\" + name;
            {
                // The inner scope closes the image before the .ready file is created, so a script
                // that sees .ready finds a complete picture. Binary mode keeps bytes of value 10
                // from being expanded to two.
                std::ofstream out(base + ".ppm", std::ios::binary);
                out << "P6\n" << W << " " << H << "\n255\n";
                for (uint32_t p : buffer) {
                    // Pixels are 0x00RRGGBB and PPM wants red, green, blue: 0x00FF8000 is written
                    // as FF 80 00.
                    const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
                    out.write(rgb, 3);
                }
            }
            std::ofstream(base + ".ready") << "ready\n";
            // Polls every 50 ms, up to 60000 ms in total, and goes on to the next scene even if no
            // .shot appears. Pumping messages meanwhile keeps the window responsive for the
            // screenshot.
            for (int waited = 0; waited < 60000 && !std::ifstream(base + ".shot"); waited += 50) skin_window::pump(50);
        }
        DestroyWindow(hwnd);
    }
    // Possible only once the windows of the class are gone, hence after the loop.
    UnregisterClassW(L"VlSkinPagesTest", wc.hInstance);
}

// Not a pass/fail check on time: the GDI frame time at 1920 x 1080 of the Info
// page's Scopes view with 64 playing channels, printed for the record.
TEST(SkinPagesWindow, GdiFrameTimeOfTheScopesViewAt1920x1080) {
    const Viewport v = Viewport::hi_res(1920, 1080, 0, true);
    Canvas c;
    c.width = v.canvas_width;
    c.height = v.canvas_height;
    // The three arrays must match the size taken from the viewport: one entry a pixel, and one for
    // each 8 x 8 cell of attributes and characters, the latter filled with spaces.
    c.pixels.assign(std::size_t(c.width) * c.height, 0);
    c.attributes.assign(std::size_t(c.width / 8) * (c.height / 8), 0);
    c.characters.assign(std::size_t(c.width / 8) * (c.height / 8), 32);
    c.modern = true;
    auto f = std::make_shared<audio::ChannelScopeFrame>();
    for (int k = 0; k < 64; ++k) {
        f->peak[k] = f->hold[k] = 0.05f + 0.01f * float(k);
        for (int i = 0; i < 2048; ++i) {
            const double x = std::sin(0.01 * (k + 3) * i + k);
            f->ring[k][i][0] = int16_t(9000 * x);
            f->ring[k][i][1] = int16_t(-7000 * x);
        }
    }
    f->sequence = 1;
    c.channel_scopes = f;
    c.playing = true;
    c.info_visual_mode = 1;
    Canvas::InfoPanel p{16, c.height - 8, 392, 400, c.width - 140, c.width - 128, c.width - 16, {}, 0};
    for (int k = 0; k < 64; ++k) {
        Canvas::InfoRow r;
        r.channel = k;
        r.pan = 32;
        r.active = 1;
        r.name = "Channel voice";
        r.channel_volume = 64;
        p.rows.push_back(r);
    }
    c.info_panels.push_back(p);
    HDC screen = GetDC(nullptr);
    HDC target = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and one
    // compatible with it would be monochrome too.
    HBITMAP bm = CreateCompatibleBitmap(screen, 1920, 1080);
    HGDIOBJ old = SelectObject(target, bm);
    HiResSkin skin;
    // An untimed first frame creates the buffer and fonts, so that the loop measures repeated
    // painting alone.
    skin.paint(target, 1920, 1080, c, v);
    const int frames = 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) skin.paint(target, 1920, 1080, c, v);
    // Time for all 20 frames together: 200 ms would print as 10.00 ms a frame and 100.0 frames/s.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("skin GDI frame of the 64-channel Scopes view at 1920x1080: %.2f ms (%.1f frames/s)\n", ms / frames,
                1000.0 * frames / ms);
    EXPECT_EQ(skin.buffer_width, 1920);
    // The bitmap has to be deselected before it can be deleted, so the old one goes back in first.
    SelectObject(target, old);
    DeleteObject(bm);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace vl::ui
