/*
 * Turns keys, clicks and pastes into changes of the view, and runs searches, logins and downloads
 * as background jobs. A job starts through `start`, which marks the view busy and runs the work on
 * a worker thread; the job does its network and file work there and returns a continuation. The
 * worker stores that continuation and posts the end message, after which `job_ended` joins the
 * thread, adopts any new tokens and runs the continuation on the UI thread. View changes that
 * follow from a job therefore belong in its continuation, not in the job body. The shared
 * `Context` carries the busy state, the cancel flag, the pending tokens and the chosen download
 * between these steps.
 */
#include "freesound/freesound_dialog.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "song/vl_song.hpp"
#include "util/json.hpp"

namespace vl::freesound {

namespace oc = vl::online_catalog;
using vl::automation::json::Value;

namespace {

constexpr unsigned vk_escape = 0x1B;
constexpr unsigned vk_enter = 0x0D;
constexpr unsigned vk_v = 0x56;
constexpr unsigned vk_up = 0x26;
constexpr unsigned vk_down = 0x28;
// Typing measures this against the characters in the field, while pasting counts clipboard units
// read, including the ones it skips.
constexpr std::size_t field_limit = 256;

void repaint(Context& c) {
    if (c.seams.repaint) c.seams.repaint();
}

// An absent seam answers 0, which callers read as success.
uint32_t mci(Context& c, std::wstring_view command) {
    return c.seams.mci ? c.seams.mci(std::wstring(command)) : 0;
}

// The result is ignored, so this may be called when no preview is open.
void close_preview(Context& c) { mci(c, L"close vl_freesound_preview"); }

// A chosen download belongs to one selection and one result list, so whatever changes either calls
// this to withdraw it from Use file.
void clear_chosen(Context& c) {
    c.chosen.clear();
    c.chosen_pack = false;
}

std::string& active_field(View& v) { return v.code_entry ? v.code : v.query; }

// Gives 0 for an empty list as well as for a single result, so it suits clamping only;
// `has_selection` tells the two apart.
int32_t last_index(const View& v) {
    const auto n = static_cast<int64_t>(v.results.sounds.size()) - 1;
    return n > 0 ? static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)) : 0;
}

bool has_selection(const View& v) {
    return v.selected >= 0 && static_cast<std::size_t>(v.selected) < v.results.sounds.size();
}

}  // namespace

// The request arrives const, so the flag is set on a copy. It points into the `Context`, whose
// destructor joins the worker before the flag goes away.
oc::TransportResponse CancellableHttp::get(const oc::TransportRequest& request) {
    oc::TransportRequest copy = request;
    copy.cancel = cancel_;
    return inner_.get(copy);
}

// The worker body holds a plain pointer to this object, and destroying a joinable std::thread
// terminates the program, so the join must come before any member is destroyed. Setting the flag
// first lets a running request end early.
Context::~Context() {
    cancel.store(true);
    if (worker.joinable()) worker.join();
}

// The page is 80 by 50 cells. A 10 x 20 cell asks for 800 x 1000 and gets 800 x 900; the products
// are 64-bit so that a huge cell size cannot overflow before the clamp.
std::pair<int, int> window_size(int cell_width, int cell_height) {
    const int64_t w = 80 * int64_t(cell_width), h = 50 * int64_t(cell_height);
    return {w <= 640 ? 640 : w >= 1280 ? 1280 : int(w), h <= 400 ? 400 : h >= 900 ? 900 : int(h)};
}

// ---- input --------------------------------------------------------------------

void move_selection(View& v, int step) {
    const int32_t last = last_index(v);
    // Widened to 64 bits so that a large step cannot overflow before it is clamped.
    const int64_t moved = int64_t(v.selected) + step;
    if (moved < 0) {
        v.selected = 0;
        v.top = 0;
        return;
    }
    v.selected = static_cast<int32_t>(std::min<int64_t>(moved, last));
    // The smallest first row that still shows the selection. If the list had ten rows, selecting
    // index 12 would need a top of at least 3; a smaller top scrolls down to that, and a top
    // beyond the selection is pulled back up to it.
    const int32_t lowest_top = std::max(v.selected - (list_rows - 1), 0);
    v.top = v.top < lowest_top ? lowest_top : std::min(v.top, v.selected);
}

