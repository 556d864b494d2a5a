/*
 * Runs the key dialog's logic: edits the key in memory, carries out the four button actions and
 * tests the key on a worker thread. Typing, pasting and clicks change the state directly, while a
 * check sets `busy` and hands its outcome over through `result_` and `done_`. The dialog has to
 * keep calling `poll`, which joins the worker and shows the result. Closing during a check only
 * asks for cancellation, and `poll` ends the dialog once the worker is done.
 */
#include "online/demozoo_key_editor.hpp"

#include <algorithm>
#include <exception>

#include "online/demozoo_client.hpp"

namespace vl::online_catalog::demozoo {

namespace {

constexpr int vk_back = 0x08;
constexpr int vk_tab = 0x09;
constexpr int vk_return = 0x0D;
constexpr int vk_escape = 0x1B;
constexpr unsigned char_backspace = 0x08;
// One unit more than the longest key, leaving room for the terminating zero.
constexpr std::size_t paste_unit_limit = key_limit + 1;

bool key_byte(unsigned c) { return c >= 0x21 && c <= 0x7E; }

// The button row: column x..x+14, rows 16..18, for Check, Save, Delete key, Close.
constexpr int button_columns[] = {4, 23, 42, 61};

}  // namespace

// Reserving the full length up front keeps later edits from reallocating and leaving pieces of the
// key in freed memory.
KeyEditor::KeyEditor() { key.reserve(key_limit + 1); }

KeyEditor::~KeyEditor() { finish(); }

void KeyEditor::clear_key() { wipe(key); }

// When no key is stored, the initial prompt stays in place.
void KeyEditor::open() {
    std::string error;
    const KeyLoad loaded = load_ferrow_key(*make_vault(), key, error);
    if (loaded == KeyLoad::loaded) message = "Ferrow application key ready. Check tests authorization.";
    else if (loaded == KeyLoad::failed) message = error;
}

void KeyEditor::start_check() {
    // Assigning to a `std::thread` that is still joinable terminates the program, so an earlier
    // worker is joined first.
    if (worker_.joinable()) worker_.join();
    busy = true;
    cancel_ = false;
    done_ = false;
    message = "Checking Demozoo...";
    std::string copy;
    copy.reserve(key_limit + 1);
    copy.assign(key);
    try {
        // The worker owns its copy of the key and never reads `key`, which belongs to the dialog's
        // thread.
        worker_ = std::thread([this, copy = std::move(copy)]() mutable {
            try {
                std::unique_ptr<Transport> transport = make_transport();
                Client client{*transport, provider_gate(), nullptr};
                std::string error;
                result_ = client.check_key(copy, error, &cancel_) ? "Key verified. Choose Save to keep it." : error;
            } catch (...) {
                // An exception leaving a thread function would end the process, so it becomes a
                // result message.
                result_ = "Could not check Demozoo key";
            }
            wipe(copy);
            // Set last: once `poll` sees the flag, `result_` is complete.
            done_ = true;
        });
    } catch (const std::exception&) {
        wipe(copy);
        busy = false;
        message = "Could not start key check worker";
    }
}

KeyEditorReaction KeyEditor::activate(int action) {
    KeyEditorReaction r;
    r.repaint = true;
    // During a check only Close has an effect, and it leaves `end` unset because the worker still
    // has to finish.
    if (busy) {
        if (action == close) {
            closing = true;
            cancel_ = true;
            message = "Cancelling request...";
        }
        return r;
    }
    std::string error;
    switch (action) {
    case check:
        if (!acceptable_key(key)) message = "Enter a key without spaces or control characters.";
        else start_check();
        break;
    case save: message = save_ferrow_key(*make_vault(), key, error) ? "Key saved for this Windows user." : error; break;
    case remove:
        if (delete_ferrow_key(*make_vault(), error)) {
            clear_key();
            message = "Saved key deleted.";
        } else {
            message = error;
        }
        break;
    case close: r.end = true; break;
    default: r.repaint = false; break;
    }
    return r;
}

KeyEditorReaction KeyEditor::key_down(int vk, bool shift, bool ctrl, const std::function<bool()>& paste) {
    KeyEditorReaction r;
    if (vk == vk_escape) return activate(close);
    if (vk == vk_tab) {
        // Five stops in a ring; adding 4 modulo 5 steps back one, so Shift+Tab from the field (0)
        // reaches Close (4).
        focus = shift ? (focus + 4) % 5 : (focus + 1) % 5;
        r.repaint = true;
        return r;
    }
    // Enter in the field starts a check. On a button, focus 1 to 4 maps to action 0 to 3.
    if (vk == vk_return) return activate(focus == field ? check : focus - 1);
    if (busy || focus != field || !ctrl) return {false, false, false};
    if (vk == 'A') {
        // Ctrl+A only marks the key; the next accepted character, Backspace or paste replaces it.
        replace = true;
        return r;
    }
    if (vk == 'V') {
        if (!paste || !paste()) return {false, false, false};
        r.repaint = true;
        return r;
    }
    return {false, false, false};
}

// A paste is taken whole or not at all. The zero must lie within the first 4097 units: 4096
// characters plus the zero pass, 4097 characters leave no room for it and are rejected.
void KeyEditor::paste_units(std::u16string_view units) {
    units = units.substr(0, paste_unit_limit);
    const std::size_t end = units.find(u'\0');
    bool ok = end != std::u16string_view::npos;
    std::string text;
    text.reserve(paste_unit_limit);
    if (ok) {
        for (std::size_t i = 0; i < end && ok; ++i) {
            ok = key_byte(units[i]);
            if (ok) text.push_back(static_cast<char>(units[i]));
        }
    }
    // A replacing paste is measured alone, otherwise together with the present key: 4000
    // characters plus 100 more exceed 4096.
    if (ok) ok = replace ? text.size() <= key_limit : key.size() + text.size() <= key_limit;
    if (!ok) {
        message = "Key paste rejected: invalid characters or length.";
    } else {
        if (replace) clear_key();
        key.append(text);
        replace = false;
    }
    wipe(text);
}

KeyEditorReaction KeyEditor::typed(unsigned ch, bool ctrl) {
    KeyEditorReaction r;
    if (busy || focus != field || ctrl) return r;
    if (ch == char_backspace) {
        if (replace) {
            clear_key();
        } else if (!key.empty()) {
            key.back() = 0;
            key.pop_back();
        }
    } else if (key_byte(ch)) {
        if (replace) clear_key();
        if (key.size() < key_limit) key.push_back(static_cast<char>(ch));
    } else {
        return r;
    }
    replace = false;
    r.repaint = true;
    return r;
}

KeyEditorReaction KeyEditor::click(int col, int row) {
    KeyEditorReaction r;
    r.repaint = true;
    if (col >= 4 && col <= 75 && row >= 10 && row <= 12) {
        focus = field;
        return r;
    }
    if (row >= 16 && row <= 18) {
        for (int i = 0; i < 4; ++i) {
            // Each button is 15 columns wide: column 25 in row 17 falls in 23..37, so focus
            // becomes 2 and Save runs.
            if (col >= button_columns[i] && col <= button_columns[i] + 14) {
                focus = i + 1;
                return activate(i);
            }
        }
    }
    return r;
}

KeyEditorReaction KeyEditor::poll() {
    KeyEditorReaction r;
    if (!busy || !done_.load()) return r;
    // The join comes before `result_` is read and leaves the thread object free for another check.
    if (worker_.joinable()) worker_.join();
    busy = false;
    message = result_;
    if (closing) r.end = true;
    else r.repaint = true;
    return r;
}

void KeyEditor::finish() {
    // The flag is raised before the join so that the check can stop early. A second call, as from
    // the destructor, finds nothing to join.
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
    clear_key();
}

int key_dialog_zoom(int requested, int work_width, int work_height) {
    // Integer division counts whole steps: 1600 x 900 gives 2 and 2, so a requested 3 becomes 2.
    // An area under 640 x 400 gives 0, raised to 1.
    return std::max(1, std::min({requested, work_width / 640, work_height / 400}));
}

}  // namespace vl::online_catalog::demozoo
