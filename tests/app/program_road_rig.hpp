#pragma once
// The input roads over the browsers the program builds (the module browser
// with its folder memory in VLDESKTOP.CFG, the sample pages) and the song
// pages, in a window of a chosen size and skin: the canvas is sized and
// painted as the paint road does, and every key and click goes through the
// roads the window procedure calls, at the window point where the user sees
// what they press.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/input/key_packet.hpp"
#include "app/input/page_attachments.hpp"
#include "app/pages/catalog_page.hpp"
#include "app/pages/instrument_page.hpp"
#include "app/pages/navigate.hpp"
#include "app/shell/shell_documents.hpp"
#include "app/shell/shell_frame.hpp"
#include "browsers/sample_pages.hpp"
#include "devices/windows_audio.hpp"
#include "online/online_catalog_controller.hpp"
#include "program_folders.hpp"
#include "shell_road_rig.hpp"
#include "support/fake_transport.hpp"
#include "support/test_support.hpp"
#include "ui/state/midi_configuration.hpp"

namespace programrig {

namespace fs = std::filesystem;
namespace ui = vl::ui;

using shellrig::Window;

struct Program : ProgramFolders {
    vl::MidiConfiguration midi;
    vl::WindowsAudio output{false};
    std::shared_ptr<vl::audio::ChannelScopeFrame> scopes;
    std::shared_ptr<vl::VlSong> loaded;
    // The user at a modal dialog: the keys pressed on each in turn (none
    // left: Esc). `asked` records each dialog's prompt.
    std::deque<std::function<void(vl::EditorDialog&)>> answers;
    std::vector<std::string> asked;
    // The system's Save dialog: the names it was opened with, and the file
    // the user chooses in it (none: cancelled).
    std::vector<std::wstring> save_dialogs;
    std::optional<fs::path> save_answer;
    // The online catalog, over a transport nobody asks (made by `open_catalog`).
    std::unique_ptr<vl::online_catalog::CatalogController> catalog;
    vl::CatalogSystem catalog_system;
    // The document the module browser holds: the rig's editor, released at the end.
    std::unique_ptr<vl::PatternEditor> document;
    std::unique_ptr<vl::ModuleBrowser> browser;
    std::unique_ptr<vl::SamplePages> pages;
    shellrig::ShellRoad t{[this](vl::RoadShell& s) { attach(s); },
                          [](shellrig::ShellRoad& road, vl::RoadShell& s) { s.canvas = &road.rig.canvas; }};

