// Voice allocation: new-note actions, duplicate checks, stealing, MIDI notes.
#include <gtest/gtest.h>

#include "voice_fixture.hpp"

namespace vl::test::voice {
namespace {

constexpr uint16_t kAllocate = 0x8700;

struct Allocation {
    bool ok;
    unsigned voice;
    uint8_t ch;            // CH on return
    uint8_t flags_before;  // the channel's flag byte before the caller stores it back
};

struct AllocRig {
    std::unique_ptr<EngineRig> rig;

    explicit AllocRig(std::vector<InstrumentSpec> instruments, std::vector<SampleSpec> samples = {})
        : rig(make_rig(make_voice_song(instruments, samples.empty() ? std::vector<SampleSpec>(8) : samples, 4, {}))) {}

    // What PreInitCommand and InitNoCommand do around the allocator: fill the
    // channel's note fields, pass the flags in CH, store CH back and give a
    // started voice its note volume.
    Allocation allocate(unsigned channel, uint8_t note, uint8_t instrument, uint8_t sample,
                        uint8_t midi_channel = 0) {
        EngineRig& r = *rig;
        r.set_ch_b(channel, hc::note, note);
        r.set_ch_b(channel, hc::instrument, instrument);
        r.set_ch_b(channel, hc::translated_note, note);
        r.set_ch_b(channel, hc::sample, sample);
        r.set_ch_b(channel, hc::midi_channel, midi_channel);
        r.core.di = hc::record(channel);
        r.core.cx = static_cast<uint16_t>((r.ch_b(channel, hc::flags) << 8) | 0x5A);
        run(r, kAllocate);
        Allocation a{!r.core.is_set(Cpu::CF), voice_index(r.core.si), r.core.ch,
                     static_cast<uint8_t>(r.ch_b(channel, hc::flags))};
        EXPECT_EQ(r.core.cl, 0x5A) << "CL kept";
        // As the note set-up does: a started note gives the channel its voice.
        r.set_ch_b(channel, hc::flags, a.ok ? (a.ch | hc::has_voice) & ~hc::porta_target : a.ch);
        if (a.ok) voice(r, a.voice).set_b(vr::note_volume, 64);
        return a;
    }
};

// Fills every voice with a playing foreground voice of channel 63 and a
// sample number the stealing stages do not count, so that a test can lay out
// the voices it means.
void fill_voices(EngineRig& rig) {
    for (unsigned n = 0; n < 256; ++n) {
        VoiceView v = voice(rig, n);
        v.set_w(vr::flags, vr::playing);
        v.set_b(vr::channel_number, 63);
        v.set_b(vr::sample, 150);
        v.set_b(vr::final_volume, 0);
    }
}

void place(EngineRig& rig, unsigned n, unsigned channel, bool background, uint8_t sample, uint8_t loudness) {
    VoiceView v = voice(rig, n);
    v.set_w(vr::flags, vr::playing);
    v.set_b(vr::channel_number, channel | (background ? 0x80 : 0));
    v.set_b(vr::sample, sample);
    v.set_b(vr::final_volume, loudness);
}

TEST(VoiceAllocation, SampleModeUsesTheChannelsOwnVoice) {
    AllocRig a{{}, {SampleSpec{}, SampleSpec{.length = 0}}};
    const Allocation first = a.allocate(5, 60, 1, 1);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.voice, 5u);
    EXPECT_EQ(first.ch & hc::has_voice, 0) << "CH is returned as it came in";
    VoiceView v = voice(*a.rig, 5);
    EXPECT_EQ(v.flags(), 0x0133u);
    EXPECT_EQ(v.b(vr::channel_number), 5u);
    EXPECT_EQ(v.w(vr::host_channel), hc::record(5));
    EXPECT_EQ(v.b(vr::global_volume), 128u);
    EXPECT_EQ(v.w(vr::fade), 1024u);
    EXPECT_EQ(v.b(vr::sample), 0u);
    EXPECT_EQ(a.rig->b(mt::sample_tags + 0), 4u);

    // A sample without data fails and leaves the voice stopped.
    a.rig->set_ch_b(5, hc::flags, hc::has_voice);
    const Allocation empty = a.allocate(5, 60, 2, 2);
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.ch & hc::has_voice, 0);
    EXPECT_EQ(v.flags(), vr::stop);
}

TEST(VoiceAllocation, InstrumentZeroTouchesNothing) {
    AllocRig a{{InstrumentSpec{}}};
    ASSERT_TRUE(a.allocate(0, 60, 1, 1).ok);
    const Allocation none = a.allocate(0, 62, 0, 0);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.ch & hc::has_voice, hc::has_voice) << "CH unchanged";
    EXPECT_EQ(voice(*a.rig, 0).flags(), 0x0133u);
    EXPECT_EQ(a.rig->ch_w(0, hc::voice), vr::record(0));
}

