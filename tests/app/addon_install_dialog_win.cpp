// The add-on install command on the window system: the real open dialog
// (typed into from outside by addon_install_wine_e2e.py), and the
// environment the add-on root is chosen from.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/addon_install_command_win.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The class is registered once per process, because registering the same name again would fail.
// The window is the dialog's owner; the caller checks for null and destroys it.
HWND addon_test_window() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"VlAddonTest";
        RegisterClassW(&c);
        registered = true;
    }
    return CreateWindowW(L"VlAddonTest", L"add-on test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Restores an environment variable when the test ends.
struct SavedVariable {
    const wchar_t* name;
    std::wstring value;
    bool was_set;
    explicit SavedVariable(const wchar_t* n) : name(n) {
        // Large enough for the longest value Windows allows, 32767 characters including the
        // terminator, so one call is enough.
        std::wstring buffer(32768, L'\0');
        const DWORD got = GetEnvironmentVariableW(name, buffer.data(), DWORD(buffer.size()));
        was_set = got > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        value.assign(buffer.data(), got);
    }
    // Passing null deletes the variable, so one that did not exist before is absent again and not
    // left empty. As a destructor this also runs when an assertion ends the test early.
    ~SavedVariable() { SetEnvironmentVariableW(name, was_set ? value.c_str() : nullptr); }
};

TEST(AddonInstallOnWindows, LocalAppDataAndProgramFolder) {
    SavedVariable saved(L"LOCALAPPDATA");
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Some Where\\Local");
    EXPECT_EQ(vl::local_app_data_folder(), fs::path(L"C:\\Some Where\\Local"));
    // Unset and empty must both give an empty path, which is the value that makes addon_root fall
    // back to the program folder.
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(vl::local_app_data_folder(), fs::path());
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
    EXPECT_EQ(vl::local_app_data_folder(), fs::path());

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(vl::program_file_folder(), fs::path(self).parent_path());
    // Confirms that the folder really holds the running test program, beyond the two paths being
    // equal.
    EXPECT_TRUE(fs::exists(vl::program_file_folder() / fs::path(self).filename()));
}

// Typed into from outside: addon_install_wine_e2e.py cancels the first
// dialog with Escape, then types the package's path into the second and
// third. Skipped unless VL_ADDON_INSTALL_DIR names the folder with demo.vladdon.
TEST(AddonInstallOnWindows, TypedIntoTheOpenDialog) {
    const char* folder = std::getenv("VL_ADDON_INSTALL_DIR");
    if (!folder) GTEST_SKIP() << "run by addon_install_wine_e2e.py";
    const fs::path dir = folder;
    HWND window = addon_test_window();
    ASSERT_NE(window, nullptr);
    vl::addons::Manager manager(dir / "root", 1, "windows", "x64");
    int refreshed = 0, built = 0;
    std::string status = "before";
    const auto refresh = [&] { ++refreshed; };
    const auto factory = [&]() -> vl::addons::Manager& {
        ++built;
        return manager;
    };
    const auto round = [&](int n) {
        // Written before the call because run_addon_install does not return until the dialog
        // closes. The temporary stream closes at the end of the statement, so the line is already
        // on disk when the dialog opens; the "done" line marks its end.
        std::ofstream(dir / "rounds.txt", std::ios::app) << "dialog " << n << "\n";
        vl::run_addon_install(window, status, refresh, factory);
        std::ofstream(dir / "rounds.txt", std::ios::app) << "done " << n << "\n";
    };

    round(1);  // cancelled
    // Cancelling must leave no trace: the old status text stays, nothing is refreshed and the
    // manager is never asked for.
    EXPECT_EQ(status, "before");
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(built, 0);

    round(2);
    EXPECT_EQ(status, "Add-on installed: demo.synth 1.0");
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(fs::exists(dir / "root" / "packages" / "demo.synth" / "1.0" / "manifest.json"));

    round(3);
    EXPECT_EQ(status, "Add-on install failed: Add-on 'demo.synth' version 1.0 is already installed");
    // The failed install also refreshes, so the count rises from 1 to 2. The third round depends
    // on the second having installed version 1.0.
    EXPECT_EQ(refreshed, 2);
    DestroyWindow(window);
}

}  // namespace
