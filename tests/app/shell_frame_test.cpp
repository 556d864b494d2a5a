// The frame's decisions: options, close chain, caption, dialog fence and the
// choice of the sync after a message.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/shell_frame.hpp"

namespace {

using namespace vl::shell;

// Feeds plain values to the frame's decision functions and compares their answers, so no window
// takes part. Startup options, close steps and the sync choice are checked as tables of input and
// expected result. The dialog fence, the caption memory and the repaint clock carry state from one
// call to the next, so in those tests the order of the expectations is part of the test. The fence
// is armed by record_dialog_close, then messages pass through fence_swallows in the order they
// would arrive.
const std::wstring bad_tail = L"\nCurrently supported: /X1 /X2 /X3 /X4.";

TEST(ShellOptions, AcceptedFormsSetTheirSwitches) {
    for (const wchar_t* form : {L"-x4", L"/X4", L"X4", L"x4", L"-X4"}) {
        const auto r = parse_startup_options({form});
        ASSERT_TRUE(r.ok) << std::wstring(form).size();
        // X4 alone brings the 2 and leaves first and mouse at 1, which here means unchanged by
        // this switch.
        EXPECT_EQ(r.options.flags, 2u);
        EXPECT_EQ(r.options.first, 1u);
        EXPECT_EQ(r.options.mouse, 1u);
    }
    const auto all = parse_startup_options({L"/x1", L"-X2", L"x3", L"/X4"});
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.options.first, 0u);
    EXPECT_EQ(all.options.mouse, 0u);
    // Flags accumulate over the arguments: X4 gives 2, so the remaining 1 comes from one of the
    // other three.
    EXPECT_EQ(all.options.flags, 3u);
    EXPECT_TRUE(parse_startup_options({}).ok);
}

TEST(ShellOptions, AnythingElseFailsWithTheFirstBadArgument) {
    // Near misses: a digit on either side of 1..4, no digit, one too many, the empty string, a
    // doubled prefix, a wrong letter and a trailing space, which is not trimmed.
    for (const wchar_t* bad : {L"/X5", L"/X", L"X12", L"", L"--X1", L"/Y1", L"X0", L"/X1 "}) {
        const auto alone = parse_startup_options({bad});
        EXPECT_FALSE(alone.ok);
        EXPECT_EQ(alone.message, L"Startup option is not ported yet: " + std::wstring(bad) + bad_tail);
        // A valid option before it does not save it.
        const auto after = parse_startup_options({L"/X4", bad, L"/X6"});
        EXPECT_FALSE(after.ok);
        // The later /X6 is bad too, yet the text equals the one for the first bad argument alone,
        // so only that one is reported.
        EXPECT_EQ(after.message, alone.message);
    }
}

TEST(ShellClose, FirstMatchingStepWins) {
    struct Case {
        CloseState state;
        CloseStep step;
    };
    // The braces fill CloseState by position, so reordering its fields would change what the rows
    // mean. Rows with five values leave the sixth, the sample edit, false. That sixth flag still
    // outranks the fifth: with both set the step is check_sample_edit, not save_changes.
    const Case cases[] = {
        {{true, true, true, true, true}, CloseStep::cancel_export},
        {{false, true, true, true, true}, CloseStep::cancel_sample_value_edit},
        {{false, false, true, true, true}, CloseStep::cancel_sample_field_edit},
        {{false, false, false, true, true}, CloseStep::close_dialog},
        {{false, false, false, false, true}, CloseStep::save_changes},
        {{false, false, false, false, false}, CloseStep::exit_question},
        {{true, false, false, false, false}, CloseStep::cancel_export},
        // An edited sample header waiting on the sample pages: after the frame's own steps, before the song.
        {{false, false, false, false, true, true}, CloseStep::check_sample_edit},
        {{false, false, false, false, false, true}, CloseStep::check_sample_edit},
        {{false, false, false, true, true, true}, CloseStep::close_dialog},
        {{false, false, true, false, false, true}, CloseStep::cancel_sample_field_edit},
        {{true, false, false, false, false, true}, CloseStep::cancel_export},
    };
    for (const Case& c : cases) EXPECT_EQ(close_step(c.state), c.step);
}

