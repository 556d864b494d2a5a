// The demo render thread with a render hook and a test clock (the hand-over,
// failures and their one-second pause, stopping), the renderer's feed from the
// playback host, and the full-window demo mode's decisions and picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/window/demo_worker.hpp"
#include "support/test_support.hpp"
#include "devices/windows_audio.hpp"
#include "ui/skin/skin_buffer.hpp"

namespace vl {
namespace {

using namespace std::chrono_literals;
using Frame = DemoWorker::Frame;

using test::eventually;

Frame frame_for(const DemoRenderer::Input& in) {
    auto f = std::make_shared<DemoFrame>();
    f->width = in.width;
    f->height = in.height;
    return f;
}

// A settable clock shared with the worker's thread.
struct TestClock {
    std::atomic<int64_t> ms{1000};
    std::function<DemoWorker::Clock::time_point()> fn() {
        return [this] { return DemoWorker::Clock::time_point(std::chrono::milliseconds(ms.load())); };
    }
};

TEST(DemoWorker, TwoInputsBeforeAWakeGiveOneRender) {
    DemoWorker w;
    std::atomic<int> renders{0};
    std::atomic<int32_t> rendered_width{0};
    w.render_hook = [&](const DemoRenderer::Input& in, double) {
        ++renders;
        rendered_width = in.width;
        return frame_for(in);
    };
    DemoRenderer::Input a, b;
    a.width = 100;
    b.width = 200;
    w.hand_over(a);
    w.hand_over(b);
    w.start();
    ASSERT_TRUE(eventually([&] { return w.frames() == 1; }));
    std::this_thread::sleep_for(20ms);  // nothing more comes
    EXPECT_EQ(renders.load(), 1);
    EXPECT_EQ(rendered_width.load(), 200);
    EXPECT_EQ(w.inputs(), 2u);
    EXPECT_EQ(w.frames(), 1u);
    ASSERT_TRUE(w.latest());
    EXPECT_EQ(w.latest()->width, 200);
    // Each later input is one more frame; start while running changes nothing.
    a.width = 300;
    w.start();
    w.hand_over(a);
    ASSERT_TRUE(eventually([&] { return w.frames() == 2; }));
    EXPECT_EQ(w.latest()->width, 300);
    EXPECT_EQ(w.inputs(), 3u);
    EXPECT_EQ(renders.load(), 2);
}

TEST(DemoWorker, ThrowingRendererRestartsOncePerSecond) {
    DemoWorker w;
    TestClock clock;
    w.clock = clock.fn();
    std::atomic<int> calls{0};
    w.render_hook = [&](const DemoRenderer::Input&, double) -> Frame {
        ++calls;
        throw std::runtime_error("out of pixels");
    };
    const auto feed = [&] {
        w.start();
        w.hand_over({});
    };
    feed();
    ASSERT_TRUE(eventually([&] { return !w.running() && calls.load() == 1; }));
    EXPECT_EQ(w.error(), "out of pixels");
    // Ticks within the second start nothing.
    for (int64_t t : {1000, 1500, 1999}) {
        clock.ms = t;
        feed();
        EXPECT_FALSE(w.running());
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 1);
    // After it, one new thread, which fails again.
    clock.ms = 2000;
    feed();
    ASSERT_TRUE(eventually([&] { return !w.running() && calls.load() == 2; }));
    clock.ms = 2999;
    feed();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 2);
    // Anything thrown counts, with a text of its own.
    w.render_hook = [&](const DemoRenderer::Input&, double) -> Frame {
        ++calls;
        throw 7;
    };
    clock.ms = 3000;
    feed();
    ASSERT_TRUE(eventually([&] { return !w.running() && calls.load() == 3; }));
    EXPECT_EQ(w.error(), "Unknown renderer error");
}

TEST(DemoWorker, PaintingNeverWaitsAndStopJoins) {
    DemoWorker w;
    std::mutex m;
    std::condition_variable cv;
    bool release = false, inside = false;
    w.render_hook = [&](const DemoRenderer::Input& in, double) {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return frame_for(in);
    };
    w.start();
    w.hand_over({});
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside; }));
    }
    // The renderer is busy: reading the frame and handing over do not wait. Were they to wait
    // for it, they would return only once the watchdog had let it go.
    bool returned = false, let_go_by_watchdog = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 60s, [&] { return returned; })) {
            let_go_by_watchdog = true;
            release = true;
            cv.notify_all();
        }
    });
    EXPECT_EQ(w.latest(), nullptr);
    w.hand_over({});
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(let_go_by_watchdog) << "reading or handing over waited for the renderer";
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(eventually([&] { return w.frames() == 2; }));
    EXPECT_TRUE(w.latest());
    // Stopping joins the thread and drops the frame; a later start runs again.
    DemoMode mode;
    mode.active = true;
    mode.worker.render_hook = [](const DemoRenderer::Input& in, double) { return frame_for(in); };
    mode.worker.start();
    mode.worker.hand_over({});
    ASSERT_TRUE(eventually([&] { return mode.worker.frames() == 1; }));
    mode.close();
    EXPECT_FALSE(mode.active);
    EXPECT_FALSE(mode.worker.running());
    EXPECT_EQ(mode.worker.latest(), nullptr);
    mode.worker.start();
    mode.worker.hand_over({});
    ASSERT_TRUE(eventually([&] { return mode.worker.frames() == 2; }));
}

