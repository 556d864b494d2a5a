#include <windows.h>

#include "player/wav_export.hpp"

namespace vl::detail {

bool replace_wav_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A move within one volume writes nothing but the directory entry through, so
// there is no file data for an early start to save.
EarlyWriteback::EarlyWriteback(const std::filesystem::path&) {}
EarlyWriteback::~EarlyWriteback() = default;
void EarlyWriteback::start() {}

}  // namespace vl::detail
