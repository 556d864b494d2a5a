#pragma once
// The Demozoo key dialog's state and decisions, apart from the window: the
// key field's typing and paste rules, the focus, the four actions, and the
// key check on a thread of its own that the dialog polls. The window
// (app/window/demozoo_settings_win.cpp) reads the keys, the clipboard and the
// timer and hands them here.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "online/demozoo_key_store.hpp"
#include "util/online_catalog_http.hpp"

namespace vl::online_catalog::demozoo {

inline constexpr const char* key_prompt = "Enter the Vorlune Dirurez Ferrow key.";

// What the window does after an input: `handled` false leaves the message to
// the system; `end` closes the dialog.
struct KeyEditorReaction {
    bool handled = true;
    bool repaint = false;
    bool end = false;
};

class KeyEditor {
public:
    enum Focus { field = 0, check_button = 1, save_button = 2, delete_button = 3, close_button = 4 };
    enum Action { check = 0, save = 1, remove = 2, close = 3 };

    // The check's transport is built on the check's thread; the store's vault
    // for each save, load and delete.
    std::function<std::unique_ptr<Transport>()> make_transport = [] { return std::make_unique<WinHttpTransport>(); };
    std::function<std::unique_ptr<KeyVault>()> make_vault = make_system_key_vault;

    int focus = field;
    bool busy = false;
    bool closing = false;
    bool replace = false;
    std::string key;
    std::string message = key_prompt;

    KeyEditor();
    ~KeyEditor();  // cancels and joins the check, wipes the key
    KeyEditor(const KeyEditor&) = delete;
    KeyEditor& operator=(const KeyEditor&) = delete;

    // The stored key, read as the dialog opens.
    void open();
    KeyEditorReaction activate(int action);
    // The window's keys by virtual-key code; `paste` reads the clipboard into
    // the editor (through `paste_units`) and returns false when it cannot be opened.
    KeyEditorReaction key_down(int vk, bool shift, bool ctrl, const std::function<bool()>& paste);
    KeyEditorReaction typed(unsigned ch, bool ctrl);
    // The clipboard's text as read: at most min(block size / 2, 4097) units.
    void paste_units(std::u16string_view units);
    // A left click on cell (col, row).
    KeyEditorReaction click(int col, int row);
    // The 50 ms poll: takes the check's result once it is ready.
    KeyEditorReaction poll();
    // Ends the check (cancel, join) and wipes the key; the dialog's last step.
    void finish();

    // Whether the check thread is still to be joined (for tests).
    bool check_running() const { return worker_.joinable() && !done_.load(); }
    const std::atomic<bool>& cancel_flag() const { return cancel_; }

private:
    void clear_key();
    void start_check();

    std::string result_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
};

// The zoom the dialog opens at: the requested one, no larger than the work
// area holds at 640 x 400 per step, and at least 1.
int key_dialog_zoom(int requested, int work_width, int work_height);

}  // namespace vl::online_catalog::demozoo