TEST(DemoWorker, BuiltInRendererPublishesFrames) {
    DemoWorker w;
    DemoRenderer::Input in;
    in.width = 640;
    in.height = 360;
    w.start();
    w.hand_over(in);
    ASSERT_TRUE(eventually([&] { return w.frames() == 1; }));
    const Frame f = w.latest();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 320);
    EXPECT_EQ(f->height, 180);
    w.stop();
    EXPECT_FALSE(w.running());
}

TEST(DemoFeed, PaletteRamp) {
    EXPECT_EQ(demo_palette(palette_presets[2].colours), demo_default_palette);
    for (std::size_t p : {0u, 1u, 3u, 6u}) {
        const auto ramp = demo_palette(palette_presets[p].colours);
        SCOPED_TRACE(palette_presets[p].name);
        EXPECT_EQ(ramp[0], 0x070707u);
        EXPECT_EQ(ramp[7], 0xF0F0F0u);
        for (int k = 1; k < 8; ++k)
            for (int sh : {0, 8, 16}) EXPECT_GE(ramp[k] >> sh & 255, ramp[k - 1] >> sh & 255) << k;
    }
    // A grey third colour: every channel's base is 145; colour 5 is
    // 145 + 95 * (5/7 - 0.7) / 0.3 = 149.5, colour 3 is 7 + 138 * (3/7) / 0.7 = 91.5.
    Palette grey = palette_presets[0].colours;
    grey[2] = {30, 30, 30};
    const auto ramp = demo_palette(grey);
    EXPECT_EQ(ramp[5], 0x959595u);
    EXPECT_EQ(ramp[3], 0x5B5B5Bu);
    // A red one: base red (40 - 16) * 6 + 145 clamped to 230, the others 45 + ...
    Palette red = grey;
    red[2] = {40, 4, 4};
    const auto r = demo_palette(red);
    EXPECT_EQ(r[5] >> 16, uint32_t(230 + 10 * (5.0 / 7 - 0.7) / 0.3));
    EXPECT_EQ(r[5] & 255, uint32_t(73 + 167 * (5.0 / 7 - 0.7) / 0.3));  // (4 - 16) * 6 + 145 = 73
}

TEST(DemoFeed, PitchOfTheSoundingNotes) {
    SongPlayer::Display d;
    EXPECT_EQ(demo_pitch(d), std::make_pair(-1.0f, 0.0f));
    d.notes[0][24] = 193 + 10;
    d.notes[1][48] = 193 + 30;
    d.notes[2][60] = 255;
    d.muted[2] = 1;                    // muted channel
    d.notes[3][70] = 0x100 | 250;      // state 1: released
    d.notes[4][72] = 0x200 | 193;      // level 0
    const auto [centre, spread] = demo_pitch(d);
    EXPECT_FLOAT_EQ(centre, (24 * 10 + 48 * 30) / 40.0f / 72);
    EXPECT_FLOAT_EQ(spread, 24 / 72.0f);
}

