#include <cstdio>

#include "online/online_catalog_cache.hpp"

namespace vl::online_catalog::detail {

// rename(2) replaces an existing target in one step.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace vl::online_catalog::detail
