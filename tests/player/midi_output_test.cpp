// MIDI stream assembly and output scheduling.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/midi_output.hpp"
#include "support/test_support.hpp"

namespace vl {
namespace {

using Bytes = std::vector<uint8_t>;

// Splits on whitespace and reads each word as base 16, so spaces around the separators in the data
// file do no harm and empty text gives an empty vector. A word that is not hex makes std::stoul
// throw, and a value above FF is cut to its low byte by the cast.
Bytes parse_hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

// Feeds bytes as the engine state does: each complete message is taken and
// the assembler reset.
std::vector<Bytes> assemble(MidiStreamAssembler& a, const Bytes& stream) {
    std::vector<Bytes> out;
    for (uint8_t b : stream) {
        a.accept(b);
        // Checked after every byte, because one byte can be a whole message (F8) and the next byte
        // may already belong to another. The bytes are copied out before reset. A message still
        // incomplete at the end of the stream stays in the assembler and is not returned.
        if (a.complete()) {
            out.push_back(a.bytes);
            a.reset();
        }
    }
    return out;
}

// Uses a fresh assembler, so no running status leaks from one stream into the next. Use the
// two-argument overload when state must carry over between calls.
std::vector<Bytes> assemble(const Bytes& stream) {
    MidiStreamAssembler a;
    a.reset();
    return assemble(a, stream);
}

// Each non-empty line of the data file holds a hex stream, a bar, then the expected messages
// separated by semicolons. Nothing after the bar means that no message is expected.
TEST(MidiStreamAssembler, StreamsPackedWithRunningStatusGiveMidoMessages) {
    const std::string text = test::read_text(test::data_dir() / "player" / "midi_streams.txt");
    std::istringstream lines(text);
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const auto bar = line.find('|');
        ASSERT_NE(bar, std::string::npos);
        std::vector<Bytes> expected;
        std::istringstream messages(line.substr(bar + 1));
        std::string one;
        while (std::getline(messages, one, ';')) expected.push_back(parse_hex(one));
        EXPECT_EQ(assemble(parse_hex(line.substr(0, bar))), expected) << line;
        ++cases;
    }
    // Without this count, an empty or shortened data file would pass with few or no comparisons.
    // It must change along with the number of cases in the file.
    EXPECT_EQ(cases, 42);
}

TEST(MidiStreamAssembler, MessageCuttingTable) {
    struct Case {
        const char* stream;
        std::vector<const char*> messages;
    };
    // The rows with F8 and F2 differ in what follows: after F8 the bytes 3E 00 are dropped until a
    // new 90 arrives, while after F2 they still become 90 3E 00 through running status.
    const Case cases[] = {
        {"90 3C 40 3E 00", {"90 3C 40", "90 3E 00"}},
        {"C5 07 D0 7F", {"C5 07", "D0 7F"}},
        {"3C 40 90 3C 40", {"90 3C 40"}},                     // data before any status is ignored
        {"F0 43 10 90 F7", {"F0 43 10 90 F7"}},               // inside SysEx a status byte is data
        {"90 3C 40 F8 3E 00 90 3E 00", {"90 3C 40", "F8", "90 3E 00"}},  // F8 clears running status
        {"90 3C 40 F2 10 20 3E 00", {"90 3C 40", "F2 10 20", "90 3E 00"}},
        {"F1 05 F3 07 F6", {"F1 05", "F3 07", "F6"}},
        {"F2 10 20 F3 01", {"F2 10 20", "F3 01"}},            // no running status needed
        {"F8 F1 05 3C", {"F8", "F1 05"}},                     // after real-time: data ignored
        {"90 3C B0 07 64", {"B0 07 64"}},                     // a status byte drops the incomplete one
        {"F7 FA FC FF", {"F7", "FA", "FC", "FF"}},
        // Internal filter sequences never become output, running status stays.
        {"90 3C 40 F0 F0 00 40 3E 00", {"90 3C 40", "90 3E 00"}},
        {"F0 F0 01 7F C1 05", {"C1 05"}},
        {"F0 F0 00 90 3C 40", {"90 3C 40"}},                  // a status byte ends the sequence
        {"F0 F0 02 90 3C 40", {"90 3C 40"}},                  // unknown command: only it is dropped
        {"F0 F0 00 40 F0 7E 7F 09 01 F7", {"F0 7E 7F 09 01 F7"}},  // a real SysEx afterwards
    };
    for (const Case& c : cases) {
        std::vector<Bytes> expected;
        for (const char* m : c.messages) expected.push_back(parse_hex(m));
        EXPECT_EQ(assemble(parse_hex(c.stream)), expected) << c.stream;
    }
}

TEST(MidiStreamAssembler, SysExIsBounded) {
    MidiStreamAssembler a;
    a.reset();
    Bytes stream{0x90, 0x3C, 0x40, 0xF0};
    // The mask keeps each byte below 0x80, so no status byte or F7 can end the SysEx early.
    for (int k = 0; k < 100000; ++k) stream.push_back(static_cast<uint8_t>(k & 0x7F));
    auto got = assemble(a, stream);
    EXPECT_LE(a.bytes.size(), MidiStreamAssembler::max_sysex);
    EXPECT_EQ(got, std::vector<Bytes>{parse_hex("90 3C 40")});
    // The rest of the over-long message is skipped up to its F7; output resumes.
    got = assemble(a, parse_hex("11 22 F7 3E 00 80 3C 00"));
    // The same assembler is passed on, so both the skipping and the running status 90 from the
    // first stream carry over. That is why 3E 00 comes out as 90 3E 00.
    EXPECT_EQ(got, (std::vector<Bytes>{parse_hex("90 3E 00"), parse_hex("80 3C 00")}));
    // A status byte also ends the skipping, and a SysEx at the bound is kept whole.
    Bytes exact{0xF0};
    // The two bytes left out of the count are the leading F0 and the closing F7. Adding 2 to k
    // avoids the unsigned wrap that subtracting from the limit could cause.
    for (std::size_t k = 0; k + 2 < MidiStreamAssembler::max_sysex; ++k) exact.push_back(0x01);
    exact.push_back(0xF7);
    ASSERT_EQ(exact.size(), MidiStreamAssembler::max_sysex);
    EXPECT_EQ(assemble(a, exact), std::vector<Bytes>{exact});
    Bytes over = exact;
    // Inserts before the final F7, so the message is still terminated but one byte over the limit.
    // It must vanish as a whole, with the note after it intact.
    over.insert(over.end() - 1, 0x02);
    over.push_back(0x90);
    over.push_back(0x3C);
    over.push_back(0x40);
    EXPECT_EQ(assemble(a, over), std::vector<Bytes>{parse_hex("90 3C 40")});
}

TEST(MidiStreamAssembler, ResetKeepsRunningStatusAndItsLength) {
    MidiStreamAssembler a;
    a.accept(0xC3);
    a.accept(0x10);
    ASSERT_TRUE(a.complete());
    a.reset();
    EXPECT_EQ(a.running_status, 0xC3);
    // C3 takes one data byte. As the status and this length survive reset, 0x11 alone completes
    // the next message, which again includes its status byte.
    EXPECT_EQ(a.expected, 1);
    a.accept(0x11);
    ASSERT_TRUE(a.complete());
    EXPECT_EQ(a.bytes, parse_hex("C3 11"));
}

struct Recorder {
    std::vector<MidiMessage> sent;
    std::function<void(const MidiMessage&)> sink() {
        // The lambda holds a pointer to this Recorder, so the object must stay alive and in place
        // as long as the sink can be called.
        return [this](const MidiMessage& m) { sent.push_back(m); };
    }
};

MidiMessage msg(uint64_t t, const char* hex) { return MidiMessage{t, parse_hex(hex)}; }

TEST(MidiOutputScheduler, DrainsInTimeThenSubmitOrder) {
    MidiOutputScheduler s;
    Recorder r;
    s.sink = r.sink();
    s.submit(msg(100, "90 3C 40"));
    s.submit(msg(50, "C0 01"));
    s.submit(msg(100, "90 3E 40"));
    // The limit is inclusive: drain(99) sends only the message at 50, and drain(100) then sends
    // both messages at 100 in the order submitted. The result is the number sent.
    EXPECT_EQ(s.drain(99), 1u);
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].time, 50u);
    EXPECT_EQ(s.drain(100), 2u);
    ASSERT_EQ(r.sent.size(), 3u);
    EXPECT_EQ(r.sent[1].bytes, parse_hex("90 3C 40"));
    EXPECT_EQ(r.sent[2].bytes, parse_hex("90 3E 40"));
    EXPECT_EQ(s.drain(1000), 0u);
    EXPECT_TRUE(s.queue.empty());
}