// New-note actions on the channel's previous voice, and the silent voice that
// is cut whatever its action.
TEST(VoiceAllocation, NewNoteActions) {
    struct Case {
        const char* name;
        uint8_t action;
        bool silent;
        uint16_t old_flags;
        bool old_background;
        unsigned new_voice;
    };
    const Case cases[] = {
        {"cut reuses the voice", 0, false, 0x0133, false, 0},
        {"continue", 1, false, 0x0133, true, 1},
        {"note off", 2, false, 0x0133 | vr::released | vr::loop_changed, true, 1},
        {"fade", 3, false, 0x0133 | vr::fading, true, 1},
        {"fade (any action above 3)", 7, false, 0x0133 | vr::fading, true, 1},
        {"continue on a silent voice cuts", 1, true, 0x0133, false, 0},
        {"note off on a silent voice cuts", 2, true, 0x0133, false, 0},
    };
    // Sustain loop and loop, so that the note-off visibly leaves the sustain loop.
    SampleSpec looped{.length = 1000, .flags = 1 | 0x10 | 0x20, .loop_start = 100, .loop_end = 900,
                      .sustain_start = 200, .sustain_end = 300};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocRig a{{InstrumentSpec{.new_note_action = c.action}}, {looped}};
        const Allocation first = a.allocate(2, 60, 1, 1);
        ASSERT_TRUE(first.ok);
        VoiceView old = voice(*a.rig, first.voice);
        a.rig->core.si = old.at;
        run(*a.rig, tick_symbol("GetLoopInformation"));
        EXPECT_EQ(old.d(vr::loop_start), 200u);
        old.set_w(vr::flags, 0x0133);
        if (c.silent) old.set_b(vr::channel_volume, 0);

        const Allocation second = a.allocate(2, 64, 1, 1);
        ASSERT_TRUE(second.ok);
        EXPECT_EQ(second.voice, c.new_voice);
        EXPECT_EQ(a.rig->ch_w(2, hc::voice), vr::record(c.new_voice));
        if (c.new_voice != first.voice) {
            EXPECT_EQ(old.flags(), c.old_flags);
            EXPECT_EQ(old.b(vr::channel_number), c.old_background ? 0x82u : 2u);
            if (c.old_flags & vr::released) {
                EXPECT_EQ(old.d(vr::loop_start), 100u) << "released: the plain loop";
                EXPECT_EQ(old.d(vr::loop_end), 900u);
            }
        }
        VoiceView now = voice(*a.rig, second.voice);
        EXPECT_EQ(now.flags(), 0x0133u);
        EXPECT_EQ(now.b(vr::note), 64u);
        EXPECT_EQ(now.b(vr::channel_number), 2u);
    }
}

// Duplicate check types (1 note, 2 sample, 3 instrument) and actions (0 cut,
// 1 note off, 2 fade) against the channel's background voice.
TEST(VoiceAllocation, DuplicateChecks) {
    struct Case {
        uint8_t type, action;
        uint8_t second_note, second_sample;
        bool matches;
    };
    const Case cases[] = {
        {1, 0, 60, 2, true},  {1, 1, 60, 2, true},  {1, 2, 60, 2, true},  {1, 1, 61, 1, false},
        {2, 0, 61, 1, true},  {2, 1, 61, 1, true},  {2, 2, 61, 1, true},  {2, 1, 60, 2, false},
        {3, 0, 61, 2, true},  {3, 1, 62, 3, true},  {3, 2, 63, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " action " << int(c.action) << " note "
                                        << int(c.second_note) << " sample " << int(c.second_sample));
        AllocRig a{{InstrumentSpec{.new_note_action = 1, .dup_type = c.type, .dup_action = c.action}}};
        const Allocation first = a.allocate(4, 60, 1, 1);
        ASSERT_TRUE(first.ok);
        VoiceView old = voice(*a.rig, first.voice);
        EXPECT_EQ(old.b(40), c.type);
        EXPECT_EQ(old.b(41), c.action);
        const Allocation second = a.allocate(4, c.second_note, 1, c.second_sample);
        ASSERT_TRUE(second.ok);
        if (!c.matches) {
            EXPECT_EQ(old.flags(), 0x0133u);
            EXPECT_EQ(second.voice, 1u);
            continue;
        }
        switch (c.action) {
        case 0:
            // The cut voice is free at once and is the first free voice again.
            EXPECT_EQ(second.voice, first.voice);
            break;
        case 1:
            EXPECT_EQ(old.flags() & (vr::released | vr::stop), vr::released);
            EXPECT_EQ(old.w(40), 0u) << "matched once only";
            EXPECT_EQ(second.voice, 1u);
            break;
        default:
            EXPECT_EQ(old.flags() & (vr::fading | vr::stop), vr::fading);
            EXPECT_EQ(old.w(40), 0u);
            EXPECT_EQ(second.voice, 1u);
            break;
        }
    }
}