// One close runs the chain: the sample check first, then at once the song's
// question or the exit question; an answer that stays ends it there.
TEST(ShellClose, TheSampleCheckComesBeforeTheSongAndTheExit) {
    struct Case {
        bool modified, sample_edit;
        bool sample_answer, song_answer, exit_answer;
        std::vector<std::string> asked;
        bool ends;
    };
    // Answers to questions that must not be reached are filled in as well. In the third row the
    // exit answer is false, yet the program ends, because a settled song question replaces the
    // exit question. In the fifth the song and exit answers are true, but the sample check has
    // already refused.
    const Case cases[] = {
        {false, true, true, false, true, {"sample", "exit"}, true},
        {false, true, true, false, false, {"sample", "exit"}, false},
        {true, true, true, true, false, {"sample", "song"}, true},
        {true, true, true, false, false, {"sample", "song"}, false},
        {true, true, false, true, true, {"sample"}, false},
        {false, true, false, true, true, {"sample"}, false},
        {true, false, false, true, false, {"song"}, true},
        {false, false, false, false, true, {"exit"}, true},
    };
    for (const Case& c : cases) {
        // Fresh for every case and filled by the callbacks, so the comparison catches a wrong
        // order and a question too many as well as a missing one.
        std::vector<std::string> asked;
        CloseActions a;
        a.check_sample_edit = [&] { asked.push_back("sample"); return c.sample_answer; };
        a.save_changes = [&] { asked.push_back("song"); return c.song_answer; };
        a.exit_question = [&] { asked.push_back("exit"); return c.exit_answer; };
        CloseState state;
        state.modified = c.modified;
        state.sample_edit = c.sample_edit;
        EXPECT_EQ(close_program(state, a), c.ends);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(ShellCaption, NewEditedAndNamedDocuments) {
    EXPECT_EQ(window_caption({}, false), L"Vorlune Dirurez Ferrow Vodi");
    EXPECT_EQ(window_caption({}, true), L"Vorlune Dirurez Ferrow Vodi *");
    const std::filesystem::path file = std::filesystem::path("songs") / "deep" / "x.vl";
    // Only the file name is shown; the folders are dropped.
    EXPECT_EQ(window_caption(file, false), L"Vorlune Dirurez Ferrow Vodi - x.vl");
    EXPECT_EQ(window_caption(file, true), L"Vorlune Dirurez Ferrow Vodi - x.vl *");

    CaptionMemory memory;
    EXPECT_TRUE(memory.changed(L"a"));
    EXPECT_FALSE(memory.changed(L"a"));
    EXPECT_TRUE(memory.changed(L"a *"));
    // Only the last caption is remembered, so going back to an earlier one counts as a change
    // again.
    EXPECT_TRUE(memory.changed(L"a"));
}

// lParam of a key message: scan code in bits 16..23, extended bit 24, repeat bit 30.
uint64_t key(uint32_t scan, bool repeat = false, bool extended = false) {
    // The low 1 is the repeat count. Scan code 0x1C gives 0x1C0001, and 0x401C0001 as an
    // auto-repeat.
    return uint64_t(scan) << 16 | (extended ? 1ull << 24 : 0) | (repeat ? 1ull << 30 : 0) | 1;
}
// The trip through 16 bits unsigned keeps a negative x from spilling over y: (-5, -7) packs to
// 0xFFF9FFFB.
uint64_t point(int x, int y) { return uint16_t(int16_t(x)) | uint64_t(uint16_t(int16_t(y))) << 16; }

TEST(ShellFence, EnterHeldAfterAcceptingIsSwallowedUntilANewPress) {
    const DoubleClickMetrics m;
    DialogInputFence f;
    record_dialog_close(f, wm_keydown, key(0x1C), 100);
    EXPECT_EQ(f.scan_code, 0x1Cu);
    // Auto-repeats and their characters do not reach the page; other keys do.
    EXPECT_TRUE(fence_swallows(f, wm_keydown, key(0x1C, true), 0, m));
    // The character message carries the same scan code in lParam, and that is what identifies it
    // here. The time of 0 against a close at 100 shows that held keys are not limited by time.
    EXPECT_TRUE(fence_swallows(f, wm_char, key(0x1C, true), 0, m));
    EXPECT_FALSE(fence_swallows(f, wm_keydown, key(0x1E), 0, m));
    EXPECT_FALSE(fence_swallows(f, wm_keydown, key(0x1C, true, true), 0, m));  // keypad Enter is another key
    // The release is swallowed once and clears the fence.
    EXPECT_TRUE(fence_swallows(f, wm_keyup, key(0x1C), 0, m));
    // Scan code 0 stands for no key being fenced.
    EXPECT_EQ(f.scan_code, 0u);
    EXPECT_FALSE(fence_swallows(f, wm_keyup, key(0x1C), 0, m));
    EXPECT_FALSE(fence_swallows(f, wm_keydown, key(0x1C), 0, m));

    // A fresh press acts and clears the fence; its repeats then act too.
    record_dialog_close(f, wm_keydown, key(0x1C), 100);
    // Same key as before, but with the repeat bit clear: that bit alone tells a new press from the
    // held one.
    EXPECT_FALSE(fence_swallows(f, wm_keydown, key(0x1C), 0, m));
    EXPECT_FALSE(fence_swallows(f, wm_keydown, key(0x1C, true), 0, m));
    EXPECT_FALSE(fence_swallows(f, wm_keyup, key(0x1C), 0, m));

    // Losing the focus forgets the key.
    record_dialog_close(f, wm_syskeydown, key(0x1C), 100);
    // The focus message itself must pass through; it only clears the fence, so the release after
    // it is no longer swallowed.
    EXPECT_FALSE(fence_swallows(f, wm_killfocus, 0, 0, m));
    EXPECT_FALSE(fence_swallows(f, wm_keyup, key(0x1C), 0, m));
}

TEST(ShellFence, DoubleClickEchoOnlyWithinTimeAndRectangle) {
    const DoubleClickMetrics m{500, 4, 4};
    struct Case {
        int x, y;
        uint32_t dt;
        bool swallowed;
    };
    // The limits are inclusive: 4 off in x and y at 500 ms is still an echo, while 5 off or 501 ms
    // is not.
    const Case cases[] = {
        // The whole double-click width and height either way of the first click.
        {100, 50, 0, true},    {104, 46, 500, true},  {105, 50, 10, false},
        {100, 55, 10, false},  {100, 50, 501, false}, {96, 54, 499, true},
        {95, 50, 0, false},    {100, 45, 0, false},
    };
    for (const Case& c : cases) {
        DialogInputFence f;
        record_dialog_close(f, wm_lbuttondown, point(100, 50), 0xFFFFFF00u);  // times wrap around
        // With dt 500 the sum wraps to 244, so the elapsed time has to come from an unsigned
        // 32-bit subtraction, which gives 500 again.
        EXPECT_EQ(fence_swallows(f, wm_lbuttondblclk, point(c.x, c.y), 0xFFFFFF00u + c.dt, m), c.swallowed)
            << c.x << "," << c.y << " +" << c.dt;
        // The first double click uses up the fence even when it fell outside the limits, so the
        // next one passes although it hits the exact point.
        EXPECT_FALSE(f.click_pending);
        EXPECT_FALSE(fence_swallows(f, wm_lbuttondblclk, point(100, 50), 0xFFFFFF00u + c.dt, m));
    }
    // Negative coordinates (a multi-monitor point) keep their sign.
    DialogInputFence f;
    record_dialog_close(f, wm_lbuttondblclk, point(-5, -7), 10);
    EXPECT_EQ(f.x, -5);
    EXPECT_EQ(f.y, -7);
    EXPECT_TRUE(fence_swallows(f, wm_lbuttondblclk, point(-4, -8), 20, m));
    // A single click is no echo.
    record_dialog_close(f, wm_lbuttondown, point(10, 10), 10);
    EXPECT_FALSE(fence_swallows(f, wm_lbuttondown, point(10, 10), 20, m));
    // A plain click passes without using up the fence, unlike a double click.
    EXPECT_TRUE(f.click_pending);
}

TEST(ShellSync, WhichMessagesAreFollowedByTheSync) {
    struct Case {
        uint32_t message;
        bool drag;
        SyncKind kind;
    };
    // 0x109 and 0x10A mark the edge of the key range: the first is followed by the sync, the
    // second is not. A mouse move counts only during a drag.
    const Case cases[] = {
        {wm_keydown, false, SyncKind::common},      {wm_char, false, SyncKind::common},
        {0x109, false, SyncKind::common},           {0x10A, false, SyncKind::none},
        {wm_lbuttondown, false, SyncKind::common},  {wm_mouselast, false, SyncKind::common},
        {wm_mousemove, false, SyncKind::none},      {wm_mousemove, true, SyncKind::common},
        {wm_command, false, SyncKind::common},      {wm_key_replay, false, SyncKind::common},
        {wm_midi_input, false, SyncKind::common},   {wm_audio_update, false, SyncKind::live_midi_only},
        {wm_automation, false, SyncKind::automation}, {wm_timer, false, SyncKind::none},
        {0x000F, false, SyncKind::none},            {wm_catalog, false, SyncKind::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sync_after(c.message, true, false, c.drag), c.kind) << std::hex << c.message;
        // The table holds only with the second argument true and the third false; a change to
        // either gives none, for automation messages too.
        EXPECT_EQ(sync_after(c.message, false, false, c.drag), SyncKind::none);
        EXPECT_EQ(sync_after(c.message, true, true, c.drag), SyncKind::none);
    }
}

TEST(ShellRepaint, DemoViewsRepaintAtMostEvery100Ms) {
    // Passed by reference: a granted repaint stores its time here.
    uint64_t last = 0;
    // Elsewhere every update repaints.
    EXPECT_TRUE(playback_repaint_due(1000, last, true, 0, 4));
    // This call and the next each miss one condition of the limit, the view number here and the
    // flag there, so 1 ms apart is enough.
    EXPECT_TRUE(playback_repaint_due(1001, last, true, 19, 3));
    EXPECT_TRUE(playback_repaint_due(1002, last, false, 19, 5));
    EXPECT_EQ(last, 1002u);
    // The hi-res Info page's demo views: 99 ms after the last one is too soon, 100 ms is not.
    EXPECT_FALSE(playback_repaint_due(1101, last, true, 19, 4));
    // A refusal leaves the time alone, so the wait runs from the last real repaint; otherwise
    // frequent updates could postpone it forever.
    EXPECT_EQ(last, 1002u);
    EXPECT_TRUE(playback_repaint_due(1102, last, true, 19, 4));
    EXPECT_FALSE(playback_repaint_due(1150, last, true, 19, 7));
    // Views 4 and 7 share one clock: 1202 is 100 ms after the repaint at 1102.
    EXPECT_TRUE(playback_repaint_due(1202, last, true, 19, 7));
}

TEST(ShellBoundary, HandlerFailureIsShownAndTheSyncStillRuns) {
    std::vector<std::string> calls;
    Boundary b{[&](const std::string& t) { calls.push_back("handler:" + t); },
               [&](const std::string& t) { calls.push_back("sync:" + t); }};
    const auto sync = [&](SyncKind) { calls.push_back("synced"); };
    // The return type is spelled out because a lambda that only throws would be deduced as void. A
    // failed handler yields 0.
    EXPECT_EQ(run_message([]() -> intptr_t { throw std::runtime_error("bad key"); }, SyncKind::common, sync, b), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"handler:bad key", "synced"}));
    calls.clear();
    // A failing sync goes to its own reporter and does not touch the handler's result, 7.
    EXPECT_EQ(run_message([] { return intptr_t{7}; }, SyncKind::common,
                          [](SyncKind) { throw std::runtime_error("sync broke"); }, b),
              7);
    EXPECT_EQ(calls, (std::vector<std::string>{"sync:sync broke"}));
    calls.clear();
    // With none the sync callback is not called at all, rather than called with none.
    EXPECT_EQ(run_message([] { return intptr_t{3}; }, SyncKind::none, sync, b), 3);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
