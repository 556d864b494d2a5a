// VLDESKTOP.CFG: the decode table written from the format, encode read back
// by the independent reader, the size limit and failed writes.
#include <gtest/gtest.h>

#include <fstream>

#include "app/config/config_desktop.hpp"
#include "config_test_util.hpp"
#include "song/vl_file.hpp"

namespace {

using namespace cfgtest;

TEST(DesktopSettingsFile, DecodeCases) {
    const Value cases = load("desktop_cases.json");
    ASSERT_GT(cases.array.size(), 15u);
    for (const Value& c : cases.array) {
        SCOPED_TRACE(c.object.at("name").string);
        const auto s = vl::DesktopSettings::decode(c.object.at("text").string);
        EXPECT_EQ(dump(desktop_value(s)), dump(c.object.at("expect")));
    }
}

TEST(DesktopSettingsFile, DefaultsRoundTripAndMatchTheReference) {
    const vl::DesktopSettings defaults;
    EXPECT_EQ(vl::DesktopSettings::decode(defaults.encode()), defaults);
    const Value cases = load("desktop_cases.json");
    // The first case is the reference writer's text of the defaults.
    EXPECT_EQ(defaults.encode(), cases.array.at(0).object.at("text").string);
    EXPECT_EQ(dump(desktop_value(defaults)), dump(cases.array.at(0).object.at("expect")));
}

#ifndef _WIN32  // the reference reader runs natively
TEST(DesktopSettingsFile, WrittenFileReadsBackIndependently) {
    vl::DesktopSettings s;
    s.adaptive_layout = false;
    s.interface_zoom = 4;
    s.remembered_folders = {"C:\\songs\\\"quoted\"\\", "", "sa\\mples \xC3\xBC"};
    s.audio_backend = "waveout";
    s.audio_device = "Speakers \"USB\" \\\\";
    s.buffer_frames = 65536;
    s.output_protection = false;
    s.automation_enabled = true;
    s.modern_ui = true;
    s.boundary_declick = false;
    s.interpolation = 2;
    s.hold_channel_overload = false;
    s.crt_enabled = true;
    s.crt_preset = 1;
    const fs::path dir = vl::test::temp_dir("desktop_write");
    EXPECT_FALSE(vl::save_desktop_settings(dir / "VLDESKTOP.CFG", s).has_value());
    EXPECT_EQ(dump(python_read("desktop", dir / "VLDESKTOP.CFG")), dump(desktop_value(s)));
    EXPECT_EQ(vl::load_desktop_settings(dir / "VLDESKTOP.CFG"), s);
    const std::string text = vl::test::read_text(dir / "VLDESKTOP.CFG");
    EXPECT_NE(text.find("\n\"\"\n"), std::string::npos);  // the empty folder as two quotes
    fs::remove_all(dir);
}
#endif

TEST(DesktopSettingsFile, LoadingFallsBackToDefaults) {
    const fs::path dir = vl::test::temp_dir("desktop_load");
    EXPECT_EQ(vl::load_desktop_settings(dir / "missing.cfg"), vl::DesktopSettings{});
    // Over the size limit: not read at all, even though it starts validly.
    vl::DesktopSettings s;
    s.interface_zoom = 2;
    {
        std::ofstream out(dir / "VLDESKTOP.CFG", std::ios::binary);
        out << s.encode();
        out << std::string(vl::desktop_settings_size_limit, ' ');
    }
    EXPECT_EQ(vl::load_desktop_settings(dir / "VLDESKTOP.CFG"), vl::DesktopSettings{});
    fs::resize_file(dir / "VLDESKTOP.CFG", vl::desktop_settings_size_limit);
    EXPECT_EQ(vl::load_desktop_settings(dir / "VLDESKTOP.CFG").interface_zoom, 2);
    fs::remove_all(dir);
}

TEST(DesktopSettingsFile, FailedWriteKeepsTheOldFileAndReports) {
    const fs::path dir = vl::test::temp_dir("desktop_fail");
    vl::DesktopSettings old;
    old.interface_zoom = 1;
    ASSERT_FALSE(vl::save_desktop_settings(dir / "VLDESKTOP.CFG", old).has_value());
    const std::string before = vl::test::read_text(dir / "VLDESKTOP.CFG");
    vl::DesktopSettings changed = old;
    changed.interface_zoom = 3;
    // A folder that cannot take a new file: the target's folder is missing.
    const auto status = vl::save_desktop_settings(dir / "gone" / "VLDESKTOP.CFG", changed);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->rfind("Desktop settings: ", 0), 0u) << *status;
    EXPECT_GT(status->size(), std::string("Desktop settings: ").size());
    // A target that is a folder cannot be replaced.
    fs::create_directory(dir / "BUSY.CFG");
    fs::create_directory(dir / "BUSY.CFG" / "inside");
    const auto busy = vl::save_desktop_settings(dir / "BUSY.CFG", changed);
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(busy->rfind("Desktop settings: ", 0), 0u);
    EXPECT_EQ(vl::test::read_text(dir / "VLDESKTOP.CFG"), before);
    EXPECT_EQ(changed.interface_zoom, 3);

    // The folder of the file itself refuses every temporary file: the old
    // file stays as it was and the reason is reported.
    vl::detail::set_temporary_tick_source([]() -> uint64_t { return 4242; });
    const fs::path target = dir / "VLDESKTOP.CFG";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        vl::test::write_file(vl::detail::temporary_name(target, vl::detail::temporary_process_id(), 4242, attempt), {});
    }
    const auto refused = vl::save_desktop_settings(target, changed);
    vl::detail::set_temporary_tick_source(nullptr);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, "Desktop settings: Cannot allocate VL temporary file");
    EXPECT_EQ(vl::test::read_text(target), before);
    EXPECT_EQ(changed.interface_zoom, 3);
    EXPECT_FALSE(vl::save_desktop_settings({}, changed).has_value());
    fs::remove_all(dir);
}

}  // namespace
