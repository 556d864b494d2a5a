// The add-on install command after its file dialog: the size checks that come
// before the manager exists, the status texts, and where the add-ons live.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "addons/package.hpp"
#include "app/shell/addon_install_command.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// Builds a small package in memory. Only the version varies, so two results with different
// versions are two releases of the same add-on, which the update case relies on.
std::vector<std::uint8_t> addon_package(const std::string& version) {
    vl::addons::Manifest m;
    m.id = "demo.synth";
    m.display_name = "Demo";
    m.version = version;
    m.publisher = "Someone";
    m.platform = "windows";
    m.arch = "x64";
    m.entrypoint = "main.lua";
    m.min_host_api = 1;
    m.max_host_api = 1;
    return vl::addons::build_package(m, {{"main.lua", {'x'}}, {"LICENSE.txt", {'l'}}});
}

// Creates an empty file and then extends it, so the content reads as zeros and no large buffer is
// needed. The size is part of the name.
fs::path sized_file(const fs::path& dir, std::uint64_t size) {
    const fs::path file = dir / ("size-" + std::to_string(size) + ".vladdon");
    vl::test::write_file(file, {});
    fs::resize_file(file, size);  // sparse: the command must not care what the bytes are
    return file;
}

TEST(AddonInstallCommand, SizeChecksComeBeforeTheManager) {
    const fs::path dir = vl::test::temp_dir("addon_command_sizes");
    int built = 0;
    vl::addons::Manager manager(dir / "root", 1, "windows", "x64");
    // Counts how often the command asks for the manager, which shows whether a failure came before
    // or after that point.
    const auto factory = [&]() -> vl::addons::Manager& {
        ++built;
        return manager;
    };
    struct Case {
        std::uint64_t size;
        const char* status;
        int built;
    };
    // The limit is inclusive: 269484032 bytes, which is 257 * 1048576, gets past the size check,
    // and one byte more does not. An empty file gets the same text as one that is too large. At
    // the limit the manager is asked for once, and the package is then refused because its zero
    // bytes do not form a valid header.
    for (const Case& c : {Case{0, "Add-on install failed: Add-on package exceeds the size limit.", 0},
                          Case{269484033, "Add-on install failed: Add-on package exceeds the size limit.", 0},
                          Case{269484032, "Add-on install failed: Not an VL add-on package", 1}}) {
        SCOPED_TRACE(c.size);
        built = 0;
        const fs::path file = sized_file(dir, c.size);
        EXPECT_EQ(vl::install_addon_file(file, factory), c.status);
        EXPECT_EQ(built, c.built);
        // Removed in each round, since a file system without sparse files would hold the full 257
        // MiB.
        fs::remove(file);
    }
    built = 0;
    EXPECT_EQ(vl::install_addon_file(dir / "missing.vladdon", factory),
              "Add-on install failed: Cannot open the package file.");
    EXPECT_EQ(built, 0);
    // The manager was constructed at the top, yet its root folder is still absent: neither
    // construction nor a refused package creates it.
    EXPECT_FALSE(fs::exists(dir / "root"));
    vl::test::remove_tree(dir);
}

TEST(AddonInstallCommand, StatusTexts) {
    const fs::path dir = vl::test::temp_dir("addon_command_status");
    vl::addons::Manager manager(dir / "root", 1, "windows", "x64");
    const auto factory = [&]() -> vl::addons::Manager& { return manager; };
    vl::test::write_file(dir / "a.vladdon", addon_package("1.0"));
    vl::test::write_file(dir / "b.vladdon", addon_package("1.1"));
    vl::test::write_file(dir / "text.vladdon", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_EQ(vl::install_addon_file(dir / "a.vladdon", factory), "Add-on installed: demo.synth 1.0");
    // The order of these installs matters. The second call fails because the first left version
    // 1.0 in place, and 1.1 is reported as updated for the same reason.
    EXPECT_EQ(vl::install_addon_file(dir / "a.vladdon", factory),
              "Add-on install failed: Add-on 'demo.synth' version 1.0 is already installed");
    EXPECT_EQ(vl::install_addon_file(dir / "b.vladdon", factory), "Add-on installed: demo.synth 1.1 (updated)");
    EXPECT_EQ(vl::install_addon_file(dir / "text.vladdon", factory),
              "Add-on install failed: Not an VL add-on package");
    // A manager whose construction throws: its text, and the next call tries again.
    EXPECT_EQ(vl::install_addon_file(dir / "a.vladdon",
                                     []() -> vl::addons::Manager& { throw std::runtime_error("no root"); }),
              "Add-on install failed: no root");
    vl::test::remove_tree(dir);
}

TEST(AddonInstallCommand, RootFromModeAndEnvironment) {
    const fs::path config = "cfg", local = "local", program = "prog";
    struct Case {
        std::uint32_t mode;
        fs::path local_app_data;
        fs::path root;
    };
    // Modes 1 and 2 use the config folder even when a local folder is given. Mode 0 prefers the
    // local folder and falls back to the program folder when that path is empty.
    for (const Case& c : {Case{1, local, config / "Add-ons"}, Case{2, local, config / "Add-ons"},
                          Case{1, {}, config / "Add-ons"}, Case{0, local, local / "RIDiveruvOzuv"},
                          Case{0, {}, program / "Add-ons"}}) {
        SCOPED_TRACE(c.mode);
        vl::Distribution d{c.mode, config, "desktop"};
        EXPECT_EQ(vl::addon_root(d, c.local_app_data, program), c.root);
    }

    // The add-on folders lie directly in the "RIDiveruvOzuv" folder, with no "Add-ons" level.
    const fs::path dir = vl::test::temp_dir("addon_command_root");
    vl::test::write_file(dir / "a.vladdon", addon_package("1.0"));
    // Mode 0 with a local folder set, so the config and program paths passed here must have no
    // effect on the root.
    vl::addons::Manager manager(vl::addon_root(vl::Distribution{0, dir, dir}, dir / "Local", dir / "Program"), 1,
                                "windows", "x64");
    EXPECT_EQ(vl::install_addon_file(dir / "a.vladdon", [&]() -> vl::addons::Manager& { return manager; }),
              "Add-on installed: demo.synth 1.0");
    for (const char* folder : {"packages", "licenses", "staging", "settings"})
        EXPECT_TRUE(fs::is_directory(dir / "Local" / "RIDiveruvOzuv" / folder)) << folder;
    EXPECT_FALSE(fs::exists(dir / "Local" / "RIDiveruvOzuv" / "Add-ons"));
    // The program folder was only the fallback, so nothing may have been created there.
    EXPECT_FALSE(fs::exists(dir / "Program"));
    vl::test::remove_tree(dir);
}

}  // namespace
