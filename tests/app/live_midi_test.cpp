// Live MIDI over the real editor and playback host, with a MIDI port double:
// the route for each page and state, the shell's channel allocation, and the
// delivery of played, routed and released notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "../devices/host_support.hpp"
#include "app/shell/live_midi.hpp"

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
    view.page = vl::ui::page_midi;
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

bool voice_on(vl::WindowsAudio& host, uint32_t channel, uint32_t& sample, uint32_t& volume) {
    std::lock_guard<std::recursive_mutex> lock(host.state_mutex);
    const auto shown = host.player.display().channels[channel];
    sample = shown.sample;
    volume = shown.note_volume;
    return shown.present != 0;
}

// The sample pages audition the sample they show, the slot their commands
// act on, not the pattern editor's instrument number (2509): routed, the host
// plays that sample; not routed, the shell does.
TEST(LiveMidiDelivery, SamplePagesPlayTheSampleShown) {
    for (const vl::ui::Page page : {vl::ui::page_samples, vl::ui::page_load_sample, vl::ui::page_sample_library})
        for (const bool routed : {true, false}) {
            SCOPED_TRACE(std::to_string(page) + (routed ? " routed" : " by the shell"));
            Rig rig;
            for (int i = 0; i < 3; ++i) add_sample(rig);
            rig.editor->set(2509, 1, 8);
            rig.view.page = page;
            rig.view.sample = 2;
            rig.live->audio_settings_open = !routed;
            rig.live->configure_live_midi(rig.host.window);
            rig.live->audio_settings_open = false;
            rig.play(0x90, 60, 100);
            rig.deliver();
            const auto commands = rig.host.host->queued_live_commands();
            if (routed) {
                ASSERT_EQ(commands.size(), 1u);
                EXPECT_EQ(commands[0].sample, 2u);
                continue;
            }
            ASSERT_TRUE(commands.empty());
            ASSERT_NE(rig.editor->midi_notes[60], 0);
            uint32_t sample = 0, volume = 0;
            ASSERT_TRUE(voice_on(*rig.host.host, rig.editor->midi_notes[60] - 1u, sample, volume));
            EXPECT_EQ(sample, 3u) << "the voice shows the sample's number";
        }
}

// The pattern page with live recording on: the host plays the note on the
// first channel after the cursor that no held note takes, and the editor
// records it there, at the cursor row, once; the editor's own audition of
// the note is dropped. The editor starts with C-5 at key 60, velocity scale
// 100, the instrument written (1789 bit 0) and velocity volumes (1995 bit 6),
// so key 60 at velocity 100 is C-5, instrument 1, volume 100 * 100 * 331 / 65536 = 50.
TEST(LiveMidiDelivery, RoutedPatternNoteIsRecordedOnceAtTheHostChannel) {
    Rig rig;
    add_sample(rig);
    rig.view.page = vl::ui::page_pattern;
    rig.editor->channel = 2;
    rig.editor->row = 5;
    rig.editor->midi_notes[10] = 3;  // a note the editor holds on channel 2 when the route is built
    rig.live->configure_live_midi(rig.host.window);
    ASSERT_TRUE(rig.live->route().enabled);
    // Ended before the next note: the editor alone would now choose channel 2, the host still skips it.
    rig.editor->midi_notes[10] = 0;
    rig.play(0x90, 60, 100);
    rig.deliver();
    const auto commands = rig.host.host->queued_live_commands();
    ASSERT_EQ(commands.size(), 1u) << "the host played the note";
    EXPECT_EQ(commands[0].channel, 3u);
    EXPECT_EQ(commands[0].cell[0], 60);
    EXPECT_EQ(commands[0].cell[2], 50);
    const std::array<uint8_t, 5> recorded{60, 1, 50, 0, 0};
    EXPECT_EQ(rig.editor->cell(5, 3), recorded);
    for (uint32_t channel = 0; channel < 64; ++channel) {
        if (channel == 3) continue;
        EXPECT_EQ(rig.editor->cell(5, channel)[0], 253) << "only one cell holds the note: " << channel;
    }
    EXPECT_EQ(rig.editor->cell(6, 3)[0], 253) << "253: no note";
    EXPECT_EQ(rig.editor->midi_notes[60], 4);
    EXPECT_TRUE(rig.editor->previews.empty()) << "the host already played it: no second audition";
    EXPECT_TRUE(rig.editor->modified);

    // The release comes back routed to the same channel and frees the editor's note.
    rig.play(0x80, 60, 0);
    rig.deliver();
    EXPECT_EQ(rig.host.host->queued_live_commands().size(), 2u);
    EXPECT_EQ(rig.editor->midi_notes[60], 0);
    EXPECT_TRUE(rig.editor->previews.empty());
}

