/*
 * Answers each dialog request as cancelled and each clipboard request as empty without looking at
 * the arguments, giving the same empty results as the Windows versions do on cancel, so a caller's
 * cancel path covers both platforms.
 */
#include "browsers/system_dialogs.hpp"

namespace vl {

std::optional<std::filesystem::path> save_song_dialog(void*, const std::wstring&) { return std::nullopt; }

std::optional<std::filesystem::path> export_sample_dialog(void*, const std::wstring&, const std::wstring&,
                                                          const std::filesystem::path&) {
    return std::nullopt;
}

std::optional<std::filesystem::path> open_song_dialog(void*, const std::filesystem::path&) { return std::nullopt; }

std::optional<std::filesystem::path> save_pack_dialog(void*, const std::wstring&) { return std::nullopt; }

std::filesystem::path choose_folder_dialog(void*, const std::wstring&) { return {}; }

std::wstring clipboard_unicode_text(void*) { return {}; }

}  // namespace vl
