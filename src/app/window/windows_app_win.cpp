// The shell: its state as file-scope globals built in a fixed order (and
// destroyed in reverse: MIDI before the playback host, the document last),
// start-up, the message loop and the window procedure. Decisions live in
// shell_frame and shell_playback; this unit only ties them to the window.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window/ansi_art.hpp"
#include "app/window/audio_settings_win.hpp"
#include "app/window/catalog_shell_win.hpp"
#include "app/window/demozoo_settings_win.hpp"
#include "app/shell/catalog_handover.hpp"
#include "app/pages/catalog_page.hpp"
#include "app/pages/page_context.hpp"
#include "app/config/config_folders.hpp"
#include "online/online_catalog_controller.hpp"
#include "app/window/crt_presenter_win.hpp"
#include "app/window/demo_worker.hpp"
#include "app/shell/live_midi.hpp"
#include "app/pages/midi_settings.hpp"
#include "app/shell/wav_export_command_win.hpp"
#include "app/shell/addon_install_command_win.hpp"
#include "ui/canvas/frames.hpp"
#include "app/config/config_startup.hpp"
#include "app/window/paint_refresh.hpp"
#include "app/window/paint_win.hpp"
#include "app/config/config_text.hpp"
#include "app/shell/shell_documents.hpp"
#include "ui/dialogs/editor_dialog.hpp"
#include "ui/dialogs/message_editor.hpp"
#include "app/window/hq_popup_win.hpp"
#include "app/window/main_roads.hpp"
#include "app/input/mouse_road.hpp"
#include "app/pages/sample_commands.hpp"
#include "browsers/sample_pages.hpp"
#include "browsers/system_dialogs.hpp"
#include "freesound/freesound_dialog_win.hpp"
#include "app/window/message_sync.hpp"
#include "app/shell/shell_frame.hpp"
#include "app/shell/shell_playback.hpp"
#include "app/shell/system_commands.hpp"
#include "app/pages/menus.hpp"
#include "app/pages/sample_page.hpp"
#include "app/window/windows_app.hpp"
#include "app/shell/automation_host.hpp"
#include "automation/command_queue.hpp"
#include "automation/pipe_server.hpp"
#include "automation/protocol.hpp"
#include "automation/session.hpp"
#include "devices/diagnostics.hpp"
#include "devices/host_editor_link.hpp"
#include "devices/windows_audio.hpp"
#include "editor/pattern_editor.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/state/state.hpp"
#include "ui/canvas/viewport.hpp"

#include "devices/windows_midi.hpp"

