// The dialog's jobs on a real worker thread over a transport that holds each
// request until the test lets it go: cancelling, closing while busy, a second
// job, and a thread that cannot be started.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "dialog_harness.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = vl::freesound;
using vl::test::DialogHarness;

// Plays the user against the worker: a key or click starts a job, the transport holds its request,
// the test acts in the meantime, and pump then handles the job's end on the test's own thread.
// Waiting for the request before acting is what makes these orderings repeatable. A job does its
// work on the worker and hands back a continuation, which changes the view only when the end is
// handled and the dialog is not closing.
const std::string kick_url = vl::test::search_url("kick", 1, true);
const std::string kick_body = vl::test::listing_body(
    1, false, {R"({"id": 5, "name": "Kick 5", "type": "wav", "username": "maker"})"});

TEST(FreesoundJobs, CancelStopsTheRequestAndKeepsTheDialog) {
    DialogHarness h(vl::test::temp_dir("fs-jobs-cancel"));
    h.transport.answer(kick_url, 200, kick_body);
    // Must come before the key press, or the worker could finish the search before the test
    // cancels it.
    h.transport.hold();
    EXPECT_TRUE(fs::key_down(h.c(), 0x0D, false));
    EXPECT_TRUE(h.view().busy);
    // Makes sure that the worker is inside the request, so Cancel interrupts a transfer and not a
    // job that is yet to begin.
    h.transport.wait_for_requests(1);
    fs::click(h.c(), 70, 43);  // Cancel
    EXPECT_TRUE(h.c().cancel.load());
    // Cancel only raises the flag; the status changes when the end of the job is handled in pump.
    EXPECT_EQ(h.view().status, "Working...");
    h.transport.release();
    h.pump();
    EXPECT_FALSE(h.view().busy);
    EXPECT_EQ(h.view().status, "cancelled");
    EXPECT_TRUE(h.view().results.sounds.empty());
    // A cancelled search must not be cached, or the next one would show its missing results as an
    // answer.
    EXPECT_TRUE(h.c().cache.empty());
    EXPECT_TRUE(h.ended.empty());
    // The next job starts with the flag down again.
    h.transport.answer(kick_url, 200, kick_body);
    fs::key_down(h.c(), 0x0D, false);
    EXPECT_FALSE(h.c().cancel.load());
    h.pump();
    EXPECT_EQ(h.view().status, "1 sounds. Page 1");
}

TEST(FreesoundJobs, EscWhileSearchingEndsAfterTheJobWithoutItsResults) {
    DialogHarness h(vl::test::temp_dir("fs-jobs-esc"));
    h.transport.answer(kick_url, 200, kick_body);
    h.transport.hold();
    fs::key_down(h.c(), 0x0D, false);
    h.transport.wait_for_requests(1);
    EXPECT_TRUE(fs::key_down(h.c(), 0x1B, false));
    EXPECT_EQ(h.view().status, "Cancelling...");
    EXPECT_TRUE(h.ended.empty());  // not before the job has ended
    h.transport.release();
    h.pump();
    // Closing over a running job ends the dialog with 2, while closing an idle one gives 1.
    EXPECT_EQ(h.ended, std::vector<int>{2});
    EXPECT_TRUE(h.view().results.sounds.empty());
    EXPECT_TRUE(h.c().cache.empty());
    // The message of the cancelled request does not replace this one, since the dialog is already
    // on its way out.
    EXPECT_EQ(h.view().status, "Cancelling...");
    EXPECT_TRUE(h.c().chosen.empty());
    EXPECT_FALSE(h.c().continuation);
}

TEST(FreesoundJobs, ClosingDuringALoginStillSavesItsTokens) {
    const auto folder = vl::test::temp_dir("fs-jobs-login");
    DialogHarness h(folder);
    h.transport.answer(vl::test::freesound_token_url, 200, vl::test::token_body("acc-1", "ref-1"));
    fs::click(h.c(), 40, 7);  // Log in
    h.clipboard_text = u"the code";
    // Ctrl+V pastes the clipboard into the code field, and Enter then sends it.
    fs::key_down(h.c(), 0x56, true);
    fs::key_down(h.c(), 0x0D, false);
    h.wait_posted();  // the job has its tokens; its end is not handled yet
    fs::click(h.c(), 70, 1);  // [Close]
    EXPECT_EQ(h.view().status, "Cancelling...");
    // Handling the end stores and saves the tokens even though the dialog is closing; a login code
    // that was already exchanged would otherwise be wasted.
    h.pump();
    EXPECT_EQ(h.ended, std::vector<int>{2});
    EXPECT_EQ(h.view().tokens.access, "acc-1");
    EXPECT_EQ(h.view().tokens.refresh, "ref-1");
    EXPECT_EQ(h.view().tokens.expires_in, 86399u);
    EXPECT_TRUE(h.view().code_entry);  // the continuation did not run
    EXPECT_EQ(h.view().code, "the code");
    EXPECT_EQ(vl::test::fake_unprotect(vl::test::read_text(folder / "login.dpapi")),
              std::optional<std::string>(R"({"access":"acc-1","refresh":"ref-1"})"));
    const auto log = h.transport.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
}