    Program() : ProgramFolders("progroad") {
        t.rig.host.open_sample_browser = [this] { pages->library_command(ui::page_load_sample); };
        t.instrument_browser = [this](bool library) { browser->instrument_import(library); };
        browser->platform().logical_drives = [this] { return std::vector<fs::path>{root.root_path()}; };
        t.view().page = ui::page_pattern;
    }
    ~Program() {
        catalog.reset();
        pages.reset();
        browser.reset();
        (void)document.release();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    ui::State& view() { return t.view(); }

    // A modal dialog before the user: recorded by its question (the song's
    // Save Changes dialog draws its own words), then answered.
    bool run_dialog(vl::EditorDialog& d) {
        asked.push_back(d.prompt.empty() && d.kind == save_changes_kind ? "Save changes to song?" : d.prompt);
        if (answers.empty()) {
            d.key(vl::EditorDialog::esc, 27, false, false, false);
        } else {
            const auto answer = answers.front();
            answers.pop_front();
            answer(d);
        }
        return d.accepted;
    }
    static constexpr uint32_t save_changes_kind = 145;

    // The window's close as the window runs it (Ctrl+Q and the File Menu's
    // Quit post it); `ended` once the program would end.
    bool ended = false;
    void close() {
        vl::shell::CloseState state;
        state.sample_value_edit = view().sample_controls.number_entry_open;
        state.modified = document && document->modified;
        state.sample_field_edit = pages->thumb.entering;
        state.sample_edit = pages->edit_pending();
        vl::shell::CloseActions actions;
        actions.check_sample_edit = [this] { return pages->check_before_exit(); };
        actions.save_changes = [this] { return browser->discard(); };
        actions.exit_question = [this] {
            vl::EditorDialog question(*document, vl::shell::exit_prompt, 0, 0, 1);
            return run_dialog(question);
        };
        if (vl::shell::close_program(state, actions)) ended = true;
    }

    // The program's browsers over its folders, made while the roads are
    // (they take the browsers' entries).
    void attach(vl::RoadShell& s) {
        document.reset(&t.rig.editor);
        vl::ShellDocumentParts parts{nullptr, t.rig.view, document, loaded, t.rig.status};
        parts.folder_memory = memory(t.rig.status);
        parts.run_dialog = [this](vl::EditorDialog& d) { return run_dialog(d); };
        parts.dialog_open = [] { return false; };
        parts.stop_audio = [](bool) {};
        // The import's poll timer: the tests poll as its ticks would.
        vl::DocumentWindow window;
        window.set_timer = [](uintptr_t, unsigned) { return true; };
        window.kill_timer = [](uintptr_t) {};
        window.save_dialog = [this](const std::wstring& name) {
            save_dialogs.push_back(name);
            return save_answer;
        };
        browser = vl::make_module_browser(std::move(parts), std::move(window));
        vl::SamplePages::Hooks h;
        h.play = [](const vl::VlSample&, unsigned) {};
        h.release = [] {};
        // Space's sample-name dialog, as the window runs it.
        h.name_dialog = [this](std::array<uint8_t, 26>& name) {
            vl::EditorDialog dialog(name, t.rig.editor);
            if (!run_dialog(dialog)) return false;
            std::copy_n(reinterpret_cast<const uint8_t*>(dialog.name), 26, name.begin());
            return true;
        };
        pages = std::make_unique<vl::SamplePages>(*browser, std::move(h), true);

        s.editor.set = [this](uint32_t offset, uint32_t value, unsigned bits) { t.rig.editor.set(offset, value, bits); };
        s.browser = vl::browser_road(*browser);
        s.browser.rescan = [this] { (void)pages->refresh_folders(); };
        s.samples = vl::sample_road(*pages);
        s.load_module_page = s.commands.load_module_page = [this] { browser->load_module_command(); };
        s.commands.save_module_page = [this] { browser->save_module_command(false); };
        s.commands.sample_library = [this] { pages->library_command(); };
        s.commands.save_song = [this] { browser->save(false); };  // Ctrl+S, as the window attaches it
        s.commands.quit = [this] { close(); };
        s.commands.refresh_folders = [this] { (void)pages->refresh_folders(); };
        s.navigate = [this](int rows, int columns) {
            vl::PageContext c = t.rig.context;
            vl::navigate(c, rows, columns);
        };
        s.control_mouse = [this](int x, int y, bool dragging) {
            vl::PageContext c = t.rig.context;
            return vl::page_control_mouse(c, preferences, x, y, dragging);
        };
        vl::SampleCommandHooks commands;
        commands.stop_audio = [] {};
        vl::attach_song_pages(s, {[this] { return t.rig.context; }, midi, {}, commands});
        s.screens.catalog_click = [this](int col, int row, bool twice) {
            vl::CatalogPage page{view(), catalog.get(), catalog_system};
            return vl::online_catalog_click(page, t.rig.canvas.columns(), t.rig.canvas.rows(), col, row, twice);
        };
    }

    // The catalog page (28) listing `entries` of one folder.
    void open_catalog(std::vector<vl::online_catalog::Entry> entries) {
        catalog = std::make_unique<vl::online_catalog::CatalogController>(
            std::make_unique<vl::test::FakeTransport>(),
            vl::online_catalog::CatalogPaths{{}, root / "catalog" / "cache", root / "catalog" / "downloads"},
            view().catalog, [](vl::online_catalog::WorkerResult) {}, [](std::string&, std::string&) { return false; });
        view().page = ui::page_online_catalog;
        view().catalog.set_listing({}, std::move(entries));
    }

    void window(const Window& w) { t.window(w); }
    // The message loop's idle turns, as the window takes them with no key
    // held, until the sample pages have no step left.
    void idle() {
        while (vl::sample_idle_turn(*pages, view(), t.rig.status, false) == vl::SampleIdle::changed) {
        }
    }
    // A paint: the view refreshed as the paint road does, then the page.
    void paint() {
        vl::PatternEditor& e = t.rig.editor;
        vl::shell::refresh_view(view(), output, e, {t.hi_res, e.song.get(), false, 0, 0, ""}, scopes);
        t.paint();
    }
    std::optional<std::pair<int, int>> cell_of(const std::string& text, int from = 0) const {
        return t.cell_of(text, from);
    }
    // A click, or a double click as the system sends it (press, release,
    // double click, release), on the middle of canvas cell (col, row).
    void click(std::pair<int, int> cell, bool twice = false) {
        t.mouse_at(vl::mouse::wm_lbuttondown, cell.first, cell.second);
        t.mouse_at(vl::mouse::wm_lbuttonup, cell.first, cell.second);
        if (!twice) return;
        t.mouse_at(vl::mouse::wm_lbuttondblclk, cell.first, cell.second);
        t.mouse_at(vl::mouse::wm_lbuttonup, cell.first, cell.second);
    }
    // A typed character (its key press and release around it).
    void type(char ch, uint32_t scan) {
        const int64_t lparam = int64_t(1 | (uint64_t(scan) << 16));
        t.roads->key_message(vl::keys::wm_keydown, uint64_t(std::toupper((unsigned char)ch)), lparam);
        t.roads->key_message(vl::keys::wm_char, uint64_t((unsigned char)ch), lparam);
        t.roads->key_message(vl::keys::wm_keyup, uint64_t(std::toupper((unsigned char)ch)), lparam | (int64_t(3) << 30));
    }
};

}  // namespace programrig