namespace vl {
namespace {

namespace fs = std::filesystem;

// A key held back during a drag and replayed afterwards.
struct DeferredKey {
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};

// ---- globals with constant initial values ------------------------------------
// The document editor is constant-initialised, so it outlives every global below.
std::unique_ptr<PatternEditor> editor;
shell::StartupOptions startup_options;
bool mouse_enabled = true;
EditorDialog* active_editor_dialog = nullptr;  // the modal dialog being run
bool modern_hotkeys = false;

HWND automation_window = nullptr;  // the main window once automation may wake it

// ---- globals built before the entry, in this order ------------------------------
fs::path sample_library_path;
fs::path instrument_directory;
fs::path instrument_library_path;
WindowsAudio output(true);
WindowsMidi midi;
KeyboardConfig keyboard_config;
std::deque<DeferredKey> envelope_keys;
std::deque<DeferredKey> replay_keys;
ui::Canvas canvas;
ui::State view;
// What the pages keep between messages (the roads' drags and groups, read by the paint road too).
PageMemory page_memory;
Preferences preferences;
fs::path preferences_path;
fs::path midi_configuration_path;
fs::path windows_midi_settings_path;
MenuMemory menus;  // the in-screen menus' history and the page they return to
DesktopSettings desktop_settings;
fs::path desktop_settings_path;
fs::path browser_path;
fs::path executable_directory;
Distribution distribution;
fs::path default_song_directory;
std::string default_song_setting;
fs::path filename;
std::string status = shell::start_status;
std::string audio_summary;
std::mutex online_catalog_results_mutex;
CatalogResults online_catalog_results;
// The catalog's controller (null while the catalog is unavailable) and the
// window its worker's results are announced to. The worker's thread reads
// the window while WM_DESTROY clears it, hence the atomic.
std::unique_ptr<online_catalog::CatalogController> online_catalog;
std::atomic<HWND> online_catalog_window{nullptr};
CatalogSystem catalog_services;
// The catalog's messages its page's status box cuts reach the status line through this.
CatalogStatusLine catalog_status_line{status};
// The automation document session and the queue that carries automation work
// onto this thread: its wake posts one message per queued callback, once the
// window exists; until then the callbacks simply wait.
automation::DocumentSession automation_session;
automation::CommandQueue automation_queue([] {
    if (automation_window) PostMessageW(automation_window, shell::wm_automation, 0, 0);
});
// The render jobs of the automation host, and the id the next one gets.
AutomationRenders automation_renders;
uint32_t automation_next_job = 1;
// The host's handlers and the dispatcher over them, built at start-up. No
// pipe server is ever started, so nothing sends the dispatcher requests; the
// owner of one is kept all the same, and torn down with the window.
void* automation_host_window = nullptr;
std::unique_ptr<AutomationIpcHandlers> automation_handlers;
std::unique_ptr<automation::IpcDispatcher> automation_dispatcher;
std::unique_ptr<automation::PipeServer> automation_pipe;

// ---- the frame's own state -------------------------------------------------------
HWND main_window = nullptr;
HMENU crt_menu = nullptr;     // the system menu's "CRT display" and "Keyboard profile" submenus
HMENU hotkey_menu = nullptr;
std::string crt_error;  // why the CRT presenter gave up, for the warning box
bool startup_visible = true;  // the start-up screen shows until Esc, Enter or "Continue"
bool startup_driver_focus = false;
std::unique_ptr<InputRoads> roads;  // the keyboard and mouse roads, once the window exists
bool moving_window = false;
shell::DialogInputFence dialog_input_fence;
// The demo view's render thread and the frame last shown; the worker is built
// after the playback host and stopped before it goes.
DemoMode demo_mode;
std::shared_ptr<const DemoFrame> shown_demo_frame;
shell::CaptionMemory caption_memory;
ui::Viewport viewport;
MidiConfiguration midi_configuration;
WindowsMidiSettings windows_midi_settings;

uint64_t tick_ms() { return GetTickCount64(); }

void title(HWND window);
CatalogPage catalog_page();
bool run_editor_dialog(HWND window, EditorDialog& dialog);
LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

PlaybackGlue glue(output, editor, status,
                  {[](const std::string& text) {
                       MessageBoxA(main_window, text.c_str(), "Playback unavailable", MB_ICONERROR);
                   },
                   [](const char* tag, const std::string& text) { diagnostics::record(tag, text.c_str()); },
                   tick_ms,
                   [] {
                       midi.reset_input();
                       (void)midi.poll_events();
                   },
                   [](unsigned id) {
                       EditorDialog dialog(uint32_t(id), *editor);
                       return run_editor_dialog(main_window, dialog);
                   },
                   true, false, [] { return desktop_settings.audio_backend; }});
// The live MIDI road: holds references to the globals above only.
LiveMidi live_midi(output, midi, editor, view, glue.audition, status);
// The module browser and the document commands; built once the window exists.
std::unique_ptr<ModuleBrowser> browser;
std::unique_ptr<SamplePages> sample_pages;

bool dialog_shown() { return active_editor_dialog != nullptr; }

// ---- small services ----------------------------------------------------------------

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

void invalidate(HWND window) { InvalidateRect(window, nullptr, FALSE); }

void title(HWND window) {
    if (browser) filename = browser->filename;
    const std::wstring caption = shell::window_caption(filename, editor && editor->modified);
    if (caption_memory.changed(caption)) SetWindowTextW(window, caption.c_str());
}

void invalidate_playback(HWND window) {
    static uint64_t last = 0;
    if (!shell::playback_repaint_due(GetTickCount64(), last, view.modern, view.page, view.info_visual_mode)) return;
    if (!moving_window) invalidate(window);
}

[[maybe_unused]] void play(HWND window, SongPlayer::Mode mode, uint32_t order) { glue.play(window, mode, order); }
void play_requested(HWND window) { glue.play_requested(window); }
void stop_audio(bool fade) { glue.stop_audio(fade); }
void connect_editor(HWND window) {
    glue.hooks().hold_overload_marks = desktop_settings.hold_channel_overload;
    glue.hooks().modern_hotkeys = modern_hotkeys;
    glue.loaded_song = editor->song;
    glue.connect_editor(window);
    view.help.modern_keys = modern_hotkeys ? 1 : 0;  // the help shows the modern profile's lines
    // A new document starts with fresh page states, and the message page
    // always reloads, even when the song object is the same.
    connect_document(page_memory, view);
    if (view.message) {
        view.message->load(nullptr);
        view.message->load(editor->song.get());
        view.message->ask = [window](bool clear) {
            EditorDialog dialog(*editor, clear ? "Clear message?" : "Message too long", 0, 0, 1);
            return run_editor_dialog(window, dialog);
        };
    }
}

// What the MIDI page's keys and clicks (the input roads) do with the devices and files.
MidiPageHooks midi_page_hooks(HWND window) {
    MidiPageHooks hooks;
    hooks.save_configuration = [] {
        const MidiSaveReport report = save_midi_configuration(midi_configuration_path, midi_configuration);
        status = report.status;
        if (report.failed) MessageBoxA(main_window, report.status.c_str(), "Save MIDI configuration failed", MB_ICONERROR);
    };
    hooks.refresh_input = [window] { live_midi.refresh_midi_input(window); };
    hooks.input_open = [] { return live_midi.input_open; };
    hooks.close_input = [] {
        midi.close_input();
        live_midi.input_open = false;
    };
    hooks.open_input = [window](uint32_t index) {
        midi.open_input(index, reinterpret_cast<uintptr_t>(window));
        live_midi.input_open = true;
    };
    hooks.apply_output = [] { live_midi.apply_midi_output_device(); };
    hooks.save_device_settings = [] {
        windows_midi_settings = {view.midi.input_selected, view.midi.output_selected};
        save_windows_midi_settings_file(windows_midi_settings_path, windows_midi_settings);
    };
    return hooks;
}

// Render WAV (the File Menu's item): the current song, the options of the desktop settings.
void render_wav(HWND window) {
    WavExportWindow context{*editor,
                            filename,
                            browser_path,
                            export_options(desktop_settings.output_protection, desktop_settings.boundary_declick,
                                           desktop_settings.interpolation),
                            [] { stop_audio(false); },
                            status,
                            [window] {
                                title(window);
                                InvalidateRect(window, nullptr, FALSE);
                            }};
    export_song_wav(window, context);
}

// The process's one add-on manager, built on first use; a construction that
// throws is tried again by the next call.
addons::Manager& addon_manager() {
    static addons::Manager manager(addon_root(distribution, local_app_data_folder(), program_file_folder()), 1,
                                   "windows", "x64");
    return manager;
}

// Install an add-on package: complete, but no menu entry, key or command
// reaches it yet.
[[maybe_unused]] void install_addon_package(HWND window) {
    run_addon_install(
        window, status,
        [window] {
            title(window);
            InvalidateRect(window, nullptr, FALSE);
        },
        addon_manager);
}

void show_driver_screen(HWND window) {
    DriverScreenContext context{desktop_settings, desktop_settings_path, output, canvas,
                                std::max(viewport.height / std::max(canvas.height, 1), 1), status,
                                live_midi.audio_settings_open, [] { stop_audio(false); }};
    run_driver_screen(window, context);
    title(window);
    InvalidateRect(window, nullptr, FALSE);
}

// Runs the messages until `open` drops, the dialog being in `slot` meanwhile.
template <class Dialog>
void run_modal(HWND window, Dialog*& slot, Dialog& dialog) {
    Dialog* const previous = slot;
    slot = &dialog;
    struct Restore {
        Dialog*& slot;
        Dialog* previous;
        HWND window;
        ~Restore() {
            slot = previous;
            InvalidateRect(window, nullptr, FALSE);
        }
    } restore{slot, previous, window};
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    MSG message{};
    bool have_last = false;
    while (dialog.open) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(int(message.wParam));
            break;
        }
        if (got == -1) break;
        have_last = true;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (have_last && message.hwnd == window)
        shell::record_dialog_close(dialog_input_fence, message.message, uint64_t(message.lParam), DWORD(message.time));
}

bool run_editor_dialog(HWND window, EditorDialog& dialog) {
    shell::share_digit_place(dialog, view.number_cursor);
    run_modal(window, active_editor_dialog, dialog);
    return dialog.accepted;
}

void apply_window_theme(HWND window) {
    DWORD light = 1;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        light = 1;
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    const bool high_contrast = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                               (contrast.dwFlags & HCF_HIGHCONTRASTON);
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dwm) return;
    const auto set = reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    if (!set) return;
    const BOOL dark = light == 0 && !high_contrast;
    set(window, 20, &dark, sizeof dark);
}

// ---- painting (the road itself is paint_win) -------------------------------------

