// A test host for the automation pipe: the real server on a pipe name of its
// own, the dispatcher over an editor and the shell's host handlers, the
// command queue pumped on its window's WM_APP+0x2A, short limits.
//
// usage: pipe_host.exe PIPE_NAME START_DEADLINE_MS IO_STEP_MS
//
// Prints "ready <process id>" once the server runs. Request texts beginning
// with "test:" steer the host instead of reaching the dispatcher:
//   test:block N   answers "ok", then keeps the UI thread busy for N ms
//   test:slow N    takes N ms, then answers "slow"
//   test:throw     throws a std::runtime_error "abc"
//   test:mark X    remembers X, answers "marked X"
//   test:marks     the remembered marks, comma-separated
//   test:state     {"file":..., "modified":...} of the document
//   test:quit      ends the host (whether its reply still goes out is not
//                  for the client to rely on)
#include <windows.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/shell/automation_host.hpp"
#include "automation/pipe_server.hpp"
#include "automation/protocol.hpp"
#include "automation/session.hpp"

namespace {

constexpr UINT wm_automation = WM_APP + 0x2A;
constexpr UINT wm_block = WM_APP + 1;

HWND host_window = nullptr;
vl::automation::CommandQueue* queue = nullptr;

LRESULT CALLBACK host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == wm_automation) {
        queue->pump(32);
        return 0;
    }
    if (message == wm_block) {
        Sleep(DWORD(wparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::string after(const std::string& text, const char* prefix) { return text.substr(std::string(prefix).size()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pipe_host PIPE_NAME START_DEADLINE_MS IO_STEP_MS\n");
        return 2;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = host_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VLPipeHost";
    RegisterClassW(&wc);
    host_window = CreateWindowExW(0, L"VLPipeHost", L"pipe host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    if (!host_window) return 3;

    vl::automation::CommandQueue commands([] { PostMessageW(host_window, wm_automation, 0, 0); });
    queue = &commands;

    // The document and the shell state the host handlers work on.
    auto editor = std::make_unique<vl::PatternEditor>();
    std::shared_ptr<vl::VlSong> loaded_song = editor->song;
    std::filesystem::path filename;
    bool document_from_archive = false;
    vl::ui::State view;
    vl::ui::Canvas canvas;
    vl::DesktopSettings settings;
    settings.automation_enabled = true;
    void* window = host_window;
    vl::AutomationRenders renders;
    uint32_t next_job = 1;
    vl::AutomationIpcHandlers handlers(
        {{editor, loaded_song, filename, document_from_archive, view, canvas, settings, window, [](bool) {},
          [](void*) {}},
         renders,
         next_job});
    vl::automation::DocumentSession session;
    session.reset();
    vl::automation::IpcDispatcher dispatcher(*editor, session, "pid-" + std::to_string(GetCurrentProcessId()),
                                             &handlers);

    std::string marks;
    const auto handler = [&](const std::string& text) -> std::string {
        if (text.rfind("test:", 0) != 0) return dispatcher.handle_text(text);
        if (text.rfind("test:block ", 0) == 0) {
            PostMessageW(host_window, wm_block, WPARAM(std::stoul(after(text, "test:block "))), 0);
            return "ok";
        }
        if (text.rfind("test:slow ", 0) == 0) {
            Sleep(DWORD(std::stoul(after(text, "test:slow "))));
            return "slow";
        }
        if (text == "test:throw") throw std::runtime_error("abc");
        if (text.rfind("test:mark ", 0) == 0) {
            marks += (marks.empty() ? "" : ",") + after(text, "test:mark ");
            return "marked " + after(text, "test:mark ");
        }
        if (text == "test:marks") return marks;
        if (text == "test:state") {
            namespace json = vl::automation::json;
            json::Value state = json::object_value();
            const std::u8string file = filename.u8string();
            state.object["file"] = json::text_value(std::string(file.begin(), file.end()));
            state.object["modified"] = json::bool_value(editor->modified);
            return json::Value::dump(state);
        }
        if (text == "test:quit") {
            PostQuitMessage(0);
            return "bye";
        }
        throw std::runtime_error("unknown test request");
    };

    vl::automation::PipeLimits limits;
    limits.start_deadline = std::chrono::milliseconds(std::stoul(argv[2]));
    limits.io_step = std::chrono::milliseconds(std::stoul(argv[3]));
    vl::automation::PipeServer server(argv[1], commands, handler, limits);
    std::string error;
    if (!server.start(error)) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    std::printf("ready %lu\n", GetCurrentProcessId());
    std::fflush(stdout);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    server.stop();
    renders.clear();
    return 0;
}
