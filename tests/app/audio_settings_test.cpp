// The Driver Screen command's handling of an accepted choice: what is stored
// in VLDESKTOP.CFG and what the status line says.
#include <gtest/gtest.h>

#include "app/window/audio_settings.hpp"
#include "config_test_util.hpp"

namespace {

using namespace cfgtest;

TEST(DriverScreen, AcceptedChoiceIsStoredAndReported) {
    vl::DesktopSettings settings;
    // Mirrors the default settings. The interpolation is written as 1, so this must equal the
    // default in DesktopSettings, or the unchanged case below would report a change.
    vl::AudioSettingsChoice same{true, settings.audio_backend, settings.audio_device, settings.buffer_frames,
                                 settings.boundary_declick, settings.output_protection, 1};
    vl::DesktopSettings before = settings;
    // False means that nothing differed, and the settings must then compare equal to the copy
    // taken before.
    EXPECT_FALSE(vl::apply_audio_settings(settings, same));
    EXPECT_EQ(settings, before);
    EXPECT_STREQ(vl::audio_settings_status(false), "Audio settings kept.");

    // Each of the six values alone counts as a change.
    const auto change = [&](auto edit) {
        // Starts from fresh settings and a fresh copy of the unchanged choice, so edits do not add
        // up and each result depends on one field.
        vl::DesktopSettings s;
        vl::AudioSettingsChoice c = same;
        edit(c);
        return vl::apply_audio_settings(s, c);
    };
    EXPECT_TRUE(change([](vl::AudioSettingsChoice& c) { c.backend = "waveout"; }));
    EXPECT_TRUE(change([](vl::AudioSettingsChoice& c) { c.device = "{x}"; }));
    EXPECT_TRUE(change([](vl::AudioSettingsChoice& c) { c.frames = 256; }));
    EXPECT_TRUE(change([](vl::AudioSettingsChoice& c) { c.boundary_declick = !c.boundary_declick; }));
    EXPECT_TRUE(change([](vl::AudioSettingsChoice& c) { c.peak_protection = !c.peak_protection; }));
    EXPECT_TRUE(change([](vl::AudioSettingsChoice& c) { c.interpolation = 3; }));

    vl::AudioSettingsChoice wave = same;
    wave.backend = "waveout";
    wave.interpolation = 9;  // beyond Sinc8: limited
    EXPECT_TRUE(vl::apply_audio_settings(settings, wave));
    EXPECT_EQ(settings.audio_backend, "waveout");
    // The 9 is stored as 3, the highest value kept.
    EXPECT_EQ(settings.interpolation, 3);
    EXPECT_STREQ(vl::audio_settings_status(true), "Audio settings saved; device reopens on playback.");
    const fs::path dir = vl::test::temp_dir("driver_screen");
    // The returned optional holds a value only on failure.
    ASSERT_FALSE(vl::save_desktop_settings(dir / "VLDESKTOP.CFG", settings).has_value());
#ifndef _WIN32  // read back independently
    EXPECT_NE(dump(python_read("desktop", dir / "VLDESKTOP.CFG")).find("\"waveout\""), std::string::npos);
#endif
    // The file must also survive a round trip through the program's own loader, on Windows too,
    // where the Python reading is left out.
    EXPECT_EQ(vl::load_desktop_settings(dir / "VLDESKTOP.CFG").audio_backend, "waveout");
    fs::remove_all(dir);
}

}  // namespace
