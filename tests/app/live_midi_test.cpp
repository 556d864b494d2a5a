// Live MIDI over the real editor and playback host, with a MIDI port double:
// the route for each page and state, the shell's channel allocation, and the
// delivery of played, routed and released notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "../devices/host_support.hpp"
#include "app/live_midi.hpp"

namespace {

class InputPort : public vl::MidiPort {
public:
    vl::WindowsMidi* owner = nullptr;
    uint32_t inputs = 1;
    uint32_t input_count() override { return inputs; }
    uint32_t input_name(uint32_t id, std::string& name) override {
        name = "Keys " + std::to_string(id + 1);
        return 0;
    }
    uint32_t open_input(uint32_t, vl::WindowsMidi& midi) override {
        owner = &midi;
        return 0;
    }
    uint32_t start_input() override { return 0; }
    uint32_t stop_input() override { return 0; }
    uint32_t reset_input() override { return 0; }
    uint32_t close_input() override { return 0; }
    uint32_t output_count() override { return 0; }
    uint32_t output_name(uint32_t, std::string&) override { return 2; }
    uint32_t open_output(uint32_t) override { return 0; }
    uint32_t reset_output() override { return 0; }
    uint32_t close_output() override { return 0; }
    uint32_t send_short(uint32_t) override { return 0; }
    uint32_t prepare_sysex(std::vector<uint8_t>&, std::unique_ptr<SysExBuffer>& buffer) override {
        buffer = std::make_unique<SysExBuffer>();
        return 0;
    }
    uint32_t unprepare_sysex(SysExBuffer&) override { return 0; }
    uint32_t send_sysex(SysExBuffer&) override { return 0; }
    std::string error_text(uint32_t, bool) override { return {}; }
    void notify(uintptr_t) override {}
};

struct Rig {
    vl::test::HostRig host{false};
    InputPort* port = nullptr;
    std::unique_ptr<vl::WindowsMidi> midi;
    std::unique_ptr<vl::PatternEditor> editor = std::make_unique<vl::PatternEditor>();
    vl::ui::State view;
    vl::AuditionState audition;
    std::string status;
    std::unique_ptr<vl::LiveMidi> live;

