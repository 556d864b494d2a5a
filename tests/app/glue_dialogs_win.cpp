// The audio settings dialog and Render WAV on the window system itself: the
// modal dialog over a real window driven by posted keys, and the export's
// save dialog, nested loop and cancelling over a real window.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "app/window/audio_settings_win.hpp"
#include "app/config/config_text.hpp"
#include "app/shell/wav_export_command_win.hpp"
#include "devices/audio_backends.hpp"
#include "ui/dialogs/audio_settings_view.hpp"
#include "ui/skin/hi_res_skin_win.hpp"
#include "../ui/skin_window_support.hpp"
#include "song/song_import.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

LRESULT CALLBACK test_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    bool drain = false;
    vl::ui::Viewport viewport;
    if (vl::wav_export_filter(window, message, wparam, lparam, viewport, 80, 50, drain)) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND test_window() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW c{};
        c.lpfnWndProc = test_proc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"VlGlueTest";
        RegisterClassW(&c);
        registered = true;
    }
    return CreateWindowW(L"VlGlueTest", L"glue", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Waits on another thread for a dialog window of this thread (class #32770), then runs `act` on it.
std::thread when_dialog(DWORD thread, const wchar_t* title, std::function<void(HWND)> act) {
    return std::thread([=] {
        for (int i = 0; i < 2000; ++i) {
            HWND found = nullptr;
            EnumThreadWindows(
                thread,
                [](HWND w, LPARAM p) {
                    wchar_t cls[64] = {};
                    GetClassNameW(w, cls, 64);
                    if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) {
                        *reinterpret_cast<HWND*>(p) = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&found));
            if (found) {
                wchar_t text[128] = {};
                GetWindowTextW(found, text, 128);
                if (!title || wcscmp(text, title) == 0) {
                    act(found);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

void key(HWND window, UINT vk) {
    PostMessageW(window, WM_KEYDOWN, vk, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

const uint8_t palette[48] = {};

// What a window shows in its client area.
std::vector<uint32_t> client_pixels(HWND window, int& width, int& height) {
    RECT r;
    GetClientRect(window, &r);
    width = r.right;
    height = r.bottom;
    HDC dc = GetDC(window);
    std::vector<uint32_t> out = vl::ui::skin_window::read_back(dc, width, height);
    ReleaseDC(window, dc);
    return out;
}

// Once the dialog has painted: what it shows, then Esc.
std::thread read_dialog(std::vector<uint32_t>& shown, int& width, int& height) {
    return when_dialog(GetCurrentThreadId(), nullptr, [&](HWND d) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shown = client_pixels(d, width, height);
        key(d, VK_ESCAPE);
    });
}

// The dialog's canvas as drawn for a waveOut choice with Wine's devices.
vl::ui::Canvas expected_dialog(const uint8_t (&colours)[48]) {
    vl::ui::AudioSettingsDialog expected({[](uint32_t) {
                                              std::vector<vl::ui::AudioDeviceEntry> out;
                                              for (const auto& d : vl::create_wave_output()->enumerate())
                                                  out.push_back({d.id, d.name});
                                              return out;
                                          },
                                          {}});
    expected.view.backend = 1;
    expected.view.frames = 0;
    expected.view.interpolation = 3;
    expected.view.status = "Last stream: waveOut, 44100 Hz";
    expected.refresh();
    EXPECT_FALSE(expected.view.device_names.empty()) << "Wine lists a waveOut device";
    vl::ui::Canvas canvas;
    for (int i = 0; i < 16; ++i) canvas.palette[size_t(i)] = {colours[i * 3], colours[i * 3 + 1], colours[i * 3 + 2]};
    expected.view.draw(canvas);
    return canvas;
}

TEST(AudioSettingsDialogOnWindows, EscapeKeepsAndWaveOutIsChosenWithKeys) {
    HWND window = test_window();
    ASSERT_NE(window, nullptr);
    std::thread escape = when_dialog(GetCurrentThreadId(), nullptr, [](HWND d) { key(d, VK_ESCAPE); });
    vl::AudioSettingsChoice kept = vl::show_audio_settings_dialog(window, "wasapi", "", 0, palette, 1, "status",
                                                                  true, true, false, 1);
    escape.join();
    EXPECT_FALSE(kept.applied);

    // Right: WASAPI to waveOut; Enter applies with the first waveOut device Wine lists.
    std::thread choose = when_dialog(GetCurrentThreadId(), nullptr, [](HWND d) {
        key(d, VK_RIGHT);
        key(d, VK_RETURN);
    });
    vl::AudioSettingsChoice chosen = vl::show_audio_settings_dialog(window, "wasapi", "", 512, palette, 1, "",
                                                                    false, true, false, 2);
    choose.join();
    if (!chosen.applied) {
        DestroyWindow(window);
        GTEST_SKIP() << "no waveOut device under this Wine";
    }
    EXPECT_EQ(chosen.backend, "waveout");
    EXPECT_EQ(chosen.frames, 512u);
    EXPECT_FALSE(chosen.boundary_declick);
    EXPECT_EQ(chosen.interpolation, 2u);
    DestroyWindow(window);
}

// What the dialog shows equals its canvas: the window's pixels against a
// canvas drawn from the same choice and device list.
TEST(AudioSettingsDialogOnWindows, PixelsEqualItsCanvas) {
    HWND window = test_window();
    ASSERT_NE(window, nullptr);
    uint8_t colours[48];
    for (int i = 0; i < 48; ++i) colours[i] = uint8_t((i * 11) % 64);
    const vl::ui::Canvas canvas = expected_dialog(colours);

    std::vector<uint32_t> shown;
    int width = 0, height = 0;
    std::thread look = read_dialog(shown, width, height);
    const vl::AudioSettingsChoice choice = vl::show_audio_settings_dialog(
        window, "waveout", "", 0, colours, 1, "Last stream: waveOut, 44100 Hz", true, true, false, 3);
    look.join();
    EXPECT_FALSE(choice.applied);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != (canvas.pixels[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0u);
    DestroyWindow(window);
}

// With the hi-res skin the dialog is the skin's own picture of its canvas.
TEST(AudioSettingsDialogOnWindows, HiResIsTheSkinsPicture) {
    HWND window = test_window();
    ASSERT_NE(window, nullptr);
    uint8_t colours[48];
    for (int i = 0; i < 48; ++i) colours[i] = uint8_t((i * 7) % 64);
    const vl::ui::Canvas canvas = expected_dialog(colours);
    // The skin's picture of the same canvas, painted into a bitmap like the screen's.
    vl::HiResSkin skin;
    HDC screen = GetDC(nullptr);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 640, 400);
    HGDIOBJ old = SelectObject(target, bitmap);
    skin.paint(target, 640, 400, canvas, vl::ui::Viewport::hi_res(640, 400, 1, false));
    const std::vector<uint32_t> expected = vl::ui::skin_window::read_back(target, 640, 400);
    SelectObject(target, old);
    DeleteObject(bitmap);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
    std::vector<uint32_t> shown;
    int width = 0, height = 0;
    std::thread look = read_dialog(shown, width, height);
    vl::show_audio_settings_dialog(window, "waveout", "", 0, colours, 1, "Last stream: waveOut, 44100 Hz", true, true,
                                   true, 3);
    look.join();
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    size_t differing = 0, from_stretch = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        differing += shown[i] != expected[i];
        from_stretch += shown[i] != (canvas.pixels[i] & 0xFFFFFF);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(from_stretch, 1000u) << "drawn by the skin, not the canvas copied";
    DestroyWindow(window);
}

// The save dialog answers with `name` typed into its file name field.
void answer_save_dialog(HWND d, const std::wstring& name) {
    for (int id : {0x47c, 0x480}) {  // the combo box or the edit of the file name
        if (HWND field = GetDlgItem(d, id)) {
            SetWindowTextW(field, name.c_str());
            break;
        }
    }
    PostMessageW(d, WM_COMMAND, IDOK, 0);
}

TEST(WavExportOnWindows, SaveDialogExportAndEscape) {
    HWND window = test_window();
    ASSERT_NE(window, nullptr);
    const fs::path dir = vl::test::temp_dir("glue_wav_windows");
    vl::PatternEditor editor;
    std::string status;
    vl::WavExportWindow context{editor, dir / "song.vl", dir, vl::export_options(true, true, 1), [] {}, status, [] {}};

    // A refused extension.
    std::thread mp3 = when_dialog(GetCurrentThreadId(), L"Render WAV",
                                  [&](HWND d) { answer_save_dialog(d, (dir / "out.mp3").wstring()); });
    EXPECT_EQ(vl::test::failure_of([&] { vl::export_song_wav(window, context); }),
              "Use the .wav extension for audio export");
    mp3.join();

    // A cancelled export of a long corpus song: Esc to the window while it runs; nothing is written.
    const fs::path module = vl::test::corpus_dir() / "modules" / "xm" / "bomberclone-data__zb-tnt.xm";
    if (!fs::exists(module)) GTEST_SKIP() << "corpus module missing";
    editor.attach(vl::load_song(vl::test::read_file(module)));
    std::atomic<bool> escaped{false};
    std::thread out = when_dialog(GetCurrentThreadId(), L"Render WAV", [&](HWND d) {
        answer_save_dialog(d, (dir / "Out.WAV").wstring());
        for (int i = 0; i < 400 && !vl::active_export.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        key(window, VK_ESCAPE);
        escaped = true;
    });
    vl::export_song_wav(window, context);
    out.join();
    EXPECT_TRUE(escaped.load());
    EXPECT_EQ(status, "WAV export cancelled.");
    EXPECT_FALSE(fs::exists(dir / "Out.WAV"));
    EXPECT_EQ(vl::active_export.load(), nullptr);
    DestroyWindow(window);
    fs::remove_all(dir);
}

// The file name and the folder the save dialog shows.
std::wstring dialog_file_name(HWND d) {
    wchar_t text[MAX_PATH] = {};
    for (int id : {0x47c, 0x480})
        if (HWND field = GetDlgItem(d, id)) {
            GetWindowTextW(field, text, MAX_PATH);
            break;
        }
    return text;
}
fs::path dialog_folder(HWND d) {
    wchar_t text[MAX_PATH] = {};
    SendMessageW(d, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text));
    return text;
}

// Typed into from outside: wav_export_wine_e2e.py answers the save dialog
// with xdotool (first "out.mp3", then "Out.WAV") and reads the file with sox.
// Skipped unless VL_WAV_EXPORT_DIR names the folder to work in.
TEST(WavExportOnWindows, TypedIntoTheSaveDialog) {
    const char* folder = std::getenv("VL_WAV_EXPORT_DIR");
    if (!folder) GTEST_SKIP() << "run by wav_export_wine_e2e.py";
    const fs::path dir = folder;
    const fs::path module = vl::test::corpus_dir() / "modules" / "xm" / "clanlib-doc__clanbeat.xm";
    ASSERT_TRUE(fs::exists(module));
    fs::create_directories(dir / "browser");
    HWND window = test_window();
    ASSERT_NE(window, nullptr);
    vl::PatternEditor editor;
    editor.attach(vl::load_song(vl::test::read_file(module)));
    std::string status;
    vl::WavExportWindow context{editor, {}, dir / "browser", vl::export_options(true, true, 1), [] {}, status, [] {}};
    std::wstring proposed;
    fs::path shown_folder;
    const auto watch = [&] {
        return when_dialog(GetCurrentThreadId(), L"Render WAV", [&](HWND d) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            proposed = dialog_file_name(d);
            shown_folder = dialog_folder(d);
            // The script types over the proposal only after this line.
            std::ofstream(dir / "proposals-read.txt", std::ios::app) << "read\n";
        });
    };

    // A new song: "untitled.wav" in the browser folder; "out.mp3" is refused.
    std::thread look = watch();
    EXPECT_EQ(vl::test::failure_of([&] { vl::export_song_wav(window, context); }),
              "Use the .wav extension for audio export");
    look.join();
    EXPECT_EQ(proposed, L"untitled.wav");
    EXPECT_TRUE(fs::equivalent(shown_folder, dir / "browser")) << shown_folder;

    // A song from song.vl: "song.wav" beside it; "Out.WAV" is taken and rendered.
    context.document = dir / "song.vl";
    const auto snapshot = std::make_shared<const vl::VlSong>(*editor.song);
    look = watch();
    vl::export_song_wav(window, context);
    look.join();
    EXPECT_EQ(proposed, L"song.wav");
    EXPECT_TRUE(fs::equivalent(shown_folder, dir)) << shown_folder;
    EXPECT_EQ(status, "WAV exported: " + vl::dos_label("Out.WAV"));
    // The same snapshot and options rendered directly, for the script to hold against the export.
    vl::export_wav(snapshot, dir / "direct.wav", [](const vl::WavExportProgress&) { return true; }, context.options);
    DestroyWindow(window);
}

// Closing the window cancels and keeps it; a quit cancels and is posted again;
// a whole export equals a direct render of the same song.
TEST(WavExportOnWindows, CloseQuitAndAFullExport) {
    const fs::path module = vl::test::corpus_dir() / "modules" / "xm" / "bomberclone-data__zb-tnt.xm";
    const fs::path short_module = vl::test::corpus_dir() / "modules" / "xm" / "clanlib-doc__clanbeat.xm";
    if (!fs::exists(module) || !fs::exists(short_module)) GTEST_SKIP() << "corpus modules missing";
    HWND window = test_window();
    ASSERT_NE(window, nullptr);
    const fs::path dir = vl::test::temp_dir("glue_wav_windows_close");
    vl::PatternEditor editor;
    editor.attach(vl::load_song(vl::test::read_file(module)));
    std::string status;
    vl::WavExportWindow context{editor, {}, dir, vl::export_options(true, true, 1), [] {}, status, [] {}};

    for (int way = 0; way < 2; ++way) {
        status.clear();
        std::thread t = when_dialog(GetCurrentThreadId(), L"Render WAV", [&](HWND d) {
            answer_save_dialog(d, (dir / "a.wav").wstring());
            for (int i = 0; i < 400 && !vl::active_export.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (way == 0)
                PostMessageW(window, WM_CLOSE, 0, 0);
            else
                PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 7, 0);
        });
        vl::export_song_wav(window, context);
        t.join();
        EXPECT_EQ(status, "WAV export cancelled.") << way;
        EXPECT_FALSE(fs::exists(dir / "a.wav"));
        EXPECT_TRUE(IsWindow(window)) << "the window stays open";
        if (way == 1) {
            MSG m;
            ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is posted again";
            EXPECT_EQ(m.wParam, 7u);
        }
    }

    // A whole export of a short song through the dialog equals a direct render.
    editor.attach(vl::load_song(vl::test::read_file(short_module)));
    const auto snapshot = std::make_shared<const vl::VlSong>(*editor.song);
    std::thread t = when_dialog(GetCurrentThreadId(), L"Render WAV",
                                [&](HWND d) { answer_save_dialog(d, (dir / "song.wav").wstring()); });
    vl::export_song_wav(window, context);
    t.join();
    EXPECT_EQ(status, "WAV exported: song.wav");
    vl::export_wav(snapshot, dir / "direct.wav", [](const vl::WavExportProgress&) { return true; }, context.options);
    EXPECT_TRUE(vl::test::read_file(dir / "song.wav") == vl::test::read_file(dir / "direct.wav"));
    DestroyWindow(window);
    fs::remove_all(dir);
}

}  // namespace
