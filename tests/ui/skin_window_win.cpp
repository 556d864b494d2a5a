// The skin painting a test canvas into a real window. The window's pixels,
// read back, must equal the skin's buffer. With VL_SKIN_DUMP set the buffer is
// also written there as a PPM and the window stays up until the script has
// taken its screenshot (VL_SKIN_HOLD_MS at most), so that
// tests/ui/skin_screenshot.sh can compare a screenshot of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor/pattern_editor.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"
#include "ui/skin/hi_res_skin_win.hpp"
#include "skin_window_support.hpp"
#include "ui/state/page_states.hpp"
#include "ui/state/state.hpp"

namespace vl::ui {
namespace {

using skin_window::Painting;
using skin_window::pump;
using skin_window::read_back;
using skin_window::window_proc;

Canvas test_canvas() {
    Canvas c;
    c.fill(0, 0, 640, 400, 2);
    c.text(2, 1, "Vorlune skin test", 0x23);
    c.box(1, 3, 40, 12, 0);
    for (int col = 3; col < 30; ++col) c.glyph(col, 4, 129, 0x13);
    c.glyph(2, 4, 128, 0x13);
    c.glyph(30, 4, 130, 0x13);
    c.text(4, 6, "C-5 01 v64 A0F", 0x03);
    c.glyph(4, 8, 0x3F, 0x123);
    c.glyph(5, 8, 184, 0x123);
    c.level_meters.push_back({400, 40, 600, 48, 50, 1, 5});
    c.pattern_labels.push_back({40, 200, 380, "Channel 1", 0, 1, 0});
    c.pattern_labels.push_back({208, 400, 380, "Channel 2", 1, 0, 0});
    c.help_cards.push_back({44, "F1", "Help on the current page"});
    c.order_labels.push_back({60, 20, 6, 1, "012", 0x23});
    c.header_band = {480, 380, 632, 392, 64};
    c.header_extras = {400, 300, 200, 24, {}};
    c.header_extras.meters.peak = {0.9f, 0.3f};
    c.header_extras.meters.hold = {1.0f, 0.5f};
    c.header_extras.meters.clip = {1, 0};
    return c;
}

TEST(SkinWindow, WindowShowsExactlyTheSkinBuffer) {
    const Canvas canvas = test_canvas();
    HiResSkin skin;
    Painting painting{&skin, &canvas, Viewport::hi_res(1000, 625, 0, false)};
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VlSkinTest";
    RegisterClassW(&wc);
    // The screenshot script looks for its window by a title of its own.
    const wchar_t* title = std::getenv("VL_SKIN_DUMP") ? L"vl-skin-shot" : L"vl-skin-test";
    HWND hwnd = CreateWindowExW(0, L"VlSkinTest", title, WS_POPUP, 0, 0, 1000, 625, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&painting));
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    pump(300);
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    ASSERT_NE(skin.memory_dc, nullptr);
    EXPECT_EQ(skin.buffer_width, 1000);
    EXPECT_EQ(skin.buffer_height, 625);
    const std::vector<uint32_t> buffer = read_back(skin.memory_dc, 1000, 625);
    HDC wdc = GetDC(hwnd);
    const std::vector<uint32_t> shown = read_back(wdc, 1000, 625);
    ReleaseDC(hwnd, wdc);
    EXPECT_TRUE(buffer == shown);
    // The meters alone: meter_area is their mapped rectangle.
    const Viewport& v = painting.viewport;
    EXPECT_EQ(skin.meter_area.left, v.left + v.width * 400 / 640);
    EXPECT_EQ(skin.meter_area.bottom, v.top + v.height * 324 / 400);

    if (const char* dump = std::getenv("VL_SKIN_DUMP")) {
        {
            std::ofstream out(dump, std::ios::binary);
            out << "P6\n1000 625\n255\n";
            for (uint32_t p : buffer) {
                const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
                out.write(rgb, 3);
            }
        }
        std::ofstream(std::string(dump) + ".ready") << "ready\n";
        // Up until the script says it took its screenshot (DUMP.shot), VL_SKIN_HOLD_MS at most.
        const char* hold = std::getenv("VL_SKIN_HOLD_MS");
        const int most = hold ? std::atoi(hold) : 0;
        for (int waited = 0; waited < most && !std::ifstream(std::string(dump) + ".shot"); waited += 50) pump(50);
    }
    DestroyWindow(hwnd);
    UnregisterClassW(L"VlSkinTest", wc.hInstance);
}

// Not a pass/fail check: the GDI frame time at 1920 x 1080 of the modern
// pattern page with the header, its meters and the fader, for the record
// (the same canvas as the native skin frame benchmark).
TEST(SkinWindow, GdiFrameTimeAt1920x1080) {
    auto song = load_song(test::read_file(test::corpus_dir() / "modules/s3m/pachi-data__stage1.s3m"));
    ASSERT_TRUE(song);
    PatternEditor editor;
    editor.attach(song);
    State state;
    state.page = page_pattern;
    state.modern = true;
    state.playing = true;
    Canvas canvas;
    canvas.render(state, editor, song.get());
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
    canvas.header_extras.width = 1;
    canvas.header_extras.meters.peak = {0.7f, 0.4f};
    canvas.header_extras.meters.hold = {0.8f, 0.5f};
    canvas.header_extras.meters.loudness_valid = true;
    canvas.header_extras.meters.loudness = -14.0f;
    canvas.header_band = {488, 8, 632, 16, 96};
    HiResSkin skin;
    HDC screen = GetDC(nullptr);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 1920, 1080);
    HGDIOBJ old = SelectObject(target, bm);
    const Viewport v = Viewport::hi_res(1920, 1080, 0, false);
    skin.paint(target, 1920, 1080, canvas, v);
    const int frames = 30;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) skin.paint(target, 1920, 1080, canvas, v);
    GdiFlush();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("skin GDI frame of the pattern page at 1920x1080: %.2f ms (%.1f frames/s)\n", ms / frames,
                1000.0 * frames / ms);
    EXPECT_EQ(skin.buffer_width, 1920);
    EXPECT_NE(skin.meter_area.right, 0);
    SelectObject(target, old);
    DeleteObject(bm);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace vl::ui
