#pragma once
// HOTKEYS.CFG: the keyboard profile, "profile=original" or "profile=modern".
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>

namespace vl {

// Texts (and lines) longer than this are refused with the profile error.
inline constexpr uintmax_t hotkey_profile_size_limit = 1u << 20;

// True for the modern profile, false for the original one (also for a text
// without a meaningful line). Anything else throws std::runtime_error
// "HOTKEYS.CFG: expected profile=original or profile=modern".
bool read_hotkey_profile(std::istream& text);

// The profile stored at `path`: nothing when the file cannot be opened;
// throws as above for bad content or a file over the size limit.
std::optional<bool> read_hotkey_profile_file(const std::filesystem::path& path);

// The text the profile menu writes.
const char* hotkey_profile_text(bool modern);

}  // namespace vl