    Rig() {
        auto owned = std::make_unique<InputPort>();
        port = owned.get();
        midi = std::make_unique<vl::WindowsMidi>(std::move(owned));
        audition.note_map = editor->midi_notes;
        live = std::make_unique<vl::LiveMidi>(*host.host, *midi, editor, view, audition, status);
        {
            std::lock_guard lock(midi->input_mutex);
            midi->receiver = [this](vl::MidiEvent& event) { host.host->submit_live_midi(event); };
        }
        live->refresh_midi_input(host.window);
    }
    ~Rig() { host.host->stop(); }
    void play(uint8_t status, uint8_t data1, uint8_t data2) {
        midi->input_data(status | data1 << 8 | data2 << 16, 0);
    }
    void deliver() { live->deliver_midi_events(host.window); }
};

TEST(LiveMidiRoute, FollowsThePageAndItsGates) {
    vl::PatternEditor editor;
    vl::ui::State view;
    editor.set(2507, 1, 8);
    editor.set(877, 0, 8);
    editor.set(2509, 0, 8);
    editor.channel = 3;
    const vl::LiveMidiGates open{true, false, false, false};
    struct Case {
        vl::ui::Page page;
        uint32_t mode;
        uint32_t first;
        uint32_t last;
        uint32_t instrument;
        bool enabled;
    } cases[] = {
        {vl::ui::page_pattern, 1, 3, editor.last_channel(), 1, true},
        {vl::ui::page_samples, 2, 9, 64, 1, true},
        {vl::ui::page_load_sample, 2, 9, 64, 1, true},
        {vl::ui::page_instrument_volume, 3, 9, 64, 5, true},
        {vl::ui::page_instrument_library, 3, 9, 64, 5, true},
        {vl::ui::page_midi, 3, 9, 64, 1, true},
        {vl::ui::page_orders, 0, 9, 64, 1, false},
        {vl::ui::page_info, 0, 9, 64, 1, false},
    };
    view.instrument = 4;
    for (const Case& c : cases) {
        view.page = c.page;
        const vl::LiveMidiRoute route = vl::build_live_midi_route(view, editor, false, 9, open);
        SCOPED_TRACE(c.page);
        EXPECT_EQ(route.mode, c.mode);
        EXPECT_EQ(route.first_channel, c.first);
        EXPECT_EQ(route.last_channel, c.last);
        EXPECT_EQ(route.instrument, c.instrument);
        EXPECT_EQ(route.enabled, c.enabled);
    }
    // Each gate alone turns live play off, whatever the page.
    view.page = vl::ui::page_samples;
    const vl::LiveMidiGates closed[] = {
        {false, false, false, false}, {true, true, false, false}, {true, false, true, false}, {true, false, false, true}};
    for (const vl::LiveMidiGates& gates : closed)
        EXPECT_FALSE(vl::build_live_midi_route(view, editor, false, 0, gates).enabled);
    // The pattern page needs live recording on (2507) and byte 877 clear.
    view.page = vl::ui::page_pattern;
    editor.set(877, 1, 8);
    EXPECT_FALSE(vl::build_live_midi_route(view, editor, false, 0, open).enabled);
    // Slot number 2509: 0 taken as 1, above 99 as 99.
    view.page = vl::ui::page_samples;
    editor.set(2509, 150, 8);
    EXPECT_EQ(vl::build_live_midi_route(view, editor, false, 0, open).instrument, 99u);
    // Following playback: word 278 starts the search.
    view.page = vl::ui::page_pattern;
    editor.set(877, 0, 8);
    editor.set(2513, 1, 8);
    editor.set(278, 12, 16);
    const vl::LiveMidiRoute following = vl::build_live_midi_route(view, editor, true, 0, open);
    EXPECT_TRUE(following.follow);
    EXPECT_EQ(following.first_channel, 12u);
    EXPECT_FALSE(vl::build_live_midi_route(view, editor, false, 0, open).follow);
}

TEST(LiveMidiChannels, AllocationTakesTheFirstFreeChannelOrStealsTheStart) {
    uint8_t map[128] = {};
    EXPECT_EQ(vl::allocate_audition_channel(map, 5), 5u);
    map[10] = 6;  // channel 5 busy
    EXPECT_EQ(vl::allocate_audition_channel(map, 5), 6u);
    EXPECT_EQ(vl::allocate_audition_channel(map, 200), 63u);  // the start is limited to 63

    // Every channel from 5 to 63 taken: the start channel is reused and its notes orphaned.
    std::fill(std::begin(map), std::end(map), 0);
    for (uint32_t c = 5; c <= 63; ++c) map[c] = uint8_t(c + 1);
    map[100] = 6;
    EXPECT_EQ(vl::allocate_audition_channel(map, 5), 5u);
    EXPECT_EQ(map[5], 0);
    EXPECT_EQ(map[100], 0);
    EXPECT_EQ(map[6], 7);
}

// A song sample so that the sample page's auditions reach the engine.
void add_sample(Rig& rig) {
    rig.editor->song->samples.push_back(vl::test::square_sample(2000, 20000));
}

TEST(LiveMidiDelivery, RoutedSampleNotesMapTheHostChannelAndVelocityZeroReleases) {
    Rig rig;
    ASSERT_TRUE(rig.live->input_open);
    EXPECT_EQ(rig.status, "MIDI input: Keys 1");
    add_sample(rig);
    rig.view.page = vl::ui::page_samples;
    rig.live->sample_play_channel = 10;
    rig.live->configure_live_midi(rig.host.window);
    rig.play(0x90, 60, 100);
    rig.deliver();
    const auto commands = rig.host.host->queued_live_commands();
    ASSERT_EQ(commands.size(), 1u) << "the host routed the note";
    EXPECT_EQ(rig.editor->midi_notes[60], commands[0].channel + 1);
    rig.play(0x90, 60, 0);  // velocity 0: a note-off
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[60], 0);
    EXPECT_EQ(rig.view.midi.input_status, 0x90u);
    EXPECT_EQ(rig.view.midi.input_data1, 60u);
    EXPECT_EQ(rig.view.midi.input_data2, 0u);
}

