// Command Z and the macro translator: the bytes that reach the MIDI byte hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "command_fixture.hpp"

namespace vl::test::command {
namespace {

// Clears the whole 32-byte slot first so that no older text follows a shorter macro. A text of 32
// characters or more is cut to the slot and leaves no terminating zero.
void put_macro(VlSong& song, unsigned offset, const std::string& text) {
    std::memset(song.midi.data() + offset, 0, 32);
    std::memcpy(song.midi.data() + offset, text.data(), std::min<std::size_t>(text.size(), 32));
}

// fixed(5) is 0x320 + 160 = 0x3C0.
constexpr unsigned fixed(unsigned k) { return 0x320 + 32 * k; }

// Plays row 0 (a note unless `voice` is false) and row 1 (the Z command),
// with `prepare` run on the voice just before row 1; returns the bytes sent
// on row 1's first tick.
std::vector<uint8_t> send(const std::string& macro, uint8_t parameter, bool voice = true,
                          const std::function<void(Player&)>& prepare = {}) {
    auto song = song_with({{0, 0, voice ? cell(60, 1) : cell(253, 0, 255)}, {1, 0, cell(253, 0, 255, Z, parameter)}});
    // Has to come before put_macro, whose text it would otherwise overwrite; with an empty macro
    // the default text stays.
    song->midi = default_midi_configuration();
    // The parameter picks the slot: 0x81 goes to fixed(1) at 0x340, and values below 0x80 to the
    // first parameterised macro.
    if (!macro.empty()) put_macro(*song, parameter < 0x80 ? 0x120 : fixed(parameter & 127), macro);
    Player p(song);
    p.tick(6);
    if (prepare) prepare(p);
    // Cleared after prepare, so that row 0's bytes do not count.
    p.rig->midi_bytes.clear();
    p.tick();
    return p.rig->midi_bytes;
}

using Bytes = std::vector<uint8_t>;

TEST(CommandMacro, Translation) {
    // Byte 60 of the voice holds the channel counted from one, so 3 comes out as the 2 in 0x92.
    // With these three volumes v gives 127.
    const auto full = [](Player& p) {
        p.voice().set_b(60, 3);
        p.voice().set_b(vr::note_volume, 64);
        p.voice().set_b(vr::channel_volume, 64);
        p.voice().set_b(vr::global_volume, 128);
    };
    struct Case {
        const char* name;
        std::string macro;
        uint8_t parameter;
        Bytes expected;
        std::function<void(Player&)> prepare = {};
    };
    // A hex digit waits for a second one. A space or a lowercase letter other than c, which fills
    // a digit's place, sends a waiting digit alone: "1z" gives 0x01 and then the parameter 0x81.
    // In "7-G.F" the characters between are passed over, and 7 and F still join to 0x7F.
    const Case cases[] = {
        {"the default parameterised macro", "", 0x40, {0xF0, 0xF0, 0x00, 0x40}},
        {"channel, note and velocity", "9c n v", 0x81, {0x92, 60, 127}, full},
        {"half the note volume", "v", 0x81, {64},
         [](Player& p) {
             p.voice().set_b(vr::note_volume, 32);
             p.voice().set_b(vr::channel_volume, 64);
             p.voice().set_b(vr::global_volume, 128);
         }},
        {"a silent velocity is sent as 1", "v", 0x81, {1}, [](Player& p) { p.voice().set_b(vr::note_volume, 0); }},
        {"a muted voice sends 0 for v and u", "v u", 0x81, {0, 0},
         [](Player& p) { p.voice().set_w(0, p.voice().flags() | vr::muted); }},
        {"u sends the final volume, 128 as 127", "u", 0x81, {127}, [](Player& p) { p.voice().set_b(vr::final_volume, 128); }},
        {"a trailing digit is a byte of its own", "C", 0x81, {0x0C}},
        {"a space ends a byte", "1 2", 0x81, {0x01, 0x02}},
        {"a letter ends a byte", "1z", 0x81, {0x01, 0x81}},
        {"letters other than the known ones send nothing", "1qB0", 0x81, {0x01, 0xB0}},
        {"other characters are ignored", "7-G.F", 0x81, {0x7F}},
        {"pan values", "x y", 0x81, {127, 64},
         [](Player& p) {
             p.voice().set_b(vr::pan, 64);
             p.voice().set_b(vr::shown_pan, 100);
         }},
        {"channel, program and bank", "h p b a", 0x81, {0, 9, 0, 3},
         [](Player& p) {
             // p, b and a send bytes 61, 62 and 63; the 255 set for b goes out as 0.
             p.voice().set_b(61, 9);
             p.voice().set_b(62, 255);
             p.voice().set_b(63, 3);
         }},
        {"o sends the offset memory", "o", 0x81, {0x21}, [](Player& p) { p.rig->set_ch_b(0, cf::o_memory, 0x21); }},
        {"Z85 reads the fixed macro at 0x3C0", "7F", 0x85, {0x7F}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(send(k.macro, k.parameter, true, k.prepare), k.expected);
    }
}

// SF2 on row 0 selects the slot at 0x120 + 64, and the choice still holds on row 1. The 7E in slot
// 0 would show if Z05 ignored it.
TEST(CommandMacro, SFxSelectsTheParameterisedMacro) {
    auto song = song_with({{0, 0, cell(60, 1, 255, S, 0xF2)}, {1, 0, cell(253, 0, 255, Z, 0x05)}});
    put_macro(*song, 0x120 + 2 * 32, "12z");
    put_macro(*song, 0x120, "7E");
    Player p(song);
    p.tick(6);
    p.rig->midi_bytes.clear();
    p.tick();
    EXPECT_EQ(p.rig->midi_bytes, (Bytes{0x12, 0x05}));
}

// The c in "9c" drops out, which leaves the 9 to be sent as 0x09.
TEST(CommandMacro, WithoutAVoiceTheVoiceLettersSendNothing) {
    EXPECT_EQ(send("9c", 0x81, false), (Bytes{0x09}));
    EXPECT_EQ(send("n v 5", 0x81, false), (Bytes{0x05}));
}

TEST(CommandMacro, MidiOutputOffSendsNothing) {
    EXPECT_EQ(send("1 2 3", 0x81, true, [](Player& p) { p.rig->set_w(mv::output_flags, 0); }), Bytes{});
}

// 32 digits 1 make 16 bytes of 0x11; a read past the slot would add 0x22.
TEST(CommandMacro, UnterminatedMacroStopsAtTheEndOfItsSlot) {
    auto song = song_with({{0, 0, cell(60, 1)}, {1, 0, cell(253, 0, 255, Z, 0x81)}});
    std::memset(song->midi.data() + fixed(1), '1', 32);
    put_macro(*song, fixed(2), "22");
    Player p(song);
    p.tick(6);
    p.rig->midi_bytes.clear();
    p.tick();
    EXPECT_EQ(p.rig->midi_bytes, Bytes(16, 0x11)) << "nothing of the following slot";

    // A macro that fills its slot with an odd count of digits ends with a byte of its own.
    auto odd = song_with({{0, 0, cell(60, 1)}, {1, 0, cell(253, 0, 255, Z, 0x81)}});
    std::memset(odd->midi.data() + fixed(1), '3', 32);
    // 31 digits and a blank: 15 pairs of 0x33, and the last 3 alone as 0x03.
    odd->midi[fixed(1) + 31] = ' ';
    put_macro(*odd, fixed(2), "44");
    Player q(odd);
    q.tick(6);
    q.rig->midi_bytes.clear();
    q.tick();
    Bytes expected(15, 0x33);
    expected.push_back(0x03);
    EXPECT_EQ(q.rig->midi_bytes, expected);
}

TEST(CommandMacro, ZDoesNotGoThroughTheHostTranslation) {
    auto song = song_with({{0, 0, cell(60, 1)}, {1, 0, cell(253, 0, 255, Z, 0x81)}});
    put_macro(*song, fixed(1), "55");
    Player p(song);
    p.tick(6);
    // Taken after row 0, so only the next tick is counted. Its one call is the tick macro's; the
    // 0x55 of Z goes out without adding a second.
    const int before = p.rig->midi_translate_calls;
    p.rig->midi_bytes.clear();
    p.tick();
    EXPECT_EQ(p.rig->midi_bytes, Bytes{0x55});
    EXPECT_EQ(p.rig->midi_translate_calls, before + 1) << "only the tick macro reaches the host";
}

}  // namespace
}  // namespace vl::test::command
