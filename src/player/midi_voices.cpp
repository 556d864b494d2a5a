// MIDI instrument voices: the macro translator that replaces the effect
// program's own entry at 0xA140, and the per-tick update of the voices whose
// sample number is 100 (bound at 0xC050). Every byte goes through the mixer's
// filter-macro parser and the MIDI stream assembler, and each complete message
// is stamped and handed to the receiver.
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/music_layout.hpp"
#include "player/player_machine.hpp"
#include "player/song_player.hpp"

namespace vl {

using namespace vl::audio;

namespace {

using player_machine::kSong;
// Segment holding the macro texts; the macro numbers below, from 96 to 256, are offsets into it.
constexpr uint16_t kMacros = midi_config_segment_default;
using player_machine::kMidiSample;

constexpr unsigned kNoteOn = 96;
constexpr unsigned kNoteOff = 128;
constexpr unsigned kChangeVolume = 160;
constexpr unsigned kChangePan = 192;
constexpr unsigned kBankSelect = 224;
constexpr unsigned kProgramChange = 256;
// Not an offset: midi_translate() takes any macro number from here up as a request for a pitch
// wheel update, which has no text.
constexpr unsigned kPitchWheel = 0xF000;

constexpr uint8_t kPitchWheelControl = 0x40;  // song header byte 44
constexpr uint16_t kPitchDepth = 53;           // song header byte

// The offset wraps at 64 KB, as a 16-bit address does.
uint32_t read8(Core& core, uint16_t segment, uint32_t offset) { return core.read(8, segment, offset & 0xFFFF); }

bool output_on(Core& core) { return (core.read(16, music_segment, mv::output_flags) & 1) != 0; }

// Pan as the macro letters x and y send it: 2 x pan, surround (100) as 64.
uint8_t macro_pan(uint32_t pan) {
    // Pan 32 gives 64 and pan 64 gives 128, which is cut to 127 to stay a data byte; anything
    // above 64, not just 100, comes out as 64.
    const uint32_t v = 2 * pan;
    if (v <= 127) return static_cast<uint8_t>(v);
    return v == 128 ? 127 : 64;
}

// Sends one byte the way the host translator does: the MIDI switch, running
// status through music byte 300, then the mixer's filter parser and the
// assembler with AX, DI and SI set as the parser reads them.
class Emitter {
public:
    Emitter(SongPlayer::State& state, Core& core, std::function<void()> deliver)
        : state_(state), core_(core), deliver_(std::move(deliver)) {}