TEST(FreesoundJobs, LoginConnectsOrKeepsCodeEntry) {
    const auto folder = vl::test::temp_dir("fs-jobs-connect");
    DialogHarness h(folder);
    fs::click(h.c(), 40, 7);
    // An empty code is sent all the same; the refusal becomes the status.
    h.transport.answer(vl::test::freesound_token_url, 400, R"({"error": "invalid_grant"})");
    fs::click(h.c(), 70, 4);  // Connect
    ASSERT_TRUE(h.view().busy);
    h.pump();
    EXPECT_EQ(h.view().status, "Freesound HTTP 400");
    // A refused code keeps the entry open for another try, and no login file is written.
    EXPECT_TRUE(h.view().code_entry);
    EXPECT_FALSE(std::filesystem::exists(folder / "login.dpapi"));
    h.transport.answer(vl::test::freesound_token_url, 200, vl::test::token_body("acc-2", "ref-2"));
    fs::character(h.c(), 'c');
    fs::key_down(h.c(), 0x0D, false);
    h.pump();
    EXPECT_EQ(h.view().status, "Connected to Freesound.");
    EXPECT_FALSE(h.view().code_entry);
    // The code is cleared only after success, together with leaving code entry.
    EXPECT_EQ(h.view().code, "");
    EXPECT_EQ(h.view().tokens.refresh, "ref-2");
    EXPECT_TRUE(std::filesystem::exists(folder / "login.dpapi"));
}

TEST(FreesoundJobs, ASecondJobIsDropped) {
    DialogHarness h(vl::test::temp_dir("fs-jobs-second"));
    h.transport.answer(kick_url, 200, kick_body);
    h.transport.hold();
    fs::key_down(h.c(), 0x0D, false);
    h.transport.wait_for_requests(1);
    bool second_ran = false;
    // Called while the search is held, so start must drop this job without running it or queueing
    // it for later.
    fs::start(h.c(), [&](fs::CancellableHttp&) -> fs::Continuation {
        second_ran = true;
        return {};
    });
    // Gives the view a sound with an HTTPS preview and a login, so that neither download has a
    // reason of its own to refuse. What stops them is the running job.
    fs::Sound sound;
    sound.id = 9;
    sound.type = "wav";
    sound.preview = "https://p/9.mp3";
    h.view().results.sounds.push_back(sound);
    h.view().tokens.refresh = "r";
    fs::download(h.c(), true, false);
    fs::download(h.c(), false, false);
    EXPECT_EQ(h.view().status, "Working...");
    h.transport.release();
    h.pump();
    EXPECT_FALSE(second_ran);
    EXPECT_EQ(h.transport.log().size(), 1u);
    // Only one end was posted and it has been handled; a dropped job must not leave a second one.
    EXPECT_EQ(h.posted_count(), 0);
    // The search result replaces the list, including the sound pushed in by hand.
    EXPECT_EQ(h.view().status, "1 sounds. Page 1");
}

TEST(FreesoundJobs, AThreadThatCannotStartLeavesTheBusyState) {
    DialogHarness h(vl::test::temp_dir("fs-jobs-nothread"));
    h.transport.answer(kick_url, 200, kick_body);
    const std::system_error refusal(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    // Stands in for a system that is out of threads. The exception is thrown inside start, which
    // has to undo the busy state and show the message.
    h.c().seams.start_thread = [&](std::function<void()>) -> std::thread { throw refusal; };
    fs::key_down(h.c(), 0x0D, false);
    EXPECT_FALSE(h.view().busy);
    EXPECT_EQ(h.view().status, refusal.what());
    EXPECT_TRUE(h.transport.log().empty());
    // Closing now ends at once instead of waiting for a job that never ran.
    fs::key_down(h.c(), 0x1B, false);
    EXPECT_EQ(h.ended, std::vector<int>{1});
    // An empty seam brings back the normal way of starting a thread, and the same dialog can then
    // search again.
    h.c().seams.start_thread = nullptr;
    fs::key_down(h.c(), 0x0D, false);
    h.pump();
    EXPECT_EQ(h.view().status, "1 sounds. Page 1");
}

TEST(FreesoundJobs, AContinuationThatThrowsShowsItsMessage) {
    DialogHarness h(vl::test::temp_dir("fs-jobs-throw"));
    fs::start(h.c(), [](fs::CancellableHttp&) -> fs::Continuation {
        // The worker itself succeeds; the throw happens later, inside pump, when the continuation
        // runs.
        return [] { throw std::runtime_error("continuation failed"); };
    });
    h.pump();
    EXPECT_EQ(h.view().status, "continuation failed");
    EXPECT_FALSE(h.view().busy);
    // The continuation is dropped even though it threw, so it cannot run a second time.
    EXPECT_FALSE(h.c().continuation);
}

TEST(FreesoundJobs, TheTransportCarriesTheDialogsFlagNotTheCallers) {
    vl::test::FakeTransport inner;
    inner.answer("https://x/", 200, "ok");
    // The two flags hold opposite values in both calls, so the outcome shows which of them reached
    // the transport.
    std::atomic<bool> dialog_flag{true}, caller_flag{false};
    vl::test::HonoursCancel honouring(inner);
    fs::CancellableHttp http(honouring, dialog_flag);
    vl::online_catalog::TransportRequest request;
    request.url = "https://x/";
    // CancellableHttp has to override this pointer with the dialog's flag. If it were passed
    // through, the first call would succeed and the second would be cancelled.
    request.cancel = &caller_flag;
    EXPECT_EQ(http.get(request).error, "cancelled");
    dialog_flag = false;
    caller_flag = true;
    EXPECT_EQ(http.get(request).body, "ok");
}

}  // namespace
