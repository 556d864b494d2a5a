#pragma once
// The Freesound dialog's decisions, without any window: what every key, click
// and paste does to the view, the one background job at a time with its
// cancel flag and continuation, the result cache, the downloads and the saved
// login. The Win32 layer (freesound_dialog_win.cpp) only turns messages into
// these calls and supplies the system through `Seams`.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "freesound/freesound_client.hpp"
#include "freesound/freesound_page.hpp"
#include "util/online_catalog_http.hpp"

namespace vl {

// What the dialog hands back: the chosen download, empty when cancelled.
struct FreesoundSelection {
    std::filesystem::path path;
    bool pack = false;  // path is a sample-pack ZIP
};

}  // namespace vl

namespace vl::freesound {

// The dialog's private message for the end of a job.
inline constexpr unsigned job_end_message = 0x8049;

inline constexpr std::string_view login_state = "tracker-desktop";
inline constexpr std::string_view login_file_name = "login.dpapi";
inline constexpr uint64_t login_file_limit = 65536;
inline constexpr uint64_t preview_limit = 16777216;
inline constexpr std::string_view preview_alias_close = "close vl_freesound_preview";
inline constexpr std::string_view pack_license_text = "Per sound: inspect individual licenses in the pack";

// The clipboard as the dialog reads it: whether it could be opened, and its
// text (at most the units up to a terminating zero) when it holds any.
struct ClipboardText {
    bool opened = false;
    std::optional<std::u16string> text;
};

// Everything the dialog asks of the system. Each may be empty where a caller
// has no use for it (a test of the tables, say); an empty one does nothing.
struct Seams {
    std::function<void()> repaint;                      // invalidate without erasing
    std::function<void()> post_job_end;                 // from the worker thread
    std::function<void(int)> end_dialog;                // 1 idle close, 2 after a job
    std::function<void(const std::wstring&)> open_url;  // the login page in the browser
    std::function<uint32_t(const std::wstring&)> mci;   // a command string; 0 = success
    std::function<ClipboardText()> clipboard;
    // Protection for the current user; nothing when it is refused.
    std::function<std::optional<std::string>(const std::string&)> protect;
    std::function<std::optional<std::string>(const std::string&)> unprotect;
    // Starts the job thread; may throw when no thread can be had.
    std::function<std::thread(std::function<void()>)> start_thread;
};

// The transport given to jobs: every request carries the dialog's cancel flag,
// whatever flag its caller set.
class CancellableHttp : public vl::online_catalog::Transport {
public:
    CancellableHttp(vl::online_catalog::Transport& inner, const std::atomic<bool>& cancel)
        : inner_(inner), cancel_(&cancel) {}
    vl::online_catalog::TransportResponse get(const vl::online_catalog::TransportRequest& request) override;

private:
    vl::online_catalog::Transport& inner_;
    const std::atomic<bool>* cancel_;
};

using Continuation = std::function<void()>;
using Job = std::function<Continuation(CancellableHttp&)>;

// The dialog's whole state for one showing. Jobs read the search fields,
// `tokens`, `folder` and `client` while the UI thread leaves them alone (it
// refuses every input that would change them while busy); `continuation` and
// `pending_tokens` pass from the worker to the UI thread through the join.
struct Context {
    Context(Client client_, vl::online_catalog::Transport& transport_, std::filesystem::path folder_, Seams seams_)
        : client(std::move(client_)), transport(&transport_), folder(std::move(folder_)), seams(std::move(seams_)) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    // Cancels and joins a job still running.
    ~Context();

    View view;
    Client client;
    vl::online_catalog::Transport* transport;  // what CancellableHttp forwards to
    std::filesystem::path folder;
    Seams seams;
    bool close_requested = false;
    std::optional<Tokens> pending_tokens;
    std::filesystem::path chosen;
    bool chosen_pack = false;
    std::thread worker;
    std::atomic<bool> cancel{false};
    Continuation continuation;
    std::map<std::string, Results> cache;
};

// Window size in pixels for the caller's cell size: 640..1280 by 400..900.
std::pair<int, int> window_size(int cell_width, int cell_height);

// ---- input (UI thread) -------------------------------------------------------
// The answers are the dialog procedure's: whether the message was handled.
bool key_down(Context& context, unsigned key, bool control);
bool character(Context& context, unsigned code);
// A click on the cell (column, row) of the 80 x 50 page.
void click(Context& context, int column, int row);
void move_selection(View& view, int step);
// Replaces the active field by the printable units of the clipboard text.
void paste(View& view, std::u16string_view text);
void close_dialog(Context& context, bool accept);
void submit(Context& context);
void start_login(Context& context);

// ---- jobs --------------------------------------------------------------------
void start(Context& context, Job job);
// The job-end message: join, adopt tokens, end or run the continuation.
void job_ended(Context& context);
// The end of the showing: cancel and join a running job, close the preview.
void finish(Context& context);
// A handler's exception becomes the status line.
template <typename F>
void guarded(Context& context, F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        context.view.status = e.what();
        if (context.seams.repaint) context.seams.repaint();
    }
}

// ---- search and its cache ----------------------------------------------------
std::string cache_key(const View& view);
void search(Context& context);

// ---- downloads ---------------------------------------------------------------
void download(Context& context, bool preview, bool pack);
// 1 to 8 characters, each a-z or 0-9.
bool valid_type(std::string_view type);
// The JSON sidecar of an original (pack false) or of the sound's pack.
std::string sidecar(const Sound& sound, bool pack);
// Writes the whole file in place of any earlier one, or throws
// "Cannot save downloaded sound" leaving the earlier one.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// ---- saved login -------------------------------------------------------------
void save_tokens(Context& context);
void load_tokens(Context& context);

}  // namespace vl::freesound