void paste(View& v, std::u16string_view text) {
    std::string& field = active_field(v);
    field.clear();
    // The limit applies to units read, so 256 units containing 10 line breaks leave 246 characters
    // in the field.
    for (std::size_t i = 0; i < text.size() && i < field_limit; ++i) {
        const char16_t unit = text[i];
        if (unit == 0) break;
        if (unit >= 0x20 && unit <= 0x7E) field += static_cast<char>(unit);
    }
}

bool key_down(Context& c, unsigned key, bool control) {
    View& v = c.view;
    switch (key) {
        case vk_escape:
            close_dialog(c, false);
            return true;
        case vk_enter:
            submit(c);
            return true;
        case vk_up:
        case vk_down:
            // Arrow keys work even during a job. That is harmless to the job because downloads
            // copy their sound and searches do not read the selection.
            move_selection(v, key == vk_up ? -1 : 1);
            clear_chosen(c);
            repaint(c);
            return true;
        case vk_v: {
            // Returning false reports the key as unhandled. A clipboard that opens but holds no
            // text still counts as handled and leaves the field as it was.
            if (!control || v.busy || !c.seams.clipboard) return false;
            const ClipboardText clip = c.seams.clipboard();
            if (!clip.opened) return false;
            if (clip.text) paste(v, *clip.text);
            repaint(c);
            return true;
        }
        default:
            return false;
    }
}

bool character(Context& c, unsigned code) {
    // Typing during a job is swallowed, since the job may be reading the query on its own thread.
    if (c.view.busy) return true;
    std::string& field = active_field(c.view);
    // Code 8 is backspace.
    if (code == 8) {
        if (!field.empty()) field.pop_back();
    } else if (code >= 0x20 && code <= 0x7E && field.size() < field_limit) {
        field += static_cast<char>(code);
    }
    repaint(c);
    return true;
}

void click(Context& c, int column, int row) {
    View& v = c.view;
    // Tested before the busy check so that the dialog can be closed during a job.
    if (row == 1 && column >= 68) {
        close_dialog(c, false);
        return;
    }
    if (v.busy) {
        // Only raises the flag: the dialog stays open and busy until the job returns and
        // `job_ended` runs. Closing differs by also setting `close_requested`.
        if (row == 43 && column >= 66) c.cancel.store(true);
        return;
    }
    if (row == 4 && column >= 66) {
        submit(c);
    } else if (row == 7) {
        if (column <= 18) {
            // A pack listing is requested without a license filter, so toggling the filter here
            // would have no effect on it.
            if (v.pack != 0) {
                v.status = "Pack lists contain all licenses. All results returns to filtered search.";
            } else {
                v.cc0_only = !v.cc0_only;
                v.page = 1;
                search(c);
            }
        } else if (column <= 37) {
            v.packs = !v.packs;
            // Leaving the pack listing is necessary, because a nonzero pack takes precedence over
            // the query in `search`.
            v.pack = 0;
            v.page = 1;
            search(c);
        } else if (column <= 56) {
            start_login(c);
        } else {
            v.code_entry = false;
            v.pack = 0;
            v.page = 1;
            search(c);
        }
    } else if (row >= list_first_row && row < list_first_row + list_rows) {
        // Rows below the last result select the last result. With top 5, a click on the third list
        // row gives index 7, or the last index if that is smaller.
        v.selected = static_cast<int32_t>(std::min<int64_t>(int64_t(v.top) + row - list_first_row, last_index(v)));
        clear_chosen(c);
    } else if (row == 35) {
        // The columns between buttons, such as 15 and 16, match no branch and only cause a
        // repaint.
        if (column <= 14) {
            if (v.page > 1) {
                --v.page;
                search(c);
            }
        } else if (column >= 17 && column <= 29) {
            if (v.results.next) {
                ++v.page;
                search(c);
            }
        } else if (column >= 32 && column <= 48) {
            if (has_selection(v)) {
                const uint32_t pack = v.results.sounds[std::size_t(v.selected)].pack;
                if (pack != 0) {
                    v.pack = pack;
                    v.page = 1;
                    search(c);
                } else {
                    v.status = "This sound is not part of a pack.";
                }
            }
        } else if (column >= 51) {
            download(c, false, true);
        }
    } else if (row == 43) {
        if (column <= 14) {
            download(c, true, false);
        } else if (column <= 26) {
            close_preview(c);
        } else if (column <= 48) {
            download(c, false, false);
        } else if (column <= 63) {
            // Does nothing until a download has finished and set `chosen`.
            if (!c.chosen.empty()) close_dialog(c, true);
        } else if (column >= 66) {
            clear_chosen(c);
            close_dialog(c, false);
        }
    }
    repaint(c);
}

