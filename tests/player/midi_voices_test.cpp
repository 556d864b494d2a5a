// MIDI instrument voices: macro translation, pitch wheel, the per-tick voice
// update, and a song with a MIDI instrument played through the player.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/music_layout.hpp"
#include "player/song_player.hpp"
#include "song/vl_song.hpp"
#include "support/pattern_grid.hpp"

namespace vl {
namespace {

using namespace vl::audio;
using Bytes = std::vector<uint8_t>;

// Reads one byte from each whitespace-separated base-16 word, so "92 3C 64" gives 0x92, 0x3C, 0x64
// and an empty text gives an empty list. The cast keeps the low eight bits, so words should stay
// within FF; a word that is no number makes std::stoul throw.
Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

// Clears the whole 32-byte slot before copying, so a text shorter than the default macro leaves
// none of the old tail behind. The copy length comes from the text alone, so it must stay below 32
// characters to keep a terminating zero and not reach the next slot.
void put_macro(MidiMacros& m, std::size_t offset, const char* text) {
    std::memset(m.data() + offset, 0, 32);
    std::memcpy(m.data() + offset, text, std::strlen(text));
}

// Volume 255 is the default for cells that give none; the song test passes 64 and 32 explicitly.
// That test also uses note 254 to end a note.
PatternCell cell(uint8_t note, uint8_t instrument = 0, uint8_t volume = 255) {
    return PatternCell{note, instrument, volume, 0, 0};
}

// Instrument mode, speed 6, tempo 125, global volume 128; the global macros
// of a plain General MIDI set-up.
std::shared_ptr<VlSong> midi_song() {
    auto song = std::make_shared<VlSong>();
    auto& h = song->header;
    std::memcpy(h.data(), "VORM", 4);
    // Bit 0x40 of this byte stays clear, which keeps the pitch wheel off. Tests that want wheel
    // messages set the bit later in the machine's copy of the header.
    h[44] = 1 | 4;
    h[48] = 128;
    h[49] = 48;
    h[50] = 6;
    h[51] = 125;
    h[52] = 128;
    for (int c = 0; c < 64; ++c) {
        // Pan 32 is the centre and goes out as 64; channel volume 64 is the full value that the
        // velocity sums below count on.
        h[64 + c] = 32;
        h[128 + c] = 64;
    }
    song->midi = default_midi_configuration();
    // Macros sit in slots of 32 bytes. In the order written here they serve note on, note off,
    // volume change, pan, bank and program; the letter c stands for the low digit of the status
    // byte, so MIDI channel 3 turns "9c" into 92.
    put_macro(song->midi, 96, "9c n v");
    put_macro(song->midi, 128, "9c n 0");
    put_macro(song->midi, 160, "Ac n u");
    put_macro(song->midi, 192, "Bc 0A x");
    put_macro(song->midi, 224, "Bc 00 a Bc 20 b");
    put_macro(song->midi, 256, "Cc p");
    song->patterns.push_back(test::make_pattern(4));
    song->orders = {0};
    return song;
}

struct Rig {
    std::shared_ptr<VlSong> song;
    std::unique_ptr<SongPlayer::State> st;
    std::vector<MidiMessage> got;