TEST(DemoFeed, InputFromAStoppedHost) {
    WindowsAudio host(false);
    host.audible_position = {3, 9, 37};
    Palette screen = palette_presets[2].colours;
    const DemoRenderer::Input in = demo_input(host, screen, 2, 10, 500);
    EXPECT_EQ(in.row_counter, 3 * 256 + 2);
    EXPECT_EQ(in.width, 64);
    EXPECT_EQ(in.height, 500);
    EXPECT_EQ(in.scene, 2);
    EXPECT_FALSE(in.animate);
    EXPECT_EQ(in.palette, demo_default_palette);
    EXPECT_FLOAT_EQ(in.pitch_centre, -1);
    for (const auto& ch : in.scope)
        for (int16_t v : ch) ASSERT_EQ(v, 0);
}

TEST(DemoMode, KeysOverlayAndPicture) {
    struct Case {
        uint32_t key;
        bool ctrl, shift, alt;
        int32_t scene;
        bool playing;
        DemoKey action;
        int32_t chosen;
    };
    const Case cases[] = {
        {0x1B, false, false, false, 1, false, DemoKey::close, 0},
        {'G', true, true, false, 1, false, DemoKey::skin_switch, 0},
        {'G', false, false, false, 1, false, DemoKey::swallow, 0},
        {'G', false, false, true, 1, false, DemoKey::pass, 0},
        {'A', false, false, false, 2, false, DemoKey::choose_scene, -1},
        {'1', false, false, false, -1, false, DemoKey::choose_scene, 0},
        {'4', false, false, false, -1, false, DemoKey::choose_scene, 3},
        {0x27, false, false, false, 3, false, DemoKey::choose_scene, 0},   // Right wraps
        {0x27, false, false, false, -1, false, DemoKey::choose_scene, 1},  // automatic counts as 0
        {0x25, false, false, false, -1, false, DemoKey::choose_scene, 3},
        {0x25, false, false, false, 2, false, DemoKey::choose_scene, 1},
        {0x74, false, false, false, 0, false, DemoKey::play, 0},
        {0x74, false, false, false, 0, true, DemoKey::swallow, 0},
        {0x77, false, false, false, 0, true, DemoKey::stop, 0},
        {0x70, false, false, false, 0, false, DemoKey::close_and_pass, 0},
        {0x7B, false, false, false, 0, false, DemoKey::close_and_pass, 0},
        {'Q', false, false, false, 0, false, DemoKey::swallow, 0},
    };
    for (const Case& c : cases) {
        const DemoKeyResult r = demo_key(c.key, c.ctrl, c.shift, c.alt, c.scene, c.playing);
        EXPECT_EQ(r.action, c.action) << std::hex << c.key;
        if (c.action == DemoKey::choose_scene) {
            EXPECT_EQ(r.scene, c.chosen) << std::hex << c.key;
        }
    }
    EXPECT_EQ(demo_overlay_font(587), 14);
    EXPECT_EQ(demo_overlay_font(600), 14);
    EXPECT_EQ(demo_overlay_font(800), 19);
    EXPECT_EQ(demo_overlay_font(1049), 24);
    EXPECT_EQ(demo_overlay_font(1050), 24);
    EXPECT_EQ(demo_overlay_font(1080), 24);
    EXPECT_EQ(demo_overlay_title(-1, 2), "DEMO / AUTO / Phase tunnel");
    EXPECT_EQ(demo_overlay_title(1, 1), "DEMO / Vector horizon");
    EXPECT_EQ(demo_overlay_title(0, -5), "DEMO / Flow plasma");
    EXPECT_EQ(demo_overlay_title(0, 9), "DEMO / Orbit cells");
    EXPECT_EQ(demo_picture(1920, 1080), (std::array<int32_t, 4>{0, 0, 1920, 1080}));
    EXPECT_EQ(demo_picture(1000, 1000), (std::array<int32_t, 4>{0, 219, 1000, 562}));
    EXPECT_EQ(demo_picture(2000, 900), (std::array<int32_t, 4>{200, 0, 1600, 900}));
    EXPECT_TRUE(demo_back_hit(881, 63, 1000));
    EXPECT_FALSE(demo_back_hit(880, 10, 1000));
    EXPECT_FALSE(demo_back_hit(990, 64, 1000));
}

