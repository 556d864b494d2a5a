/*
 * Checks how a preferred audio backend is chosen by name and how the wrapper around WASAPI and
 * ASIO falls back to waveOut. Fake outputs stand in for the devices and write their calls to one
 * shared journal, so the tests can compare the order of calls across primary and fallback. A fake
 * with a failure text throws on open and enumerate, which drives the wrapper to its second child.
 * Each test declares its journal before the outputs, because their destructors still write to it.
 */
#include "devices/audio_backends.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace vl {
namespace {

using test::failure_of;

// A backend double that records the calls it receives.
struct Journal {
    // One list for both children of a wrapper, in call order; this is what shows that the primary
    // closes before the fallback opens.
    std::vector<std::string> calls;
};

// An empty open_failure makes a working device. Any other text makes open throw exactly that text,
// while enumerate throws its own "no list".
class FakeOutput final : public AudioOutput {
public:
    FakeOutput(const char* name, Journal& journal, std::string open_failure = {})
        : name(name), journal(journal), open_failure(std::move(open_failure)) {}
    ~FakeOutput() override { journal.calls.push_back(std::string(name) + " destroyed"); }

    const char* backend_name() const override { return name; }
    std::vector<Device> enumerate() override {
        if (!open_failure.empty()) throw std::runtime_error("no list");
        return {Device{std::string(name) + "-id", name, true}};
    }
    Format open(const std::string& device, Format format, uint64_t handle, uint32_t flags) override {
        // Recorded before the throw, so a failed open still appears in the journal with its
        // device, rate, handle and flags.
        journal.calls.push_back(std::string(name) + " open '" + device + "' " + std::to_string(format.sample_rate) +
                                " " + std::to_string(handle) + " " + std::to_string(flags));
        if (!open_failure.empty()) throw std::runtime_error(open_failure);
        return Format{format.sample_rate, 2};
    }
    void pause() override { journal.calls.push_back(std::string(name) + " pause"); }
    void restart() override { journal.calls.push_back(std::string(name) + " restart"); }
    void reset() override {}
    void close() override { journal.calls.push_back(std::string(name) + " close"); }
    uint32_t block_count() const override { return 3; }
    uint32_t block_frames() const override { return 512; }
    int16_t* block_pcm(uint32_t) override { return pcm; }
    void prepare_block(uint32_t) override {}
    void submit_block(uint32_t i) override { journal.calls.push_back(std::string(name) + " submit " + std::to_string(i)); }
    void complete_block(uint32_t) override {}
    bool block_done(uint32_t) override { return true; }
    // The inverse of token(), which is the index plus one: token 2 is block 1, and 0 or anything
    // above 3 gives -1.
    int32_t block_index(uintptr_t token) const override { return token >= 1 && token <= 3 ? int32_t(token - 1) : -1; }
    uintptr_t token(uint32_t i) const override { return i + 1; }
    uintptr_t handle() const override { return reinterpret_cast<uintptr_t>(this); }
    // An arbitrary non-zero count, so a forwarded call can be told from the wrapper's own answer
    // of 0.
    uint64_t played_frames() override { return 4242; }
    std::string describe() const override { return std::string(name) + " device"; }
    void set_draining(bool d) override { journal.calls.push_back(std::string(name) + (d ? " draining" : " playing")); }

private:
    const char* name;
    Journal& journal;
    std::string open_failure;
    // 512 stereo frames, shared by the three blocks.
    int16_t pcm[1024] = {};
};

// The failure text goes to WASAPI and ASIO alike, while waveOut works. The lambdas copy the text
// but hold the journal by reference, so the journal must outlive the creators.
OutputCreators fake_creators(Journal& journal, std::string primary_failure) {
    OutputCreators c;
    // Creating waveOut is not journaled, unlike the other two, so it shows up only through its
    // later calls and its destruction.
    c.wave = [&journal] { return std::make_unique<FakeOutput>("waveOut", journal); };
    c.wasapi = [&journal, primary_failure](const std::string& device, uint32_t frames) {
        journal.calls.push_back("create WASAPI '" + device + "' " + std::to_string(frames));
        return std::make_unique<FakeOutput>("WASAPI", journal, primary_failure);
    };
    c.asio = [&journal, primary_failure](const std::string& device, uint32_t frames) {
        journal.calls.push_back("create ASIO '" + device + "' " + std::to_string(frames));
        return std::make_unique<FakeOutput>("ASIO", journal, primary_failure);
    };
    return c;
}

TEST(BackendSelection, NamesAreExactAndLowerCase) {
    Journal journal;
    const OutputCreators creators = fake_creators(journal, "");
    // Wrong case, a trailing space and an empty name are all refused, and the error repeats the
    // name as given. The empty journal afterwards shows that no WASAPI or ASIO creator ran.
    for (const char* bad : {"WASAPI", "WaveOut", "", "asio ", "directsound"})
        EXPECT_EQ(failure_of([&] { create_preferred_output(bad, "", 0, creators); }),
                  std::string("Unknown audio backend: ") + bad);
    EXPECT_TRUE(journal.calls.empty());

    // waveOut comes plain: no fallback wrapper, device and frame count unused.
    auto wave = create_preferred_output("waveout", "some device", 4096, creators);
    EXPECT_EQ(dynamic_cast<FallbackOutput*>(wave.get()), nullptr);
    EXPECT_STREQ(wave->backend_name(), "waveOut");
    EXPECT_TRUE(journal.calls.empty());

    // Each wrapper dies at the end of its pass, so its destruction entries come before the next
    // creation. The plain waveOut above lives until the test ends and adds nothing to the list.
    for (const char* name : {"wasapi", "asio"}) {
        auto out = create_preferred_output(name, "dev", 256, creators);
        ASSERT_NE(dynamic_cast<FallbackOutput*>(out.get()), nullptr);
        EXPECT_STREQ(out->backend_name(), "audio");
    }
    // Unopened outputs are simply destroyed; nothing is opened or closed.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"create WASAPI 'dev' 256", "WASAPI destroyed", "waveOut destroyed",
                                                       "create ASIO 'dev' 256", "ASIO destroyed", "waveOut destroyed"}));
}