TEST(MidiOutputScheduler, StopSwitchesOffHeldNotesOnly) {
    MidiOutputScheduler s;
    Recorder r;
    s.sink = r.sink();
    s.submit(msg(10, "90 3C 40"));
    s.submit(msg(20, "90 3C 50"));  // same note twice: one note-off
    s.submit(msg(30, "95 40 40"));
    s.submit(msg(40, "91 41 40"));
    s.submit(msg(45, "91 41 00"));  // velocity 0 switches off
    s.submit(msg(46, "85 40 00"));
    s.submit(msg(47, "92 30 7F"));
    s.submit(msg(900, "9F 10 10"));  // queued, dropped by stop
    s.drain(100);
    // Drops what drain delivered, so that only messages sent by stop are counted below.
    r.sent.clear();
    s.stop(500);
    // Notes 40 on channel nibble 5 and 41 on nibble 1 were already released, by an 85 message and
    // by velocity 0. That leaves 3C on nibble 0 and 30 on nibble 2, whose note-off status is 80
    // plus the nibble, hence 82.
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[0].bytes, parse_hex("80 3C 00"));
    EXPECT_EQ(r.sent[1].bytes, parse_hex("82 30 00"));
    EXPECT_EQ(r.sent[0].time, 500u);
    EXPECT_TRUE(s.queue.empty());
    EXPECT_TRUE(s.held.empty());
    EXPECT_EQ(s.next_sequence, 0u);
}

