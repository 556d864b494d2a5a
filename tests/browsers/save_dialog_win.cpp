// The dialog road of save through the system's real save dialog: a helper
// thread reads the name the dialog offers, types another and confirms.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "browser_fixture.hpp"
#include "browsers/system_dialogs.hpp"
#include "song/song_import.hpp"

namespace vl::test {
namespace {

struct DialogSearch {
    HWND dialog = nullptr;
};

// EnumWindows calls this for each top-level window until it returns FALSE. The process check keeps
// a dialog of another program from being taken, and #32770 is the window class Windows gives to
// dialog boxes.
BOOL CALLBACK find_dialog(HWND window, LPARAM data) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::wstring(name) == L"#32770") {
        reinterpret_cast<DialogSearch*>(data)->dialog = window;
        return FALSE;
    }
    return TRUE;
}

// Stops at the first visible edit control among the dialog's descendants and stores it through
// data. The caller's handle stays null if there is none, and the search is then repeated.
BOOL CALLBACK find_name_edit(HWND window, LPARAM data) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) == L"Edit" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}

using SaveDialog = BrowserFixture;

TEST_F(SaveDialog, AForeignSongIsOfferedAsVlAndTheChosenNameWritten) {
    browser->open_path(corpus_dir() / "modules" / "xm" / "vodovod__flow.xm", nullptr, nullptr);
    ASSERT_TRUE(boxes.empty());
    browser->filename = dir / "tune.xm";
    browser->hooks().save_dialog = [](const std::wstring& start) { return save_song_dialog(nullptr, start); };
    view.page = ui::page_pattern;

    // The helper writes this without a lock. That works because the main thread reads it only
    // after join().
    std::wstring offered;
    std::atomic<bool> answered{false};
    const std::wstring chosen = (dir / "picked").wstring();
    std::thread helper([&] {
        // The limit lets the helper end, and join() return, even if no dialog shows up.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            DialogSearch search;
            EnumWindows(find_dialog, LPARAM(&search));
            HWND edit = nullptr;
            if (search.dialog) EnumChildWindows(search.dialog, find_name_edit, LPARAM(&edit));
            if (edit) {
                wchar_t text[1024] = {};
                GetWindowTextW(edit, text, 1024);
                offered = text;
                SetWindowTextW(edit, chosen.c_str());
                // Posting returns at once, so the helper does not wait while the dialog closes on
                // the other thread.
                PostMessageW(search.dialog, WM_COMMAND, IDOK, 0);
                answered = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The dialog holds this thread until it is answered, so the helper has to be running before
    // the call.
    const bool saved = browser->save(false);
    helper.join();
    ASSERT_TRUE(answered) << "no save dialog appeared";
    // The dialog offers the document's name with the native extension.
    EXPECT_TRUE(offered == L"tune.vl" || offered == (dir / "tune.vl").wstring()) << utf8_from_utf16(offered);
    EXPECT_TRUE(saved);
    // The default extension is added to the typed name.
    EXPECT_EQ(browser->filename, dir / "picked.vl");
    ASSERT_TRUE(std::filesystem::exists(dir / "picked.vl"));
    // The edited song also goes through the writer and reader, so both sides carry whatever a save
    // and load changes.
    EXPECT_EQ(*load_vl(read_file(dir / "picked.vl")), *load_vl(save_vl(*editor->song)));
    EXPECT_FALSE(std::filesystem::exists(dir / "tune.vl"));
}

}  // namespace
}  // namespace vl::test
