// The audio settings dialog's decisions and drawing, with a stand-in device list.
#include <gtest/gtest.h>

#include <stdexcept>

#include "canvas_support.hpp"
#include "ui/dialogs/audio_settings_view.hpp"

namespace {

using vl::ui::AudioSettingsDialog;
using vl::ui::AudioSettingsView;

// Drives the audio settings dialog with keys, wheel turns and clicks in cell coordinates, then
// checks its state and what it draws into a Canvas. Device lists come from the callbacks made by
// services(), which read this object at call time. refresh() turns a listing into the view's names
// and index, input changes the view, and Enter, Escape or a click on Cancel sets the result. The
// last two tests need no dialog: one wraps status text, the other draws a view filled in by hand.
struct Devices {
    std::vector<vl::ui::AudioDeviceEntry> wasapi{{"{w1}", "Speakers"}, {"{w2}", "Headphones"}};
    std::vector<vl::ui::AudioDeviceEntry> wave{};
    std::vector<vl::ui::AudioDeviceEntry> asio{};
    bool fail = false;
    // The first callback keeps a pointer to this object, so a Devices must outlive the dialogs
    // built from it. In return, a list or flag changed later is seen by the next listing.
    vl::ui::AudioSettingsServices services() {
        return {[this](uint32_t backend) {
                    if (fail) throw std::runtime_error("Enumerate audio devices failed");
                    // Backend 0 reads the WASAPI list, 1 the waveOut list and any other number the
                    // ASIO list, each handed over as a copy.
                    return backend == 0 ? wasapi : backend == 1 ? wave : asio;
                },
                [](const std::string&) { return true; }};
    }
};

// Reads the character codes stored in the cells, not the pixels. A code is narrowed to one char,
// so this suits codes up to 255.
std::string row_text(const vl::ui::Canvas& c, int col, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(char(vl::test::char_at(c, col + i, row)));
    return s;
}

TEST(AudioSettingsDialog, WaveOutEmptiesTheDeviceAndGreysTheBufferButtons) {
    Devices devices;
    devices.wave = {{"0", "Wine wave"}};
    AudioSettingsDialog d(devices.services());
    // The id is set before refresh() so that the listing has to find it: "System default" takes
    // index 0, which puts {w2} at index 2.
    d.device = "{w2}";
    d.refresh();
    EXPECT_EQ(d.view.device_names, (std::vector<std::string>{"System default", "Speakers", "Headphones"}));
    EXPECT_EQ(d.view.device_index, 2);
    // Switching the backend lists again and drops the id that belonged to WASAPI. waveOut gets no
    // "System default" row, so its one device is the whole list.
    d.activate(AudioSettingsView::group_backend, 1);
    EXPECT_EQ(d.device, "");
    EXPECT_EQ(d.view.device_names, std::vector<std::string>{"Wine wave"});
    EXPECT_FALSE(d.view.available(AudioSettingsView::group_buffer));
    EXPECT_FALSE(d.activate(AudioSettingsView::group_buffer, 3));
    EXPECT_EQ(d.view.frames, 0u);
    // Tab from the device list goes past the greyed buffer sizes.
    d.view.focus = AudioSettingsView::group_devices;
    d.key(AudioSettingsDialog::key_tab, false);
    EXPECT_EQ(d.view.focus, AudioSettingsView::group_interpolation);
    d.key(AudioSettingsDialog::key_tab, true);
    EXPECT_EQ(d.view.focus, AudioSettingsView::group_devices);
    // ... and past the ASIO panel, which needs ASIO.
    d.view.focus = AudioSettingsView::group_refresh;
    d.key(AudioSettingsDialog::key_tab, false);
    EXPECT_EQ(d.view.focus, AudioSettingsView::group_apply);

    vl::ui::Canvas canvas;
    d.view.draw(canvas);
    // A button 17 wide at column 4 centres its four letters with whole-number division: 4 + 13 / 2
    // = 10.
    EXPECT_EQ(row_text(canvas, 4 + (17 - 4) / 2, 21, 4), "Auto");
    EXPECT_EQ(vl::test::attr_at(canvas, 4 + (17 - 4) / 2, 21), 33u) << "greyed";
    EXPECT_EQ(row_text(canvas, 4, 26, 8), "waveOut:");
    // Enter on the device list applies waveOut with its device.
    d.view.focus = AudioSettingsView::group_devices;
    d.key(AudioSettingsDialog::key_enter, false);
    EXPECT_EQ(d.result, AudioSettingsDialog::ended_apply);
    EXPECT_TRUE(d.applied);
    // The id comes from the selected row: it was empty after the switch and is "0" once the dialog
    // has ended.
    EXPECT_EQ(d.device, "0");
    EXPECT_STREQ(vl::ui::audio_backend_name(d.view.backend), "waveout");
}

TEST(AudioSettingsDialog, UnlistedBufferSizeAndBackendCycling) {
    Devices devices;
    AudioSettingsDialog d(devices.services());
    d.refresh();
    d.view.frames = 300;
    vl::ui::Canvas canvas;
    d.view.draw(canvas);
    for (const AudioSettingsView::Button& b : d.view.buttons())
        if (b.group == AudioSettingsView::group_buffer) {
            EXPECT_EQ(vl::test::attr_at(canvas, b.x + (b.width - int(b.label.size())) / 2, b.y + 1), 32u)
                << "no size is current: " << b.label;
        }
    d.view.focus = AudioSettingsView::group_buffer;
    // An unlisted size steps as if it stood at Auto, so Right from 300 gives the first size, 64,
    // and not the nearest larger one.
    d.key(AudioSettingsDialog::key_right, false);
    EXPECT_EQ(d.view.frames, 64u);
    d.key(AudioSettingsDialog::key_left, false);
    EXPECT_EQ(d.view.frames, 0u);
    d.view.frames = 300;
    d.key(AudioSettingsDialog::key_left, false);
    EXPECT_EQ(d.view.frames, 0u) << "Left from an unlisted size: Auto";

    d.view.focus = AudioSettingsView::group_backend;
    d.key(AudioSettingsDialog::key_left, false);
    EXPECT_EQ(d.view.backend, 2u) << "Left from WASAPI: ASIO";
    d.key(AudioSettingsDialog::key_right, false);
    EXPECT_EQ(d.view.backend, 0u);
}

TEST(AudioSettingsDialog, NoDevicesEnterDoesNothingEscCancels) {
    Devices devices;
    AudioSettingsDialog d(devices.services());
    d.view.backend = 2;  // ASIO without drivers
    d.refresh();
    // An empty ASIO list gets no "System default" row either, so there is no device for Enter to
    // apply.
    ASSERT_TRUE(d.view.device_names.empty());
    for (AudioSettingsView::Group g : {AudioSettingsView::group_backend, AudioSettingsView::group_devices,
                                       AudioSettingsView::group_buffer}) {
        d.view.focus = g;
        d.key(AudioSettingsDialog::key_enter, false);
        EXPECT_EQ(d.result, AudioSettingsDialog::running) << g;
    }
    d.key(AudioSettingsDialog::key_escape, false);
    EXPECT_EQ(d.result, AudioSettingsDialog::ended_cancel);
    EXPECT_FALSE(d.applied);

    // A failing listing shows its text; the list stays empty.
    devices.fail = true;
    AudioSettingsDialog e(devices.services());
    e.view.backend = 1;
    e.refresh();
    // refresh() catches the exception and keeps its text as the message, so a failed listing does
    // not break off the dialog.
    EXPECT_EQ(e.view.message, "Enumerate audio devices failed");
    vl::ui::Canvas canvas;
    e.view.draw(canvas);
    EXPECT_EQ(row_text(canvas, 6, 13, 17), "No devices found.");
    EXPECT_EQ(row_text(canvas, 4, 9, 12), "Device  None");
    EXPECT_EQ(vl::test::attr_at(canvas, 40 + 5, 46), 33u) << "Apply greyed";
}

TEST(AudioSettingsDialog, WheelStepsOncePerNotch) {
    Devices devices;
    AudioSettingsDialog d(devices.services());
    d.refresh();
    // A notch is 120 units. The first -60 is held in wheel_rest and returns false; the second
    // completes -120, makes one step and leaves a rest of 0. Focus moves to the group under the
    // pointer even without a step.
    EXPECT_FALSE(d.wheel(10, 21, -60));
    EXPECT_EQ(d.view.focus, AudioSettingsView::group_buffer);
    EXPECT_EQ(d.view.frames, 0u);
    EXPECT_TRUE(d.wheel(10, 21, -60));
    EXPECT_EQ(d.view.frames, 64u);
    EXPECT_EQ(d.wheel_rest, 0);
    d.wheel(10, 14, 240);  // two notches up over the device list
    EXPECT_EQ(d.view.focus, AudioSettingsView::group_devices);
    // Two steps up do not go past the first row: the index ends at 0, not below it.
    EXPECT_EQ(d.view.device_index, 0);
    d.wheel(45, 31, -120);
    EXPECT_FALSE(d.view.boundary_declick);
    d.wheel(65, 31, -120);
    EXPECT_FALSE(d.view.peak_protection);
}

TEST(AudioSettingsDialog, ClicksHitButtonsAndRows) {
    Devices devices;
    AudioSettingsDialog d(devices.services());
    d.refresh();
    EXPECT_TRUE(d.click(13, 32));  // "Linear" .. "Cubic": 4 + 9i
    EXPECT_EQ(d.view.interpolation, 1u);
    // The unscrolled list starts at row 12, so row 14 is index 14 - 12 = 2.
    EXPECT_TRUE(d.click(10, 14));  // third device row
    EXPECT_EQ(d.view.device_index, 2);
    d.click(61, 46);  // Cancel
    EXPECT_EQ(d.result, AudioSettingsDialog::ended_cancel);
}

// Traced for the third case: 60 letters, a blank and 20 letters make 81 bytes, over the limit of
// 68, so the line breaks at the blank, which ends up in neither line.
TEST(AudioSettingsView, StatusWrapsWithin68BytesOnCharacterBoundaries) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"short", {"short"}},
        {std::string(68, 'a'), {std::string(68, 'a')}},
        {std::string(60, 'a') + " " + std::string(20, 'b'), {std::string(60, 'a'), std::string(20, 'b')}},
        // A blank at byte 68 still breaks there; the next line drops its blanks.
        {std::string(68, 'a') + "   xyz", {std::string(68, 'a'), "xyz"}},
        // No blank: 68 bytes, moved back so "é" (2 bytes at 67..68) is not split.
        {std::string(67, 'a') + "\xC3\xA9" + "zz", {std::string(67, 'a'), "\xC3\xA9zz"}},
    };
    for (const Case& c : cases) EXPECT_EQ(vl::ui::wrap_status(c.text), c.lines) << c.text;
    for (const std::string& line : vl::ui::wrap_status(std::string(200, 'x') + "\xE2\x82\xAC" + std::string(100, 'y')))
        EXPECT_LE(line.size(), 68u);
}

