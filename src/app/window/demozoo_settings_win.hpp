#pragma once
// The modal Demozoo key dialog over the portable key editor
// (online/demozoo_key_editor.hpp) and its screen (ui/dialogs/demozoo_settings_view.hpp).
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "util/online_catalog_http.hpp"

namespace vl {

// Shows the dialog owned by `parent` and returns once it has closed and its
// key check has ended. `make_transport` builds the check's transport on the
// check's thread (default: WinHTTP); tests give one that reaches a local server.
void show_demozoo_settings(HWND parent, const std::array<std::uint8_t, 48>& palette, int zoom, bool hi_res,
                           std::function<std::unique_ptr<online_catalog::Transport>()> make_transport = {});

}  // namespace vl
