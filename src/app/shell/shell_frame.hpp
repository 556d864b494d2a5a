#pragma once
// The window frame's decisions, free of the window system so that they run
// and are tested natively: the start-up options, the close chain, the
// caption, the digit place a prompt shares with its page, the fence that
// keeps a dialog's closing input from the page behind it, which messages are
// followed by the sync after input, and the two exception boundaries around
// a message.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vl {
class EditorDialog;
}

namespace vl::shell {

// Window message numbers the decisions look at (the values of the window system).
inline constexpr uint32_t wm_destroy = 0x0002;
inline constexpr uint32_t wm_killfocus = 0x0008;
inline constexpr uint32_t wm_close = 0x0010;
inline constexpr uint32_t wm_timer = 0x0113;
inline constexpr uint32_t wm_command = 0x0111;
inline constexpr uint32_t wm_keydown = 0x0100;
inline constexpr uint32_t wm_keyup = 0x0101;
inline constexpr uint32_t wm_char = 0x0102;
inline constexpr uint32_t wm_syskeydown = 0x0104;
inline constexpr uint32_t wm_syskeyup = 0x0105;
inline constexpr uint32_t wm_syschar = 0x0106;
inline constexpr uint32_t wm_keylast = 0x0109;
inline constexpr uint32_t wm_mousemove = 0x0200;
inline constexpr uint32_t wm_lbuttondown = 0x0201;
inline constexpr uint32_t wm_lbuttondblclk = 0x0203;
inline constexpr uint32_t wm_mouselast = 0x020E;
inline constexpr uint32_t wm_app = 0x8000;
inline constexpr uint32_t wm_key_replay = wm_app + 0x14;
inline constexpr uint32_t wm_midi_input = wm_app + 0x15;
inline constexpr uint32_t wm_audio_update = wm_app + 0x17;
inline constexpr uint32_t wm_export_done = wm_app + 0x28;
inline constexpr uint32_t wm_automation = wm_app + 0x2A;
inline constexpr uint32_t wm_catalog = wm_app + 0x36;
inline constexpr uint32_t wm_crt_failed = wm_app + 0x6A;

inline constexpr const char* product_caption = "Vorlune Dirurez Ferrow Vodi";
inline constexpr const char* start_status = "F9 Load | F5 Play song | F6 Play pattern | F8 Stop";
inline constexpr const char* exit_prompt = "Exit Vorlune Dirurez?";

// ---- command line -----------------------------------------------------------

struct StartupOptions {
    uint8_t first = 1;   // cleared by /X1
    uint8_t mouse = 1;   // cleared by /X2: the window ignores the mouse
    uint16_t flags = 0;  // bit 0 /X3, bit 1 /X4 (browsers never write their caches)
};

struct StartupOptionsResult {
    bool ok = true;
    StartupOptions options;
    std::wstring message;  // the box text of the first bad argument
};

// Every argument after the program name: X and one digit 1..4, either case,
// optionally after one '-' or '/'. The first other argument (an empty one
// too) fails start-up with its message.
StartupOptionsResult parse_startup_options(const std::vector<std::wstring>& arguments);

// ---- closing ----------------------------------------------------------------

struct CloseState {
    bool export_running = false;     // a WAV export runs: closing only cancels it
    bool sample_value_edit = false;  // the sample list's in-place value edit is open
    bool sample_field_edit = false;  // a field of the sample-library detail panel is edited
    bool dialog_open = false;
    bool modified = false;
    bool sample_edit = false;  // an edited header of a sample file waits on the sample pages
};

enum class CloseStep {
    cancel_export,
    cancel_sample_value_edit,
    cancel_sample_field_edit,
    close_dialog,
    check_sample_edit,  // the sample change check first: a closed program would drop the edit
    save_changes,   // the Save changes question decides
    exit_question,  // "Exit Vorlune Dirurez?"
};

CloseStep close_step(const CloseState& state);

// What each step of the close chain does; the window fills them.
struct CloseActions {
    std::function<void()> cancel_export;
    std::function<void()> cancel_sample_value_edit;
    std::function<void()> cancel_sample_field_edit;
    std::function<void()> close_dialog;
    // The sample change check on the page that shows the edit; true when it
    // was saved or dropped.
    std::function<bool()> check_sample_edit;
    // "Save changes to song?"; true when the song may go.
    std::function<bool()> save_changes;
    // "Exit Vorlune Dirurez?"; true when accepted.
    std::function<bool()> exit_question;
};

// One close of the window (Ctrl+Q, the File Menu's Quit and the window's
// close all come here): the first step of `state` runs; once the sample edit
// is saved or dropped, the song's question or the exit question follows at
// once. True when the program is to end.
bool close_program(CloseState state, const CloseActions& actions);

// ---- caption ----------------------------------------------------------------

// The product name, " - " and the file's name when there is one, " *" while modified.
std::wstring window_caption(const std::filesystem::path& filename, bool modified);

// Remembers the caption set last; `changed` is true when `caption` must be set.
class CaptionMemory {
public:
    bool changed(const std::wstring& caption);

private:
    std::wstring last_;
};

// ---- modal dialogs ------------------------------------------------------------

// Before a modal dialog runs: the "New sample length" prompt moves the sample
// page's own digit place (`digit_place`, from its first digit), so that the
// page's number fields go on where the prompt left off.
void share_digit_place(EditorDialog& dialog, uint32_t& digit_place);

// ---- dialog input fence -----------------------------------------------------

struct DialogInputFence {
    uint32_t scan_code = 0;  // 9 bits: scan code and the extended bit as 0x100; 0 none
    bool click_pending = false;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t time = 0;
};

struct DoubleClickMetrics {
    uint32_t time_ms = 500;  // the system's double-click time
    int32_t width = 4;       // the system's double-click width and height: the echo
    int32_t height = 4;      // may lie that far from the first click either way
};

// After a dialog's loop: records the key press or click that closed it.
void record_dialog_close(DialogInputFence& fence, uint32_t message, uint64_t lparam, uint32_t time);

// The first entry filter: true when the message is the echo of the dialog's
// closing input and must not reach the page. Updates the fence.
bool fence_swallows(DialogInputFence& fence, uint32_t message, uint64_t lparam, uint32_t time,
                    const DoubleClickMetrics& metrics);

// ---- playback repaints --------------------------------------------------------

// The repaint request of playback updates: on the hi-res Info page's demo
// views (visual mode 4 and up) at most one per 100 ms; elsewhere always.
// `last` is the tick of the previous accepted request and is updated.
bool playback_repaint_due(uint64_t now, uint64_t& last, bool hi_res, uint32_t page, int32_t info_visual_mode);

// Ctrl+Shift+R, the CRT toggle, taken before any other handling: a press
// (not an auto-repeat) toggles, its repeats and its release are swallowed;
// with Alt, or any other key, the message goes on.
enum class CrtKey { pass, swallow, toggle };
CrtKey crt_key(uint32_t message, int64_t lparam, bool ctrl, bool shift, bool alt);

// ---- after a message ----------------------------------------------------------

enum class SyncKind {
    none,
    live_midi_only,  // the audio update rebuilds the live MIDI route only
    automation,      // pump the automation queue, then the common part
    common,          // push the edited song into the playing copy and rebuild the live route
};

// What follows a message: nothing before the document exists or while the
// start-up screen shows, nothing for a mouse move without a drag.
SyncKind sync_after(uint32_t message, bool editor_exists, bool startup_visible, bool drag_in_progress);

// The two boundaries of one message. The handler's failure is shown and
// playback goes on; a failure of the sync after input also stops playback.
struct Boundary {
    std::function<void(const std::string&)> handler_failed;  // status, caption, repaint
    std::function<void(const std::string&)> sync_failed;     // stop playback, status, caption, repaint
};

// Runs the handler inside its boundary (its failure gives result 0), then the
// sync when `kind` asks for one. Returns the handler's result.
intptr_t run_message(const std::function<intptr_t()>& handler, SyncKind kind,
                     const std::function<void(SyncKind)>& sync, const Boundary& boundary);

}  // namespace vl::shell
