#pragma once
// The Freesound dialog as a modal Win32 window over the portable controller
// of freesound_dialog.hpp.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "freesound/freesound_dialog.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/viewport.hpp"

namespace vl {

// Runs the dialog on the calling thread until it ends. The client's
// credentials come from "freesound-credentials.json" beside the download
// folder (that is, beside VLDESKTOP.CFG); requests go through WinHTTP.
// A download folder that cannot be created is thrown before any window opens.
FreesoundSelection show_freesound_dialog(HWND owner, const Palette& palette, int32_t cell_width, int32_t cell_height,
                                         bool hi_res, const std::filesystem::path& folder);

namespace freesound {

// What the test programs put in place of the system: the client, the
// transport, and in `seams` the browser, MCI and DPAPI (the window's own ties
// are filled in; an empty one gets the real system call). `painted` sees
// every frame the window has just presented.
struct DialogSystem {
    Client client;
    vl::online_catalog::Transport* transport = nullptr;
    Seams seams;
    std::function<void(HWND window, const ui::Canvas&, const ui::Viewport&)> painted;
};

FreesoundSelection show_dialog(HWND owner, const Palette& palette, int32_t cell_width, int32_t cell_height, bool hi_res,
                               const std::filesystem::path& folder, DialogSystem system);

// DPAPI for the current user, as the login file uses it; nothing on refusal.
std::optional<std::string> dpapi_protect(const std::string& text);
std::optional<std::string> dpapi_unprotect(const std::string& blob);

}  // namespace freesound
}  // namespace vl