void close_dialog(Context& c, bool accept) {
    if (!accept) clear_chosen(c);
    close_preview(c);
    // The dialog must not end while the worker still uses the context, so the close is only
    // recorded here; `job_ended` completes it with code 2 after the join.
    if (c.view.busy) {
        c.cancel.store(true);
        c.close_requested = true;
        c.view.status = "Cancelling...";
        repaint(c);
        return;
    }
    if (c.seams.end_dialog) c.seams.end_dialog(1);
}

void submit(Context& c) {
    View& v = c.view;
    // While a job runs the search fields are the job's to read: Enter does nothing.
    if (v.busy) return;
    if (!v.code_entry) {
        v.pack = 0;
        v.page = 1;
        search(c);
        return;
    }
    Context* context = &c;
    // The code is captured by value, so the job does not read the view's field from the worker
    // thread.
    start(c, [context, code = v.code](CancellableHttp& http) -> Continuation {
        const Tokens tokens = context->client.authorize(http, code);
        // Handed over separately from the continuation, so that the login is still saved when a
        // close request discards the continuation.
        context->pending_tokens = tokens;
        return [context, tokens] {
            View& view = context->view;
            view.tokens = tokens;
            view.code.clear();
            view.code_entry = false;
            save_tokens(*context);
            view.status = "Connected to Freesound.";
        };
    });
}

void start_login(Context& c) {
    View& v = c.view;
    v.code_entry = true;
    v.code.clear();
    v.status = "Authorize in your browser, then paste its code above and Connect.";
    const std::string url = c.client.authorize_url(std::string(login_state));
    std::wstring wide;
    // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into
    // wrong wide characters.
    for (const unsigned char byte : url) wide += static_cast<wchar_t>(byte);
    if (c.seams.open_url) c.seams.open_url(wide);
}

// ---- jobs ---------------------------------------------------------------------

void start(Context& c, Job job) {
    View& v = c.view;
    if (v.busy) return;
    // Assigning to a std::thread that is still joinable terminates the program, so any earlier
    // thread is joined first.
    if (c.worker.joinable()) c.worker.join();
    v.busy = true;
    // A cancel left over from the previous job would otherwise apply to this one's requests. These
    // resets precede the thread's creation, so the worker sees them.
    c.cancel.store(false);
    c.pending_tokens.reset();
    v.status = "Working...";
    Context* context = &c;
    std::function<void()> body = [context, job = std::move(job)] {
        // Lives on the worker's stack and ends with the job, so a continuation must not keep a
        // reference to it.
        CancellableHttp http(*context->transport, context->cancel);
        Continuation next;
        try {
            next = job(http);
        } catch (const std::exception& e) {
            // The text is copied because the exception is gone by the time the UI thread shows it.
            next = [context, message = std::string(e.what())] { context->view.status = message; };
        }
        // Must be stored before the end message is posted, since `job_ended` picks it up after
        // joining.
        context->continuation = std::move(next);
        if (context->seams.post_job_end) context->seams.post_job_end();
    };
    try {
        c.worker = c.seams.start_thread ? c.seams.start_thread(std::move(body)) : std::thread(std::move(body));
    } catch (const std::exception& e) {
        // No thread means no end-of-job message: leave the busy state here.
        v.busy = false;
        v.status = e.what();
    }
    repaint(c);
}

void job_ended(Context& c) {
    if (c.worker.joinable()) c.worker.join();
    View& v = c.view;
    v.busy = false;
    // Done before the close check and regardless of the job's outcome: a download that fails after
    // its token refresh, or a dialog being closed, still keeps the new login.
    if (c.pending_tokens) {
        v.tokens.access = c.pending_tokens->access;
        v.tokens.refresh = c.pending_tokens->refresh;
        v.tokens.expires_in = c.pending_tokens->expires_in;
        save_tokens(c);
        c.pending_tokens.reset();
    }
    if (c.close_requested) {
        c.continuation = nullptr;
        if (c.seams.end_dialog) c.seams.end_dialog(2);
        return;
    }
    if (c.continuation) {
        // Moved to a local and the member emptied before the call, so that a continuation which
        // starts another job cannot have its successor's result cleared afterwards.
        const Continuation next = std::move(c.continuation);
        c.continuation = nullptr;
        next();
    }
    repaint(c);
}