TEST(MidiOutputScheduler, ResetForgetsHeldNotesAndTrackingWorksWithoutSink) {
    MidiOutputScheduler s;
    s.submit(msg(0, "90 3C 40"));
    s.drain(0);  // no sink: the note is still tracked
    EXPECT_EQ(s.held.size(), 1u);
    s.reset();
    Recorder r;
    // Attached only after reset, so any note-off that stop sent for a forgotten note would be
    // recorded here.
    s.sink = r.sink();
    s.stop(10);
    EXPECT_TRUE(r.sent.empty());
    s.send(MidiMessage{});  // empty: nothing
    EXPECT_TRUE(r.sent.empty());
}

TEST(MidiOutputScheduler, FailingSinkKeepsTheMessageQueued) {
    MidiOutputScheduler s;
    int calls = 0;
    s.sink = [&](const MidiMessage&) {
        // Only the first call throws, so the second drain can show that the same message is
        // delivered after all.
        if (++calls == 1) throw std::runtime_error("device gone");
    };
    s.submit(msg(1, "90 3C 40"));
    EXPECT_THROW(s.drain(5), std::runtime_error);
    EXPECT_EQ(s.queue.size(), 1u);
    // The note counts as held even though its delivery failed, so a stop at this point would still
    // switch it off. The retry below sends the message from the queue and counts it once.
    EXPECT_EQ(s.held.size(), 1u);
    EXPECT_EQ(s.drain(5), 1u);
    EXPECT_TRUE(s.queue.empty());
}

}  // namespace
}  // namespace vl