TEST(LiveMidiDelivery, UnroutedSampleNoteStealsStartChannelWhenFull) {
    Rig rig;
    add_sample(rig);
    rig.live->audio_settings_open = true;  // the route stays off: the shell plays the notes itself
    rig.view.page = vl::ui::page_samples;
    rig.live->configure_live_midi(rig.host.window);
    rig.live->audio_settings_open = false;
    rig.live->sample_play_channel = 40;
    for (uint32_t c = 41; c <= 63; ++c) rig.editor->midi_notes[c] = uint8_t(c + 1);
    rig.editor->midi_notes[5] = 41;  // an older note on channel 40
    rig.play(0x90, 30, 90);
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[30], 41);
    EXPECT_EQ(rig.editor->midi_notes[5], 0);
    // A note the host refuses (above 119) leaves no busy entry behind.
    rig.play(0x90, 125, 90);
    EXPECT_ANY_THROW(rig.deliver());
    EXPECT_EQ(rig.editor->midi_notes[125], 0);
}

TEST(LiveMidiDelivery, EventsDuringTheAudioSettingsDialogAreDropped) {
    Rig rig;
    add_sample(rig);
    rig.view.page = vl::ui::page_samples;
    rig.live->audio_settings_open = true;
    rig.play(0x90, 30, 90);
    rig.deliver();
    rig.live->audio_settings_open = false;
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[30], 0);
    EXPECT_EQ(rig.view.midi.input_status, 0u);
}

TEST(LiveMidiDelivery, OtherPagesOnlyRelease) {
    Rig rig;
    rig.view.page = vl::ui::page_orders;
    rig.editor->midi_notes[64] = 3;
    rig.play(0x90, 64, 100);
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[64], 3);
    rig.play(0x80, 64, 0);
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[64], 0);
}

// Losing the focus: keys still held on the MIDI keyboard are released through
// the input reset's note-offs, and the note keys' audition state is forgotten.
TEST(LiveMidiDelivery, ReleasingAuditionNotesEndsHeldKeys) {
    Rig rig;
    add_sample(rig);
    rig.view.page = vl::ui::page_samples;
    rig.play(0x90, 30, 90);  // held; the route is not installed, so the shell plays it
    rig.deliver();
    ASSERT_NE(rig.editor->midi_notes[30], 0);
    rig.audition.held_keys[16] = 50;  // a note key holding note 49
    rig.editor->midi_notes[49] = 9;
    rig.audition.space_channel = 3;
    rig.live->release_audition_notes(rig.host.window);
    EXPECT_EQ(rig.editor->midi_notes[30], 0) << "the reset's note-off was delivered";
    EXPECT_EQ(rig.editor->midi_notes[49], 0);
    EXPECT_EQ(rig.audition.held_keys[16], 0u);
    EXPECT_EQ(rig.audition.space_channel, 0u);
    EXPECT_TRUE(rig.editor->previews.empty()) << "the releases went to the host";
}

TEST(LiveMidiDelivery, NoInputDeviceKeepsLivePlayOff) {
    Rig rig;
    rig.port->inputs = 0;
    rig.live->refresh_midi_input(rig.host.window);
    EXPECT_EQ(rig.status, "No MIDI input devices found. Connect a keyboard and click Refresh devices.");
    rig.view.page = vl::ui::page_samples;
    EXPECT_FALSE(rig.live->route().enabled);
}

// The input thread submits while the UI thread rebuilds the route and delivers.
TEST(LiveMidiDelivery, InputThreadAndUiThreadRunTogether) {
    Rig rig;
    add_sample(rig);
    rig.view.page = vl::ui::page_samples;
    std::atomic<bool> stop{false};
    std::thread input([&] {
        for (int i = 0; i < 400 && !stop; ++i) {
            rig.play(0x90, uint8_t(40 + i % 20), 100);
            rig.play(0x80, uint8_t(40 + i % 20), 0);
        }
    });
    for (int i = 0; i < 200; ++i) {
        rig.live->configure_live_midi(rig.host.window);
        rig.deliver();
    }
    stop = true;
    input.join();
    rig.deliver();
    EXPECT_TRUE(std::all_of(std::begin(rig.editor->midi_notes), std::end(rig.editor->midi_notes),
                            [](uint8_t v) { return v == 0; }));
}

}  // namespace