void finish(Context& c) {
    // Unlike `close_dialog`, this blocks until the worker has returned.
    c.cancel.store(true);
    if (c.worker.joinable()) c.worker.join();
    close_preview(c);
}

// ---- search ---------------------------------------------------------------------

std::string cache_key(const View& v) {
    // The query goes last, so colons inside it cannot be confused with the separators. Page 2 of
    // "a:b" with only the CC0 filter on gives "0:2:1:0:a:b".
    return std::to_string(v.pack) + ":" + std::to_string(v.page) + ":" + (v.cc0_only ? "1" : "0") + ":" +
           (v.packs ? "1" : "0") + ":" + v.query;
}

void search(Context& c) {
    View& v = c.view;
    if (v.busy) return;
    clear_chosen(c);
    // Taken before the job starts and carried along with it, so the results are filed under the
    // settings that requested them.
    std::string key = cache_key(v);
    const auto hit = c.cache.find(key);
    // A hit needs no thread or request. Entries are not refreshed, so a repeated search shows the
    // same results for as long as this context lives.
    if (hit != c.cache.end()) {
        v.results = hit->second;
        v.selected = 0;
        v.top = 0;
        v.status = "Cached results";
        repaint(c);
        return;
    }
    Context* context = &c;
    start(c, [context, key = std::move(key)](CancellableHttp& http) -> Continuation {
        const View& view = context->view;
        // A nonzero pack wins: the query and both filters are then ignored.
        Results found = view.pack != 0 ? context->client.pack(http, view.pack, view.page)
                                       : context->client.search(http, view.query, view.page, view.cc0_only, view.packs);
        return [context, key, found = std::move(found)] {
            View& shown = context->view;
            shown.results = found;
            context->cache[key] = found;
            shown.selected = 0;
            shown.top = 0;
            shown.status = std::to_string(found.count) + " sounds. Page " + std::to_string(found.page);
        };
    });
}

// ---- downloads --------------------------------------------------------------------

bool valid_type(std::string_view type) {
    // The type becomes a file name extension, so dots, separators and spaces must not pass. "wav"
    // is accepted; "WAV" and an empty type are not.
    if (type.empty() || type.size() > 8) return false;
    return std::all_of(type.begin(), type.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'); });
}

std::string sidecar(const Sound& sound, bool pack) {
    Value object = vl::automation::json::object_value();
    object.object["author"] = vl::automation::json::text_value(sound.username);
    // One sound's license cannot speak for a whole pack, so a pack gets a fixed notice instead.
    // Author and name still come from the selected sound.
    object.object["license"] = vl::automation::json::text_value(pack ? std::string(pack_license_text) : sound.license);
    object.object["name"] = vl::automation::json::text_value(sound.name);
    object.object["pack"] = vl::automation::json::number_value(sound.pack);
    object.object["source"] = vl::automation::json::text_value(
        pack ? api_root() + "packs/" + std::to_string(sound.pack) + "/" : sound.url);
    return Value::dump(object);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Whatever goes wrong is replaced by one message fit for the status line.
    try {
        vl::save_binary_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()), true);
    } catch (...) {
        throw std::runtime_error("Cannot save downloaded sound");
    }
}

