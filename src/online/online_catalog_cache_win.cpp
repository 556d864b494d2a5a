#include <windows.h>

#include "online/online_catalog_cache.hpp"

namespace vl::online_catalog::detail {

// One attempt, no write-through: a target held open without delete sharing
// makes this fail, and the caller reports it.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace vl::online_catalog::detail