    explicit Rig(std::shared_ptr<VlSong> s = midi_song()) : song(std::move(s)) {
        st = std::make_unique<SongPlayer::State>(song, nullptr, SongPlayer::Mode::idle, SongPosition{}, true);
        // The receiver keeps the address of this Rig, so a Rig has to stay where it was built for
        // as long as its player state can send messages.
        st->midi_receiver = [this](const MidiMessage& m) { got.push_back(m); };
    }
    Core& core() { return st->core; }
    void b(uint32_t off, uint32_t v) { core().write(8, music_segment, off, v); }
    void w(uint32_t off, uint32_t v) { core().write(16, music_segment, off, v); }
    void d(uint32_t off, uint32_t v) { core().write(32, music_segment, off, v); }
    uint32_t rb(uint32_t off) { return core().read(8, music_segment, off); }
    uint32_t rw(uint32_t off) { return core().read(16, music_segment, off); }
    void macro(uint32_t offset, const char* text) {
        // Edits the running machine's macro memory, which uses the same offsets as put_macro does
        // in the song. The slot is zeroed first so that a shorter macro ends where its text ends.
        for (uint32_t k = 0; k < 32; ++k) core().write(8, 0x6000, offset + k, 0);
        for (uint32_t k = 0; text[k] != 0; ++k) core().write(8, 0x6000, offset + k, static_cast<uint8_t>(text[k]));
    }
    // A sounding MIDI voice v on host channel `channel` with full volumes.
    uint16_t voice(unsigned v, unsigned midi_channel, uint8_t note, unsigned channel = 0) {
        const uint16_t r = vr::record(v);
        w(r, vr::playing);
        b(r + 54, 100);
        // Ties the voice to its host channel twice, by record address here and by number at +58.
        // The release test shows bit 0x80 of +58 marking a voice that has left its channel.
        w(r + 56, hc::record(channel));
        b(r + 58, channel);
        b(r + 60, midi_channel);
        // Byte 61 holds the program and word 62 the bank, with 0xFFFF for no bank. The update test
        // replaces both to see the bank and program messages.
        b(r + 61, 0x80);
        w(r + 62, 0xFFFF);
        b(r + 50, note);
        b(r + 11, note);
        // With these volumes at 64 and the global volume at 128, the velocity is 64 x 128 x 64 /
        // 16 x 64 / 32768 = 64, the 40 seen in most expected notes.
        b(r + 32, 64);
        b(r + 34, 64);
        b(r + 35, 64);
        b(r + 36, 64);
        b(r + 37, 32);
        b(r + 42, 32);
        return r;
    }
    std::vector<Bytes> messages() const {
        // Drops the time stamps, so tests that check timing read got directly.
        std::vector<Bytes> out;
        for (const auto& m : got) out.push_back(m.bytes);
        return out;
    }
};

std::vector<Bytes> list(const std::vector<const char*>& items) {
    std::vector<Bytes> out;
    for (const char* s : items) out.push_back(hex(s));
    return out;
}

// Translates one macro per fresh Rig. A shared one would carry the running status from case to
// case, and a repeated status byte would then be left out of the stream.
TEST(MidiVoices, MacroTranslationVectors) {
    struct Case {
        const char* macro;
        unsigned midi_channel;
        uint8_t note;
        // voice byte +34 note volume, +36 sample global volume, music global volume
        uint8_t note_volume, sample_volume, global_volume;
        std::vector<const char*> messages;
    };
    // v = 64 x g x 64 / 16 x s / 32768 with the channel volume 64.
    const Case cases[] = {
        {"9c n v", 3, 60, 64, 100, 128, {"92 3C 64"}},
        {"9c n v", 16, 127, 64, 64, 128, {"9F 7F 40"}},
        {"9c n v", 1, 0, 64, 255, 128, {"90 00 7F"}},          // above 127 gives 127
        {"9c n v", 1, 0, 0, 64, 128, {"90 00 01"}},            // 0 gives 1
        {"9c n v", 1, 0, 64, 64, 0, {"90 00 01"}},
        {"9c  n   v", 2, 61, 64, 64, 64, {"91 3D 20"}},        // spaces only separate
        {"Cc 5", 10, 0, 64, 64, 128, {"C9 05"}},               // a lone trailing digit is a byte
        {"9c 3n", 1, 62, 64, 64, 128, {"90 03 3E"}},           // pending digit, then the letter
        {"9c nG v", 1, 62, 64, 64, 128, {"90 3E 40"}},         // other characters are ignored
        {"9c n vq", 1, 62, 64, 64, 128, {"90 3E 40"}},         // letters without a value send nothing
        {"C0 05 9c n v", 0, 60, 64, 64, 128, {"C0 05"}},       // no MIDI channel: stops at the c
        {"B0 07 u B0 08 h B0 09 m", 1, 60, 64, 64, 128, {"B0 07 40", "B0 08 05", "B0 09 3C"}},
        {"B0 0A x B0 0B y", 1, 60, 64, 64, 128, {"B0 0A 40", "B0 0B 40"}},
        {"B0 0C z B0 0D o", 1, 60, 64, 64, 128, {"B0 0C 44", "B0 0D 12"}},
        {"B0 00 a B0 20 b Cc p", 1, 60, 64, 64, 128, {"B0 00 00", "B0 20 00", "C0 7F"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        const uint16_t r = rig.voice(0, c.midi_channel, c.note, 5);
        // These writes must follow voice(), which sets the same bytes to their full values. The
        // first case gives 64 x 128 x 64 / 16 x 100 / 32768 = 100, sent as 64 in base 16.
        rig.b(r + 34, c.note_volume);
        rig.b(r + 36, c.sample_volume);
        rig.b(mv::global_volume, c.global_volume);
        // Bit 0x80 is set on top of channel 5, yet the h letter has to send 05: the mark is not
        // part of the channel number.
        rig.b(r + 58, 0x85);
        // Distinct values for the p, z and o letters, so that a letter reading the wrong byte
        // shows up as a wrong number in the message.
        rig.b(r + 61, 0x7F);
        rig.b(hc::record(5) + 7, 0x44);
        rig.b(hc::record(5) + 18, 0x12);
        rig.macro(96, c.macro);
        rig.st->midi_translate(rig.core(), r, hc::record(5), 96);
        std::vector<Bytes> expected;
        for (const char* m : c.messages) expected.push_back(hex(m));
        EXPECT_EQ(rig.messages(), expected) << c.macro;
    }
}

TEST(MidiVoices, PanLettersFollowThePanRules) {
    // Pan is doubled and held at 127, so 63 gives 126 and 64 gives 127 instead of 128. The values
    // 100 and 200 lie past the right edge and come out as the centre, 64.
    const std::pair<uint8_t, uint8_t> pans[] = {{0, 0}, {32, 64}, {63, 126}, {64, 127}, {100, 64}, {200, 64}};
    for (const auto& [pan, sent] : pans) {
        Rig rig;
        const uint16_t r = rig.voice(0, 1, 60);
        rig.b(r + 42, pan);
        rig.macro(96, "B0 0A x");
        rig.st->midi_translate(rig.core(), r, hc::record(0), 96);
        ASSERT_EQ(rig.got.size(), 1u);
        EXPECT_EQ(rig.got[0].bytes[2], sent) << int(pan);
    }
}

// The translator remembers the last status byte in the machine, while the assembler remembers it
// on the receiving side. The test first lets the two agree, then makes them disagree, then turns
// the output off.
TEST(MidiVoices, RunningStatusSpansMacrosAndTheSwitchSilencesAll) {
    Rig rig;
    const uint16_t a = rig.voice(0, 3, 60);
    const uint16_t b = rig.voice(1, 3, 64);
    rig.macro(96, "9c n v");
    rig.st->midi_translate(rig.core(), a, hc::record(0), 96);
    rig.st->midi_translate(rig.core(), b, hc::record(0), 96);
    EXPECT_EQ(rig.messages(), list({"92 3C 40", "92 40 40"}));
    EXPECT_EQ(rig.rb(mv::midi_status), 0x92u);
    // The second status byte was not sent: an assembler without running
    // status ignores the data bytes that follow.
    rig.got.clear();
    // A new assembler has no status yet, but the machine still holds 0x92 and so leaves that byte
    // out. The two data bytes arrive alone and form no message.
    rig.st->midi_stream = MidiStreamAssembler{};
    rig.st->midi_translate(rig.core(), b, hc::record(0), 96);
    EXPECT_TRUE(rig.got.empty());
    // MIDI output switched off: nothing at all.
    rig.w(mv::output_flags, 0);
    // 0xFF is a marker: if either call below, macro or pitch wheel, got as far as writing the
    // status, the last check would find another value.
    rig.b(mv::midi_status, 0xFF);
    rig.st->midi_stream.reset();
    rig.st->midi_translate(rig.core(), a, hc::record(0), 96);
    rig.st->midi_translate(rig.core(), a, hc::record(0), 0xF000);
    EXPECT_TRUE(rig.got.empty());
    EXPECT_EQ(rig.rb(mv::midi_status), 0xFFu);
}

TEST(MidiVoices, TranslationKeepsRegistersAndStampsMessages) {
    Rig rig;
    const uint16_t r = rig.voice(0, 1, 60);
    rig.macro(96, "9c n v");
    // The upper halves hold patterns too, so a translation that restores just the 16-bit registers
    // would fail. The checks come after a sent macro, an empty one and a second sent macro.
    rig.core().eax = 0x12345678;
    rig.core().esi = 0xAAAA0001;
    rig.core().edi = 0xBBBB0002;
    rig.st->midi_time = 1000;
    // Output protection moves the stamp 64 frames later, from 1000 to 1064; with it off the stamp
    // is midi_time itself.
    rig.st->output_protection = true;
    rig.st->midi_translate(rig.core(), r, hc::record(0), 96);
    ASSERT_EQ(rig.got.size(), 1u);
    EXPECT_EQ(rig.got[0].time, 1064u);
    rig.st->output_protection = false;
    rig.st->midi_translate(rig.core(), r, hc::record(0), 128 + 32 * 20);  // an empty macro
    // Status 80 differs from the 90 sent before. The second message has to come from this macro,
    // since the count of two leaves no room for one from the empty macro.
    rig.macro(128, "8c n 0");
    rig.st->midi_translate(rig.core(), r, hc::record(0), 128);
    ASSERT_EQ(rig.got.size(), 2u);
    EXPECT_EQ(rig.got[1].time, 1000u);
    EXPECT_EQ(rig.core().eax, 0x12345678u);
    EXPECT_EQ(rig.core().esi, 0xAAAA0001u);
    EXPECT_EQ(rig.core().edi, 0xBBBB0002u);
}

TEST(MidiVoices, FilterMacroSetsTheChannelFilterAndNeverReachesTheOutput) {
    Rig rig;
    const uint16_t r = rig.voice(0, 1, 60, 7);
    // Digits pair up without spaces, so the first group is the bytes F0 F0 00 30. The third byte
    // picks the cutoff (00) or the resonance (01) and the fourth is its value, stored for host
    // channel 7.
    rig.macro(96, "F0F00030 9c n v F0F0017F");
    rig.st->midi_translate(rig.core(), r, hc::record(7), 96);
    EXPECT_EQ(rig.st->mixer.cutoff[7], 0x30);
    EXPECT_EQ(rig.st->mixer.resonance[7], 0x7F);
    EXPECT_NE(rig.rw(r) & vr::volume_changed, 0u);
    EXPECT_EQ(rig.messages(), list({"90 3C 40"}));
    // Later notes still reach the output, and nothing piles up.
    rig.st->midi_translate(rig.core(), r, hc::record(7), 96);
    EXPECT_EQ(rig.messages(), list({"90 3C 40", "90 3C 40"}));
    // Leftover filter bytes in the assembler would grow with each note and could swallow the
    // messages after them.
    EXPECT_TRUE(rig.st->midi_stream.bytes.empty());
}

// The expected bends fit 12 x log2(now / start) x 8192 / depth. An octave up at depth 24 gives
// 4096; adding the centre 8192 makes 12288, split into seven-bit halves 00 and 60, low half first.
// The first three messages set the bend range to the depth.
TEST(MidiVoices, PitchWheelVectors) {
    struct Case {
        uint8_t depth;
        unsigned channel;
        uint32_t start, now;
        std::vector<const char*> messages;
    };
    const Case cases[] = {
        {24, 1, 4000, 8000, {"B0 65 00", "B0 64 00", "B0 06 18", "E0 00 60"}},   // bend 4096
        {24, 1, 4000, 2000, {"B0 65 00", "B0 64 00", "B0 06 18", "E0 00 20"}},   // bend -4096
        {2, 5, 8363, 8860, {"B4 65 00", "B4 64 00", "B4 06 02", "E4 7E 5F"}},    // 4093.68 -> 4094
        {1, 16, 1000, 1000u << 4, {"BF 65 00", "BF 64 00", "BF 06 01", "EF 7F 7F"}},  // above 8191
        {1, 1, 1u << 20, 1, {"B0 65 00", "B0 64 00", "B0 06 01", "E0 00 00"}},   // below -8192
        {1, 1, 1000, 0, {"B0 65 00", "B0 64 00", "B0 06 01", "E0 00 00"}},       // frequency 0
        {12, 1, 1000, 1000, {}},                                                 // no bend
        {0, 1, 1000, 2000, {}},                                                  // no depth
        {12, 0, 1000, 2000, {}},                                                 // no MIDI channel
        {12, 1, 0, 2000, {}},                                                    // no start frequency
    };
    for (const Case& c : cases) {
        Rig rig;
        // Header byte 44 gains bit 0x40, which allows the wheel, and byte 53 is the depth in
        // semitones. Both are written to the machine since the Rig has already loaded the song.
        rig.core().write(8, 0x4000, 44, 1 | 4 | 0x40);
        rig.core().write(8, 0x4000, 53, c.depth);
        const uint16_t r = rig.voice(0, c.channel, 60);
        // The voice keeps the frequency its note started with at +28 and the present one at +16;
        // the bend is the distance between them.
        rig.d(r + 28, c.start);
        rig.d(r + 16, c.now);
        // An offset of 0xF000 asks for the pitch wheel instead of naming a macro slot.
        rig.st->midi_translate(rig.core(), r, hc::record(0), 0xF000);
        EXPECT_EQ(rig.messages(), list(c.messages)) << int(c.depth) << " " << c.start << " " << c.now;
    }
    // Without pitch-wheel control in the header nothing is sent.
    Rig rig;
    rig.core().write(8, 0x4000, 53, 24);
    const uint16_t r = rig.voice(0, 1, 60);
    rig.d(r + 28, 4000);
    rig.d(r + 16, 8000);
    rig.st->midi_translate(rig.core(), r, hc::record(0), 0xF000);
    EXPECT_TRUE(rig.got.empty());
}

TEST(MidiVoices, RangeIsSentOncePerChannelAndEqualValuesAreNotRepeated) {
    Rig rig;
    rig.core().write(8, 0x4000, 44, 1 | 4 | 0x40);
    rig.core().write(8, 0x4000, 53, 24);
    const uint16_t r = rig.voice(0, 1, 60);
    rig.d(r + 28, 4000);
    rig.d(r + 16, 8000);
    rig.st->midi_translate(rig.core(), r, hc::record(0), 0xF000);
    // The frequency has not moved, so this call sends nothing, although its offset differs; 0xF123
    // is taken as a wheel request too.
    rig.st->midi_translate(rig.core(), r, hc::record(0), 0xF123);
    rig.d(r + 16, 2000);
    rig.st->midi_translate(rig.core(), r, hc::record(0), 0xF000);
    EXPECT_EQ(rig.messages(), list({"B0 65 00", "B0 64 00", "B0 06 18", "E0 00 60", "E0 00 20"}));
    // Bit 0 stands for MIDI channel 1. Once it is set, the three range messages are left out,
    // which is why the third call sends the wheel alone.
    EXPECT_EQ(rig.st->midi_rpn_sent, 1u);
    // The remembered value includes the centre: -4096 + 8192 = 4096.
    EXPECT_EQ(rig.st->midi_pitch[0], 4096u);
}

TEST(MidiVoices, UpdateSendsBankProgramNoteVolumePanAndPitch) {
    Rig rig;
    rig.core().write(8, 0x4000, 44, 1 | 4 | 0x40);
    rig.core().write(8, 0x4000, 53, 12);
    const uint16_t r = rig.voice(3, 2, 60);
    // The high byte 02 goes out through the a letter and the low byte 03 through b.
    rig.w(r + 62, 0x0203);
    rig.b(r + 61, 5);
    // Byte 55 is the pan that is remembered per MIDI channel, 40 here, while the message takes its
    // value from +42 and so still says 64.
    rig.b(r + 55, 40);
    rig.d(r + 16, 8363);
    // A wheel left off centre on MIDI channel 2 must be put back before the note sounds, hence E1
    // 00 40 ahead of 91 3C 40.
    rig.st->midi_pitch[1] = 100;
    rig.b(r + 76, 9);
    // The update has to consume these request bits and leave playing and 0x0004 alone. The volume
    // change adds no message of its own, because the new note already carries the velocity.
    rig.w(r, vr::playing | vr::new_note | vr::volume_changed | 0x8000 | vr::recalc_volume | 0x0004);
    rig.st->update_midi(rig.core());
    EXPECT_EQ(rig.messages(),
              list({"B1 00 02", "B1 20 03", "C1 05", "E1 00 40", "91 3C 40", "B1 0A 40"}));
    EXPECT_EQ(rig.rw(r), unsigned{vr::playing | 0x0004});
    EXPECT_EQ(rig.core().read(32, music_segment, r + 28), 8363u);
    EXPECT_EQ(rig.rb(r + 44), 9u);
    EXPECT_EQ(rig.rb(r + 76), 1u);
    EXPECT_EQ(rig.st->midi_banks[1], 0x0203u);
    EXPECT_EQ(rig.st->midi_programs[1], 5u);
    EXPECT_EQ(rig.st->midi_pans[1], 40u);

    // The same note again: no bank, program or pan; a volume change alone.
    rig.got.clear();
    // The wheel is now at its centre as well, so it needs no reset either.
    rig.w(r, vr::playing | vr::new_note | 0x8000);
    rig.st->update_midi(rig.core());
    EXPECT_EQ(rig.messages(), list({"91 3C 40"}));
    rig.got.clear();
    rig.w(r, vr::playing | vr::volume_changed);
    rig.st->update_midi(rig.core());
    EXPECT_EQ(rig.messages(), list({"A1 3C 40"}));
    EXPECT_EQ(rig.rb(r + 44), 1u);

    // A slide: the pitch wheel.
    rig.got.clear();
    // Twice the start frequency at depth 12 gives a bend of 8192, one above the limit, so it is
    // held at 8191 and sent as 7F 7F. The range goes out here for the first time; centring the
    // wheel did not need it.
    rig.d(r + 16, 2 * 8363);
    rig.w(r, vr::playing | vr::rate_changed);
    rig.st->update_midi(rig.core());
    EXPECT_EQ(rig.messages(), list({"B1 65 00", "B1 64 00", "B1 06 0C", "E1 7F 7F"}));
}

TEST(MidiVoices, MutedVoiceKeepsItsChangesUntilUnmuted) {
    Rig rig;
    const uint16_t r = rig.voice(0, 1, 60);
    // The pending change must survive both silent updates, then be sent once: the update after
    // unmuting clears the bit, so the last one adds nothing.
    rig.w(r, vr::playing | vr::muted | vr::volume_changed);
    rig.st->update_midi(rig.core());
    rig.st->update_midi(rig.core());
    EXPECT_TRUE(rig.got.empty());
    EXPECT_EQ(rig.rw(r), unsigned{vr::playing | vr::muted | vr::volume_changed});
    rig.w(r, vr::playing | vr::volume_changed);
    rig.st->update_midi(rig.core());
    rig.st->update_midi(rig.core());
    EXPECT_EQ(rig.messages(), list({"A0 3C 40"}));
}

TEST(MidiVoices, ReleasePassSendsNoteOffAndLetsTheChannelGo) {
    Rig rig;
    const uint16_t r = rig.voice(2, 4, 67, 3);
    const uint16_t other = rig.voice(3, 4, 50, 4);  // not stopped
    rig.w(other, vr::playing);
    // Releasing the voice should clear bit 0x04 and keep bit 0x01. It also sets 0x80 in the
    // voice's channel number, turning 3 into 0x83.
    rig.b(hc::record(3), 0x05);
    rig.w(r, vr::playing | vr::stop);
    rig.st->update_midi(rig.core());
    EXPECT_EQ(rig.messages(), list({"93 43 00"}));
    EXPECT_EQ(rig.rw(r), 0u);
    EXPECT_EQ(rig.rb(r + 58), 0x83u);
    EXPECT_EQ(rig.rb(hc::record(3)), 0x01u);
    // A voice that already left its channel keeps the channel's flags.
    rig.got.clear();
    // The voice still holds 0x83 from the first pass. The note off is sent again, but the channel
    // may belong to another voice by now, so its flags stay as set here.
    rig.b(hc::record(3), 0x05);
    rig.w(r, vr::playing | vr::stop);
    rig.st->update_midi(rig.core());
    EXPECT_EQ(rig.messages(), list({"93 43 00"}));
    EXPECT_EQ(rig.rb(hc::record(3)), 0x05u);
}

// A song whose instrument 1 plays on MIDI channel 2 with program 7: the
// messages come out at the frames of their rows.
TEST(MidiVoices, SongWithMidiInstrumentEmitsItsPatternOnTime) {
    auto song = midi_song();
    InstrumentRecord ins = default_instrument_record();
    ins[60] = 2;     // MIDI channel
    ins[61] = 7;     // program
    ins[62] = 0xFF;  // no bank
    ins[63] = 0xFF;
    song->instruments.push_back(ins);
    song->patterns[0] = test::make_pattern(16, {{0, 0, cell(60, 1, 64)}, {4, 0, cell(254)}, {8, 0, cell(67, 1, 32)}, {12, 0, cell(254)}});
    song->orders = {0};

    SongPlayer player;
    std::vector<MidiMessage> got;
    player.set_midi_receiver([&](const MidiMessage& m) { got.push_back(m); });
    player.start(song, nullptr, SongPlayer::Mode::song, SongPosition{}, false);
    // The host sets the origin of every block to the frames played so far.
    std::vector<int16_t> block(2 * 1000);
    // The song lasts 16 x 5292 = 84672 frames and 100 blocks cover 100000, so a song that wrongly
    // started over would show extra messages. The limit also ends the loop if playback never
    // stops.
    for (uint64_t k = 0; k < 100 && player.playing(); ++k) {
        // Must come before the render call whose messages it dates. Row 4 starts at frame 21168,
        // so its note off falls in block 21 and is stamped 31000 + 168.
        player.set_midi_time_origin(10000 + 1000 * k);
        player.render(block.data(), 1000);
    }

    // Each row lasts 6 ticks of 882 frames.
    const uint64_t row = 6 * 882;
    std::vector<std::pair<uint64_t, Bytes>> seen;
    for (const auto& m : got) seen.emplace_back(m.time, m.bytes);
    ASSERT_GE(seen.size(), 4u);
    const std::vector<std::pair<uint64_t, Bytes>> expected = {
        {10000, hex("C1 07")},
        {10000, hex("91 3C 7F")},  // 64 x 128 x 64 / 16 x 128 / 32768 = 128, sent as 127
        {10000, hex("B1 0A 40")},  // centre pan
        {10000 + 4 * row, hex("91 3C 00")},
        {10000 + 8 * row, hex("91 43 40")},  // volume 32
        {10000 + 12 * row, hex("91 43 00")},
    };
    // Program and pan appear once: the second note finds both unchanged on its MIDI channel.
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vl
