// The input roads on a real window: keys typed through the system's input
// queue (SendInput) reach the roads with the real key states, the replay
// message is really posted, and Alt keys never reach the system's handling.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/input/input_roads_window.hpp"
#include "app/window/main_roads.hpp"
#include "road_inert.hpp"

namespace {

namespace ui = vl::ui;

// Runs the input roads behind a real top-level window and records what comes out of them. Each
// test builds a RealWindow, whose constructor wires recording callbacks into a RoadShell, builds
// the roads from it and asks for the foreground and the focus. Input is queued with SendInput and
// then pumped; the dispatched messages arrive in proc, pass through the roads and leave their
// traces in editor_keys, calls, commands and defaults, which the tests read. Because proc finds
// its object through one global pointer, only one RealWindow may exist at a time.
struct RealWindow;
RealWindow* current = nullptr;

struct RealWindow {
    HWND window = nullptr;
    ui::State view;
    std::string status;
    vl::KeyboardConfig config;
    ui::Viewport viewport = ui::Viewport::fit(640, 400, false);
    bool startup = false, driver_focus = false, mouse_on = true, modern = false, hi_res = false;
    std::vector<std::pair<uint32_t, uint32_t>> editor_keys;
    std::vector<std::string> calls;
    int system_commands = 0;
    std::vector<unsigned> commands;
    vl::shell::DialogInputFence fence;
    // Counts only what the roads hand to their default procedure; the DefWindowProcW calls made in
    // proc itself do not raise it.
    int defaults = 0;
    std::unique_ptr<vl::InputRoads> roads;

    // As the program's procedure: every message through the roads' entry
    // filters first, then this window's own switch.
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        RealWindow* w = current;
        // Without roads the system's default answers. This covers the messages sent inside
        // CreateWindowExW, before the roads are built, and those of DestroyWindow, after they are
        // reset.
        if (!w || !w->roads) return DefWindowProcW(hwnd, message, wparam, lparam);
        return w->roads->window_message(message, wparam, lparam, [&]() -> intptr_t {
            if (message == vl::keys::wm_key_replay) return w->roads->replay_message();
            if (message == WM_KILLFOCUS) {
                w->roads->focus_lost();
                return 0;
            }
            if (message == WM_SYSCOMMAND && (wparam == 8080 || wparam == 8128)) {
                w->commands.push_back(unsigned(wparam));
                ++w->system_commands;
                return 0;
            }
            // The range WM_MOUSEMOVE to WM_MOUSEHWHEEL; a message the mouse road does not take
            // falls through to DefWindowProcW.
            if (message >= 0x200 && message <= 0x20E) {
                intptr_t result = 0;
                if (w->roads->mouse_road(message, wparam, lparam, result)) return result;
            }
            return DefWindowProcW(hwnd, message, wparam, lparam);
        });
    }