TEST(AudioSettingsView, DrawPutsTheTextsAtTheirCells) {
    AudioSettingsView v;
    v.device_names = {"One", "Two", "Three", "Four", "Five", "Six", "Seven"};
    // With a scroll offset of 1, row 12 shows index 1, "Two", and index 5, "Six", lands on row 12
    // + 5 - 1 = 16. The heading counts from one, hence 6 / 7. The delay is 256 / 44100 s, or 5.80
    // ms.
    v.device_index = 5;
    v.device_top = 1;
    v.focus = AudioSettingsView::group_devices;
    v.frames = 256;
    v.status = "Stream: 48000 Hz";
    v.message = "Hello";
    vl::ui::Canvas canvas;
    v.draw(canvas);
    struct Text {
        int col, row;
        const char* text;
        uint32_t attr;
    } texts[] = {{24, 2, "Driver Screen", 35},
                 {40, 2, "[Exclusive]", 33},
                 {4, 4, "Output backend", 32},
                 {4, 9, "Device  6 / 7", 32},
                 {4, 19, "Requested buffer (frames)", 32},
                 {4, 26, "Requested: 256 frames / 5.80 ms at 44100 Hz", 32},
                 {4, 27, "Smaller = less delay.", 33},
                 {4, 29, "Interpolation", 32},
                 {40, 29, "Boundary declick", 32},
                 {60, 29, "Peak protection", 32},
                 {4, 35, "Last playback / actual stream", 32},
                 {6, 38, "Stream: 48000 Hz", 2},
                 {4, 44, "Hello", 32},
                 {4, 48, "Tab: next field   Arrows / wheel: select   Enter: apply   Esc: back", 33},
                 {6, 12, "Two", 2},
                 {6, 16, "Six", 48},
                 {73, 11, "^", 32},
                 {73, 17, "v", 32}};
    for (const Text& t : texts) {
        EXPECT_EQ(row_text(canvas, t.col, t.row, int(std::string(t.text).size())), t.text);
        // The attribute is compared at the first cell of the text. Its low four bits are the text
        // colour and the next four the background: 33 is colour 1 on 2, 48 is colour 0 on 3.
        EXPECT_EQ(vl::test::attr_at(canvas, t.col, t.row), t.attr) << t.text;
    }
    // Button labels centred in their boxes; the current backend in 48.
    EXPECT_EQ(row_text(canvas, 4 + (22 - 13) / 2, 6, 13), "WASAPI shared");
    EXPECT_EQ(vl::test::attr_at(canvas, 4 + (22 - 13) / 2, 6), 48u);
    EXPECT_EQ(row_text(canvas, 40 + (16 - 5) / 2, 46, 5), "Apply");
}

}  // namespace