TEST(BackendSelection, FailedPrimaryRetreatsToWaveOutWithANote) {
    Journal journal;
    auto out = create_preferred_output("wasapi", "{0.0.0.00000000}.{bogus}", 0,
                                       fake_creators(journal, "Cannot open the selected audio device: boom"));
    // Drops the creation entry, so the comparison below starts at open.
    journal.calls.clear();
    // The device asked for belongs to the primary's backend: the fallback opens its default device.
    const auto format =
        out->open("{0.0.0.00000000}.{bogus}", AudioOutput::Format{44100, 2}, 77, AudioOutput::callback_event);
    EXPECT_EQ(format.sample_rate, 44100u);
    // The note is the primary's backend name, " failed: " and the text of its exception.
    EXPECT_EQ(audio_fallback_note(), "WASAPI failed: Cannot open the selected audio device: boom");
    EXPECT_STREQ(out->backend_name(), "waveOut");
    EXPECT_EQ(out->describe(), "waveOut device");
    // The failed primary is closed before the fallback opens, with the same handle and flags.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"WASAPI open '{0.0.0.00000000}.{bogus}' 44100 77 327680",
                                                       "WASAPI close", "waveOut open '' 44100 77 327680"}));
    // From here the calls must reach the waveOut child alone; any entry from WASAPI would break
    // the comparison.
    journal.calls.clear();
    out->pause();
    out->set_draining(true);
    out->submit_block(2);
    EXPECT_EQ(out->played_frames(), 4242u);
    EXPECT_EQ(out->block_index(out->token(1)), 1);
    EXPECT_EQ(out->block_index(0), -1);
    EXPECT_NE(out->handle(), 0u);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"waveOut pause", "waveOut draining", "waveOut submit 2"}));

    // The note stays until the next fallback open, which clears it when the primary works.
    EXPECT_EQ(audio_fallback_note(), "WASAPI failed: Cannot open the selected audio device: boom");
    // The first output is still alive and on its fallback here, yet its note disappears: the note
    // is shared by the outputs, not kept for each one.
    auto good = create_preferred_output("asio", "", 0, fake_creators(journal, ""));
    good->open("", AudioOutput::Format{}, 0, AudioOutput::callback_event);
    EXPECT_EQ(audio_fallback_note(), "");
    EXPECT_STREQ(good->backend_name(), "ASIO");
}

TEST(BackendSelection, ClosedOrUnopenedFallbackAnswersNeutrally) {
    Journal journal;
    auto out = create_preferred_output("wasapi", "", 0, fake_creators(journal, ""));
    // Run before the first open and again after close, since both states must give the same
    // answers. The fake would return block 0 for token 1 and 4242 played frames, so -1 and 0 prove
    // that no child was asked.
    auto check_neutral = [&] {
        EXPECT_STREQ(out->backend_name(), "audio");
        EXPECT_EQ(out->describe(), "audio backend not opened");
        EXPECT_EQ(out->handle(), 0u);
        EXPECT_EQ(out->played_frames(), 0u);
        EXPECT_EQ(out->block_index(1), -1);
        out->set_draining(true);  // ignored
    };
    check_neutral();
    out->open("", AudioOutput::Format{}, 0, AudioOutput::callback_event);
    EXPECT_STREQ(out->backend_name(), "WASAPI");
    journal.calls.clear();
    out->close();
    // Close closes the active child and destroys both.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"WASAPI close", "WASAPI destroyed", "waveOut destroyed"}));
    check_neutral();
    out->close();  // twice is harmless
    EXPECT_FALSE(out->has_control_panel());
}

// When both children refuse, the caller gets the fallback's exception, and the primary's reason
// survives only in the note. The wrapper then answers as if it had never been opened.
TEST(BackendSelection, BothFailingLeavesThePrimaryReasonAndNoActiveChild) {
    Journal journal;
    OutputCreators c = fake_creators(journal, "primary reason");
    // Replaces the working waveOut creator with one whose open throws too.
    c.wave = [&journal] { return std::make_unique<FakeOutput>("waveOut", journal, "Open default audio device: no"); };
    auto out = create_preferred_output("wasapi", "", 0, c);
    EXPECT_EQ(failure_of([&] { out->open("", AudioOutput::Format{}, 0, 0); }), "Open default audio device: no");
    EXPECT_EQ(audio_fallback_note(), "WASAPI failed: primary reason");
    EXPECT_STREQ(out->backend_name(), "audio");
    EXPECT_EQ(out->handle(), 0u);
}

TEST(BackendSelection, EnumerateFallsBackToTheWaveOutList) {
    Journal journal;
    // Listing needs no open. The failing primary throws from enumerate, and the wrapper returns
    // the waveOut list instead of passing the exception on.
    auto failing = create_preferred_output("wasapi", "", 0, fake_creators(journal, "x"));
    auto list = failing->enumerate();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "waveOut");
    auto working = create_preferred_output("wasapi", "", 0, fake_creators(journal, ""));
    list = working->enumerate();
    ASSERT_EQ(list.size(), 1u);
    // The id is built from the fake's name, so it shows that a working primary supplies its own
    // list.
    EXPECT_EQ(list[0].id, "WASAPI-id");
}

}  // namespace
}  // namespace vl
