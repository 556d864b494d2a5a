// Render WAV on the window system: the save dialog, the progress timer, the
// nested message loop and the message filter while an export runs.
#include "app/shell/wav_export_command_win.hpp"

#include <commdlg.h>
#include <windowsx.h>

#include <vector>

#include "devices/windows_midi.hpp"

namespace vl {

namespace {

std::filesystem::path ask_destination(HWND window, const std::filesystem::path& proposed) {
    // Room for 32,767 characters and the closing zero. The copy below has no length check of its
    // own and relies on the limit the portable export_song_wav puts on the proposed path.
    std::vector<wchar_t> buffer(32768, L'\0');
    const std::wstring text = proposed.wstring();
    std::copy(text.begin(), text.end(), buffer.begin());
    static const wchar_t filter[] = L"Wave audio (*.wav)\0*.wav\0\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = DWORD(buffer.size());
    ofn.lpstrTitle = L"Render WAV";
    // The dialog adds this to a name typed without an extension, so "take" comes back as
    // "take.wav" and passes check_export_extension.
    ofn.lpstrDefExt = L"wav";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    // A cancelled dialog and a failed one both give an empty path, which the command takes as a
    // cancel.
    if (!GetSaveFileNameW(&ofn)) return {};
    return std::filesystem::path(buffer.data());
}

}  // namespace

// Ties the portable command to this window. The lambdas hold context by reference, which works
// because the command returns only after the worker has been joined.
void export_song_wav(HWND window, WavExportWindow& context) {
    WavExportHooks hooks;
    hooks.document = [&] { return context.document; };
    hooks.browser_folder = [&] { return context.browser; };
    hooks.choose = [window](const std::filesystem::path& proposed) { return ask_destination(window, proposed); };
    hooks.stop_audio = context.stop_audio;
    hooks.start_timer = [window] { return SetTimer(window, wav_export_timer, 100, nullptr) != 0; };
    hooks.stop_timer = [window] { KillTimer(window, wav_export_timer); };
    hooks.show_progress = [window] {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    };
    hooks.pump = [] {
        MSG message;
        // The null window takes messages for every window of this thread, so the others stay live
        // during the export too.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(int(message.wParam));  // the main loop still ends the program
            return false;
        }
        if (got < 0) return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        return true;
    };
    // Runs on the export thread. Posting returns at once, whereas a sent message would wait for
    // the UI thread, which may itself be waiting in the join.
    hooks.finished_message = [window] { PostMessageW(window, wav_export_done_message, 0, 0); };
    hooks.refresh = context.refresh;
    hooks.options = context.options;
    export_song_wav(context.editor, hooks, context.status);
}

// Returns true for a message that the export consumes; false leaves it to the normal handling, so
// painting goes on. A cancel here only sets the flag, and the nested loop keeps running until the
// worker has set done.
bool wav_export_filter(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const ui::Viewport& viewport,
                       int columns, int rows, bool& drain_midi) {
    drain_midi = false;
    WavExportState* const state = active_export.load();
    if (!state) return false;
    if (message == wav_export_done_message || (message == WM_TIMER && wparam == wav_export_timer)) {
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    // Closing is turned into a cancel and consumed, so the window outlives the export; it takes
    // another close to end it.
    if (message == WM_CLOSE) {
        state->cancel = true;
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    if (message == WindowsMidi::notify_message) {
        drain_midi = true;
        return true;
    }
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        if (wparam == VK_RETURN || wparam == VK_ESCAPE) {
            state->cancel = true;
            InvalidateRect(window, nullptr, FALSE);
        }
        return true;
    }
    if (message == WM_LBUTTONDOWN) {
        int column = 0, row = 0;
        if (viewport.point(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), column, row) &&
            export_cancel_hit(column, row, columns, rows)) {
            state->cancel = true;
            InvalidateRect(window, nullptr, FALSE);
        }
        return true;
    }
    if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) {
        state->cancel = true;
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    // The remaining keyboard, mouse and menu input is swallowed, so no command can start from it
    // while the export runs.
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_COMMAND ||
           message == WM_SYSCOMMAND;
}

}  // namespace vl