// Only playing background voices of this channel with the same instrument,
// the same compared field and the same stored action match.
TEST(VoiceAllocation, DuplicateCheckMatchesOnlyTheChannelsBackgroundVoices) {
    AllocRig a{{InstrumentSpec{.dup_type = 2, .dup_action = 2}}};
    EngineRig& r = *a.rig;
    struct Other {
        uint8_t owner, instrument, sample, action;
        uint16_t flags;
    };
    const Other others[] = {
        {0x81, 1, 0, 2, 0x0133},  // background voice of another channel
        {0x02, 1, 0, 2, 0x0133},  // foreground voice of this channel
        {0x82, 1, 0, 1, 0x0133},  // another stored action
        {0x82, 2, 0, 2, 0x0133},  // another instrument
        {0x82, 1, 5, 2, 0x0133},  // another sample
        {0x82, 1, 0, 2, 0x0200},  // not playing
    };
    for (unsigned n = 0; n < std::size(others); ++n) {
        VoiceView v = voice(r, n);
        v.set_w(vr::flags, others[n].flags);
        v.set_b(vr::channel_number, others[n].owner);
        v.set_b(vr::instrument, others[n].instrument);
        v.set_b(vr::sample, others[n].sample);
        v.set_b(41, others[n].action);
    }
    const Allocation got = a.allocate(2, 60, 1, 1);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.voice, 5u) << "the stopped voice is the first free one";
    for (unsigned n = 0; n < 5; ++n) EXPECT_EQ(voice(r, n).flags(), 0x0133u) << "voice " << n;

    // The same layout with a matching voice: it fades.
    VoiceView match = voice(r, 7);
    match.set_w(vr::flags, 0x0133);
    match.set_b(vr::channel_number, 0x82);
    match.set_b(vr::instrument, 1);
    match.set_b(vr::sample, 0);
    match.set_b(41, 2);
    for (uint16_t f : {vr::note_volume, vr::channel_volume, vr::global_volume}) match.set_b(f, 64);
    r.set_ch_b(2, hc::flags, 0);
    ASSERT_TRUE(a.allocate(2, 60, 1, 1).ok);
    EXPECT_EQ(match.flags(), 0x0133u | vr::fading);
}

// Stealing when every voice plays. Voices of the filler are foreground
// voices of channel 63 with an uncounted sample.
TEST(VoiceAllocation, StealingOrder) {
    struct Placed {
        unsigned voice, channel;
        bool background;
        uint8_t sample, loudness;
    };
    struct Case {
        const char* name;
        uint8_t note_sample;  // 1-based, as in channel +15
        std::vector<Placed> voices;
        int expected;  // -1: the allocation fails
    };
    const Case cases[] = {
        {"no background voice: failure", 1, {}, -1},
        {"sample stage: quietest background voice of the most used sample, first of ties",
         1,
         {{10, 1, false, 4, 0}, {11, 2, true, 4, 40}, {12, 3, true, 4, 12}, {13, 4, true, 4, 12},
          {20, 5, true, 6, 1}, {21, 5, true, 6, 2}, {22, 5, false, 6, 3}, {23, 5, false, 6, 4}},
         12},
        {"sample stage ties go to the lower sample number",
         1,
         {{30, 1, true, 9, 5}, {31, 1, true, 9, 5}, {32, 1, true, 9, 5}, {40, 2, true, 3, 7}, {41, 2, true, 3, 9},
          {42, 2, true, 3, 8}},
         40},
        {"most used sample without a background voice: channel stage",
         1,
         {{10, 7, false, 4, 0}, {11, 7, false, 4, 0}, {12, 7, false, 4, 0}, {50, 3, true, 0, 20},
          {51, 3, true, 1, 30}},
         50},
        {"channel stage: a voice of another sample that is heard elsewhere; then the quietest of its sample, "
         "last of equals",
         8,
         {{60, 3, true, 7, 50}, {61, 3, true, 7, 20}, {62, 3, true, 9, 10}, {63, 3, false, 11, 0},
          {90, 5, true, 9, 10}},
         90},
        {"channel stage: a voice whose sample is heard nowhere else is passed over",
         6,
         {{60, 3, true, 9, 5}, {61, 3, true, 7, 40}, {62, 3, true, 7, 30}, {63, 3, false, 11, 0}},
         62},
        {"no channel with two voices left: quietest background voice, last of equals",
         1,
         {{70, 1, true, 31, 30}, {71, 2, true, 32, 10}, {72, 4, true, 33, 10}},
         72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocRig a{{InstrumentSpec{}}};
        fill_voices(*a.rig);
        for (const Placed& p : c.voices) place(*a.rig, p.voice, p.channel, p.background, p.sample, p.loudness);
        const Allocation got = a.allocate(9, 60, 1, c.note_sample);
        if (c.expected < 0) {
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.ch & hc::has_voice, 0);
            continue;
        }
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.voice, static_cast<unsigned>(c.expected));
        EXPECT_EQ(voice(*a.rig, got.voice).b(vr::channel_number), 9u);
    }
}

