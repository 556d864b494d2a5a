#pragma once
// The catalog page's commands and the routing of its keys, characters and
// mouse: portable decisions over the catalog controller and the screen state.
// What needs the system (a message box, the web browser, the Demozoo key
// dialog, the module browser's folder scan) comes through CatalogSystem, which
// the Win32 glue fills.
#include <functional>
#include <optional>
#include <string>

#include "online/online_catalog_controller.hpp"
#include "online/online_catalog_view.hpp"
#include "ui/state/state.hpp"

namespace vl {

struct CatalogSystem {
    // An error box with this text and title.
    std::function<void(const std::string& text, const std::string& title)> error_box;
    // A Yes/No question; true on Yes.
    std::function<bool(const std::string& text, const std::string& title)> ask_yes_no;
    // Opens a web address (already checked, UTF-16) with the system's default handler.
    std::function<void(const std::u16string& url)> open_web_page;
    // The modal Demozoo key dialog.
    std::function<void()> demozoo_settings;
    // Lists the remembered songs folder in the module browser (Local files).
    std::function<void()> show_local_files;
    // Lists the module browser's folder again (back to Load Module).
    std::function<void()> rescan_modules;
};

// The shell's status line, which spans the window's last row. The page's own
// status box is narrower (28 cells on the main page), and an offline error
// names its cause at its end: a catalog message the box cuts is put into the
// line whole as well, and the line gets its former text back once the box
// shows a message that fits. A message of the shell's own that came while
// the page acted, or since it last acted, is newer and stays.
struct CatalogStatusLine {
    std::string& text;     // the shell's status
    std::string seen = {};      // the catalog message last looked at
    std::string echoed = {};    // the message put into `text`; empty: none
    std::string replaced = {};  // what `text` held before it
    std::string before = {};    // `text` when the page last acted or handed over to the shell
};

// The shell is about to act for the catalog (a finished download saved or
// opened): the line first takes the catalog's message as the page would, so
// that whatever the shell says next is the newer message and stays, even when
// it is the text the line held before.
void catalog_status_hand_over(CatalogStatusLine& line, const online_catalog::ViewState& view);

struct CatalogPage {
    ui::State& view;
    online_catalog::CatalogController* controller;  // null: the catalog is unavailable
    CatalogSystem& system;
    CatalogStatusLine* status_line = nullptr;  // null: the page's box alone
};

void open_online_catalog(CatalogPage& page, ui::Page return_page);
void online_catalog_action(CatalogPage& page, online_catalog::Control control);
void online_catalog_enter(CatalogPage& page);
std::string online_catalog_parent(const std::string& path);
void online_catalog_source_edit_begin(CatalogPage& page, bool new_source);
void online_catalog_source_edit_save(CatalogPage& page);
void online_catalog_source_edit_cancel(CatalogPage& page);
void online_catalog_source_remove(CatalogPage& page);
void online_catalog_demozoo_settings(CatalogPage& page);

// The address the Website control opens, converted for the system; none when
// it is empty, not an http(s) address the catalog accepts, or not UTF-8.
std::optional<std::u16string> online_catalog_web_address(const std::string& url);

// One worker result for the controller (the result queue's drain).
void apply_catalog_result(CatalogPage& page, online_catalog::WorkerResult result);

// Input of page 28 (Alt keys and Ctrl/Alt characters are the shell's). Each
// returns true when the input was handled and the page should be repainted.
bool online_catalog_key(CatalogPage& page, int key, bool shift);
bool online_catalog_char(CatalogPage& page, unsigned ch);
bool online_catalog_wheel(CatalogPage& page, int delta);
// A left click at cell (col, row) of a canvas of `columns` x `rows` cells;
// `double_click` for the second click of a pair.
bool online_catalog_click(CatalogPage& page, int columns, int rows, int col, int row, bool double_click);

}  // namespace vl
