#pragma once
// The pieces of the window system the browsers need from the shell's hooks:
// the open and save dialogs of the document commands, the sample pages'
// dialogs and the clipboard text pasted into the module pages' fields.
// Natively there is no such dialog or clipboard: the dialog is cancelled and
// the clipboard empty.
#include <filesystem>
#include <optional>
#include <string>

namespace vl {

// The system's save dialog owned by `owner` (a window handle): a name buffer
// of 32,768 characters starting with `start`, the filter
// "Vorlune Dirurez (*.vl)", default extension "vl", asking before
// overwriting, keeping the current folder and requiring an existing path.
// Nothing when cancelled.
std::optional<std::filesystem::path> save_song_dialog(void* owner, const std::wstring& start);

// The save dialog of a sample export in `folder`: a name buffer of 32,768
// characters starting with `start`, the filter "Sample file" (*.*), default
// extension `extension`, asking before overwriting, keeping the current
// folder and requiring an existing path. Nothing when cancelled.
std::optional<std::filesystem::path> export_sample_dialog(void* owner, const std::wstring& start,
                                                          const std::wstring& extension,
                                                          const std::filesystem::path& folder);

// The system's open dialog over the songs (and archives), in `folder`; the
// file must exist. Nothing when cancelled.
std::optional<std::filesystem::path> open_song_dialog(void* owner, const std::filesystem::path& folder);

// The save dialog of a downloaded sample pack: a name buffer of 32,768
// characters starting with `start`, the filter "Sample pack ZIP" (*.zip),
// asking before overwriting and keeping the current folder. Nothing when
// cancelled.
std::optional<std::filesystem::path> save_pack_dialog(void* owner, const std::wstring& start);

// The system's folder picker with `title`: file-system folders only, with an
// edit box. Empty when cancelled.
std::filesystem::path choose_folder_dialog(void* owner, const std::wstring& title);

// The clipboard's Unicode text, empty when there is none or it cannot be opened.
std::wstring clipboard_unicode_text(void* owner);

}  // namespace vl