// The instrument page: routed, the host plays the view's instrument and the
// note map remembers the channel; not routed, the shell auditions the
// editor's translation of the key on its own channel and a note-off ends it.
TEST(LiveMidiDelivery, InstrumentPageNotesPlayTheViewsInstrument) {
    Rig rig;
    add_sample(rig);
    add_sample(rig);
    rig.view.page = vl::ui::page_instrument_volume;
    rig.view.instrument = 1;
    rig.live->sample_play_channel = 20;
    rig.live->configure_live_midi(rig.host.window);
    rig.play(0x90, 62, 100);
    rig.deliver();
    const auto commands = rig.host.host->queued_live_commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].channel, 20u) << "the search starts at sample_play_channel";
    EXPECT_EQ(commands[0].cell[0], 62);
    EXPECT_EQ(commands[0].cell[1], 2);
    EXPECT_EQ(commands[0].cell[2], 50);
    EXPECT_EQ(rig.editor->midi_notes[62], 21);
    rig.play(0x80, 62, 0);
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[62], 0);

    // The route switched off: the shell plays the note itself.
    rig.live->audio_settings_open = true;
    rig.live->configure_live_midi(rig.host.window);
    rig.live->audio_settings_open = false;
    rig.editor->set(1997, 48, 8);  // C-5 moved an octave down: key 64 plays note 52
    rig.editor->midi_notes[5] = 21;  // channel 20 busy
    rig.play(0x90, 64, 127);       // 127 * 100 * 331 / 65536 = 64
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[64], 22) << "the shell's channel search: the first free from sample_play_channel";
    EXPECT_TRUE(rig.editor->previews.empty()) << "the audition went to the host";
    uint32_t sample = 0, volume = 0;
    EXPECT_TRUE(voice_on(*rig.host.host, 21, sample, volume));
    EXPECT_EQ(sample, 2u);
    EXPECT_EQ(volume, 64u);
    // Out of range for the editor (key 0 + 48 - 60 < 0): nothing plays, nothing is mapped.
    rig.play(0x90, 0, 100);
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[0], 0);
    rig.play(0x90, 64, 0);
    rig.deliver();
    EXPECT_EQ(rig.editor->midi_notes[64], 0);
}

// A program change the editor accepts selects slot n (1995 bit 4: counted
// from one) and the sample and instrument pages show it.
TEST(LiveMidiDelivery, ProgramChangeShowsTheChosenSlot) {
    struct Case {
        vl::ui::Page page;
        uint8_t program;
        bool from_one;
        uint32_t slot;
    } cases[] = {
        {vl::ui::page_instrument_general, 6, false, 6},
        {vl::ui::page_instrument_pitch, 6, true, 7},
        {vl::ui::page_samples, 12, false, 12},
        {vl::ui::page_instrument_volume, 0, false, 1},  // slot 0 is shown as 1
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.view.page = c.page;
        rig.view.sample = 40;
        rig.view.instrument = 40;
        const uint32_t flags = rig.editor->get(1995, 8);
        rig.editor->set(1995, c.from_one ? flags | 0x10 : flags & ~0x10u, 8);
        rig.live->configure_live_midi(rig.host.window);
        rig.play(0xC0, c.program, 0);
        rig.deliver();
        SCOPED_TRACE(int(c.program));
        EXPECT_EQ(rig.editor->get(2509, 8), c.program + (c.from_one ? 1u : 0u));
        const uint32_t shown = c.page == vl::ui::page_samples ? rig.view.sample : rig.view.instrument;
        EXPECT_EQ(shown, c.slot - 1);
    }
}

// A note-on of velocity 0 ends the note like a note-off, whichever page the
// note was started on (routed by the host or auditioned by the shell).
TEST(LiveMidiDelivery, VelocityZeroReleasesOnEveryPage) {
    const vl::ui::Page pages[] = {vl::ui::page_pattern, vl::ui::page_samples, vl::ui::page_load_sample,
                                  vl::ui::page_instrument_general, vl::ui::page_midi};
    for (const vl::ui::Page page : pages) {
        for (const bool routed : {true, false}) {
            Rig rig;
            add_sample(rig);
            rig.view.page = page;
            rig.live->audio_settings_open = !routed;
            rig.live->configure_live_midi(rig.host.window);
            rig.live->audio_settings_open = false;
            rig.play(0x90, 67, 100);
            rig.deliver();
            SCOPED_TRACE(std::to_string(page) + (routed ? " routed" : " by the shell"));
            ASSERT_NE(rig.editor->midi_notes[67], 0) << "the note holds a channel";
            EXPECT_EQ(rig.host.host->queued_live_commands().size(), routed ? 1u : 0u);
            rig.play(0x90, 67, 0);
            rig.deliver();
            EXPECT_EQ(rig.editor->midi_notes[67], 0);
        }
    }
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