PaintShell& paint_shell() {
    // The dialog overlays: an open prompt, then the progress box of a running WAV export.
    static PaintShell shell{canvas, view, editor, output, viewport, desktop_settings, status, startup_visible,
                            moving_window, mouse_enabled, [] { return glue.loaded_song.get(); },
                            [] { return glue.play_started; },
                            [] { return dialog_shown() || active_export.load() != nullptr; },
                            // Drawn on the centred 80 x 50 screen the paint sets up.
                            [](ui::Canvas& c) {
                                if (active_editor_dialog) active_editor_dialog->draw(c);
                                if (const WavExportState* e = active_export.load()) draw_export_progress(c, *e);
                            },
                            [](ui::Canvas& c) { shell::startup_screen(c, desktop_settings, startup_driver_focus); },
                            nullptr,
                            [] { return browser ? utf8_of(browser->filename.filename()) : std::string(); },
                            [](const std::string& reason) {
                                crt_error = reason;
                                desktop_settings.crt_enabled = false;
                                if (crt_menu) CheckMenuItem(crt_menu, system_menu::crt_enabled, MF_BYCOMMAND | MF_UNCHECKED);
                                if (auto failure = save_desktop_settings(desktop_settings_path, desktop_settings))
                                    status = *failure;
                                if (main_window) PostMessageW(main_window, shell::wm_crt_failed, 0, 0);
                            },
                            []() -> DemoMode* { return demo_mode.active ? &demo_mode : nullptr; },
                            [] { return demo_mode.worker.latest(); },
                            &page_memory.volume_group,
                            &preferences,
                            [] { return browser ? browser->browser_path : fs::path(); }};
    return shell;
}

// ---- playback updates ----------------------------------------------------------

void follow_audible(HWND window, bool with_tick) {
    if (view.page == ui::page_pattern && !dialog_shown()) {
        SongPosition position;
        {
            std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
            position = output.audible_position;
        }
        if (with_tick) {
            std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
            editor->play_tick = output.audible_display.tick;
        }
        editor->follow_playback(output.play_mode(), position.order, position.pattern, position.row);
        view.order_cursor = editor->get(262, 16);
    }
    bool open = false;
    {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        open = output.device != nullptr;
    }
    if (std::string ended = glue.ended_status(open); !ended.empty()) status = std::move(ended);
    invalidate_playback(window);
}

void audio_update(HWND window, WPARAM wparam, LPARAM lparam) {
    try {
        PatternEditorLink link(*editor);
        if (output.done(uint64_t(wparam), int64_t(lparam), link)) follow_audible(window, true);
    } catch (const std::exception& e) {
        status = e.what();
        invalidate(window);
    }
    title(window);
}

// ---- the demo view --------------------------------------------------------------

bool demo_view_shown() {
    return demo_mode.active ||
           (desktop_settings.modern_ui && view.page == ui::page_info && view.info_visual_mode >= 4);
}

void start_demo(HWND window) {
    demo_mode.worker.start();
    SetTimer(window, UINT_PTR(demo_timer_id), 33, nullptr);
}

void close_demo(HWND window) {
    KillTimer(window, UINT_PTR(demo_timer_id));
    demo_mode.close();
    shown_demo_frame.reset();
    canvas.demo_frame.reset();
    InvalidateRect(window, nullptr, FALSE);
}

// One tick of the demo timer: a new input for the worker, and a repaint when
// it has published a frame since the last one shown.
bool demo_tick(HWND window, uint64_t id) {
    if (id != demo_timer_id) return false;
    if (!demo_view_shown() || IsIconic(window) || moving_window) return true;
    RECT area = hi_res_skin.demo_area;
    if (demo_mode.active || area.left >= area.right) GetClientRect(window, &area);
    demo_mode.worker.start();
    demo_mode.worker.hand_over(
        demo_input(output, canvas.palette, demo_mode.scene, area.right - area.left, area.bottom - area.top));
    std::shared_ptr<const DemoFrame> latest = demo_mode.worker.latest();
    if (latest && latest != shown_demo_frame) {
        shown_demo_frame = latest;
        canvas.demo_frame = latest;
        const RECT& r = hi_res_skin.demo_area;
        InvalidateRect(window, r.left < r.right ? &r : nullptr, FALSE);
    }
    return true;
}

void size_move_tick(HWND window) {
    try {
        PatternEditorLink link(*editor);
        if (output.poll_completed(link)) follow_audible(window, false);
    } catch (const std::exception& e) {
        status = e.what();
        invalidate(window);
    }
    title(window);
}

// ---- system menu -----------------------------------------------------------------

void extend_system_menu(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) return;
    const auto check = [](bool on) { return on ? MF_CHECKED : MF_UNCHECKED; };
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | check(desktop_settings.adaptive_layout), 7952, L"Adaptive layout (all pages)");
    for (UINT i = 1; i <= 4; ++i) {
        wchar_t text[64];
        swprintf(text, 64, L"Interface zoom: %ux", i);
        AppendMenuW(menu, MF_STRING, 7952 + 16 * i, text);
    }
    AppendMenuW(menu, MF_STRING, 8032, L"Interface zoom: Auto (fit window)");
    AppendMenuW(menu, MF_STRING | check(desktop_settings.output_protection), 8048, L"Output peak protection");
    AppendMenuW(menu, MF_STRING | check(desktop_settings.modern_ui), 8080, L"Hi-Res skin / Ferrow skin\tCtrl+Shift+G");
    AppendMenuW(menu, MF_STRING, 8128, L"Demo mode\tCtrl+Shift+D");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | check(desktop_settings.hold_channel_overload), 8496,
                L"Hold channel overload marks (F5)");
    HMENU crt = crt_menu = CreatePopupMenu();
    AppendMenuW(crt, MF_STRING | check(desktop_settings.crt_enabled), 8512, L"Enabled\tCtrl+Shift+R");
    AppendMenuW(crt, MF_STRING, 8528, L"VGA - Staging spot filter");
    AppendMenuW(crt, MF_STRING, 8544, L"Soft CRT - subtle mask");
    CheckMenuRadioItem(crt, 8528, 8544, desktop_settings.crt_preset != 0 ? 8544 : 8528, MF_BYCOMMAND);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(crt), L"CRT display");
    HMENU hotkeys = hotkey_menu = CreatePopupMenu();
    AppendMenuW(hotkeys, MF_STRING, 8448, L"Original VL");
    AppendMenuW(hotkeys, MF_STRING, 8464, L"Modern");
    AppendMenuW(hotkeys, MF_STRING, 8480, L"Assignments...");
    CheckMenuRadioItem(hotkeys, 8448, 8464, modern_hotkeys ? 8464 : 8448, MF_BYCOMMAND);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(hotkeys), L"Keyboard profile");
    AppendMenuW(menu, MF_STRING, 7936, L"About Windows Port...");
}