    void operator()(uint8_t byte, unsigned voice, unsigned channel) {
        if (!output_on(core_)) return;
        if (byte >= 0x80 && byte <= 0xEF) {
            // A repeated channel status is dropped before both the mixer and the assembler; the
            // latter rebuilds the message from its own running status. Bytes from F0 up neither
            // consult nor change the stored status.
            if (read8(core_, music_segment, mv::midi_status) == byte) return;
            core_.write(8, music_segment, mv::midi_status, byte);
        }
        const uint16_t ax = core_.ax, di = core_.di, si = core_.si;
        // Puts the three registers back on every way out, also when a call below throws, so the
        // caller's machine state is unchanged in them.
        struct Restore {
            Core& c;
            uint16_t ax, di, si;
            ~Restore() {
                c.ax = ax;
                c.di = di;
                c.si = si;
            }
        } restore{core_, ax, di, si};
        core_.ax = byte;
        core_.di = static_cast<uint16_t>(channel);
        core_.si = static_cast<uint16_t>(voice);
        state_.mixer.midi_byte(core_, music_segment);
        state_.midi_stream.accept(byte);
        // Runs after each byte, because a finished message has to be taken before the assembler
        // accepts another.
        deliver_();
    }

private:
    SongPlayer::State& state_;
    Core& core_;
    std::function<void()> deliver_;
};

// Pitch wheel of one voice after its frequency changed: the bend from the
// note's start frequency in 1/8192 of the song's depth, with the depth sent
// once per MIDI channel as registered parameter 0.
void pitch_wheel_update(SongPlayer::State& s, Core& core, Emitter& emit, unsigned voice, unsigned channel) {
    const uint32_t flags44 = read8(core, kSong, 44);
    const uint32_t depth = read8(core, kSong, kPitchDepth);
    const uint32_t start = core.read(32, music_segment, (voice + 28) & 0xFFFF);
    const uint32_t c = read8(core, music_segment, voice + 60);
    // Depth and start frequency are divisors below, and c - 1 indexes 16-entry state and selects a
    // bit of a 16-bit mask, so these values have to be ruled out first.
    if ((flags44 & kPitchWheelControl) == 0 || depth == 0 || start == 0 || c < 1 || c > 16) return;
    const uint32_t now = core.read(32, music_segment, (voice + 16) & 0xFFFF);

    // Extended precision, rounded to nearest even. A frequency of 0 gives an
    // infinitely low bend; clamp before converting so it stays defined.
    long double bend = 98304.0L / static_cast<long double>(depth) *
                       std::log2(static_cast<long double>(now) / static_cast<long double>(start));
    // 98304 is 12 x 8192, so the depth counts semitones. With depth 24, a doubled frequency gives
    // 98304 / 24 x 1 = 4096, half of the upward range.
    bend = std::nearbyint(bend);
    bend = std::clamp(bend, -1.0e9L, 1.0e9L);
    const int64_t b = static_cast<int64_t>(bend);

    const uint8_t status_offset = static_cast<uint8_t>(c - 1);
    // The depth goes out just before the channel's first bend that is not zero; bit c - 1 records
    // that. The bytes select registered parameter 0 (65 00 64 00) and set it by data entry (06
    // depth).
    if (b != 0 && (s.midi_rpn_sent & (1u << (c - 1))) == 0) {
        s.midi_rpn_sent = static_cast<uint16_t>(s.midi_rpn_sent | (1u << (c - 1)));
        for (const uint8_t byte : {static_cast<uint8_t>(0xB0 + status_offset), uint8_t{0x65}, uint8_t{0x00},
                                   uint8_t{0x64}, uint8_t{0x00}, uint8_t{0x06}, static_cast<uint8_t>(depth)})
            emit(byte, voice, channel);
    }
    // 8192 is the wheel's centre and 14 bits its range. The bend of 4096 above gives 12288, sent
    // as low seven bits 00, then high seven bits 60 hex.
    const uint16_t value = static_cast<uint16_t>(std::clamp<int64_t>(8192 + b, 0, 16383));
    // The last value is kept per MIDI channel, not per voice, so an unchanged wheel costs no
    // bytes.
    if (value == s.midi_pitch[c - 1]) return;
    s.midi_pitch[c - 1] = value;
    emit(static_cast<uint8_t>(0xE0 + status_offset), voice, channel);
    emit(static_cast<uint8_t>(value & 0x7F), voice, channel);
    emit(static_cast<uint8_t>(value >> 7), voice, channel);
}

// Value of a macro parameter letter; false for a letter without one.
bool letter_value(Core& core, char letter, unsigned voice, unsigned channel, uint8_t& out) {
    const auto vb = [&](unsigned off) { return read8(core, music_segment, voice + off); };
    switch (letter) {
        // Letters a and b are the high and low byte of the bank word at 62; FF, the mark for no
        // bank, is sent as 0.
        case 'a': out = vb(63) == 0xFF ? 0 : static_cast<uint8_t>(vb(63)); return true;
        case 'b': out = vb(62) == 0xFF ? 0 : static_cast<uint8_t>(vb(62)); return true;
        case 'h': out = static_cast<uint8_t>(vb(58) & 0x7F); return true;
        case 'm': out = static_cast<uint8_t>(vb(11)); return true;
        case 'n': out = static_cast<uint8_t>(vb(50)); return true;
        case 'o': out = static_cast<uint8_t>(read8(core, music_segment, channel + 18)); return true;
        case 'p': out = static_cast<uint8_t>(vb(61)); return true;
        case 'u': out = static_cast<uint8_t>(std::min<uint32_t>(vb(32), 127)); return true;
        case 'v': {
            // Both divisions round down. With voice bytes 64 and global volume 128: 64 x 128 x 64
            // / 16 = 32768, then x 64 / 32768 = 64. A result of 0 is raised to 1, since a Note On
            // with velocity 0 would mean Note Off.
            uint32_t t = vb(34) * read8(core, music_segment, mv::global_volume) * vb(35);
            t = t / 16;
            t = t * vb(36);
            t = t / 32768;
            out = static_cast<uint8_t>(t == 0 ? 1 : std::min<uint32_t>(t, 127));
            return true;
        }
        case 'x': out = macro_pan(vb(42)); return true;
        case 'y': out = macro_pan(vb(37)); return true;
        case 'z': out = static_cast<uint8_t>(read8(core, music_segment, channel + 7)); return true;
        default: return false;
    }
}

}  // namespace

// Reads the macro as text: two hex digits (capitals only) make a byte, c is a digit holding the
// MIDI channel, and other small letters stand for whole bytes. For a voice on MIDI channel 3, "9c
// n v" sends 92, the note and the volume. Characters of no meaning here are passed over and leave
// a pending digit waiting.
void SongPlayer::State::midi_translate(Core& c, unsigned voice, unsigned channel, unsigned macro) {
    if (!output_on(c)) return;
    Emitter emit(*this, c, [this] { deliver_midi(); });
    voice &= 0xFFFF;
    channel &= 0xFFFF;
    if (macro >= kPitchWheel) {
        pitch_wheel_update(*this, c, emit, voice, channel);
        return;
    }
    uint8_t acc = 0;
    bool half = false;
    // The first digit is only stored; the second completes the byte, sends it and clears both
    // variables for the next pair.
    const auto digit = [&](uint32_t value) {
        acc = static_cast<uint8_t>(acc * 16 + value);
        if (half) {
            emit(acc, voice, channel);
            acc = 0;
            half = false;
        } else {
            half = true;
        }
    };
    // The limit ends the reading of a text that has no zero byte.
    for (unsigned k = 0; k < 256; ++k) {
        const char ch = static_cast<char>(read8(c, kMacros, macro + k));
        if (ch == '\0') {
            // A lone last digit is sent as a byte of its own, so "5" gives 05.
            if (half) emit(acc, voice, channel);
            return;
        }
        if (ch == ' ') {
            if (half) emit(acc, voice, channel);
            acc = 0;
            half = false;
        } else if (ch >= '0' && ch <= '9') {
            digit(static_cast<uint32_t>(ch - '0'));
        } else if (ch >= 'A' && ch <= 'F') {
            digit(static_cast<uint32_t>(ch - 'A' + 10));
        } else if (ch == 'c') {
            // Channels count from 1 in the voice record and from 0 in the status byte. A voice
            // with channel 0 ends the macro here, dropping a pending digit and the rest of the
            // text.
            const uint32_t m = read8(c, music_segment, voice + 60);
            if (m == 0) return;
            digit((m - 1) & 0x0F);
        } else if (ch >= 'a' && ch <= 'z') {
            // A pending single digit is a byte of its own, as in the effect
            // program's translator; then the letter's value follows.
            if (half) emit(acc, voice, channel);
            half = false;
            acc = 0;
            uint8_t value = 0;
            // A letter without a value sends nothing itself, yet the digit before it has already
            // gone out.
            if (letter_value(c, ch, voice, channel, value)) emit(value, voice, channel);
        }
    }
}

// Works in two passes, so that the Note Offs of stopping voices go out before any Note On of the
// same tick. Otherwise a voice ending on the same channel and note as a starting one could silence
// the new note.
void SongPlayer::State::update_midi(Core& c) {
    Emitter emit(*this, c, [this] { deliver_midi(); });
    const bool pitch_control = (read8(c, kSong, 44) & kPitchWheelControl) != 0;

    for (unsigned v = 0; v < vr::count; ++v) {
        const uint16_t r = vr::record(v);
        const uint32_t flags = c.read(16, music_segment, r);
        if ((flags & (vr::stop | vr::playing)) != (vr::stop | vr::playing)) continue;
        if (read8(c, music_segment, r + vr::sample) != kMidiSample) continue;
        const uint16_t h = static_cast<uint16_t>(c.read(16, music_segment, r + vr::host_channel));
        // With the whole flags word cleared, the second pass no longer sees this voice as playing.
        c.write(16, music_segment, r, 0);
        midi_translate(c, r, h, kNoteOff);
        const uint32_t number = read8(c, music_segment, r + vr::channel_number);
        // Bit 7 makes this happen once: while it is clear, the host channel still counts this
        // voice as its own and has to lose its has_voice flag.
        if ((number & 0x80) == 0) {
            c.write(8, music_segment, r + vr::channel_number, number | 0x80);
            c.write(8, music_segment, h, read8(c, music_segment, h) & ~uint32_t{hc::has_voice});
        }
    }

    for (unsigned v = 0; v < vr::count; ++v) {
        const uint16_t r = vr::record(v);
        const uint32_t flags = c.read(16, music_segment, r);
        if ((flags & vr::playing) == 0 || read8(c, music_segment, r + vr::sample) != kMidiSample) continue;
        // Done ahead of the mute test, so muted voices have these two bytes updated as well.
        c.write(8, music_segment, r + 44, read8(c, music_segment, r + 76));
        c.write(8, music_segment, r + 76, 1);
        // Leaves before the flags are written back, so a muted voice keeps its change flags for a
        // later tick.
        if (flags & vr::muted) continue;
        const uint16_t h = static_cast<uint16_t>(c.read(16, music_segment, r + vr::host_channel));
        // Drops the bits outside the mask, among them the pan flag 8000, so they act once; the
        // tests below use the copy read earlier.
        c.write(16, music_segment, r, flags & 0x788D);
        const uint32_t ch = read8(c, music_segment, r + 60);
        const bool has_channel = ch >= 1 && ch <= 16;
        if (flags & vr::new_note) {
            if (has_channel) {
                const uint32_t bank = c.read(16, music_segment, r + 62);
                if (bank != 0xFFFF && bank != midi_banks[ch - 1]) {
                    midi_banks[ch - 1] = static_cast<uint16_t>(bank);
                    // FF differs from any program that passes the test below, so a new bank forces
                    // the program to be sent again; a bank select takes effect only with the next
                    // program change.
                    midi_programs[ch - 1] = 0xFF;
                    midi_translate(c, r, h, kBankSelect);
                }
                const uint32_t program = read8(c, music_segment, r + 61);
                if (program < 0x80 && program != midi_programs[ch - 1]) {
                    midi_programs[ch - 1] = static_cast<uint8_t>(program);
                    midi_translate(c, r, h, kProgramChange);
                }
                // Brings back the centre, 00 40 (40 hex x 128 = 8192), before the note starts, so
                // that it does not inherit the bend of an earlier note on this channel.
                if (pitch_control && midi_pitch[ch - 1] != 0x2000) {
                    midi_pitch[ch - 1] = 0x2000;
                    emit(static_cast<uint8_t>(0xE0 + ch - 1), r, h);
                    emit(0x00, r, h);
                    emit(0x40, r, h);
                }
            }
            // Reference for pitch_wheel_update(), which measures bends from this value; it has to
            // be stored before the rate test at the end of the loop.
            c.write(32, music_segment, r + 28, c.read(32, music_segment, r + vr::rate));
            midi_translate(c, r, h, kNoteOn);
        } else if (flags & vr::volume_changed) {
            midi_translate(c, r, h, kChangeVolume);
        }
        if ((flags & 0x8000) && has_channel) {
            const uint32_t pan = read8(c, music_segment, r + vr::final_pan);
            // Compared with the last pan of the MIDI channel, which several voices may share.
            if (pan != midi_pans[ch - 1]) {
                midi_pans[ch - 1] = static_cast<uint8_t>(pan);
                midi_translate(c, r, h, kChangePan);
            }
        }
        // Needs no channel test here, as pitch_wheel_update() checks the channel and the song's
        // setting itself.
        if (flags & vr::rate_changed) midi_translate(c, r, h, kPitchWheel);
    }
}

}  // namespace vl