    RealWindow() {
        // Must precede CreateWindowExW, which already calls proc.
        current = this;
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VLRoadTest";
        // From the second window in a process on, this call fails because the class exists; the
        // first registration names the same procedure and serves them all.
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"VLRoadTest", L"roads", WS_OVERLAPPEDWINDOW, 0, 0, 640, 400, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        vl::RoadShell s{view, status, config, viewport, startup, driver_focus, mouse_on, modern, hi_res};
        vl::attach_window(s, window, [this](uint32_t m, uint64_t wp, int64_t lp) {
            return intptr_t(SendMessageW(window, m, WPARAM(wp), LPARAM(lp)));
        });
        // Wraps the default procedure, so it has to follow attach_window: passed_on copies
        // whatever is set at this moment.
        const auto passed_on = s.default_proc;
        s.default_proc = [this, passed_on](uint32_t m, uint64_t wp, int64_t lp) {
            ++defaults;
            return passed_on(m, wp, lp);
        };
        // The filter works on this window's own fence, so a test can record a dialog's closing
        // there and see it take effect.
        s.fence = vl::dialog_fence_filter(fence);
        s.title = [] {};
        s.play_requested = [] {};
        s.sync_controls = [] {};
        s.export_running = [] { return false; };
        s.fullscreen = [] { return false; };
        s.driver_screen = [] {};
        s.load_module_page = [this] { view.page = ui::page_load_module; };
        s.dialog_open = [] { return false; };
        s.dialog_key = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
        s.dialog_click = [](int, int) {};
        s.editor.key_packet = [this](uint32_t p, uint32_t c) {
            editor_keys.push_back({p, c});
            return true;
        };
        s.editor.set_key_held = [](bool) {};
        s.editor.info_line = [] { return std::string(); };
        s.editor.release_shift = [] {};
        s.commands.toggle_channel = [this](unsigned c) { calls.push_back("mute " + std::to_string(c)); };
        s.commands.preview = [] {};
        s.editor.option_value = [](uint32_t) { return 0u; };
        s.navigate = [this](int rows, int columns) {
            calls.push_back("navigate " + std::to_string(rows) + " " + std::to_string(columns));
        };
        roadtest::fill_inert(s);
        // From here on proc sends messages through the roads, so the activation and focus messages
        // caused by the next lines already take that way.
        roads = std::make_unique<vl::InputRoads>(std::move(s));
        ShowWindow(window, SW_SHOW);
        // SendInput's keys go to whichever window has the foreground and focus, so without both
        // the tests would type elsewhere.
        SetForegroundWindow(window);
        SetFocus(window);
        pump();
    }
    // The roads go first, so that the messages of the window's destruction get default handling;
    // the pointer is cleared last because the pump may still dispatch to proc.
    ~RealWindow() {
        roads.reset();
        DestroyWindow(window);
        pump();
        current = nullptr;
    }

    static void pump() {
        // Queued input arrives with a delay and handlers may post more messages, so an empty queue
        // does not end the wait: all 20 rounds run, at least about 100 ms.
        for (int round = 0; round < 20; ++round) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            Sleep(5);
        }
    }

    // Presses (or releases) keys through the system's input queue.
    static void send(std::initializer_list<std::pair<WORD, bool>> keys) {
        std::vector<INPUT> inputs;
        for (auto [vk, down] : keys) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = vk;
            // With a virtual key given, the scan code is not filled in by itself; the tests check
            // it in the key packets.
            in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
            in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
            inputs.push_back(in);
        }
        // One call keeps other input from falling between these events. Nothing is handled until
        // the pump, when the releases are queued too.
        SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
        pump();
    }
};

TEST(RoadsOnAWindow, TypedKeysReachTheEditorWithTheirRealStates) {
    RealWindow w;
    ASSERT_EQ(GetFocus(), w.window);
    RealWindow::send({{VK_LSHIFT, true}, {'A', true}, {'A', false}, {VK_LSHIFT, false}});
    ASSERT_FALSE(w.editor_keys.empty());
    bool found = false;
    // 0x31E is 0x100 for pressed, 0x200 for the left Shift and 0x1E, the scan code of A. A right
    // Shift would give 0x51E.
    for (auto [p, c] : w.editor_keys) found |= (p & 0xFFF) == 0x31E && c == 'A';
    EXPECT_TRUE(found);
}

TEST(RoadsOnAWindow, AltF4MutesAndTheWindowStays) {
    RealWindow w;
    // Left to DefWindowProcW, Alt+F4 would close the window. The channel number counts from 0, so
    // F4 gives 3.
    RealWindow::send({{VK_MENU, true}, {VK_F4, true}, {VK_F4, false}, {VK_MENU, false}});
    EXPECT_EQ(w.calls, std::vector<std::string>{"mute 3"});
    EXPECT_TRUE(IsWindow(w.window));
    EXPECT_EQ(w.defaults, 0);
}

