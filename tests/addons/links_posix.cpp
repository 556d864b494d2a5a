/*
 * Makes and removes folder links through std::filesystem, without exceptions.
 */
#include "links.hpp"

#include <system_error>

namespace vl::test {

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_directory_symlink(target, link, ec);
    return !ec;
}

bool remove_folder_link(const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
    // symlink_status looks at the link itself, so a dangling one still counts as present.
    return !std::filesystem::exists(std::filesystem::symlink_status(link, ec));
}

}  // namespace vl::test
