#pragma once
// The demo view's render thread and the full-window demo mode around it. The
// window hands one input over per demo timer tick (timer 0x8040, 33 ms); the
// thread renders the newest input and publishes the frame, which painting
// reads without ever waiting for the renderer.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/window/demo_renderer.hpp"
#include "player/song_player.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/skin/skin_frame.hpp"

#ifdef _WIN32
struct HWND__;  // HWND and HDC, without <windows.h>
struct HDC__;
#endif

namespace vl {

class WindowsAudio;

inline constexpr uint64_t demo_timer_id = 0x8040;

class DemoWorker {
public:
    using Clock = std::chrono::steady_clock;
    using Frame = std::shared_ptr<const DemoFrame>;

    DemoWorker() = default;
    DemoWorker(const DemoWorker&) = delete;
    DemoWorker& operator=(const DemoWorker&) = delete;
    ~DemoWorker();

    // Called in place of the built-in renderer when set.
    std::function<Frame(const DemoRenderer::Input&, double)> render_hook;
    // The time `start` and a failure read; the steady clock unless a test sets it.
    std::function<Clock::time_point()> clock;

    // Makes sure the render thread runs; does nothing for a second after a
    // failure. Rethrows a failure to create the thread.
    void start();
    // Hands the newest input over; an input not yet taken is replaced.
    void hand_over(const DemoRenderer::Input& input);
    // The last published frame (null before the first); never waits.
    Frame latest() const { return latest_.load(); }
    // Stops and joins the thread, forgets the retry time and drops the frame.
    void stop();

    uint64_t inputs() const;
    uint64_t frames() const;
    bool running() const;
    std::string error() const;

private:
    Clock::time_point now() const { return clock ? clock() : Clock::now(); }
    void run();

    Clock::time_point retry_not_before_{};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t input_count_ = 0, frame_count_ = 0;
    bool running_ = false;
    std::string error_;
    bool stop_ = false, ready_ = false;
    DemoRenderer::Input pending_;
    std::atomic<Frame> latest_;
};

// The full-window demo mode. Nothing in this build sets `active`: the Demo mode
// command shows the hi-res Info page's demo view instead, which shares the
// worker and `scene`.
struct DemoMode {
    bool active = false;
    int32_t scene = -1;       // -1 automatic
    uint64_t last_input = 0;  // tick of the last user input, ms
    DemoWorker worker;

    // Leaves demo mode and stops the worker; the window kills the demo timer
    // and repaints around it.
    void close();
#ifdef _WIN32
    // The whole client, width x height, into dc: `draw_demo_mode` of the latest
    // frame through GDI, the overlay in Consolas.
    void paint(::HWND__* window, ::HDC__* dc, int32_t width, int32_t height);
#endif
};

// ---- feeding the renderer ------------------------------------------------------

// The renderer's palette for a screen palette: the default eight colours for
// the "Camouflage" preset, else a ramp from black-ish through screen colour 2
// to near white.
std::array<uint32_t, 8> demo_palette(const Palette& screen);
// Weighted mean and range of the sounding notes, both / 72; (-1, 0) for none.
std::pair<float, float> demo_pitch(const SongPlayer::Display& display);
// One input from the playback host: scopes, position, tempo and pitch read
// under the host's locks, the target size raised to 64 at least.
DemoRenderer::Input demo_input(WindowsAudio& host, const Palette& screen, int32_t scene, int32_t width,
                               int32_t height);

// ---- the full-window mode's decisions -------------------------------------------

// What a key does in demo mode.
enum class DemoKey { swallow, close, skin_switch, choose_scene, play, stop, close_and_pass, pass };
struct DemoKeyResult {
    DemoKey action = DemoKey::swallow;
    int32_t scene = 0;  // for choose_scene
};
// `key` a virtual-key code; `playing` what the host reports.
DemoKeyResult demo_key(uint32_t key, bool ctrl, bool shift, bool alt, int32_t scene, bool playing);
// The overlay's font height for a client height.
int32_t demo_overlay_font(int32_t client_height);
// The overlay's first line for the scene choice and the scene a frame shows.
std::string demo_overlay_title(int32_t chosen_scene, int32_t shown_scene);
// The largest centred 16:9 rectangle of the client: left, top, width, height.
std::array<int32_t, 4> demo_picture(int32_t width, int32_t height);
// A left click on the "[ Back ]" corner.
bool demo_back_hit(int32_t x, int32_t y, int32_t client_width);
inline constexpr uint64_t demo_overlay_ms = 3500;
// The overlay shows for demo_overlay_ms after the last user input (ticks in ms).
inline bool demo_overlay_shown(uint64_t now, uint64_t last_input) {
    return now >= last_input && now - last_input < demo_overlay_ms;
}
inline constexpr ui::skin::Colour demo_overlay_colour = ui::skin::rgb(226, 215, 190);
inline constexpr const char* demo_overlay_help =
    "1-4 scenes   A auto   Left/Right next   F5 play   F8 stop   Esc back";

// The full-window demo mode's picture on a width x height surface: black and,
// once there is a frame, that frame stretched into `demo_picture` and with `overlay`
// the title top left, "[ Back ]" top right and the key help at the bottom in
// the overlay colour. The texts use the surface's Font::text, which the window
// makes Consolas of `demo_overlay_font` for the client height.
void draw_demo_mode(ui::skin::Surface& s, int32_t width, int32_t height, const DemoFrame* frame,
                    int32_t chosen_scene, bool overlay);

}  // namespace vl