TEST(RoadsOnAWindow, SkinSwitchOncePerPress) {
    RealWindow w;
    // Three presses of G with one release stand for a key held until it repeats.
    RealWindow::send({{VK_CONTROL, true}, {VK_SHIFT, true}, {'G', true}, {'G', true}, {'G', true}, {'G', false},
                      {VK_SHIFT, false}, {VK_CONTROL, false}});
    EXPECT_EQ(w.system_commands, 1);
    // 0x22 is the scan code of G: neither the press nor its repeats may reach the editor.
    for (auto [p, c] : w.editor_keys) EXPECT_NE(p & 0xFF, 0x22u);
}

// The echo of the Enter that closed a dialog (its repeat and release) stops
// at the first entry filter with the system's real message data; the demo
// and skin commands then act once per press.
TEST(RoadsOnAWindow, DialogEchoFirstThenTheWindowCommands) {
    RealWindow w;
    RealWindow::send({{VK_RETURN, true}});
    const std::size_t before = w.editor_keys.size();
    // Shows that Enter does reach the editor without the fence; otherwise the unchanged size below
    // would prove nothing.
    ASSERT_GT(before, 0u);
    // The dialog that this press closed records it, as the dialog runner does.
    vl::shell::record_dialog_close(w.fence, WM_KEYDOWN, uint64_t(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC)) << 16,
                                   GetTickCount());
    RealWindow::send({{VK_RETURN, true}, {VK_RETURN, true}, {VK_RETURN, false}});
    EXPECT_EQ(w.editor_keys.size(), before);  // repeats and the release swallowed
    // The release has cleared the recorded scan code.
    EXPECT_EQ(w.fence.scan_code, 0u);
    RealWindow::send({{VK_CONTROL, true}, {VK_SHIFT, true}, {'D', true}, {'D', true}, {'D', false}, {'G', true},
                      {'G', false}, {VK_SHIFT, false}, {VK_CONTROL, false}});
    EXPECT_EQ(w.commands, (std::vector<unsigned>{8128, 8080}));
    for (auto [p, c] : w.editor_keys) EXPECT_NE(p & 0xFF, 0x20u);  // D reached no editor
}

TEST(RoadsOnAWindow, KeysHeldDuringADragArePostedBackAfterIt) {
    RealWindow w;
    // Zero already counts as a drag under way, so the keys that follow are held back.
    w.view.orders_drag = 0;
    RealWindow::send({{VK_LSHIFT, true}, {'B', true}, {'B', false}, {VK_LSHIFT, false}});
    EXPECT_TRUE(w.editor_keys.empty());
    // Sent straight to proc, past the queue. The held keys come back as posted messages, hence the
    // pump after it.
    SendMessageW(w.window, WM_LBUTTONUP, 0, 0);  // the drag ends
    RealWindow::pump();
    bool found = false;
    // 0x330 is pressed, left Shift and 0x30, the scan code of B. Shift is up again by now, so the
    // state must come from the time of typing.
    for (auto [p, c] : w.editor_keys) found |= (p & 0xFFF) == 0x330 && c == 'B';
    EXPECT_TRUE(found);
}

TEST(RoadsOnAWindow, WheelNotchesMoveThePage) {
    RealWindow w;
    RECT r;
    GetClientRect(w.window, &r);
    // The 640 by 400 of the window include its frame; the viewport is refitted to the smaller
    // client area so that the pointer's position matches.
    w.viewport = ui::Viewport::fit(r.right, r.bottom, false);
    POINT p{r.right / 2, r.bottom * 3 / 4};
    ClientToScreen(w.window, &p);
    SetCursorPos(p.x, p.y);
    RealWindow::pump();
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // A negative delta turns the wheel towards the user. One notch is expected to move one row
    // down and no column.
    in.mi.mouseData = DWORD(-WHEEL_DELTA);
    SendInput(1, &in, sizeof in);
    RealWindow::pump();
    EXPECT_EQ(w.calls, std::vector<std::string>{"navigate 1 0"});
}

}  // namespace
