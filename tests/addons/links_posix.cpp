#include "links.hpp"

#include <system_error>

namespace vl::test {

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_directory_symlink(target, link, ec);
    return !ec;
}

}  // namespace vl::test
