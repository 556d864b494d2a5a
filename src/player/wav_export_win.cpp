/*
 * Moves the finished WAV over the destination, returning only once the move reaches disk.
 */
#include <windows.h>

#include "player/wav_export.hpp"

namespace vl::detail {

bool replace_wav_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace vl::detail