// MIDI instruments play through the pseudo-sample 101 (header 100 at 63912).
TEST(VoiceAllocation, MidiNotesUseThePseudoSample) {
    AllocRig a{{InstrumentSpec{.new_note_action = 1, .global_volume = 96, .midi_channel = 3, .midi_program = 17}}};
    EngineRig& r = *a.rig;
    r.set_ch_b(0, hc::midi_program, 17);
    const Allocation first = a.allocate(0, 60, 1, 101, 3);
    ASSERT_TRUE(first.ok);
    VoiceView v = voice(r, first.voice);
    EXPECT_EQ(v.b(vr::sample), 100u);
    EXPECT_EQ(v.w(vr::sample_header), 63912u);
    EXPECT_EQ(v.b(vr::global_volume), 96u) << "pseudo-sample global volume 64 x 96 >> 6";
    EXPECT_EQ(v.b(60), 3u);
    EXPECT_EQ(v.b(61), 17u);
    EXPECT_EQ(v.b(vr::midi_note), 60u);
    EXPECT_EQ(r.b(mt::sample_tags + 100), 4u);

    // The same note again on another channel: the MIDI duplicate check stops
    // the first voice and takes it from its channel.
    const Allocation second = a.allocate(1, 60, 1, 101, 3);
    ASSERT_TRUE(second.ok);
    EXPECT_NE(second.voice, first.voice);
    EXPECT_TRUE(v.flags() & vr::stop);
    EXPECT_EQ(v.b(vr::channel_number), 0x80u);
    EXPECT_EQ(r.ch_b(0, hc::flags) & hc::has_voice, 0u);

    // A different note leaves the second voice alone.
    const Allocation third = a.allocate(2, 61, 1, 101, 3);
    ASSERT_TRUE(third.ok);
    EXPECT_FALSE(voice(r, second.voice).flags() & vr::stop);
}

TEST(VoiceAllocation, MidiNotesUseTheVoicesAboveTheNoteRange) {
    AllocRig a{{InstrumentSpec{.midi_channel = 1}}};
    EngineRig& r = *a.rig;
    r.set_w(mv::voice_count, 200);
    const Allocation got = a.allocate(0, 60, 1, 101, 1);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.voice, 200u);
    EXPECT_EQ(r.w(mv::alloc_first), vr::record(200));
    EXPECT_EQ(r.w(mv::alloc_count), 56u);

    // A free voice that a channel still names is passed over for MIDI notes.
    VoiceView next = voice(r, 201);
    next.set_w(vr::host_channel, hc::record(7));
    r.set_ch_w(7, hc::voice, next.at);
    const Allocation skipped = a.allocate(1, 62, 1, 101, 1);
    ASSERT_TRUE(skipped.ok);
    EXPECT_EQ(skipped.voice, 202u);
}

TEST(VoiceAllocation, InstrumentSetUp) {
    InstrumentSpec spec{.new_note_action = 2, .dup_type = 1, .dup_action = 2, .global_volume = 100,
                        .default_pan = 10};
    spec.volume = Envelope{.on = true, .nodes = {{64, 0}, {0, 10}}};
    spec.pitch = Envelope{.on = true, .nodes = {{0, 0}}};
    AllocRig a{{spec}, {SampleSpec{.global_volume = 32}}};
    const Allocation got = a.allocate(3, 60, 1, 1);
    ASSERT_TRUE(got.ok);
    VoiceView v = voice(*a.rig, got.voice);
    EXPECT_EQ(v.flags(), 0x0133u | 0x1000u | 0x4000u);
    EXPECT_EQ(v.b(vr::new_note_action), 2u);
    EXPECT_EQ(v.w(40), 0x0201u);
    EXPECT_EQ(v.b(vr::global_volume), 50u) << "32 x 100 >> 6";
    EXPECT_EQ(v.b(vr::pan), 10u);
    EXPECT_EQ(v.b(43), 10u);
    EXPECT_EQ(v.d(80), 0x400000u);
    EXPECT_EQ(v.w(62), 255u);
    EXPECT_EQ(a.rig->b(mt::instrument_tags + 1), 4u);
    EXPECT_TRUE(got.flags_before & hc::random_pending);
}

}  // namespace
}  // namespace vl::test::voice
