#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>

#include <vector>

#include "app/shell/shell_documents.hpp"
#include "browsers/system_dialogs.hpp"

namespace vl {

namespace {

std::wstring wide(const std::string& text) { return utf16_from_utf8(text); }

// Ctrl+O: the system's open dialog over the songs, starting in the browser's folder.
void open_song_dialog(HWND window, ModuleBrowser& browser) {
    std::vector<wchar_t> name(32768, L'\0');
    static const wchar_t filter[] = L"Dirurez songs\0*.vl;*.s3m;*.mod;*.xm;*.mtm;*.669;*.zip\0All files\0*.*\0";
    const std::wstring folder = browser.browser_path.wstring();
    OPENFILENAMEW o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = window;
    o.lpstrFilter = filter;
    o.lpstrFile = name.data();
    o.nMaxFile = DWORD(name.size());
    o.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    o.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameW(&o)) browser.open_path(std::filesystem::path(name.data()), nullptr, nullptr);
}

}  // namespace

std::unique_ptr<ModuleBrowser> make_module_browser(ShellDocumentParts p) {
    HWND window = static_cast<HWND>(p.window);
    ModuleBrowser::Hooks h;
    std::unique_ptr<PatternEditor>& editor = p.editor;
    const auto run = p.run_dialog;
    h.prompt = [&editor, run](const std::string& title, int value, int minimum,
                              int maximum) -> std::optional<int> {
        EditorDialog dialog(*editor, title, uint32_t(value), uint32_t(minimum), uint32_t(maximum));
        if (!run(dialog)) return std::nullopt;
        return int(dialog.value);
    };
    h.save_changes = [&editor, run] {
        EditorDialog dialog(EditorDialog::SaveChanges{}, *editor);
        return run(dialog) ? int(dialog.value) : 0;
    };
    h.new_song = [&editor, run](std::array<uint8_t, 4>& flags) {
        EditorDialog dialog(EditorDialog::NewSong{flags[0], flags[1], flags[2], flags[3]}, *editor);
        if (!run(dialog)) return false;
        for (std::size_t i = 0; i < 4; ++i) flags[i] = dialog.clear[i];
        return true;
    };
    h.save_dialog = [window](const std::wstring& name) { return save_song_dialog(window, name); };
    h.message_box = [window](const std::string& text, const std::string& caption) {
        MessageBoxW(window, wide(text).c_str(), wide(caption).c_str(), MB_ICONERROR);
    };
    h.dialog_open = p.dialog_open;
    h.title = p.title;
    h.repaint = [window] { InvalidateRect(window, nullptr, FALSE); };
    h.update_now = [window] {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    };
    h.set_import_timer = [window] { return SetTimer(window, import_poll_timer, 16, nullptr) != 0; };
    h.kill_import_timer = [window] { KillTimer(window, import_poll_timer); };
    h.clipboard_text = [window] { return clipboard_unicode_text(window); };
    h.import_job = module_import_job();
    h.stop_audio = p.stop_audio;
    h.connect_editor = p.connect_editor;
    // Only here, not in connect_editor: a new song made through automation
    // connects the editor too, and a second reset would forget the request id
    // just remembered for it.
    if (p.session) h.reset_session = automation_reset_hook(*p.session, p.dispatcher, p.editor);
    h.catalog_status = [&status = p.status](const std::string& text) { status = text; };
    h.open_catalog = [open = p.open_catalog] {
        if (open) open(ui::page_load_module);
    };
    h.menu_return_page = p.menu_return_page ? p.menu_return_page : [] { return ui::page_pattern; };
    h.label = p.label;
    attach_folder_memory(h, p.folder_memory);
    return std::make_unique<ModuleBrowser>(p.view, p.editor, p.loaded_song, p.status, std::move(h));
}

RoadBrowser browser_road(ModuleBrowser& b, void* window) {
    RoadBrowser r;
    r.key_down = [&b](uint32_t vk, bool shift, bool ctrl, bool alt, bool repeat) {
        return b.key_down(vk, shift, ctrl, alt, repeat);
    };
    r.character = [&b](uint32_t ch, bool ctrl, bool alt) { return b.character(ch, ctrl, alt); };
    r.list_key = [&b](uint32_t vk) { return b.list_key(vk); };
    r.load_messages_key = [&b](uint32_t vk) { return b.load_messages_key(vk); };
    r.mouse_down = [&b](int col, int row, bool shift) { return b.mouse_down(col, row, shift); };
    r.mouse_drag = [&b](int col, int row) { return b.mouse_drag(col, row); };
    r.mouse_up = [&b] { b.mouse_up(); };
    r.double_click = [&b](int col, int row) { return b.double_click(col, row); };
    r.focus = [&b](uint32_t focus) { b.module_focus(focus); };
    r.wheel = [&b](int rows) { b.navigate(rows); };
    r.open_song = [&b, window] { open_song_dialog(static_cast<HWND>(window), b); };
    r.rescan = [&b] { b.scan_directory(true); };
    r.import_escape = [&b] { return b.import_escape(); };
    r.instrument_key = [&b](uint32_t vk, bool shift, bool ctrl, bool alt) {
        return b.instrument_browser_key(vk, shift, ctrl, alt);
    };
    r.instrument_import = [&b](bool library) { b.instrument_import(library); };
    r.instrument_click = [&b](int col, int row, bool twice) { b.instrument_browser_click(col, row, twice); };
    r.instrument_wheel = [&b](int rows, bool drives) { b.instrument_browser_wheel(rows, drives); };
    return r;
}

}  // namespace vl
