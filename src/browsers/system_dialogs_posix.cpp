#include "browsers/system_dialogs.hpp"

namespace vl {

std::optional<std::filesystem::path> save_song_dialog(void*, const std::wstring&) { return std::nullopt; }

std::wstring clipboard_unicode_text(void*) { return {}; }

}  // namespace vl
