/*
 * Turns plain values such as message numbers, parameters and flags into decisions, and leaves the
 * acting to callbacks and to the caller. State that spans messages, such as the dialog fence and
 * the last repaint tick, belongs to the caller and is updated through references; only
 * `CaptionMemory` keeps its own. For closing a dialog, `record_dialog_close` must run before
 * `fence_swallows` can recognise the echo. The kind chosen by `sync_after` is what `run_message`
 * takes to decide on the step after the handler.
 */
#include "app/shell/shell_frame.hpp"

#include <cstdlib>
#include <exception>

#include "ui/dialogs/editor_dialog.hpp"

namespace vl::shell {

namespace {

// The length must be exactly the optional prefix plus two, which also rejects an empty argument.
// For "/x3", `i` is 1, the size is 3 and `digit` becomes 3; "/X12" has size 4 and fails. `digit`
// is written only on success.
bool valid_option(const std::wstring& argument, unsigned& digit) {
    std::size_t i = 0;
    if (!argument.empty() && (argument[0] == L'-' || argument[0] == L'/')) i = 1;
    if (argument.size() != i + 2) return false;
    if (argument[i] != L'X' && argument[i] != L'x') return false;
    const wchar_t d = argument[i + 1];
    if (d < L'1' || d > L'4') return false;
    digit = unsigned(d - L'0');
    return true;
}

// The cast through int16_t keeps the sign, as coordinates can be negative: 0xFFFF gives -1, not
// 65535.
int32_t low_signed(uint64_t lparam) { return int16_t(uint16_t(lparam & 0xFFFF)); }
int32_t high_signed(uint64_t lparam) { return int16_t(uint16_t((lparam >> 16) & 0xFFFF)); }
// Nine bits, so the extended flag stays part of the code and left Ctrl (0x1D) differs from right
// Ctrl (0x11D).
uint32_t scan_of(uint64_t lparam) { return uint32_t((lparam >> 16) & 0x1FF); }
bool is_repeat(uint64_t lparam) { return (lparam >> 30) & 1; }

}  // namespace

// On failure the options may already hold switches from earlier arguments, so callers must test
// `ok` first.
StartupOptionsResult parse_startup_options(const std::vector<std::wstring>& arguments) {
    StartupOptionsResult r;
    for (const std::wstring& a : arguments) {
        unsigned digit = 0;
        if (!valid_option(a, digit)) {
            r.ok = false;
            r.message = L"Startup option is not ported yet: " + a + L"\nCurrently supported: /X1 /X2 /X3 /X4.";
            return r;
        }
        switch (digit) {
        case 1: r.options.first = 0; break;
        case 2: r.options.mouse = 0; break;
        case 3: r.options.flags |= 1; break;
        case 4: r.options.flags |= 2; break;
        }
    }
    return r;
}

// The order is the rule: whatever is running or open on top goes first. With an export running and
// a modified song, this close only cancels the export, and a later one reaches the save question.
CloseStep close_step(const CloseState& s) {
    if (s.export_running) return CloseStep::cancel_export;
    if (s.sample_value_edit) return CloseStep::cancel_sample_value_edit;
    if (s.sample_field_edit) return CloseStep::cancel_sample_field_edit;
    if (s.dialog_open) return CloseStep::close_dialog;
    if (s.sample_edit) return CloseStep::check_sample_edit;
    if (s.modified) return CloseStep::save_changes;
    return CloseStep::exit_question;
}

bool close_program(CloseState state, const CloseActions& a) {
    const auto run = [](const std::function<void()>& f) {
        if (f) f();
    };
    switch (close_step(state)) {
    case CloseStep::cancel_export: run(a.cancel_export); return false;
    case CloseStep::cancel_sample_value_edit: run(a.cancel_sample_value_edit); return false;
    case CloseStep::cancel_sample_field_edit: run(a.cancel_sample_field_edit); return false;
    case CloseStep::close_dialog: run(a.close_dialog); return false;
    case CloseStep::check_sample_edit:
        // Without a check callback the edit counts as settled. Clearing the flag in the local copy
        // makes the second pass go on to the song or exit question, so the recursion ends after
        // one level.
        if (a.check_sample_edit && !a.check_sample_edit()) return false;
        state.sample_edit = false;
        return close_program(state, a);
    // A missing question callback counts as a refusal, so the program stays open.
    case CloseStep::save_changes: return a.save_changes && a.save_changes();
    case CloseStep::exit_question: return a.exit_question && a.exit_question();
    }
    return false;
}

std::wstring window_caption(const std::filesystem::path& filename, bool modified) {
    std::wstring caption;
    // Widening char by char is right only while the product name is plain ASCII.
    for (const char* p = product_caption; *p; ++p) caption += wchar_t(*p);
    if (!filename.empty()) caption += L" - " + filename.filename().wstring();
    if (modified) caption += L" *";
    return caption;
}

// `last_` starts empty, so the first non-empty caption is reported as changed.
bool CaptionMemory::changed(const std::wstring& caption) {
    if (caption == last_) return false;
    last_ = caption;
    return true;
}

void share_digit_place(EditorDialog& dialog, uint32_t& digit_place) {
    if (dialog.sub_kind != 114) return;
    digit_place = 0;
    // The dialog keeps this pointer, so `digit_place` must live at least as long as the dialog
    // uses it.
    dialog.digit_cursor = &digit_place;
}

// A key and a click are recorded independently, and any other message leaves the fence as it was.
void record_dialog_close(DialogInputFence& fence, uint32_t message, uint64_t lparam, uint32_t time) {
    if (message == wm_keydown || message == wm_syskeydown) {
        fence.scan_code = scan_of(lparam);
    } else if (message == wm_lbuttondown || message == wm_lbuttondblclk) {
        fence.click_pending = true;
        fence.x = low_signed(lparam);
        fence.y = high_signed(lparam);
        fence.time = time;
    }
}

bool fence_swallows(DialogInputFence& fence, uint32_t message, uint64_t lparam, uint32_t time,
                    const DoubleClickMetrics& metrics) {
    switch (message) {
    case wm_keydown:
    case wm_syskeydown:
        // Zero means no key is recorded, so it is tested first; otherwise a message with scan code
        // 0 would match an empty fence.
        if (fence.scan_code == 0 || scan_of(lparam) != fence.scan_code) return false;
        if (is_repeat(lparam)) return true;
        fence.scan_code = 0;  // a new press of the key acts normally
        return false;
    case wm_keyup:
    case wm_syskeyup:
        if (fence.scan_code == 0 || scan_of(lparam) != fence.scan_code) return false;
        fence.scan_code = 0;
        return true;
    case wm_char:
    case wm_syschar:
        // Characters do not clear the fence, since a held key can produce several before its
        // release.
        return fence.scan_code != 0 && scan_of(lparam) == fence.scan_code;
    case wm_killfocus:
        // After focus is lost the key's release may go to another window, so waiting for it could
        // swallow a later key.
        fence.scan_code = 0;
        return false;
    case wm_lbuttondblclk: {
        if (!fence.click_pending) return false;
        // The record is used up by the first double click, whether or not it turns out to be the
        // echo.
        fence.click_pending = false;
        // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        const bool soon = uint32_t(time - fence.time) <= metrics.time_ms;
        const bool near = std::abs(low_signed(lparam) - fence.x) <= metrics.width &&
                          std::abs(high_signed(lparam) - fence.y) <= metrics.height;
        return soon && near;
    }
    default:
        return false;
    }
}

bool playback_repaint_due(uint64_t now, uint64_t& last, bool hi_res, uint32_t page, int32_t info_visual_mode) {
    constexpr uint32_t info_page = 19;
    // With `last` at 1000, a request at 1099 is refused and one at 1100 passes. A refusal leaves
    // `last` alone, so steady requests cannot postpone the repaint forever.
    if (hi_res && page == info_page && info_visual_mode >= 4 && now - last <= 99) return false;
    last = now;
    return true;
}

CrtKey crt_key(uint32_t message, int64_t lparam, bool ctrl, bool shift, bool alt) {
    // Compares the key's position by scan code, not its character, and the 8-bit mask ignores the
    // extended flag.
    if ((message != wm_keydown && message != wm_keyup) || ((lparam >> 16) & 0xFF) != 0x13 || !ctrl || !shift || alt)
        return CrtKey::pass;
    // Bit 30 marks a key that was already down, which separates auto-repeats from the first press.
    return message == wm_keydown && !(lparam & (int64_t(1) << 30)) ? CrtKey::toggle : CrtKey::swallow;
}

SyncKind sync_after(uint32_t message, bool editor_exists, bool startup_visible, bool drag_in_progress) {
    if (message == wm_mousemove && !drag_in_progress) return SyncKind::none;
    if (!editor_exists || startup_visible) return SyncKind::none;
    if (message == wm_automation) return SyncKind::automation;
    if (message == wm_audio_update) return SyncKind::live_midi_only;
    // The key range also covers releases and characters. Replayed keys and MIDI input lie outside
    // both ranges and are named separately.
    if ((message >= wm_keydown && message <= wm_keylast) || (message >= wm_mousemove && message <= wm_mouselast) ||
        message == wm_command || message == wm_key_replay || message == wm_midi_input)
        return SyncKind::common;
    return SyncKind::none;
}

intptr_t run_message(const std::function<intptr_t()>& handler, SyncKind kind,
                     const std::function<void(SyncKind)>& sync, const Boundary& boundary) {
    intptr_t result = 0;
    try {
        result = handler();
    } catch (const std::exception& e) {
        if (boundary.handler_failed) boundary.handler_failed(e.what());
        // A failed handler does not return early: the sync below still runs, because the song may
        // have been changed before the throw.
        result = 0;
    }
    if (kind == SyncKind::none || !sync) return result;
    try {
        sync(kind);
    } catch (const std::exception& e) {
        // The handler's result is kept even when the sync fails.
        if (boundary.sync_failed) boundary.sync_failed(e.what());
    }
    return result;
}

}  // namespace vl::shell