// The full-window picture on the buffer surface, whose texts are one box of
// ave_char_width x height per visible character (8 x font height here).
TEST(DemoMode, PaintsBlackThePictureAndTheOverlay) {
    DemoFrame frame;
    frame.width = 4;
    frame.height = 2;
    frame.pixels = {0x110000, 0x220000, 0x330000, 0x440000, 0x000011, 0x000022, 0x000033, 0x000044};
    frame.scene = 2;
    const auto paint = [&](int32_t w, int32_t h, const DemoFrame* f, int32_t chosen, bool overlay) {
        ui::skin::BufferSurface s(w, h, {8, demo_overlay_font(h)});
        std::fill(s.pixels.begin(), s.pixels.end(), 0xFFFFFFu);  // whatever the bitmap held before
        draw_demo_mode(s, w, h, f, chosen, overlay);
        return s;
    };
    const uint32_t text = 0xE2D7BE;  // RGB(226, 215, 190)
    const auto count = [](const ui::skin::BufferSurface& s, uint32_t c) {
        return std::count(s.pixels.begin(), s.pixels.end(), c);
    };

    // Before the first frame only black, overlay or not.
    const auto empty = paint(300, 200, nullptr, -1, true);
    EXPECT_EQ(count(empty, 0), 300 * 200);

    // A wide client: 711 x 399 centred at x 144, black bars beside it.
    const auto wide = paint(1000, 400, &frame, -1, false);
    EXPECT_EQ(wide.at(143, 0), 0u);
    EXPECT_EQ(wide.at(144, 0), 0x110000u);
    EXPECT_EQ(wide.at(854, 0), 0x440000u);
    EXPECT_EQ(wide.at(855, 0), 0u);
    EXPECT_EQ(wide.at(144, 398), 0x000011u);
    EXPECT_EQ(wide.at(854, 398), 0x000044u);
    EXPECT_EQ(wide.at(500, 399), 0u);
    EXPECT_EQ(count(wide, 0), 1000 * 400 - 711 * 399);
    EXPECT_EQ(count(wide, text), 0);
    // A tall one: 640 x 360 from y 220.
    const auto tall = paint(640, 800, &frame, -1, false);
    EXPECT_EQ(tall.at(0, 219), 0u);
    EXPECT_EQ(tall.at(0, 220), 0x110000u);
    EXPECT_EQ(tall.at(639, 579), 0x000044u);
    EXPECT_EQ(tall.at(639, 580), 0u);

    // The overlay at font height 14: title from (20, 16), "[ Back ]" ending at
    // width - 16, the key help centred between x 20 and width - 20.
    const auto over = paint(1000, 400, &frame, -1, true);
    struct Span {
        const char* what;
        int32_t y, first, end;  // overlay pixels from first to end - 1
    };
    const Span spans[] = {
        {"DEMO / AUTO / Phase tunnel", 23, 20, 20 + 26 * 8},
        {"[ Back ]", 23, 1000 - 16 - 8 * 8, 1000 - 16},
        {demo_overlay_help, 366, 20 + (960 - 68 * 8) / 2, 20 + (960 + 68 * 8) / 2},
    };
    for (const Span& sp : spans) {
        EXPECT_NE(over.at(sp.first - 1, sp.y), text) << sp.what;
        EXPECT_EQ(over.at(sp.first, sp.y), text) << sp.what;
        EXPECT_EQ(over.at(sp.end - 1, sp.y), text) << sp.what;
        EXPECT_NE(over.at(sp.end, sp.y), text) << sp.what;
    }
    EXPECT_NE(over.at(20, 22), text);  // one line, centred in its two-line box
    EXPECT_EQ(over.at(20, 36), text);
    EXPECT_NE(over.at(20, 37), text);
    // A fixed scene drops "AUTO / " and names the scene the frame shows.
    frame.scene = 3;
    const auto fixed = paint(1000, 400, &frame, 3, true);
    EXPECT_EQ(fixed.at(20 + 18 * 8 - 1, 23), text);  // "DEMO / Orbit cells"
    EXPECT_NE(fixed.at(20 + 18 * 8, 23), text);
    // A taller window takes a larger font: 800 / 42 = 19.
    const auto big = paint(1000, 800, &frame, 3, true);
    EXPECT_EQ(big.at(20, 16 + (38 - 19) / 2), text);
    EXPECT_NE(big.at(20, 16 + (38 - 19) / 2 - 1), text);

    // It shows for 3.5 s after the last input.
    EXPECT_TRUE(demo_overlay_shown(10'000, 10'000));
    EXPECT_TRUE(demo_overlay_shown(13'499, 10'000));
    EXPECT_FALSE(demo_overlay_shown(13'500, 10'000));
    EXPECT_FALSE(demo_overlay_shown(9'000, 10'000));
}

}  // namespace
}  // namespace vl