// The system menu's commands: decisions in system_commands.cpp, the menu
// marks, boxes, skin transition and host here.
SystemMenuHooks system_menu_hooks(HWND window) {
    SystemMenuHooks h;
    h.save_desktop_settings = [] {
        if (auto failure = save_desktop_settings(desktop_settings_path, desktop_settings)) status = *failure;
    };
    h.crt_clear = [] { crt_presenter.clear(); };
    h.check = [window](uint32_t id, bool on) {
        CheckMenuItem(GetSystemMenu(window, FALSE), id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    };
    h.radio = [](uint32_t first, uint32_t last, uint32_t chosen) {
        CheckMenuRadioItem(first == system_menu::crt_vga ? crt_menu : hotkey_menu, first, last, chosen, MF_BYCOMMAND);
    };
    h.resize = [window] { resize(window, paint_shell()); };
    h.invalidate = [window] { invalidate(window); };
    h.title = [window] { title(window); };
    h.stop_audio = stop_audio;
    h.set_output_protection = [](bool on) { output.set_output_protection(on); };
    h.set_hold_overload_marks = [](bool on) {
        std::lock_guard<std::recursive_mutex> lock(output.state_mutex);
        output.hold_overload_marks = on;
        glue.hooks().hold_overload_marks = on;
    };
    h.set_editor_profile = [](bool modern) {
        if (editor) editor->modern_keys = modern;
        glue.hooks().modern_hotkeys = modern;
    };
    h.hotkeys_path = preferences_path.parent_path() / "HOTKEYS.CFG";
    h.error_box = [window](const std::string& text, const std::string& caption) {
        MessageBoxA(window, text.c_str(), caption.c_str(), MB_ICONERROR);
    };
    h.message_box = [window](const std::string& text, const std::string& caption) {
        MessageBoxA(window, text.c_str(), caption.c_str(), MB_OK);
    };
    h.info_box = [window](const std::string& text, const std::string& caption) {
        MessageBoxW(window, widen(text).c_str(), widen(caption).c_str(), MB_ICONINFORMATION);
    };
    h.skin_begin = [window] { skin_transition.begin(window); };
    h.skin_clear = [window] {
        skin_transition.clear();
        KillTimer(window, 0x5447);
    };
    h.demo_start = [window] { start_demo(window); };
    h.demo_window_active = [] { return demo_mode.active; };
    h.demo_close = [window] { close_demo(window); };
    h.demo_blocked = [window] {
        return dialog_shown() || startup_visible || active_export.load() != nullptr || GetCapture() == window;
    };
    h.fullscreen = [] { return fullscreen.on; };
    h.leave_fullscreen = [window] { fullscreen_toggle(window, paint_shell()); };
    return h;
}

bool system_menu_command(HWND window, WPARAM wparam) {
    const SystemMenuHooks hooks = system_menu_hooks(window);
    SystemMenuState state{desktop_settings, modern_hotkeys, view, status};
    return system_command(uint64_t(wparam), state, hooks) == SystemCommandResult::handled;
}

// ---- window procedure -------------------------------------------------------------

bool key_down(int virtual_key) { return GetKeyState(virtual_key) < 0; }

void close_window(HWND window) {
    shell::CloseState state;
    state.export_running = active_export.load() != nullptr;  // Render WAV from the File Menu
    state.sample_value_edit = view.sample_controls.number_entry_open;
    state.dialog_open = dialog_shown();
    state.modified = editor && editor->modified;
    state.sample_field_edit = sample_pages && sample_pages->thumb.entering;
    state.sample_edit = sample_pages && sample_pages->edit_pending();
    shell::CloseActions actions;
    actions.cancel_export = [] {
        if (WavExportState* e = active_export.load()) e->cancel = true;
    };
    actions.cancel_sample_value_edit = [window] {
        if (editor) cancel_sample_value_edit(*editor, view);
        invalidate(window);
    };
    actions.close_dialog = [] {
        if (active_editor_dialog) active_editor_dialog->open = false;
    };
    // The question is asked over the sample page it shows.
    actions.check_sample_edit = [window] {
        invalidate(window);
        const bool go_on = sample_pages->check_before_exit();
        title(window);
        invalidate(window);
        return go_on;
    };
    actions.save_changes = [window] {
        const bool go_on = browser && browser->discard();
        title(window);
        invalidate(window);
        return go_on;
    };
    actions.exit_question = [window] {
        EditorDialog question(*editor, shell::exit_prompt, 0, 0, 1);
        const bool go_on = run_editor_dialog(window, question);
        invalidate(window);
        return go_on;
    };
    // Closing only closes the bar's entry box, as Esc would.
    actions.cancel_sample_field_edit = [window] {
        sample_pages->field_key(0x101, 0);
        invalidate(window);
    };
    if (shell::close_program(state, actions)) {
        stop_audio(false);
        DestroyWindow(window);
    }
}

void destroy_window(HWND window) {
    close_demo(window);
    crt_presenter.clear();
    KillTimer(window, 0xD302);
    // The window first, so the worker posts no more; then the controller,
    // whose destructor joins the worker; then what was never applied.
    close_catalog(online_catalog_window, online_catalog, online_catalog_results, online_catalog_results_mutex);
    // The pipe (never started), the dispatcher, then every render job,
    // cancelled and joined, in this order.
    automation_pipe.reset();
    automation_window = nullptr;
    automation_dispatcher.reset();
    automation_renders.clear();
    KillTimer(window, 1);
    KillTimer(window, 4);
    envelope_keys.clear();
    replay_keys.clear();
    stop_audio(false);
    midi.close_input();
    PostQuitMessage(0);
}

// The window's own switch, past the entry filters and the keyboard road
// (InputRoads::window_message runs those first).
LRESULT frame_switch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        if (roads) roads->keys().clear();
        destroy_window(window);
        return 0;
    case WM_SIZE: resize(window, paint_shell()); invalidate(window); return 0;
    case WM_GETMINMAXINFO: minimum_window_size(window, reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
    case WM_SETFOCUS:
        update_mouse_pointer(window, paint_shell());
        invalidate(window);
        return 0;
    case WM_KILLFOCUS:
        if (roads) roads->focus_lost();
        if (sample_pages) sample_pages->focus_lost();
        live_midi.release_audition_notes(window);
        invalidate(window);
        return 0;
    case WM_PAINT:
        if (browser && (view.page == ui::page_load_module || view.page == ui::page_save_module))
            browser->refresh_details();
        return paint_road(window, paint_shell());
    case WM_CLOSE: close_window(window); return 0;
    case WM_ENABLE:
        // A modal box the window owns (a message box, a file dialog, the
        // Freesound dialog) has closed: the page is painted again over the
        // place the box took, whatever the window system does about it.
        if (wparam) invalidate(window);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED: apply_window_theme(window); return DefWindowProcW(window, message, wparam, lparam);
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT) {
            update_mouse_pointer(window, paint_shell());
            return TRUE;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
        // The items of a hi-res popup menu being tracked.
        if (HqPopup::message(message, lparam)) return 1;
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_SYSCOMMAND:
        if (system_menu_command(window, wparam)) return 0;
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_COMMAND:
        // The CRT display and keyboard profile submenus are menus of their own:
        // some systems report their entries as WM_COMMAND, not as system commands.
        if (lparam == 0 && HIWORD(wparam) == 0 && LOWORD(wparam) >= system_menu::profile_original &&
            LOWORD(wparam) <= system_menu::crt_soft) {
            system_menu_command(window, LOWORD(wparam));
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_TIMER:
        if (wparam == 1) {
            size_move_tick(window);
            return 0;
        }
        if (wparam == 4) {
            invalidate(window);
            return 0;
        }
        if (wparam == 0x8016) {
            try {
                output.drain_midi();
            } catch (const std::exception& e) {
                status = e.what();
                title(window);
                invalidate(window);
            }
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_CAPTURECHANGED: return roads ? roads->capture_changed(HWND(lparam) == window) : 0;
    case WM_ENTERSIZEMOVE:
        moving_window = true;
        SetTimer(window, 1, 10, nullptr);
        return 0;
    case WM_EXITSIZEMOVE:
        moving_window = false;
        KillTimer(window, 1);
        invalidate(window);
        return 0;
    case WM_MOUSELEAVE:
        view.hover_channel = view.info_hover_tab = view.hover_col = view.hover_row = view.info_hover_channel = -1;
        invalidate(window);
        return 0;
    case WM_DPICHANGED: {
        // Full screen keeps covering its monitor; the system's suggestion is for a framed window.
        if (!fullscreen.on) {
            const RECT* r = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        resize(window, paint_shell());
        invalidate(window);
        return 0;
    }
    case 0x3BD:  // MM_WOM_DONE
    case shell::wm_audio_update: audio_update(window, wparam, lparam); return 0;
    case shell::wm_key_replay: return roads ? roads->replay_message() : 0;
    case shell::wm_midi_input:
        live_midi.deliver_midi_events(window);
        title(window);
        invalidate(window);
        return 0;
    case shell::wm_catalog:
        if (online_catalog) {
            drain_catalog_results(online_catalog_results, online_catalog_results_mutex,
                                  [](online_catalog::WorkerResult r) {
                                      CatalogPage page = catalog_page();
                                      apply_catalog_result(page, std::move(r));
                                  });
            title(window);
            invalidate(window);
        }
        return 0;
    case shell::wm_crt_failed:
        MessageBoxW(window, widen(crt_error).c_str(), L"CRT unavailable - original display restored",
                    MB_OK | MB_ICONWARNING);
        invalidate(window);
        return 0;
    case shell::wm_automation: return 0;  // pumped after the message, in sync
    default:
        if (roads && message >= 0x200 && message <= 0x20E) {  // every mouse message, whatever the headers call the last
            intptr_t result = 0;
            if (roads->mouse_road(message, wparam, lparam, result)) return result;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT proc_impl(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The roads exist once the window does; the messages of its creation go
    // straight to the switch.
    if (!roads) return frame_switch(window, message, wparam, lparam);
    return roads->window_message(message, wparam, lparam,
                                 [&] { return intptr_t(frame_switch(window, message, wparam, lparam)); });
}

void sync(HWND window, shell::SyncKind kind) {
    switch (kind) {
    case shell::SyncKind::automation:
        automation_queue.pump(32);
        play_requested(window);
        title(window);
        invalidate(window);
        sync_after_input(output, *editor);
        break;
    case shell::SyncKind::common: sync_after_input(output, *editor); break;
    default: break;
    }
    if (kind != shell::SyncKind::none) live_midi.configure_live_midi(window);
}

LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Two keys never enter the message boundary, so no sync after input follows
    // them: they belong to the presenter and the system, not to the song.
    // Ctrl+Shift+R: the CRT toggle, once per press.
    if (const shell::CrtKey crt = shell::crt_key(message, int64_t(lparam), key_down(VK_CONTROL), key_down(VK_SHIFT),
                                                 key_down(VK_MENU));
        crt != shell::CrtKey::pass) {
        if (crt == shell::CrtKey::toggle) SendMessageW(window, WM_SYSCOMMAND, 8512, 0);
        return 0;
    }
    // While the CRT presenter draws, a button press off its screen area (the
    // mouse being captured) is swallowed, a quick second right or middle press
    // too; the filter keeps coordinates as they are.
    if (mouse::button_press(message) && crt_presenter.active) {
        POINT p{short(LOWORD(lparam)), short(HIWORD(lparam))};
        if (!crt_presenter.pointer(window, p, false)) return 0;
    }
    // Media keys belong to the system.
    if ((message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) &&
        wparam >= 0xAD && wparam <= 0xB7)
        return DefWindowProcW(window, message, wparam, lparam);
    static const shell::Boundary boundary = message_boundary(output, status, [] {
        if (main_window) {
            title(main_window);
            invalidate(main_window);
        }
    });
    const shell::SyncKind kind = message_sync(roads.get(), message, editor != nullptr, startup_visible);
    const ui::Page page_before = view.page;
    const intptr_t result =
        shell::run_message([&] { return intptr_t(proc_impl(window, message, wparam, lparam)); }, kind,
                           [&](shell::SyncKind k) { sync(window, k); }, boundary);
    drop_page_hint(status, page_before, view.page);
    return result;
}

// ---- start-up -------------------------------------------------------------------

void warn(const char* title_text, const std::string& reason, UINT icon) {
    MessageBoxA(nullptr, reason.c_str(), title_text, icon);
}

fs::path module_directory() {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    fs::path dir = fs::path(std::wstring(buffer.data(), n)).parent_path();
    fs::path existing = existing_directory(dir);
    return existing.empty() ? dir : existing;
}

void read_configuration() {
    ConfigurationFolders folders;
    folders.executable_directory = executable_directory;
    folders.distribution = distribution;
    find_song_folder(folders);
    default_song_directory = folders.default_song_directory;
    default_song_setting = folders.default_song_setting;
    browser_path = default_song_directory;
    preferences_path = folders.preferences_path();
    midi_configuration_path = folders.midi_configuration_path();
    windows_midi_settings_path = folders.windows_midi_settings_path();
    desktop_settings_path = folders.desktop_settings_path();

    ComponentDefaults defaults;
    for (std::size_t i = 0; i < defaults.editor.size(); ++i) defaults.editor[i] = uint8_t(editor->get(uint32_t(1785 + i), 8));
    for (std::size_t i = 0; i < 16; ++i) {
        defaults.palette[3 * i] = canvas.palette[i].r;
        defaults.palette[3 * i + 1] = canvas.palette[i].g;
        defaults.palette[3 * i + 2] = canvas.palette[i].b;
    }
    StartupConfiguration c = read_startup_configuration(folders, defaults);
    for (const StartupMessage& m : c.messages) warn(m.title.c_str(), m.reason, MB_ICONWARNING);
    if (c.status) status = *c.status;

    modern_hotkeys = c.modern_hotkeys;
    keyboard_config = c.keyboard;
    preferences = c.preferences;
    if (c.preferences_loaded) {
        const auto bytes = preferences.editor_settings();
        for (std::size_t i = 0; i < bytes.size(); ++i) editor->set(uint32_t(1785 + i), bytes[i], 8);
        editor->reveal();
        const auto palette = preferences.palette();
        for (std::size_t i = 0; i < 16; ++i)
            canvas.palette[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
        if (c.info_windows) {
            std::copy(c.info_windows->windows.begin(), c.info_windows->windows.end(), view.info_windows.begin());
            view.info_window_count = c.info_windows->count;
        }
    }
    midi_configuration = c.midi_configuration;
    if (c.view_midi_configuration) view.midi_macros = *c.view_midi_configuration;
    windows_midi_settings = c.windows_midi_settings;
    if (c.view_midi_devices) {
        view.midi.input_selected = c.view_midi_devices->input_device;
        view.midi.output_selected = c.view_midi_devices->output_device;
    }
    desktop_settings = c.desktop_settings;
    browser_path = c.browser_path;
    instrument_directory = c.instrument_directory;
    output.set_output_protection(desktop_settings.output_protection);
    output.set_boundary_declick(desktop_settings.boundary_declick);
    output.set_interpolation(audio::Interpolation(std::clamp(desktop_settings.interpolation, 0, 3)));
    // The MIDI page's device lists.
    MidiDeviceLists lists{view.midi.input_names, view.midi.output_names, view.midi.input_selected,
                          view.midi.output_selected};
    MidiDeviceSource source;
    const auto names = [](const std::vector<MidiDevice>& devices) {
        std::vector<std::string> out;
        for (const MidiDevice& d : devices) out.push_back(d.name);
        return out;
    };
    source.inputs = [&] { return names(midi.input_devices()); };
    source.outputs = [&] { return names(midi.output_devices()); };
    if (auto failure = refresh_midi_devices(lists, source)) status = *failure;
    view.midi.input_names = lists.input_names;
    view.midi.output_names = lists.output_names;
    view.midi.input_selected = lists.selected_input;
    view.midi.output_selected = lists.selected_output;
    for (unsigned i = 0; i < 3; ++i) view.directories[i] = preferences.directory(i);
}

bool sample_idle(HWND window);

int message_loop() {
    MSG timer{};
    MSG message{};
    for (;;) {
        if (PeekMessageW(&timer, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            if (timer.message == WM_QUIT) return int(timer.wParam);
            DispatchMessageW(&timer);
        }
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return int(message.wParam);
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        if (sample_idle(main_window)) continue;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return int(message.wParam);
        if (got == -1) return 1;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// ---- start-up steps, in the order run_windows_app takes them --------------------

// 1. The start-up options from the command line; false after their error box.
bool read_startup_options() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return false;
    std::vector<std::wstring> arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(argv[i]);
    LocalFree(argv);
    const shell::StartupOptionsResult options = shell::parse_startup_options(arguments);
    if (!options.ok) {
        MessageBoxW(nullptr, options.message.c_str(), L"Startup options", MB_ICONERROR);
        return false;
    }
    startup_options = options.options;
    mouse_enabled = startup_options.mouse != 0;
    return true;
}

// 2, 3. The output factory, which reads the desktop settings at each start, and DPI awareness.
void prepare_process() {
    output.use_output_factory([] {
        return create_preferred_output(desktop_settings.audio_backend, desktop_settings.audio_device,
                                       desktop_settings.buffer_frames);
    });
    using SetContext = BOOL(WINAPI*)(HANDLE);
    const auto set_context = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (!set_context || !set_context(reinterpret_cast<HANDLE>(intptr_t{-4}))) SetProcessDPIAware();
}

// 4. The document.
void make_document() {
    editor = std::make_unique<PatternEditor>();
    editor->visible_rows = 32;
    editor->visible_channels = 5;
    glue.loaded_song = editor->song;
    view.message = std::make_shared<MessageEditor>();
}

// 5, 6. The program folder and the configuration folder; false after the error box.
bool find_configuration_folder() {
    try {
        executable_directory = module_directory();
        distribution = choose_configuration(executable_directory);
    } catch (const std::exception& e) {
        MessageBoxA(nullptr, e.what(), "Configuration folder", MB_ICONERROR);
        return false;
    }
    return true;
}

// Page 28 over the catalog's controller and the system's services.
CatalogPage catalog_page() { return {view, online_catalog.get(), catalog_services, &catalog_status_line}; }

void open_catalog(HWND window, ui::Page return_page) {
    CatalogPage page = catalog_page();
    open_online_catalog(page, return_page);
    title(window);
    invalidate(window);
}

void demozoo_key_dialog(HWND window) {
    std::array<std::uint8_t, 48> palette{};
    for (std::size_t i = 0; i < 16; ++i) {
        palette[i * 3] = canvas.palette[i].r;
        palette[i * 3 + 1] = canvas.palette[i].g;
        palette[i * 3 + 2] = canvas.palette[i].b;
    }
    show_demozoo_settings(window, palette, std::max(viewport.height / std::max(canvas.height, 1), 1),
                          desktop_settings.modern_ui);
    invalidate(window);
}

// 21. The online catalog: its folders, the controller over page 28's state
// and the hand-over of its worker's results to this window. Any failure
// leaves the program without the catalog.
void make_online_catalog(HWND window) {
    try {
        std::string error;
        online_catalog::CatalogPaths paths = catalog_paths_for_configuration(distribution, error);
        if (paths.sources_file.empty()) throw std::runtime_error(error);
        auto queue = [](online_catalog::WorkerResult result) {
            hand_over_catalog_result(online_catalog_results, online_catalog_results_mutex, online_catalog_window,
                                     std::move(result));
        };
        online_catalog = std::make_unique<online_catalog::CatalogController>(
            std::make_unique<online_catalog::WinHttpTransport>(), std::move(paths), view.catalog, queue,
            online_catalog::KeyProvider{});
        online_catalog->choose_link = [window](const online_catalog::Entry& entry) {
            return choose_catalog_link(window, entry);
        };
        online_catalog->download_done = catalog_download_done(
            *online_catalog,
            [window](const std::filesystem::path& working_copy) {
                if (browser) browser->start_async_module(working_copy, "");
                title(window);
            },
            [window](const std::filesystem::path& cached, const std::u16string& proposed) {
                save_catalog_download(window, cached, proposed, status);
                title(window);
            },
            &catalog_status_line);
        online_catalog_window = window;
    } catch (const std::exception& e) {
        online_catalog.reset();
        status = std::string("Online catalog unavailable: ") + e.what();
    }
    catalog_services = catalog_system(
        window, [window] { demozoo_key_dialog(window); },
        [] {
            if (browser) browser->load_module_command();
        },
        [] {
            if (browser) browser->scan_directory(true);
        });
}

// 20. The window class and the main window; false when either cannot be made.
bool create_main_window(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"VLNativePattern";
    if (RegisterClassW(&wc))
        main_window = CreateWindowExW(0, L"VLNativePattern", widen(shell::product_caption).c_str(),
                                      WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 1300, 850,
                                      nullptr, nullptr, instance, nullptr);
    if (main_window) return true;
    // Without a window there is nothing to show a message in (no desktop is the usual cause): the
    // log and the error output say why the program ended.
    const std::string why = "the main window could not be created (system error " + std::to_string(GetLastError()) + ")";
    diagnostics::record("start", why.c_str());
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
}

// 24. The module browser and the document commands, over the document the host and the screen now share.
void make_browser(HWND window) {
    ShellDocumentParts parts{window, view, editor, glue.loaded_song, status};
    parts.folder_memory = {{executable_directory, distribution, default_song_directory, default_song_setting},
                           &preferences, &desktop_settings, &status,
                           {&browser_path, &sample_library_path, &instrument_directory}};
    parts.run_dialog = [window](EditorDialog& dialog) { return run_editor_dialog(window, dialog); };
    parts.dialog_open = dialog_shown;
    parts.title = [window] { title(window); };
    parts.stop_audio = stop_audio;
    parts.connect_editor = [window] { connect_editor(window); };
    parts.session = &automation_session;
    parts.dispatcher = &automation_dispatcher;
    parts.label = [](const fs::path& path) { return dos_label(path); };
    parts.menu_return_page = [] { return menus.return_page; };
    parts.open_catalog = [window](ui::Page return_page) { open_catalog(window, return_page); };
    browser = make_module_browser(std::move(parts));
    browser->instrument_cache_writes = !(startup_options.flags & 2);
    browser->browser_path = browser_path;
}

// 24b. The sample pages over the module browser's lists.
void make_sample_pages(HWND window) {
    SamplePages::Hooks h;
    h.name_dialog = [window](std::array<uint8_t, 26>& name) {
        EditorDialog dialog(name, *editor);
        if (!run_editor_dialog(window, dialog)) return false;
        std::copy_n(reinterpret_cast<const uint8_t*>(dialog.name), 26, name.begin());
        return true;
    };
    h.play = [window](const VlSample& sample, unsigned note) {
        PatternEditorLink link(*editor);
        output.preview_browser_sample(window, link, sample, note);
    };
    h.release = [] { output.release_sample(0, false, true); };
    h.export_dialog = [window](const std::wstring& name, const std::wstring& extension, const fs::path& folder) {
        return export_sample_dialog(window, name, extension, folder);
    };
    h.choose_folder = [window](const std::string& title) { return choose_folder_dialog(window, widen(title)); };
    h.places_menu = [window](const PlacesMenu& menu) { return places_popup(window, menu); };
    h.places_file = [] { return desktop_settings_path.parent_path() / "sample-places.json"; };
    h.online = [window] {
        const int cell_width = std::max(viewport.width / std::max(canvas.columns(), 1), 8);
        const int cell_height = std::max(viewport.height / std::max(canvas.rows(), 1), 8);
        const FreesoundSelection chosen =
            show_freesound_dialog(window, canvas.modern ? canvas.modern_palette : canvas.palette, cell_width, cell_height,
                                  desktop_settings.modern_ui, desktop_settings_path.parent_path() / "freesound");
        return std::make_pair(chosen.path, chosen.pack);
    };
    h.save_pack_dialog = [window](const std::wstring& name) { return save_pack_dialog(window, name); };
    h.dos_path = [](const std::string& dos) { return path_from_utf8(utf8_from_unicode(unicode_from_cp437(dos))); };
    sample_pages = std::make_unique<SamplePages>(*browser, std::move(h), !(startup_options.flags & 2));
}

// The sample pages' idle step, when no message waits: the folder scan goes
// on one entry at a time while the window is active and nothing is held.
bool sample_idle(HWND window) {
    if (!sample_pages || dialog_shown() || GetActiveWindow() != window) return false;
    BYTE keys[256] = {};
    bool held = false;
    if (GetKeyboardState(keys))
        for (BYTE k : keys) held = held || (k & 0x80);
    switch (sample_idle_turn(*sample_pages, view, status, held)) {
    case SampleIdle::none: return false;
    case SampleIdle::unchanged: return !held;
    case SampleIdle::changed: break;
    }
    title(window);
    invalidate(window);
    return true;
}

// The automation dispatcher over the editor and the shell's host, whose hooks
// follow the document the module browser keeps.
void make_automation(HWND window) {
    automation_host_window = window;
    AutomationShellParts shell{editor,
                               glue.loaded_song,
                               browser->filename,
                               browser->document_from_archive,
                               view,
                               canvas,
                               desktop_settings,
                               automation_host_window,
                               stop_audio,
                               [](void* w) { connect_editor(static_cast<HWND>(w)); }};
    automation_handlers = std::make_unique<AutomationIpcHandlers>(
        AutomationHostParts{std::move(shell), automation_renders, automation_next_job});
    automation_dispatcher = std::make_unique<automation::IpcDispatcher>(
        *editor, automation_session, "pid-" + std::to_string(GetCurrentProcessId()), automation_handlers.get());
}

// 25. The keyboard and mouse roads with the shell's own operations.
void make_roads(HWND window) {
    MainRoadParts road_parts{window, editor, preferences, output, view, canvas, status, keyboard_config, viewport, startup_visible,
                             startup_driver_focus, mouse_enabled, modern_hotkeys, desktop_settings.modern_ui,
                             startup_options.mouse != 0,
                             [window](uint32_t m, uint64_t w, int64_t l) { return intptr_t(proc(window, m, w, l)); },
                             [window] { title(window); }, [window] { play_requested(window); }, stop_audio,
                             [window](bool song, uint32_t order) {
                                 play(window, song ? SongPlayer::Mode::song : SongPlayer::Mode::pattern, order);
                             },
                             dialog_shown,
                             [window](uint32_t, uint32_t scan, uint32_t character, uint32_t packet) {
                                 if (!active_editor_dialog) return;
                                 active_editor_dialog->key(scan, character, packet & keys::any_shift,
                                                           packet & keys::any_ctrl, packet & keys::any_alt);
                                 invalidate(window);
                             },
                             [window] { show_driver_screen(window); }};
    road_parts.dialog_name_field = [] { return active_editor_dialog && active_editor_dialog->name_edit; };
    road_parts.dialog_character = [](uint32_t character) {
        if (active_editor_dialog) active_editor_dialog->character(character);
    };
    road_parts.dialog_click = [window](int col, int row) {
        if (active_editor_dialog) active_editor_dialog->click(col, row);
        invalidate(window);
    };
    road_parts.dialog_right_click = [window](int col, int row) {
        if (active_editor_dialog) active_editor_dialog->right_click(col, row);
        invalidate(window);
    };
    road_parts.preferences_path = [] { return preferences_path.string(); };
    road_parts.error_box = [window](const std::string& text, const std::string& caption) {
        MessageBoxA(window, text.c_str(), caption.c_str(), MB_ICONERROR);
    };
    road_parts.ask = [window](const std::string& prompt) {
        EditorDialog dialog(*editor, prompt, 0, 0, 1);
        return run_editor_dialog(window, dialog);
    };
    road_parts.number = [window](const std::string& prompt, unsigned& value, unsigned minimum, unsigned maximum) {
        EditorDialog dialog(*editor, prompt, value, minimum, maximum);
        if (!run_editor_dialog(window, dialog)) return false;
        value = dialog.value;
        return true;
    };
    road_parts.dialog = [window](EditorDialog& dialog) { return run_editor_dialog(window, dialog); };
    road_parts.instrument_folder = [] { return instrument_directory; };
    road_parts.browser = browser_road(*browser);
    road_parts.browser.rescan = [] { (void)sample_pages->refresh_folders(); };
    road_parts.samples = sample_road(*sample_pages);
    road_parts.sample_library = [window] {
        sample_pages->library_command();
        title(window);
    };
    road_parts.sample_navigate = [](int rows) { sample_pages->navigate(rows); };
    road_parts.open_sample_browser = [window] {
        sample_pages->library_command(ui::page_load_sample);
        title(window);
    };
    road_parts.export_sample = [](unsigned format) { sample_pages->export_sample(SampleFile::Format(format)); };
    road_parts.fence = dialog_fence_filter(dialog_input_fence);
    road_parts.import_timer = [](uint64_t id) {
        if (id != import_poll_timer) return false;
        if (browser && !dialog_shown()) browser->import_poll();  // the poll waits for an open dialog
        return true;
    };
    road_parts.demo_timer = [window](uint64_t id) { return demo_tick(window, id); };
    road_parts.demo_start = [window] { start_demo(window); };
    road_parts.demo_scene = [](int32_t scene) { demo_mode.scene = scene; };
    road_parts.demo_shown_scene = [] {
        const std::shared_ptr<const DemoFrame> f = demo_mode.worker.latest();
        return f ? f->scene : 0;
    };
    road_parts.portrait = [] { return portrait_art(); };
    road_parts.skin_timer = [window](uint64_t id) { return skin_transition_timer(window, WPARAM(id)); };
    road_parts.export_filter = [window](uint32_t message, uint64_t wparam, int64_t lparam) {
        bool drain_midi = false;
        if (!wav_export_filter(window, message, WPARAM(wparam), LPARAM(lparam), viewport, canvas.columns(),
                               canvas.rows(), drain_midi))
            return false;
        if (drain_midi) (void)midi.poll_events();
        return true;
    };
    road_parts.export_running = [] { return active_export.load() != nullptr; };
    road_parts.update_pointer = [window] { update_mouse_pointer(window, paint_shell()); };
    road_parts.pointer_moved = [window] { pointer_moved(window, paint_shell()); };
    road_parts.fullscreen = [] { return fullscreen.on; };
    road_parts.toggle_fullscreen = [window] { fullscreen_toggle(window, paint_shell()); };
    road_parts.load_module_page = [] { browser->load_module_command(); };
    road_parts.save_module_page = [] { browser->save_module_command(false); };
    road_parts.new_song = [window] {
        if (browser->discard()) browser->new_document();
        title(window);
    };
    road_parts.save_song = [window] {
        browser->save(false);
        title(window);
    };
    road_parts.menus = &menus;
    road_parts.save_song_as = [window] {
        browser->save(true);
        title(window);
    };
    road_parts.render_wav = [window] { render_wav(window); };
    road_parts.online_catalog = [window](ui::Page return_page) { open_catalog(window, return_page); };
    road_parts.catalog_key = [](uint32_t vk, bool shift) {
        CatalogPage page = catalog_page();
        return online_catalog_key(page, int(vk), shift);
    };
    road_parts.catalog_char = [](uint32_t ch) {
        CatalogPage page = catalog_page();
        return online_catalog_char(page, ch);
    };
    road_parts.catalog_wheel = [](int delta) {
        CatalogPage page = catalog_page();
        return online_catalog_wheel(page, delta);
    };
    road_parts.catalog_click = [](int col, int row, bool twice) {
        CatalogPage page = catalog_page();
        return online_catalog_click(page, canvas.columns(), canvas.rows(), col, row, twice);
    };
    road_parts.nfo_place = [] {
        const shell::NfoLayout l = nfo_layout(paint_shell());
        return NfoPlace{l.cell_width, l.visible_lines, l.largest_top};
    };
    road_parts.release_audition_notes = [window] { live_midi.release_audition_notes(window); };
    road_parts.midi_configuration = &midi_configuration;
    road_parts.sample_held_key = &glue.audition.sample_held_key;
    road_parts.sample_last_note = &glue.audition.last_note;
    road_parts.sample_play_channel = &live_midi.sample_play_channel;
    road_parts.midi_hooks = midi_page_hooks(window);
    road_parts.refresh_midi_input = [window] { live_midi.refresh_midi_input(window); };
    road_parts.audition = &glue.audition;
    road_parts.page_memory = &page_memory;
    road_parts.audition_channel = &live_midi.sample_play_channel;
    road_parts.has_voices = [] { return output.has_voices(); };
    roads = make_main_roads(std::move(road_parts));
    browser->hooks().show_instruments = [] { roads->show_instruments(); };
}

// 26..29. MIDI: the host's receivers, the input device when one is listed,
// the output device choice and the live MIDI route.
void connect_midi(HWND window) {
    {
        std::lock_guard<std::mutex> lock(midi.input_mutex);
        midi.receiver = [](MidiEvent& event) { output.submit_live_midi(event); };
    }
    output.set_midi_receiver(midi_output_sender(midi));
    // 27. MIDI input when a device is listed
    if (!view.midi.input_names.empty()) {
        try {
            midi.open_input(view.midi.input_selected, reinterpret_cast<uintptr_t>(window));
            live_midi.input_open = true;
        } catch (const std::exception& e) {
            status = std::string(e.what()) + " (computer keyboard remains active)";
        }
    }
    // 28. the MIDI output device choice
    try {
        live_midi.apply_midi_output_device();
    } catch (const std::exception& e) {
        status = std::string(e.what()) + " (computer keyboard remains active)";
    }
    // 29. the live MIDI route
    live_midi.dialog_open = dialog_shown;
    live_midi.export_running = [] { return active_export.load() != nullptr; };
    try {
        live_midi.configure_live_midi(window);
    } catch (const std::exception& e) {
        status = e.what();
        title(window);
    }
}

}  // namespace

int run_windows_app(void* instance_pointer, int show_command) {
    HINSTANCE instance = static_cast<HINSTANCE>(instance_pointer);
    if (!read_startup_options()) return 1;
    prepare_process();
    make_document();
    if (!find_configuration_folder()) return 1;
    // 7..19. the six configuration files, each failing alone
    read_configuration();
    if (!create_main_window(instance)) return 1;
    HWND window = main_window;
    make_online_catalog(window);
    // 22, 23. theme and system menu
    apply_window_theme(window);
    if (HANDLE small = LoadImageW(instance, MAKEINTRESOURCEW(101), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                  GetSystemMetrics(SM_CYSMICON), LR_SHARED))
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    extend_system_menu(window);
    // 24. the document meets the host and the screen
    connect_editor(window);
    // 25. automation reaches the window, over a document identity of its own
    automation_window = window;
    automation_session.reset();
    make_browser(window);
    make_sample_pages(window);
    make_automation(window);
    make_roads(window);
    connect_midi(window);
    // 30. repaint timer, show
    SetTimer(window, 4, 1000, nullptr);
    ShowWindow(window, show_command);
    UpdateWindow(window);
    title(window);
    return message_loop();
}

}  // namespace vl
