/*
 * Fills the shell's slots for the in-screen menus, the Options page, the NFO viewer and the hi-res
 * pattern mouse. Each set of parts moves into shared storage held by its lambdas, and each event
 * fetches its context from there. The pattern menus then show a popup, run the chosen command on
 * the editor and refresh the playing copy, caption and screen.
 */
#include <algorithm>
#include <memory>

#include "app/input/global_keys.hpp"
#include "app/input/page_attachments.hpp"

namespace vl {

void attach_shell_pages(RoadShell& shell, ShellPageParts parts) {
    auto shared = std::make_shared<ShellPageParts>(std::move(parts));
    RoadShellPages& s = shell.screens;
    // No copy of the road's commands is kept here: one taken now would miss
    // those attached after this call.
    s.menu_action = [shared](uint32_t item, const GlobalCommandHooks& hooks) {
        PageContext context = shared->context();
        // A copy for this one call: the entries replaced below refer to this call's context and
        // hooks, which must not stay in the shared parts after it returns.
        MenuCommands commands = shared->commands;
        commands.global_command = [&](const std::string& name) {
            GlobalCommandContext global{context.view, context.status, false};
            (void)run_global_command(name, global, hooks);
        };
        commands.instrument_list = hooks.instrument_list;
        commands.instrument_import = hooks.instrument_import;
        menu_action(context, shared->menus, commands, item);
    };
    s.menu_escape = [shared] {
        PageContext context = shared->context();
        menu_escape(context.view, shared->menus);
    };
    s.options_key = [shared](uint32_t vk, bool shift) {
        PageContext context = shared->context();
        options_key(context, vk, shift);
    };
    s.options_click = [shared](int col, int row) {
        PageContext context = shared->context();
        options_click(context, col, row);
    };
    // An empty function is replaced by one that does nothing, so the slot can be called without a
    // test.
    s.release_audition_notes = shared->release_audition_notes ? shared->release_audition_notes : [] {};
    s.nfo_place = shared->nfo_place ? shared->nfo_place : [] { return NfoPlace{}; };
}

void attach_pattern_mouse(RoadShell& shell, PatternMouseParts parts) {
    auto shared = std::make_shared<PatternMouseParts>(std::move(parts));
    RoadPatternMouse& m = shell.pattern;
    // After a menu choice: the playing copy follows the edit, the caption and the screen too.
    auto changed = [title = shell.title, invalidate = shell.invalidate](PageContext& c) {
        pages::call(c.host.sync_document);
        pages::call(title);
        pages::call(invalidate);
    };
    m.begin = [shared](int col, int row, bool pan, bool extend) {
        PageContext c = shared->context();
        return c.memory.pattern_mouse.begin(c.editor, col, row, pan, extend);
    };
    m.click = [shared](int col, int row) {
        PageContext c = shared->context();
        // Negative cells are raised to 0 first; turned into unsigned, -1 would become a huge
        // column.
        c.editor.click_pattern(unsigned(std::max(col, 0)), unsigned(std::max(row, 0)));
    };
    m.follow = [shared](uint32_t mode, int col, int row) {
        PageContext c = shared->context();
        PatternMouse& mouse = c.memory.pattern_mouse;
        mouse.mode = mode;  // the road ends drags on its own (button up, keys, capture lost)
        mouse.follow(c.editor, col, row);
    };
    m.paste_menu = [shared, changed] {
        PageContext c = shared->context();
        const uint32_t result = shared->popup(pattern_paste_menu(shared->modern_keys), std::nullopt);
        pattern_paste_command(c.editor, result);
        changed(c);
    };
    // Copies the paste menu's callback, so that slot must be filled before this one.
    m.context_menu = [shared, changed, paste = m.paste_menu, invalidate = shell.invalidate](int col, int row, int x,
                                                                                          int y) {
        PageContext c = shared->context();
        // A cell outside the grid, or one the editor refuses, shows no menu and reports the click
        // as unused.
        if (col < 0 || row < 0 || !c.editor.click_pattern(unsigned(col), unsigned(row))) return false;
        const uint32_t result =
            shared->popup(pattern_context_menu(c.editor, shared->modern_keys), std::make_pair(x, y));
        // A false result asks for the paste menu to follow.
        if (!pattern_context_command(c.editor, result)) {
            paste();  // the paste menu does its own updating
            return true;
        }
        if (result != 0) {
            changed(c);
        } else {
            // Nothing was chosen, but the click has already reached the editor, so the screen is
            // redrawn without syncing the song.
            pages::call(invalidate);
        }
        return true;
    };
}

}  // namespace vl