void download(Context& c, bool preview, bool pack) {
    View& v = c.view;
    if (v.busy || !has_selection(v)) return;
    // A copy, because the arrow keys can move the selection while the job runs.
    const Sound sound = v.results.sounds[std::size_t(v.selected)];
    clear_chosen(c);
    // The player may still hold the preview file open, and previewing the same sound again writes
    // to that same path.
    if (preview) close_preview(c);
    if (pack && sound.pack == 0) {
        v.status = "This sound is not part of a pack.";
        return;
    }
    // Previews need no login. Only the refresh token is tested, because the job trades it for a
    // new access token before downloading.
    if (!preview && v.tokens.refresh.empty()) {
        v.status = "Choose Log in before downloading original sounds or packs.";
        return;
    }
    Context* context = &c;
    start(c, [context, sound, preview, pack](CancellableHttp& http) -> Continuation {
        Tokens tokens = context->view.tokens;
        std::string data, type;
        if (preview) {
            if (sound.preview.rfind("https://", 0) != 0) throw std::runtime_error("No secure audio preview available");
            oc::TransportRequest request;
            request.url = sound.preview;
            request.max_bytes = preview_limit;
            oc::TransportResponse response = http.get(request);
            if (!response.error.empty() || response.status != 200)
                throw std::runtime_error("Could not download audio preview");
            data = std::move(response.body);
            type = "mp3";
        } else {
            tokens = context->client.refresh(http, tokens.refresh);
            // Recorded before the download begins, so that a failure further on does not lose the
            // renewed refresh token.
            context->pending_tokens = tokens;
            data = context->client.download(http, pack ? sound.pack : sound.id, tokens.access, pack);
            type = pack ? "zip" : sound.type;
        }
        // "mp3" and "zip" pass by construction; only a sound's own type, which comes from the
        // service, can fail here. Nothing has been written yet at this point.
        if (!valid_type(type)) throw std::runtime_error("Unknown sound file type");
        // The prefix keeps equal numbers apart: id 42 can give "preview-42.mp3", "sound-42.wav"
        // and "pack-42.zip".
        const std::string name = std::string(preview ? "preview-" : pack ? "pack-" : "sound-") +
                                 std::to_string(pack ? sound.pack : sound.id) + "." + type;
        const std::filesystem::path path = context->folder / name;
        write_file(path, data);
        // Gives, for example, "sound-42.wav.source.json". If either write throws, the continuation
        // below is never made and `chosen` stays empty.
        if (!preview) write_file(context->folder / (name + ".source.json"), sidecar(sound, pack));
        return [context, path, preview, pack, tokens] {
            View& view = context->view;
            if (preview) {
                // The alias must be free before it can be opened again. The path is quoted because
                // it may contain spaces, and play is attempted only if open succeeded.
                close_preview(*context);
                const std::wstring open = L"open \"" + path.wstring() + L"\" type mpegvideo alias vl_freesound_preview";
                if (mci(*context, open) != 0 || mci(*context, L"play vl_freesound_preview") != 0) {
                    view.status = "Windows could not play the MP3 preview.";
                    return;
                }
                view.status = "Playing preview (original will be imported separately).";
                return;
            }
            view.tokens = tokens;
            save_tokens(*context);
            // The only place a download becomes available to Use file.
            context->chosen = path;
            context->chosen_pack = pack;
            view.status = pack ? "Pack downloaded. Choose Use file to save it."
                               : "Original downloaded. Choose Use file to import it.";
        };
    });
}

// ---- saved login --------------------------------------------------------------------

void save_tokens(Context& c) {
    Value object = vl::automation::json::object_value();
    object.object["access"] = vl::automation::json::text_value(c.view.tokens.access);
    object.object["refresh"] = vl::automation::json::text_value(c.view.tokens.refresh);
    // Without protection, or when it is refused, nothing is written, so the tokens never reach the
    // disk in plain text. A failed save is silent, and the login in memory stays usable.
    if (!c.seams.protect) return;
    const std::optional<std::string> blob = c.seams.protect(Value::dump(object));
    if (!blob) return;
    // Every download rotates the refresh token: a write that breaks off must
    // leave the previous login readable, so the file is replaced whole.
    try {
        vl::save_binary_file(c.folder / std::string(login_file_name), std::vector<uint8_t>(blob->begin(), blob->end()),
                             true);
    } catch (...) {
    }
}

void load_tokens(Context& c) {
    const std::filesystem::path file = c.folder / std::string(login_file_name);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    // The size is checked before the buffer is allocated. Any early return here leaves the view's
    // tokens unchanged.
    if (error || size == 0 || size > login_file_limit || !c.seams.unprotect) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::string blob(static_cast<std::size_t>(size), '\0');
    in.read(blob.data(), static_cast<std::streamsize>(size));
    // Trims the buffer to what was really read, in case the file shrank after its size was taken.
    blob.resize(static_cast<std::size_t>(in.gcount()));
    if (blob.empty()) return;
    const std::optional<std::string> text = c.seams.unprotect(blob);
    if (!text) return;
    Value value;
    std::string parse_error;
    if (!Value::parse(*text, value, parse_error) || value.kind != Value::object_kind) return;
    const auto take = [&](const char* key, std::string& into) {
        const auto it = value.object.find(key);
        // A missing key keeps the current value, while a value that is not a string empties it. An
        // empty refresh token then makes `download` ask for a login.
        if (it != value.object.end()) into = it->second.kind == Value::string_kind ? it->second.string : std::string();
    };
    take("access", c.view.tokens.access);
    take("refresh", c.view.tokens.refresh);
}

}  // namespace vl::freesound
