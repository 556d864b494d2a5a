// The registry's replacement on Windows itself: a registry.json that another
// program holds open without allowing deletion cannot be replaced, and the
// link test sees what the C++ library of this tool chain does not.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addons/manager.hpp"
#include "links.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

TEST(AddonRegistryOnWindows, HeldOpenRegistryKeepsTheTemporaryFile) {
    const fs::path root = vl::test::temp_dir("addons_registry_hold");
    vl::addons::Manager m(root, 1, "windows", "x64");
    const std::string written = R"({"addons":[{"enabled":true,"entrypoint":"main.lua","id":"abc","version":"1"}]})";
    fs::create_directories(m.registry_path().parent_path());
    vl::test::write_file(m.registry_path(), std::vector<std::uint8_t>(written.begin(), written.end()));
    HANDLE held = CreateFileW(m.registry_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string error;
    EXPECT_FALSE(m.set_enabled("abc", false, error));
    EXPECT_TRUE(error.starts_with("Cannot replace add-on registry (Windows error ")) << error;
    EXPECT_TRUE(error.ends_with(")")) << error;
    CloseHandle(held);
    EXPECT_EQ(vl::test::read_text(m.registry_path()), written);
    fs::path temporary = m.registry_path();
    temporary += ".tmp";
    EXPECT_TRUE(fs::exists(temporary));

    // Once let go, the next save replaces it, with the path in Windows' own form.
    ASSERT_TRUE(m.set_enabled("abc", false, error)) << error;
    EXPECT_FALSE(fs::exists(temporary));
    fs::path native = root;
    native.make_preferred();
    std::string escaped;
    for (char c : native.string()) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(vl::test::read_text(m.registry_path()).find("\"path\":\"" + escaped + "\\\\packages\\\\abc\\\\1\""),
              std::string::npos)
        << vl::test::read_text(m.registry_path());
    vl::test::remove_tree(root);
}

TEST(AddonRegistryOnWindows, ALinkIsAReparsePoint) {
    const fs::path dir = vl::test::temp_dir("addons_link_seen");
    fs::create_directories(dir / "target");
    ASSERT_TRUE(vl::test::make_folder_link(dir / "target", dir / "link"));
    EXPECT_TRUE(vl::addons::file_seams().is_link(dir / "link"));
    EXPECT_FALSE(vl::addons::file_seams().is_link(dir / "target"));
    // Removal never goes through the link to its target.
    vl::test::write_file(dir / "target" / "keep.txt", {'k'});
    std::string error;
    vl::addons::remove_all_safe(dir / "link", error);
    EXPECT_TRUE(fs::exists(dir / "target" / "keep.txt"));
    EXPECT_TRUE(vl::test::remove_folder_link(dir / "link"));
    vl::test::remove_tree(dir);
}

}  // namespace
