#pragma once
// Folder links for the add-on manager's tests, made the way each platform can.
#include <filesystem>

namespace vl::test {

// Makes `link` a symbolic link to the folder `target`; false when it could not.
// Under Wine the link is a Unix one made by /bin/ln, which Wine reports as a
// reparse point (Wine cannot make links itself).
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes such a link (by /bin/rm under Wine, which cannot remove it itself);
// true when nothing is left at `link`.
bool remove_folder_link(const std::filesystem::path& link);

}  // namespace vl::test
